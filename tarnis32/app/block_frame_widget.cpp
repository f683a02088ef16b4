/*
 * Draws a window frame inside an ordinary widget and turns mouse input on it into commands or
 * geometry changes. The style word, the maximised flag and the font decide grip width and caption
 * height, and the part rectangles are computed from these on demand, so painting and hit testing
 * agree. A press on a caption or grip records the area, the global pointer position and the
 * starting geometry; moves derive a new geometry from that record, and the release clears it.
 * Client-area events go to the virtual client hooks instead.
 */
#include "tarnis32/app/block_frame_widget.h"

#include "tarnis32/app/window_styles.h"

#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

BlockFrameWidget::BlockFrameWidget(QWidget *parent) : QWidget(parent) {
    // Without tracking, move events arrive only while a button is held, so mouseMoveEvent does not
    // run on plain hovering.
    setMouseTracking(false);
}

// The style must be stored before followFrame(), which reads it through gripWidth() and
// captionHeight().
void BlockFrameWidget::setFrameStyle(uint32_t style) {
    style_ = style;
    followFrame();
    update();
}

void BlockFrameWidget::setTitle(const QString &title) {
    title_ = title;
    if (hasCaption()) update(captionRect());
}

void BlockFrameWidget::changeEvent(QEvent *event) {
    // Comparing with title_ avoids a needless repaint. setTitle() leaves the window title alone,
    // so this cannot recurse.
    if (event->type() == QEvent::WindowTitleChange && windowTitle() != title_) setTitle(windowTitle());
    if (event->type() == QEvent::FontChange) followFrame();
    QWidget::changeEvent(event);
}

void BlockFrameWidget::followFrame() {
    int g = gripWidth();
    // With a sizing frame and a font 16 pixels high, the caption is 20 and the margins become 4,
    // 24, 4, 4.
    setContentsMargins(g, g + captionHeight(), g, g);
}

bool BlockFrameWidget::hasCaption() const {
    // WS_CAPTION combines two bits in Win32, so the whole mask is compared; a plain border bit
    // must not count as a caption.
    return (style_ & WS_CAPTION) == WS_CAPTION;
}
bool BlockFrameWidget::hasSizingFrame() const {
    return (style_ & WS_THICKFRAME) && !maximized_;
}

void BlockFrameWidget::setFrameMaximized(bool maximized) {
    maximized_ = maximized;
    followFrame();
    update();
}

int BlockFrameWidget::captionHeight() const {
    return hasCaption() ? fontMetrics().height() + 4 : 0;
}
int BlockFrameWidget::gripWidth() const {
    return hasSizingFrame() ? 4 : 0;
}

QRect BlockFrameWidget::captionRect() const {
    int g = gripWidth();
    return QRect(g, g, qMax(0, width() - 2 * g), captionHeight());
}

QRect BlockFrameWidget::sysMenuButtonRect() const {
    // The null rectangle contains no point and is not valid, so hit testing and painting need no
    // style check of their own.
    if (!hasCaption() || !(style_ & WS_SYSMENU)) return QRect();
    QRect caption = captionRect();
    int side = caption.height() - 4;
    return QRect(caption.left() + 2, caption.top() + 2, side, side);
}

QRect BlockFrameWidget::maximizeButtonRect() const {
    if (!hasCaption() || !(style_ & WS_MAXIMIZEBOX)) return QRect();
    QRect caption = captionRect();
    int side = caption.height() - 4;
    // QRect::right() is the last pixel inside. With caption.right() 195 and side 16 the button
    // spans 178 to 193, leaving the same two-pixel gap as on the left.
    return QRect(caption.right() - 1 - side, caption.top() + 2, side, side);
}

QRect BlockFrameWidget::clientRect() const {
    int g = gripWidth();
    QRect client(g, g + captionHeight(), width() - 2 * g, height() - 2 * g - captionHeight());
    // A window smaller than its frame gives an empty client area rather than a negative size.
    if (client.width() < 0) client.setWidth(0);
    if (client.height() < 0) client.setHeight(0);
    return client;
}

BlockFrameWidget::HitArea BlockFrameWidget::frameHitTest(const QPoint &p) const {
    if (hasSizingFrame()) {
        int g = gripWidth();
        // Corners take a little more than the grip so they are easy to hit.
        int corner = g + 6;
        bool left = p.x() < g, right = p.x() >= width() - g;
        bool top = p.y() < g, bottom = p.y() >= height() - g;
        bool nearLeft = p.x() < corner, nearRight = p.x() >= width() - corner;
        bool nearTop = p.y() < corner, nearBottom = p.y() >= height() - corner;
        // Corners are tested before edges, which would otherwise claim their points. A corner
        // still needs one coordinate inside the grip: with grip 4 and corner 10, (8,2) is top
        // left, but (8,8) is not on the frame.
        if ((top && nearLeft) || (left && nearTop)) return HitTopLeft;
        if ((top && nearRight) || (right && nearTop)) return HitTopRight;
        if ((bottom && nearLeft) || (left && nearBottom)) return HitBottomLeft;
        if ((bottom && nearRight) || (right && nearBottom)) return HitBottomRight;
        if (left) return HitLeft;
        if (right) return HitRight;
        if (top) return HitTop;
        if (bottom) return HitBottom;
    }
    // The buttons lie inside the caption, so they have to be tested first.
    if (sysMenuButtonRect().contains(p)) return HitSysMenuButton;
    if (maximizeButtonRect().contains(p)) return HitMaximizeButton;
    if (hasCaption() && captionRect().contains(p)) return HitCaption;
    return HitClient;
}

QList<QPair<QString, int>> BlockFrameWidget::systemMenuEntries() const {
    QList<QPair<QString, int>> entries;
    // Moving and sizing are done with the mouse (the grips, the block's drag).
    entries.append({QStringLiteral("&Restore"), SC_RESTORE});
    if (style_ & WS_MAXIMIZEBOX) entries.append({QStringLiteral("Ma&ximize"), SC_MAXIMIZE});
    return entries;
}

void BlockFrameWidget::paintFrame(QPainter &painter) const {
    if (hasSizingFrame()) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().color(QPalette::Button));
        // A one-pixel pen draws the right and bottom lines at left + width and top + height, so
        // the rectangle is shrunk by one to stay visible.
        QRect outer = rect().adjusted(0, 0, -1, -1);
        painter.drawRect(outer);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(
            outer.adjusted(gripWidth() - 1, gripWidth() - 1, 1 - gripWidth(), 1 - gripWidth()));
    }
    if (!hasCaption()) return;
    QRect caption = captionRect();
    painter.fillRect(caption, palette().color(isEnabled() ? QPalette::Highlight : QPalette::Mid));
    painter.setPen(palette().color(QPalette::HighlightedText));
    QRect text = caption.adjusted(4, 0, -4, 0);
    if (QRect menu = sysMenuButtonRect(); menu.isValid()) {
        painter.fillRect(menu, palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawLine(menu.left() + 2, menu.center().y(), menu.right() - 2, menu.center().y());
        text.setLeft(menu.right() + 4);
    }
    if (QRect max = maximizeButtonRect(); max.isValid()) {
        painter.fillRect(max, palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.setBrush(Qt::NoBrush);
        QRect box = max.adjusted(2, 2, -3, -3);
        if (maximized_) box.adjust(2, 2, 0, 0);
        painter.drawRect(box);
        text.setRight(max.left() - 4);
    }
    // The button drawing may have changed the pen, so the title colour is set again.
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title_);
}

void BlockFrameWidget::openSystemMenu(const QPoint &at) {
    QMenu menu(this);
    for (const auto &entry : systemMenuEntries()) {
        if (entry.second == 0) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(entry.first);
        action->setData(entry.second);
    }
    // exec() returns null when the menu is dismissed, and then no command is sent.
    if (QAction *chosen = menu.exec(mapToGlobal(at))) sysCommand(chosen->data().toInt());
}

void BlockFrameWidget::mousePressEvent(QMouseEvent *event) {
    QPoint p = event->position().toPoint();
    HitArea area = frameHitTest(p);
    switch (area) {
    case HitClient:
        clientMousePress(event);
        return;
    case HitSysMenuButton:
        openSystemMenu(sysMenuButtonRect().bottomLeft());
        return;
    case HitMaximizeButton:
        if (event->button() == Qt::LeftButton) sysCommand(maximized_ ? SC_RESTORE : SC_MAXIMIZE);
        return;
    case HitCaption:
        if (event->button() == Qt::RightButton) {
            openSystemMenu(p);
            return;
        }
        [[fallthrough]];
    default:
        // Left and middle presses on the caption also arrive here; only the left button starts a
        // drag, and only if the hook allows it.
        if (event->button() != Qt::LeftButton || !frameDragAllowed(area)) return;
        dragArea_ = area;
        dragStart_ = event->globalPosition().toPoint();
        dragGeometry_ = geometry();
        frameDragStarted(area);
        return;
    }
}

void BlockFrameWidget::mouseMoveEvent(QMouseEvent *event) {
    if (dragArea_ == HitClient) {
        clientMouseMove(event);
        return;
    }
    // The offset is always taken from the press, not from the previous move, so clamping or
    // skipped events do not build up an error.
    QPoint delta = event->globalPosition().toPoint() - dragStart_;
    QRect g = dragGeometry_;
    QSize least = minimumTrackSize();
    // Each helper moves one side and stops at the minimum size, keeping the opposite side fixed.
    // With right 199 and a least width of 50, left stops at 150, and 150 to 199 is 50 pixels.
    auto moveLeft = [&] { g.setLeft(qMin(g.left() + delta.x(), g.right() + 1 - least.width())); };
    auto moveRight = [&] { g.setRight(qMax(g.right() + delta.x(), g.left() + least.width() - 1)); };
    auto moveTop = [&] { g.setTop(qMin(g.top() + delta.y(), g.bottom() + 1 - least.height())); };
    auto moveBottom = [&] {
        g.setBottom(qMax(g.bottom() + delta.y(), g.top() + least.height() - 1));
    };
    switch (dragArea_) {
    case HitCaption:
        g.translate(delta);
        break;
    case HitLeft:
        moveLeft();
        break;
    case HitRight:
        moveRight();
        break;
    case HitTop:
        moveTop();
        break;
    case HitBottom:
        moveBottom();
        break;
    case HitTopLeft:
        moveTop(), moveLeft();
        break;
    case HitTopRight:
        moveTop(), moveRight();
        break;
    case HitBottomLeft:
        moveBottom(), moveLeft();
        break;
    case HitBottomRight:
        moveBottom(), moveRight();
        break;
    default:
        break;
    }
    // Nothing is requested while the result equals the current geometry, for instance when the
    // pointer moves on past the minimum size.
    if (g != geometry()) frameResizeRequested(g);
}

void BlockFrameWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (dragArea_ != HitClient) {
        // The area is cleared before the hook runs, so frameDragEnded() already sees the widget as
        // not dragging.
        dragArea_ = HitClient;
        frameDragEnded();
        return;
    }
    clientMouseRelease(event);
}

void BlockFrameWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    HitArea area = frameHitTest(event->position().toPoint());
    // Without a maximise box, a double click on the caption does nothing.
    if (area == HitCaption && (style_ & WS_MAXIMIZEBOX)) {
        sysCommand(maximized_ ? SC_RESTORE : SC_MAXIMIZE);
        return;
    }
    if (area == HitClient) clientMouseDoubleClick(event);
}
