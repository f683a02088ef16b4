/*
 * Shows a diagram's logged events in a Qt list that lives inside the block's window. The list is
 * created on first demand by eventListOf and tied to its record both ways: the record points to
 * the list, and the list writes its column widths and top row back. Hooks installed at program
 * start carry new, cleared and refilled events from the log to the list. On screen the painter
 * just places the widget, while other devices get a rendered image of it. Mouse input is turned
 * into events for the block window.
 */
#include "tarnis32/displays/event_display.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/model/node.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {

constexpr int KIND_EVENT_DISPLAY = 136;
// Counted in bytes of UTF-8, not in characters.
constexpr int kMaxCellText = 255;

QString cell(const std::string &text) {
    return QString::fromUtf8(text.substr(0, kMaxCellText).c_str());
}

// The kind is checked before the cast, since typeRecord is untyped and holds a different record
// for other kinds.
EventDisplayRecord *displayOf(Node *block) {
    return block && block->kind == KIND_EVENT_DISPLAY ? static_cast<EventDisplayRecord *>(block->typeRecord)
                                                      : nullptr;
}

// Red sits in the low byte, so 0x0000FF is red and 0xFF0000 blue; the constructor of the list
// packs its background in the same order.
QColor colourOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

void applyBackground(CEventListCtrl *list, const QColor &colour) {
    QPalette palette = list->palette();
    // Setting a palette makes the widget repaint, so an unchanged colour must not be set again at
    // each paint.
    if (palette.color(QPalette::Base) == colour) return;
    palette.setColor(QPalette::Base, colour);
    list->setPalette(palette);
}

void paintEventDisplay(tn::ui::DrawContext *dc, Node *block, const RECT *rect, int selected) {
    EventDisplayRecord *d = displayOf(block);
    CEventListCtrl *list = eventListOf(block);
    if (!d || !list || !dc || !rect) return;
    QRect target(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (dc->deviceKind() == tn::ui::DeviceKind::Screen) {
        if (list->printed) list->verticalScrollBar()->setValue(d->topRow);
        // The geometry is compared first, so that a paint without a change of size causes no
        // resize work. The widget draws its own contents, and nothing goes to dc here.
        if (list->geometry() != target) list->setGeometry(target);
        if (list->isHidden()) list->show();
        applyBackground(list, selected ? QColor(Qt::black) : colourOf(d->background));
        list->printed = false;
        return;
    }
    // A printer or metafile gets a picture of the list as it stands.
    QWidget *window = tn::ui::windowWidget(block->window);
    // The image takes the size of the block's window, and that of the target rect when there is no
    // window widget.
    QSize size = window ? window->size() : target.size();
    if (size.isEmpty()) return;
    if (list->geometry() != target) list->setGeometry(target);
    QImage image(size, QImage::Format_RGB32);
    image.fill(colourOf(d->background));
    list->render(&image);
    // QRect::right() is the last column inside, so 1 is added for an outer edge: left 10 and width
    // 100 give right() 109 and an edge of 110.
    dc->drawImage(target.left(), target.top(), target.right() + 1, target.bottom() + 1, image);
    list->printed = true;
}

QPixmap drawSeverityIcon(int severity) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    if (severity == EVENT_WARNING) {
        QPainterPath triangle;
        triangle.moveTo(8, 1);
        triangle.lineTo(15, 14);
        triangle.lineTo(1, 14);
        triangle.closeSubpath();
        p.fillPath(triangle, QColor(0xF0, 0xC0, 0x00));
        p.setPen(Qt::black);
        p.drawText(QRect(0, 3, 16, 12), Qt::AlignCenter, "!");
    } else {
        // Every severity other than warning and error gets the blue disc with the i.
        p.setBrush(severity == EVENT_ERROR ? QColor(0xD0, 0x20, 0x20) : QColor(0x20, 0x60, 0xD0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, severity == EVENT_ERROR ? "x" : "i");
    }
    return pixmap;
}

uint64_t activeFrameKey() {
    CChildFrame *frame = getActiveDiagramFrame();
    // Without an active frame the key is 0.
    return frame ? uint64_t(frame->serialNumber()) : 0;
}

// The initialiser runs during static initialisation and does the registering; the value itself
// just gives it a variable to run for.
const bool installed = [] {
    setDisplayPainter(KIND_EVENT_DISPLAY, paintEventDisplay);
    EventLogViewHooks &hooks = eventLogViewHooks();
    hooks.eventAdded = [](EventDisplayRecord *d, const EventRecord &event) {
        if (auto *list = static_cast<CEventListCtrl *>(d->list)) list->addEventItem(event);
    };
    hooks.eventsCleared = [](EventDisplayRecord *d) {
        if (auto *list = static_cast<CEventListCtrl *>(d->list)) list->clear();
    };
    hooks.refill = [](EventDisplayRecord *d) {
        if (auto *list = static_cast<CEventListCtrl *>(d->list)) {
            // Each added row also scrolls the list, so repainting is held back until all rows are
            // in.
            list->setUpdatesEnabled(false);
            list->fillFromLog(activeDiagramKey());
            list->setUpdatesEnabled(true);
        }
    };
    hooks.displayReleased = [](EventDisplayRecord *d) {
        auto *list = static_cast<CEventListCtrl *>(d->list);
        // Cleared before the delete, so the destructor finds that the record no longer names this
        // list and writes nothing back into it.
        d->list = nullptr;
        delete list;
    };
    setActiveDiagramKeySource(activeFrameKey);
    // The list comes with the block window and goes with it, its widths
    // and top row kept in the record.
    blockWindowHooks().createEventDisplayWindow = [](Node *node) { eventListOf(node); };
    // Here the record still points to the list during the delete, so the destructor saves widths
    // and top row and clears the pointer itself.
    blockWindowHooks().destroyEventDisplayWindow = [](Node *node) {
        EventDisplayRecord *d = displayOf(node);
        if (auto *list = d ? static_cast<CEventListCtrl *>(d->list) : nullptr) delete list;
    };
    return true;
}();

} // namespace

QIcon eventSeverityIcon(int severity) {
    // Built at the first call and not at program start, because a QPixmap needs the running
    // application object. A severity outside 1 to 3 gives an empty icon.
    static const QIcon icons[3] = {QIcon(drawSeverityIcon(1)), QIcon(drawSeverityIcon(2)),
                                   QIcon(drawSeverityIcon(3))};
    return severity >= 1 && severity <= 3 ? icons[severity - 1] : QIcon();
}

CEventListCtrl::CEventListCtrl(EventDisplayRecord *record, QWidget *blockWindow)
    : QTreeWidget(blockWindow), record_(record), blockWindow_(blockWindow) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setSortingEnabled(false);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setFrameShape(QFrame::StyledPanel);
    setHeaderLabels({"Date", "Time", "Source", "Event"});
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    // Must stay ahead of the sectionResized connection below: storeLayout copies all four widths,
    // so setting column 0 would otherwise overwrite the saved widths of the columns still to be
    // set.
    for (int i = 0; i < 4; ++i) setColumnWidth(i, record_->widths[i]);
    // A placeholder size; the first screen paint sets the real one.
    setGeometry(0, 0, 10, 10);
    record_->background = 0xFFFFFF;
    QColor base = palette().color(QPalette::Base);
    record_->background = uint32_t(base.red() | (base.green() << 8) | (base.blue() << 16));
    connect(header(), &QHeaderView::sectionResized, this, [this] { storeLayout(); });
    // The record follows every change of the scroll bar, including those that addEventItem causes
    // by scrolling to a new row.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int top) {
        if (record_) record_->topRow = top;
    });
    // Reads the record's key, which eventListOf has to set before it constructs the list.
    fillFromLog(record_->diagramKey);
}

CEventListCtrl::~CEventListCtrl() {
    // The layout is saved only while the record still names this list; the record must therefore
    // outlive the list.
    if (record_ && record_->list == this) {
        storeLayout();
        record_->list = nullptr;
    }
}

void CEventListCtrl::storeLayout() {
    if (!record_) return;
    for (int i = 0; i < 4; ++i) record_->widths[i] = columnWidth(i);
    record_->topRow = verticalScrollBar()->value();
}

// No filter is applied here; fillFromLog tests each event before the call.
void CEventListCtrl::addEventItem(const EventRecord &event) {
    char date[32], time[32];
    formatDateText(&event.when, date, sizeof date);
    formatTimeText(&event.when, time, sizeof time, 1);
    auto *item = new QTreeWidgetItem(
        QStringList{QString::fromLatin1(date), QString::fromLatin1(time), cell(event.source), cell(event.text)});
    item->setIcon(0, eventSeverityIcon(event.severity));
    addTopLevelItem(item);
    scrollToItem(item);
}

void CEventListCtrl::fillFromLog(uint64_t key) {
    clear();
    for (const EventRecord *e : diagramEvents(key))
        if (eventPassesFilter(record_->flags, e->severity)) addEventItem(*e);
    verticalScrollBar()->setValue(record_->topRow);
}

// Qt reports the mouse relative to the viewport, which starts below the header, so mapping from
// the viewport adds the header's height.
QPoint CEventListCtrl::toBlockWindow(const QPointF &point) const {
    return viewport()->mapTo(blockWindow_, point.toPoint());
}

// sendEvent handles the event before it returns, so it can live on the stack. The point is in
// block window coordinates.
void CEventListCtrl::forward(QEvent::Type type, const QPoint &point, Qt::MouseButton button) {
    if (!blockWindow_) return;
    QMouseEvent event(type, QPointF(point), QPointF(blockWindow_->mapToGlobal(point)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(blockWindow_, &event);
}

void CEventListCtrl::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        // A right click reaches the block as a left double click, the same event that a real
        // double click forwards.
        forward(QEvent::MouseButtonDblClick, toBlockWindow(event->position()), Qt::LeftButton);
        return;
    }
    // The press is held back until the mouse moves, so a plain click sends nothing to the block.
    // The first press after a double click is not held at all.
    pressPoint_ = toBlockWindow(event->position());
    pressPending_ = !afterDoubleClick_;
    afterDoubleClick_ = false;
}

void CEventListCtrl::mouseMoveEvent(QMouseEvent *) {
    if (!pressPending_) return;
    pressPending_ = false;
    // Sent from the place of the original press, not from where the mouse is now, and once per
    // press, as the pending mark is already cleared.
    forward(QEvent::MouseButtonPress, pressPoint_, Qt::LeftButton);
}

void CEventListCtrl::mouseReleaseEvent(QMouseEvent *) { pressPending_ = false; }

void CEventListCtrl::mouseDoubleClickEvent(QMouseEvent *event) {
    pressPending_ = false;
    afterDoubleClick_ = true;
    forward(QEvent::MouseButtonDblClick, toBlockWindow(event->position()), Qt::LeftButton);
}

CEventListCtrl *eventListOf(Node *block) {
    EventDisplayRecord *d = displayOf(block);
    if (!d) return nullptr;
    if (d->list) return static_cast<CEventListCtrl *>(d->list);
    QWidget *window = tn::ui::windowWidget(block->window);
    if (!window) return nullptr;
    // The record is made complete before the list is constructed, because the constructor reads
    // its key to fill the rows. Later calls return the stored list.
    registerEventDisplay(d);
    d->window = block->window;
    d->diagramKey = activeDiagramKey();
    auto *list = new CEventListCtrl(d, window);
    d->list = list;
    return list;
}
