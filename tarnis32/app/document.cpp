#include "tarnis32/app/document.h"
#include "tarnis32/app/recent_diagrams.h"
#include "tarnis32/app/dde_server.h"
#include "tarnis32/app/edit_commands.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/application_print.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/ole_item_data.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<CTarnisvcDoc *> liveDocuments;
FileWriteFault writeFault;
SaveAsPrompt saveAsPrompt;
OpenFilePrompt openFilePrompt;
MailRunner mailRunner;
DocumentHooks hooks;

// Copies of modified diagrams handed to the mail client, which may read
// them after xdg-email returns: removed when the program ends.
struct MailCopies {
    std::vector<std::string> files;
    ~MailCopies() {
        for (const std::string &file : files)
            std::remove(file.c_str());
    }
} mailCopies;

// A slot archive over a text in memory: the diagram text of a save, the
// clipboard or a compound file's contents stream.
class TextArchive : public SlotArchive {
  public:
    explicit TextArchive(std::string text = {}) : text_(std::move(text)) {}
    int readLine(char *buffer, int size) override {
        if (size <= 0 || position_ >= text_.size()) return 0;
        size_t end = text_.find('\n', position_);
        size_t count = (end == std::string::npos ? text_.size() : end + 1) - position_;
        count = std::min(count, size_t(size));
        std::memcpy(buffer, text_.data() + position_, count);
        position_ += count;
        return int(count);
    }
    void writeBytes(const char *data, int count) override {
        if (data && count > 0) text_.append(data, size_t(count));
    }
    const std::string &text() const { return text_; }

  private:
    std::string text_;
    size_t position_ = 0;
};

void tell(const char *format, const std::string &a, const std::string &b = {}) {
    char text[1200];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    appServices().messageBox(text, getProductName(), MB_OK | MB_ICONEXCLAMATION);
}

// A file without write permission counts as read-only even for a user
// whom the permissions do not stop (the old read-only attribute).
bool fileIsWritable(const std::string &path) {
    std::error_code error;
    fs::perms perms = fs::status(path, error).permissions();
    if (error || (perms & fs::perms::owner_write) == fs::perms::none) return false;
    return ::access(path.c_str(), W_OK) == 0;
}

std::string defaultSaveAsPrompt(const std::string &suggested) {
    QString name = QFileDialog::getSaveFileName(getMainWnd(), "Save As",
                                                QString::fromLocal8Bit(suggested.c_str()),
                                                "Tarnis Diagram Files (*.tnx);;All Files (*)");
    if (name.isEmpty()) return {};
    if (QFileInfo(name).suffix().isEmpty()) name += ".tnx";
    return name.toLocal8Bit().toStdString();
}

std::string defaultOpenFilePrompt(const char *title) {
    QString name = QFileDialog::getOpenFileName(getMainWnd(), title, QString(),
                                                "Tarnis Diagram Files (*.tnx);;All Files (*)");
    return name.toLocal8Bit().toStdString();
}

int defaultMailRunner(const std::string &program, const std::vector<std::string> &args) {
    QStringList list;
    for (const std::string &arg : args)
        list.append(QString::fromLocal8Bit(arg.c_str()));
    return QProcess::execute(QString::fromLocal8Bit(program.c_str()), list);
}

std::string directoryOf(const std::string &path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.string();
}

// Writes with the busy flag set, so that a panic comes back here.
bool writeDiagramTextTo(std::string &out, bool selection) {
    TextArchive archive;
    bindSlotToArchive(&archive, 0);
    bool ok = true;
    // A selection written here is a copy for the clipboard: its embedded
    // items store block id 1.
    setWritingOleCopies(selection);
    try {
        CommandFrame busy;
        if (selection)
            writeSelection(getSelection());
        else {
            writePrintMargins();
            writeDiagram();
        }
        putString("cEOF\n");
    } catch (const RunAbort &) {
        ok = false;
    }
    setWritingOleCopies(0);
    closeArchiveSlot(0);
    out = archive.text();
    return ok;
}

std::string fileBytes(const std::string &path, bool *ok) {
    QFile file(QString::fromLocal8Bit(path.c_str()));
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll().toStdString() : std::string();
}

} // namespace

// ---- Files ----------------------------------------------------------------------

int isTextDiagramFile(const char *path) {
    if (!path || !path[0]) return 0;
    std::FILE *file = std::fopen(mapOldPath(path).c_str(), "rb");
    if (!file) return 0;
    char head[8];
    size_t count = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return count == sizeof head && std::memcmp(head, "; Tarnis", 8) == 0 ? 1 : 0;
}

std::string checkpointFileName(const std::string &path, double time) {
    std::filesystem::path file(path);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%g.tnx", time);
    std::string stem = file.stem().string();
    if (stem.empty()) stem = file.filename().string();
    return (file.parent_path() / (stem + suffix)).string();
}

void setFileWriteFault(FileWriteFault fault) {
    writeFault = std::move(fault);
}

namespace {
bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}
} // namespace

// Plain system calls rather than a buffered file: each failure keeps the
// system's own reason ("No space left on device").
bool replaceFileContents(const std::string &given, const std::string &bytes, std::string *error,
                         bool followLink) {
    auto fail = [&](int code) {
        if (error) *error = std::strerror(code);
        return false;
    };
    std::string path = given;
    std::error_code linkError;
    if (followLink && fs::is_symlink(path, linkError)) {
        fs::path resolved = fs::weakly_canonical(path, linkError);
        if (!linkError) path = resolved.string();
    }
    fs::path target(path);
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(errno);
    auto discard = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(code);
    };
    // The new file keeps the old one's permissions; a new one gets the usual.
    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) return discard(errno);
    size_t half = bytes.size() / 2;
    if (!writeAll(fd, bytes.data(), half)) return discard(errno);
    if (writeFault) {
        if (int code = writeFault(path)) return discard(code);
    }
    if (!writeAll(fd, bytes.data() + half, bytes.size() - half)) return discard(errno);
    // On the disk before the rename makes it the file.
    if (::fsync(fd) != 0) return discard(errno);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(code);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(code);
    }
    return true;
}

// ---- Diagram text ------------------------------------------------------------------

std::string serializeDiagramText(bool selectionOnly) {
    std::string text;
    writeDiagramTextTo(text, selectionOnly);
    return text;
}

void writeSelection(List *selection) {
    // The list writer numbers the selection's trees 1..n for the text and
    // the whole diagram 1..n again afterwards.
    writeNodeList(selection, nullptr);
}

int readDiagramText(const std::string &text, int mode) {
    TextArchive archive(text);
    bindSlotToArchive(&archive, 0);
    int result = 0;
    try {
        CommandFrame busy;
        if (mode == READ_NEW_DIAGRAM || mode == READ_ADD_FILE)
            result = readDiagramAndSetUp(nullptr, mode == READ_ADD_FILE);
        else
            result = loadDiagramFile(nullptr, mode, nullptr, nullptr);
    } catch (const RunAbort &) {
        result = 0;
    }
    closeArchiveSlot(0);
    return result;
}

int readDiagramAndSetUp(const char *path, int merge) {
    resetMissingFileWarnings();
    int result = loadDiagramFile(path, merge ? READ_ADD_FILE : READ_NEW_DIAGRAM, nullptr, nullptr);
    if (result) {
        if (!merge) readPrintMargins();
        diagramModified = merge != 0;
        sizeAllDdeBlocks();
        vectorizeDiagram();
        if (hooks.treeUpdate) hooks.treeUpdate();
    } else if (path) {
        fileClose();
    }
    if (CMainFrame *frame = getMainFrame()) frame->showStatusPanes(1);
    return result;
}

// ---- The current diagram ------------------------------------------------------------

void resetDiagramSettings() {
    // The comment belongs to the diagram that goes.
    if (simSettings.comment &&
        (!getSimDefaults() || simSettings.comment != getSimDefaults()->comment))
        gfreeIfSet(simSettings.comment);
    simSettings.comment = nullptr;
    copySimDefaults();
    if (Node *root = getRootCompound()) root->flags &= uint8_t(~NF_ERROR);
    canvasState().maximizedNode = nullptr;
    if (auto reset = diagramLoaderHooks().resetCanvasScroll) reset();
    newLocalAliasMap();
}

int resetForNewDiagram() {
    if (hooks.closeFindDlg) hooks.closeFindDlg();
    resetCompoundMarks();
    resetDiagramSettings();
    deleteAllNodes();
    if (hooks.treeClear) hooks.treeClear();
    resetSimSettings();
    PageSetupRecord &page = pageSetupRecord();
    page.leftMargin = page.rightMargin = page.topMargin = page.bottomMargin = 1.0;
    page.landscape = page.fitToPage = page.tilePages = 0;
    diagramFileSettings().printOptionF = 1;
    vectorizeDiagram();
    resetConnectorClasses();
    if (auto menus = runControlHooks().enableMenusForRun) menus(0);
    resetDiagramNames();
    updateTitle(getRootCompound());
    if (hooks.treeUpdate) hooks.treeUpdate();
    return 1;
}

int openDiagramFile(const char *path) {
    if (!path || !path[0]) return 0;
    resetForNewDiagram();
    std::string name = mapOldPath(path);
    std::string directory = directoryOf(name);
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::current_path(directory, error);
    }
    if (!readDiagramAndSetUp(name.c_str(), 0)) {
        winMsg("Can't open %s", name.c_str());
        return 0;
    }
    if (CTarnisvcDoc *document = CTarnisvcDoc::fromFrame(getActiveDiagramFrame())) {
        document->writeProtected = !fileIsWritable(name);
        document->path = name;
    }
    // The working directory is the diagram's from now on.
    setDiagramPath(name.c_str());
    updateTitle(getRootCompound());
    if (auto menus = runControlHooks().enableMenusForRun) menus(0);
    return 1;
}

int openDiagramDlg(int addFlag) {
    (void)addFlag; // Add File always adds
    std::string name =
        openFilePrompt ? openFilePrompt("Add File") : defaultOpenFilePrompt("Add File");
    if (name.empty()) return 0;
    if (!std::filesystem::exists(mapOldPath(name.c_str()))) {
        winMsg("Can't open %s", name.c_str());
        return 0;
    }
    int result = readDiagramAndSetUp(name.c_str(), 1);
    chdirToDiagramDir();
    return result;
}

namespace {
bool checkpointCommand = false;
bool checkpointFailed = false;

// A save during a run writes a checkpoint when the run loop asked for it or
// the checkpoint preference is set.
bool savingCheckpoint() {
    return isSimulationActive() &&
           (checkpointCommand || (simSettings.preferenceBits & PREF_CHECKPOINT));
}
} // namespace

int sendSaveCommand() {
    checkpointCommand = true;
    if (CMainFrame *frame = getMainFrame()) frame->OnCommand(ID_FILE_SAVE);
    checkpointCommand = false;
    return 1;
}

bool checkpointSaveFailed() {
    return checkpointFailed;
}

void installDocumentHooks() {
    runControlHooks().sendSaveCommand = [] { sendSaveCommand(); };
    mainFrameHooks().addDiagramFile = [](const char *path) { return addDiagramFile(path); };
}

void setSaveAsPrompt(SaveAsPrompt prompt) {
    saveAsPrompt = std::move(prompt);
}
void setOpenFilePrompt(OpenFilePrompt prompt) {
    openFilePrompt = std::move(prompt);
}
DocumentHooks &documentHooks() {
    return hooks;
}
void setMailRunner(MailRunner runner) {
    mailRunner = std::move(runner);
}

// ---- The document ----------------------------------------------------------------

CTarnisvcDoc::CTarnisvcDoc() {
    liveDocuments.push_back(this);
}

CTarnisvcDoc::~CTarnisvcDoc() {
    liveDocuments.erase(std::remove(liveDocuments.begin(), liveDocuments.end(), this),
                        liveDocuments.end());
}

CTarnisvcDoc *CTarnisvcDoc::fromFrame(const QMdiSubWindow *window) {
    auto *frame = qobject_cast<const CChildFrame *>(window);
    if (!frame) return nullptr;
    for (CTarnisvcDoc *document : liveDocuments)
        if (document == frame->document()) return document;
    return nullptr;
}

const std::vector<CTarnisvcDoc *> &CTarnisvcDoc::documents() {
    return liveDocuments;
}

CTarnisvcDoc *CTarnisvcDoc::findOpen(const char *file) {
    if (!file || !file[0]) return nullptr;
    std::error_code error;
    std::string name = fs::absolute(mapOldPath(file), error).lexically_normal().string();
    if (error) return nullptr;
    for (CTarnisvcDoc *document : liveDocuments) {
        if (!document->frame || document->path.empty()) continue;
        if (document->path == name) return document;
        // Links and other spellings of the same file.
        std::error_code same;
        if (fs::equivalent(document->path, name, same) && !same) return document;
    }
    return nullptr;
}

bool CTarnisvcDoc::needsCompoundFile() const {
    if (!storage) return false;
    for (const tn::ole::StorageEntry &entry : storage->entries)
        if (entry.path != kContentsStream) return true;
    return false;
}

// Makes this document's diagram the current one; true when it switched.
bool CTarnisvcDoc::activate(CChildFrame **previous) {
    *previous = getActiveDiagramFrame();
    if (!frame || *previous == frame) return false;
    saveDiagramState();
    restoreDiagramState(frame);
    return true;
}

void CTarnisvcDoc::restore(CChildFrame *previous) {
    if (!previous || previous == getActiveDiagramFrame()) return;
    saveDiagramState();
    restoreDiagramState(previous);
}

bool CTarnisvcDoc::OnNewDocument() {
    modified = false;
    diagramModified = false;
    path = "Diagram1";
    storage.reset();
    resetDiagramNames();
    // The scroll ranges a read diagram gets: the whole virtual canvas.
    if (ScrollState *scroll = getRootScrollState()) {
        int width = 0, height = 0;
        getCanvasExtent(&width, &height);
        setDiagramExtent(width, height);
        *scroll = ScrollState{};
        initScrollState(scroll);
        if (scroll == getScrollState()) applyScrollState(scroll);
    }
    return true;
}

bool CTarnisvcDoc::OnOpenDocument(const char *file) {
    if (!file || !file[0]) return false;
    // Saving later must find the file wherever the working directory goes.
    std::error_code error;
    std::string name = fs::absolute(mapOldPath(file), error).lexically_normal().string();
    if (error) name = mapOldPath(file);
    // A FIFO or a device would be read without end, or block the open.
    if (!isRegularFile(name.c_str()) && fs::exists(name, error)) {
        tell("Can't open %s: it is not a regular file.", name);
        return false;
    }
    std::string dir = directoryOf(name);
    setDiagramDir(dir.c_str());
    setDiagramPath(name.c_str());
    int result = 0;
    if (isTextDiagramFile(name.c_str())) {
        storage.reset();
        long before = getRecordsReadCount();
        result = readDiagramAndSetUp(name.c_str(), 0);
        // Only a comment (lines ended by NULs, say): a batch run has nothing to run.
        if (result && theApp() && theApp()->isBatchRun() && getRecordsReadCount() == before) {
            tell("Can't open %s: it holds no diagram.", name);
            result = 0;
        }
    } else {
        bool readable = false;
        std::string bytes = fileBytes(name, &readable);
        auto data = reinterpret_cast<const uint8_t *>(bytes.data());
        if (!readable || !tn::ole::hasCompoundSignature(data, bytes.size())) {
            // Neither form of ours: the loader's filters and messages decide.
            // A batch run has nothing to run in a file from which not one
            // block came; in the editor it opens empty (as "-c" makes it).
            storage.reset();
            int before = getCurrentNodeCount();
            result = readDiagramAndSetUp(name.c_str(), 0);
            bool batch = theApp() && theApp()->isBatchRun();
            if (result && batch && getCurrentNodeCount() == before) {
                tell("Can't open %s: it holds no diagram.", name);
                result = 0;
            }
        } else {
            tn::ole::CompoundFile compound;
            std::string reason;
            const tn::ole::StorageEntry *contents = nullptr;
            if (!tn::ole::readCompoundFile(data, bytes.size(), compound, &reason)) {
                tell("Can't open %s: %s.", name, reason);
            } else if (!(contents = compound.find(kContentsStream)) || contents->isStorage) {
                tell("Can't open %s: it holds no diagram (no stream \"%s\").", name,
                     kContentsStream);
            } else {
                setTokenFileName(name.c_str());
                result = readDiagramText(std::string(contents->data.begin(), contents->data.end()),
                                         READ_NEW_DIAGRAM);
                if (result) storage = std::move(compound);
            }
        }
    }
    if (!result) return false;
    writeProtected = !fileIsWritable(name);
    if (writeProtected) simSettings.viewOptions |= VIEW_READ_ONLY;
    SetPathName(name.c_str());
    modified = false;
    diagramModified = false;
    return true;
}

bool CTarnisvcDoc::OnSaveDocument(const char *file) {
    if (!file || !file[0]) return false;
    std::string target = mapOldPath(file);
    CChildFrame *previous = nullptr;
    bool switched = activate(&previous);
    if (frame && getActiveDiagramFrame() != frame) {
        // The globals describe another diagram: writing them would save
        // the wrong one.
        tell("Can't save %s: the diagram is closing.", target);
        return false;
    }
    bool checkpoint = savingCheckpoint();
    uint8_t checkpointed = simSettings.checkpointed;
    if (checkpoint) {
        target = checkpointFileName(target, simSettings.currentTime);
        simSettings.checkpointed = 1;
    }
    std::string text;
    bool written = writeDiagramTextTo(text, false);
    simSettings.checkpointed = checkpointed;
    if (switched) restore(previous);
    if (!written) {
        tell("Can't save %s: the diagram could not be written.", target);
        return false;
    }
    std::string bytes = text;
    std::string reason;
    if (needsCompoundFile()) {
        tn::ole::CompoundFile compound = *storage;
        compound.setStream(kContentsStream, std::vector<uint8_t>(text.begin(), text.end()));
        std::vector<uint8_t> encoded;
        if (!tn::ole::writeCompoundFile(compound, encoded, &reason)) {
            tell("Can't save %s: %s.", target, reason);
            return false;
        }
        bytes.assign(encoded.begin(), encoded.end());
        if (!checkpoint) storage = std::move(compound);
    }
    // A link where a checkpoint goes is replaced, never written through.
    if (!replaceFileContents(target, bytes, &reason, !checkpoint)) {
        tell("Can't save %s: %s. The file on disk is unchanged.", target, reason);
        if (checkpoint) checkpointFailed = true;
        return false;
    }
    if (!checkpoint) {
        modified = false;
        if (!frame || getActiveDiagramFrame() == frame) diagramModified = false;
    }
    return true;
}

bool CTarnisvcDoc::DoFileSave() {
    bool untitled = !std::filesystem::path(path).is_absolute();
    if (savingCheckpoint()) {
        // Beside the diagram's file, so there must be one; never a prompt.
        if (!untitled) return OnSaveDocument(path.c_str());
        tell("Can't save a checkpoint of %s: the diagram has no file yet.", path);
        checkpointFailed = true;
        return false;
    }
    if (untitled || writeProtected) return DoSave(nullptr);
    return OnSaveDocument(path.c_str());
}

bool CTarnisvcDoc::DoSave(const char *file) {
    std::string name = file ? std::string(file) : std::string();
    if (name.empty()) {
        std::string suggested = path;
        name = saveAsPrompt ? saveAsPrompt(suggested) : defaultSaveAsPrompt(suggested);
        if (name.empty()) return false;
    }
    bool checkpoint = savingCheckpoint();
    if (!OnSaveDocument(name.c_str())) return false;
    if (checkpoint) return true;
    std::string full =
        std::filesystem::absolute(mapOldPath(name.c_str())).lexically_normal().string();
    writeProtected = !fileIsWritable(full);
    SetPathName(full.c_str());
    return true;
}

void CTarnisvcDoc::OnFileSave() {
    // A checkpoint leaves even a read-only diagram as it is.
    if (!OnUpdateFileSave() && !savingCheckpoint()) return;
    bool current = !frame || getActiveDiagramFrame() == frame;
    if (current) modified = modified || diagramModified;
    DoFileSave();
    if (current) diagramModified = modified;
}

void CTarnisvcDoc::OnFileSaveAs() {
    bool current = !frame || getActiveDiagramFrame() == frame;
    if (current) modified = modified || diagramModified;
    DoSave(nullptr);
    if (current) diagramModified = modified;
}

bool CTarnisvcDoc::OnUpdateFileSave() const {
    const SimSettings &settings =
        (!frame || getActiveDiagramFrame() == frame) ? simSettings : frame->settings;
    return !(settings.viewOptions & VIEW_READ_ONLY);
}

bool CTarnisvcDoc::SaveModified() {
    bool current = !frame || getActiveDiagramFrame() == frame;
    if (current) modified = modified || diagramModified;
    if (!modified) return true;
    const SimSettings &settings = current ? simSettings : frame->settings;
    if (settings.viewOptions & VIEW_READ_ONLY)
        return appServices().messageBox("Diagram is read only. Abandon changes?", getProductName(),
                                        MB_OKCANCEL) == IDOK;
    std::string title = std::filesystem::path(path).filename().string();
    char text[600];
    std::snprintf(text, sizeof text, "Save changes to %s?", title.c_str());
    switch (appServices().messageBox(text, getProductName(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDYES:
        return DoFileSave();
    case IDNO:
        return true;
    default:
        return false;
    }
}

bool CTarnisvcDoc::revertToSaved() {
    if (!std::filesystem::path(path).is_absolute() || isSimulationActive()) return false;
    CChildFrame *previous = nullptr;
    bool switched = activate(&previous);
    std::string file = path;
    DeleteContents();
    bool ok = OnOpenDocument(file.c_str());
    if (!ok) path = file; // the name stays for another try
    if (switched) restore(previous);
    return ok;
}

bool CTarnisvcDoc::CanCloseFrame() {
    if (simSettings.debugLevel >= 1) debMsg("CanCloseFrame()");
    return !isSimulationActive();
}

void CTarnisvcDoc::DeleteContents() {
    if (globalNodes) setGlobalNodes(globalNodes);
    if (!frame) resetCompoundMarks();
    // Thousands of block windows go at once: the canvas repaints and
    // rebuilds its clip once at the end.
    beginCanvasBulkChange();
    struct EndBulk {
        ~EndBulk() { endCanvasBulkChange(); }
    } endBulk;
    if (getActiveDiagramFrame()) {
        if (SimSettings *defaults = ensureSimDefaults())
            defaults->topLevelCompound = getRootCompound();
        resetForNewDiagram();
    } else {
        deleteAllNodes();
    }
    storage.reset();
}

void CTarnisvcDoc::SetTitle(const char *title) {
    setDiagramTitle(title);
    if (frame) frame->setWindowTitle(QString::fromLocal8Bit(title ? title : ""));
}

void CTarnisvcDoc::SetPathName(const char *file, bool addToRecent) {
    path = file ? file : "";
    setDiagramPathOnly(path.c_str());
    directory = directoryOf(path);
    SetTitle(std::filesystem::path(path).filename().string().c_str());
    if (addToRecent && theApp()) {
        theApp()->addToRecentFileList(QString::fromLocal8Bit(path.c_str()));
        addRecentDiagram(path);
    }
}

void CTarnisvcDoc::OnFileSendMail() {
    std::string file = path;
    bool untitled = !std::filesystem::path(path).is_absolute();
    bool current = !frame || getActiveDiagramFrame() == frame;
    if (untitled || modified || (current && diagramModified)) {
        // A copy: the document keeps its name and its modified state.
        QTemporaryFile copy(QDir::tempPath() + "/afxXXXXXX.tnx");
        copy.setAutoRemove(false);
        if (!copy.open()) {
            tell("Can't save a copy of %s for mailing: %s.", path,
                 copy.errorString().toStdString());
            return;
        }
        file = copy.fileName().toLocal8Bit().toStdString();
        copy.close();
        CChildFrame *previous = nullptr;
        bool switched = activate(&previous);
        std::string text;
        bool written = writeDiagramTextTo(text, false);
        if (switched) restore(previous);
        std::string reason = "the diagram could not be written";
        if (!written || !replaceFileContents(file, text, &reason)) {
            std::remove(file.c_str());
            tell("Can't save a copy of %s for mailing: %s.", path, reason);
            return;
        }
        mailCopies.files.push_back(file);
    }
    char subject[400];
    std::snprintf(subject, sizeof subject, "Tarnis diagram '%s' enclosed", path.c_str());
    std::string body =
        "The Tarnis diagram " + std::filesystem::path(path).filename().string() + " is attached.";
    std::vector<std::string> args = {"--utf8", "--subject", subject, "--body",
                                     body,     "--attach",  file};
    appServices().setWaitCursor(true);
    int status = mailRunner ? mailRunner("xdg-email", args) : defaultMailRunner("xdg-email", args);
    appServices().setWaitCursor(false);
    if (status == -2)
        appServices().messageBox("Unable to load mail system support.", getProductName(),
                                 MB_OK | MB_ICONEXCLAMATION);
    else if (status != 0)
        appServices().messageBox("Send Mail failed to send message.", getProductName(),
                                 MB_OK | MB_ICONEXCLAMATION);
}

QMimeData *CTarnisvcDoc::copySelectionToDataSource(QMimeData *source) {
    CChildFrame *previous = nullptr;
    bool switched = activate(&previous);
    selectionOnly = true;
    std::string text;
    writeDiagramTextTo(text, true);
    selectionOnly = false;
    if (switched) restore(previous);
    QMimeData *data = source ? source : new QMimeData;
    data->setData(kDiagramMimeType, QByteArray(text.data(), qsizetype(text.size())));
    return data;
}
