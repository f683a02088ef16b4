// Painting of one block: its face, glyph, picture or text, the contents of
// display kinds, the selection highlight, and the label under it.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <QRect>

// Paints the block into dc (a block window's paint context, or a printer's
// while outputToPrinter is set).
void paintNode(tn::ui::DrawContext *dc, Node *node);
// Fills rect with the canvas background, or a label block's own colour.
void fillBlockBackground(tn::ui::DrawContext *dc, Node *node, const RECT *rect);
// Draws (erase 0) or erases the label under a block. A null dc means the
// canvas: the label's area is repainted there.
void drawNodeLabel(tn::ui::DrawContext *dc, Node *node, int erase, int fill);
// Canvas painter: the labels of the blocks shown, inside area.
void paintCanvasLabels(tn::ui::DrawContext *dc, const QRect &area);
