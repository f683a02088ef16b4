// Drawing on QPainter with the device-context model the drawing code uses:
// a context holds a selected font, pen, brush and clip region and is applied
// to a painter when a widget, image or printer paints. Pens, brushes and
// regions are drawing objects with handles.
#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QRegion>

#include <cstdint>

class QPaintDevice;
class QPainter;

// Opaque handle of a drawing object (pen, brush, region).
struct TnGdiObjectRec;
typedef struct TnGdiObjectRec *TnGdiObject;

namespace tn::ui {

// Pen styles, brush styles and hatch styles by the codes drawing tables use.
enum PenStyle { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };
enum BrushStyle { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2 };
enum HatchStyle {
    HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5
};
// Region combination modes.
enum RegionMode { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum GdiKind { GDI_PEN = 1, GDI_BRUSH = 2, GDI_REGION = 3 };

// A colour 0xBBGGRR as Qt's colour.
QColor colourFromRef(uint32_t rgb);

// A plain pen: width in pixels (0 draws one pixel wide).
TnGdiObject createPen(int style, int width, uint32_t colour);
// A wide dotted pen with the dash pattern {1, 2} in units of its width.
TnGdiObject createGeometricDotPen(int width, uint32_t colour);
// A one-pixel pen that sets every other pixel.
TnGdiObject createAlternateDotPen(uint32_t colour);
TnGdiObject createBrush(int style, uint32_t colour, int hatch);
TnGdiObject createRectRegion(int left, int top, int right, int bottom);
// Combines b into a with the mode (a new region replaces a's contents).
void combineRegion(TnGdiObject a, TnGdiObject b, int mode);
// Deletes a drawing object; 0 for a null handle.
int deleteGdiObject(TnGdiObject object);
int getGdiObjectKind(TnGdiObject object);
const QPen *gdiPen(TnGdiObject object);
const QBrush *gdiBrush(TnGdiObject object);
const QRegion *gdiRegion(TnGdiObject object);
// Live drawing objects (for leak checks).
int countGdiObjects();

// What a font reports of its character cell.
struct TextMetrics {
    int averageCharWidth;
    int height;
    int externalLeading;
};

// A device context: the device it measures and draws for and what is
// selected into it.
class DrawContext {
  public:
    explicit DrawContext(QPaintDevice *device = nullptr);

    void setDevice(QPaintDevice *device) { device_ = device; }
    QPaintDevice *device() const { return device_; }

    void selectFont(const QFont &font) { font_ = font; }
    const QFont &font() const { return font_; }
    // Selects a pen or brush; the previous one of that kind (null at first).
    TnGdiObject selectObject(TnGdiObject object);
    TnGdiObject selectedPen() const { return pen_; }
    TnGdiObject selectedBrush() const { return brush_; }
    // Selects a copy of the region as clip (null: no clip).
    void selectClipRegion(TnGdiObject region);
    bool hasClip() const { return hasClip_; }
    const QRegion &clip() const { return clip_; }

    TextMetrics textMetrics() const;
    // Width and height of the first length characters of text.
    void textExtent(const char *text, int length, int *width, int *height) const;
    // Dots per inch of the device (96 without one).
    int logPixelsX() const;
    int logPixelsY() const;

    // Puts font, pen, brush and clip into a painter working on the device.
    void applyTo(QPainter &painter) const;

  private:
    QPaintDevice *device_;
    QFont font_;
    TnGdiObject pen_ = nullptr;
    TnGdiObject brush_ = nullptr;
    QRegion clip_;
    bool hasClip_ = false;
};

}  // namespace tn::ui
