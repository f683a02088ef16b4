/*
 * Brings the diagram host up in a fixed order and releases its resources at the end.
 * initOnMainFrameCreate sets up the window, title and preferences and then calls hostStartUp,
 * which continues with fonts, simulation profile, menus, system variables, root compound and view
 * modes. Layers above take part through HostStartupHooks: where an entry is unset, the step is
 * skipped or a built-in default runs. File-level flags keep the catalogue, the engine hooks and
 * the plug-in libraries from being set up twice. Step names go to the recorder, when there is one,
 * as the steps are reached.
 */
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/edit_commands.h"

#include "tarnis32/app/preferences.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/diagram_filters.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/clipboard.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/implicit_solver.h"
#include "tarnis32/engine/optimizer.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/undo_journal.h"
#include "tarnis32/model/user_menus.h"
#include "tarnis32/model/user_toolbar.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/view3d/scene3d_run.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

const char kTitle[] = "Tarnis32 ";
const char kSection[] = "Tarnis";
enum { TEXT_BUFFER_SIZE = 8000, START_UP_DIR_SIZE = 256 };

char versionText[64];
char *textBuffers[2];
char startUpDirectory[START_UP_DIR_SIZE];
QWidget *currentFrameWindow = nullptr;
HostStartupHooks hooks;
std::vector<std::string> *recorder = nullptr;
bool hostStarted = false;

// The ini value of key as a real, or def when missing or not a number.
double iniReal(const char *key, double def) {
    std::string text = programProfile().getString(kSection, key);
    if (text.empty()) return def;
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Only a text that does not begin with a number gives def; what follows a number is ignored,
    // so "10s" reads as 10.
    return end == text.c_str() ? def : value;
}

// The ini value of key read as hexadecimal, or def.
int iniHex(const char *key, int def) {
    std::string text = programProfile().getString(kSection, key);
    if (text.empty()) return def;
    char *end = nullptr;
    // Base 16 takes the digits with or without a prefix: "1f4" and "0x1f4" both give 500.
    long value = std::strtol(text.c_str(), &end, 16);
    return end == text.c_str() ? def : int(value);
}

void fpeHandler(int) {
    std::feclearexcept(FE_ALL_EXCEPT);
}

} // namespace

namespace {

// Raised by either loader below, so that freePluginLibraries knows there is something to release.
bool pluginsLoaded = false;

// The add-on libraries ("addons70") and the diagram filters
// ("diagramFilters32") of the settings file, once per process.
bool addonsLoaded = false;
bool filtersLoaded = false;

void loadAddonsOnce() {
    if (addonsLoaded) return;
    // The flags go up before the load, so a call that arrives while it is running returns at once.
    addonsLoaded = pluginsLoaded = true;
    loadAddonDlls();
}

void loadFiltersOnce() {
    if (filtersLoaded) return;
    filtersLoaded = pluginsLoaded = true;
    loadDiagramFilters();
}

void freePluginLibraries() {
    if (!pluginsLoaded) return;
    // Clearing the flags makes a second release do nothing and lets the loaders work again
    // afterwards.
    pluginsLoaded = addonsLoaded = filtersLoaded = false;
    freeDiagramFilters();
    freeAddonDlls();
    // The outside optimizer and solver libraries last.
    freeOptimizerDll();
    freeUserSolverLibrary();
}

} // namespace

// The table order decides the order of sending, not the size of the bit: a viewMode of 0xc sends
// 118 (0x8) before 115 (0x4).
const ViewModeToggle viewModeToggles[6] = {
    {0x1, 238}, {0x2, 248}, {0x8, 118}, {0x4, 115}, {0x20, 124}, {0x10, 123},
};

HostStartupHooks &hostStartupHooks() {
    return hooks;
}

// The vector stays the caller's and must outlive the recording; pass null before it goes away.
void setStartupRecorder(std::vector<std::string> *steps) {
    recorder = steps;
}

void recordStartupStep(const std::string &step) {
    if (recorder) recorder->push_back(step);
}

QWidget *getMainWnd() {
    return currentFrameWindow;
}
void setMainWnd(QWidget *window) {
    currentFrameWindow = window;
}

const char *getMainTitlePrefix() {
    return kTitle;
}
const char *getVersionText() {
    return versionText;
}
const char *getStartUpDirectory(void) {
    return startUpDirectory;
}
int getOsPlatform() {
    return 2;
}

void allocTextBuffers() {
    // A buffer that exists is kept, so repeated calls neither leak it nor lose its text.
    for (char *&buffer : textBuffers)
        if (!buffer) buffer = static_cast<char *>(galloc(TEXT_BUFFER_SIZE));
}

// Any value other than 0 picks the second buffer. Allocating here lets callers ask before the
// start-up has run. The buffers are shared, so a later user of the same one overwrites its text.
char *getTextBuffer(int which) {
    allocTextBuffers();
    return textBuffers[which ? 1 : 0];
}

void initTitleAndVersion() {
    allocTextBuffers();
    std::snprintf(versionText, sizeof versionText, "%s Version %s", kTitle, getVersionString());
    SimSettings *defaults = ensureSimDefaults();
    defaults->hostVersion = 7.0f;
    std::string user = programProfile().getString(kSection, "tnUser");
    // The precision cuts the user name to 79 characters, 80 bytes with the closing zero.
    std::snprintf(defaults->author, sizeof defaults->author, "%.79s", user.c_str());
}

void readSimProfileDefaults() {
    SimProfile &profile = simProfile();
    profile.startTime = iniReal("simProfStart", profile.startTime);
    profile.timeStep = iniReal("simProfStep", profile.timeStep);
    profile.endTime = iniReal("simProfEnd", profile.endTime);
    profile.method = programProfile().getInt(kSection, "simProfInteg", profile.method);
    // This count is kept in hexadecimal, unlike the decimal method key above, and must be read the
    // way saveSimProfileDefaults writes it.
    profile.plotDataCount = iniHex("simProfPlotDataCount", profile.plotDataCount);
    // Up to here only the profile has changed; this call carries the values into the defaults
    // record.
    applySimProfileToDefaults(ensureSimDefaults());
}

void saveSimProfileDefaults() {
    const SimProfile &profile = simProfile();
    IniProfile &ini = programProfile();
    char text[64];
    // Fifteen digits keep the text short: a step of 0.01 is written as "0.01". A value that needs
    // more digits is rounded, and the read-back at the end makes the running program hold the same
    // rounded value that the next start will read.
    std::snprintf(text, sizeof text, "%.15g", profile.startTime);
    ini.writeString(kSection, "simProfStart", text);
    std::snprintf(text, sizeof text, "%.15g", profile.timeStep);
    ini.writeString(kSection, "simProfStep", text);
    std::snprintf(text, sizeof text, "%.15g", profile.endTime);
    ini.writeString(kSection, "simProfEnd", text);
    std::snprintf(text, sizeof text, "%d", profile.method);
    ini.writeString(kSection, "simProfInteg", text);
    // Written without a prefix, while the preference key below gets "0x": a count of 500 becomes
    // "1f4" here and "0x1f4" there.
    std::snprintf(text, sizeof text, "%x", unsigned(profile.plotDataCount));
    ini.writeString(kSection, "simProfPlotDataCount", text);
    // The preference key holds the same count: whichever is read last at
    // start-up gives the same value.
    std::snprintf(text, sizeof text, "0x%x", unsigned(profile.plotDataCount));
    ini.writeString(kSection, "defaultPlottedPointMax", text);
    readSimProfileDefaults();
}

// SSE2 arithmetic already rounds to 53 bits and raises no traps while the
// exceptions stay masked (the default); only the signal handler is left.
void initFloatingPoint() {
    std::feclearexcept(FE_ALL_EXCEPT);
    if (std::signal(SIGFPE, fpeHandler) == SIG_ERR) debMsg("Couldn't set SIGFPE\n");
}

void makeSystemVariables() {
    // The create mode is switched only while the blocks are made, and the caller's mode is put
    // back at the end.
    int previous = setNodeCreateMode(1);
    makeSystemVariableBlocks();
    listSystemVariables();
    // Making the blocks is no edit by the user. The flag is cleared whatever it was before, so
    // call this only while no unsaved change has to be remembered.
    diagramModified = false;
    setNodeCreateMode(previous);
}

int initOnMainFrameCreate(QWidget *mainWindow) {
    ensureSimDefaults();
    // The window is set before the first hook runs, so a hook that calls getMainWnd gets the new
    // frame instead of null.
    setMainWnd(mainWindow);
    recordStartupStep("updateDiagramColors");
    if (hooks.updateDiagramColors) hooks.updateDiagramColors();
    recordStartupStep("initTitleAndVersion");
    initTitleAndVersion();
    recordStartupStep("applyPreferences");
    // A registered hook takes the place of the built-in preferences instead of adding to them.
    // Either way they are applied before hostStartUp reads the simulation profile.
    if (hooks.applyPreferences)
        hooks.applyPreferences();
    else
        applyPreferences(0);
    recordStartupStep("analyzeInit");
    if (hooks.analyzeInit) hooks.analyzeInit(mainWindow);
    hostStartUp(mainWindow);
    // The clipboard format is a MIME type of the platform layer; nothing to
    // register here.
    recordStartupStep("registerClipboardFormat");
    return 1;
}

int hostStartUp(QWidget *mainWindow) {
    recordStartupStep("hostStartUp");
    allocTextBuffers();
    recordStartupStep("loadDefaultFont");
    readFontPreferences();
    SimSettings *defaults = ensureSimDefaults();
    defaults->ntPlatform = getOsPlatform() == 2 ? 1 : 0;
    recordStartupStep("readSimProfileDefaults");
    // The ini values must be in the defaults record before copySimDefaults copies it.
    readSimProfileDefaults();
    recordStartupStep("copySimDefaults");
    copySimDefaults();

    std::error_code error;
    // With the error code passed in, a failed lookup throws nothing and gives an empty path; the
    // directory is then left alone further down.
    std::string current = std::filesystem::current_path(error).string();
    std::snprintf(startUpDirectory, sizeof startUpDirectory, "%s", current.c_str());

    recordStartupStep("initMenusAndPlugins");
    // The flag goes up only at the end of this function, so a start-up broken off by an exception
    // would install these again.
    if (!hostStarted) {
        // The catalogue behind the block menus and the engine's hooks are
        // made once per process.
        initCatalogue();
        installEngineHooks();
        registerView3DBlocks();
        installCodeGenHooks();
        installDiagramLoader();
        modelHooks().addUndoRecord = addUndoRecord;
        installEditJournalHooks();
        installEditCommandHooks();
        viewRunHooks().runOptimization = runOptimization;
    }
    if (hooks.initMenusAndPlugins)
        hooks.initMenusAndPlugins(mainWindow);
    else
        initUserMenus(loadAddonsOnce, loadFiltersOnce);
    // Menu and plug-in code may have changed the working directory; this returns to the one the
    // program started in. A failure lands in error and does not stop the start-up.
    if (startUpDirectory[0]) std::filesystem::current_path(startUpDirectory, error);

    recordStartupStep("broadcastWindowHandle");
    recordStartupStep("makeSystemVariables");
    makeSystemVariables();
    recordStartupStep("makeRootCompound");
    makeRootCompound();
    recordStartupStep("initFloatingPoint");
    initFloatingPoint();

    // Each set bit sends its toggle command: a viewMode of 0x9 sends 238 for 0x1 and then 118 for
    // 0x8. A missing key counts as 0 and sends nothing.
    int viewMode = programProfile().getInt(kSection, "viewMode", 0);
    for (const ViewModeToggle &toggle : viewModeToggles)
        if (viewMode & toggle.bit) {
            // Recorded even when no sendCommand hook is set, so the order of the commands can be
            // seen without a main window.
            recordStartupStep("command " + std::to_string(toggle.command));
            if (hooks.sendCommand) hooks.sendCommand(mainWindow, toggle.command);
        }

    recordStartupStep("initDdeServer");
    if (hooks.initDdeServer) hooks.initDdeServer();
    recordStartupStep("loadUserToolbar");
    if (hooks.loadUserToolbar)
        hooks.loadUserToolbar();
    else
        loadUserToolbar();
    if (hooks.initCommonDlgRecords) hooks.initCommonDlgRecords();
    recordStartupStep("updateTitle");
    updateTitle(nullptr);
    recordStartupStep("resetNewDiagramState");
    copySimDefaults();
    recordStartupStep("buildFileFilters");
    if (hooks.buildFileFilters)
        hooks.buildFileFilters();
    else
        buildFileFilters();
    // A further start-up in this process skips the installation block above but runs all the other
    // steps again.
    hostStarted = true;
    recordStartupStep("hostStartUp done");
    return 1;
}

void releaseHostResources() {
    recordStartupStep("releaseHostResources");
    if (hooks.releaseCanvasResources) hooks.releaseCanvasResources();
    deletePaintObjects();
    deleteCachedFonts();
    deleteFontHelperObject();
    // A freeAddonDlls hook replaces freePluginLibraries as a whole, so the filters, the optimizer
    // and the solver library are then left to the hook as well.
    if (hooks.freeAddonDlls)
        hooks.freeAddonDlls();
    else
        freePluginLibraries();
    killOneSecondTimer();
    freeUserToolbar();
    deleteCanvasRegions();
    // The log is closed last, so it stays open while the other resources are released.
    closeLogFile();
}
