// The shown message balloon: a shaped child of the diagram canvas holding
// the message's rich text, with the design-mode handles that move, resize
// and re-aim it.
#pragma once

#include "mentor/balloon_shape.h"
#include "mentor/tutorial.h"

#include <QTextEdit>
#include <QWidget>

#include <memory>

struct BalloonDefaults;
class CMessageBalloonWindow;

// The balloon's text: read-only in playback, editable in design mode.
class CBalloonTextEdit : public QTextEdit {
public:
    CBalloonTextEdit(CMessageBalloonWindow *balloon, QWidget *parent);

    enum Effect { Bold, Italic, Underline };
    // Set over the whole selection when it is not uniform there, else
    // inverted.
    void toggleEffect(Effect effect);
    void setAlignment(Qt::Alignment alignment);
    void setBullets(bool on);

    CMessageBalloonWindow *balloon() const { return balloon_; }

private:
    CMessageBalloonWindow *balloon_;
};

class CMessageBalloonWindow : public QWidget, public BalloonWindow {
public:
    CMessageBalloonWindow(CMessageBalloon *balloon, QWidget *parent);
    ~CMessageBalloonWindow() override;

    // BalloonWindow
    void saveText() override;
    void setDesignMode(bool on) override;
    void geometryChanged() override;

    CMessageBalloon *balloon() const { return balloon_; }
    CBalloonTextEdit *textEdit() const { return text_; }
    // The window's place and shape from the balloon's geometry.
    void positionWindow();
    void updateRegions();
    // The window region (for tests and the screenshots).
    QRegion balloonRegion() const { return mask(); }
    bool designMode() const;
    const CArrowTracker *arrowTracker() const { return arrow_.get(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Drag { None, Arrow, Box };
    // Diagram coordinates minus this is view (canvas) coordinates.
    QPoint scrollOrigin() const;
    QPoint toView(const QPoint &local) const { return pos() + local; }
    int boxHit(QPoint view) const; // 0..7 handles, 8 inside, -1 none
    void cancelDrag();
    void applyCursor(BalloonCursor cursor);
    void createTrackers();

    CMessageBalloon *balloon_;
    CBalloonTextEdit *text_;
    std::unique_ptr<CArrowTracker> arrow_;
    Drag drag_ = Drag::None;
    int boxHandle_ = -1;
    QPoint pressAt_;
    BRect savedBox_;
    BPoint savedBase_, savedTip_;
    bool savedHasArrow_ = false;
    int savedOrientation_ = 0;
};

// Shows a stored message when the compound shown in the view is the one it
// was made in (true also when it is not shown for that reason); false
// when its window could not be made.
bool showBalloonForPlayback(CMessageBalloon &balloon, QWidget *view, int currentCompoundId);
// Shows a balloon just made by the New Message command, in the defaults'
// colours and font.
bool showNewBalloon(CMessageBalloon &balloon, QWidget *view, const BalloonDefaults &defaults);
// Design-frame colour: each channel of the background minus 50, wrapping.
uint32_t designFrameColor(uint32_t background);
