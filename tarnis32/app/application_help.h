// Help: every request goes through showHelp, which turns a help code and
// its datum into a page of the HTML help and shows it in the program's help
// viewer. The pages live beside the help file "tarnis70.html" (the build
// puts them in "help" beside the program): the file
// itself is the default topic, "contents.html" and "index.html" the table
// of contents and the index, "topic<N>.html" the topic of context number N
// and "keyword-<word>.html" a keyword's topic.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

class QWidget;

enum {
    HELP_KEYWORD = 43521, // datum: the keyword text (const char *)
    HELP_CONTENTS = 43522,
    HELP_INDEX = 43523,
    HELP_CLOSE = 43524,
    HELP_DEFAULT = 43525,
    HELP_CONTEXT = 43526, // datum: a help context id
    HELP_DIALOG = 43527,  // datum: an index into the dialog topic table
};

// The help file's name (the application's help file with ".html").
QString helpFileName();
// The page of a request, relative to the help file's directory.
QString helpPageFor(int code, uintptr_t datum);
// The topic context number of a help context id, or 0 when unmapped.
int helpContextTopic(uintptr_t contextId);

// Shows help: codes below 43521 are ignored, 43524 closes the help viewer.
// A page that is missing or does not
// open falls back to the default topic; a help file that cannot be found is
// asked for and its directory remembered in the profile; one that cannot be
// opened ends with "Cannot open the '%s' file".
void showHelp(QWidget *owner, int code, uintptr_t datum);

// Opens a page (tests record it); true when it opened. Empty: the
// program's help viewer.
using HelpUrlOpener = std::function<bool(const QUrl &url)>;
void setHelpUrlOpener(HelpUrlOpener opener);
// Chooses the help file when it cannot be found (tests answer it); an
// empty name when the user gave up. Empty: a file dialog.
using HelpFileChooser = std::function<QString(const QString &fileName)>;
void setHelpFileChooser(HelpFileChooser chooser);

// F1 in a dialog whose procedure gives no help of its own: the context
// help of the dialog's number (0x20000 plus it), the default topic for a
// dialog without one.
void installDialogContextHelp();
