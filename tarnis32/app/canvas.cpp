/*
 * Holds the canvas window, device context, pens, metrics and clip region in file-level variables
 * that other code reaches through accessors. Start-up ensures the defaults, scans the command
 * line, fills the fixed pen table, installs hooks and starts the timer. Metrics flow one way: the
 * font gives a character cell, the cell gives pen widths, and widths and colours rebuild the
 * metric table, after which the pen set is selected again because it copies handles. The clip
 * region is the screen less the block windows; single blocks are taken out or put back, while bulk
 * changes wait for one rebuild at the end.
 */
#include "tarnis32/app/canvas.h"

#include "tarnis32/app/canvas_helpers.h"
#include "tarnis32/app/preferences.h"

#include "platform/ui/pump.h"
#include "platform/ui/ui_timer.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/control_panel.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/sim/expr/cint.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <cctype>
#include <vector>
#include <cstring>
#include <strings.h>

namespace {

using namespace tn::ui;

CanvasState state{};
// Colours are 0xBBGGRR, so the loom-links value 0x008000 is dark green and the control-wire value
// 0x800000 is dark blue, not dark red.
CanvasColors colours{0xFFFFFF, 0x000000, 0x008000, 0x800000};
DisplayMetrics display{16, 16, 1, 1, 36, 36, 1};
ScreenRecord screen{0, 0, 0, 0};
int resolution[2] = {96, 96};
bool extentKnown = false;
int extentWidth = 0, extentHeight = 0;
// Starting widths, replaced by computeCanvasMetrics once a font has been measured.
int thickPenWidth = 2, thinPenWidth = 1;
const char *rawCommandLine = nullptr;
uintptr_t oneSecondTimer = 0;
// Points at the variable that holds the region, not at the region itself. The functions here
// create, replace and delete the region through it, so the variable must outlive its use as
// holder.
TnGdiObject *clipHolder = nullptr;
TnGdiObject tabHighlightRegions[2] = {nullptr, nullptr};

// ---- Fixed table: made once at start-up -----------------------------------------

constexpr uint32_t kRed = 0x0000FF, kMagenta = 0xFF00FF, kGreen = 0x00FF00, kBlue = 0xFF0000,
                   kYellow = 0x00FFFF, kCyan = 0xFFFF00, kDarkGreen = 0x008000, kDarkBlue = 0x800000,
                   kWhite = 0xFFFFFF, kBlack = 0x000000, kDarkRed = 0x000080, kDarkMagenta = 0x800080,
                   kDarkCyan = 0x808000, kDarkYellow = 0x008080, kDarkGray = 0x808080,
                   kLightGray = 0xC0C0C0;

TnGdiObject blackPens[4];      // solid, dashed, dotted, dash-dot
TnGdiObject colourPens[10];    // red, magenta, green, blue, yellow, cyan, dark green, dark blue, white, black
TnGdiObject darkPens[6];
TnGdiObject solidBrushes[8];   // black, red, green, blue, cyan, white, magenta, yellow
TnGdiObject darkBrushes[7];
TnGdiObject hatchBrushes[3];   // red back-diagonal, green back-diagonal, green cross
TnGdiObject blackWhitePens[10];
TnGdiObject blueDotPen;

// Each row stores the address of its handle variable, so the table stays valid however often the
// object behind it is made again.
#define PEN(h, style, width, colour) {&(h), 1, style, width, int32_t(colour)}
#define BRUSH(h, style, hatch, colour) {&(h), 2, style, hatch, int32_t(colour)}

// Width code 0 in these rows is GDI_WIDTH_ONE, which penWidthOf turns into one pixel. The colours
// are literal, so nothing in this table depends on the font or the diagram colours.
const GdiTableRow fixedTable[] = {
    PEN(blackPens[0], PS_SOLID, 0, kBlack),
    PEN(blackPens[1], PS_DASH, 0, kBlack),
    PEN(blackPens[2], PS_DOT, 0, kBlack),
    PEN(blackPens[3], PS_DASHDOT, 0, kBlack),
    PEN(blueDotPen, PS_DOT, 0, kBlue),
    PEN(colourPens[0], PS_SOLID, 0, kRed),
    PEN(colourPens[1], PS_SOLID, 0, kMagenta),
    PEN(colourPens[2], PS_SOLID, 0, kGreen),
    PEN(colourPens[3], PS_SOLID, 0, kBlue),
    PEN(colourPens[4], PS_SOLID, 0, kYellow),
    PEN(colourPens[5], PS_SOLID, 0, kCyan),
    PEN(colourPens[6], PS_SOLID, 0, kDarkGreen),
    PEN(colourPens[7], PS_SOLID, 0, kDarkBlue),
    PEN(colourPens[8], PS_SOLID, 0, kWhite),
    PEN(colourPens[9], PS_SOLID, 0, kBlack),
    PEN(darkPens[0], PS_SOLID, 0, kDarkRed),
    PEN(darkPens[1], PS_SOLID, 0, kDarkMagenta),
    PEN(darkPens[2], PS_SOLID, 0, kDarkCyan),
    PEN(darkPens[3], PS_SOLID, 0, kDarkYellow),
    PEN(darkPens[4], PS_SOLID, 0, kDarkGray),
    PEN(darkPens[5], PS_SOLID, 0, kLightGray),
    BRUSH(solidBrushes[0], BS_SOLID, 0, kBlack),
    BRUSH(solidBrushes[1], BS_SOLID, 0, kRed),
    BRUSH(solidBrushes[2], BS_SOLID, 0, kGreen),
    BRUSH(solidBrushes[3], BS_SOLID, 0, kBlue),
    BRUSH(solidBrushes[4], BS_SOLID, 0, kCyan),
    BRUSH(solidBrushes[5], BS_SOLID, 0, kWhite),
    BRUSH(solidBrushes[6], BS_SOLID, 0, kMagenta),
    BRUSH(solidBrushes[7], BS_SOLID, 0, kYellow),
    BRUSH(darkBrushes[0], BS_SOLID, 0, kDarkRed),
    BRUSH(darkBrushes[1], BS_SOLID, 0, kDarkGreen),
    BRUSH(darkBrushes[2], BS_SOLID, 0, kDarkBlue),
    BRUSH(darkBrushes[3], BS_SOLID, 0, kDarkMagenta),
    BRUSH(darkBrushes[4], BS_SOLID, 0, kDarkCyan),
    BRUSH(darkBrushes[5], BS_SOLID, 0, kDarkYellow),
    BRUSH(darkBrushes[6], BS_SOLID, 0, kDarkGray),
    BRUSH(hatchBrushes[0], BS_HATCHED, HS_BDIAGONAL, kRed),
    BRUSH(hatchBrushes[1], BS_HATCHED, HS_BDIAGONAL, kGreen),
    BRUSH(hatchBrushes[2], BS_HATCHED, HS_CROSS, kGreen),
    {nullptr, 0, 0, 0, 0},
};

// ---- Metric table: follows lineHeight and the colours --------------------------

TnGdiObject thinPens[4], thickPens[4]; // background, text, loom links, control wire
TnGdiObject widePen;
TnGdiObject magentaWirePens[2];        // thin, thick
TnGdiObject dottedControlPen;
TnGdiObject thinColourPens[10];

// Codes are resolved when a row is made, not when the pen is used. After a change of pen widths or
// diagram colours the table must go through createGdiTable again, or the pens keep their old look.
const GdiTableRow metricTable[] = {
    PEN(thinPens[0], PS_SOLID, GDI_WIDTH_THIN, GDI_COLOR_BACKGROUND),
    PEN(thinPens[1], PS_SOLID, GDI_WIDTH_THIN, GDI_COLOR_TEXT),
    PEN(thinPens[2], PS_SOLID, GDI_WIDTH_THIN, GDI_COLOR_LOOM_LINKS),
    PEN(thinPens[3], PS_SOLID, GDI_WIDTH_THIN, GDI_COLOR_CONTROL_WIRE),
    PEN(thickPens[0], PS_SOLID, GDI_WIDTH_THICK, GDI_COLOR_BACKGROUND),
    PEN(thickPens[1], PS_SOLID, GDI_WIDTH_THICK, GDI_COLOR_TEXT),
    PEN(thickPens[2], PS_SOLID, GDI_WIDTH_THICK, GDI_COLOR_LOOM_LINKS),
    PEN(thickPens[3], PS_SOLID, GDI_WIDTH_THICK, GDI_COLOR_CONTROL_WIRE),
    PEN(widePen, PS_SOLID, GDI_WIDTH_TWO, GDI_COLOR_TEXT),
    PEN(magentaWirePens[0], PS_SOLID, GDI_WIDTH_THIN, kMagenta),
    PEN(magentaWirePens[1], PS_SOLID, GDI_WIDTH_THICK, kMagenta),
    PEN(dottedControlPen, PS_DOT, GDI_WIDTH_THIN, GDI_COLOR_CONTROL_WIRE),
    PEN(thinColourPens[0], PS_SOLID, GDI_WIDTH_THIN, kRed),
    PEN(thinColourPens[1], PS_SOLID, GDI_WIDTH_THIN, kMagenta),
    PEN(thinColourPens[2], PS_SOLID, GDI_WIDTH_THIN, kGreen),
    PEN(thinColourPens[3], PS_SOLID, GDI_WIDTH_THIN, kBlue),
    PEN(thinColourPens[4], PS_SOLID, GDI_WIDTH_THIN, kYellow),
    PEN(thinColourPens[5], PS_SOLID, GDI_WIDTH_THIN, kCyan),
    PEN(thinColourPens[6], PS_SOLID, GDI_WIDTH_THIN, kDarkGreen),
    PEN(thinColourPens[7], PS_SOLID, GDI_WIDTH_THIN, kDarkBlue),
    {nullptr, 0, 0, 0, 0},
};

// The black-and-white trace pens of a monochrome device.
const GdiTableRow monoTable[] = {
    PEN(blackWhitePens[0], PS_SOLID, 0, kBlack), PEN(blackWhitePens[1], PS_DASH, 0, kBlack),
    PEN(blackWhitePens[2], PS_DOT, 0, kBlack),   PEN(blackWhitePens[3], PS_DASHDOT, 0, kBlack),
    PEN(blackWhitePens[4], PS_DASHDOTDOT, 0, kBlack), PEN(blackWhitePens[5], PS_SOLID, -2, kBlack),
    PEN(blackWhitePens[6], PS_DASH, -2, kBlack), PEN(blackWhitePens[7], PS_DOT, -2, kBlack),
    PEN(blackWhitePens[8], PS_SOLID, 0, kWhite), PEN(blackWhitePens[9], PS_SOLID, 0, kBlack),
    {nullptr, 0, 0, 0, 0},
};

#undef PEN
#undef BRUSH

CanvasPens pens{};
// Holds copies of handles that belong to the two pen tables; it owns none of them. The copies go
// stale when the metric table is made again, until selectDrawingColors refills them.
TnGdiObject traceColour[10];

// The codes share one number range with plain widths: 1 means the thin width, which may be more
// than one pixel, and a fixed single pixel is 0. Other values pass through, so 3 gives three
// pixels.
int penWidthOf(int code) {
    switch (code) {
    case GDI_WIDTH_THICK: return thickPenWidth;
    case GDI_WIDTH_THIN: return thinPenWidth;
    case GDI_WIDTH_TWO: return 2;
    case GDI_WIDTH_ONE: return 1;
    default: return code;
    }
}

// The codes are negative (-2 to -5) and so cannot collide with a 24-bit colour, which lies between
// 0 and 0xFFFFFF and is returned unchanged.
uint32_t colourOf(int32_t code) {
    switch (code) {
    case GDI_COLOR_BACKGROUND: return colours.background;
    case GDI_COLOR_TEXT: return colours.text;
    case GDI_COLOR_LOOM_LINKS: return colours.loomLinks;
    case GDI_COLOR_CONTROL_WIRE: return colours.controlWire;
    default: return uint32_t(code);
    }
}

// Turns one row into a new object that the caller must store and later delete. For a brush the
// widthCode field carries the hatch style and therefore bypasses penWidthOf.
TnGdiObject makeRowObject(const GdiTableRow &row) {
    uint32_t colour = colourOf(row.colour);
    if (row.kind == 2) return createBrush(row.style, colour, row.widthCode);
    int width = penWidthOf(row.widthCode);
    // A style with this bit set gets a dot pen: geometric above one pixel, alternate-pixel
    // otherwise. The remaining styles go to createPen unchanged.
    if (row.style & 2) return width > 1 ? createGeometricDotPen(width, colour) : createAlternateDotPen(colour);
    return createPen(row.style, width, colour);
}

bool fixedTableMade = false;
// Guards selectDrawingColors, which would otherwise copy null handles out of a metric table that
// has not been filled yet.
bool metricTableMade = false;

QWidget *canvasWidget() { return windowWidget(state.canvasWindow); }

// The screen's size, or a fixed one where no screen exists.
void screenSize(int *width, int *height) {
    // The cast gives null both when there is no application object and when it is a plain
    // QCoreApplication, so primaryScreen is asked only in a GUI program. The fallback is 1024 x
    // 768.
    QScreen *primary = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                           ? QGuiApplication::primaryScreen()
                           : nullptr;
    QSize size = primary ? primary->size() : QSize(1024, 768);
    *width = size.width();
    *height = size.height();
}

// Rounds odd numbers up to the next even one: 7 becomes 8, and 8 stays 8.
int evenUp(int n) { return n + (n & 1); }

}  // namespace

const char *const kWartClassName = "SimWart";
const char *const kNodeCanvasClassName = "nodeCanvas";
const char *const kNodeClassName = "SimNode";
const char *const kCanvasClassName = "TarnisCanvas";

CanvasState &canvasState() { return state; }
CanvasColors &canvasColors() { return colours; }
CanvasPens &canvasPens() { return pens; }
DisplayMetrics &displayMetrics() { return display; }
ScreenRecord &screenRecord() { return screen; }
int getThickPenWidth() { return thickPenWidth; }
int getThinPenWidth() { return thinPenWidth; }
const GdiTableRow *getFixedGdiTable() { return fixedTable; }
const GdiTableRow *getMetricGdiTable() { return metricTable; }

// ---- Start-up and shut-down ------------------------------------------------------

int registerCanvasClasses(void *instance) {
    (void)instance;
    const WindowClass classes[] = {
        {kWartClassName, true, Qt::UpArrowCursor, true, nullptr},
        {kNodeCanvasClassName, false, Qt::UpArrowCursor, false, nullptr},
        {kNodeClassName, true, Qt::SizeAllCursor, false, nullptr},
    };
    // Stops at the first class that fails; those registered before it stay registered.
    for (const WindowClass &cls : classes)
        if (!registerWindowClass(cls)) return 0;
    return 1;
}

void scanCommandLineOptions(const char *line, int optionsOnly) {
    (void)optionsOnly; // file arguments are the application's command-line parsing
    if (!line) return;
    // Kept until the scan ends, so the last -I option decides. It stays 0 when no valid digit was
    // seen, and -I0 sets it to 0 too; in both cases the default method is left alone.
    int methodDigit = 0;
    const char *p = line;
    while (*p) {
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        // The options take one letter, with a second one after n and r. Whatever follows is
        // scanned again from there: "-i-o" gives two options, while in "-optimise" the "o" counts
        // and "ptimise" is skipped as a word.
        if (*p == '-' && std::isalpha(static_cast<unsigned char>(p[1]))) {
            char letter = p[1];
            p += 2;
            switch (letter) {
            case 'I':
                // One digit and the word ends: "-I99" and "-Ix" are no method.
                if (std::isdigit(static_cast<unsigned char>(*p)) &&
                    (p[1] == 0 || p[1] == ' ' || p[1] == '\t'))
                    methodDigit = *p++ - '0';
                break;
            case 'i': AppOptions |= 0x1 | 0x2; break;
            case 'n':
                if (*p == 'b') AppOptions |= 0x1, ++p;
                else if (*p == 'e') AppOptions |= 0x10, ++p;
                break;
            case 'o': AppOptions |= AO_OPTIMIZE; break;
            // "-r" sets the run bit alone; "-re" also sets the bits for no end message and exit
            // after the run.
            case 'r':
                AppOptions |= AO_RUN_AT_START;
                if (*p == 'e') AppOptions |= AO_NO_END_MESSAGE | AO_EXIT_AFTER_RUN, ++p;
                break;
            default: break;
            }
            continue;
        }
        // A word that is no option: a quoted text, a diagram name with
        // blanks running to the line's end, or up to the next blank.
        if (*p == '"') {
            // Without a closing quote the rest of the line counts as quoted, so no option is read
            // from it.
            const char *close = std::strchr(p + 1, '"');
            p = close ? close + 1 : p + std::strlen(p);
            continue;
        }
        // Looks at the first dot in the rest of the line and needs "tnx", in either case, to be
        // all that follows it. With "my -r plan.tnx" the scan jumps to the end at "my", so the
        // "-r" inside the name sets no option.
        const char *dot = std::strchr(p, '.');
        if (dot && strcasecmp(dot + 1, "tnx") == 0) {
            p += std::strlen(p);
            continue;
        }
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    // Methods are numbered from 170, so -I3 stores 173. The simulation defaults must exist by now,
    // which is why start-up calls ensureSimDefaults before the scan.
    if (methodDigit > 0)
        if (SimSettings *defaults = getSimDefaults()) defaults->integrationMethod = int16_t(170 + methodDigit);
    if (AppOptions & AO_OPTIMIZE) simSettings.optimizing = 1;
}

const char *getRawCommandLine() { return rawCommandLine; }

uintptr_t initCanvasClassesAndTimer(void *instance, int skipRegistration, const char *commandLine) {
    cintReset();
    ensureSimDefaults();
    // Keeps the pointer, not a copy: the caller's string must stay alive as long as
    // getRawCommandLine is used.
    rawCommandLine = commandLine;
    scanCommandLineOptions(commandLine, 1);
    createGdiTable(fixedTable);
    fixedTableMade = true;
    // Provisional pens from the fixed table, green for wires and magenta for the rubber band. They
    // serve until refreshCanvasPens selects a colour set, which needs the metric table as well.
    pens.wirePen = pens.scalarWirePen = pens.stubPen = colourPens[2];
    pens.rubberBandPen = colourPens[1];
    if (state.canvasWindow) refreshCanvasPens();
    // No Windows version here: the newest behaviour of every version test.
    state.windowsVersion = 0x0A00;
    state.isVersion30OrLater = 1;
    if (!skipRegistration && !registerCanvasClasses(instance)) {
        logMsg("Can't open class!\n");
        logReturn(775, 0);
    }
    state.instance = instance;
    installCanvasScrollHooks();
    // "PD" records the screen the diagram was drawn on.
    diagramReaderHooks().getScreenSize = screenSize;
    installCanvasHelperHooks();
    installControlPanelHooks();
    updateTickSeconds();
    // Ends a timer left from an earlier call, so that a second start-up does not leave two running
    // with one id lost.
    killOneSecondTimer();
    oneSecondTimer = setThreadTimer(1000, [](uintptr_t, uint64_t) {
        tnxTimerProc(nullptr, 0, 0, getSystemTickCount());
    });
    return oneSecondTimer;
}

void killOneSecondTimer() {
    // Id 0 stands for no timer, which makes repeated calls harmless.
    if (oneSecondTimer) killThreadTimer(oneSecondTimer);
    oneSecondTimer = 0;
}

uintptr_t getOneSecondTimerId() { return oneSecondTimer; }

void createGdiTable(const GdiTableRow *table) {
    // A null table does nothing, and kind 0 ends the loop. Each old object is deleted before its
    // variable is refilled, so a copy of the handle kept elsewhere, as in pens or traceColour, is
    // stale afterwards and must be taken again.
    for (const GdiTableRow *row = table; row && row->kind; ++row) {
        if (*row->handle) deleteGdiObject(*row->handle);
        *row->handle = makeRowObject(*row);
    }
}

void deleteGdiTable(const GdiTableRow *table) {
    for (const GdiTableRow *row = table; row && row->kind; ++row) {
        // Clearing the handle prevents a second deletion and lets createGdiTable fill the table
        // again later.
        if (*row->handle) deleteGdiObject(*row->handle);
        *row->handle = nullptr;
    }
}

void deleteCanvasRegions() {
    for (TnGdiObject &region : tabHighlightRegions) {
        deleteGdiObject(region);
        region = nullptr;
    }
    // Deletes the region but leaves clipHolder set, so a later buildCanvasClip can make a new one
    // in the same variable.
    if (state.canvasWindow && clipHolder && *clipHolder) {
        deleteGdiObject(*clipHolder);
        *clipHolder = nullptr;
    }
}

void setMainFrameWindow(QWidget *window) {
    state.mainFrameWindow = window;
    setMainWnd(window);
}

// ---- Pens and colours ----------------------------------------------------------------

void refreshCanvasPens() {
    // Moves the canvas context onto a fixed pen first, because the next call deletes the metric
    // pens and one of them may still be selected there.
    if (state.canvasDC) state.canvasDC->selectObject(blackPens[0]);
    createGdiTable(metricTable);
    metricTableMade = true;
    selectDrawingColors();
    // Drops any other pen chosen for wires in the meantime and returns to the one of the colour
    // set.
    pens.wirePen = pens.scalarWirePen;
}

void selectDrawingColors() {
    if (!metricTableMade) return;
    if (display.colorDevice) {
        pens.scalarWirePen = thinPens[2];
        pens.selectionPen = blueDotPen;
        // The metric table has rows for the first eight colours only; white and black come from
        // the fixed table.
        for (int i = 0; i < 8; ++i) traceColour[i] = thinColourPens[i];
        traceColour[8] = colourPens[8];
        traceColour[9] = colourPens[9];
        pens.tracePens = traceColour;
    } else {
        // The monochrome pens do not depend on metrics or diagram colours, so they are made once,
        // on first need. The first handle stands for the whole table in this test.
        if (!blackWhitePens[0]) createGdiTable(monoTable);
        pens.scalarWirePen = blackPens[0];
        pens.selectionPen = blackPens[2];
        pens.tracePens = blackWhitePens;
    }
    pens.rubberBandPen = colourPens[1];
}

TnGdiObject createDottedPen(uint32_t colour, int width) {
    (void)width; // always one pixel: the dots alternate pixel by pixel
    return createAlternateDotPen(colour);
}

// ---- Canvas --------------------------------------------------------------------------

void setCanvasWindow(TnWindow window, DrawContext *dc) {
    // The same window returns at once, even with a different dc, so a new context for the current
    // canvas is not taken over here.
    if (window == state.canvasWindow) return;
    if (dc) {
        if (dc != state.canvasDC) {
            // The cached fonts are dropped when the context changes, before the new one is stored.
            appServices().deleteCachedFonts();
            state.canvasDC = dc;
        }
    } else {
        state.canvasDC = nullptr;
    }
    state.canvasWindow = window;
    QWidget *widget = canvasWidget();
    // With a null or unknown window the recorded size becomes 0 x 0.
    state.width = widget ? widget->width() : 0;
    state.height = widget ? widget->height() : 0;
    if (widget && state.canvasDC) state.canvasDC->selectFont(widget->font());
    if (window) rebuildCanvasClip();
}

TnWindow getCanvasWindow() { return state.canvasWindow; }
QWidget *getCanvasWidget() { return canvasWidget(); }

void resizeCanvas(int width, int height) {
    state.width = width;
    state.height = height;
    // The open compound's boundary tabs sit on the canvas edges: their
    // windows are made again at the new size.
    if (state.maximizedNode || !state.canvasWindow) return;
    // Only a compound that has inputs, outputs or an enable tab needs its tabs placed again. While
    // a block is maximised this is skipped, though the new size is still recorded.
    Node *open = getCurrentCompound();
    if (open && (open->inputs.count || open->outputs.count || open->enableWart))
        placeNodeWarts(open);
}

void getCanvasExtent(int *width, int *height) {
    // Computed on first use and then kept: a 1920 x 1080 screen gives 5760 x 4320. A later
    // initDisplayMetrics call for the screen replaces the stored values.
    if (!extentKnown) {
        int w, h;
        screenSize(&w, &h);
        extentWidth = 3 * w;
        extentHeight = 4 * h;
        extentKnown = true;
    }
    *width = extentWidth;
    *height = extentHeight;
}

void initDisplayMetrics(DrawContext *dc, ScreenRecord *screenOut) {
    if (QStyle *style = qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::style() : nullptr) {
        display.hScrollHeight = style->pixelMetric(QStyle::PM_ScrollBarExtent);
        display.vScrollWidth = display.hScrollHeight;
        display.borderWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    }
    DrawContext screenDC(nullptr);
    // Measures with the given context, else the cached canvas context, else a temporary one
    // without a device.
    DrawContext *measure = dc ? dc : (state.canvasDC ? state.canvasDC : &screenDC);
    // Colour unless the preferences draw the screen in black and white.
    detectColorDevice(measure);
    display.aspectX = display.aspectY = 36;
    resolution[0] = measure->logPixelsX();
    resolution[1] = measure->logPixelsY();
    // Integer division: 96 dpi gives 0 and is raised to 1, while 300 dpi gives 3.
    display.pixelsPer100 = resolution[0] / 100 > 0 ? resolution[0] / 100 : 1;
    // Runs before the screen record is filled, because the record copies the character width and
    // line height set here.
    computeCanvasMetrics(measure);
    // A given dc changes the shared metrics and resolution but leaves the screen record, screenOut
    // and the canvas extent untouched.
    if (!dc) {
        int w, h;
        screenSize(&w, &h);
        screen = {w, h, canvasMetrics().charWidth, canvasMetrics().lineHeight};
        if (screenOut) *screenOut = screen;
        extentWidth = 3 * w;
        extentHeight = 4 * h;
        extentKnown = true;
    }
}

// An average width of 0 with "testing" 45 pixels wide gives 45 / 7 = 6. A height of 13 with
// leading 2 gives 15, rounded up to 16. Raising to 1 before rounding makes 2 the smallest value of
// either side.
CharCell canvasCharCell(const TextMetrics &metrics, int testingWidth) {
    int width = metrics.averageCharWidth > 0 ? metrics.averageCharWidth : testingWidth / 7;
    if (width < 1) width = 1;
    int height = metrics.height + metrics.externalLeading;
    if (height < 1) height = 1;
    return {evenUp(width), evenUp(height)};
}

void computeCanvasMetrics(DrawContext *dc) {
    DrawContext fallback(nullptr);
    DrawContext *measure = dc ? dc : (state.canvasDC ? state.canvasDC : &fallback);
    int testing = 0;
    measure->textExtent("testing", 7, &testing, nullptr);
    CharCell cell = canvasCharCell(measure->textMetrics(), testing);
    setCanvasCharMetrics(cell.charWidth, cell.lineHeight);
    // A line height of 30 gives widths 6 and 2; a height of 8 divides down to 1 and 0, which
    // become 2 and 1. Both must be set before refreshCanvasPens, since it resolves the width codes
    // from them.
    thickPenWidth = cell.lineHeight / 5 > 1 ? cell.lineHeight / 5 : 2;
    thinPenWidth = cell.lineHeight / 15 > 0 ? cell.lineHeight / 15 : 1;
    refreshCanvasPens();
    selectDrawingColors();
}

uint32_t getTextExtent(DrawContext *dc, const char *text, int length) {
    DrawContext fallback(nullptr);
    DrawContext *measure = dc ? dc : (state.canvasDC ? state.canvasDC : &fallback);
    int width = 0, height = 0;
    measure->textExtent(text, length, &width, &height);
    // Each size is cut to 16 bits, so 65536 would read as 0. A text 40 wide and 16 high packs to
    // 0x00100028.
    return (uint32_t(width) & 0xFFFF) | (uint32_t(height) & 0xFFFF) << 16;
}

void getDeviceResolution(int pair[2]) {
    pair[0] = resolution[0];
    pair[1] = resolution[1];
}

void setDeviceResolution(const int pair[2]) {
    resolution[0] = pair[0];
    resolution[1] = pair[1];
}

// The fraction is cut off, not rounded: 0.99 inch at 96 dpi is 95.04 and gives 95.
int inchesToPixelsX(double inches) { return int(inches * resolution[0]); }
int inchesToPixelsY(double inches) { return int(inches * resolution[1]); }

Node *getMaximizedNode() { return state.maximizedNode; }
void setMaximizedNode(Node *node) { state.maximizedNode = node; }
void setDraggedNode(Node *node) { state.draggedNode = node; }
Node *getDraggedNode() { return state.draggedNode; }

int invalidateWin(TnWindow window) {
    QWidget *widget = windowWidget(window);
    if (!widget) return 0;
    // repaint paints before it returns, whereas update would wait for the event loop.
    widget->repaint();
    return 1;
}

// ---- Clip region ---------------------------------------------------------------------

namespace {
constexpr int kBezelKind = 5;
}

void setCanvasClipHolder(TnGdiObject *holder) { clipHolder = holder; }
TnGdiObject *getCanvasClipHolder() { return clipHolder; }

// Changes only the region. Callers must select it into the canvas context again afterwards, as
// excludeNodeFromClip and includeNodeInClip do.
void combineNodeClipRect(Node *node, int mode) {
    if (!node || !node->window || !clipHolder) return;
    // A missing clip starts as the whole screen, so taking out the first block leaves everything
    // else drawable.
    if (!*clipHolder) {
        int w = screen.horzRes, h = screen.vertRes;
        if (w <= 0 || h <= 0) screenSize(&w, &h);
        *clipHolder = createRectRegion(0, 0, w, h);
    }
    QRect rect;
    if (outputToPrinter) {
        // QRect takes an inclusive bottom-right corner while node->rect ends one past it. A right
        // edge of 50 becomes 49 here, and the +1 below restores 50 for the region.
        rect = QRect(QPoint(node->rect.left, node->rect.top), QPoint(node->rect.right - 1, node->rect.bottom - 1));
    } else {
        QWidget *widget = windowWidget(node->window);
        QWidget *canvas = canvasWidget();
        if (!widget) return;
        // mapTo needs the canvas to be an ancestor of the widget; for any other widget its
        // position in its own parent is used.
        QPoint origin = canvas && canvas->isAncestorOf(widget) ? widget->mapTo(canvas, QPoint(0, 0)) : widget->pos();
        rect = QRect(origin, widget->size());
    }
    TnGdiObject part = createRectRegion(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    combineRegion(*clipHolder, part, mode);
    deleteGdiObject(part);
}

namespace {
int bulkChangeDepth = 0;
bool bulkHidCanvas = false;
bool bulkCanvasHadFocus = false;

// The union of many rectangles, merged pairwise so that each merge works on
// regions of like size (adding one rectangle at a time is quadratic).
QRegion unionOf(std::vector<QRect> &rects, size_t begin, size_t end) {
    // This is the only end of the recursion, so the range must hold at least one rectangle;
    // callers test for an empty list first. Five rectangles split into two and three.
    if (end - begin == 1) return QRegion(rects[begin]);
    size_t middle = begin + (end - begin) / 2;
    return unionOf(rects, begin, middle).united(unionOf(rects, middle, end));
}
}  // namespace

// The canvas is hidden while its windows change: showing thousands of
// child widgets one by one on a visible parent costs Qt time that grows
// with the square of their number; shown again, it paints once.
void beginCanvasBulkChange() {
    // Calls may nest; only the outermost one hides the canvas and records its state.
    if (bulkChangeDepth++ > 0) return;
    // Windows made or changed since the event loop last ran still hold
    // posted events, and destroying each one would search the whole
    // posted-event queue for its own: delivered here, one pass per kind.
    // (Repaints go to the top-level window, not to these, and the hidden
    // canvas needs none.)
    for (QEvent::Type type : {QEvent::PolishRequest, QEvent::LayoutRequest, QEvent::ChildAdded,
                              QEvent::ChildPolished})
        QCoreApplication::sendPostedEvents(nullptr, type);
    QWidget *canvas = canvasWidget();
    bulkHidCanvas = canvas && canvas->isVisible();
    // Read before hide, because hiding a widget takes its focus away.
    bulkCanvasHadFocus = canvas && canvas->hasFocus();
    if (bulkHidCanvas) canvas->hide();
}

void endCanvasBulkChange() {
    // An end without a begin is ignored. The depth must be back at 0 before the next call, since
    // rebuildCanvasClip does nothing during a bulk change.
    if (bulkChangeDepth == 0 || --bulkChangeDepth > 0) return;
    rebuildCanvasClip();
    QWidget *canvas = canvasWidget();
    // A canvas that was already hidden at the start stays hidden.
    if (canvas && bulkHidCanvas) {
        canvas->show();
        if (bulkCanvasHadFocus) canvas->setFocus();
    }
    bulkHidCanvas = false;
    if (canvas) canvas->update();
}

void excludeNodeFromClip(Node *node) {
    // Pointless during a bulk change: the outermost end rebuilds the clip from the whole group.
    if (bulkChangeDepth) return;
    if (!state.canvasWindow || !clipHolder || !node || !node->window) return;
    if (appServices().isDisplayMode() && node->kind == kBezelKind) return;
    if (node == state.draggedNode || node == state.maximizedNode) return;
    combineNodeClipRect(node, RGN_DIFF);
    if (state.canvasDC) state.canvasDC->selectClipRegion(*clipHolder);
}

void includeNodeInClip(Node *node) {
    if (bulkChangeDepth) return;
    if (!state.canvasWindow || !clipHolder || !node || !node->window) return;
    combineNodeClipRect(node, RGN_OR);
    if (state.canvasDC) state.canvasDC->selectClipRegion(*clipHolder);
}

void includeNodesInClip(Node *const *nodes, size_t count) {
    // Does nothing in a bulk change for the same reason as the single-block versions. The blocks'
    // current widget geometry is used, so the windows must still exist when this is called.
    if (bulkChangeDepth || !state.canvasWindow || !clipHolder || !nodes) return;
    std::vector<QRect> rects;
    QWidget *canvas = canvasWidget();
    for (size_t i = 0; i < count; ++i) {
        Node *node = nodes[i];
        QWidget *widget = node && node->window ? windowWidget(node->window) : nullptr;
        if (!widget) continue;
        QPoint origin = canvas && canvas->isAncestorOf(widget) ? widget->mapTo(canvas, QPoint(0, 0)) : widget->pos();
        rects.emplace_back(origin, widget->size());
    }
    if (rects.empty()) return;
    if (!*clipHolder) {
        int w = screen.horzRes, h = screen.vertRes;
        if (w <= 0 || h <= 0) screenSize(&w, &h);
        *clipHolder = createRectRegion(0, 0, w, h);
    }
    TnGdiObject part = createRegionObject(unionOf(rects, 0, rects.size()));
    combineRegion(*clipHolder, part, RGN_OR);
    deleteGdiObject(part);
    if (state.canvasDC) state.canvasDC->selectClipRegion(*clipHolder);
}

void rebuildCanvasClip() {
    if (state.suppressCanvasPaint || !clipHolder || bulkChangeDepth) return;
    // The old region goes first, so an early return further down leaves a null holder, which
    // buildCanvasClip recognises as missing.
    deleteGdiObject(*clipHolder);
    *clipHolder = nullptr;
    std::vector<QRect> blocks;
    QWidget *canvas = canvasWidget();
    if (List *group = getCurrentGroup())
        for (uint32_t i = 0; i < group->count; ++i) {
            auto *node = static_cast<Node *>(group->items[i]);
            if (!state.canvasWindow || !node || !node->window) continue;
            // These skips match those of excludeNodeFromClip; the two must agree, or a rebuild
            // would give another clip than the single steps.
            if (appServices().isDisplayMode() && node->kind == kBezelKind) continue;
            if (node == state.draggedNode || node == state.maximizedNode) continue;
            QWidget *widget = windowWidget(node->window);
            if (!widget) continue;
            QPoint origin = canvas && canvas->isAncestorOf(widget) ? widget->mapTo(canvas, QPoint(0, 0))
                                                                   : widget->pos();
            blocks.emplace_back(origin, widget->size());
        }
    // Without a canvas window the loop has collected nothing, and no region is made until a canvas
    // exists.
    if (!state.canvasWindow && blocks.empty()) return;
    int w = screen.horzRes, h = screen.vertRes;
    if (w <= 0 || h <= 0) screenSize(&w, &h);
    QRegion screenRegion(0, 0, w, h);
    *clipHolder = createRegionObject(blocks.empty() ? screenRegion
                                                    : screenRegion.subtracted(unionOf(blocks, 0, blocks.size())));
    if (state.canvasDC) state.canvasDC->selectClipRegion(*clipHolder);
}

void buildCanvasClip() {
    if (clipHolder && !*clipHolder) rebuildCanvasClip();
}

void selectCanvasClip(DrawContext *dc) {
    buildCanvasClip();
    if (dc && clipHolder) dc->selectClipRegion(*clipHolder);
}

// ---- The pump of a run ----------------------------------------------------------------

int canvasPumpMessage() {
    PumpResult result = pumpPendingEvents(canvasWidget());
    // Both return values are 0, so the run learns of the stop through stopSimulation and not
    // through the result.
    if (result.stopKey || result.quitRequested) {
        stopSimulation(2);
        return 0;
    }
    // Everything pending was handled at once: nothing is left to drain, and
    // a widget that keeps posting events must not hold the run in a loop.
    return 0;
}

void installCanvasPump() { runControlHooks().pumpMessage = canvasPumpMessage; }

void installWindowWordAccess() {
    // Reads the stored window record as a Node without any check, so windows accessed this way
    // must carry a Node or null as their record.
    setWindowWordAccess([](TnWindow window) { return static_cast<Node *>(getWindowRecord(window)); },
                        [](TnWindow window, Node *node) { setWindowRecord(window, node); });
}
