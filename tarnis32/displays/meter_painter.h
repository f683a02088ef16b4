// The meter block's needle gauges and bars and the video block's palette
// image and the histogram's bars (installed as their blocks' painters).
#pragma once

#include "platform/ui/draw_context.h"
#include "tarnis32/model/node_record_types.h"

void paintMeterBlock(tn::ui::DrawContext *dc, Node *block, const RECT *rect);
void paintVideoBlock(tn::ui::DrawContext *dc, Node *block, const RECT *rect);
void paintHistogramBlock(tn::ui::DrawContext *dc, Node *block, const RECT *rect);
void paintSpectrumBlock(tn::ui::DrawContext *dc, Node *block, const RECT *rect);
