/*
 * Turns a help code and its datum into the name of an HTML page, finds the directory that holds
 * the help file, and opens the page there. A request enters at showHelp, gets its page name from
 * helpPageFor and its directory from findHelpDirectory, and ends in an installed opener or the
 * built-in viewer. When no directory is found the user may pick the file, and the profile can
 * remember where it was. The opener and the file chooser are shared by all requests until they are
 * replaced.
 */
#include "tarnis32/app/application_help.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/help_viewer.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/help_topics.h"
#include "tnuser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cstdio>
#include <cstring>

namespace {

HelpUrlOpener urlOpener;
HelpFileChooser fileChooser;

// Where the profile keeps the help file's directory once it was found.
QString profileKey() {
    // The file name is part of the key, so each help file name has its own remembered directory;
    // the default name gives "HTML Help/tarnis70.html".
    return "HTML Help/" + helpFileName();
}

bool openPage(const QString &path) {
    // A missing page returns false before the opener or viewer is called, which lets callers go on
    // to their next fallback.
    if (!QFileInfo::exists(path)) return false;
    QUrl url = QUrl::fromLocalFile(path);
    return urlOpener ? urlOpener(url) : showHelpViewerPage(url);
}

// The page, else the default topic, in a directory.
bool openIn(const QString &directory, const QString &page) {
    QDir dir(directory);
    return openPage(dir.filePath(page)) || openPage(dir.filePath(helpFileName()));
}

// The help file's directory: the one remembered, the current one, the
// program's own; empty when the file is in none of them.
QString findHelpDirectory() {
    // The remembered directory is tried first but gets no special trust: it must still contain the
    // help file, or the search moves on to the other candidates.
    QString remembered = openAppProfile()->value(profileKey()).toString();
    QStringList candidates;
    if (!remembered.isEmpty()) candidates << remembered;
    QString programDir = QCoreApplication::applicationDirPath();
    candidates << QDir::currentPath() << programDir << QDir(programDir).filePath("help");
    for (const QString &directory : candidates)
        if (QFileInfo::exists(QDir(directory).filePath(helpFileName()))) return directory;
    return QString();
}

} // namespace

QString helpFileName() {
    QString name = qApp ? qApp->property("helpFile").toString() : QString();
    if (name.isEmpty()) name = "tarnis70.chm";
    // Only the last suffix is replaced: "tarnis70.chm" becomes "tarnis70.html", and "a.b.chm"
    // would become "a.b.html".
    return QFileInfo(name).completeBaseName() + ".html";
}

int helpContextTopic(uintptr_t contextId) {
    return findHelpContextTopic(contextId);
}

QString helpPageFor(int code, uintptr_t datum) {
    auto topic = [](int number) { return QString("topic%1.html").arg(number); };
    switch (code) {
    case HELP_KEYWORD: {
        // For this code the datum is a pointer, so the text must stay valid during the call. A
        // null or empty keyword leads to the index.
        const char *keyword = reinterpret_cast<const char *>(datum);
        if (!keyword || !*keyword) return "index.html";
        char name[300];
        helpKeywordPage(keyword, name, sizeof name);
        return QString::fromLatin1(name);
    }
    case HELP_CONTENTS:
        return "contents.html";
    case HELP_INDEX:
        return "index.html";
    case HELP_CONTEXT:
        if (int number = helpContextTopic(datum)) return topic(number);
        return helpFileName();
    case HELP_DIALOG:
        // The datum is unsigned, so this one comparison also rejects a negative index cast to it,
        // which arrives as a huge number.
        if (datum < helpDialogTopics().size()) return topic(helpDialogTopics()[datum]);
        return helpFileName();
    default:
        return helpFileName();
    }
}

void setHelpUrlOpener(HelpUrlOpener opener) {
    urlOpener = std::move(opener);
}

void setHelpFileChooser(HelpFileChooser chooser) {
    fileChooser = std::move(chooser);
}

void showHelp(QWidget *owner, int code, uintptr_t datum) {
    if (code < HELP_KEYWORD) return;
    // Closing has to be handled before helpPageFor, whose default case would turn this code into
    // the default topic and open a page.
    if (code == HELP_CLOSE) {
        closeHelpViewer();
        return;
    }
    QString page = helpPageFor(code, datum);
    QString directory = findHelpDirectory();
    if (!directory.isEmpty()) {
        // A keyword without a page of its own shows the index.
        if (code == HELP_KEYWORD && openPage(QDir(directory).filePath(page))) return;
        // A keyword page has already failed by now, so the index takes its place; openIn then
        // falls back to the help file itself.
        if (openIn(directory, code == HELP_KEYWORD ? QString("index.html") : page)) return;
    }

    QByteArray name = helpFileName().toLocal8Bit();
    if (directory.isEmpty()) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Cannot find the '%s' file. Do you want to try to find this file yourself?",
                      name.constData());
        if (appServices().messageBox(text, getProductName(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        QString chosen = fileChooser ? fileChooser(helpFileName())
                                     : QFileDialog::getOpenFileName(
                                           owner, QString(), helpFileName(), "Help Files (*.html)");
        if (chosen.isEmpty() || !QFileInfo::exists(chosen)) return;
        directory = QFileInfo(chosen).absolutePath();
        name = QFileInfo(chosen).fileName().toLocal8Bit();
        // Only a file with the expected name is remembered, because findHelpDirectory looks for
        // exactly that name and would reject a directory without it.
        if (QFileInfo(chosen).fileName() == helpFileName()) {
            auto profile = openAppProfile();
            profile->setValue(profileKey(), directory);
            profile->sync();
        }
        if (openIn(directory, page) || openPage(chosen)) return;
    }
    char text[512];
    std::snprintf(text, sizeof text, "Cannot open the '%s' file", name.constData());
    appServices().messageBox(text, getProductName(), MB_OK | MB_ICONWARNING);
}

void installDialogContextHelp() {
    tn::ui::setDialogHelpHandler([](const tn::ui::DlgTemplate &tmpl) {
        if (tmpl.number > 0) showHelp(nullptr, HELP_CONTEXT, dialogHelpContextId(tmpl.number));
        else showHelp(nullptr, HELP_DEFAULT, 0);
    });
}
