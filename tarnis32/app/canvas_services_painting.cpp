// Painting, the diagram font and the text metrics block sizes follow.
#include "tarnis32/app/canvas_services.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_sizes.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/model/block_sizing.h"

// The leading :: selects the free function. Inside the class the plain name finds the member, and
// where the arguments match, as in deleteCachedFonts, it would call itself without end.
void CanvasAppServices::eraseNodeLabel(Node *node) { ::eraseNodeLabel(node, 0); }
int CanvasAppServices::getCanvasFontHeight() { return getFontHeight(); }
void CanvasAppServices::setCanvasFontHeight(int height) { setFontHeight(height); }
void CanvasAppServices::deleteCachedFonts() { ::deleteCachedFonts(); }
// diagramFontCell returns the width and hands out the height through its pointer, which is null
// here because only the width is wanted.
int CanvasAppServices::charWidth() { return diagramFontCell(nullptr); }
int CanvasAppServices::lineHeight() {
    int height = 0;
    diagramFontCell(&height);
    return height;
}
int CanvasAppServices::calcNodeWidth(Node *node, const char *text) { return ::calcNodeWidth(node, text); }
// The free function takes the extent before the text, the reverse of this method's order.
void CanvasAppServices::measureNodeText(Node *node, const char *text, RECT *extent) {
    ::measureNodeText(node, extent, text, nullptr);
}
int CanvasAppServices::getTextHeight(Node *node, const char *text) { return ::getTextHeight(node, text, nullptr); }
// Naming the base class bypasses virtual dispatch; an unqualified call would come straight back
// here.
int CanvasAppServices::getScaledBitmapSize(Node *node, int slot, int *height) {
    return QtAppServices::getScaledBitmapSize(node, slot, height);
}
int CanvasAppServices::getWindowBorder() { return QtAppServices::getWindowBorder(); }
bool CanvasAppServices::isPolynomialDisplay() { return polynomialDisplay != 0; }
void CanvasAppServices::drawLineBlock(Node *node) { ::drawLineBlock(nullptr, node); }

// Pens, brushes and fonts that block records hold are the platform's.
int CanvasAppServices::deleteGdiObject(TnGdiObject object) { return tn::ui::deleteGdiObject(object); }
