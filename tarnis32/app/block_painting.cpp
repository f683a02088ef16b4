#include "tarnis32/app/block_painting.h"

#include "tarnis32/model/node.h"

void paintNode(tn::ui::DrawContext *dc, Node *node) {
    if (!dc || !node) return;
    TnGdiObject pen = tn::ui::createPen(tn::ui::PS_SOLID, 1, 0);
    TnGdiObject old = dc->selectObject(pen);
    dc->rectangle(0, 0, node->rect.right - node->rect.left, node->rect.bottom - node->rect.top);
    dc->selectObject(old);
    tn::ui::deleteGdiObject(pen);
}
void fillBlockBackground(tn::ui::DrawContext *dc, Node *, const RECT *rect) {
    if (dc && rect) dc->fillRect(rect->left, rect->top, rect->right, rect->bottom, uint32_t(0xFFFFFF));
}
void drawNodeLabel(tn::ui::DrawContext *, Node *, int, int) {}
void paintCanvasLabels(tn::ui::DrawContext *, const QRect &) {}
