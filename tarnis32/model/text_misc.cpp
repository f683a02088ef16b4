// Wall-clock seconds, the wait cursor, sound, modal dialogs, the Continue
// test and the Edit and Simulate menu refresh.
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/text_helpers.h"

#include <chrono>
#include <string>

namespace {

int tickSeconds = 0;
int oneSecondTick = 0;

// Meaningful only while soundPlaying is set. getPlayingSound hands out a pointer into this string,
// so that pointer must not be kept across the next playSound call.
std::string playingSound;
bool soundPlaying = false;

SimRunStateFn runStateProvider = nullptr;

// The state starts zeroed, so without a provider no run is active or stopped and the three times
// are all 0, which makes canContinueSim give false.
SimRunState readRunState() {
    SimRunState state{};
    if (runStateProvider) runStateProvider(&state);
    return state;
}

bool groupHoldsCompound() {
    List *group = getCurrentGroup();
    if (!group) return false;
    for (uint32_t i = 0; i < group->count; ++i)
        if (static_cast<Node *>(group->items[i])->kind == KIND_COMPOUND) return true;
    return false;
}

// Command ids of the refreshed menu items.
enum {
    CMD_CONTINUE = 57,
    CMD_DISPLAY_MODE = 107,
    CMD_PASTE_LINK = 114,
    CMD_PASTE = 203,
    CMD_DISSOLVE_COMPOUND = 208,
};

} // namespace

uint64_t getSystemTickCount() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void updateTickSeconds() {
    // Whole seconds, cut and not rounded: a reading of 1999 ms stores 1.
    tickSeconds = int(getSystemTickCount() / 1000);
}

int getTickSeconds(int *out) {
    if (out) *out = tickSeconds;
    return tickSeconds;
}

void tnxTimerProc(TnWindow, unsigned, uintptr_t, uint64_t time) {
    tickSeconds = int(time / 1000);
    // Stays 1 until setOneSecondTick changes it; several ticks before that merge into one.
    oneSecondTick = 1;
    appServices().updateStatusPane(PANE_SIM_TIME);
}

int getOneSecondTick() {
    return oneSecondTick;
}

void setOneSecondTick(int tick) {
    oneSecondTick = tick;
}

void setWaitCursor(int wait) {
    appServices().setWaitCursor(wait != 0);
}

intptr_t runModalDialog(const char *templateName, TnDialogProc proc, intptr_t param) {
    return appServices().runModalDialog(templateName, proc, param);
}

void playSound(const char *file, int flags) {
    if (!file || !*file) {
        if (!soundPlaying) return;
        appServices().stopSound();
        soundPlaying = false;
        playingSound.clear();
        return;
    }
    appServices().playSound(file, flags | SND_ASYNC);
    playingSound = file;
    soundPlaying = true;
}

const char *getPlayingSound() {
    return soundPlaying ? playingSound.c_str() : nullptr;
}

void setSimRunStateProvider(SimRunStateFn fn) {
    runStateProvider = fn;
}

bool canContinueSim() {
    SimRunState run = readRunState();
    if (run.stopped) return true;
    // With start 0, current 5 and end 10 an idle run can continue; with current at 0 or 10 it
    // cannot.
    return !run.active && run.currentTime != run.startTime && run.currentTime < run.endTime;
}

void updateEditMenus(int which) {
    AppServices &app = appServices();
    if (which == 2) app.checkMenuItem(CMD_DISPLAY_MODE, app.isDisplayMode());
    if (which == 0 || which == 3) app.setMenuItemEnabled(CMD_CONTINUE, canContinueSim());
    // With editing disabled the three Edit items keep the state they had; Continue has been set by
    // then.
    if ((which != 0 && which != 1) || app.isEditingDisabled()) return;

    bool idle = !readRunState().active && !app.isDisplayMode();
    app.setMenuItemEnabled(CMD_PASTE_LINK, idle && app.isClipboardFormatAvailable("Link"));
    List *clipboard = getBlockClipboard();
    bool haveBlocks = clipboard && clipboard->count > 0;
    // Either source is enough: the program's own block list, or clipboard data under the format
    // named after the product.
    app.setMenuItemEnabled(
        CMD_PASTE, idle && (haveBlocks || app.isClipboardFormatAvailable(getProductName())));
    // Unlike the two paste items this one does not depend on idle: a compound in the current group
    // is enough.
    app.setMenuItemEnabled(CMD_DISSOLVE_COMPOUND, groupHoldsCompound());
}

int countBlocks(Node *, void *count) {
    ++*static_cast<int *>(count);
    return 0;
}
