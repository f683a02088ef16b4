// Consuming blocks: display, light, stop, error, animate, lineDraw and the
// real-time I/O blocks. What they draw goes through the application's
// services; in batch runs nothing is drawn and only their records change.
#include "tarnis32/engine/blocks/consumer_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/rtio_channels.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Run hooks are attached by these kind numbers while step functions are bound by block name, so
// the two lists in registerConsumerBlocks have to be kept matching by hand.
constexpr int kKindDisplay = 46;
constexpr int kKindLight = 47;
constexpr int kKindRtDataIn = 50;
constexpr int kKindRtDataOut = 51;
constexpr int kKindButton = 57;

// Holds 0 or 1. While it is 1, rtStart lets a run begin even though a channel could not be
// configured.
int realTimeErrorTolerance = 0;

// Truncation toward zero held to the int range; NaN gives 0.
int toInt(double x) {
    if (std::isnan(x)) return 0;
    // Both range tests come before the cast, since converting a double outside the int range is
    // undefined in C++. An input of 3e9 gives 2147483647.
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return int(x);
}

// Tells whether blocks may move and draw on the canvas; animateStep and lineDrawStep still update
// their state when it is false.
bool inAnimationMode() {
    return (simSettings.viewOptions & VIEW_DISPLAY_MODE) != 0;
}

// ---- Display ----------------------------------------------------------------------

// The display's own cell leaves the string or matrix it held and holds x.
void showDouble(Node *block, double x) {
    SIGNAL *out = &block->output;
    // The string has to go while the type still says the cell holds one; once the type is changed,
    // nothing here would free it.
    if (out->type == T_STRING) freeSignalString(out);
    setSignalType(out, T_DOUBLE);
    out->v.d = x;
}

void showComplex(Node *block, const SIGNAL *in) {
    SIGNAL *out = &block->output;
    // The type is switched only when it differs, so after the first complex value each step just
    // overwrites the two parts.
    if (out->type != T_COMPLEX_SCALAR) {
        if (out->type == T_STRING) freeSignalString(out);
        setSignalType(out, T_COMPLEX_SCALAR);
    }
    out->v.d = in->v.d;
    out->x.im = in->x.im;
}

void showMatrix(Node *block, SIGNAL *in) {
    MATRIX *m = in->v.m;
    SIGNAL *out = &block->output;
    // The elements are copied into the display's own matrix, which displayInit declared. Without
    // such a matrix, or when input and output share one, nothing is done.
    if (m && out->type == T_MAT_DOUBLE && out->v.m && out->v.m != m) matCopy(out->v.m, m);
}

int displayStart(Node *block, int *) {
    displayInit(block);
    return START_THEN_TAIL;
}

void displayResume(Node *block) {
    initNodeForRun(block);
}

// The last value shown becomes the value the block was given.
void displayFinish(Node *block) {
    // getParamPtr gives the place displayStep wrote to during the run, and setNodeParam stores
    // that number as the block's parameter 1.
    if (block->params) setNodeParam(block, 1, *getParamPtr(block, 1));
    appServices().redrawNode(block);
}

// ---- Light ------------------------------------------------------------------------

std::string lightSound(Node *block, int state) {
    auto *record = static_cast<LightRecord *>(block->typeRecord);
    if (!record || state < 0 || state > 2) return {};
    const char *name = record->sounds[state];
    // The length is capped at the size of the array, so a name that fills it without a terminator
    // is not read past its end.
    return std::string(name, strnlen(name, sizeof record->sounds[state]));
}

int lightStart(Node *block, int *) {
    loadWorkingParams(block);
    // The loop matches the image the light still shows from before; slots above 2 use the sound of
    // state 2. If the first lightStep finds the same state, it leaves a playing sound alone.
    playSound(lightSound(block, std::min<int>(block->imageSlot, 2)).c_str(), SND_LOOP);
    return START_THEN_TAIL;
}

void lightFinish(Node *) {
    playSound(nullptr, 0);
}

// ---- Real-time channels and the button ------------------------------------------

RtChannelRecord *channelOf(Node *block) {
    return static_cast<RtChannelRecord *>(block->typeRecord);
}

int rtStart(Node *block, int *) {
    // The channel is configured whatever the tolerance is; the tolerance only decides whether a
    // failure ends in panic.
    if (!RTConfigChan(channelOf(block)) && !realTimeErrorTolerance) {
        RTPrintErr();
        winMsg("Cannot initialize real time unit, check installation.");
        panic(6);
    }
    return START_THEN_TAIL;
}

// A failing channel marks its block and prints the driver's error once.
void rtChannelFailed(Node *block) {
    // The error mark doubles as the record that the failure was reported, so a channel failing at
    // every step does not print at every step.
    if (block->flags & NF_ERROR) return;
    setNodeErr(block);
    RTPrintErr();
}

int buttonStart(Node *block, int *) {
    appServices().ensureButtonControl(block);
    return START_THEN_TAIL;
}

// ---- Animate ----------------------------------------------------------------------

// Input 1 picks the image, clamped to the images the block has; true when
// the image changed.
bool pickImage(Node *block) {
    SIGNAL *image = getInputSignal(block, 1);
    if (!connected(image)) return false;
    int last = block->imageCount > 0 ? block->imageCount - 1 : 0;
    // The slot is zero-based and stored in a byte, hence the cap of 255. With 4 images an input of
    // 7.9 truncates to 7 and is held to 3; with no images the result is 0.
    int n = std::clamp(toInt(signalToDouble(image)), 0, std::min(last, 255));
    if (n == block->imageSlot) return false;
    block->imageSlot = uint8_t(n);
    appServices().eraseNodeLabel(block);
    return true;
}

// Moves the block to target: directly with a repaint of the block alone
// when it leaves a trail (after the first step), else with the canvas
// painted first and the old area kept out of the clip while the window
// moves.
void moveAnimatedBlock(Node *block, const RECT &target, bool imageChanged) {
    AppServices &app = appServices();
    auto *record = static_cast<AnimateRecord *>(block->typeRecord);
    int width = target.right - target.left, height = target.bottom - target.top;
    app.eraseNodeLabel(block);
    if (record && record->leaveTrail && simSettings.currentTime > simSettings.startTime) {
        setNodeRect(block, target.left, target.top, width, height);
        app.redrawNode(block);
        return;
    }
    app.updateCanvas();
    // The two clip calls must stay on either side of setNodeRect: the first runs while the block
    // has its old rectangle, the second once it has the new one.
    app.addNodeToCanvasClip(block);
    setNodeRect(block, target.left, target.top, width, height);
    app.removeNodeFromCanvasClip(block);
    if (imageChanged) app.invalidateNode(block);
}

} // namespace

void setRealTimeErrorTolerance(int on) {
    // Any nonzero argument counts as on. The value is read at run start only, so a change during a
    // run does not affect that run's channels.
    realTimeErrorTolerance = on ? 1 : 0;
}

int getRealTimeErrorTolerance() {
    return realTimeErrorTolerance;
}

// ---- Display ------------------------------------------------------------------------

void displayInit(Node *block) {
    // Fits the display to its input's type before stepping: an unconnected one shows its
    // parameter, a scalar or text input ends matrix mode, and a matrix input gets a cell of
    // matching size.
    auto *record = static_cast<DisplayRecord *>(block->typeRecord);
    SIGNAL *in = getInputSignal(block, 1);
    if (!connected(in)) {
        if (block->window) {
            showDouble(block, block->params ? *getParamPtr(block, 1) : 0.0);
            appServices().redrawNode(block);
        }
        return;
    }
    if (!isMatrixType(in->type)) {
        // The size is worked out again only when the display really leaves matrix mode.
        if (record && (record->flags & DISPLAY_MATRIX)) {
            record->flags &= uint8_t(~DISPLAY_MATRIX);
            updateNodeSize(block);
        }
        return;
    }
    MATRIX *m = in->v.m;
    if (!m) {
        nodeErrMsg(block, "Bad matrix input to display");
        return;
    }
    // An empty matrix still gets a display of at least 1 by 1.
    int rows = std::max(m->rows, 1), cols = std::max(m->cols, 1);
    bool resize = true;
    if (record) {
        // This must be decided before the record is overwritten below. A display already in matrix
        // mode at 2 by 3 keeps its size for another 2 by 3 input but is resized for 3 by 3;
        // without a record it is always resized.
        resize = !(record->flags & DISPLAY_MATRIX) || record->matrixRows != rows ||
                 record->matrixCols != cols;
        record->matrixRows = rows;
        record->matrixCols = cols;
        record->flags |= DISPLAY_MATRIX;
    }
    if (block->output.type == T_STRING) freeSignalString(&block->output);
    declareSignalMatrix(&block->output, rows, cols);
    if (resize) updateNodeSize(block);
}

void displayStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    if (!connected(in)) return;
    double *value = block->params ? getParamPtr(block, 1) : nullptr;
    // Real numbers go to parameter 1, while text, matrices and complex values go into the block's
    // own output cell. Other types leave the last value standing.
    switch (in->type) {
    case T_DOUBLE:
    case T_FLOAT:
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
    case T_SCALED_INT:
        if (value) *value = signalToDouble(in);
        break;
    case T_STRING:
        if (in->v.s && in->v.s->text) setStringOutput(block, in->v.s->text);
        break;
    case T_MAT_DOUBLE:
        showMatrix(block, in);
        break;
    case T_COMPLEX_SCALAR:
        showComplex(block, in);
        break;
    default:
        break;
    }
    // The value is stored at every step, but the redraw waits until one is due.
    if (block->window && isDisplayUpdateDue()) appServices().redrawNode(block);
}

// ---- Light ------------------------------------------------------------------------------

int getLightState(Node *block, double v) {
    // Parameters 2 and 3 are the lower and upper limits, and both belong to state 1. With limits 0
    // and 10, -1 gives 0, 0 and 10 give 1, and 10.5 gives 2. NaN fails both comparisons and gives
    // 2.
    if (!block->params || getNodeParamCount(block) < 3) return 0;
    if (v < *getParamPtr(block, 2)) return 0;
    if (v <= *getParamPtr(block, 3)) return 1;
    return 2;
}

void lightStep(Node *block) {
    SIGNAL *in = getInputSignal(block, 1);
    if (!connected(in)) return;
    double v = signalToDouble(in);
    int state = getLightState(block, v);
    auto *record = static_cast<LightRecord *>(block->typeRecord);
    // This beeps at every step spent in state 2, not just on entering it.
    if (state == 2 && record && record->beep) beep(1);
    if (block->params) {
        *getParamPtr(block, 1) = v;
        // The value is also stored one place past the counted parameters, so the array must have
        // room for at least one more entry than the count.
        block->params[getNodeParamCount(block)] = v;
    }
    bool soundOption = (simSettings.optionBits & OPT_SOUND) != 0;
    // imageSlot remembers the last state, so the sound and the picture change only on a
    // transition. With the sound option on, the new sound is started without the loop flag.
    if (state != block->imageSlot) {
        block->imageSlot = uint8_t(state);
        playSound(lightSound(block, state).c_str(), soundOption ? 0 : SND_LOOP);
        if (block->window) {
            updateNodeSize(block);
            appServices().redrawNode(block);
        }
    } else if (!getPlayingSound() && !soundOption) {
        // The state is unchanged but nothing is playing, so the loop for this state is started
        // again.
        playSound(lightSound(block, state).c_str(), SND_LOOP);
    }
}

// ---- Ending the run -----------------------------------------------------------------------

void stopStep(Node *block) {
    int level = getInputInt(block, 1);
    // The first stop request wins: once a stop level is set, later stop blocks cannot change it.
    // Zero and negative inputs do nothing.
    if (level > 0 && getStopLevel() == 0) stopSimulation(level);
}

void errorStep(Node *block) {
    // Unlike the stop block, a negative input also triggers this, and level 2 is requested even
    // when a stop is already pending.
    if (getInputInt(block, 1) == 0) return;
    setNodeErr(block);
    stopSimulation(2);
}

// ---- Animation ------------------------------------------------------------------------------

void animateStep(Node *block) {
    if (!block->window) return;
    bool animating = inAnimationMode();
    if (block->inSignals.count == 0) {
        if (!animating) updateNodeSize(block);
        return;
    }
    bool imageChanged = pickImage(block);
    // Outside display mode the block stays where it is, and only a new image has any effect.
    if (!animating) {
        if (imageChanged) {
            updateNodeSize(block);
            appServices().redrawNode(block);
        }
        return;
    }
    int originX = 0, originY = 0;
    appServices().getCanvasScrollOrigin(&originX, &originY);
    // Position and size start from the current rectangle, so each unconnected input keeps its
    // present value. Inputs 2 and 3 are canvas positions: with the canvas scrolled by 120, an x of
    // 500 puts the left edge at 380.
    RECT now = block->rect;
    int left = now.left, top = now.top;
    int width = now.right - now.left, height = now.bottom - now.top;
    bool sizeGiven = false;
    if (SIGNAL *x = getInputSignal(block, 2); connected(x))
        left = toInt(signalToDouble(x)) - originX;
    if (SIGNAL *y = getInputSignal(block, 3); connected(y))
        top = toInt(signalToDouble(y)) - originY;
    if (SIGNAL *w = getInputSignal(block, 4); connected(w)) {
        width = toInt(signalToDouble(w));
        sizeGiven = true;
    }
    if (SIGNAL *h = getInputSignal(block, 5); connected(h)) {
        height = toInt(signalToDouble(h));
        sizeGiven = true;
    }
    // A new image brings its own size only if neither width nor height is wired. updateNodeSize
    // changes the block's rectangle, so both are read again from it.
    if (imageChanged && !sizeGiven) {
        updateNodeSize(block);
        width = block->rect.right - block->rect.left;
        height = block->rect.bottom - block->rect.top;
    }
    RECT target{left, top, left + width, top + height};
    // This refers to the live rectangle, not the copy taken above, so a resize by updateNodeSize
    // is already included in the comparison.
    const RECT &r = block->rect;
    bool moved = target.left != r.left || target.top != r.top || target.right != r.right ||
                 target.bottom != r.bottom;
    if (moved || imageChanged) moveAnimatedBlock(block, target, imageChanged);
}

void lineDrawStep(Node *block) {
    auto *record = static_cast<LineDrawRecord *>(block->typeRecord);
    if (!record) return;
    // The order matches inputs 1 to 4, which lets one loop handle all the coordinates.
    int32_t *points[4] = {&record->x1, &record->y1, &record->x2, &record->y2};
    int32_t next[4];
    bool changed = false;
    for (int n = 0; n < 4; ++n) {
        // New coordinates are gathered aside because the record must keep the old ones until the
        // old line has been taken off. An unconnected input keeps its coordinate.
        next[n] = *points[n];
        if (SIGNAL *in = getInputSignal(block, n + 1); connected(in))
            next[n] = toInt(signalToDouble(in));
        changed |= next[n] != *points[n];
    }
    bool redraw = changed && inAnimationMode();
    // Drawing in XOR a second time takes the old line off.
    if (redraw && record->drawn) appServices().drawLineBlock(block);
    // The record follows the inputs even when nothing is drawn, so the block's coordinates stay
    // current outside display mode.
    for (int n = 0; n < 4; ++n)
        *points[n] = next[n];
    if (redraw) appServices().drawLineBlock(block);
}

// ---- Real-time I/O -----------------------------------------------------------------------------

void rtDataInStep(Node *block) {
    SIGNAL *out = getOutputSignal(block, 1);
    if (!out) return;
    // The reading is written straight into the double member of the output, without a conversion
    // by signal type.
    if (!getRTData(channelOf(block), &out->v.d)) rtChannelFailed(block);
}

void rtDataOutStep(Node *block) {
    if (!setRTData(channelOf(block), getInputValue(block, 1))) rtChannelFailed(block);
}

void registerConsumerBlocks() {
    // A diagram's board configuration goes into the real-time library's buffer.
    diagramReaderHooks().getRealTimeInitText = RTGetInitStr;
    static const std::pair<const char *, NodeStepFn> steps[] = {
        {"display", displayStep},    {"light", lightStep},          {"stop", stopStep},
        {"error", errorStep},        {"animate", animateStep},      {"lineDraw", lineDrawStep},
        {"rt-DataIn", rtDataInStep}, {"rt-DataOut", rtDataOutStep},
    };
    // Each name must match the block's name in the catalogue exactly, as the binding is made by
    // that text.
    for (const auto &[name, step] : steps)
        bindStepFunction(name, step);

    KindRunHooks display;
    display.start = displayStart;
    display.resume = displayResume;
    display.finish = displayFinish;
    setKindRunHooks(kKindDisplay, display);
    KindRunHooks light;
    light.start = lightStart;
    light.finish = lightFinish;
    setKindRunHooks(kKindLight, light);
    // Input and output channels share one start hook, since both only need their channel
    // configured before the first step.
    KindRunHooks channel;
    channel.start = rtStart;
    setKindRunHooks(kKindRtDataIn, channel);
    setKindRunHooks(kKindRtDataOut, channel);
    KindRunHooks button;
    button.start = buttonStart;
    setKindRunHooks(kKindButton, button);
}
