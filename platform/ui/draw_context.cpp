/*
 * Implements a device-context style of drawing on top of QPainter. The create functions put pens,
 * brushes, regions and fonts into one process-wide table and hand out their addresses as handles,
 * and the getters look a handle up there before they read it. A DrawContext keeps the selected pen
 * and brush as handles but copies the font and the clip, so deleting an object affects these
 * differently. Drawing needs an attached painter: a drawing method checks its input, calls prepare
 * to load the selection into the painter, then adds the viewport origin to its coordinates.
 * Measuring works without a painter.
 */
#include "platform/ui/draw_context.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPaintDevice>
#include <QPainter>

#include <QImage>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

// One record type serves each kind of object. Only the member that matches kind carries meaning,
// so kind has to be set by the creator and checked before another member is read.
struct TnGdiObjectRec {
    int kind;
    QPen pen;
    QBrush brush;
    QRegion region;
    QFont font;
    int escapement = 0;
};

namespace tn::ui {
namespace {

// Live objects by handle: a stale or foreign handle is recognised, never used.
std::unordered_map<TnGdiObject, std::unique_ptr<TnGdiObjectRec>> &objects() {
    // The map is allocated once and not destroyed at exit, so handles can still be looked up or
    // deleted while other static objects are being torn down.
    static auto *map = new std::unordered_map<TnGdiObject, std::unique_ptr<TnGdiObjectRec>>;
    return *map;
}

// Looks up the address alone and does not dereference it, which is why a handle that was already
// deleted may be passed here.
bool isLive(TnGdiObject object) { return object && objects().count(object) != 0; }

// Hands ownership to the table. The address must be taken before the move, since rec is null
// afterwards.
TnGdiObject keep(std::unique_ptr<TnGdiObjectRec> rec) {
    TnGdiObject handle = rec.get();
    objects().emplace(handle, std::move(rec));
    return handle;
}

// Codes without a case, PS_SOLID among them, give a solid line.
Qt::PenStyle qtPenStyle(int style) {
    switch (style) {
    case PS_DASH: return Qt::DashLine;
    case PS_DOT: return Qt::DotLine;
    case PS_DASHDOT: return Qt::DashDotLine;
    case PS_DASHDOTDOT: return Qt::DashDotDotLine;
    case PS_NULL: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

// HS_DIAGCROSS has no case of its own and shares the default with unknown codes.
Qt::BrushStyle qtHatch(int hatch) {
    switch (hatch) {
    case HS_HORIZONTAL: return Qt::HorPattern;
    case HS_VERTICAL: return Qt::VerPattern;
    case HS_FDIAGONAL: return Qt::FDiagPattern;
    case HS_BDIAGONAL: return Qt::BDiagPattern;
    case HS_CROSS: return Qt::CrossPattern;
    default: return Qt::DiagCrossPattern;
    }
}

}  // namespace

// Red sits in the lowest byte: 0x3264C8 gives red 200 (0xC8), green 100 (0x64) and blue 50 (0x32).
QColor colourFromRef(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

TnGdiObject createPen(int style, int width, uint32_t colour) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_PEN;
    rec->pen = QPen(colourFromRef(colour), std::max(width, 0), qtPenStyle(style));
    // Widths up to 1 are cosmetic, so they stay the same thickness on the device whatever the
    // painter's scale; wider pens scale with the drawing.
    rec->pen.setCosmetic(width <= 1);
    return keep(std::move(rec));
}

TnGdiObject createGeometricDotPen(int width, uint32_t colour) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_PEN;
    rec->pen = QPen(colourFromRef(colour), std::max(width, 1), Qt::CustomDashLine, Qt::FlatCap);
    // Qt counts dash patterns in pen widths: at width 4 this is 4 units drawn and 8 left out. The
    // flat cap matters, as a square cap would lengthen each dot into the gap.
    rec->pen.setDashPattern({1, 2});
    return keep(std::move(rec));
}

TnGdiObject createAlternateDotPen(uint32_t colour) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_PEN;
    rec->pen = QPen(colourFromRef(colour), 1, Qt::CustomDashLine, Qt::FlatCap);
    // One width on and one off with a flat cap; together with the cosmetic width of 1 this
    // alternates single device pixels.
    rec->pen.setDashPattern({1, 1});
    rec->pen.setCosmetic(true);
    return keep(std::move(rec));
}

// The hatch code counts only for BS_HATCHED. Styles other than BS_NULL and BS_HATCHED become a
// solid fill.
TnGdiObject createBrush(int style, uint32_t colour, int hatch) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_BRUSH;
    if (style == BS_NULL)
        rec->brush = QBrush(Qt::NoBrush);
    else
        rec->brush = QBrush(colourFromRef(colour), style == BS_HATCHED ? qtHatch(hatch) : Qt::SolidPattern);
    return keep(std::move(rec));
}

TnGdiObject createRectRegion(int left, int top, int right, int bottom) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_REGION;
    // An empty or inverted rectangle still yields a live handle, with an empty region in it.
    // Selected as clip it lets nothing through, which is not the same as having no clip.
    if (right > left && bottom > top) rec->region = QRegion(left, top, right - left, bottom - top);
    return keep(std::move(rec));
}

TnGdiObject createRegionObject(const QRegion &region) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_REGION;
    rec->region = region;
    return keep(std::move(rec));
}

// The result is written to a, and b is left alone. If either handle is not live, nothing changes.
// Each operation builds a new region before assigning, so a and b may be the same object.
void combineRegion(TnGdiObject a, TnGdiObject b, int mode) {
    if (!isLive(a) || !isLive(b)) return;
    const QRegion &r = b->region;
    switch (mode) {
    case RGN_AND: a->region = a->region.intersected(r); break;
    case RGN_OR: a->region = a->region.united(r); break;
    case RGN_XOR: a->region = a->region.xored(r); break;
    case RGN_DIFF: a->region = a->region.subtracted(r); break;
    // RGN_COPY ends here, as does an unknown mode.
    default: a->region = r; break;
    }
}

TnGdiObject createFontObject(const QFont &font) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_FONT;
    rec->font = font;
    return keep(std::move(rec));
}

TnGdiObject createFontObject(const QFont &font, int escapement) {
    TnGdiObject object = createFontObject(font);
    object->escapement = escapement;
    return object;
}

// The kind check comes first, so a dead handle gives 0 and is not dereferenced.
int gdiFontEscapement(TnGdiObject object) {
    return getGdiObjectKind(object) == GDI_FONT ? object->escapement : 0;
}

// Erasing the entry destroys the record. A second call with the same handle finds no entry and
// returns 0. A context that still has a deleted pen or brush selected falls back to the defaults
// in prepare, because the getters then return null.
int deleteGdiObject(TnGdiObject object) {
    if (!object) return 0;
    return objects().erase(object) ? 1 : 0;
}

// Returns 0 for a null or dead handle. That cannot be mistaken for an object, as the kinds start
// at 1. The typed getters below build on this, so they return null both for dead handles and for
// objects of another kind.
int getGdiObjectKind(TnGdiObject object) { return isLive(object) ? object->kind : 0; }
const QPen *gdiPen(TnGdiObject object) { return getGdiObjectKind(object) == GDI_PEN ? &object->pen : nullptr; }
const QBrush *gdiBrush(TnGdiObject object) {
    return getGdiObjectKind(object) == GDI_BRUSH ? &object->brush : nullptr;
}
const QRegion *gdiRegion(TnGdiObject object) {
    return getGdiObjectKind(object) == GDI_REGION ? &object->region : nullptr;
}
const QFont *gdiFont(TnGdiObject object) {
    return getGdiObjectKind(object) == GDI_FONT ? &object->font : nullptr;
}
int countGdiObjects() { return int(objects().size()); }

// ---- DrawContext --------------------------------------------------------------

DrawContext::DrawContext(QPaintDevice *device) : device_(device) {}

// A null or dead handle matches no case: the selection stays as it was and null is returned.
// Selecting a region also returns null, since the clip is kept as a copy and there is no earlier
// handle to give back.
TnGdiObject DrawContext::selectObject(TnGdiObject object) {
    TnGdiObject previous = nullptr;
    switch (getGdiObjectKind(object)) {
    case GDI_PEN: previous = pen_; pen_ = object; break;
    case GDI_BRUSH: previous = brush_; brush_ = object; break;
    case GDI_REGION: previous = nullptr; selectClipRegion(object); break;
    case GDI_FONT:
        previous = fontObject_;
        // The font is copied, so text keeps its look even if the font object is deleted later. It
        // also goes straight to an attached painter, because prepare does not set fonts.
        font_ = object->font;
        fontObject_ = object;
        escapement_ = object->escapement;
        if (painter_) painter_->setFont(font_);
        break;
    default: break;
    }
    return previous;
}

// A handle that is not a live region removes the clip. The region is copied, so changing it later
// with combineRegion has no effect until it is selected again.
void DrawContext::selectClipRegion(TnGdiObject region) {
    const QRegion *r = gdiRegion(region);
    hasClip_ = r != nullptr;
    clip_ = r ? *r : QRegion();
}

TextMetrics DrawContext::textMetrics() const {
    // Metrics taken for the device use its resolution, so a printer and the screen can give
    // different numbers for the same font.
    QFontMetrics metrics = device_ ? QFontMetrics(font_, device_) : QFontMetrics(font_);
    return {metrics.averageCharWidth(), metrics.height(), metrics.leading() > 0 ? metrics.leading() : 0};
}

void DrawContext::textExtent(const char *text, int length, int *width, int *height) const {
    QFontMetrics metrics = device_ ? QFontMetrics(font_, device_) : QFontMetrics(font_);
    // Null text is measured as an empty string: the width is 0, while the height is still that of
    // the font.
    QString s = QString::fromLatin1(text ? text : "", text ? length : 0);
    if (width) *width = metrics.horizontalAdvance(s);
    if (height) *height = metrics.height();
}

DeviceKind DrawContext::deviceKind() const {
    // The override starts at -1, meaning unset; any DeviceKind stored by setDeviceKind is 0 or
    // more and wins over the device.
    if (kindOverride_ >= 0) return DeviceKind(kindOverride_);
    if (!device_) return DeviceKind::Screen;
    int type = device_->devType();
    if (type == QInternal::Printer) return DeviceKind::Printer;
    if (type == QInternal::Picture) return DeviceKind::Metafile;
    // Only SVG output has no device type of its own; its engine names it.
    if (type == QInternal::UnknownDevice || type == QInternal::CustomRaster) {
        // The engine is asked for only when the device type settles nothing. PDF output recognised
        // here counts as a printer.
        QPaintEngine *engine = device_->paintEngine();
        if (engine && engine->type() == QPaintEngine::SVG) return DeviceKind::Metafile;
        if (engine && engine->type() == QPaintEngine::Pdf) return DeviceKind::Printer;
    }
    return DeviceKind::Screen;
}

int DrawContext::logPixelsX() const { return device_ ? device_->logicalDpiX() : 96; }
int DrawContext::logPixelsY() const { return device_ ? device_->logicalDpiY() : 96; }

// A pen or brush that is missing or dead leaves the painter's own one in place, whereas prepare
// substitutes a default.
void DrawContext::applyTo(QPainter &painter) const {
    painter.setFont(font_);
    if (const QPen *pen = gdiPen(pen_)) painter.setPen(*pen);
    if (const QBrush *brush = gdiBrush(brush_)) painter.setBrush(*brush);
    if (hasClip_)
        painter.setClipRegion(clip_);
    else
        painter.setClipping(false);
}

// ---- Drawing ------------------------------------------------------------------------

namespace {
QString latin1Text(const char *text, int length) {
    if (!text) return {};
    // A negative length means the text ends at its null character.
    if (length < 0) length = int(std::strlen(text));
    return QString::fromLatin1(text, length);
}
}  // namespace

// The painter is not owned. Attach null before it is destroyed, or later drawing calls would use a
// dead pointer.
void DrawContext::attachPainter(QPainter *painter) {
    painter_ = painter;
    if (painter_) applyTo(*painter_);
}

// The swap leaves the old value in the parameter, so this setter and the three after it return the
// previous setting, ready for the caller to put back.
uint32_t DrawContext::setTextColor(uint32_t colour) { std::swap(textColour_, colour); return colour; }
uint32_t DrawContext::setBkColor(uint32_t colour) { std::swap(bkColour_, colour); return colour; }
int DrawContext::setBkMode(int mode) { std::swap(bkMode_, mode); return mode; }
int DrawContext::setRop2(int mode) { std::swap(rop2_, mode); return mode; }
// The origin is added only when something is drawn. The current position is stored without it, so
// a change between moveTo and lineTo shifts both ends of the line.
void DrawContext::setViewportOrigin(int x, int y) { origin_ = {x, y}; }

// Callers must have checked that a painter is attached. Pen, brush, composition mode and clip are
// all set afresh, so nothing that the previous call changed in them leaks into the next one.
void DrawContext::prepare(bool withPen, bool withBrush) {
    QPainter &p = *painter_;
    const QPen *pen = gdiPen(pen_);
    const QBrush *brush = gdiBrush(brush_);
    // Without a live selection the outline is black with width 0, which Qt draws one pixel wide,
    // and the inside is white.
    p.setPen(withPen ? (pen ? *pen : QPen(Qt::black, 0)) : QPen(Qt::NoPen));
    p.setBrush(withBrush ? (brush ? *brush : QBrush(Qt::white)) : QBrush(Qt::NoBrush));
    bool xorMode = rop2_ == R2_XORPEN || rop2_ == R2_NOT || rop2_ == R2_NOTXORPEN;
    // XOR is used only where the paint engine supports raster operations; elsewhere these modes
    // paint normally.
    bool raster = p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    p.setCompositionMode(xorMode && raster ? QPainter::RasterOp_SourceXorDestination
                                           : QPainter::CompositionMode_SourceOver);
    // XOR with white flips every colour bit, which is what inverting needs whatever colour the pen
    // has: 0x3264C8 becomes 0xCD9B37, and drawing the same line again brings it back.
    if (xorMode && raster && rop2_ == R2_NOT) {
        QPen white = p.pen();
        white.setColor(Qt::white);
        p.setPen(white);
    }
    if (hasClip_)
        p.setClipRegion(clip_.translated(origin_.x, origin_.y));
    else
        p.setClipping(false);
}

void DrawContext::moveTo(int x, int y) { position_ = {x, y}; }

void DrawContext::lineTo(int x, int y) {
    if (painter_) {
        prepare(true, false);
        // GDI leaves out the last point of a line.
        painter_->drawLine(QLineF(position_.x + origin_.x + 0.5, position_.y + origin_.y + 0.5,
                                  x + origin_.x + 0.5, y + origin_.y + 0.5));
    }
    // The position moves on even without a painter, so a chain of lines started before one is
    // attached continues from the right point.
    position_ = {x, y};
}

void DrawContext::polyline(const DcPoint *points, int count) {
    if (!painter_ || !points || count < 2) return;
    prepare(true, false);
    QPolygon poly;
    for (int i = 0; i < count; ++i) poly << QPoint(points[i].x + origin_.x, points[i].y + origin_.y);
    painter_->drawPolyline(poly);
}

// Qt joins the last point to the first, so the caller need not repeat the first point.
void DrawContext::polygon(const DcPoint *points, int count) {
    if (!painter_ || !points || count < 2) return;
    prepare(true, true);
    QPolygon poly;
    for (int i = 0; i < count; ++i) poly << QPoint(points[i].x + origin_.x, points[i].y + origin_.y);
    painter_->drawPolygon(poly);
}

void DrawContext::rectangle(int left, int top, int right, int bottom) {
    if (!painter_ || right <= left || bottom <= top) return;
    prepare(true, true);
    // Qt's outline with a one-pixel pen covers one pixel more than the given width and height.
    // Corners (10, 10) and (20, 20) become a size of 9 by 9, which covers pixels 10 to 19 and
    // keeps the right and bottom edges out.
    painter_->drawRect(left + origin_.x, top + origin_.y, right - left - 1, bottom - top - 1);
}

void DrawContext::ellipse(int left, int top, int right, int bottom) {
    if (!painter_ || right <= left || bottom <= top) return;
    prepare(true, true);
    painter_->drawEllipse(left + origin_.x, top + origin_.y, right - left - 1, bottom - top - 1);
}

void DrawContext::arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
    if (!painter_ || right <= left || bottom <= top) return;
    prepare(true, false);
    QRectF box(left + origin_.x, top + origin_.y, right - left - 1, bottom - top - 1);
    // Centre and radials are both taken without the viewport origin. Only their differences enter
    // the angles, so the origin would cancel out.
    double cx = (left + right - 1) / 2.0, cy = (top + bottom - 1) / 2.0;
    // Angles of the radials with y pointing up, as Qt counts them.
    double a0 = std::atan2(cy - yStart, xStart - cx) * 180.0 / M_PI;
    double a1 = std::atan2(cy - yEnd, xEnd - cx) * 180.0 / M_PI;
    // Brings the span above 0 and up to 360, so the arc runs counter-clockwise. Equal start and
    // end angles give 0 and then 360, the whole ellipse.
    double span = a1 - a0;
    while (span <= 0) span += 360.0;
    // Qt takes sixteenths of a degree. In the box 0, 0, 101, 101 the centre is (50, 50); from
    // (100, 50) to (50, 0) the angles are 0 and 90, passed as 0 and 1440.
    painter_->drawArc(box, int(std::lround(a0 * 16)), int(std::lround(span * 16)));
}

void DrawContext::roundRect(int left, int top, int right, int bottom, int cornerW, int cornerH) {
    if (!painter_ || right <= left || bottom <= top) return;
    prepare(true, true);
    // Qt expects radii while the parameters are the full axes of the corner ellipse, so a cornerW
    // of 10 becomes 5.
    painter_->drawRoundedRect(QRectF(left + origin_.x, top + origin_.y, right - left - 1, bottom - top - 1),
                              cornerW / 2.0, cornerH / 2.0);
}

void DrawContext::fillRect(int left, int top, int right, int bottom, TnGdiObject brush) {
    const QBrush *b = gdiBrush(brush);
    if (!painter_ || !b || right <= left || bottom <= top) return;
    prepare(false, false);
    // A fill has no outline, so the full width and height are passed, without the 1 that rectangle
    // takes off.
    painter_->fillRect(left + origin_.x, top + origin_.y, right - left, bottom - top, *b);
}

void DrawContext::fillRect(int left, int top, int right, int bottom, uint32_t colour) {
    if (!painter_ || right <= left || bottom <= top) return;
    prepare(false, false);
    painter_->fillRect(left + origin_.x, top + origin_.y, right - left, bottom - top, colourFromRef(colour));
}

void DrawContext::frameRect(int left, int top, int right, int bottom, TnGdiObject brush) {
    const QBrush *b = gdiBrush(brush);
    if (!painter_ || !b || right <= left || bottom <= top) return;
    prepare(false, false);
    // Only the brush's colour is used, not its pattern. It replaces the empty pen that prepare has
    // just set, so the order matters.
    painter_->setPen(QPen(b->color(), 0));
    painter_->drawRect(left + origin_.x, top + origin_.y, right - left - 1, bottom - top - 1);
}

void DrawContext::invertRect(int left, int top, int right, int bottom) {
    if (!painter_ || right <= left || bottom <= top) return;
    prepare(false, false);
    QRect r(left + origin_.x, top + origin_.y, right - left, bottom - top);
    if (painter_->paintEngine() && painter_->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        // XOR with white inverts the pixels, and a second call on the same rectangle restores
        // them.
        painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter_->fillRect(r, Qt::white);
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // Black at 96 of 255, about 38 percent, darkens the area instead. Calling again does not
        // undo this, so the area has to be repainted.
        painter_->fillRect(r, QColor(0, 0, 0, 96));
    }
}

void DrawContext::setPixel(int x, int y, uint32_t colour) {
    if (!painter_) return;
    prepare(false, false);
    painter_->fillRect(x + origin_.x, y + origin_.y, 1, 1, colourFromRef(colour));
}

void DrawContext::textOut(int x, int y, const char *text, int length) {
    if (!painter_ || !text) return;
    QString s = latin1Text(text, length);
    QFontMetrics metrics(font_, device_);
    // The box starts at (0, 0) because the painter is moved to the text position below; the
    // background then turns together with the text.
    QRect box(0, 0, metrics.horizontalAdvance(s), metrics.height());
    prepare(false, false);
    painter_->save();
    painter_->translate(x + origin_.x, y + origin_.y);
    // Qt turns clockwise for positive angles and the escapement counts tenths of a degree the
    // other way: 900 becomes -90, reading upwards. The translation must come first so that the
    // turn is about (x, y).
    if (escapement_) painter_->rotate(-escapement_ / 10.0);
    painter_->setFont(font_);
    if (bkMode_ == OPAQUE) painter_->fillRect(box, colourFromRef(bkColour_));
    painter_->setPen(colourFromRef(textColour_));
    // Qt places text by its baseline; adding the ascent makes y the top of the text.
    painter_->drawText(QPoint(0, metrics.ascent()), s);
    painter_->restore();
}

int DrawContext::drawText(const char *text, int length, int *left, int *top, int *right, int *bottom,
                          unsigned format) {
    if (!text || !left || !top || !right || !bottom) return 0;
    QString s = latin1Text(text, length);
    // Each tab becomes eight spaces wherever it stands, without lining up to tab stops.
    if (format & DT_EXPANDTABS) s.replace('\t', QString(8, ' '));
    QFontMetrics metrics(font_, device_);
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    // Vertical centring and bottom alignment count only for single-line text; otherwise the text
    // starts at the top.
    if (format & DT_SINGLELINE)
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_SINGLELINE) s.replace('\n', ' ');
    QRect box(*left, *top, std::max(0, *right - *left), std::max(0, *bottom - *top));
    // Wrapped text is measured in the width of the box. Other text gets a square of 1048576 units,
    // so the box does not limit it. Alignment is removed because only the size is wanted.
    QRect need = metrics.boundingRect(format & DT_WORDBREAK ? box : QRect(box.left(), box.top(), 1 << 20, 1 << 20),
                                      flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom),
                                      s);
    if (format & DT_CALCRECT) {
        *right = *left + need.width();
        *bottom = *top + need.height();
        // Leaves before the ellipsis step, so the size reported is that of the full text.
        return need.height();
    }
    if (format & DT_END_ELLIPSIS) s = metrics.elidedText(s, Qt::ElideRight, box.width());
    if (painter_) {
        prepare(false, false);
        painter_->setFont(font_);
        QRect target = box.translated(origin_.x, origin_.y);
        // With a selected clip the text is confined to both areas. This narrower clip stays on the
        // painter until the next prepare sets the clip again.
        if (!(format & DT_NOCLIP)) painter_->setClipRect(target, hasClip_ ? Qt::IntersectClip : Qt::ReplaceClip);
        if (bkMode_ == OPAQUE) painter_->fillRect(target.intersected(need.translated(origin_.x, origin_.y)), colourFromRef(bkColour_));
        painter_->setPen(colourFromRef(textColour_));
        painter_->drawText(target, flags, s);
    }
    return need.height();
}

void DrawContext::drawImage(int x, int y, const QImage &image) {
    if (!painter_ || image.isNull()) return;
    prepare(false, false);
    painter_->drawImage(QPoint(x + origin_.x, y + origin_.y), image);
}

// Stretches the image to fill the rectangle without keeping its proportions; the overload above
// draws it at its own size.
void DrawContext::drawImage(int left, int top, int right, int bottom, const QImage &image) {
    if (!painter_ || image.isNull() || right <= left || bottom <= top) return;
    prepare(false, false);
    painter_->drawImage(QRect(left + origin_.x, top + origin_.y, right - left, bottom - top), image);
}

}  // namespace tn::ui
