#include "tarnis32/app/diagram_font.h"

namespace {
TnGdiObject screenFont = nullptr;
}

TnGdiObject getBlockFont(tn::ui::DrawContext *) {
    if (!tn::ui::getGdiObjectKind(screenFont)) screenFont = tn::ui::createFontObject(QFont("Times New Roman", 10));
    return screenFont;
}
void selectTextFont(tn::ui::DrawContext *dc) {
    if (dc) dc->selectObject(getBlockFont(dc));
}
int getTextWidth(tn::ui::DrawContext *dc, const char *text) {
    int width = 0;
    if (dc && text) dc->textExtent(text, int(std::char_traits<char>::length(text)), &width, nullptr);
    return width;
}
void deleteCachedFonts() {
    tn::ui::deleteGdiObject(screenFont);
    screenFont = nullptr;
}
