/*
 * Runs the file dialogs and holds what they remember between calls. A block's request goes from
 * browseNodeFile to selectFileByType, which picks filters and extension by block type, then to
 * openFileDlg, which builds the request, and showDialog, which asks the user or the installed
 * responder. A chosen path is kept in lastPath, and makeDiagramRelativePath reads its folder from
 * there, so it must run after the choice it refers to. The state is plain file-level data without
 * locking. The path helpers and the text viewer launcher at the end stand apart from that state.
 */
#include "tarnis32/dialogs/file_dialogs.h"

#include "platform/core/process.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/variables.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be local to this source.
const char *const kViewerFailedFormat = "Could not open %s in the text viewer.";

namespace {

// While this is set, showDialog returns its answer and creates no Qt dialog.
FileDialogResponder responder;
// Folder of the last file chosen per slot. Slot 0 is never stored, as it starts from the diagram's
// directory each time.
std::map<int, std::string> slotDirs;
// Full path of the last choice; a cancelled dialog leaves it as it was. getFileDlgPath hands out a
// pointer into this string, so the pointer lasts only until the string changes.
std::string lastPath;
// Carried from one selectFileByType call to the next: a type without a case there starts with the
// extension the previous call used.
std::string lastExtension;
// Owns the text selectFileByType returns, which stays valid until the next successful selection.
std::string lastName;

enum : int {
    TYPE_IMPORT = 7,
    TYPE_EXPORT = 8,
    TYPE_PICTURE = 16,
    TYPE_EMBED = 17,
    TYPE_LIGHT = 47,
    TYPE_MAP = 56,
    TYPE_NEURAL_NET = 73,
    TYPE_USER_FUNCTION = 75,
    TYPE_TRANSFER_FUNCTION = 82,
    TYPE_STATE_SPACE = 83,
};

const char *const kDataFilter = "ASCII Data (*.dat)|*.dat|ASCII Data (*.txt)|*.txt|"
                                "Comma Separated Values (*.csv)|*.csv|Sound File (*.wav)|*.wav|"
                                "Binary Matrix Data (*.mat)|*.mat|ASCII Matrix Data (*.m)|*.m";

// "description|pattern|..." as Qt filters ("description (pattern)" where
// the description does not name the pattern already), "All Files (*)" last.
std::vector<std::string> qtFilters(const char *filter) {
    std::vector<std::string> parts, out;
    std::string text = filter ? filter : "";
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    // Parts are taken in pairs, and a last part without a partner is dropped. "Windows
    // Bitmap|*.bmp" becomes "Windows Bitmap (*.bmp)", while "ASCII Data (*.dat)|*.dat" keeps its
    // description because the pattern is already in it.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i], pattern = parts[i + 1];
        while (!description.empty() && description.back() == ' ')
            description.pop_back();
        if (description.empty()) continue;
        // Qt reads the patterns from the last parentheses.
        size_t open = description.rfind('(');
        if (open != std::string::npos && description.find(pattern, open) != std::string::npos)
            out.push_back(description);
        else
            out.push_back(description + " (" + pattern + ")");
    }
    out.push_back("All Files (*)");
    return out;
}

// "/data/run.dat" gives "/data"; a bare "run.dat" gives an empty string.
std::string directoryOf(const std::string &path) {
    fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string();
}

// Falls back on the process's current directory when the application names none. The error_code
// overload gives an empty path on failure instead of throwing.
std::string diagramDir() {
    const char *dir = appServices().getDiagramDir();
    if (dir && *dir) return dir;
    std::error_code ec;
    return fs::current_path(ec).string();
}

// Returns the chosen path in the local 8-bit encoding, or an empty string for Cancel, which
// openFileDlg relies on to tell the two apart.
std::string showDialog(const FileDialogRequest &r) {
    if (responder) return responder(r);
    QWidget *owner = getMainWnd();
    QFileDialog dialog(owner, QString::fromLocal8Bit(r.title.c_str()),
                       QString::fromLocal8Bit(r.directory.c_str()));
    QStringList filters;
    for (const std::string &f : r.filters)
        filters << QString::fromLocal8Bit(f.c_str());
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QString::fromLocal8Bit(r.defaultExtension.c_str()));
    if (r.flags & OFN_OVERWRITEPROMPT) {
        // A file to be written: the dialog asks before one that exists is replaced.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode((r.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    if (!r.initialName.empty()) dialog.selectFile(QString::fromLocal8Bit(r.initialName.c_str()));
    if (r.diagramPreview) {
        // The title of the diagram under the cursor, shown below the list.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        auto *preview = new QLabel(&dialog);
        preview->setObjectName("813");
        preview->setWordWrap(true);
        // The label can be placed only if the dialog's layout is a grid. It then takes a new
        // bottom row across all columns; its parent, the dialog, destroys it in either case.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
            grid->addWidget(preview, grid->rowCount(), 0, 1, -1);
        QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
            char title[181] = {};
            // A result of zero or less blanks the label, so the title of the previously
            // highlighted file does not linger.
            if (readDiagramTitle(path.toLocal8Bit().constData(), title, sizeof title) <= 0) title[0] = 0;
            preview->setText(QString::fromLocal8Bit(title));
        });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toLocal8Bit().toStdString();
}

} // namespace

void setFileDialogResponder(FileDialogResponder r) {
    responder = std::move(r);
}

std::string getFileDlgDirectory(int slot) {
    if (slot == 0) return diagramDir();
    auto it = slotDirs.find(slot);
    return it == slotDirs.end() || it->second.empty() ? diagramDir() : it->second;
}

// Clearing lastPath as well makes makeDiagramRelativePath fall back on the diagram's directory.
void resetFileDlgDirectories() {
    slotDirs.clear();
    lastPath.clear();
}

// Collects the request, shows it and records the choice. Null texts become empty strings, and the
// slot's directory is replaced when initialName is an absolute path.
int openFileDlg(int slot, int *readOnly, const char *filter, const char *defaultExtension,
                const char *title, int withTemplate, unsigned flags, const char *initialName) {
    FileDialogRequest request;
    request.slot = slot;
    request.title = title ? title : "";
    request.directory = getFileDlgDirectory(slot);
    ensureTrailingSlash(request.directory);
    request.filters = qtFilters(filter);
    request.defaultExtension = defaultExtension ? defaultExtension : "";
    // An existing folder is required for every slot; the read-only choice is hidden for all but
    // slot 0.
    request.flags = flags | OFN_PATHMUSTEXIST | (slot != 0 ? unsigned(OFN_HIDEREADONLY) : 0u);
    request.diagramPreview = withTemplate != 0;
    request.initialName = initialName ? initialName : "";
    // A full path to start at: the dialog opens in its folder.
    if (!request.initialName.empty() && fs::path(request.initialName).is_absolute()) {
        request.directory = directoryOf(request.initialName);
        ensureTrailingSlash(request.directory);
    }
    std::string chosen = showDialog(request);
    // Cancel returns before anything is recorded, so the last path, the slot's folder and
    // *readOnly keep their values.
    if (chosen.empty()) return 0;
    lastPath = chosen;
    if (slot != 0) slotDirs[slot] = directoryOf(chosen);
    if (readOnly) *readOnly = 0;
    return 1;
}

const char *getFileDlgPath() {
    return lastPath.c_str();
}

// The type's own filter, where it has one, replaces the caller's. All types share slot 2, so a
// folder chosen for one block type is where the next one opens.
const char *selectFileByType(int typeCode, const char *filter) {
    std::string types = filter ? filter : "";
    std::string extension = lastExtension;
    int withTemplate = 0;
    unsigned flags = OFN_FILEMUSTEXIST;
    switch (typeCode) {
    case TYPE_EXPORT:
        flags = 0; // a file to be written need not exist
        [[fallthrough]];
    case TYPE_IMPORT:
        types = kDataFilter;
        extension = "dat";
        break;
    case TYPE_PICTURE:
        types = "Windows Bitmap|*.bmp";
        extension = "bmp";
        break;
    case TYPE_EMBED: {
        char buffer[1024] = {};
        getDiagramFilterString(buffer, sizeof buffer);
        types = buffer;
        extension = "tnx";
        withTemplate = 1;
        break;
    }
    case TYPE_LIGHT:
        types = "Sound File (*.wav)|*.wav";
        extension = "wav";
        break;
    case TYPE_MAP:
        types = "ASCII Map (*.map)|*.map|ASCII Data (*.dat)|*.dat|ASCII Data (*.txt)|*.txt|"
                "Comma Separated Values (*.csv)|*.csv";
        extension = "map";
        break;
    case TYPE_NEURAL_NET:
        types = "Neural Weight (*.net)|*.net";
        extension = "net";
        break;
    case TYPE_USER_FUNCTION:
        types = "Shared Library (*.so)|*.so";
        extension = "so";
        break;
    case TYPE_TRANSFER_FUNCTION:
    case TYPE_STATE_SPACE:
        types = "Matlab File (*.m)|*.m|Matlab Save File (*.mat)|*.mat";
        extension = "m";
        break;
    default:
        break;
    }
    lastExtension = extension;
    if (!openFileDlg(2, nullptr, types.c_str(), extension.c_str(), "Select File", withTemplate, flags))
        return nullptr;
    lastName = fs::path(lastPath).filename().string();
    return lastName.c_str();
}

int browseNodeFile(TnWindow dialog, Node *node) {
    if (!node) return 0;
    // The owning dialog is disabled while the user picks, and enabled again below whether or not a
    // file was chosen.
    QWidget *window = tn::ui::windowWidget(dialog);
    if (window) window->setEnabled(false);
    const char *name = selectFileByType(node->kind, nullptr);
    if (name) {
        // The bare name is set first, then import, export and map blocks get the path form. With
        // the diagram in /d, choosing /d/x.dat leaves "x.dat" and choosing /e/x.dat leaves
        // "/e/x.dat".
        setNodeName(node, name);
        if (node->kind == TYPE_IMPORT || node->kind == TYPE_EXPORT || node->kind == TYPE_MAP)
            setNodeName(node, makeDiagramRelativePath(name).c_str());
    }
    if (window) {
        window->setEnabled(true);
        window->setFocus();
    }
    return name ? 1 : 0;
}

std::string makeDiagramRelativePath(const char *name) {
    std::string dir = lastPath.empty() ? diagramDir() : directoryOf(lastPath);
    std::error_code ec;
    // fs::equivalent compares the directories themselves, so two spellings or a symbolic link to
    // the same folder still match. If either cannot be examined it reports false, and the name
    // keeps its directory.
    if (fs::equivalent(dir, diagramDir(), ec)) return name ? name : "";
    ensureTrailingSlash(dir);
    return dir + (name ? name : "");
}

// An empty path becomes "/".
void ensureTrailingSlash(std::string &path) {
    if (path.empty() || path.back() != '/') path += '/';
}

// The result points into the caller's text and is good only as long as that text is.
const char *lastCharOf(const char *text) {
    return text && *text ? text + std::strlen(text) - 1 : nullptr;
}

int checkDosFileName(const char *) {
    return 1;
}

// chdir affects the whole process, including the directory diagramDir falls back on. A null path
// gives 0.
int setCurrentDir(const char *path) {
    return path && chdir(path) == 0 ? 1 : 0;
}

// "C:\dir\a.txt" splits into "C:\dir\" and "a.txt"; without a separator the directory is empty and
// the whole text is the name. Either output may be null when it is not wanted.
void splitFilePath(std::string *directory, std::string *name, const char *path) {
    std::string p = path ? path : "";
    size_t cut = p.find_last_of("/\\:");
    if (directory) *directory = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    if (name) *name = cut == std::string::npos ? p : p.substr(cut + 1);
}

// Takes the extension with or without its dot: "run" with "m" or ".m" gives "run.m". A name such
// as "v1.2" already has a '.' and comes back unchanged.
std::string addFileSuffix(const char *name, const char *extension) {
    std::string n = name ? name : "";
    if (n.find('.') != std::string::npos || !extension || !*extension) return n;
    return n + (extension[0] == '.' ? "" : ".") + extension;
}

// Linux exposes the running program as the link /proc/self/exe; if it cannot be read the result is
// empty.
std::string getModuleDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

std::string findProgramFile(const char *name) {
    if (!name || !*name) return {};
    std::error_code ec;
    // A relative name is tried against the current directory first, so a file there wins over one
    // beside the program.
    if (fs::exists(name, ec)) return name;
    std::string there = getModuleDir() + "/" + name;
    return fs::exists(there, ec) ? there : std::string();
}

extern "C" int viewFileInNotepad(const char *path) {
    std::string file = expandPathMacros(path ? path : "");
    std::vector<std::string> command;
    for (const char *variable : {"VISUAL", "EDITOR"}) {
        const char *value = std::getenv(variable);
        if (!value || !*value) continue;
        // The variable may carry options ("code -w"); words, never a shell.
        std::istringstream words(value);
        for (std::string w; words >> w;)
            command.push_back(w);
        // A variable holding only blanks yields no words, so the loop goes on to the next one.
        // "code -w" ends up as the three arguments "code", "-w" and the path.
        if (!command.empty()) break;
    }
    if (command.empty()) command.push_back("xdg-open");
    command.push_back(file);
    if (startProcess(command[0], command) < 0) {
        winMsg(kViewerFailedFormat, file.c_str());
        return 0;
    }
    return 1;
}
