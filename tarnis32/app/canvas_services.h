// The canvas's side of the application services: block and tab windows,
// painting and text metrics, wires and tab placement. Each group is
// implemented beside the code it calls: canvas_services_windows.cpp,
// canvas_services_painting.cpp and canvas_services_wires.cpp.
#pragma once

#include "tarnis32/app/qt_app_services.h"

class CanvasAppServices : public QtAppServices {
  public:
    // ---- Block and tab windows (canvas_services_windows.cpp) ----
    void redrawNode(Node *node) override;
    void destroyNodeWindow(Node *node) override;
    void destroyWartWindow(Wart *wart) override;
    void disableAllNodeWindows() override;
    void invalidateCanvas() override;
    void showNode(Node *node) override;
    void hideNode(Node *node) override;
    void showCurrentGroup() override;
    void invalidateNode(Node *node) override;
    Node *getMaximizedNode() override;
    void addNodeToCanvasClip(Node *node) override;
    void removeNodeFromCanvasClip(Node *node) override;
    void moveNodeWindow(Node *node, const RECT *rect, bool toBottom) override;
    void placeSliderTrack(Node *node, const RECT *rect) override;
    void invalidateWart(Wart *wart) override;
    void invalidateCanvasRect(const RECT *rect) override;
    void getWindowOrigin(TnWindow window, int *x, int *y) override;
    void ensureButtonControl(Node *node) override;
    void getCanvasScrollOrigin(int *x, int *y) override;
    void updateCanvas() override;
    bool isDisplayMode() override;
    void collectNodeText(Node *node) override;
    void enterCompound(Node *compound) override;
    bool isCompoundLocked(Node *compound) override;
    bool isDiagramReadOnly() override;
    void updateEditMenu() override;

    // ---- Painting, fonts and text metrics (canvas_services_painting.cpp) ----
    void eraseNodeLabel(Node *node) override;
    int getCanvasFontHeight() override;
    void setCanvasFontHeight(int height) override;
    void deleteCachedFonts() override;
    int charWidth() override;
    int lineHeight() override;
    int calcNodeWidth(Node *node, const char *text) override;
    void measureNodeText(Node *node, const char *text, RECT *extent) override;
    int getTextHeight(Node *node, const char *text) override;
    int getScaledBitmapSize(Node *node, int slot, int *height) override;
    int getWindowBorder() override;
    bool isPolynomialDisplay() override;
    void drawLineBlock(Node *node) override;
    int deleteGdiObject(TnGdiObject object) override;

    // ---- Wires and tabs (canvas_services_wires.cpp) ----
    void eraseWartLabel(Wart *wart) override;
    void eraseNodeWires(Node *node) override;
    void eraseWartWires(Wart *wart) override;
    void eraseOutputWires(Node *node) override;
    void placeNodeWarts(Node *node) override;
    TnGdiObject getDefaultWirePen() override;
    TnGdiObject createSolidPen(uint32_t colour, int width) override;
    int getMatrixWireWidth() override;
    void drawWartWires(Wart *wart) override;
    void getWartPosition(Wart *wart, int *x, int *y) override;
};

// The one instance, installed with the Qt services.
CanvasAppServices &canvasAppServices();
