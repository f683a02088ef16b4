// The one interface through which the model and the engine reach the
// application: message boxes, redraws, the cursor, progress. The batch
// implementation is the default; the Qt application installs its own.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <string>

// Dialog procedure: (dialog window, message, wParam, lParam) -> result.
typedef intptr_t (*TnDialogProc)(TnWindow dialog, unsigned message, uintptr_t wParam,
                                 intptr_t lParam);

class AppServices {
public:
    virtual ~AppServices() = default;

    // Messages. Shows text in a box of the given MB_ type owned by the
    // current canvas window and returns the button pressed.
    virtual int messageBox(const char *text, const char *caption, unsigned type) = 0;
    virtual void messageBeep() = 0;
    // The simulation control panel is disabled while a box is up.
    virtual void enableControlPanel(bool enable) = 0;

    // Canvas.
    virtual void redrawNode(Node *node) = 0;
    virtual void eraseWartLabel(Wart *wart) = 0;
    virtual void setArrowCursor() = 0;
    // Recomputes one status-bar pane (263 block count, 266 simulation time).
    virtual void updateStatusPane(int paneId) = 0;

    // Progress indicator of the status bar.
    virtual void startProgress(int total, const char *message) = 0;
    virtual void updateProgress(int done) = 0;

    // Cursor, sound and modal dialogs of the program's resources.
    virtual void setWaitCursor(bool wait) = 0;
    // Plays a wave file asynchronously (flags: SND_ bits); stopSound ends it.
    virtual void playSound(const char *file, int flags) = 0;
    virtual void stopSound() = 0;
    // Runs a dialog template modally, owned by the canvas window; the
    // procedure gets param with its init message. Returns the end code.
    virtual intptr_t runModalDialog(const char *templateName, TnDialogProc proc,
                                    intptr_t param) = 0;
    // The "Simulation Defaults" dialog ("SIMPROFILE"): edits the default
    // method (170-178), start time, step size and end time; OK stores them in
    // the defaults record and saves them to the ini file. IDOK or IDCANCEL.
    virtual int runSimProfileDialog() = 0;

    // Edit and Simulate menu refresh: items of the frame's menu by command
    // id, clipboard formats by name, the canvas's modes.
    virtual void setMenuItemEnabled(int id, bool enabled) = 0;
    virtual void checkMenuItem(int id, bool checked) = 0;
    virtual bool isClipboardFormatAvailable(const char *format) = 0;
    virtual bool isDisplayMode() = 0;
    // Run mode, display mode or a locked diagram.
    virtual bool isEditingDisabled() = 0;
};

// Messages go to "sim.log" and standard error, questions take the answer
// that lets an unattended run go on, drawing does nothing.
class BatchAppServices : public AppServices {
public:
    int messageBox(const char *text, const char *caption, unsigned type) override;
    void messageBeep() override {}
    void enableControlPanel(bool) override {}
    void redrawNode(Node *) override {}
    void eraseWartLabel(Wart *) override {}
    void setArrowCursor() override {}
    void updateStatusPane(int) override {}
    void startProgress(int, const char *) override {}
    void updateProgress(int) override {}
    void setWaitCursor(bool) override {}
    void playSound(const char *, int) override {}
    void stopSound() override {}
    intptr_t runModalDialog(const char *, TnDialogProc, intptr_t) override { return IDCANCEL; }
    int runSimProfileDialog() override { return IDCANCEL; }
    void setMenuItemEnabled(int, bool) override {}
    void checkMenuItem(int, bool) override {}
    bool isClipboardFormatAvailable(const char *) override { return false; }
    bool isDisplayMode() override { return false; }
    bool isEditingDisabled() override { return false; }
};

AppServices &appServices();
// Installs another implementation (null restores the batch one); the caller
// keeps ownership.
void setAppServices(AppServices *services);

// The answer a box of this type gets when nobody can press a button: the
// default button, but never Abort (which would panic) and never Retry
// (which would ask again forever).
int unattendedAnswer(unsigned type);

// The program's option word, set from the command line.
extern "C" TNAPI uint32_t AppOptions;
enum : uint32_t {
    AO_NO_MESSAGE_BOXES = 0x200, // message boxes suppressed
    AO_QUIET = 0x400,            // messages go to the log
};
enum { PANE_BLOCK_COUNT = 263, PANE_SIM_TIME = 266 };

// The product name used as caption and in messages.
const char *getProductName();
// The program's version text.
const char *getVersionString();

// Program-wide flag of unsaved changes of the active diagram.
extern bool diagramModified;
