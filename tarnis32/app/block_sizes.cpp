#include "tarnis32/app/block_sizes.h"

int calcNodeWidth(Node *, const char *) { return 0; }
void drawNodeInnerText(tn::ui::DrawContext *, Node *, RECT *) {}
void drawDisplayValue(tn::ui::DrawContext *, Node *, RECT *) {}
