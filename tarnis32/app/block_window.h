// The window objects of block windows: CBlock (a block's own window),
// CBlockCanvas (the container of a display block, reserving room for its
// tabs), CEditBlock (a comment's text) and CBlockButton (a button block's
// push button). Mouse editing of blocks comes through the virtual mouse
// handlers of CBlock, which do nothing here.
#pragma once

#include "tarnis32/app/block_frame_widget.h"
#include "tnuser.h"

#include <QPushButton>
#include <functional>
#include <QTextEdit>

// What block windows call in other parts of the program; unset entries do
// nothing (deleteNodeUndoable unset: the block is deleted).
struct BlockWindowHooks {
    // 1 when the dialog was accepted.
    int (*openBlockDialog)(Node *node, int mode) = nullptr;
    void (*printDiagram)(Node *node, int mode) = nullptr;
    void (*deleteNodeUndoable)(Node *node) = nullptr;
    // A press (or move) of an image or moded button at a client point.
    void (*clickButtonBlock)(Node *node, int x, int y, int press) = nullptr;
    void (*setSliderScrollPos)(Node *node, int position, int setValue, int redraw) = nullptr;
    void (*syncSliderFromParams)(Node *node) = nullptr;
    // Strip charts: the time at a scroll position, re-layout, the legend,
    // the strip bitmaps.
    double (*stripChartTimeAt)(Node *node, int position) = nullptr;
    void (*layoutStripChart)(Node *node) = nullptr;
    void (*drawStripChartLegend)(Node *node) = nullptr;
    void (*freePlotGdiObjects)(Node *node) = nullptr;
    // 3D views of plot3D and animation3D blocks.
    void (*open3DView)(Node *node) = nullptr;
    void (*close3DView)(Node *node) = nullptr;
    void (*reset3DView)(Node *node) = nullptr;
    void (*createEventDisplayWindow)(Node *node) = nullptr;
    void (*destroyEventDisplayWindow)(Node *node) = nullptr;
    // OLE object blocks: show (1) or hide (0) the item, repaint it.
    void (*showOleBlock)(Node *node, int show) = nullptr;
    void (*invalidateOleBlock)(Node *node) = nullptr;
    // A comment block takes the mouse for its text (its text-edit state).
    bool (*isCommentTextEditing)(Node *node) = nullptr;
    // The Block Properties command's answer to a block clicked: a plot's
    // properties sheet, any other block's dialog; 1 when it was accepted.
    int (*editBlockProperties)(Node *node) = nullptr;
};
BlockWindowHooks &blockWindowHooks();

// What the right-click actions call elsewhere; unset entries fall back to
// the block's properties dialog.
struct BlockMouseHooks {
    int (*editSliderParameters)(Node *node) = nullptr;
    int (*editDisplayBlock)(Node *node) = nullptr;
    int (*runDialogTable)(Node *node) = nullptr;
    int (*editDialogTableProperties)(Node *node) = nullptr;
    // The panel of a compound made from its dialogConstant blocks.
    int (*runCustomPropDlg)(Node *node) = nullptr;
    // The Set Variable Name dialog of a variable block.
    int (*editVariableName)(Node *node) = nullptr;
    // The selection menu (484) and the bezel menu (485) at a canvas point;
    // their commands go to the view.
    void (*showSelectionMenu)(Node *node, const QPoint &canvasPoint) = nullptr;
    void (*showBezelMenu)(Node *node, const QPoint &canvasPoint) = nullptr;
};
BlockMouseHooks &blockMouseHooks();
// A comment block edits its text (a right-click switches it on and off).
bool isCommentTextEditMode(const Node *node);
void setCommentTextEditMode(Node *node, bool on);
// Gives the block windows the comment text-edit test (where none is set).
void installBlockMouseHooks();

class CBlockButton;

class CBlock : public BlockFrameWidget {
    Q_OBJECT
  public:
    explicit CBlock(QWidget *parent = nullptr);
    ~CBlock() override;

    Node *node() const { return node_; }
    // Binds the block; a button block also gets its push button.
    void attachNode(Node *node);
    // Only the window pointer slot (no controls are made).
    void setNode(Node *node) { node_ = node; }
    void setHandle(TnWindow handle) { handle_ = handle; }
    TnWindow handle() const { return handle_; }
    QWidget *control() const { return control_; }
    void setControl(QWidget *control) { control_ = control; }
    CBlockButton *buttonControl() const;

    // Block commands: properties, front and back, conversions, data types,
    // button presses. 0 when the command is not the block window's.
    virtual int onCommand(int command);
    void sysCommand(int command) override;
    QList<QPair<QString, int>> systemMenuEntries() const override;
    // A scroll notification of the slider's scroll bar.
    virtual void onHScroll(int code, int position);

    // The push button of a button block.
    void createButtonControl();
    void destroyButtonControl();
    void layoutControl();

    // Mouse editing (block_mouse.cpp): selecting, dragging the block or the
    // selection, copy-drags, plot zoom captures, right-click actions.
    // Points are the window's client coordinates.
    virtual void onLButtonDown(const QPoint &point, Qt::KeyboardModifiers keys);
    virtual void onLButtonUp(const QPoint &point, Qt::KeyboardModifiers keys);
    virtual void onRButtonDown(const QPoint &point, Qt::KeyboardModifiers keys);
    // The Boolean or Signal Producer pop-up; the block chosen replaces this one.
    void offerConversion(Node *node, const QPoint &canvasPoint);
    virtual void onRButtonUp(const QPoint &point, Qt::KeyboardModifiers keys);
    virtual void onMButtonDown(const QPoint &, Qt::KeyboardModifiers) {}
    virtual void onMButtonUp(const QPoint &, Qt::KeyboardModifiers) {}
    virtual void onMouseMove(const QPoint &point, Qt::KeyboardModifiers keys);
    virtual void onLButtonDblClk(const QPoint &point, Qt::KeyboardModifiers keys);
    bool isLeftButtonDown() const { return lButtonDown_; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void frameResizeRequested(const QRect &geometry) override;
    QSize minimumTrackSize() const override;
    bool frameDragAllowed(HitArea area) const override;
    void frameDragStarted(HitArea area) override;
    void frameDragEnded() override;
    void clientMousePress(QMouseEvent *event) override;
    void clientMouseMove(QMouseEvent *event) override;
    void clientMouseRelease(QMouseEvent *event) override;
    void clientMouseDoubleClick(QMouseEvent *event) override;
    // Maximising over the canvas and back.
    void maximizeOverCanvas();
    void restoreFromMaximized();
    // The container this window sits in, or null.
    class CBlockCanvas *container() const;

    Node *node_ = nullptr;
    TnWindow handle_ = nullptr;
    QWidget *control_ = nullptr; // CEditBlock or CBlockButton, owned as a child
    bool lButtonDown_ = false;
    QPoint dragOrigin_; // grab point inside the window while it is dragged

  private:
    QPoint toCanvas(const QPoint &point) const;
    void endSingleDrag();
};

class CBlockCanvas : public CBlock {
    Q_OBJECT
  public:
    explicit CBlockCanvas(QWidget *parent = nullptr);

    // The block's window inside (the first CBlock child), or null.
    CBlock *innerWindow() const;
    void sysCommand(int command) override;
    // Strip chart scrolling: line steps of 1, pages of the record's page step.
    void onHScroll(int code, int position) override;
    // Shows itself over the canvas client area with the inner window
    // maximised inside it.
    void showMaximizedOver(const QRect &area);
    // Lays the inner window and a strip chart's scroll bar out again.
    void layoutInner();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

  private:
    bool inSize_ = false;
};

class CEditBlock : public QTextEdit {
    Q_OBJECT
  public:
    explicit CEditBlock(QWidget *parent = nullptr);
    Node *node() const;

  protected:
    // Keys typed into a comment reach it even when they are accelerators
    // of the diagram's menus.
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    CBlock *block() const;
};

class CBlockButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CBlockButton(CBlock *parent);
    Node *node() const;

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    CBlock *block() const;
};

// "name::state" (the name part only for a named block); a state without a
// text is "On", or "Off" for state 0. The text lives in a static buffer.
const char *getButtonStateLabel(Node *node, int state);
// The diagram view holding the block's window: its parent, or the parent's
// parent for a display block inside its container.
TnWindow getViewWindow(Node *node);
// The window object of a block window, or null.
CBlock *blockWindowObject(TnWindow window);
// Work that may destroy the window whose handler asks for it: run once the
// handler has returned, and only while the block still exists.
void deferForNode(Node *node, std::function<void(Node *)> work);
// Makes a button block's push button when its window has none.
void ensureButtonControl(Node *node);
void destroyButtonControl(Node *node);
// Moves the block (with grid snap) and shows its window on top without
// activating it (a bezel keeps its place); an animate block keeps the
// position, a variable is bound again, a plug-in block is told.
void showMovedNode(Node *node, int x, int y);
// Scrolls a strip chart's window to a scroll position.
void scrollBlockCanvasTo(Node *node, int position);
// Moves the block's window to its model position again (not a maximised
// plot's).
void refreshNodePosition(Node *node);
// Minimum track size of a block window by kind; tabWidth is the room kept
// for tabs (the container's).
QSize getBlockMinMaxInfo(const Node *node, int tabWidth);
// Kinds whose window is a frame inside a "nodeCanvas" container.
bool isContainerKind(const Node *node);
bool isStripChart(const Node *node);
bool hasWindowRoutine(const Node *node);
