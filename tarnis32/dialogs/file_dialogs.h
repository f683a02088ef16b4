// The one Open File front end: a remembered directory per caller slot,
// "All Files (*)" on every filter, and a diagram's title shown while the
// user browses; the file filters of the blocks that name a file; small path
// helpers. Paths use '/'; no length limits.
#pragma once

#include "tnuser.h"

#include <functional>
#include <string>
#include <vector>

enum : unsigned {
    OFN_READONLY = 0x1,
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_PATHMUSTEXIST = 0x800,
    OFN_FILEMUSTEXIST = 0x1000,
};

// What a file dialog is asked to show.
struct FileDialogRequest {
    int slot;
    std::string title;
    std::string directory;            // where it opens
    std::vector<std::string> filters; // "Description (*.x)" with its pattern, Qt style
    std::string defaultExtension;
    unsigned flags;
    bool diagramPreview;              // the diagram-title preview is shown
    std::string initialName;          // the file it starts at; empty for none
};
// Answers file dialogs in place of the user (tests): the chosen path, or
// empty for Cancel. Empty function: the dialog is shown.
using FileDialogResponder = std::function<std::string(const FileDialogRequest &request)>;
void setFileDialogResponder(FileDialogResponder responder);

// filter: "description|pattern|description|pattern" (a trailing '|' is
// allowed). 1 when a file was chosen, 0 when cancelled; *readOnly gets the
// read-only answer (slot 0 only).
int openFileDlg(int slot, int *readOnly, const char *filter, const char *defaultExtension,
                const char *title, int withTemplate, unsigned flags, const char *initialName = nullptr);
// The full path chosen in the last dialog.
const char *getFileDlgPath();
// The directory a slot's next dialog opens in.
std::string getFileDlgDirectory(int slot);
// Forgets the remembered directories (tests).
void resetFileDlgDirectories();

// The file dialog of a block type: the chosen file's name without its
// directory, or null. Types without a filter of their own use filter.
const char *selectFileByType(int typeCode, const char *filter);
// Picks a file for the block (the dialog disabled meanwhile) and makes it
// the block's name, relative to the diagram's directory for import, export
// and map blocks. 1 when a file was chosen.
int browseNodeFile(TnWindow dialog, Node *node);

// The name in the directory of the last chosen file: the bare name when
// that is the diagram's directory, else directory/name.
std::string makeDiagramRelativePath(const char *name);
// A '/' appended when the path does not end with one.
void ensureTrailingSlash(std::string &path);
// The last character of a text, or null for an empty one.
const char *lastCharOf(const char *text);
// 1 when the file name fits the 8.3 form; every system this runs on takes
// long names, so always 1.
int checkDosFileName(const char *name);
// 1 when the current directory became the path.
int setCurrentDir(const char *path);
// Splits at the last '/', '\\' or ':'; the directory keeps its separator.
void splitFilePath(std::string *directory, std::string *name, const char *path);
// Appends the extension when the name has no '.'.
std::string addFileSuffix(const char *name, const char *extension);
// The program file's directory, without the last '/'.
std::string getModuleDir();
// The name when that file exists, else the program directory's file of
// that name when it exists, else empty.
std::string findProgramFile(const char *name);

// The text viewer: $VISUAL, then $EDITOR, then xdg-open, with the expanded
// path as one argument. 1 when it started; a failure is shown.
extern "C" TNAPI int viewFileInNotepad(const char *path);
extern const char *const kViewerFailedFormat; // the path
