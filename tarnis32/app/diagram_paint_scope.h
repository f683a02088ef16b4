// Painting a window of a diagram frame that is not the active one: the
// model and the painters read program-wide globals, which describe the
// active diagram, so the frame's own diagram is swapped in for the paint.
#pragma once

class CChildFrame;
class QWidget;

// While it lives, the frame's diagram is the current one, so that what
// reads the globals (painting of a canvas that is not the active one) sees
// that diagram; the active diagram comes back when it ends. Nothing when the
// frame is the active one or either is closing.
class FrameDiagramScope {
  public:
    explicit FrameDiagramScope(CChildFrame *frame);
    ~FrameDiagramScope();
    FrameDiagramScope(const FrameDiagramScope &) = delete;
    FrameDiagramScope &operator=(const FrameDiagramScope &) = delete;
    bool swapped() const { return outer_ != nullptr; }

  private:
    CChildFrame *outer_ = nullptr;
};

// The diagram frame a widget lies in, when it is not the active one (the
// frame whose diagram a paint of that widget must swap in); else null.
CChildFrame *inactiveFrameOf(QWidget *widget);
