// What the diagram view paints beside the block windows: the background
// picture, the tag marker of a tagged level, line-draw blocks in display
// mode and the page boundary.
#pragma once

#include "platform/ui/draw_context.h"

#include <QPolygon>
#include <QRect>

class QWidget;

// True when the active diagram view has a background picture (wires are
// then repainted rather than erased).
bool viewHasBackground();
// The background picture of the view that holds the canvas, drawn at its
// own size less the scroll position, white being transparent.
void paintViewBackground(QWidget *canvas, tn::ui::DrawContext *dc, const QRect &area);
// Tag marker, display-mode lines and page boundary, over the wires.
void paintViewOverlays(tn::ui::DrawContext *dc, const QRect &area);
// The tag marker's triangle in canvas coordinates.
QPolygon tagMarkerPolygon();
// Repaints the tag marker's corner; the whole canvas and the status bar.
void invalidateTagMarker();
void redrawCanvas();
// Gives the canvas scrolling the tag-marker repaint.
void installViewPaintingHooks();
