// The one diagram font: its description and height, the fonts made from it
// for screen, printer and metafile, and the text helpers of the painters.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

// The text font for dc, made for the current height (cached).
TnGdiObject getBlockFont(tn::ui::DrawContext *dc);
// Selects getBlockFont(dc) into dc.
void selectTextFont(tn::ui::DrawContext *dc);
// Width of text in pixels in the font selected into dc.
int getTextWidth(tn::ui::DrawContext *dc, const char *text);
// Deletes every cached font.
void deleteCachedFonts();
