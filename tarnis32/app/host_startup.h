// The diagram host's own start-up, run from the main frame's creation, and
// its release when the main window is destroyed; the simulation profile
// defaults kept in the ini file.
#pragma once

#include <string>
#include <vector>

class QWidget;

// Runs the host start-up inside the main frame's creation; 1.
int initOnMainFrameCreate(QWidget *mainWindow);
// The start-up steps proper (fonts, profile, menus, system variables,
// view modes...); 1.
int hostStartUp(QWidget *mainWindow);
// Title "Tarnis32 ", the version text, the host version and the user name.
void initTitleAndVersion();
// The seven system-variable blocks, detached, without marking the diagram.
void makeSystemVariables();
// The five "simProf*" keys into the defaults record (missing keys keep what
// was held so far) and the fixed solver defaults.
void readSimProfileDefaults();
// Writes the profile to the ini file and reads it back into the defaults.
void saveSimProfileDefaults();
// Floating-point state of the user-interface thread.
void initFloatingPoint();
// The directory current when the host started.
extern "C" const char *getStartUpDirectory(void);
// Releases what the start-up made; once, when the main window is destroyed.
void releaseHostResources();
// The two 8000-byte scratch buffers of text assembly.
void allocTextBuffers();
char *getTextBuffer(int which);
// The operating system's platform id (2: the NT family, as the old program
// understood it; every Linux host answers 2).
int getOsPlatform();

// The current frame window: null before start-up, the main window after
// it, the active diagram frame's window once one exists.
QWidget *getMainWnd();
void setMainWnd(QWidget *window);

// "Tarnis32 " (with the trailing blank): the main frame's title.
const char *getMainTitlePrefix();
// "%s Version %s" of the title and the version: two blanks before "Version".
const char *getVersionText();

// What the host start-up asks of the layers above it; unset entries are
// skipped (the add-on, DDE, user tool bar and preference layers register
// them as they come).
struct HostStartupHooks {
    void (*updateDiagramColors)() = nullptr;
    void (*applyPreferences)() = nullptr;
    void (*analyzeInit)(QWidget *mainWindow) = nullptr;
    void (*initMenusAndPlugins)(QWidget *mainWindow) = nullptr;
    void (*initDdeServer)() = nullptr;
    void (*loadUserToolbar)() = nullptr;
    void (*initCommonDlgRecords)() = nullptr;
    void (*buildFileFilters)() = nullptr;
    // Sends a view toggle command (238, 248, 118, 115, 124, 123) to the
    // main window.
    void (*sendCommand)(QWidget *mainWindow, int id) = nullptr;
    void (*releaseCanvasResources)() = nullptr;
    void (*freeAddonDlls)() = nullptr;
};
HostStartupHooks &hostStartupHooks();

// Start-up steps are named here as they run, for a test to see their order
// (null: nothing is recorded).
void setStartupRecorder(std::vector<std::string> *steps);
void recordStartupStep(const std::string &step);

// The commands that "viewMode" bits send, in the order they are sent.
struct ViewModeToggle {
    int bit;
    int command;
};
extern const ViewModeToggle viewModeToggles[6];
