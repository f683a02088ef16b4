#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"

#include "tarnis32/model/user_menus.h"
#include "tarnis32/app/application_print.h"

#include "platform/core/file_io.h"
#include "platform/core/ini_profile.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/exit_status.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/program_requests.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/batch_run.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/damage_counts.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/export_file.h"
#include "tarnis32/model/export_writers.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_data_file.h"

#include <QAbstractEventDispatcher>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPen>
#include <QSettings>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool remoteOpSimulation = false;
bool convertClassToName = false;

namespace {

CTarnisvcApp *application = nullptr;
CSplashDlg *splash = nullptr;
const int kRecentFileCount = 12;
const char kUnexpected[] = "Unexpected event. Save your work and restart.";

// A display exists when the environment names one or a platform is chosen.
bool displayAvailable() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The batch services, but the diagram's path is the document's own (the
// export headers name it).
class BatchRunServices : public BatchAppServices {
  public:
    const char *getDiagramPath() override { return ::getDiagramPath(); }
};

BatchRunServices &batchRunServices() {
    static BatchRunServices services;
    return services;
}

} // namespace

// ---- Command line ------------------------------------------------------------

namespace {
// Abort panics, which outside a command only closes the files; parsing goes
// on whatever the answer. A batch run's log takes the message; standard
// error gets it too, since nobody reads a box there.
void reportUnknownArgument(const char *text) {
    if (AppOptions & AO_QUIET) std::fprintf(stderr, "Unknown command line arg: %s\n", text);
    debMsg("Unknown command line arg: %s", text);
}
} // namespace

void CSimCmdLineInfo::ParseParam(const char *text, bool isFlag, bool) {
    if (pendingOperand == 1) {
        AppOptions |= AO_SILENT_PRINT;
        pendingOperand = 0;
        return;
    }
    if (pendingOperand == 2) {
        pendingOperand = 0;
        return;
    }
    if (!isFlag) {
        // A path with blanks may come unquoted in several arguments.
        if (!fileName.empty()) fileName += ' ';
        fileName += text;
        if (AppOptions & AO_CREATE_FILES) {
            // A file that cannot be made is left for the open to report.
            if (IoFile *file = openIoFile(text, IoAccess::Write, IoCreate::Truncate))
                closeIoFile(file);
        }
        return;
    }
    if (std::strcmp(text, "Embedding") == 0) {
        embedding = true;
        return;
    }
    if (std::strcmp(text, "Automation") == 0) {
        automation = true;
        return;
    }
    switch (text[0]) {
    case 'b':
        AppOptions |= AO_QUIET;
        return;
    case 'c':
        AppOptions |= AO_CREATE_FILES;
        return;
    case 'C':
        if (std::strcmp(text, "CvtCxClassToName") == 0) classToName = convertClassToName = true;
        return;
    case 'd':
        ++debugLevels;
        return;
    case 'f':
        if (std::strcmp(text, "fakeRemoteOp") == 0) {
            AppOptions |= AO_REMOTE_OPERATION;
            remoteOpSimulation = true;
        }
        return;
    case 'h':
        AppOptions |= AO_NO_SPLASH | AO_HIDDEN;
        return;
    case 'i':
        AppOptions |= AO_NO_SPLASH | AO_MINIMISED;
        return;
    case 'I':
        // I0 to I8 name the nine methods; anything else is no option of ours.
        if (text[1] >= '0' && text[1] <= '8' && !text[2]) {
            integrationMethod = int(static_cast<unsigned char>(text[1])) + 122;
            return;
        }
        reportUnknownArgument(text);
        return;
    case 'L':
        startFlags |= 1;
        return;
    case 'n':
        if (text[1] == 'b') AppOptions |= AO_NO_SPLASH;
        if (text[1] == 'e') AppOptions |= AO_NO_END_MESSAGE;
        return;
    case 'o':
        AppOptions |= AO_OPTIMIZE;
        return;
    case 'r':
        AppOptions |= AO_RUN_AT_START;
        if (std::strcmp(text, "re") == 0) AppOptions |= AO_NO_END_MESSAGE | AO_EXIT_AFTER_RUN;
        return;
    case 's':
        pendingOperand = text[1] == 'e' ? 2 : 1;
        return;
    case 'x':
        readOnly = true;
        return;
    default:
        reportUnknownArgument(text);
        return;
    }
}

void parseCommandLine(CSimCmdLineInfo &info, int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        bool isFlag = argv[i][0] == '-' && argv[i][1];
        info.ParseParam(isFlag ? argv[i] + 1 : argv[i], isFlag, i == argc - 1);
    }
}

bool isDiagramFileName(const std::string &name) {
    std::string::size_type dot = name.rfind('.');
    std::string::size_type slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return equalsNoCase(name.substr(dot), ".tnx");
}

// ---- Splash window -------------------------------------------------------------

CSplashDlg::CSplashDlg(QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("CSplashDlg");
    auto *layout = new QVBoxLayout(this);
    auto *product = new QLabel(QString::fromLatin1(getProductName()), this);
    QFont big = product->font();
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    product->setFont(big);
    layout->addWidget(product);
    layout->addWidget(new QLabel(QString("Version %1").arg(getVersionString()), this));
    move(200, 200);
}

void showSplashScreen(QWidget *parent) {
    if (!splash) splash = new CSplashDlg(parent);
    splash->move(200, 200);
    splash->show();
    QTimer::singleShot(CSplashDlg::SPLASH_MS, splash, [] { splash->hide(); });
}

CSplashDlg *getSplashScreen() {
    return splash;
}

// ---- Qt application ---------------------------------------------------------------

TnQtApplication::TnQtApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TnQtApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const RunAbort &) {
        return false;
    } catch (...) {
        if (application) application->ProcessWndProcException();
        return false;
    }
}

// ---- The application object -----------------------------------------------------------

CTarnisvcApp *theApp() {
    return application;
}

CMainFrame *CTarnisvcApp::mainFrame() const {
    return frame.data();
}

CMainFrame *getMainFrame() {
    return application ? application->mainFrame() : nullptr;
}

void runAppIdle() {
    if (application) application->OnIdle(0);
}

std::unique_ptr<QSettings> openAppProfile() {
    return std::make_unique<QSettings>("Corvane", "Tarnis 5.0");
}

CTarnisvcApp::CTarnisvcApp(int &argc, char **argv) {
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    if (!QApplication::instance()) {
        // Without a display the program runs on the offscreen platform.
        if (!displayAvailable()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            batchRun = true;
        }
        ownedApp = std::make_unique<TnQtApplication>(argc, argv);
    }
    qapp = qobject_cast<QApplication *>(QApplication::instance());
    application = this;
}

CTarnisvcApp::~CTarnisvcApp() {
    stopAutosaveTimer();
    delete frame.data();
    setQtAppServices(false);
    if (application == this) application = nullptr;
    delete splash;
    splash = nullptr;
}

QIcon programIcon() {
    static const QIcon icon = [] {
        QIcon made;
        for (int size : {16, 24, 32, 48, 64}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            double u = size / 16.0;
            // Two blocks joined by a wire on a light square.
            p.setPen(QPen(QColor(40, 60, 110), std::max(1.0, u * 0.75)));
            p.setBrush(QColor(235, 240, 250));
            p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 2 * u, 2 * u);
            p.setBrush(QColor(60, 110, 200));
            p.drawRect(QRectF(2 * u, 5 * u, 4 * u, 6 * u));
            p.setBrush(QColor(220, 120, 40));
            p.drawRect(QRectF(10 * u, 5 * u, 4 * u, 6 * u));
            p.drawLine(QPointF(6 * u, 8 * u), QPointF(10 * u, 8 * u));
            p.end();
            made.addPixmap(pixmap);
        }
        return made;
    }();
    return icon;
}

bool CTarnisvcApp::InitInstance() {
    // 1. The profile lives under "Corvane" and "Tarnis 5.0".
    recordStartupStep("registry key");
    QCoreApplication::setOrganizationName("Corvane");
    QCoreApplication::setApplicationName("Tarnis 5.0");
    // 2-4. There is no OLE here: nothing to initialise, no message filter.
    // 5. The recent-file list (12 entries) is read from the profile on use.
    recordStartupStep("profile settings");
    // 6-7. The document template and the shell file types: diagram frames
    // are made by the frame; no registration.
    recordStartupStep("document template");
    // 8. The help file.
    recordStartupStep("help file");
    qapp->setProperty("helpFile", "tarnis70.chm");
    installDialogContextHelp();

    // 9. The canvas classes and timer are the canvas's own; the early scan.
    recordStartupStep("initCanvasClassesAndTimer");
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    rawCommandLine.clear();
    for (size_t i = 1; i < arguments.size(); ++i)
        rawCommandLine += (i > 1 ? " " : "") + arguments[i];
    initCanvasClassesAndTimer(nullptr, 0, rawCommandLine.c_str());
    // A run lets painting and Stop through; a batch run has nobody to stop it.
    if (!batchRun) installCanvasPump();

    // 10-11. The command line.
    recordStartupStep("parse command line");
    parseCommandLine(cmdInfo, int(argv.size()), argv.data());
    if (!cmdInfo.fileName.empty() && cmdInfo.fileName.find('.') == std::string::npos)
        cmdInfo.fileName += ".tnx";
    if ((AppOptions & AO_QUIET) && (AppOptions & AO_RUN_AT_START)) batchRun = true;
    if (batchRun) {
        if (cmdInfo.fileName.empty()) {
            printUsage();
            exitStatus = 0;
            return false;
        }
        // The program ends after the run as with -re, so automatic restart
        // ends after the first run here too.
        AppOptions |= AO_NO_SPLASH | AO_HIDDEN | AO_RUN_AT_START | AO_EXIT_AFTER_RUN;
        openLogFile();
        // Nobody presses Stop in a batch run: SIGINT and SIGTERM do, at the
        // end of the step they come in.
        installRunStopSignals();
    }
    setQtAppServices(!batchRun);
    // A batch run answers nobody, but its exports name the diagram's file.
    if (batchRun) setAppServices(&batchRunServices());
    setExportCommandLine((arguments.empty() ? std::string() : arguments[0] + (rawCommandLine.empty() ? "" : " ") +
                                                                 rawCommandLine)
                             .c_str());

    // 12. Message boxes are captioned with the product name by their
    // callers. No display name: the windowing system would append it to
    // every title, the main window's too. Every window shows the
    // program's icon.
    recordStartupStep("product name");
    QGuiApplication::setWindowIcon(programIcon());

    // 13. The splash window.
    if (cmdInfo.showSplash && !(AppOptions & AO_NO_SPLASH)) {
        recordStartupStep("splash");
        showSplashScreen(nullptr);
    }
    // 14-15. Embedded and automated starts have no meaning here: they start
    // as a plain start.

    // 16-17. The main frame; its creation runs the host start-up.
    recordStartupStep("main frame");
    frame = new CMainFrame;
    if (!frame->create()) {
        exitStatus = 1;
        return false;
    }
    frame->setWindowTitle(QString::fromLatin1(getMainTitlePrefix()));
    setMainWnd(frame);
    installDocumentHooks();
    installProgramRequestHooks();
    // The command line's -d, -I and -x outlast the host start-up's reset of
    // the settings: they are applied again to the first diagram.
    simSettings.debugLevel += cmdInfo.debugLevels;
    getSimDefaults()->debugLevel = simSettings.debugLevel;

    // 18. Menus: the no-diagram set while nothing is open.
    recordStartupStep("exchange menus");
    frame->showDiagramMenus(false);

    // 19. Show state.
    recordStartupStep("show state");
    showState = (AppOptions & AO_HIDDEN) ? 2 : (AppOptions & AO_MINIMISED) ? 1 : 0;

    // 20. Preferences are read by the preferences layer when it exists.
    recordStartupStep("readPreferences");

    // 21. The first document.
    recordStartupStep("first document");
    if (!processShellCommand()) {
        exitStatus = 1;
        return false;
    }

    // 22. Show the main window, place the first diagram frame.
    recordStartupStep("show main window");
    if (showState == 1)
        frame->showMinimized();
    else if (showState == 0)
        frame->show();
    if (QMdiSubWindow *child = frame->activeDiagramFrame()) {
        WindowPlacement placement;
        if (readChildWindowPlacement(&placement)) setWindowPlacement(child, placement);
    }
    frame->setAcceptDrops(true);
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, frame.data(),
                         [this] { OnIdle(0); });

    // 23. Run at start, else autosave.
    if (AppOptions & AO_RUN_AT_START) {
        recordStartupStep("post Go");
        QTimer::singleShot(0, frame.data(), [this] { runAtStart(); });
    } else {
        recordStartupStep("start autosave");
        startAutosaveTimer();
    }
    return true;
}

// The preference "Reload last diagram at startup": bit 19 of the
// hexadecimal "stateFlags" of section "Tarnis".
bool reloadLastDiagramPreference() {
    std::string flags = programProfile().getString("Tarnis", "stateFlags", "");
    if (flags.empty() || flags.size() > 31) return false;
    char *end = nullptr;
    unsigned long long word = std::strtoull(flags.c_str(), &end, 16);
    if (end == flags.c_str()) return false;
    return (word >> 19) & 1;
}

// Opens the diagram the command line names, the most recent one, or a new
// one; false when the diagram cannot be read.
bool CTarnisvcApp::processShellCommand() {
    if (!cmdInfo.pendingOperand && !cmdInfo.fileName.empty() && isDiagramFileName(cmdInfo.fileName))
        return openDocumentByName(cmdInfo.fileName.c_str()) != 0;
    if ((cmdInfo.startFlags & 1) || reloadLastDiagramPreference()) {
        QStringList recent = recentFiles();
        if (!recent.isEmpty()) {
            openDocumentByName(recent.first().toLocal8Bit().constData());
            return true;
        }
    }
    if (!cmdInfo.fileName.empty()) return openDocumentByName(cmdInfo.fileName.c_str()) != 0;
    runFileNew();
    return true;
}

// Go on the diagram just opened; a batch run ends the program after it with
// the results printed.
void CTarnisvcApp::runAtStart() {
    if (!frame) return;
    frame->OnCommand(ID_GO);
    if (!batchRun) return;
    const char *name = cmdInfo.fileName.c_str();
    // The last background exports are written, or reported, before the end.
    waitForExportWriters();
    char why[600] = "";
    if (exitStatus == 0 && (orderingFailed() || !lastRunStarted()))
        std::snprintf(why, sizeof why, "the diagram %s could not be run", name);
    else if (exitStatus == 0 && runStopSignal())
        std::snprintf(why, sizeof why, "the run of %s was stopped by signal %d", name,
                      runStopSignal());
    else if (exitStatus == 0 && checkpointSaveFailed())
        std::snprintf(why, sizeof why, "a checkpoint of %s could not be saved", name);
    else if (exitStatus == 0 && exportDataLost())
        std::snprintf(why, sizeof why, "export data of %s could not be written", name);
    else if (exitStatus != 0)
        std::snprintf(why, sizeof why, "the diagram %s could not be run", name);
    else if (diagramDamageCount() || refusedDataFileCount()) {
        // Scripts tell a damaged run from a clean one.
        std::snprintf(why, sizeof why,
                      "the diagram %s ran with damaged input (records refused or repaired: %d, "
                      "data files refused: %d)",
                      name, diagramDamageCount(), refusedDataFileCount());
        exitStatus = kExitDamagedInput;
    }
    if (why[0]) {
        if (exitStatus == 0) exitStatus = 2;
        std::fprintf(stderr, "tarnis32: %s\n", why);
        why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
        logMsg("%s\n", why);
    }
    printRunResults();
    std::fflush(stdout);
    frame->OnCommand(ID_APP_EXIT);
}

int CTarnisvcApp::Run() {
    int status = qapp->exec();
    ExitInstance();
    return exitStatus ? exitStatus : status;
}

int CTarnisvcApp::OnIdle(int) {
    if (frame) frame->updateCommandStates();
    reportFinishedExportWriters();
    return 0;
}

int CTarnisvcApp::ExitInstance() {
    stopAutosaveTimer();
    // Export files written in the background are finished before the end.
    waitForExportWriters();
    releaseIntegrationMethod();
    closeLogFile();
    return exitStatus;
}

void CTarnisvcApp::ProcessWndProcException() {
    appServices().messageBox(kUnexpected, getProductName(), MB_OK);
}

bool CTarnisvcApp::OnCommand(int id) {
    switch (id) {
    case ID_APP_ABOUT:
        OnAppAbout();
        return true;
    case ID_FILE_NEW:
        OnFileNew();
        return true;
    case ID_FILE_OPEN:
        OnFileOpen();
        return true;
    case ID_SAVE_ALL:
        OnFileSaveAll();
        return true;
    case ID_FILE_PRINT_SETUP:
        runPrinterSetup(getMainWnd());
        return true;
    case ID_FILE_PAGE_SETUP:
        runPageSetup(getMainWnd());
        return true;
    default:
        return false;
    }
}

void CTarnisvcApp::OnAppAbout() {
    QDialog about(getMainWnd());
    about.setObjectName("CAboutDlg");
    about.setWindowTitle(QString("About %1").arg(getProductName()));
    auto *layout = new QVBoxLayout(&about);
    layout->addWidget(new QLabel(QString::fromLatin1(getVersionText()), &about));
    unsigned long totalKb = 0;
    QFile meminfo("/proc/meminfo");
    if (meminfo.open(QIODevice::ReadOnly)) {
        QByteArray first = meminfo.readLine();
        totalKb = first.simplified().split(' ').value(1).toULong();
    }
    auto *memory = new QLabel(QString::asprintf("%lu KB", totalKb), &about);
    memory->setObjectName("1210");
    layout->addWidget(memory);
    QStorageInfo storage(QDir::currentPath());
    QString free = storage.isValid()
                       ? QString::asprintf("%lu KB Free on %s",
                                           (unsigned long)(storage.bytesAvailable() / 1024),
                                           storage.rootPath().toLocal8Bit().constData())
                       : QString("Unavailable");
    auto *disk = new QLabel(free, &about);
    disk->setObjectName("1211");
    layout->addWidget(disk);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    about.exec();
}

void CTarnisvcApp::OnFileNew() {
    runFileNew();
}

void CTarnisvcApp::OnFileOpen() {
    char filter[128];
    getDiagramFilterString(filter, sizeof filter);
    QString name = QFileDialog::getOpenFileName(
        getMainWnd(), "Open", QString(), QString::fromLocal8Bit(getDialogFileFilter().c_str()));
    if (!name.isEmpty()) openDocumentByName(name.toLocal8Bit().constData());
}

// Each modified diagram is asked about in turn; a cancel stops the round.
void CTarnisvcApp::OnFileSaveAll() {
    saveAllModified();
}

bool saveAllModified() {
    std::vector<CTarnisvcDoc *> documents = CTarnisvcDoc::documents();
    for (CTarnisvcDoc *document : documents) {
        if (!document->SaveModified()) return false;
        if (document->frame && document->frame == getActiveDiagramFrame())
            document->frame->setWindowModified(diagramModified);
    }
    return true;
}

QStringList CTarnisvcApp::recentFiles() const {
    auto profile = openAppProfile();
    QStringList list;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        QString name = profile->value(QString("Recent File List/File%1").arg(i)).toString();
        if (!name.isEmpty()) list.append(name);
    }
    return list;
}

bool profileWritesAllowed() {
    return !(application && application->isBatchRun());
}

void CTarnisvcApp::addToRecentFileList(const QString &path) {
    if (!profileWritesAllowed()) return;
    QString full = QFileInfo(path).absoluteFilePath();
    QStringList list = recentFiles();
    list.removeAll(full);
    list.prepend(full);
    auto profile = openAppProfile();
    for (int i = 1; i <= kRecentFileCount; ++i) {
        QString key = QString("Recent File List/File%1").arg(i);
        if (i <= list.size())
            profile->setValue(key, list[i - 1]);
        else
            profile->remove(key);
    }
}

// ---- Autosave -----------------------------------------------------------------------------

int autosaveActiveDiagram() {
    CMainFrame *frame = getMainFrame();
    QMdiSubWindow *child = frame ? frame->activeDiagramFrame() : nullptr;
    CTarnisvcDoc *document = CTarnisvcDoc::fromFrame(child);
    if (!document || !(child->isWindowModified() || diagramModified)) return 0;
    if (!document->OnUpdateFileSave()) return 0;
    // The flag is cleared only when a save really happened.
    if (!document->DoFileSave()) return 0;
    diagramModified = false;
    child->setWindowModified(false);
    return 1;
}

namespace {
void autosaveTimerProc() {
    autosaveActiveDiagram();
}
} // namespace

void CTarnisvcApp::startAutosaveTimer() {
    stopAutosaveTimer();
    if (!(simSettings.autosaveOn & 1)) return;
    if (simSettings.autosaveMinutes == 0) simSettings.autosaveMinutes = 5;
    autosaveTimer = new QTimer;
    autosaveTimer->setInterval(int(simSettings.autosaveMinutes) * 60000);
    QObject::connect(autosaveTimer, &QTimer::timeout, autosaveTimerProc);
    autosaveTimer->start();
}

void CTarnisvcApp::stopAutosaveTimer() {
    delete autosaveTimer;
    autosaveTimer = nullptr;
}

bool CTarnisvcApp::autosaveTimerRunning() const {
    return autosaveTimer != nullptr;
}
int CTarnisvcApp::autosaveIntervalMs() const {
    return autosaveTimer ? autosaveTimer->interval() : 0;
}

// ---- Documents ------------------------------------------------------------------------------

int getDiagramFilterString(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int n = std::snprintf(buffer, size_t(size), "%s|*%s|", "Tarnis Diagram Files (*.tnx)", ".tnx");
    return std::min(n, size - 1);
}

namespace {
void applyCommandLineSettings() {
    CSimCmdLineInfo &line = application->commandLine();
    if (line.integrationMethod >= METHOD_EULER && line.integrationMethod <= METHOD_BDF)
        simSettings.integrationMethod = int16_t(line.integrationMethod);
    if (line.readOnly) simSettings.viewOptions |= VIEW_READ_ONLY;
}

// The least document: a diagram frame with a fresh diagram state, the new
// diagram's settings from the defaults record, then the file read into it.
QMdiSubWindow *newDiagramFrame(CMainFrame *frame, const QString &title) {
    // With no frame open, the empty top level left by the host start-up or
    // the last closed diagram gives way to the new frame's own.
    Node *hostRoot = frame->mdiArea()->subWindowList().isEmpty() ? getRootCompound() : nullptr;
    QMdiSubWindow *child = frame->addDiagramFrame(title);
    if (!child) return nullptr;
    List *members = hostRoot ? compoundMembers(hostRoot) : nullptr;
    if (hostRoot && hostRoot != getRootCompound() && (!members || members->count == 0))
        deleteNode(hostRoot, 0);
    Node *root = simSettings.topLevelCompound;
    copySimDefaults();
    simSettings.topLevelCompound = root;
    applyCommandLineSettings();
    diagramModified = false;
    return child;
}
} // namespace

int openDocumentByName(const char *path) {
    CMainFrame *frame = getMainFrame();
    if (!frame || !path || isSimulationActive()) return 0;
    // One file, one window: a second copy would overwrite the other's edits.
    if (CTarnisvcDoc *open = CTarnisvcDoc::findOpen(path)) {
        if (open->frame->isMinimized()) open->frame->showNormal();
        open->frame->activateFrame(-1);
        frame->updateStatusBar();
        return 1;
    }
    QString name = QString::fromLocal8Bit(path);
    QMdiSubWindow *child = newDiagramFrame(frame, QFileInfo(name).fileName());
    if (!child) return 0;
    CTarnisvcDoc *document = CTarnisvcDoc::fromFrame(child);
    bool opened = document ? document->OnOpenDocument(path)
                           : loadDiagramFile(path, READ_NEW_DIAGRAM, nullptr, nullptr) != 0;
    if (!opened) {
        std::fprintf(stderr, "tarnis32: cannot read the diagram %s\n", path);
        logMsg("Cannot read the diagram %s\n", path);
        if (auto *diagram = qobject_cast<CChildFrame *>(child))
            diagram->discard();
        else
            child->close();
        return 0;
    }
    // The file's own settings, then what the command line asked for.
    applyCommandLineSettings();
    diagramModified = false;
    if (auto *diagram = qobject_cast<CChildFrame *>(child)) {
        if (!document) diagram->document()->path = name.toStdString();
        diagram->activateFrame(-1);
    }
    frame->updateStatusBar();
    if (!document) application->addToRecentFileList(name);
    return 1;
}

int runFileNew() {
    CMainFrame *frame = getMainFrame();
    if (!frame || isSimulationActive()) return 0;
    QMdiSubWindow *child = newDiagramFrame(frame, "Diagram1");
    if (CTarnisvcDoc *document = CTarnisvcDoc::fromFrame(child)) document->OnNewDocument();
    return 0;
}

// ---- Batch results
// ---------------------------------------------------------------------------------

void printRunResults() {
    List *nodes = getGlobalNodes();
    if (!nodes) return;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        Node *b = static_cast<Node *>(nodes->items[i]);
        if (!b || b->outputs.count == 0 || b->kind == KIND_COMPOUND) continue;
        const char *type = b->genInfo && b->genInfo->name ? b->genInfo->name : "?";
        std::string label = b->name && b->name[0] ? std::string(b->name) : std::string(type);
        label += "<" + std::to_string(b->id) + ">";
        for (unsigned n = 1; n <= b->outputs.count; ++n) {
            SIGNAL *cell =
                (b->flags2 & NF2_SHARED_OUTPUT) ? getOutputSignal(b, int(n)) : &b->output;
            if (!cell) continue;
            double value = 0;
            switch (cell->type) {
            case T_INT:
            case T_LONG:
                value = cell->v.i;
                break;
            case T_CHAR: // the narrow and scaled integers are not doubles
            case T_UCHAR:
            case T_SHORT:
            case T_USHORT:
            case T_ULONG:
            case T_SCALED_INT:
                value = signalToDouble(cell);
                break;
            case T_MAT_DOUBLE:
            case T_MAT_COMPLEX:
            case T_STRING:
            case T_POINTER:
                continue;
            default:
                value = cell->v.d;
                break;
            }
            if (b->outputs.count > 1)
                std::printf("%s.o%u = %.10g\n", label.c_str(), n, value);
            else
                std::printf("%s = %.10g\n", label.c_str(), value);
        }
    }
}

void printUsage() {
    std::printf("Tarnis %s - block diagram modelling and simulation\n"
                "usage: tarnis32 [options] diagram[.tnx]\n"
                "  -b             messages go to sim.log instead of message boxes\n"
                "  -r             run the diagram\n"
                "  -re            run it without the end-of-run message and exit\n"
                "  -ne            no end-of-run message\n"
                "  -nb            no splash window\n"
                "  -h / -i        start hidden / minimised\n"
                "  -I<digit>      integration method 170 + digit\n"
                "  --help         show this text\n"
                "  --version      show the version\n"
                "With -b and -r, or without a display, no window is shown: the diagram is\n"
                "run from start to end and the final values of its blocks' outputs are\n"
                "printed.\n",
                getVersionString());
}

int runTarnisProgram(int argc, char **argv) {
    CTarnisvcApp app(argc, argv);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return app.getExitStatus();
    }
    return app.Run();
}
