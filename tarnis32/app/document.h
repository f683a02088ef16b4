// The document of one open diagram: opening (plain text or the compound-file
// variant), saving through a temporary file that replaces the old one only
// when it is complete, checkpoint files during a run, the close questions,
// the clipboard's diagram text, mailing the diagram, and the reset and
// file-open front ends of the current diagram.
#pragma once

#include "platform/ole/compound_file.h"
#include "tarnis32/app/child_frame.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMdiSubWindow;
class QMimeData;

// The clipboard's format of diagram text.
inline constexpr char kDiagramMimeType[] = "application/x-tarnis-diagram";
// The stream of a compound-file diagram that holds the diagram text.
inline constexpr char kContentsStream[] = "Contents";

class CTarnisvcDoc : public FrameDocument {
  public:
    CTarnisvcDoc();
    ~CTarnisvcDoc();
    CTarnisvcDoc(const CTarnisvcDoc &) = delete;
    CTarnisvcDoc &operator=(const CTarnisvcDoc &) = delete;

    // The document a diagram frame shows, or null (not a document's frame).
    static CTarnisvcDoc *fromFrame(const QMdiSubWindow *frame);
    // Every live document, oldest first.
    static const std::vector<CTarnisvcDoc *> &documents();
    // The live document that holds the file at path, or null.
    static CTarnisvcDoc *findOpen(const char *path);

    // A new diagram: the program's modified flag follows the document's.
    bool OnNewDocument();
    // Reads path into the document (the frame's diagram must be current).
    // false, with the reason told, when it cannot be read.
    bool OnOpenDocument(const char *path);
    // Writes the diagram as path, or as a checkpoint file beside it during a
    // run with the checkpoint preference. false (old file intact, the user
    // told) when it fails.
    bool OnSaveDocument(const char *path);
    // Save: to the document's file, or through Save As when it has none or
    // it is write-protected. true when saved.
    bool DoFileSave();
    // Save As: asks for a name (unless path is given) and saves there; the
    // document takes the new name. true when saved.
    bool DoSave(const char *path = nullptr);
    // Commands 57603 and 57604; afterwards the program's modified flag is
    // the document's.
    void OnFileSave();
    void OnFileSaveAs();
    // Save is offered unless the diagram is read-only.
    bool OnUpdateFileSave() const;
    // Asked before the document closes: true to go on closing.
    bool SaveModified();
    // Reads the file again, dropping the changes made since; true when read.
    bool revertToSaved();
    // false while a run is active.
    bool CanCloseFrame();
    // Empties the diagram (current while it runs).
    void DeleteContents();
    void SetTitle(const char *title);
    void SetPathName(const char *path, bool addToRecent = true);
    // Command 57612: mails the diagram file through the desktop.
    void OnFileSendMail();
    // The selection's diagram text, ids from 1, under kDiagramMimeType;
    // into source when given (it stays the caller's), else a new one.
    QMimeData *copySelectionToDataSource(QMimeData *source = nullptr);

    // The diagram's own frame and root compound (set by whoever makes the
    // frame; the root goes with the document when it is not current).
    CChildFrame *frame = nullptr;
    Node *rootCompound = nullptr;
    // The file cannot be written (read-only file, or opened read-only).
    bool writeProtected = false;
    // While set, writing writes only the selection.
    bool selectionOnly = false;
    // The document's directory, kept by SetPathName.
    std::string directory;
    // Default extent of the diagram.
    int extentX = 1600, extentY = 2100;

    // The compound file the diagram came from (all its storages), or none
    // for a plain text diagram.
    const std::optional<tn::ole::CompoundFile> &rootStorage() const { return storage; }
    // The document keeps storages besides the diagram text (embedded
    // objects): it must be saved as a compound file.
    bool needsCompoundFile() const;
    void setRootStorage(std::optional<tn::ole::CompoundFile> file) { storage = std::move(file); }

  private:
    bool activate(CChildFrame **previous);
    void restore(CChildFrame *previous);

    std::optional<tn::ole::CompoundFile> storage;
};

// 1 when path is not empty and the file begins with the 8 bytes "; Tarnis";
// 0 otherwise, also for a file that cannot be opened.
int isTextDiagramFile(const char *path);
// The checkpoint file of a diagram at a time: "<stem>_<%g time>.tnx" beside
// the diagram (pump.tnx at 2.5 -> pump_2.5.tnx).
std::string checkpointFileName(const std::string &path, double time);
// A checkpoint save of the run loop that failed (for the batch run's exit
// status).
bool checkpointSaveFailed();

// Replaces path with bytes: written to a temporary file in its directory,
// flushed to the disk, then renamed over it. false, with the reason in
// *error and the old file untouched, on any failure. A link at path is
// followed (its target is replaced) unless followLink is false, when the
// link itself gives way to the new file.
bool replaceFileContents(const std::string &path, const std::string &bytes, std::string *error,
                         bool followLink = true);
// Test seam: called once per save before the temporary file is finished;
// a non-zero system error code makes the write fail with it (a full disk).
using FileWriteFault = std::function<int(const std::string &path)>;
void setFileWriteFault(FileWriteFault fault);

// The current diagram (or only its selection) as diagram text.
std::string serializeDiagramText(bool selectionOnly);
// Writes the selection's blocks, numbered 1..n for the text, into the
// current file; the diagram is numbered 1..n again afterwards.
void writeSelection(List *selection);
// Reads diagram text into the current diagram as a new diagram, an added
// file (blocks join) or a paste; 1 on success.
int readDiagramText(const std::string &text, int mode);

// Loads path (null: the current file) as the diagram, or merged into it;
// the modified flag becomes the merge flag. The loader's result.
int readDiagramAndSetUp(const char *path, int merge);
// The current diagram back to a new, empty one. 1.
int resetForNewDiagram();
void resetDiagramSettings();
// Opens path into the current diagram; 1, or 0 with "Can't open %s".
int openDiagramFile(const char *path);
// Add File (command 97): asks for a diagram and adds its blocks to the
// current diagram; 1 when added.
int openDiagramDlg(int addFlag);
// File Save to the active diagram frame for the run loop's checkpoints:
// always a checkpoint file beside the diagram, never the diagram; 1.
int sendSaveCommand();
// Installs sendSaveCommand for the run loop.
void installDocumentHooks();

// Test seams for the file dialogs: Save As gets the suggested name and
// gives the chosen one ("" cancels); Add File gives the chosen file.
using SaveAsPrompt = std::function<std::string(const std::string &suggested)>;
void setSaveAsPrompt(SaveAsPrompt prompt);
using OpenFilePrompt = std::function<std::string(const char *title)>;
void setOpenFilePrompt(OpenFilePrompt prompt);
// Seams for the Find dialog and the block tree, which a new diagram clears.
struct DocumentHooks {
    void (*closeFindDlg)() = nullptr;
    void (*treeClear)() = nullptr;
    // The diagram just read gets its compounds in the tree.
    void (*treeUpdate)() = nullptr;
};
DocumentHooks &documentHooks();
// The mail command: program and arguments (xdg-email by default).
using MailRunner =
    std::function<int(const std::string &program, const std::vector<std::string> &args)>;
void setMailRunner(MailRunner runner);
