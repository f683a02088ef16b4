// Drawing the parts of an axis shared by the display blocks: tick labels,
// title lines and trace markers.
#pragma once

#include "platform/ui/draw_context.h"
#include "tarnis32/model/node_record_types.h"

extern "C" {
// One marker (1 circle, 2 diagonal cross, 3 diamond, 4 up triangle, 5 plus,
// 6 square, 7 down triangle, 8-12 the filled circle, diamond, up triangle,
// square and down triangle; others none) centred on (x, y); the current
// position is left at (x, y).
void drawMarker(tn::ui::DrawContext *dc, int x, int y, int code);
}

// Flags of drawAxisNumber and drawNumberText.
enum : int {
    AXIS_NUMBER_CENTRE = 1, // centred on x
    AXIS_NUMBER_PADDED = 2, // formatTickLabel, right-aligned at x (drawAxisNumber)
    AXIS_NUMBER_POWER = 4,  // "10" with the value as exponent
    AXIS_NUMBER_DB = 8,     // value x 20
    AXIS_NUMBER_POWER_DB = 16, // with AXIS_NUMBER_DB: x 10
};

int textWidth(tn::ui::DrawContext *dc, const char *text);
// The widest tick label of the axis in pixels; sets the common decimal count.
int measureAxisLabels(tn::ui::DrawContext *dc, double low, double high, int logarithmic, int fixedCount,
                      int pixels);
int drawAxisNumber(tn::ui::DrawContext *dc, int x, int y, double value, int flags);
int drawNumberText(tn::ui::DrawContext *dc, int x, int y, double value, int flags);
// Centres text on rect at its top and moves the top down 5/4 of a line;
// the new top. Nothing for an empty text.
int drawTitleLine(tn::ui::DrawContext *dc, RECT *rect, const char *text, int draw);
