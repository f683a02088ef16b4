// The frame of one open diagram: an MDI sub-window with a splitter holding
// the block tree pane and the view. The model, the engine and the editor
// work on program-wide globals; each frame keeps its diagram's copy of them
// and swaps them out and in whenever another diagram becomes active.
#pragma once

#include "platform/ui/draw_context.h"
#include "tarnis32/app/diagram_paint_scope.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/solver_settings.h"

#include <QMdiSubWindow>

#include <functional>
#include <string>

class CCanvasWidget;
class QSplitter;
class QTreeWidget;

// The name the view had before it became a class of its own.
using CCanvasView = CTarnisvcView;

// What a frame needs of the diagram document it shows.
struct FrameDocument {
    List *globalNodes = nullptr;  // the document's global block list
    List connectorClasses{};      // the document's connector class list
    bool modified = false;        // the document's modified flag
    std::string path = "Diagram1"; // its file path
    // Asked by Close: false keeps the frame open (a modified diagram whose
    // save the user cancelled). Unset: the frame closes.
    std::function<bool()> canClose;
};

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
  public:
    enum : uint32_t { CF_CLOSING = 0x1, CF_DISCARDING = 0x2 };

    // Creates the frame of a document and makes its new, empty diagram the
    // active one.
    explicit CChildFrame(FrameDocument *document, QWidget *parent = nullptr);
    ~CChildFrame() override;

    // Shows the frame; the first call (-1) also saves the state of the
    // frame active so far and shows the current group's blocks.
    void activateFrame(int showCommand);

    // Closes a frame whose diagram could not be read: what was half read
    // goes without a question, and the profile keeps its splitter width.
    void discard();

    FrameDocument *document() const { return document_; }
    QSplitter *splitter() const { return splitter_; }
    QTreeWidget *blockTree() const { return tree_; }
    CTarnisvcView *view() const { return view_; }
    // The view is going: the frame no longer shows one.
    void forgetView(CTarnisvcView *view);
    CCanvasWidget *canvas() const { return canvas_; }
    int serialNumber() const { return serial_; }
    uint32_t frameFlags() const { return flags_; }

    // The saved diagram state.
    CodeGenFileFields codeGen{};
    bool hasCodeGen = false;
    SimSettings settings{};
    OptimizerSettings optimizer{};
    ImplicitSolverSettings solver{};
    bool gridSnap = false;
    DiagramContext context{};
    TnGdiObject clipRegion = nullptr;
    LOGFONT font{};

  protected:
    void closeEvent(QCloseEvent *event) override;
    // Until the user drags the splitter, the tree pane keeps its width.
    void resizeEvent(QResizeEvent *event) override;

  private:
    void createClient();
    void onWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);

    QSplitter *splitter_ = nullptr;
    int serial_;
    uint32_t flags_ = 0;
    CCanvasWidget *canvas_ = nullptr;
    CTarnisvcView *view_ = nullptr;
    QTreeWidget *tree_ = nullptr;
    FrameDocument *document_;
    bool shown_ = false;
    bool stateSaved_ = false;
    bool splitterMoved_ = false;
};

// Stores the active diagram frame's state in it (nothing without one).
void saveDiagramState();
// Makes the frame's diagram the active one (nothing while it is closing).
void restoreDiagramState(CChildFrame *frame);

// The main frame's active diagram frame, and the one waiting to become
// active while the active diagram closes.
CChildFrame *getActiveDiagramFrame();
CChildFrame *getPendingDiagramFrame();
// The frame that was active when the newest frame was created.
CChildFrame *getPreviousDiagramFrame();
// The active frame's view, and the current diagram name (its path).
CTarnisvcView *getCurrentView();
void setCurrentView(CTarnisvcView *view);
const char *getCurrentDiagramName();
// Frames created so far (the serial number counter).
int getChildFrameCount();

// Width of the block tree pane kept in the profile ("splitPos", section
// "Settings"); 100 when absent.
int readSplitPos();
void writeSplitPos(int width);
