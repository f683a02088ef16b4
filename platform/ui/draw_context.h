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
class QImage;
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
enum GdiKind { GDI_PEN = 1, GDI_BRUSH = 2, GDI_REGION = 3, GDI_FONT = 4 };
// What a device is: drawing paths differ for printers and metafiles.
enum class DeviceKind { Screen, Printer, Metafile };
// Background modes, mix modes and DrawText formats as the drawing code names them.
enum BkMode { TRANSPARENT = 1, OPAQUE = 2 };
enum Rop2 { R2_NOT = 6, R2_XORPEN = 7, R2_NOTXORPEN = 10, R2_COPYPEN = 13 };
enum DrawTextFormat : unsigned {
    DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000,
};
// A point of a polyline or polygon.
struct DcPoint {
    int x;
    int y;
};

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
TnGdiObject createRegionObject(const QRegion &region);
// A font; its metrics are those the font gives on the screen.
TnGdiObject createFontObject(const QFont &font);
// A font whose text runs at escapement tenths of a degree counter-clockwise
// (900: reading upwards).
TnGdiObject createFontObject(const QFont &font, int escapement);
// The escapement of a font object (0 for other objects).
int gdiFontEscapement(TnGdiObject object);
const QFont *gdiFont(TnGdiObject object);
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
    // Printer (QPrinter, PDF) or metafile (SVG, picture) by the device, or
    // what setDeviceKind fixed.
    DeviceKind deviceKind() const;
    void setDeviceKind(DeviceKind kind) { kindOverride_ = int(kind); }

    void selectFont(const QFont &font) { font_ = font; fontObject_ = nullptr; escapement_ = 0; }
    const QFont &font() const { return font_; }
    // The font object selected last (null when a plain font was selected).
    TnGdiObject selectedFont() const { return fontObject_; }
    // Selects a pen, brush or font; the previous one of that kind (null at
    // first). A region becomes the clip.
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

    // ---- Drawing -------------------------------------------------------------
    // Drawing calls go to the attached painter (nothing is drawn without
    // one) with what is selected; coordinates are the device's, rectangles
    // exclude their right and bottom edges. Attaching applies the selection.
    void attachPainter(QPainter *painter);
    QPainter *painter() const { return painter_; }

    uint32_t setTextColor(uint32_t colour);
    uint32_t textColor() const { return textColour_; }
    uint32_t setBkColor(uint32_t colour);
    uint32_t bkColor() const { return bkColour_; }
    int setBkMode(int mode);
    int bkMode() const { return bkMode_; }
    // R2_XORPEN and R2_NOT draw with XOR where the device allows it;
    // feedback drawn so is removed by repainting where it does not.
    int setRop2(int mode);
    int rop2() const { return rop2_; }
    // Moves the drawing origin (the window origin of the device).
    void setViewportOrigin(int x, int y);
    DcPoint viewportOrigin() const { return origin_; }

    void moveTo(int x, int y);
    void lineTo(int x, int y);
    DcPoint currentPosition() const { return position_; }
    void polyline(const DcPoint *points, int count);
    void polygon(const DcPoint *points, int count);
    // Outline with the pen, inside with the brush.
    void rectangle(int left, int top, int right, int bottom);
    void ellipse(int left, int top, int right, int bottom);
    // The part of the ellipse in the rectangle from the radial through
    // (xStart, yStart) counter-clockwise to the radial through (xEnd, yEnd).
    void arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
    // A rectangle with corners rounded by an ellipse of cornerW by cornerH.
    void roundRect(int left, int top, int right, int bottom, int cornerW, int cornerH);
    void fillRect(int left, int top, int right, int bottom, TnGdiObject brush);
    void fillRect(int left, int top, int right, int bottom, uint32_t colour);
    // A one-pixel frame in the brush's colour.
    void frameRect(int left, int top, int right, int bottom, TnGdiObject brush);
    void invertRect(int left, int top, int right, int bottom);
    void setPixel(int x, int y, uint32_t colour);
    // Text with its top-left at (x, y), in the text colour, on the
    // background colour when the mode is OPAQUE; turned about (x, y) by the
    // escapement of the selected font.
    void textOut(int x, int y, const char *text, int length);
    // Text laid out in a rectangle by DT_ flags; the text's height. With
    // DT_CALCRECT nothing is drawn and the rectangle gets the text's size.
    int drawText(const char *text, int length, int *left, int *top, int *right, int *bottom,
                 unsigned format);
    void drawImage(int x, int y, const QImage &image);
    void drawImage(int left, int top, int right, int bottom, const QImage &image);

  private:
    void prepare(bool withPen, bool withBrush);

    QPaintDevice *device_;
    QFont font_;
    TnGdiObject pen_ = nullptr;
    TnGdiObject brush_ = nullptr;
    TnGdiObject fontObject_ = nullptr;
    QRegion clip_;
    bool hasClip_ = false;
    QPainter *painter_ = nullptr;
    uint32_t textColour_ = 0;
    uint32_t bkColour_ = 0xFFFFFF;
    int bkMode_ = OPAQUE;
    int rop2_ = R2_COPYPEN;
    int escapement_ = 0;
    int kindOverride_ = -1;
    DcPoint origin_{0, 0};
    DcPoint position_{0, 0};
};

}  // namespace tn::ui
