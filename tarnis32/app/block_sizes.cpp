#include "tarnis32/app/block_sizes.h"

int calcNodeWidth(Node *, const char *) { return 0; }
void drawNodeInnerText(tn::ui::DrawContext *, Node *, RECT *) {}
void drawDisplayValue(tn::ui::DrawContext *, Node *, RECT *) {}
void measureNodeText(Node *, RECT *extent, const char *, TnGdiObject) {
    if (extent) *extent = RECT{0, 0, 0, 0};
}
int getTextHeight(Node *, const char *, TnGdiObject) { return 0; }
