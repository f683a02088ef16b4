// The frame of a display block's window: a caption strip with the title, a
// system-menu button and a maximise button, and sizing grips around the
// client area. Which parts it has follows the window's style word
// (WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MAXIMIZEBOX); a window without
// them is all client area.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <cstdint>

class QPainter;

class BlockFrameWidget : public QWidget {
    Q_OBJECT
  public:
    explicit BlockFrameWidget(QWidget *parent = nullptr);

    // Where a point of the window lies.
    enum HitArea {
        HitClient,
        HitCaption,
        HitSysMenuButton,
        HitMaximizeButton,
        HitLeft,
        HitRight,
        HitTop,
        HitBottom,
        HitTopLeft,
        HitTopRight,
        HitBottomLeft,
        HitBottomRight,
    };

    void setFrameStyle(uint32_t style);
    uint32_t frameStyle() const { return style_; }
    void setTitle(const QString &title);
    QString title() const { return title_; }
    bool hasCaption() const;
    bool hasSizingFrame() const;
    // The maximised look: no grips; the button restores.
    void setFrameMaximized(bool maximized);
    bool isFrameMaximized() const { return maximized_; }

    int captionHeight() const;
    int gripWidth() const;
    // The part of the window the block's contents are drawn in.
    QRect clientRect() const;
    HitArea frameHitTest(const QPoint &point) const;
    // The system menu's entries: text and command, command 0 a separator.
    virtual QList<QPair<QString, int>> systemMenuEntries() const;

    // A system-menu command (SC_MAXIMIZE, SC_RESTORE, SC_CLOSE, 256 print, ...).
    virtual void sysCommand(int command) { (void)command; }

  protected:
    // The user dragged a grip: the window (in its parent) should become
    // geometry. The frame applies it; a block window may resize its
    // container instead.
    virtual void frameResizeRequested(const QRect &geometry) { setGeometry(geometry); }
    // Smallest size the grips allow.
    virtual QSize minimumTrackSize() const { return QSize(1, 1); }
    // A drag on the caption (moving) or a grip (sizing): whether it may
    // start, and its start and end.
    virtual bool frameDragAllowed(HitArea area) const { (void)area; return true; }
    virtual void frameDragStarted(HitArea area) { (void)area; }
    virtual void frameDragEnded() {}
    // Mouse actions inside the client area (mouse editing of blocks).
    virtual void clientMousePress(QMouseEvent *event) { (void)event; }
    virtual void clientMouseMove(QMouseEvent *event) { (void)event; }
    virtual void clientMouseRelease(QMouseEvent *event) { (void)event; }
    virtual void clientMouseDoubleClick(QMouseEvent *event) { (void)event; }

    void paintFrame(QPainter &painter) const;
    void openSystemMenu(const QPoint &at);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // A window title set from outside (a view naming its window) is the caption.
    void changeEvent(QEvent *event) override;

  private:
    // The contents margins follow the frame, so contentsRect() is the client
    // area for code that knows only QWidget.
    void followFrame();
    QRect captionRect() const;
    QRect sysMenuButtonRect() const;
    QRect maximizeButtonRect() const;

    uint32_t style_ = 0;
    QString title_;
    bool maximized_ = false;
    HitArea dragArea_ = HitClient; // the grip being dragged, HitClient for none
    QPoint dragStart_;             // global: the window may move while dragged
    QRect dragGeometry_;
};
