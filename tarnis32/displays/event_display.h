// The eventDisplay block's list of its diagram's events: four columns
// (Date, Time, Source, Event), a drawn severity icon per row, clicks passed
// to the block window so that the block is selected, moved and opened as
// any other.
#pragma once

#include "tarnis32/model/event_log.h"

#include <QEvent>
#include <QTreeWidget>

class CEventListCtrl : public QTreeWidget {
  public:
    CEventListCtrl(EventDisplayRecord *record, QWidget *blockWindow);
    ~CEventListCtrl() override;

    EventDisplayRecord *record() const { return record_; }
    // A row for the event at the end, scrolled into view.
    void addEventItem(const EventRecord &event);
    // The rows of every event of the key the display lets through.
    void fillFromLog(uint64_t key);
    // The widths and the top row into the record.
    void storeLayout();

    bool printed = false; // the last paint went to a printer or metafile

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    QPoint toBlockWindow(const QPointF &point) const;
    void forward(QEvent::Type type, const QPoint &point, Qt::MouseButton button);

    EventDisplayRecord *record_;
    QWidget *blockWindow_;
    QPoint pressPoint_;
    bool pressPending_ = false;
    bool afterDoubleClick_ = false;
};

// The severity icon of rows (1 message, 2 warning, 3 error).
QIcon eventSeverityIcon(int severity);
// The list of a display block, made when missing (null without a window).
CEventListCtrl *eventListOf(Node *block);
