/*
 * Creates, shows, moves and destroys the windows of diagram blocks, keeping node->window, the
 * handles in the per-type records and a side table in step. createNodeWindow chooses class, style
 * and geometry; container kinds get an outer canvas with the content window inside it, other kinds
 * a single window, and tabs, scroll bar, slider track and drawing objects are added once
 * node->window is set. destroyNodeWindow takes all this down again, so a later showNode builds it
 * afresh. An OLE object that has an item gets no node->window, and showing, hiding or redrawing it
 * goes through blockWindowHooks(). Display and read-only mode are read when a window is made, so
 * its styles and tabs reflect the mode at that moment.
 */
#include "tarnis32/app/node_windows.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/block_window_factory.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/comment_text.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/window_styles.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/view3d/view3d.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

using namespace tn::ui;

// Local names for values of node->kind that the switches below test. The meter has no name here
// and appears as the literal 3.
constexpr int kKindComment = 4;
constexpr int kKindBezel = 5;
constexpr int kKindHistogram = 6;
constexpr int kKindLineDraw = 18;
constexpr int kKindLabel = 21;
constexpr int kKindButton = 57;
constexpr int kKindSlider = 74;
constexpr int kKindPlot3D = 106;
constexpr int kKindVideo = 108;
constexpr int kKindOleObject = 111;
constexpr int kKindSpectrum = 123;
constexpr int kKindAnimation3D = 129;
constexpr int kKindEventDisplay = 136;

// Content windows whose records keep no field for them (plots, spectrum,
// 3D and event displays), and every strip chart's scroll bar.
struct ContentWindows {
    TnWindow content = nullptr;
    TnWindow scrollBar = nullptr;
};
// Keyed by node address, and entries are erased only in clearContentFields. A node must therefore
// pass through destroyNodeWindow before it is freed, or a new node at the same address would
// inherit stale handles.
std::unordered_map<const Node *, ContentWindows> &contentWindows() {
    static std::unordered_map<const Node *, ContentWindows> map;
    return map;
}

// An unchecked cast: the caller must have matched node->kind to T, and a null record stays null.
// For a slider with a track, typeRecord holds a window handle rather than a record.
template <class T> T *recordOf(const Node *node) {
    return static_cast<T *>(node->typeRecord);
}

// The class and title of a block's own window.
void windowClassOf(const Node *node, const char **cls, const char **title) {
    *title = "";
    // The title reaches the screen only when the style still has a caption; createNodeWindow
    // passes an empty text otherwise. Kinds without a case are told apart by whether they have a
    // window routine.
    switch (node->kind) {
    case KIND_PLOT:
        *cls = "SimPlotNode";
        *title = isStripChart(node) ? "Strip Chart" : "Plot";
        return;
    case 3:
        *cls = "SimStretchNode", *title = "Meter";
        return;
    case kKindComment:
        *cls = "edit";
        return;
    case kKindBezel:
        *cls = "SimPlotNode", *title = "Bezel";
        return;
    case kKindHistogram:
        *cls = "SimPlotNode", *title = "Histogram";
        return;
    case kKindButton:
        *cls = "button";
        return;
    case kKindPlot3D:
        *cls = "SimPlotNode", *title = "Plot3D";
        return;
    case kKindVideo:
        *cls = "SimPlotNode", *title = "Video";
        return;
    case kKindSpectrum:
        *cls = "SimPlotNode", *title = "Spectrum Display";
        return;
    case kKindAnimation3D:
        *cls = "SimPlotNode", *title = "3D Animation";
        return;
    case kKindEventDisplay:
        *cls = "SimPlotNode";
        return;
    default:
        *cls = hasWindowRoutine(node) ? "SimPlotNode" : "simNode";
        return;
    }
}

// Styles of the block's own window.
uint32_t windowStyleOf(const Node *node, bool display, bool readOnly) {
    // Without WS_VISIBLE the window starts hidden. Non-container blocks keep just these two styles
    // and appear when enableNodeWindow shows them.
    uint32_t style = WS_CHILD | WS_CLIPSIBLINGS;
    if (node->kind == kKindComment) {
        style |= WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;
        // The sizing border lets the user resize the comment, so it is given only while the
        // diagram can be edited.
        if (!display && !readOnly) style |= WS_THICKFRAME;
        return style;
    }
    if (!isContainerKind(node)) return style;
    // Starts from the full set of an editable block and then takes styles away: bezels and event
    // displays lose the caption in every mode, the others only in display mode, and the sizing
    // border goes in display or read-only mode.
    style |= WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
    if (display || node->kind == kKindBezel || node->kind == kKindEventDisplay)
        style &= ~WS_CAPTION;
    if (display || readOnly) style &= ~WS_THICKFRAME;
    return style;
}

// Visits the enable tab, then the inputs, then the outputs. Slots may be null and are skipped, so
// the callbacks can rely on a non-null wart.
void forEachWart(Node *node, void (*fn)(Wart *)) {
    if (node->enableWart) fn(node->enableWart);
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        if (auto *w = static_cast<Wart *>(node->inputs.items[i])) fn(w);
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        if (auto *w = static_cast<Wart *>(node->outputs.items[i])) fn(w);
}

// Tabs that already have a window are left alone, so this can be repeated on a partly built block.
// A failed creation leaves wart->window null, and the next call tries again.
void createWartWindows(Node *node) {
    forEachWart(node, [](Wart *wart) {
        if (wart->window) return;
        if (TnWindow made = createWartWindow(wart)) wart->window = made;
    });
}

// Only display mode leaves blocks out: line drawings, variables and compounds with
// COMPOUND_OPTION_3 set. For these createNodeWindow returns null without reporting an error.
bool hasNoWindowInMode(const Node *node, bool display) {
    if (!display) return false;
    if (node->kind == KIND_COMPOUND && node->typeRecord &&
        (recordOf<CompoundRecord>(node)->flags & COMPOUND_OPTION_3))
        return true;
    return node->kind == kKindLineDraw || node->kind == KIND_VARIABLE;
}

// An OLE object shows its item and only needs its tab windows.
void showOleObjectBlock(Node *node, bool display) {
    if (auto show = blockWindowHooks().showOleBlock) show(node, 1);
    // The first input, or the first output when there are no inputs, stands for all tabs: if it
    // has a window, the tabs were made earlier and nothing more is needed.
    Wart *first = node->inputs.count    ? static_cast<Wart *>(node->inputs.items[0])
                  : node->outputs.count ? static_cast<Wart *>(node->outputs.items[0])
                                        : nullptr;
    if (first && first->window) return;
    if (!display) createWartWindows(node);
}

// Must agree with getNodeContentWindow on where each kind keeps its handle. A kind moved from the
// side table to its record has to change in both, and in clearContentFields.
void storeContentWindow(Node *node, TnWindow content) {
    void *record = node->typeRecord;
    switch (node->kind) {
    case 3:
        if (record) recordOf<MeterRecord>(node)->window = content;
        break;
    case kKindBezel:
        if (record) recordOf<BezelRecord>(node)->window = content;
        break;
    case kKindHistogram:
        if (record) recordOf<HistogramRecord>(node)->window = content;
        break;
    case kKindVideo:
        if (record) recordOf<VideoRecord>(node)->window = content;
        break;
    case KIND_USER_DLL:
        if (record) recordOf<PluginBlockRecord>(node)->window = content;
        break;
    case kKindComment:
        break; // the attach binds its edit control
    case KIND_PLOT:
        // Plots are stored twice: in the record, and in the side table because
        // getNodeContentWindow has no plot case and looks there.
        if (record) recordOf<PlotRecord>(node)->window = content;
        contentWindows()[node].content = content;
        break;
    case kKindPlot3D:
    case kKindAnimation3D:
        // The view draws in the content window, under its caption.
        if (View3DRecord *view = view3DRecord(node)) view->window = content;
        contentWindows()[node].content = content;
        break;
    default:
        contentWindows()[node].content = content;
        break;
    }
}

void makeStripChartScrollBar(Node *node, CBlockCanvas *box) {
    auto *plot = recordOf<PlotRecord>(node);
    // The canvas was made taller by the bar height, so the bar fills the strip below the plot.
    // With a canvas 116 high and a bar of 16, it starts at y = 100.
    QRect area = box->rect();
    int barHeight = scrollBarHeight();
    TnWindow bar =
        createBlockWindow("SCROLLBAR", "", WS_CHILD | WS_VISIBLE, 0, area.height() - barHeight,
                          area.width(), barHeight, node->window);
    auto *scroll = qobject_cast<QScrollBar *>(windowWidget(bar));
    if (!scroll) return;
    contentWindows()[node].scrollBar = bar;
    // The range must come before the value, since QScrollBar clamps a value to its current range.
    // An unset maximum becomes 0 and an unset page step 10.
    scroll->setRange(0, plot->stripScroll[3] > 0 ? plot->stripScroll[3] : 0);
    scroll->setPageStep(plot->stripScroll[0] > 0 ? plot->stripScroll[0] : 10);
    scroll->setValue(plot->stripScroll[2]);
    box->layoutInner();
    // Connected after setValue, so restoring the saved position does not count as a scroll by the
    // user. Passing box as the context object ends the connection when the canvas is destroyed.
    QObject::connect(scroll, &QScrollBar::valueChanged, box,
                     [box](int value) { box->onHScroll(SB_THUMBPOSITION, value); });
}

void makeSliderTrack(Node *node) {
    QWidget *window = windowWidget(node->window);
    if (!window) return;
    // The track takes the lower half, and an odd pixel goes to it: a height of 25 gives y = 12 and
    // a track height of 13.
    int h = window->height();
    TnWindow slider = createBlockWindow("SimSlider", "", WS_CHILD | WS_VISIBLE, 0, h / 2,
                                        window->width(), h - h / 2, node->window);
    attachBlockWindow(slider, node, "SimSlider");
    // The slider's per-type word is its track window.
    node->typeRecord = slider;
    // Runs after typeRecord is set, so the hook can reach the new track through the node.
    if (auto sync = blockWindowHooks().syncSliderFromParams) sync(node);
}

void prepareLabel(Node *node) {
    auto *label = recordOf<LabelRecord>(node);
    if (!label) return;
    // Brush and font are made only when the label overrides the default and has none yet.
    // clearContentFields deletes both and nulls the handles, which is what makes the next creation
    // build them again.
    if (label->overrideColors && !label->brush)
        label->brush = createBrush(BS_SOLID, label->backColor, 0);
    if (label->overrideFont && !label->fontHandle) {
        // lfFaceName is a fixed array whose name may fill it without a terminator, so strnlen
        // bounds the read.
        const LOGFONT &lf = label->font;
        QFont font(QString::fromLocal8Bit(lf.lfFaceName,
                                          int(strnlen(lf.lfFaceName, sizeof lf.lfFaceName))));
        int resolution[2];
        getDeviceResolution(resolution);
        // LOGFONT heights may be negative, so only the magnitude is used. A height of 0 sets no
        // size and leaves the QFont default.
        int pixels = std::abs(lf.lfHeight);
        if (pixels > 0) font.setPixelSize(pixels);
        font.setWeight(QFont::Weight(qBound(1, lf.lfWeight > 0 ? lf.lfWeight / 10 : 40, 1000)));
        font.setItalic(lf.lfItalic);
        font.setUnderline(lf.lfUnderline);
        font.setStrikeOut(lf.lfStrikeOut);
        label->fontHandle = createFontObject(font);
        // Converts pixels to points with the vertical resolution: 16 pixels at 96 per inch give 16
        // * 72 / 96 = 12. Without a usable resolution the pixel count is stored as it is.
        label->pointSize = resolution[1] > 0 ? pixels * 72 / resolution[1] : pixels;
        label->averageCharWidth = QFontMetrics(font).averageCharWidth();
    }
}

void prepareLineDraw(Node *node) {
    auto *line = recordOf<LineDrawRecord>(node);
    // An existing pen is kept; deleteLineDrawPen nulls the field so that a pen is made again with
    // the current style, width and colour.
    if (line && !line->pen) line->pen = createPen(line->penStyle, line->penWidth, line->penColor);
}

void deleteLineDrawPen(Node *node) {
    if (node->kind != kKindLineDraw || !node->typeRecord) return;
    auto *line = recordOf<LineDrawRecord>(node);
    tn::ui::deleteGdiObject(line->pen);
    line->pen = nullptr;
}

// Forgets handles after the windows are gone; apart from the 3D and event display hooks it closes
// nothing itself. The side table entry goes for every kind, taking the content and scroll bar
// handles together.
void clearContentFields(Node *node) {
    BlockWindowHooks &hooks = blockWindowHooks();
    contentWindows().erase(node);
    void *record = node->typeRecord;
    switch (node->kind) {
    case KIND_PLOT:
        if (record) recordOf<PlotRecord>(node)->window = nullptr;
        break;
    case 3:
        if (record) recordOf<MeterRecord>(node)->window = nullptr;
        break;
    case kKindVideo:
        if (record) recordOf<VideoRecord>(node)->window = nullptr;
        break;
    case kKindComment:
        if (record) recordOf<CommentRecord>(node)->textWindow = nullptr;
        break;
    case kKindBezel:
        if (record) recordOf<BezelRecord>(node)->window = nullptr;
        break;
    case kKindHistogram:
        if (record) recordOf<HistogramRecord>(node)->window = nullptr;
        break;
    case kKindLabel:
        if (auto *label = static_cast<LabelRecord *>(record)) {
            tn::ui::deleteGdiObject(label->brush);
            tn::ui::deleteGdiObject(label->fontHandle);
            label->brush = nullptr;
            label->fontHandle = nullptr;
        }
        break;
    case kKindSlider:
        // For a slider this is the track window set by makeSliderTrack, so there is no record to
        // keep and the handle must not outlive the window.
        node->typeRecord = nullptr;
        break;
    case kKindPlot3D:
    case kKindAnimation3D:
        if (hooks.close3DView) hooks.close3DView(node);
        break;
    case kKindEventDisplay:
        if (hooks.destroyEventDisplayWindow) hooks.destroyEventDisplayWindow(node);
        break;
    default:
        break;
    }
}

QWidget *nodeWidget(const Node *node) {
    return node ? windowWidget(node->window) : nullptr;
}

// Qt keeps sibling widgets in stacking order in the parent's child list, with the topmost last. If
// the last child is some other object the answer is false, which merely costs an extra raise().
bool isTopmostChild(const QWidget *widget) {
    const QWidget *parent = widget->parentWidget();
    return !parent || parent->children().constLast() == widget;
}

} // namespace

// ---- Helpers ----------------------------------------------------------------------

bool isBlockDisplayMode() {
    return (simSettings.viewOptions & VIEW_DISPLAY_MODE) != 0;
}

// Either source is enough: the view option of the simulation settings, or the application services
// reporting the diagram as read-only.
bool isBlockReadOnly() {
    return (simSettings.viewOptions & VIEW_READ_ONLY) != 0 || appServices().isDiagramReadOnly();
}

// Falls back to 16 when the display metrics give no positive height, so a strip chart always has
// room for its bar.
int scrollBarHeight() {
    int height = displayMetrics().hScrollHeight;
    return height > 0 ? height : 16;
}

// The window rectangle in canvas coordinates. Display mode shows no tabs, so their width is cut
// from each side that has any: left 100, right 200 and tabs of 8 on both sides give x = 108 and
// width 84. A strip chart grows downwards by its scroll bar, which node->rect does not include.
// Negative sizes become 0.
QRect blockWindowGeometry(const Node *node) {
    RECT r = node->rect;
    if (isBlockDisplayMode()) {
        int tab = canvasMetrics().wartWidth;
        if (getLeftTabCount(node) > 0) r.left += tab;
        if (getRightTabCount(node) > 0) r.right -= tab;
    }
    int extra = isStripChart(node) ? scrollBarHeight() : 0;
    return QRect(r.left, r.top, qMax(0, r.right - r.left), qMax(0, r.bottom - r.top + extra));
}

// Takes the rectangle as given, without the tab trimming of blockWindowGeometry, and adds only the
// strip chart's bar. node->rect is not changed. A node without a window is ignored.
void moveNodeWindowTo(Node *node, const RECT *rect, bool toBottom) {
    QWidget *window = nodeWidget(node);
    if (!window || !rect) return;
    int extra = isStripChart(node) ? scrollBarHeight() : 0;
    window->setGeometry(rect->left, rect->top, qMax(0, rect->right - rect->left),
                        qMax(0, rect->bottom - rect->top + extra));
    if (toBottom) window->lower();
}

// Reads each handle from where storeContentWindow put it; a comment's edit control comes from its
// record's textWindow. Returns null for a null node, a missing record or a kind with no entry.
TnWindow getNodeContentWindow(const Node *node) {
    if (!node) return nullptr;
    void *record = node->typeRecord;
    switch (node->kind) {
    case 3:
        return record ? recordOf<MeterRecord>(node)->window : nullptr;
    case kKindBezel:
        return record ? recordOf<BezelRecord>(node)->window : nullptr;
    case kKindHistogram:
        return record ? recordOf<HistogramRecord>(node)->window : nullptr;
    case kKindVideo:
        return record ? recordOf<VideoRecord>(node)->window : nullptr;
    case kKindComment:
        return record ? recordOf<CommentRecord>(node)->textWindow : nullptr;
    case KIND_USER_DLL:
        return record ? recordOf<PluginBlockRecord>(node)->window : nullptr;
    default: {
        // Uses find rather than operator[], so asking about a node adds no empty entry.
        auto found = contentWindows().find(node);
        return found == contentWindows().end() ? nullptr : found->second.content;
    }
    }
}

TnWindow getStripChartScrollBar(const Node *node) {
    auto found = contentWindows().find(node);
    return found == contentWindows().end() ? nullptr : found->second.scrollBar;
}

// The part of the canvas visible in its viewport, in canvas coordinates. With an 800 by 600
// viewport and a larger canvas scrolled 300 to the right, the result starts at x = 300 and is 800
// wide. Empty when there is no canvas.
QRect canvasClientArea() {
    QWidget *canvas = getCanvasWidget();
    if (!canvas) return QRect();
    QRect area = canvas->rect();
    if (QWidget *viewport = canvas->parentWidget())
        area &= QRect(canvas->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    return area;
}

// ---- Creation ------------------------------------------------------------------------

TnWindow createNodeWindow(Node *node) {
    if (!node || !getCanvasWindow()) return nullptr;
    bool display = isBlockDisplayMode();
    bool readOnly = isBlockReadOnly();
    // A null return is not always a failure: blocks left out of display mode and OLE objects with
    // an item also end without a window.
    if (hasNoWindowInMode(node, display)) return nullptr;
    if (node->kind == kKindOleObject && node->typeRecord && recordOf<OleObjectRecord>(node)->item) {
        showOleObjectBlock(node, display);
        return nullptr;
    }
    if (node->kind == kKindButton) updateNodeSize(node);

    bool container = isContainerKind(node);
    bool strip = isStripChart(node);
    uint32_t style = windowStyleOf(node, display, readOnly);
    if (strip) {
        recordOf<PlotRecord>(node)->stripScroll[1] = -2;
        // Must follow windowStyleOf, which gives every container except a comment the maximize
        // box.
        style &= ~WS_MAXIMIZEBOX;
    }
    const char *cls;
    const char *title;
    windowClassOf(node, &cls, &title);
    QRect g = blockWindowGeometry(node);
    TnWindow outer = nullptr, inner = nullptr;
    if (container) {
        // The outer canvas covers the whole block, tabs included, and is made without WS_VISIBLE,
        // so the contents stay unseen until enableNodeWindow shows it.
        outer = createBlockWindow("nodeCanvas", "", WS_CHILD | WS_CLIPSIBLINGS, g.x(), g.y(),
                                  g.width(), g.height(), nullptr);
        if (outer) {
            int tab = canvasMetrics().wartWidth;
            int x = 0, w = g.width(), h = g.height() - (strip ? scrollBarHeight() : 0);
            // While editing, the content is inset to leave room for the tabs: width 100 with tabs
            // of 8 on both sides gives x = 8 and w = 84. In display mode blockWindowGeometry has
            // already cut the tabs off, so cutting here too would shrink the block twice.
            if (!display && node->kind != kKindComment) {
                if (getLeftTabCount(node) > 0) x = tab, w -= tab;
                if (getRightTabCount(node) > 0) w -= tab;
            }
            // WS_CAPTION is made of more than one bit in Win32, so the whole mask is compared; a
            // plain non-zero test would also accept a border alone.
            const char *text = (style & WS_CAPTION) == WS_CAPTION ? title : "";
            inner = hasWindowRoutine(node)
                        ? createDllBlockWindow(style, x, 0, qMax(0, w), qMax(0, h), outer, node)
                        : createBlockWindow(cls, text, style, x, 0, qMax(0, w), qMax(0, h), outer);
        }
    } else {
        inner = createBlockWindow(cls, "", style, g.x(), g.y(), g.width(), g.height(), nullptr);
    }
    // Also reached when the outer canvas failed, since inner is then never made. Nothing has been
    // attached and node->window is not yet set, so only the outer window needs cleaning up.
    if (!inner) {
        if (outer) destroyWindow(outer);
        winMsg("Out of windows, close other applications");
        panic(2);
        return nullptr;
    }
    attachBlockWindow(inner, node, cls);
    if (outer) attachBlockWindow(outer, node, "nodeCanvas");
    // Has to be set before the steps below: the scroll bar and the slider track are created as
    // children of node->window.
    node->window = outer ? outer : inner;
    if (QWidget *top = windowWidget(node->window)) {
        // A new window is already the topmost of its siblings; raising it
        // again would search them all.
        if (node->kind == kKindBezel)
            top->lower();
        else if (!isTopmostChild(top))
            top->raise();
    }
    // Recorded before open3DView runs, so a 3D view already has its content window by then.
    if (container) storeContentWindow(node, inner);
    BlockWindowHooks &hooks = blockWindowHooks();
    if (strip)
        if (auto *box = qobject_cast<CBlockCanvas *>(windowWidget(outer)))
            makeStripChartScrollBar(node, box);
    if ((node->kind == kKindPlot3D || node->kind == kKindAnimation3D) && hooks.open3DView)
        hooks.open3DView(node);
    if (node->kind == kKindEventDisplay && hooks.createEventDisplayWindow)
        hooks.createEventDisplayWindow(node);
    if (node->kind == kKindSlider) makeSliderTrack(node);
    if (node->kind == kKindLabel) prepareLabel(node);
    if (node->kind == kKindLineDraw) prepareLineDraw(node);
    if (!display) createWartWindows(node);
    updateNodeSize(node);
    excludeNodeFromClip(node);
    return node->window;
}

// ---- Showing and hiding -----------------------------------------------------------------

void showNode(Node *node) {
    if (!node) return;
    if (node->window)
        excludeNodeFromClip(node);
    else
        createNodeWindow(node);
    enableNodeWindow(node);
}

// Enables and also shows, which is what makes windows created without WS_VISIBLE appear. An OLE
// object without a window is shown through the hook instead.
void enableNodeWindow(Node *node) {
    if (!node) return;
    if (QWidget *window = nodeWidget(node)) {
        window->setEnabled(true);
        window->show();
    } else if (node->kind == kKindOleObject) {
        if (auto show = blockWindowHooks().showOleBlock) show(node, 1);
    }
}

// A block with a window is only disabled and stays visible, while an OLE object without one is
// passed to the hook with 0. Does nothing until a main frame window exists.
void disableNodeWindow(Node *node) {
    if (!node || !canvasState().mainFrameWindow) return;
    if (QWidget *window = nodeWidget(node))
        window->setEnabled(false);
    else if (node->kind == kKindOleObject)
        if (auto show = blockWindowHooks().showOleBlock) show(node, 0);
}

void hideNode(Node *node) {
    if (!node) return;
    destroyNodeWindow(node);
    deleteLineDrawPen(node);
}

// Nulls the handle so that createWartWindows will make the tab again.
void destroyWartWindow(Wart *wart) {
    if (!wart) return;
    if (wart->window) destroyWindow(wart->window);
    wart->window = nullptr;
}

// Can be called repeatedly: without a window only OLE objects have anything left to take down. The
// order matters, because the wires, tabs, comment text and plug-in window are dealt with while
// node->window still exists, and the stored handles are cleared last.
void destroyNodeWindow(Node *node) {
    if (!node) return;
    deleteLineDrawPen(node);
    if (!node->window) {
        if (node->kind != kKindOleObject) return;
        if (auto show = blockWindowHooks().showOleBlock) show(node, 0);
        eraseNodeWires(node);
        forEachWart(node, destroyWartWindow);
        return;
    }
    if (getMaximizedNode() == node) {
        // The other windows of the level come back with the canvas.
        setMaximizedNode(nullptr);
        // The maximized state is dropped first, then the rest of the group is enabled and shown;
        // this node is skipped because it is about to go.
        if (List *group = getCurrentGroup())
            for (uint32_t i = 0; i < group->count; ++i)
                if (auto *member = static_cast<Node *>(group->items[i]); member && member != node)
                    enableNodeWindow(member);
        updateCanvasScrollBars();
    }
    // Disabled first so that it hands on the focus and takes no input while
    // it goes; a hidden one has neither to give up.
    if (QWidget *window = nodeWidget(node); window && window->isVisible()) window->setEnabled(false);
    eraseNodeWires(node);
    forEachWart(node, destroyWartWindow);
    // Must precede the destruction below, after which clearContentFields nulls the comment's
    // textWindow.
    if (node->kind == kKindComment) collectCommentText(node);
    if (isStripChart(node))
        if (auto free = blockWindowHooks().freePlotGdiObjects) free(node);
    includeNodeInClip(node);
    if (hasWindowRoutine(node)) {
        // The plug-in's content window goes through its own destroy call before the outer window,
        // and the field is nulled so that no handle to it remains.
        auto *plugin = recordOf<PluginBlockRecord>(node);
        if (plugin->window) destroyDllBlockWindow(plugin->window, node);
        plugin->window = nullptr;
    }
    // The handle may already be dead, so it is checked first; the fields are cleared either way.
    if (isWindow(node->window)) destroyWndByHandle(node->window);
    clearContentFields(node);
    node->window = nullptr;
}

// Only hides the tabs and keeps their handles, so showNodeWarts can bring back the same windows.
// destroyWartWindow is the one that gives them up.
void hideNodeWarts(Node *node) {
    if (!node) return;
    forEachWart(node, [](Wart *wart) {
        if (QWidget *w = windowWidget(wart->window)) w->hide();
    });
}

void showNodeWarts(Node *node) {
    if (!node) return;
    forEachWart(node, [](Wart *wart) {
        if (QWidget *w = windowWidget(wart->window)) w->show();
    });
}

void disableAllNodeWindows() {
    if (!globalNodes) return;
    for (uint32_t i = 0; i < globalNodes->count; ++i)
        disableNodeWindow(static_cast<Node *>(globalNodes->items[i]));
}

void resetCompoundMarks() {
    if (!globalNodes) return;
    for (uint32_t i = 0; i < globalNodes->count; ++i) {
        auto *node = static_cast<Node *>(globalNodes->items[i]);
        // The record's first word is the execution order's: the entered
        // state is the open flag.
        if (node && node->kind == KIND_COMPOUND) node->flags &= uint8_t(~NF_OPEN);
    }
}

void showCurrentGroup() {
    // Must be paired with endCanvasBulkChange below, so no early return may be added in between.
    beginCanvasBulkChange();
    List *group = getCurrentGroup();
    if (group) {
        // Inside a group only its members are handled: missing windows are made and existing ones
        // shown. Windows of other levels are not touched here.
        for (uint32_t i = 0; i < group->count; ++i) {
            auto *node = static_cast<Node *>(group->items[i]);
            if (!node) continue;
            if (!node->window) createNodeWindow(node);
            if (QWidget *window = nodeWidget(node)) window->show();
        }
    } else if (globalNodes) {
        for (uint32_t i = 0; i < globalNodes->count; ++i) {
            auto *node = static_cast<Node *>(globalNodes->items[i]);
            if (!node) continue;
            // Without a group the root level is shown. globalNodes also holds nodes of deeper
            // levels, so root nodes are picked by having no parent or the root compound as parent,
            // and windows of all others are destroyed.
            if (!node->parent || node->parent == getRootCompound()) {
                if (!node->window) createNodeWindow(node);
            } else if (node->window) {
                destroyNodeWindow(node);
            }
        }
    }
    List *level = group ? group : globalNodes;
    if (level)
        for (uint32_t i = 0; i < level->count; ++i) {
            auto *node = static_cast<Node *>(level->items[i]);
            // In a group every member qualifies; the parent test matters only when level is
            // globalNodes.
            if (node && (group || !node->parent || node->parent == getRootCompound()))
                enableNodeWindow(node);
        }
    endCanvasBulkChange();
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
}

// ---- Moving ------------------------------------------------------------------------------

void moveNode(Node *node, int x, int y) {
    if (!node) return;
    if (canvasState().snapToGrid) {
        int stepX = canvasMetrics().gridStepX, stepY = canvasMetrics().gridStepY;
        // The remainder keeps the value's sign: negative positions snap
        // towards zero.
        if (stepX > 0) x -= x % stepX;
        if (stepY > 0) y -= y % stepY;
    }
    // Compared after snapping, so a small drag that lands on the same grid point changes nothing
    // and does not mark the diagram modified. With a step of 10 and a block at 20, a request for
    // 27 snaps back to 20.
    if (x == node->rect.left && y == node->rect.top) return;
    bool painting = !canvasState().suppressCanvasPaint;
    if (painting) {
        // The old wires and label have to be erased while node->rect still holds the old position.
        // The matching excludeNodeFromClip comes after the move, for the new one.
        eraseNodeWires(node);
        drawNodeLabel(nullptr, node, 1, 0);
        includeNodeInClip(node);
    }
    diagramModified = true;
    int width = node->rect.right - node->rect.left, height = node->rect.bottom - node->rect.top;
    setNodeRect(node, x, y, width, height);
    // The tabs are placed explicitly and the host is asked to redraw, since an OLE object may have
    // no block window to do it.
    if (node->kind == kKindOleObject) {
        placeNodeWarts(node);
        if (auto invalidate = blockWindowHooks().invalidateOleBlock) invalidate(node);
    }
    if (painting) excludeNodeFromClip(node);
}

void offsetNode(Node *node, TnPoint offset) {
    if (node) moveNode(node, node->rect.left + offset.x, node->rect.top + offset.y);
}

void moveNodeToPoint(Node *node, TnPoint point) {
    moveNode(node, point.x, point.y);
}

namespace {
// A count rather than a flag, so RedrawsDeferred scopes can nest: immediate painting resumes only
// when the outermost one ends.
int redrawDeferrals = 0;
} // namespace

RedrawsDeferred::RedrawsDeferred() { ++redrawDeferrals; }
RedrawsDeferred::~RedrawsDeferred() { --redrawDeferrals; }

void redrawNode(Node *node) {
    if (!node) return;
    if (QWidget *window = nodeWidget(node)) {
        // Painting at once works out what each window covers among all its
        // siblings: for many blocks at once the event loop paints instead.
        if (redrawDeferrals) {
            window->update();
            // findChildren searches at every depth, so a container's content window is reached as
            // well as its tabs, provided the widget is a CBlock.
            for (QWidget *child : window->findChildren<CBlock *>())
                child->update();
            return;
        }
        window->repaint();
        for (QWidget *child : window->findChildren<CBlock *>())
            child->repaint();
    } else if (node->kind == kKindOleObject) {
        if (auto invalidate = blockWindowHooks().invalidateOleBlock) invalidate(node);
    }
}

// Keeps bezels behind the other blocks of the current group. Each lower() goes beneath the
// previous one, so the last bezel in the list ends up at the very bottom. Without a current group
// nothing happens.
void lowerBezels() {
    List *group = getCurrentGroup();
    if (!group) return;
    for (uint32_t i = 0; i < group->count; ++i) {
        auto *node = static_cast<Node *>(group->items[i]);
        if (node && node->kind == kKindBezel)
            if (QWidget *window = nodeWidget(node)) window->lower();
    }
}

// ---- Preference refreshes -------------------------------------------------------------------

void invalidateNodesOfKind(int kind) {
    if (!globalNodes) return;
    for (uint32_t i = 0; i < globalNodes->count; ++i) {
        auto *node = static_cast<Node *>(globalNodes->items[i]);
        if (node && node->kind == kind)
            if (QWidget *window = nodeWidget(node)) window->update();
    }
}

// Selector 1 covers a fixed set of kinds, sliders among them; any other value covers blocks that
// have parameters and no image. Only blocks for which updateNodeSize returns true are redrawn.
void resizeParameterNodes(int selector) {
    if (!globalNodes) return;
    for (uint32_t i = 0; i < globalNodes->count; ++i) {
        auto *node = static_cast<Node *>(globalNodes->items[i]);
        if (!node) continue;
        bool wanted;
        if (selector == 1)
            wanted = node->kind == 46 || node->kind == 61 || node->kind == 62 ||
                     node->kind == kKindSlider;
        else
            wanted = getNodeParamCount(node) > 0 && !nodeHasImage(node);
        if (wanted && updateNodeSize(node)) redrawNode(node);
    }
}

// The cast fails without a full QApplication, as in a run with only QCoreApplication, and 3 is
// returned then. Otherwise one pixel is added to the style's frame: a frame width of 2 gives 3.
int getDlgFrameWidth() {
    QStyle *style = qobject_cast<QApplication *>(QCoreApplication::instance())
                        ? QApplication::style()
                        : nullptr;
    return style ? style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1 : 3;
}

int getDlgFrameHeight() {
    return getDlgFrameWidth();
}
