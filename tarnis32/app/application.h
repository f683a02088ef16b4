// The application object: start-up in its fixed order, the command line and
// its option word, the splash window, autosave, the application's own
// commands, and the message for an exception that escapes an event handler.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class QSettings;
class QTimer;

// Bits of AppOptions set by the command line besides the run's (run at
// start, no end-of-run message, exit after the run and optimise are in
// run_control.h, batch mode AO_QUIET in app_services.h).
enum : uint32_t {
    AO_NO_SPLASH = 0x1,
    AO_MINIMISED = 0x2,
    AO_HIDDEN = 0x4,
    AO_CREATE_FILES = 0x80,
    AO_SILENT_PRINT = 0x2000,
    AO_REMOTE_OPERATION = 0x4000,
};

// What the command line asks for beyond AppOptions.
class CSimCmdLineInfo {
  public:
    // One argument; a flag without its leading '-'.
    void ParseParam(const char *text, bool isFlag, bool isLast);

    std::string fileName;   // joined plain arguments
    int startFlags = 0;     // bit 0: -L, reopen the most recent diagram
    int pendingOperand = 0; // 1: next is the operand of -s, 2: of -se
    bool showSplash = true; // the class library's splash request
    bool embedding = false; // "Embedding" / "Automation": accepted, ignored
    bool automation = false;
    int integrationMethod = 0; // -I<c>: the character's code + 122, 0 when absent
    bool readOnly = false;     // -x
    int debugLevels = 0;       // one per -d
    bool classToName = false;  // -CvtCxClassToName
};

// Parses argv[1..] into info, one ParseParam call per argument. Only '-'
// marks a flag: '/' begins absolute paths here.
void parseCommandLine(CSimCmdLineInfo &info, int argc, char **argv);
// Set by -fakeRemoteOp: File Open stays enabled in remote-operation mode.
extern bool remoteOpSimulation;
// Set by -CvtCxClassToName, for the diagram writer.
extern bool convertClassToName;

// The splash window: shows the product and version for 1750 ms, at screen
// position (200, 200), above other windows.
class CSplashDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSplashDlg(QWidget *parent = nullptr);
    enum { SPLASH_MS = 1750 };
};
// The program's icon, on the main window and every window it opens.
QIcon programIcon();

// Creates and shows the one splash window (kept for the program's life).
void showSplashScreen(QWidget *parent);
CSplashDlg *getSplashScreen();

// The QApplication; turns an exception that escapes an event handler into
// the "Unexpected event" message.
class TnQtApplication : public QApplication {
    Q_OBJECT
  public:
    TnQtApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

class CTarnisvcApp {
  public:
    // Makes the QApplication unless one exists already (tests).
    CTarnisvcApp(int &argc, char **argv);
    ~CTarnisvcApp();
    CTarnisvcApp(const CTarnisvcApp &) = delete;
    CTarnisvcApp &operator=(const CTarnisvcApp &) = delete;

    // The start-up; false ends the program before the message loop.
    bool InitInstance();
    // The message loop; the program's exit status.
    int Run();
    // One idle pass: command states of menus and tool bars. 0: no more
    // idle time wanted.
    int OnIdle(int count);
    int ExitInstance();
    // Shows "Unexpected event. Save your work and restart."; the program
    // goes on.
    void ProcessWndProcException();

    // The application's commands (About, New, Open, Save All, Page and
    // Printer Setup); true when id is one of them.
    bool OnCommand(int id);
    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnFileSaveAll();

    CMainFrame *mainFrame() const;
    CSimCmdLineInfo &commandLine() { return cmdInfo; }
    // No window is shown: a batch run (-b with -r, or no display at all).
    bool isBatchRun() const { return batchRun; }
    void setExitStatus(int status) { exitStatus = status; }
    int getExitStatus() const { return exitStatus; }

    // Recent files, most recent first (at most 12).
    QStringList recentFiles() const;
    void addToRecentFileList(const QString &path);

    void startAutosaveTimer();
    void stopAutosaveTimer();
    bool autosaveTimerRunning() const;
    int autosaveIntervalMs() const;

  private:
    bool processShellCommand();
    void runAtStart();

    std::unique_ptr<TnQtApplication> ownedApp;
    QApplication *qapp = nullptr;
    std::vector<std::string> arguments;
    std::string rawCommandLine; // kept for the canvas's early scan
    CSimCmdLineInfo cmdInfo;
    QPointer<CMainFrame> frame;
    QTimer *autosaveTimer = nullptr;
    bool batchRun = false;
    int exitStatus = 0;
    int showState = 0; // 0 normal, 1 minimised, 2 hidden
};

// The one application object (null before it is made).
CTarnisvcApp *theApp();
// One idle pass with count 0 (before a run, so menus show it running).
void runAppIdle();
CMainFrame *getMainFrame();
// "Tarnis Diagram Files (*.tnx)|*.tnx|" cut to size; the characters written.
int getDiagramFilterString(char *buffer, int size);
// Opens a diagram into a frame of its own; 1 when it was opened.
int openDocumentByName(const char *path);
// A new empty diagram; 0.
int runFileNew();
// Asks each modified diagram whether to save it; false when one was
// cancelled.
bool saveAllModified();
// The autosave of the active diagram: saves it when modified; 1 when it was
// saved (only then is its modified flag cleared).
int autosaveActiveDiagram();
// The application's profile: organisation "Corvane", application
// "Tarnis 5.0".
std::unique_ptr<QSettings> openAppProfile();
// The preference "Reload last diagram at startup" as the ini file keeps it.
bool reloadLastDiagramPreference();
// False in a batch run: it leaves the user's recent files, window
// placement and other profile keys as they were.
bool profileWritesAllowed();
// The diagram extension test of the start-up: the extension is ".tnx" in
// any case.
bool isDiagramFileName(const std::string &name);
// Writes the final value of each block's outputs to standard output.
void printRunResults();
// The program's entry points in its shared library.
#define TN_PROGRAM_ENTRY __attribute__((visibility("default")))
// The usage text of --help and of a batch start without a diagram.
TN_PROGRAM_ENTRY void printUsage();
// The whole program: start-up, message loop, shut-down; the exit status.
TN_PROGRAM_ENTRY int runTarnisProgram(int argc, char **argv);
