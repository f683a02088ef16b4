/*
 * Paints the parts of the diagram canvas that lie outside the block windows, in two passes: a
 * picture, and overlays drawn later over the wires. Both passes draw through the painter attached
 * to the caller's draw context and return at once without one. The picture moves with the scroll
 * position while the tag triangle stays in the canvas corner, so scrolling needs the repaint hook
 * that is installed here.
 */
#include "tarnis32/app/view_painting.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {

constexpr int kKindLineDraw = 18;

CTarnisvcView *viewOf(QWidget *canvas) {
    for (QWidget *w = canvas; w; w = w->parentWidget())
        if (auto *view = qobject_cast<CTarnisvcView *>(w)) return view;
    return nullptr;
}

// The picture of a packed bitmap with white made transparent; converted
// once for each bitmap.
const QImage &transparentImage(const void *packed) {
    // One picture is kept, keyed by the bitmap's address, so calls that alternate between two
    // bitmaps convert again at each change. A null bitmap matches the initial key and gives the
    // empty image.
    static const void *cachedFor = nullptr;
    static QImage cached;
    if (packed != cachedFor) {
        cachedFor = packed;
        cached = packedBitmapImage(packed).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < cached.height(); ++y) {
            // ARGB32 stores one QRgb for each pixel, which makes the cast valid and gives room for
            // alpha. The mask ignores alpha: 0xFFFFFF becomes 0, fully transparent, while 0xFFFFFE
            // stays as it is.
            auto *line = reinterpret_cast<QRgb *>(cached.scanLine(y));
            for (int x = 0; x < cached.width(); ++x)
                if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
        }
    }
    return cached;
}

void scrollPosition(int *x, int *y) {
    ScrollState *scroll = getScrollState();
    *x = scroll ? scroll->hPos : 0;
    *y = scroll ? scroll->vPos : 0;
}

} // namespace

bool viewHasBackground() {
    CTarnisvcView *view = getCanvasView();
    return view && view->background();
}

void paintViewBackground(QWidget *canvas, tn::ui::DrawContext *dc, const QRect &area) {
    CTarnisvcView *view = viewOf(canvas);
    if (!view || !view->background() || !dc || !dc->painter()) return;
    const QImage &image = transparentImage(view->background());
    if (image.isNull()) return;
    int x = 0, y = 0;
    scrollPosition(&x, &y);
    QPainter *painter = dc->painter();
    painter->save();
    // Setting a clip replaces the painter's current one; the save and restore around it give the
    // caller's clip back.
    painter->setClipRect(area);
    painter->drawImage(-x, -y, image);
    painter->restore();
}

QPolygon tagMarkerPolygon() {
    int size = canvasMetrics().lineHeight;
    // Before the font is measured the line height may be zero, which would leave a triangle
    // without area.
    if (size <= 0) size = 16;
    return QPolygon({QPoint(0, 0), QPoint(size, 0), QPoint(0, size)});
}

void paintViewOverlays(tn::ui::DrawContext *dc, const QRect &area) {
    if (!dc || !dc->painter()) return;
    QPainter *painter = dc->painter();
    Node *shown = getCurrentCompound();
    if (shown && (shown->flags3 & NF3_TAGGED) && area.intersects(tagMarkerPolygon().boundingRect())) {
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 255, 0));
        painter->drawPolygon(tagMarkerPolygon(), Qt::WindingFill);
        painter->restore();
    }
    if (appServices().isDisplayMode() && !getMaximizedNode())
        if (List *group = getCurrentGroup())
            for (uint32_t i = 0; i < group->count; ++i)
                if (auto *node = static_cast<Node *>(group->items[i]); node && node->kind == kKindLineDraw)
                    drawLineBlock(dc, node);
    if (simSettings.preferenceBits & PREF_SHOW_PRINTABLE_AREA) {
        int x = 0, y = 0;
        scrollPosition(&x, &y);
        drawPageBoundary(dc, x, y);
    }
}

// With a size of 16 the bounding rectangle covers pixels 0 to 16; the adjustment adds one more
// column and row.
void invalidateTagMarker() {
    if (QWidget *canvas = getCanvasWidget()) canvas->update(tagMarkerPolygon().boundingRect().adjusted(0, 0, 1, 1));
}

void redrawCanvas() {
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
    appServices().updateStatusBar();
}

void installViewPaintingHooks() { canvasScrollHooks().invalidateTagMarker = invalidateTagMarker; }
