#include "platform/ui/draw_context.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <vector>

struct TnGdiObjectRec {
    int kind;
    QPen pen;
    QBrush brush;
    QRegion region;
};

namespace tn::ui {
namespace {

std::vector<std::unique_ptr<TnGdiObjectRec>> &objects() {
    static std::vector<std::unique_ptr<TnGdiObjectRec>> list;
    return list;
}

bool isLive(TnGdiObject object) {
    if (!object) return false;
    for (auto &p : objects())
        if (p.get() == object) return true;
    return false;
}

TnGdiObject keep(std::unique_ptr<TnGdiObjectRec> rec) {
    objects().push_back(std::move(rec));
    return objects().back().get();
}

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

QColor colourFromRef(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

TnGdiObject createPen(int style, int width, uint32_t colour) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_PEN;
    rec->pen = QPen(colourFromRef(colour), std::max(width, 0), qtPenStyle(style));
    rec->pen.setCosmetic(width <= 1);
    return keep(std::move(rec));
}

TnGdiObject createGeometricDotPen(int width, uint32_t colour) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_PEN;
    rec->pen = QPen(colourFromRef(colour), std::max(width, 1), Qt::CustomDashLine, Qt::FlatCap);
    rec->pen.setDashPattern({1, 2});
    return keep(std::move(rec));
}

TnGdiObject createAlternateDotPen(uint32_t colour) {
    auto rec = std::make_unique<TnGdiObjectRec>();
    rec->kind = GDI_PEN;
    rec->pen = QPen(colourFromRef(colour), 1, Qt::CustomDashLine, Qt::FlatCap);
    rec->pen.setDashPattern({1, 1});
    rec->pen.setCosmetic(true);
    return keep(std::move(rec));
}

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
    if (right > left && bottom > top) rec->region = QRegion(left, top, right - left, bottom - top);
    return keep(std::move(rec));
}

void combineRegion(TnGdiObject a, TnGdiObject b, int mode) {
    if (!isLive(a) || !isLive(b)) return;
    const QRegion &r = b->region;
    switch (mode) {
    case RGN_AND: a->region = a->region.intersected(r); break;
    case RGN_OR: a->region = a->region.united(r); break;
    case RGN_XOR: a->region = a->region.xored(r); break;
    case RGN_DIFF: a->region = a->region.subtracted(r); break;
    default: a->region = r; break;
    }
}

int deleteGdiObject(TnGdiObject object) {
    auto &list = objects();
    auto it = std::find_if(list.begin(), list.end(), [object](auto &p) { return p.get() == object; });
    if (!object || it == list.end()) return 0;
    list.erase(it);
    return 1;
}

int getGdiObjectKind(TnGdiObject object) { return isLive(object) ? object->kind : 0; }
const QPen *gdiPen(TnGdiObject object) { return getGdiObjectKind(object) == GDI_PEN ? &object->pen : nullptr; }
const QBrush *gdiBrush(TnGdiObject object) {
    return getGdiObjectKind(object) == GDI_BRUSH ? &object->brush : nullptr;
}
const QRegion *gdiRegion(TnGdiObject object) {
    return getGdiObjectKind(object) == GDI_REGION ? &object->region : nullptr;
}
int countGdiObjects() { return int(objects().size()); }

// ---- DrawContext --------------------------------------------------------------

DrawContext::DrawContext(QPaintDevice *device) : device_(device) {}

TnGdiObject DrawContext::selectObject(TnGdiObject object) {
    TnGdiObject previous = nullptr;
    switch (getGdiObjectKind(object)) {
    case GDI_PEN: previous = pen_; pen_ = object; break;
    case GDI_BRUSH: previous = brush_; brush_ = object; break;
    case GDI_REGION: previous = nullptr; selectClipRegion(object); break;
    default: break;
    }
    return previous;
}

void DrawContext::selectClipRegion(TnGdiObject region) {
    const QRegion *r = gdiRegion(region);
    hasClip_ = r != nullptr;
    clip_ = r ? *r : QRegion();
}

TextMetrics DrawContext::textMetrics() const {
    QFontMetrics metrics = device_ ? QFontMetrics(font_, device_) : QFontMetrics(font_);
    return {metrics.averageCharWidth(), metrics.height(), metrics.leading() > 0 ? metrics.leading() : 0};
}

void DrawContext::textExtent(const char *text, int length, int *width, int *height) const {
    QFontMetrics metrics = device_ ? QFontMetrics(font_, device_) : QFontMetrics(font_);
    QString s = QString::fromLatin1(text ? text : "", text ? length : 0);
    if (width) *width = metrics.horizontalAdvance(s);
    if (height) *height = metrics.height();
}

int DrawContext::logPixelsX() const { return device_ ? device_->logicalDpiX() : 96; }
int DrawContext::logPixelsY() const { return device_ ? device_->logicalDpiY() : 96; }

void DrawContext::applyTo(QPainter &painter) const {
    painter.setFont(font_);
    if (const QPen *pen = gdiPen(pen_)) painter.setPen(*pen);
    if (const QBrush *brush = gdiBrush(brush_)) painter.setBrush(*brush);
    if (hasClip_)
        painter.setClipRegion(clip_);
    else
        painter.setClipping(false);
}

}  // namespace tn::ui
