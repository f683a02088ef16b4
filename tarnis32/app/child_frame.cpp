#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/application.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/node_records.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QSettings>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>

#include "tarnis32/app/block_tree.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

CChildFrame *activeFrame = nullptr;
CChildFrame *pendingFrame = nullptr;
CChildFrame *previousFrame = nullptr;
CTarnisvcView *currentView = nullptr;
std::string currentDiagramName;
int framesCreated = 0;

void saveOptimizer(CChildFrame *frame) {
    frame->optimizer = optimizerSettings();
    frame->solver = implicitSolverSettings();
}

// The warning preference is the program's, not the diagram's.
void restoreOptimizer(const CChildFrame *frame) {
    optimizerSettings() = frame->optimizer;
    uint8_t warnings = implicitSolverSettings().warningFlags;
    implicitSolverSettings() = frame->solver;
    implicitSolverSettings().warningFlags = warnings;
}

}  // namespace

// ---- Saving and restoring the active diagram --------------------------------------

void saveDiagramState() {
    CChildFrame *frame = activeFrame;
    if (!frame) return;
    if (frame->document()) frame->document()->modified = diagramModified;
    frame->settings = simSettings;
    frame->codeGen = diagramFileSettings().codeGen;
    frame->hasCodeGen = diagramFileSettings().hasCodeGen;
    saveOptimizer(frame);
    frame->gridSnap = getGridPositions();
    saveDiagramContext(&frame->context);
}

namespace {
void installDiagramState(CChildFrame *frame) {
    FrameDocument *document = frame->document();
    currentDiagramName = document ? document->path : std::string();
    currentView = frame->view();
    if (document) frame->context.globalNodes = document->globalNodes;
    simSettings = frame->settings;
    // The root compound is kept beside the settings; it must follow them,
    // or the blocks of one diagram would be walked under the other's root.
    setRootCompound(simSettings.topLevelCompound);
    restoreOptimizer(frame);
    diagramFileSettings().codeGen = frame->codeGen;
    diagramFileSettings().hasCodeGen = frame->hasCodeGen;
    setGridPositions(frame->gridSnap);
    setCanvasClipHolder(&frame->clipRegion);
    setMainFrameWindow(frame);
    if (document) setConnectorClassList(&document->connectorClasses);
    restoreDiagramContext(&frame->context);
    if (document) diagramModified = document->modified;
    activeFrame = frame;
    CCanvasWidget *canvas = frame->canvas();
    if (canvas)
        setCanvasWindow(canvas->handle(), &canvas->drawContext());
    else
        setCanvasWindow(nullptr, nullptr);
}
} // namespace

void restoreDiagramState(CChildFrame *frame) {
    if (!frame || (frame->frameFlags() & CChildFrame::CF_CLOSING)) return;
    installDiagramState(frame);
    appServices().updateStatusBar();
}

// The swap is the one activation makes, without telling the status bar:
// the user sees no change of diagram.
FrameDiagramScope::FrameDiagramScope(CChildFrame *frame) {
    CChildFrame *active = activeFrame;
    if (!frame || !active || frame == active) return;
    if ((frame->frameFlags() | active->frameFlags()) & CChildFrame::CF_CLOSING) return;
    saveDiagramState();
    installDiagramState(frame);
    outer_ = active;
}

FrameDiagramScope::~FrameDiagramScope() {
    if (!outer_) return;
    saveDiagramState();
    installDiagramState(outer_);
}

CChildFrame *inactiveFrameOf(QWidget *widget) {
    if (!activeFrame) return nullptr;
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *frame = qobject_cast<CChildFrame *>(w))
            return frame == activeFrame ? nullptr : frame;
    return nullptr;
}

CChildFrame *getActiveDiagramFrame() { return activeFrame; }
CChildFrame *getPendingDiagramFrame() { return pendingFrame; }
CChildFrame *getPreviousDiagramFrame() { return previousFrame; }
CTarnisvcView *getCurrentView() { return currentView; }
void setCurrentView(CTarnisvcView *view) { currentView = view; }
const char *getCurrentDiagramName() { return currentDiagramName.c_str(); }
int getChildFrameCount() { return framesCreated; }

int readSplitPos() {
    QSettings profile;
    bool ok = false;
    int width = profile.value("Settings/splitPos", 100).toInt(&ok);
    return ok ? width : 100;
}

void writeSplitPos(int width) {
    if (!profileWritesAllowed()) return;
    QSettings profile;
    profile.setValue("Settings/splitPos", width);
}

// ---- The frame ----------------------------------------------------------------------

CChildFrame::CChildFrame(FrameDocument *document, QWidget *parent)
    : QMdiSubWindow(parent), serial_(++framesCreated), document_(document) {
    // A closed diagram's frame goes away, and the MDI area activates the next.
    setAttribute(Qt::WA_DeleteOnClose);
    // 1-2. The diagram active so far keeps its state; this one starts with
    // the program's default font.
    saveDiagramState();
    font = modelDefaults().font;
    modelDefaults().font = font;

    // 3. A new, empty diagram state.
    if (SimSettings *defaults = getSimDefaults()) defaults->topLevelCompound = nullptr;
    setRootCompound(nullptr);
    setCurrentGroup(nullptr);
    setMainFrameWindow(this);
    makeRootCompound();
    simSettings.undoRing = nullptr;
    simSettings.topLevelCompound = getRootCompound();
    setSelection(nullptr);
    settings = simSettings;
    // Never restored as zeros before the first save.
    optimizer = optimizerSettings();
    solver = implicitSolverSettings();

    // 4. The panes. The view's canvas becomes the canvas window, so the
    // clip region it builds must be this frame's.
    setCanvasClipHolder(&clipRegion);
    createClient();

    // 5. The document's block list and connector classes become current.
    if (document_) {
        if (!document_->globalNodes) document_->globalNodes = static_cast<List *>(galloc(sizeof(List)));
        setGlobalNodes(document_->globalNodes);
        setConnectorClassList(&document_->connectorClasses);
        resetConnectorClasses();
    }

    // 6-7. This frame becomes the active diagram.
    saveDiagramContext(&context);
    previousFrame = activeFrame;
    activeFrame = this;
    saveDiagramState();

    // 8. The diagram's directory starts as the current one.
    std::error_code error;
    std::string directory = std::filesystem::current_path(error).string();
    std::strncpy(context.directory, directory.c_str(), sizeof context.directory - 1);
    context.directory[sizeof context.directory - 1] = 0;

    connect(this, &QMdiSubWindow::windowStateChanged, this, &CChildFrame::onWindowStateChanged);
}

void CChildFrame::createClient() {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    auto *tree = new CSimTree(splitter_);
    tree_ = tree;
    view_ = new CTarnisvcView(splitter_);
    view_->setFrame(this);
    view_->OnCreate();
    canvas_ = view_->canvas();
    int treeWidth = readSplitPos();
    tree_->resize(treeWidth, 100);
    view_->resize(100, 100);
    // The tree keeps its width; the view takes what the frame gains.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({treeWidth, 100});
    setWidget(splitter_);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { splitterMoved_ = true; });
    currentView = view_;
    tree->OnCreate();
    canvas_->setFocus();
}

CChildFrame::~CChildFrame() {
    // The MDI window base reports a last state change while it is taken
    // down, after this part of the object is gone.
    disconnect(this, &QMdiSubWindow::windowStateChanged, this, nullptr);
    // The view goes after this part of the frame; it must not call back.
    if (view_) view_->setFrame(nullptr);
    // Its events go with it: a later frame never sees them.
    dropDiagramEvents(uint64_t(serial_));
    // The frame's diagram goes; another takes over the globals.
    if (activeFrame == this) {
        CChildFrame *next = pendingFrame && pendingFrame != this ? pendingFrame : nullptr;
        if (!next && previousFrame != this) next = previousFrame;
        activeFrame = next;
    }
    if (pendingFrame == this) pendingFrame = nullptr;
    if (previousFrame == this) previousFrame = nullptr;
    if (activeFrame) {
        pendingFrame = nullptr;
        restoreDiagramState(activeFrame);
    } else {
        if (canvas_ && getCanvasWindow() == canvas_->handle()) setCanvasWindow(nullptr, nullptr);
        if (currentView == view_) currentView = nullptr;
    }
    if (getCanvasClipHolder() == &clipRegion) setCanvasClipHolder(nullptr);
    deleteGdiObject(clipRegion);
    clipRegion = nullptr;
    releaseDiagramContext(&context);
}

void CChildFrame::discard() {
    flags_ |= CF_DISCARDING;
    diagramModified = false;
    // Not modified: the close asks nothing and empties the diagram.
    if (document_) document_->modified = false;
    setWindowModified(false);
    close();
}

void CChildFrame::forgetView(CTarnisvcView *view) {
    if (view != view_ || !view) return;
    view_ = nullptr;
    canvas_ = nullptr;
}

void CChildFrame::resizeEvent(QResizeEvent *event) {
    QMdiSubWindow::resizeEvent(event);
    if (!splitter_ || splitterMoved_) return;
    int treeWidth = readSplitPos();
    QSignalBlocker quiet(splitter_);
    splitter_->setSizes({treeWidth, std::max(1, splitter_->width() - treeWidth)});
}

void CChildFrame::activateFrame(int showCommand) {
    previousFrame = nullptr;
    if (showCommand == -1 && !shown_) {
        shown_ = true;
        saveDiagramState();
        show();
        if (QMdiArea *area = mdiArea()) area->setActiveSubWindow(this);
        // The canvas's text font at the diagram's height: the metrics that
        // block sizes follow come from it.
        if (canvas_) setCanvasFont(&canvas_->drawContext(), getFontHeight(), 1);
        appServices().showCurrentGroup();
        return;
    }
    show();
    if (QMdiArea *area = mdiArea()) area->setActiveSubWindow(this);
}

void CChildFrame::onWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState) {
    bool wasActive = oldState & Qt::WindowActive;
    bool isActive = newState & Qt::WindowActive;
    if (isActive && !wasActive) {
        CChildFrame *deactivated = activeFrame;
        if (deactivated && deactivated != this && (deactivated->flags_ & CF_CLOSING)) {
            pendingFrame = this;
            return;
        }
        // The other frame's deactivation may be delivered after this.
        if (deactivated && deactivated != this) saveDiagramState();
        restoreDiagramState(this);
    } else if (wasActive && !isActive) {
        if (activeFrame == this) {
            saveDiagramState();
            appServices().deleteCachedFonts();
        }
    }
}

void CChildFrame::closeEvent(QCloseEvent *event) {
    if (isSimulationActive()) {
        event->ignore();
        return;
    }
    flags_ |= CF_CLOSING;
    saveDiagramState();
    // A frame never shown has a squeezed splitter that is no user's choice.
    QList<int> sizes = splitter_->sizes();
    if (!(flags_ & CF_DISCARDING) && !sizes.isEmpty()) writeSplitPos(sizes.first());
    if (document_ && document_->canClose && !document_->canClose()) {
        flags_ &= ~CF_CLOSING;
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    // A frame that is not deleted on close stays usable.
    if (!event->isAccepted() || !testAttribute(Qt::WA_DeleteOnClose)) flags_ &= ~CF_CLOSING;
}
