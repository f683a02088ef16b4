#include "tarnis32/view3d/ui/view3d_windows.h"

#include "platform/gfx3d/gl_device.h"
#include "platform/gfx3d/gl_view.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/view3d/mesh_textures.h"
#include "tarnis32/view3d/plot3d_view.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstring>
#include <unordered_map>

using namespace gfx3d;

namespace {

QFont (*fontMaker)(const LOGFONT &) = nullptr;

constexpr const char *kViewName = "tn3DView";

unsigned keyState(const QMouseEvent *e) {
    unsigned keys = 0;
    Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) keys |= kMkLButton;
    if (b & Qt::RightButton) keys |= kMkRButton;
    if (b & Qt::MiddleButton) keys |= kMkMButton;
    if (e->modifiers() & Qt::ShiftModifier) keys |= kMkShift;
    if (e->modifiers() & Qt::ControlModifier) keys |= kMkControl;
    return keys;
}

// The font a view's description stands for; the program's font for a
// description without a face.
QFont plot3DFont(const LOGFONT *description) {
    if (!description || !description->lfFaceName[0] || !fontMaker) return QApplication::font();
    return fontMaker(*description);
}

// The texts of a plot's frame (tick numbers, titles, the light's) drawn
// in the view's font.
void paintPlot3DTexts(QPainter &painter, const std::vector<Plot3DText> &texts, const LOGFONT &font) {
    painter.setFont(plot3DFont(&font));
    for (const Plot3DText &t : texts) {
        painter.setPen(QColor::fromRgb(QRgb(t.color | 0xFF000000u)));
        painter.drawText(QRect(t.left, t.top, 1, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(t.text));
    }
}

Plot3DTextSize measureText(const LOGFONT *font, const char *text) {
    QFontMetrics metrics(plot3DFont(font));
    QRect r = metrics.boundingRect(QRect(0, 0, 1, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromUtf8(text));
    return {r.width(), r.height()};
}

// Over the OpenGL window, transparent to the mouse: the plot's texts.
class Plot3DTextLayer : public QWidget {
public:
    Plot3DTextLayer(QWidget *host, Node *node) : QWidget(host), node_(node) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(host->contentsRect());
    }
    // Repaints only when the frame's texts changed: each repaint composes
    // the window again.
    void follow() {
        CPlot3DView *view = plot3DView(node_);
        if (!view) return;
        bool same = view->texts.size() == shown_.size() &&
                    std::memcmp(&font_, &view->fontDescription, sizeof font_) == 0;
        for (size_t i = 0; same && i < shown_.size(); ++i)
            same = shown_[i].text == view->texts[i].text && shown_[i].left == view->texts[i].left &&
                   shown_[i].top == view->texts[i].top && shown_[i].color == view->texts[i].color;
        if (same) return;
        shown_ = view->texts;
        font_ = view->fontDescription;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        paintPlot3DTexts(painter, shown_, font_);
    }

private:
    Node *node_;
    std::vector<Plot3DText> shown_;
    LOGFONT font_{};
};

// The OpenGL window of one block: fills its host's client area (under the
// caption) and passes the mouse to the view.
class View3DWindow : public GlView3D {
public:
    View3DWindow(QWidget *host, Node *node) : GlView3D(host), node_(node) {
        setObjectName(kViewName);
        setGeometry(host->contentsRect());
        host->installEventFilter(this);
        if (node_->kind == kKindPlot3DBlock) {
            texts_ = new Plot3DTextLayer(host, node_);
            texts_->show();
            connect(this, &QOpenGLWidget::frameSwapped, texts_, [this] { texts_->follow(); });
        }
        onPaint = [this] {
            if (node_->kind == kKindAnimation3DBlock) paintAnimation3DView(nullptr, node_, nullptr);
            if (node_->kind == kKindPlot3DBlock) {
                paintPlot3DView(nullptr, node_, nullptr);
                texts_->follow();
            }
        };
    }
    ~View3DWindow() override { delete texts_; }
    Plot3DTextLayer *textLayer() const { return texts_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() &&
            (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange)) {
            setGeometry(parentWidget()->contentsRect());
            if (texts_) texts_->setGeometry(parentWidget()->contentsRect()), texts_->raise();
        }
        return GlView3D::eventFilter(watched, event);
    }
    // The view takes Ctrl with the left or right button and the middle
    // button; other presses are the block window's (select, move, the
    // properties on a right click or a double click), so they go on to it.
    void mousePressEvent(QMouseEvent *e) override {
        View3DPoint p{int(e->position().x()), int(e->position().y())};
        const bool control = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
        if (e->button() == Qt::LeftButton && control && !shift)
            mouseDown3DView(node_, &p);
        else if ((e->button() == Qt::RightButton && control) || e->button() == Qt::MiddleButton)
            startDrag3DView(node_, &p);
        else
            e->ignore();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override {
        if (e->button() == Qt::MiddleButton || (e->modifiers() & Qt::ControlModifier))
            mousePressEvent(e);
        else
            e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton) mouseUp3DView(node_);
        if (!e->buttons())
            if (View3DRecord *rec = view3DRecord(node_)) rec->state &= ~kView3DDragging;
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        View3DRecord *rec = view3DRecord(node_);
        if (!rec || !(rec->state & kView3DDragging)) return; // moves count only while dragging
        View3DPoint p{int(e->position().x()), int(e->position().y())};
        mouseMove3DView(node_, &p, keyState(e));
    }
    void wheelEvent(QWheelEvent *e) override {
        mouseWheel3DView(node_, e->angleDelta().y());
        e->accept();
    }

private:
    Node *node_;
    Plot3DTextLayer *texts_ = nullptr;
};

// The block each open view's window belongs to.
std::unordered_map<TnWindow, Node *> &viewBlocks() {
    static std::unordered_map<TnWindow, Node *> blocks;
    return blocks;
}

View3DWindow *viewWindowOf(TnWindow window) {
    QWidget *host = tn::ui::windowWidget(window);
    return host ? host->findChild<View3DWindow *>(kViewName, Qt::FindDirectChildrenOnly) : nullptr;
}

View3DWindow *makeViewWindow(TnWindow window) {
    if (View3DWindow *existing = viewWindowOf(window)) return existing;
    QWidget *host = tn::ui::windowWidget(window);
    auto it = viewBlocks().find(window);
    Node *node = it != viewBlocks().end() ? it->second : nullptr;
    if (!host || !node) return nullptr;
    auto *view = new View3DWindow(host, node);
    view->show();
    if (view->textLayer()) view->textLayer()->raise();
    return view;
}

bool createShared() { return openGLAvailable(); }

std::unique_ptr<Device3D> createDevice(TnWindow window, int, int) {
    View3DWindow *view = makeViewWindow(window);
    if (!view) return nullptr;
    auto device = std::make_unique<GlDevice>(view);
    view->attachDevice(device.get());
    return device;
}

void retargetDevice(Device3D *device, TnWindow window) {
    auto *gl = dynamic_cast<GlDevice *>(device);
    View3DWindow *view = makeViewWindow(window);
    if (gl && view) view->attachDevice(gl);
}

bool getClientRect(TnWindow window, RECT *out) {
    QWidget *host = tn::ui::windowWidget(window);
    if (!host) return false;
    // A minimised block keeps its size: the client area of the restored
    // window, under its caption and inside its frame.
    QRect client = host->contentsRect();
    QPoint origin = host->mapToGlobal(client.topLeft());
    *out = RECT{origin.x(), origin.y(), origin.x() + client.width(), origin.y() + client.height()};
    return true;
}

void setWindowText(TnWindow window, const char *text) {
    QWidget *host = tn::ui::windowWidget(window);
    if (host) host->setWindowTitle(QString::fromUtf8(text));
}

void showMessage(const char *text) { winMsg("%s", text); }

void setWaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void invalidate(TnWindow window) {
    if (View3DWindow *view = viewWindowOf(window)) view->update();
}

// The window is going: a block that stays keeps its view suspended.
void closeViewOfWindow(Node *node) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec) return;
    if (!(node->flags3 & NF3_REMOVED)) rec->state |= kView3DSuspended;
    close3DView(node);
    if (rec->window) viewBlocks().erase(rec->window);
    rec->window = nullptr;
}

void openViewOfWindow(Node *node) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec) return;
    if (!rec->window) rec->window = node->window;
    viewBlocks()[rec->window] = node;
    open3DView(node);
}

// A new size of the block window: the device follows at the next paint.
void resetViewOfWindow(Node *node) {
    View3DRecord *rec = view3DRecord(node);
    if (!rec || !rec->view || !(rec->state & kView3DOpen)) return;
    // A plot's texts follow the program's font as it is now.
    if (CPlot3DView *plot = plot3DView(node)) plot->CreateFont(true);
    rec->view->SetUpDevice(rec->window);
    rec->view->ResizeView();
    invalidate(rec->window);
}

// The block drawn into a printer or an image: the scene as the window shows
// it, rendered off screen. On screen the OpenGL window covers the block.
void paintAnimation3DBlock(tn::ui::DrawContext *dc, Node *node, const RECT *rect, int) {
    QPainter *painter = dc ? dc->painter() : nullptr;
    if (!painter || !painter->device() || painter->device()->devType() == QInternal::Widget) return;
    QImage image = grab3DViewImage(node);
    if (!image.isNull()) dc->drawImage(rect->left, rect->top, rect->right, rect->bottom, image);
}

// Mesh textures through Qt's image readers (BMP, PNG, JPEG, TGA and more).
bool readMeshImage(const std::string &path, Texture *out) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return false;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    out->width = image.width();
    out->height = image.height();
    out->rgba.resize(size_t(out->width) * size_t(out->height) * 4);
    for (int y = 0; y < out->height; ++y)
        std::memcpy(out->rgba.data() + size_t(y) * out->width * 4, image.constScanLine(y), size_t(out->width) * 4);
    return true;
}

} // namespace

void installView3DWindows() {
    View3DPlatform &p = view3DPlatform();
    p.createShared = createShared;
    p.releaseShared = [] {};
    p.createDevice = createDevice;
    p.retargetDevice = retargetDevice;
    p.getClientRect = getClientRect;
    p.setWindowText = setWindowText;
    p.showMessage = showMessage;
    p.setWaitCursor = setWaitCursor;
    p.invalidate = invalidate;
    setPlot3DTextMeasurer(measureText);
    setMeshImageReader(readMeshImage);
}

View3DBlockWindowOps view3DBlockWindowOps() {
    return {openViewOfWindow, closeViewOfWindow, resetViewOfWindow, paintAnimation3DBlock};
}

void setView3DFontMaker(QFont (*maker)(const LOGFONT &description)) {
    fontMaker = maker;
}

QImage grab3DViewImage(Node *block) {
    View3DRecord *rec = view3DRecord(block);
    View3DWindow *view = rec && rec->window ? viewWindowOf(rec->window) : nullptr;
    if (!view) return QImage();
    QImage image = view->grabImage();
    // A plot's texts lie over the frame.
    if (CPlot3DView *plot = plot3DView(block); plot && !image.isNull()) {
        QPainter painter(&image);
        paintPlot3DTexts(painter, plot->texts, plot->fontDescription);
    }
    return image;
}

static const bool view3DWindowsInstalled = (installView3DWindows(), true);
