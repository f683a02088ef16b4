// The diagram view: scrolls the canvas widget on which every block and
// connector tab has a window of its own, keeps the editing state that the
// block windows share with it, shows tool tips over block and tab windows
// and inserts embedded objects.
#pragma once

#include "platform/ui/draw_context.h"
#include "tarnis32/model/compounds.h"
#include "tnuser.h"

#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <string>

class CCanvasWidget;
class CChildFrame;
class CRectItem;

// An armed mouse tool: (block clicked, 1, click point).
using MouseTool = void (*)(Node *node, int one, const QPoint *point);

class CTarnisvcView : public QScrollArea {
    Q_OBJECT
  public:
    enum : uint32_t { VF_TOOL_TIPS = 0x1 }; // tool tips are active

    // Registers the block window classes; the editing state starts idle.
    explicit CTarnisvcView(QWidget *parent = nullptr);
    ~CTarnisvcView() override;

    // Loads the background bitmap when one is named, makes the canvas
    // widget (unless one is set already), refreshes the diagram colours,
    // makes the canvas the canvas window and turns tool tips on. 0, or -1
    // when the view has no canvas to show.
    int OnCreate();
    // No canvas window any more (when it was this view's); the frame and
    // the main frame forget the view.
    void OnDestroy();
    // The scroll bars moved to pos (the canvas scrolls its blocks).
    void OnHScroll(int pos);
    void OnVScroll(int pos);
    // 's' toggles snap-readout-to-data of the plot block holding the mouse
    // capture.
    void OnChar(int ch);
    // True when item is the view's selected embedded object.
    bool IsSelected(const CRectItem *item) const { return item && item == m_pSelection; }

    // Every event of the application passes here while the view exists:
    // tool tips over its block and tab windows (a left press hides the
    // tip), keys typed on its canvas. Never consumes a mouse message.
    bool PreTranslateMessage(QObject *object, QEvent *event);

    // Insert New Object (57856).
    void insertOleObject();

    // ---- Mouse editing on the canvas (view_mouse.cpp) ---------------------
    // Points are canvas client coordinates.
    void OnLButtonDown(Qt::KeyboardModifiers keys, const QPoint &point);
    void OnMouseMove(Qt::KeyboardModifiers keys, const QPoint &point);
    void OnLButtonUp(Qt::KeyboardModifiers keys, const QPoint &point);
    void OnRButtonDown(Qt::KeyboardModifiers keys, const QPoint &point);
    // A wheel turn of delta (120 a notch); 0 when a 3D view took it.
    int OnMouseWheel(int delta, const QPoint &point);
    // Starts moving the selection grabbed at point: mode 3, the outline of
    // the selection bounds, the selected windows hidden.
    void beginSelectionMove(const QPoint &point);
    // Arms a new block for placement (an index block with two inputs gets a
    // third at 1), makes its windows and takes the mouse; the block. The
    // caller sets m_pPlacingNode and mode 1.
    Node *beginNodePlacement(Node *node);
    // Arms a mouse tool: the canvas takes the mouse and shows the cursor.
    void armMouseTool(MouseTool tool, Qt::CursorShape cursor);
    void disarmMouseTool();
    // The dotted outline m_rcTrack at point: drawn, or erased again.
    void drawOutline(const QPoint &point);
    void eraseOutline();
    // Scrolls a line when point lies outside the client area (at most every
    // 50 ms); the scrolled distance is added to adjust when given.
    void autoScroll(const QPoint &point, QPoint *adjust);
    // The highlighted tab line or rectangle of the connector tools.
    QRect hiliteRect() const;

    CCanvasWidget *canvas() const;
    CChildFrame *frame() const { return frame_; }
    // The frame that holds the view; cleared when the frame goes first.
    void setFrame(CChildFrame *frame) { frame_ = frame; }

    // The background bitmap: its file name (set before creation) and the
    // packed bitmap loaded from it, or null.
    void setBackgroundName(const std::string &name) { m_strBackground = name; }
    const std::string &backgroundName() const { return m_strBackground; }
    void *background() const { return m_pBackground; }

    uint32_t viewFlags() const { return m_nViewFlags; }
    // The tip shown over the window under the cursor, and whether it is
    // active (a left press deactivates it until the cursor moves to
    // another window).
    QString tipText() const { return tipText_; }
    bool tipActive() const { return tipActive_; }

    // ---- Editing state shared with the block windows ----------------------
    TnWindow m_hHiliteTab = nullptr; // tab outlined by the connector tools
    int m_nMouseMode = 0;            // 0 idle ... 5 outline of added blocks
    uint8_t m_bRubberBand = 0;
    QPoint m_ptAnchor;
    QPoint m_ptMouse;
    QPoint m_sizeCharCell{7, 12}; // x width, y height of a character cell
    RECT m_rcTrack{};
    Node *m_pPlacingNode = nullptr;
    Node *m_pCaptureNode = nullptr; // plot block holding the mouse capture
    int m_nCaptureMode = 0;         // 4 pan or readout, 5 zoom
    Node *m_pDragNode = nullptr;
    MouseTool m_pfnMouseTool = nullptr;
    uint32_t m_dwLastAutoScroll = 0;
    int m_bLinRefTool = 0;
    TnWindow m_hTipWnd = nullptr;        // window that owns the tip
    QPointer<QWidget> m_pHoverBlock;     // block window under the cursor
    int m_nWheelDelta = 0;
    int m_nHiliteRedraws = 0; // times the connector highlight changed

    // ---- Embedded objects --------------------------------------------------
    CRectItem *m_pSelection = nullptr;
    bool m_bInsertFromFile = false; // a Mathcad object waits to be inserted
    std::string m_strInsertFile;    // its document, empty for a new one
    bool m_bPreviewing = false;     // print preview in progress

  protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *object, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    class TipFilter;
    friend class TipFilter;
    TnWindow blockOrTabWindowAt(QObject *object) const;

    CChildFrame *frame_ = nullptr;
    TipFilter *tipFilter_ = nullptr;
    std::string m_strBackground;
    void *m_pBackground = nullptr;
    uint32_t m_nViewFlags = 0;
    QString tipText_;
    bool tipActive_ = false;
    bool created_ = false;
};

// The text of the tip over a block or tab window: the block's type name
// and its name; empty for comment blocks and windows of no block.
QString blockTipText(TnWindow window);

// The current diagram view (the main frame records it), and the view of
// the main frame's active diagram frame; null when none.
CTarnisvcView *getCanvasView();
CTarnisvcView *getActiveViewWindow();

// Inserts a Mathcad object (from the document file, or a new one when the
// name is empty or null) into the view.
void insertMathcadObject(CTarnisvcView *view, const char *fileName);

// A plot block's window takes the mouse for a drag of the mode; the view
// records the block and the mode. endBlockCapture releases it: 0 when no
// block held the capture.
void beginBlockCapture(Node *node, int mode);
int endBlockCapture();
// What the plot displays add to a capture (the mouse grab, saved zoom
// bounds, the record's captured flag, repaint); unset entries do nothing.
struct BlockCaptureHooks {
    void (*begin)(Node *node, int mode) = nullptr;
    void (*end)(Node *node) = nullptr;
};
BlockCaptureHooks &blockCaptureHooks();

// Moves every selected block by offset: offsetNode, windows shown, wires
// and labels redrawn, window places checked.
void moveSelectionBy(TnPoint offset);
// "Misshapen block resized to fit diagram" in the status bar when the
// block's window does not sit at its rectangle.
void checkNodeWindowPos(Node *node);
extern const char *const kMisshapenBlock;
// Scroll codes 0 line up, 1 line down, 2 page up, 3 page down, 4 and 5 to
// position, 6 to the top, 7 to the bottom; what scrollCanvas answers.
int scrollHorizontal(int code, int position);
int scrollVertical(int code, int position);
// The Add and Remove Connector tools' action on a clicked block.
void addConnectorTool(Node *node, int one, const QPoint *point);
void removeConnectorTool(Node *node, int one, const QPoint *point);
// Select Linearization Ref Points (234): each click on a tab goes to the
// analysis add-on's handler, which toggles it as a reference point; the
// tool stays armed until a click off the tabs.
void linRefPointTool(Node *node, int one, const QPoint *point);
void setLinRefPointHandler(void (*handler)(Wart *tab));
// The Dissolve Compound tool: the compound clicked gives its blocks back to
// its level (a beep for any other block).
void dissolveCompoundTool(Node *node, int one, const QPoint *point);
// The shown level holds a compound block.
bool levelHasCompound();
// Arms Add Connector again on the current view (after a refusal).
void rearmAddConnector();
// What the view calls elsewhere; unset entries do nothing.
struct ViewMouseHooks {
    // Ctrl+Shift drag of a block: its copy in the current group, or null.
    Node *(*duplicateNode)(Node *node) = nullptr;
    void (*pasteNodesAt)(int x, int y) = nullptr;
    void (*moveNewNodes)(int x, int y) = nullptr;
    // The status bar's message pane.
    void (*setStatusMessage)(const char *text) = nullptr;
};
ViewMouseHooks &viewMouseHooks();
// The overlay shapes of the canvas painter: the outline and the tab
// highlight of the view being edited.
void paintViewOverlay(tn::ui::DrawContext *dc);
// The outline shown now (empty when none), for tests and pictures.
QRect viewOutlineRect();

// Opening an OLE object block (a right click or a double click): one that
// carries an embedded object says it cannot be opened here; one without
// asks for a new object (Insert New Object).
void openOleObjectBlock(CTarnisvcView *view, Node *node);
// The messages of Insert New Object, of opening an object and of the
// Mathcad commands.
extern const char *const kCannotOpenObject; // the object's type name
extern const char *const kFailedToCreateObject;
extern const char *const kNoMathcadServer;
