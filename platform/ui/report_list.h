// The report-list control of dialog templates: rows of text cells under
// titled columns over a QTreeWidget, with a cell cursor the dialog moves
// itself. Keys and mouse clicks are not acted on by the list; they go to
// the dialog's procedure as notifications naming the cell, so the dialog
// decides what the cursor does.
#pragma once

#include <QTreeWidget>

#include <functional>

namespace tn::ui {

class ReportList : public QTreeWidget {
    Q_OBJECT
  public:
    // code: a TN_LIST_* notification; key: a TN_VK_* code (key notices);
    // row and column of the cell under the mouse, -1 outside any.
    using Notify = std::function<void(int code, int row, int column, int key, int modifiers)>;

    explicit ReportList(QWidget *parent);
    void setNotify(Notify notify) { notify_ = std::move(notify); }

    // Columns and rows; false (or -1) for positions out of range.
    int insertColumn(int column, const QString &title, int width);
    bool setColumnPixelWidth(int column, int width);
    int columnPixelWidth(int column) const;
    int insertRow(int row, const QString &text);
    bool deleteRow(int row);
    void deleteAllRows();
    int rowCount() const { return topLevelItemCount(); }
    bool setCellText(int row, int column, const QString &text);
    QString cellText(int row, int column) const;
    // TN_LIST_FOCUSED and TN_LIST_SELECTED bits of one cell.
    bool setCellState(int row, int column, unsigned state, unsigned mask);
    unsigned cellState(int row, int column) const;
    // The cell's rectangle in the coordinates of widget (the dialog).
    QRect cellRect(int row, int column, const QWidget *widget) const;
    bool ensureRowVisible(int row);
    // Whole rows the view shows at once (at least 1).
    int rowsPerPage() const;
    // The width of a text in the list's font.
    int textWidth(const QString &text) const;
    // Enter and Esc in an editor laid over a cell go to the dialog as the
    // list's key notices while the editor is shown.
    void attachEditor(QWidget *editor);

  protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void notifyMouse(int code, QMouseEvent *event);
    bool notifyKey(QKeyEvent *event);
    Notify notify_;
};

} // namespace tn::ui
