#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/view_modes.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/block_window_factory.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/app/connector_properties.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/ole_open.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/slider_track.h"
#include "tarnis32/app/view_align.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/model/ole_item_data.h"

#include <cstdio>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolTip>

const char *const kFailedToCreateObject =
    "Failed to create object.  Make sure the object is entered in the system registry.";
const char *const kNoMathcadServer = "Can't find Mathcad OLE Server";
const char *const kCannotOpenObject =
    "This %s cannot be opened here: no program on this system serves embedded objects.";

namespace {

constexpr int kPlotKind = 1;
constexpr int kCommentKind = 4;
constexpr uint8_t kPlotSnapToData = 0x04; // PlotRecord::miscFlags bit 2

BlockCaptureHooks captureHooks;

bool sameClass(const char *name, const char *known) {
    return QString::fromLatin1(name).compare(QLatin1String(known), Qt::CaseInsensitive) == 0;
}

bool isTabClass(const char *name) { return name && sameClass(name, "simWart"); }

// Classes whose window word is the block the window shows.
bool isBlockClass(const char *name) {
    static const char *const kBlockClasses[] = {"simNode", "SimPlotNode", "SimStretchNode", "edit",
                                                "button", "nodeCanvas", "SimSlider"};
    if (!name) return false;
    for (const char *known : kBlockClasses)
        if (sameClass(name, known)) return true;
    return false;
}

// The block a block or tab window stands for.
Node *blockOfWindow(TnWindow window) {
    if (!tn::ui::isWindow(window)) return nullptr;
    void *record = tn::ui::getWindowRecord(window);
    if (!record) return nullptr;
    const char *className = tn::ui::getWindowClassName(window);
    if (isTabClass(className)) return static_cast<Wart *>(record)->owner;
    return isBlockClass(className) ? static_cast<Node *>(record) : nullptr;
}

void showBox(const char *text) {
    appServices().messageBox(text, getProductName(), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

// Sees every event of the application; the view picks those aimed at its
// block and tab windows, as the original pre-translated their messages.
class CTarnisvcView::TipFilter : public QObject {
  public:
    explicit TipFilter(CTarnisvcView *view) : QObject(view), view_(view) {}
    bool eventFilter(QObject *object, QEvent *event) override {
        // Nothing may unwind into Qt's dispatch.
        try {
            return view_->PreTranslateMessage(object, event);
        } catch (...) {
            return false;
        }
    }

  private:
    CTarnisvcView *view_;
};

BlockCaptureHooks &blockCaptureHooks() { return captureHooks; }

// ---- Creation and destruction -----------------------------------------------------

CTarnisvcView::CTarnisvcView(QWidget *parent) : QScrollArea(parent) {
    // The canvas scrolls its own contents; the bars show the compound's
    // scroll state instead of moving the widget.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    registerBlockWindowClasses();
    canvasOverlayPainter = paintViewOverlay;
    connectorEditHooks().rearmOnCanvas = rearmAddConnector;
    installSliderTrackHooks();
    installBlockMenus();
    installBlockMouseHooks();
    installConnectorProperties();
    // A wire dragged past the edge scrolls the canvas like a block.
    if (!wartWindowHooks().autoScroll)
        wartWindowHooks().autoScroll = [](int x, int y, int *dx, int *dy) {
            QPoint moved;
            if (CTarnisvcView *view = getCanvasView()) view->autoScroll(QPoint(x, y), &moved);
            *dx = moved.x();
            *dy = moved.y();
        };
}

CTarnisvcView::~CTarnisvcView() {
    OnDestroy();
    gfreeIfSet(m_pBackground);
    m_pBackground = nullptr;
}

int CTarnisvcView::OnCreate() {
    if (!m_strBackground.empty()) {
        gfreeIfSet(m_pBackground);
        m_pBackground = loadBitmapFile(m_strBackground.c_str());
    }
    if (!widget()) setWidget(new CCanvasWidget);
    CCanvasWidget *canvasWidget = canvas();
    if (!canvasWidget) return -1;
    created_ = true;
    if (hostStartupHooks().updateDiagramColors) hostStartupHooks().updateDiagramColors();
    setCanvasWindow(canvasWidget->handle(), &canvasWidget->drawContext());
    m_nViewFlags |= VF_TOOL_TIPS;
    if (!tipFilter_ && qApp) {
        tipFilter_ = new TipFilter(this);
        qApp->installEventFilter(tipFilter_);
    }
    return 0;
}

void CTarnisvcView::OnDestroy() {
    if (tipFilter_) {
        if (qApp) qApp->removeEventFilter(tipFilter_);
        delete tipFilter_;
        tipFilter_ = nullptr;
    }
    m_nViewFlags &= ~VF_TOOL_TIPS;
    m_hTipWnd = nullptr;
    // Only this view's canvas stops being the canvas: the frame that goes
    // may already have handed the canvas to the diagram that stays.
    if (CCanvasWidget *canvasWidget = canvas())
        if (getCanvasWindow() && getCanvasWindow() == canvasWidget->handle())
            setCanvasWindow(nullptr, nullptr);
    if (frame_) {
        frame_->forgetView(this);
        frame_ = nullptr;
    }
    if (getCurrentView() == this) setCurrentView(nullptr);
    created_ = false;
}

CCanvasWidget *CTarnisvcView::canvas() const { return qobject_cast<CCanvasWidget *>(widget()); }

// ---- Size and scrolling --------------------------------------------------------------

// The scroll area's own layout would reset the bars to the widget's size.
bool CTarnisvcView::event(QEvent *event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange)
        return QAbstractScrollArea::event(event);
    return QScrollArea::event(event);
}

bool CTarnisvcView::eventFilter(QObject *object, QEvent *event) {
    return QAbstractScrollArea::eventFilter(object, event);
}

void CTarnisvcView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    CCanvasWidget *canvasWidget = canvas();
    if (!canvasWidget) return;
    canvasWidget->setGeometry(0, 0, viewport()->width(), viewport()->height());
    if (getCanvasWindow() == canvasWidget->handle())
        resizeCanvas(canvasWidget->width(), canvasWidget->height());
    canvasWidget->update();
}

void CTarnisvcView::scrollContentsBy(int dx, int dy) {
    if (dx) OnHScroll(horizontalScrollBar()->value());
    if (dy) OnVScroll(verticalScrollBar()->value());
}

void CTarnisvcView::OnHScroll(int pos) { canvasScrollBarMoved(true, pos); }
void CTarnisvcView::OnVScroll(int pos) { canvasScrollBarMoved(false, pos); }

// ---- Keys -----------------------------------------------------------------------------

void CTarnisvcView::OnChar(int ch) {
    if (ch != 's') return;
    Node *node = m_pCaptureNode;
    if (!node || node->kind != kPlotKind || !node->typeRecord) return;
    if (size_t(gsize(node->typeRecord)) < sizeof(PlotRecord)) return;
    static_cast<PlotRecord *>(node->typeRecord)->miscFlags ^= kPlotSnapToData;
}

// ---- Tool tips -------------------------------------------------------------------------

QString blockTipText(TnWindow window) {
    Node *node = blockOfWindow(window);
    if (!node || node->kind == kCommentKind) return {};
    QString text = QString::fromUtf8(getNodeTypeName(node));
    if (node->name && node->name[0]) {
        if (!text.isEmpty()) text += u' ';
        text += QString::fromUtf8(node->name);
    }
    return text;
}

// The block or tab window (a child window of this view's canvas) that
// holds the widget, or null.
TnWindow CTarnisvcView::blockOrTabWindowAt(QObject *object) const {
    CCanvasWidget *canvasWidget = canvas();
    auto *widget = qobject_cast<QWidget *>(object);
    if (!canvasWidget || !widget) return nullptr;
    for (QWidget *w = widget; w && w != canvasWidget; w = w->parentWidget()) {
        TnWindow window = tn::ui::windowHandle(w);
        if (window && tn::ui::getParentWindow(window) == canvasWidget->handle())
            return blockOfWindow(window) ? window : nullptr;
    }
    return nullptr;
}

bool CTarnisvcView::PreTranslateMessage(QObject *object, QEvent *event) {
    QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && object == canvas()) {
        auto *key = static_cast<QKeyEvent *>(event);
        handleViewKey(key->key(), key->isAutoRepeat(), key->modifiers());
        QString text = key->text();
        if (text.size() == 1) OnChar(text.at(0).unicode());
        return false;
    }
    if (!(m_nViewFlags & VF_TOOL_TIPS)) return false;
    // Qt drops moves over windows that do not track the mouse; entering a
    // window stands for the first move over it.
    bool mouse = type == QEvent::MouseMove || type == QEvent::Enter ||
                 type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                 type == QEvent::MouseButtonDblClick;
    if (!mouse && type != QEvent::ToolTip) return false;
    TnWindow window = blockOrTabWindowAt(object);
    if (!window) return false;
    if (type == QEvent::ToolTip) {
        // The tip of the window the mouse last moved over.
        if (window == m_hTipWnd && tipActive_ && !tipText_.isEmpty())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tipText_,
                               static_cast<QWidget *>(object));
        else
            QToolTip::hideText();
        return true;
    }
    if (type == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        tipActive_ = false;
        QToolTip::hideText();
        return false;
    }
    if (window != m_hTipWnd) {
        QToolTip::hideText();
        m_hTipWnd = window;
        tipText_ = blockTipText(window);
        tipActive_ = !tipText_.isEmpty();
    }
    return false;
}

// ---- Embedded objects --------------------------------------------------------------------

// There is no object server on this system: nothing can be created from
// the Insert Object choices, so the command says so.
void CTarnisvcView::insertOleObject() {
    if (m_bInsertFromFile) {
        m_bInsertFromFile = false;
        std::string file = std::move(m_strInsertFile);
        m_strInsertFile.clear();
        insertMathcadObject(this, file.c_str());
        return;
    }
    showBox(kFailedToCreateObject);
}

void openOleObjectBlock(CTarnisvcView *view, Node *node) {
    if (!node) return;
    if (!oleBlockHasItem(node)) {
        if (view) view->insertOleObject();
        return;
    }
    // A package is an ordinary file: the desktop opens it.
    CTarnisvcDoc *document = CTarnisvcDoc::fromFrame(getActiveDiagramFrame());
    const tn::ole::CompoundFile *storage = nullptr;
    if (document && document->rootStorage()) storage = &*document->rootStorage();
    if (openOlePackage(node, storage) != OleOpenResult::NotPackage) return;
    char text[256];
    std::snprintf(text, sizeof text, kCannotOpenObject, oleObjectTypeName(node).c_str());
    showBox(text);
}

// The program id "Mathcad" names no class here: Mathcad is no program of
// this system.
void insertMathcadObject(CTarnisvcView *, const char *) { showBox(kNoMathcadServer); }

// ---- Views of the frames ---------------------------------------------------------------

CTarnisvcView *getCanvasView() { return getCurrentView(); }

CTarnisvcView *getActiveViewWindow() {
    CChildFrame *frame = getActiveDiagramFrame();
    return frame ? frame->view() : nullptr;
}

// ---- Mouse capture of plot blocks ------------------------------------------------------

void beginBlockCapture(Node *node, int mode) {
    CTarnisvcView *view = getCanvasView();
    if (!view || !node) return;
    view->m_pCaptureNode = node;
    view->m_nCaptureMode = mode;
    if (captureHooks.begin) captureHooks.begin(node, mode);
}

int endBlockCapture() {
    CTarnisvcView *view = getCanvasView();
    if (!view || !view->m_pCaptureNode) return 0;
    Node *node = view->m_pCaptureNode;
    view->m_pCaptureNode = nullptr;
    view->m_nCaptureMode = 0;
    if (captureHooks.end) captureHooks.end(node);
    return 1;
}
