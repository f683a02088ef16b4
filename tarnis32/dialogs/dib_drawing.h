// Pictures of blocks and dialog previews: packed bitmaps drawn stretched,
// with white shown as a transparent colour where asked.
#pragma once

#include "tarnis32/dialogs/diagram_colors.h"

namespace tn::ui {
class DrawContext;
}

// Draws the source rectangle (0, 0, srcWidth, srcHeight; 0 for the whole
// bitmap) of the packed bitmap stretched into (x, y, width, height); with
// invert the colours are inverted; a transparent colour other than white
// replaces the first white palette entry for this draw only.
void drawDibToDev(tn::ui::DrawContext *dc, int x, int y, int width, int height, const void *packed,
                  int srcWidth, int srcHeight, bool invert, COLORREF transparent);
// The bitmap stretched over a dialog control, or the control white.
extern "C" TNAPI void showDlgBitmap(TnWindow dialog, int id, const void *packed);
