/*
 * Shows a tutorial message as a shaped child widget holding a rich-text editor, and in design mode
 * lets the mouse move and reshape it. The shape is stored in unscrolled diagram coordinates;
 * subtracting the scroll origin gives view coordinates, used for the widget's position, the mouse
 * and the arrow tracker, while masks and most painting subtract the window rectangle's corner
 * instead. Edits go straight into the message's shape, after which the window rectangle is
 * computed, the widget placed and its mask rebuilt, in that order. Text returns to the message
 * only when it is saved or the window is destroyed.
 */
#include "mentor/ui/balloon_window.h"

#include "mentor/tutorial_block.h"
#include "tarnis32/app/rtf_text.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <algorithm>

namespace {

constexpr int kHandle = 8;

QColor fromColorRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

Qt::CursorShape cursorShape(BalloonCursor c) {
    switch (c) {
    case BalloonCursor::SizeNESW: return Qt::SizeBDiagCursor;
    case BalloonCursor::SizeNWSE: return Qt::SizeFDiagCursor;
    case BalloonCursor::SizeWE: return Qt::SizeHorCursor;
    case BalloonCursor::SizeNS: return Qt::SizeVerCursor;
    case BalloonCursor::SizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

// BRect excludes its right and bottom edges while QRect's corner points are inclusive, hence the
// minus one: left 0 and right 100 become columns 0 to 99, still 100 wide.
QRect toQRect(const BRect &r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

// Takes 50 from each colour channel modulo 256, so the frame differs from any background. White
// 0xFFFFFF gives 0xCDCDCD, and a dark channel wraps to a bright one: 16 becomes 222.
uint32_t designFrameColor(uint32_t background) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) out |= (((background >> shift) & 0xFF) + 256 - 50) % 256 << shift;
    return out;
}

// ---- Text control ----------------------------------------------------------------

CBalloonTextEdit::CBalloonTextEdit(CMessageBalloonWindow *balloon, QWidget *parent)
    : QTextEdit(parent), balloon_(balloon) {
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptRichText(true);
}

// Switches the effect off when the whole selection has it and on otherwise, so a mixed selection
// becomes uniform at the first use. Without a selection the format at the cursor decides.
void CBalloonTextEdit::toggleEffect(Effect effect) {
    QTextCursor cursor = textCursor();
    auto has = [effect](const QTextCharFormat &f) {
        switch (effect) {
        case Bold: return f.fontWeight() >= QFont::Bold;
        case Italic: return f.fontItalic();
        default: return f.fontUnderline();
        }
    };
    // Uniform over the selection: every character has it, or none has.
    bool all = true, none = true;
    if (cursor.hasSelection()) {
        QTextCursor probe(document());
        // A cursor's charFormat describes the character before it, so the probe starts one past
        // the selection start and includes the selection end.
        for (int at = cursor.selectionStart() + 1; at <= cursor.selectionEnd(); ++at) {
            probe.setPosition(at);
            (has(probe.charFormat()) ? none : all) = false;
        }
    } else {
        (has(cursor.charFormat()) ? none : all) = false;
    }
    bool on = all && !none ? false : true;
    QTextCharFormat change;
    switch (effect) {
    case Bold: change.setFontWeight(on ? QFont::Bold : QFont::Normal); break;
    case Italic: change.setFontItalic(on); break;
    case Underline: change.setFontUnderline(on); break;
    }
    cursor.mergeCharFormat(change);
    // textCursor() returned a copy. With no selection the merge changes only that copy's format,
    // so it must be handed back for the next typed character to use it.
    setTextCursor(cursor);
    setFocus();
}

void CBalloonTextEdit::setAlignment(Qt::Alignment alignment) {
    QTextEdit::setAlignment(alignment);
}

void CBalloonTextEdit::setBullets(bool on) {
    QTextCursor cursor = textCursor();
    if (on) {
        cursor.createList(QTextListFormat::ListDisc);
    } else if (QTextList *list = cursor.currentList()) {
        // Only the block at the cursor leaves the list. Its format is read after the removal, so
        // that setting it back does not restore the list membership; the indent is cleared because
        // a removed block keeps the list's indentation.
        list->remove(cursor.block());
        QTextBlockFormat plain = cursor.blockFormat();
        plain.setIndent(0);
        cursor.setBlockFormat(plain);
    }
}

// ---- Balloon window --------------------------------------------------------------

CMessageBalloonWindow::CMessageBalloonWindow(CMessageBalloon *balloon, QWidget *parent)
    : QWidget(parent), balloon_(balloon), text_(new CBalloonTextEdit(this, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::ClickFocus);
    // Moves without a pressed button must arrive too, for the hover cursor in mouseMoveEvent.
    setMouseTracking(true);
    QPalette p = text_->palette();
    p.setColor(QPalette::Base, fromColorRef(balloon->backgroundColor));
    text_->setPalette(p);
    readRtf(balloon->shape.text, text_->document());
    // Filling the document can mark it as modified. Clearing the mark lets saveText tell real
    // edits from the initial load.
    text_->document()->setModified(false);
    text_->setReadOnly(!designMode());
}

CMessageBalloonWindow::~CMessageBalloonWindow() {
    // Taken down with the diagram's canvas: the text goes back to the
    // message, and the message no longer holds this window.
    saveText();
    // Both the Qt parent and the message can delete this widget. When the parent does it, the
    // pointer is released rather than reset, since a reset would delete this object a second time.
    // The message must still be alive here.
    if (balloon_->window.get() == this) (void)balloon_->window.release();
}

bool CMessageBalloonWindow::designMode() const {
    // A balloon without an owner record counts as not being in design mode.
    return balloon_->owner && (balloon_->owner->flags & TF_DESIGN);
}

void CMessageBalloonWindow::saveText() {
    // A text nobody edited is kept as it was read.
    if (text_->document()->isModified()) {
        balloon_->shape.text = writeRtf(text_->document());
        text_->document()->setModified(false);
    }
}

// The host packs x in the low 16 bits and y in the next 16: 0x00320064 is (100, 50). A negative
// reply is treated as no scrolling.
QPoint CMessageBalloonWindow::scrollOrigin() const {
    intptr_t packed = tarnisRequest(TRQ_GET_SCROLL_ORIGIN, nullptr, 0);
    if (packed < 0) return {};
    return QPoint(int(packed & 0xFFFF), int((packed >> 16) & 0xFFFF));
}

// Needs an up-to-date windowRect, so computeWindowRect comes first after a shape change. A left
// edge of 300 with a scroll of 100 puts the widget at 200 in the view.
void CMessageBalloonWindow::positionWindow() {
    const BRect &w = balloon_->shape.windowRect;
    setGeometry(toQRect(w).translated(-scrollOrigin()));
    raise();
}

void CMessageBalloonWindow::updateRegions() {
    const BalloonShape &s = balloon_->shape;
    const QPoint origin(s.windowRect.left, s.windowRect.top);
    QRect box = toQRect(s.box).translated(-origin);
    QPainterPath path;
    // The painted border runs one pixel beyond the box's last column and row, so the mask is grown
    // by one to keep it visible. The corner radius has to match the one in paintEvent.
    path.addRoundedRect(QRectF(box).adjusted(0, 0, 1, 1), 7.5, 7.5);
    QRegion region(path.toFillPolygon().toPolygon());
    if (s.hasArrow) {
        auto pts = s.arrowPolygon({s.base.x - origin.x(), s.base.y - origin.y()},
                                  {s.tip.x - origin.x(), s.tip.y - origin.y()});
        QPolygon arrow;
        for (const BPoint &p : pts) arrow << QPoint(p.x, p.y);
        region = region.united(QRegion(arrow, Qt::WindingFill));
    }
    setMask(region);
    // The text is inset 10 pixels at the left and top and 15 at the right and bottom: a 200 by 100
    // box leaves 175 by 75.
    text_->setGeometry(box.adjusted(10, 10, -15, -15));
    // During an arrow drag the tracker is kept, so its copy of the box is refreshed here without
    // touching its base, tip or drag state.
    if (arrow_) {
        QPoint scroll = scrollOrigin();
        arrow_->box = {s.box.left - scroll.x(), s.box.top - scroll.y(), s.box.right - scroll.x(),
                       s.box.bottom - scroll.y()};
    }
    update();
}

// Replaces the tracker with one built from the current shape, in view coordinates. It is made even
// for a balloon without an arrow, because a non-null arrow_ is also what enables the mouse
// handling and the painted handles. The copied points go stale when the shape or scroll position
// changes.
void CMessageBalloonWindow::createTrackers() {
    const BalloonShape &s = balloon_->shape;
    QPoint scroll = scrollOrigin();
    arrow_ = std::make_unique<CArrowTracker>(BPoint{s.base.x - scroll.x(), s.base.y - scroll.y()},
                                             BPoint{s.tip.x - scroll.x(), s.tip.y - scroll.y()},
                                             s.halfWidth, kHandle);
    arrow_->orientation = s.orientation;
    arrow_->box = {s.box.left - scroll.x(), s.box.top - scroll.y(), s.box.right - scroll.x(),
                   s.box.bottom - scroll.y()};
}

void CMessageBalloonWindow::setDesignMode(bool on) {
    if (on)
        createTrackers();
    else
        arrow_.reset();
    text_->setReadOnly(!on);
    raise();
    update();
}

// Uses windowRect as it stands, so the caller must have computed it. The tracker is rebuilt only
// if design mode had created one.
void CMessageBalloonWindow::geometryChanged() {
    if (arrow_) createTrackers();
    positionWindow();
    updateRegions();
}

void CMessageBalloonWindow::paintEvent(QPaintEvent *) {
    const BalloonShape &s = balloon_->shape;
    QPainter p(this);
    // The whole rectangle is filled; the mask from updateRegions cuts it to the balloon's outline.
    p.fillRect(rect(), fromColorRef(balloon_->backgroundColor));
    const QPoint origin(s.windowRect.left, s.windowRect.top);
    if (designMode())
        p.setPen(fromColorRef(designFrameColor(balloon_->backgroundColor))),
            p.drawRect(text_->geometry().adjusted(-2, -2, 1, 1));
    if (s.borderShown) {
        p.setPen(fromColorRef(balloon_->borderColor));
        QPainterPath outline;
        QRect box = toQRect(s.box).translated(-origin);
        outline.addRoundedRect(QRectF(box), 7.5, 7.5);
        if (s.hasArrow) {
            auto pts = s.arrowPolygon({s.base.x - origin.x(), s.base.y - origin.y()},
                                      {s.tip.x - origin.x(), s.tip.y - origin.y()});
            QPolygonF arrow;
            for (const BPoint &q : pts) arrow << QPointF(q.x, q.y);
            QPainterPath head;
            head.addPolygon(arrow);
            head.closeSubpath();
            // Uniting the two paths removes the border line where the arrow joins the box.
            outline = outline.united(head);
        }
        p.drawPath(outline);
    }
    if (arrow_) {
        // The box handles and, with an arrow, the base-to-tip line and its handles.
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        QRect box = toQRect(s.box).translated(-origin);
        p.drawRect(box.adjusted(1, 1, -1, -1));
        const int hs = kHandle;
        for (QPoint c : {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft(),
                         QPoint(box.center().x(), box.top()), QPoint(box.right(), box.center().y()),
                         QPoint(box.center().x(), box.bottom()), QPoint(box.left(), box.center().y())}) {
            QRect h(0, 0, hs, hs);
            h.moveCenter(c);
            // Handles are centred on the box edge and clipped to the box, so a top-left one shows
            // 5 by 5 pixels and a bottom-right one 4 by 4. The zones in boxHit reach further in.
            h = h.intersected(box);
            p.fillRect(h, Qt::black);
        }
        if (s.hasArrow) {
            // The tracker works in view coordinates, so the widget's own position is subtracted to
            // paint in it.
            QPoint at = pos();
            p.drawLine(QPoint(arrow_->base.x, arrow_->base.y) - at, QPoint(arrow_->tip.x, arrow_->tip.y) - at);
            for (const BRect &r : {arrow_->baseHandleRect(), arrow_->tipHandleRect()})
                p.fillRect(toQRect(r).translated(-at), Qt::black);
        }
    }
}

// Returns -1 outside the box, 0 to 3 for the corners clockwise from top-left, 4 to 7 for the edge
// middles clockwise from the top, and 8 for the rest, which moves the box. In a 200 by 100 box at
// the origin, (3, 3) gives 0, (99, 3) gives 4 and (50, 3) gives 8. Corners are tested first, so
// they win where zones overlap in a small box.
int CMessageBalloonWindow::boxHit(QPoint view) const {
    const BalloonShape &s = balloon_->shape;
    QRect box = toQRect(s.box).translated(-scrollOrigin());
    if (!box.contains(view)) return -1;
    const int m = kHandle;
    bool left = view.x() < box.left() + m, right = view.x() > box.right() - m;
    bool top = view.y() < box.top() + m, bottom = view.y() > box.bottom() - m;
    bool midX = std::abs(view.x() - box.center().x()) <= m / 2;
    bool midY = std::abs(view.y() - box.center().y()) <= m / 2;
    if (top && left) return 0;
    if (top && right) return 1;
    if (bottom && right) return 2;
    if (bottom && left) return 3;
    if (top && midX) return 4;
    if (right && midY) return 5;
    if (bottom && midX) return 6;
    if (left && midY) return 7;
    return 8;
}

void CMessageBalloonWindow::applyCursor(BalloonCursor c) {
    setCursor(cursorShape(c));
}

void CMessageBalloonWindow::mousePressEvent(QMouseEvent *event) {
    if (!arrow_) return QWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        cancelDrag();
        return;
    }
    if (event->button() != Qt::LeftButton || drag_ != Drag::None) return;
    const BalloonShape &s = balloon_->shape;
    QPoint view = toView(event->position().toPoint());
    // The state at the press serves twice: cancelDrag restores it, and each box step is computed
    // from it.
    savedBox_ = s.box;
    savedBase_ = s.base;
    savedTip_ = s.tip;
    savedHasArrow_ = s.hasArrow;
    savedOrientation_ = s.orientation;
    pressAt_ = view;
    // Arrow handles are tried before the box, so one lying over the box can still be grabbed.
    int hit = s.hasArrow ? arrow_->hitTest({view.x(), view.y()}) : -1;
    if (hit >= 0) {
        drag_ = Drag::Arrow;
        arrow_->beginDrag(hit, {view.x(), view.y()});
        applyCursor(arrow_->dragCursor());
    } else if ((boxHandle_ = boxHit(view)) >= 0) {
        drag_ = Drag::Box;
    } else {
        return QWidget::mousePressEvent(event);
    }
    // With the focus here, Escape reaches keyPressEvent and can cancel the drag.
    setFocus();
    raise();
}

void CMessageBalloonWindow::mouseMoveEvent(QMouseEvent *event) {
    if (!arrow_) return QWidget::mouseMoveEvent(event);
    // Drags are measured in view coordinates because the widget itself moves under the mouse while
    // they run.
    QPoint view = toView(event->position().toPoint());
    BalloonShape &s = balloon_->shape;
    const QPoint scroll = scrollOrigin();
    if (drag_ == Drag::Arrow) {
        // The tracker can refuse a step, which rolls the whole drag back. Otherwise its points are
        // copied to the shape with the scroll added again: 40 in the view with a scroll of 100 is
        // stored as 140.
        if (!arrow_->dragStep({view.x(), view.y()})) {
            cancelDrag();
            return;
        }
        s.base = {arrow_->base.x + scroll.x(), arrow_->base.y + scroll.y()};
        s.tip = {arrow_->tip.x + scroll.x(), arrow_->tip.y + scroll.y()};
        applyCursor(arrow_->dragCursor());
        s.computeWindowRect();
        positionWindow();
        updateRegions();
        return;
    }
    if (drag_ == Drag::Box) {
        // The distance is the total since the press and is applied to the saved box, so clamped
        // steps do not add up to an error.
        QPoint d = view - pressAt_;
        BRect b = savedBox_;
        const int h = boxHandle_;
        if (h == 8) {
            b = {b.left + d.x(), b.top + d.y(), b.right + d.x(), b.bottom + d.y()};
        } else {
            // Each moved edge stops one pixel short of the opposite one, so the box cannot
            // collapse or flip. With left 100 and right 300, a pull of 250 gives min(350, 299) =
            // 299.
            if (h == 0 || h == 3 || h == 7) b.left = std::min(b.left + d.x(), b.right - 1);
            if (h == 1 || h == 2 || h == 5) b.right = std::max(b.right + d.x(), b.left + 1);
            if (h == 0 || h == 1 || h == 4) b.top = std::min(b.top + d.y(), b.bottom - 1);
            if (h == 2 || h == 3 || h == 6) b.bottom = std::max(b.bottom + d.y(), b.top + 1);
        }
        // The arrow is put back to its state at the press before it follows the box; otherwise
        // every mouse move would build on the adjustment of the last one.
        s.base = savedBase_;
        s.tip = savedTip_;
        s.hasArrow = savedHasArrow_;
        s.followBoxChange(savedBox_, b);
        s.computeWindowRect();
        // Rebuilding the tracker mid-drag is possible here since a box drag keeps its state in
        // this window, not in the tracker.
        createTrackers();
        positionWindow();
        updateRegions();
        return;
    }
    // Hovering: the cursor says what a press would take.
    int hit = s.hasArrow ? arrow_->hitTest({view.x(), view.y()}) : -1;
    if (hit >= 0) {
        applyCursor(arrowHitCursor(hit));
    } else {
        // Indexed by the result of boxHit, so the order must match its numbering; opposite handles
        // share a cursor.
        static const BalloonCursor boxCursors[] = {
            BalloonCursor::SizeNWSE, BalloonCursor::SizeNESW, BalloonCursor::SizeNWSE, BalloonCursor::SizeNESW,
            BalloonCursor::SizeNS,   BalloonCursor::SizeWE,   BalloonCursor::SizeNS,   BalloonCursor::SizeWE,
            BalloonCursor::SizeAll};
        int b = boxHit(view);
        applyCursor(b >= 0 ? boxCursors[b] : BalloonCursor::Arrow);
    }
}

void CMessageBalloonWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (!arrow_ || event->button() != Qt::LeftButton || drag_ == Drag::None)
        return QWidget::mouseReleaseEvent(event);
    BalloonShape &s = balloon_->shape;
    if (drag_ == Drag::Arrow) {
        QPoint view = toView(event->position().toPoint());
        if (!arrow_->endDrag({view.x(), view.y()})) {
            cancelDrag();
            return;
        }
        const QPoint scroll = scrollOrigin();
        s.base = {arrow_->base.x + scroll.x(), arrow_->base.y + scroll.y()};
        s.tip = {arrow_->tip.x + scroll.x(), arrow_->tip.y + scroll.y()};
        // The orientation is taken over only when an arrow drag ends successfully; the steps
        // before copy just the base and tip.
        s.orientation = arrow_->orientation;
    }
    drag_ = Drag::None;
    s.computeWindowRect();
    positionWindow();
    updateRegions();
    // Cancelled drags return earlier or have cleared drag_, so they do not mark the tutorial as
    // modified.
    if (balloon_->owner && balloon_->owner->tutorial) balloon_->owner->tutorial->modified = true;
}

void CMessageBalloonWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        cancelDrag();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Does nothing without a running drag, so callers need not check. The tracker is told first,
// because createTrackers then replaces it with one built from the restored shape.
void CMessageBalloonWindow::cancelDrag() {
    if (drag_ == Drag::None) return;
    BalloonShape &s = balloon_->shape;
    if (drag_ == Drag::Arrow) arrow_->cancelDrag();
    s.box = savedBox_;
    s.base = savedBase_;
    s.tip = savedTip_;
    s.hasArrow = savedHasArrow_;
    s.orientation = savedOrientation_;
    drag_ = Drag::None;
    s.computeWindowRect();
    createTrackers();
    positionWindow();
    updateRegions();
    unsetCursor();
}

// ---- Showing ---------------------------------------------------------------------

bool showBalloonForPlayback(CMessageBalloon &balloon, QWidget *view, int currentCompoundId) {
    if (!view) return false;
    if (balloon.compoundId != currentCompoundId) return true;
    if (balloon.window) return true;
    auto window = std::make_unique<CMessageBalloonWindow>(&balloon, view);
    CMessageBalloonWindow *w = window.get();
    balloon.shape.computeWindowRect();
    w->positionWindow();
    w->updateRegions();
    balloon.window = std::move(window);
    // The constructor makes no tracker, so design mode has to be switched on explicitly once the
    // window is placed.
    if (w->designMode()) w->setDesignMode(true);
    w->show();
    return true;
}

// Unlike playback, this checks neither the compound nor an existing window; a window the balloon
// already holds is replaced and destroyed.
bool showNewBalloon(CMessageBalloon &balloon, QWidget *view, const BalloonDefaults &d) {
    if (!view) return false;
    auto window = std::make_unique<CMessageBalloonWindow>(&balloon, view);
    CMessageBalloonWindow *w = window.get();
    QFont font(QString::fromLocal8Bit(d.faceName && d.faceName[0] ? d.faceName : "Arial"));
    // The height may be negative, and its size is used: -13 gives 13 pixels. Zero becomes 1,
    // because Qt needs a positive pixel size.
    font.setPixelSize(std::max(1, std::abs(d.fontHeight)));
    font.setBold(d.weight >= 700);
    font.setItalic(d.attributes & 1);
    font.setUnderline(d.attributes & 2);
    w->textEdit()->document()->setDefaultFont(font);
    QPalette p = w->textEdit()->palette();
    p.setColor(QPalette::Text, fromColorRef(d.textColor));
    w->textEdit()->setPalette(p);
    balloon.shape.computeWindowRect();
    w->positionWindow();
    w->updateRegions();
    balloon.window = std::move(window);
    // Passing the current mode through creates the tracker or leaves it out, and sets the
    // read-only state to match.
    w->setDesignMode(w->designMode());
    w->show();
    return true;
}
