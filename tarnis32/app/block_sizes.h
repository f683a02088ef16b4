// Block widths by what a block shows, the text and connector labels inside
// blocks, and the numeric value display.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

int calcNodeWidth(Node *node, const char *text);
// Extent of text in the block's font (font null: the diagram font).
void measureNodeText(Node *node, RECT *extent, const char *text, TnGdiObject font);
int getTextHeight(Node *node, const char *text, TnGdiObject font);
// Draws connector labels and the block text inside rect.
void drawNodeInnerText(tn::ui::DrawContext *dc, Node *node, RECT *rect);
// Draws a display block's value (scalar or matrix grid) inside rect.
void drawDisplayValue(tn::ui::DrawContext *dc, Node *node, RECT *rect);
