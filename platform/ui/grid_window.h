// A grid window: a table of text cells with fixed header rows and columns,
// as block windows and dialogs show a matrix. Plug-ins reach it through the
// plain C functions of tnuser.h on its window handle.
#pragma once

#include "tnuser.h"

#include <QEvent>
#include <QTableWidget>

namespace tn::ui {

class GridWindow : public QTableWidget {
    Q_OBJECT
public:
    explicit GridWindow(QWidget *parent = nullptr);

    // Counts with the fixed header row and column included.
    int gridRows() const { return rowCount() + fixedRows_; }
    int gridCols() const { return columnCount() + fixedCols_; }
    void setGridRows(int rows);
    void setGridCols(int cols);
    void setFixed(int rows, int cols);
    void setEditable(bool editable);
    void setFocusCell(int row, int col);
    void setText(int row, int col, const QString &text);
    QString text(int row, int col) const;
    void setGridColumnWidth(int col, int width);
    int gridColumnWidth(int col) const;
    int insertGridColumn(const QString &header, int col);
    int insertGridRow(const QString &header, int row);
    void deleteGridColumn(int col);
    void deleteGridRow(int row);
    uint32_t background() const;
    void setBackground(uint32_t colour);
    bool hitCell(QPoint point, int *row, int *col) const;
    bool onResizeBorder(QPoint point) const;
    void setHandlers(TnGridMouseFn mouse, TnGridEditFn edit, void *user);
    TnWindow handle() const { return handle_; }
    void setHandle(TnWindow handle) { handle_ = handle; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Mouse events of the cells, the headers and the corner all come here,
    // in the grid's coordinates. True when the event was taken.
    bool routeMouse(int kind, QWidget *source, QMouseEvent *event);
    void forwardToParent(QEvent::Type type, QPoint parentPoint);
    void cellEdited(QTableWidgetItem *item);

    int fixedRows_ = 0, fixedCols_ = 0;
    bool editable_ = true;
    bool filling_ = false;
    bool forwarding_ = false; // the parent has the press: moves and the release follow it
    TnGridMouseFn mouse_ = nullptr;
    TnGridEditFn edit_ = nullptr;
    void *user_ = nullptr;
    TnWindow handle_ = nullptr;
};

// The grid of a handle, or null.
GridWindow *gridWindow(TnWindow window);

} // namespace tn::ui
