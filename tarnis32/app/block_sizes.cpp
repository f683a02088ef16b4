// Block widths by kind, text extents in the diagram font, the text and
// connector labels inside blocks, and the scaling helpers.
#include "tarnis32/app/block_sizes.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/wart_window.h"

#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/iir_filter_settings.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

using tn::ui::DrawContext;

namespace {

// The zoom is the fraction numerator / denominator, set by setZoom and applied by scaleByZoom;
// 100/100 leaves sizes unchanged.
int16_t zoomNumerator = 100;
int16_t zoomDenominator = 100;
// While either height is zero, createScaledFont does no printer scaling.
int printFontHeight = 0;
int screenFontHeight = 0;

// Shared by calcTextRect and drawNodeInnerText, so that text is measured under the same rules for
// tabs and '&' as it is drawn.
constexpr unsigned kTextFormat = tn::ui::DT_NOPREFIX | tn::ui::DT_EXPANDTABS;

int margin() {
    return canvasMetrics().charWidth;
}
int iconSize() {
    return canvasMetrics().defaultNodeHeight;
}
int tabWidth() {
    return canvasMetrics().wartWidth;
}

// The cast is unchecked: the caller must know from the node's kind that the record has this type.
// The result is null when the node has no record.
template <typename Record> Record *recordOf(Node *node) {
    return static_cast<Record *>(node->typeRecord);
}

// For these kinds tabLabelsWidth leaves out the face text and drawNodeInnerText stops after the
// labels.
bool showsOnlyLabels(int kind) {
    return kind == 80 || kind == 81 || kind == 84;
}

// Selects font into dc for the life of the object (null: nothing).
class FontScope {
  public:
    // Both the font and its object are remembered, since the context's font may have been chosen
    // without an object. A handle that is not a font leaves the context alone. The context must
    // outlive the scope.
    FontScope(DrawContext *dc, TnGdiObject font) : dc_(dc) {
        if (font && tn::ui::getGdiObjectKind(font) == tn::ui::GDI_FONT) {
            saved_ = dc->font();
            savedObject_ = dc->selectedFont();
            dc->selectObject(font);
            active_ = true;
        }
    }
    ~FontScope() {
        if (!active_) return;
        // The earlier object may have been deleted in the meantime, so it is selected again only
        // if it is still a live object; otherwise the saved QFont is used.
        if (savedObject_ && tn::ui::getGdiObjectKind(savedObject_))
            dc_->selectObject(savedObject_);
        else
            dc_->selectFont(saved_);
    }
    // A copy would restore the font a second time.
    FontScope(const FontScope &) = delete;
    FontScope &operator=(const FontScope &) = delete;

  private:
    DrawContext *dc_;
    QFont saved_;
    TnGdiObject savedObject_ = nullptr;
    bool active_ = false;
};

// Measures without drawing. Null or empty text gives an empty rectangle, hence zero width and
// height.
RECT calcTextRect(DrawContext *dc, const char *text) {
    RECT r{0, 0, 0, 0};
    if (text && *text)
        dc->drawText(text, -1, &r.left, &r.top, &r.right, &r.bottom,
                     kTextFormat | tn::ui::DT_CALCRECT);
    return r;
}

// The text rule: a line's width, or a multi-line text's laid-out width,
// plus two margins.
int textRuleWidth(DrawContext *dc, const char *text) {
    int width = 0;
    if (text && std::strchr(text, '\n')) {
        RECT r = calcTextRect(dc, text);
        width = r.right - r.left;
    } else {
        width = getTextWidth(dc, text);
    }
    return width + 2 * margin();
}

// Side -1 takes labels on either side. A result of 0 means there is no label to show, and callers
// test for that.
int widestLabel(DrawContext *dc, const List &tabs, int side = -1) {
    int widest = 0;
    for (uint32_t i = 0; i < tabs.count; ++i) {
        auto *w = static_cast<Wart *>(tabs.items[i]);
        if (!w || !w->labelText || !*w->labelText) continue;
        if (side >= 0 && wartSide(w) != side) continue;
        // Connector labels are written in the small label font.
        widest = std::max(widest, drawSmallText(dc, w->labelText, 0, 0, TEXT_MEASURE_ONLY));
    }
    return widest;
}

// Both lists are searched, because the side is asked of each connector and not inferred from its
// being an input or output.
int widestSideLabel(DrawContext *dc, Node *node, int side) {
    return std::max(widestLabel(dc, node->inputs, side), widestLabel(dc, node->outputs, side));
}

bool compoundLike(int kind) {
    switch (kind) {
    case KIND_COMPOUND:
    case 116:
    case 117:
    case 118:
    case 131:
    case 132:
    case 133:
    case 137:
        return true;
    default:
        return false;
    }
}

int compoundContentWidth(DrawContext *dc, Node *node, const char *text) {
    // With labels shown, their width decides. A zero, from a block with a picture or without any
    // labels, falls back to the text rule.
    if (getConnectorLabelsShown())
        if (int width = tabLabelsWidth(node)) return width;
    return textRuleWidth(dc, text);
}

int labelContentWidth(DrawContext *dc, Node *node, const char *text) {
    auto *label = recordOf<LabelRecord>(node);
    if (!label || !label->overrideFont) return textRuleWidth(dc, text);
    // On the screen the stored average width is used for the margins; on the printer it is
    // replaced by that of the font actually measured.
    int average = label->averageCharWidth;
    int width = 0;
    if (outputToPrinter) {
        TnGdiObject font = createScaledFont(&label->font, label->pointSize);
        {
            // The scope has to end before the font is deleted, or the context would still have it
            // selected.
            FontScope scope(dc, font);
            width = getTextWidth(dc, text);
            average = dc->textMetrics().averageCharWidth;
        }
        tn::ui::deleteGdiObject(font);
    } else {
        // The screen font is made on first use, or again when its handle is no longer live, and
        // stays with the label record. It is therefore not deleted here, unlike the printer font
        // above.
        if (!tn::ui::getGdiObjectKind(label->fontHandle))
            label->fontHandle = createScaledFont(&label->font, label->pointSize);
        FontScope scope(dc, label->fontHandle);
        width = getTextWidth(dc, text);
    }
    return width + 2 * average;
}

int displayContentWidth(DrawContext *dc, Node *node) {
    auto *display = recordOf<DisplayRecord>(node);
    int digits = getDisplayDigits(node, 15);
    // This flag makes room for one more digit cell.
    if (display && (display->flags & 0x04)) ++digits;
    int format = display ? display->roomForExponent : 0;
    int width = 0;
    if (display && (display->flags & 0x10)) {
        // Height 0 makes createScaledFont take the height stored in the font description.
        TnGdiObject font = createScaledFont(&display->font, 0);
        {
            FontScope scope(dc, font);
            width = digitCellsWidth(dc, digits, format);
        }
        tn::ui::deleteGdiObject(font);
    } else {
        width = digitCellsWidth(dc, digits, format);
    }
    // These types show two numbers with a gap of two margins: 40 for one number and a margin of 8
    // give 96.
    if (node->dataType == T_COMPLEX_SCALAR || node->dataType == 12)
        width = 2 * width + 2 * margin();
    return width;
}

int buttonContentWidth(DrawContext *dc, Node *node) {
    auto *button = recordOf<ButtonRecord>(node);
    // The count is held to the 16 texts a button record can supply. Without a record the two
    // default states, Off and On, are measured.
    int states = button ? std::clamp(button->stateCount, 1, 16) : 2;
    int widest = 0;
    for (int i = 0; i < states; ++i)
        widest = std::max(widest, getTextWidth(dc, getButtonStateText(node, i).c_str()));
    // The widest state counts, so the block keeps its size when the button changes state.
    return widest + 2 * margin();
}

// A polynomial as the face draws it (measured by the painter), or its text
// as it stands without the polynomial display; long ones end in "...".
int polynomialWidth(DrawContext *dc, const std::string &text) {
    // Measured by drawPolynomialText itself, so the block's width follows whatever the face draws.
    int width = appServices().isPolynomialDisplay()
                    ? drawPolynomialText(dc, 0, 0, text.c_str(), 0, TEXT_MEASURE_ONLY)
                    : getTextWidth(dc, text.c_str());
    int limit = 64 * margin();
    return width > limit ? limit + getTextWidth(dc, "...") : width;
}

int xferContentWidth(DrawContext *dc, Node *node) {
    // A block that shows its filter label has no fraction on its face, so only the label is
    // measured.
    if (auto *linear = recordOf<LinearBlockRecord>(node); showsFilterLabel(linear))
        return getTextWidth(dc, filterBlockLabel(linear).c_str()) + 2 * margin();
    std::string gain = getXferFuncText(node, 2);
    int polynomial = std::max(polynomialWidth(dc, getXferFuncText(node, 0)),
                              polynomialWidth(dc, getXferFuncText(node, 1)));
    // Matches drawTransferFunction: one margin before the gain, one and a half after it, then the
    // wider polynomial. Change the two together.
    return polynomial + 2 * margin() + margin() / 2 + getTextWidth(dc, gain.c_str());
}

// The gain as the block face shows it: 14 significant digits, no leading
// zero before the point.
std::string gainText(double gain) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14g", gain);
    std::string text = buffer;
    if (text.size() > 1 && text.back() == '.') text.pop_back();
    // Only a prefix is matched: "0.5" becomes ".5" and "-0.25" becomes "-.25", while "10.5" and
    // "0" stay.
    if (text.rfind("0.", 0) == 0)
        text.erase(0, 1);
    else if (text.rfind("-0.", 0) == 0)
        text.erase(1, 1);
    return text;
}

// Gives the width without connector tabs, which calcNodeWidth adds. A kind without a case of its
// own is tried as a compound, then as an icon block, and last by the text rule.
int contentWidth(DrawContext *dc, Node *node, const char *text) {
    int kind = node->kind;
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 106:
    case 108:
    case 123:
    case 129:
    case 136:
        // A fixed width that depends on neither the text nor the zoom.
        return 176;
    case KIND_EMBED:
        // An embed block is measured by the name and connector labels of the root it shows;
        // without a root it is measured as itself.
        if (Node *root = embeddedRoot(node))
            return compoundContentWidth(dc, root, root->name ? root->name : "");
        return compoundContentWidth(dc, node, text);
    case 21:
        return labelContentWidth(dc, node, text);
    case 22:
        return margin();
    case 44:
        return scaleByZoom(iconSize());
    case 46:
        return displayContentWidth(dc, node);
    case 47:
        // One icon width for each input.
        return scaleByZoom(int(node->inputs.count) * iconSize());
    case 57:
        return buttonContentWidth(dc, node);
    case 74:
        // A sample number is measured instead of the current value, so the width does not change
        // as the value does.
        return textRuleWidth(dc,
                             isHighPrecisionDisplay() ? "-0.8888888888888e+008" : "-8.88888e+008");
    case KIND_USER_DLL: {
        auto *plugin = recordOf<PluginBlockRecord>(node);
        if (plugin && plugin->windowFunction)
            // A negative answer from the library counts as no width.
            return std::max(
                0, plugin->windowFunction(nullptr, 0, reinterpret_cast<intptr_t>(node), margin()));
        return compoundContentWidth(dc, node, text);
    }
    case 80:
    case 81:
    case 84:
        return tabLabelsWidth(node);
    case 82:
        return xferContentWidth(dc, node);
    case 83:
        return textRuleWidth(dc, "A|B");
    default:
        if (compoundLike(kind)) return compoundContentWidth(dc, node, text);
        // Kind 44 lies in the icon range too, but its own case above catches it first and gives it
        // one icon width instead of one and a half.
        if (isIconBlockType(kind)) return scaleByZoom(iconSize() * 3 / 2);
        return textRuleWidth(dc, text);
    }
}

} // namespace

// There is one shared context, and each call selects the text font again. Calling this, or a
// function that uses it, inside a FontScope on the same context therefore undoes that scope's
// font.
DrawContext *getMeasuringContext() {
    static QImage image(1, 1, QImage::Format_RGB32);
    static DrawContext dc;
    QWidget *canvas = getCanvasWidget();
    // Without a canvas a one-pixel image serves as the device, so sizes can be measured before
    // there is a window.
    dc.setDevice(canvas ? static_cast<QPaintDevice *>(canvas) : &image);
    selectTextFont(&dc);
    return &dc;
}

// The connector-labels view toggle is a bit of the view-mode byte.
void setConnectorLabelsShown(bool shown) {
    if (shown)
        viewModeBits() |= VM_CONNECTOR_LABELS;
    else
        viewModeBits() &= uint8_t(~VM_CONNECTOR_LABELS);
}

bool getConnectorLabelsShown() {
    return viewModeBits() & VM_CONNECTOR_LABELS;
}

int calcNodeWidth(Node *node, const char *text) {
    if (!node) return 0;
    if (!text) text = "";
    DrawContext *dc = getMeasuringContext();
    int width = contentWidth(dc, node, text);
    if (node->outputs.count > 0) width += tabWidth();
    // The enable connector shares the input side's tab, so having both adds only one tab.
    if (node->inputs.count > 0 || node->enableWart) width += tabWidth();
    auto *display = node->kind == 46 ? recordOf<DisplayRecord>(node) : nullptr;
    // Tabs are multiplied along with the contents: 60 of digits and two tabs of 10 give 80, and
    // three columns 240. A column count below 1 counts as 1.
    if (display && (display->flags & DISPLAY_MATRIX)) width *= std::max(display->matrixCols, 1);
    return width;
}

int tabLabelsWidth(Node *node) {
    if (!node || nodeHasImage(node)) return 0;
    DrawContext *dc = getMeasuringContext();
    int inputs = widestLabel(dc, node->inputs);
    int outputs = widestLabel(dc, node->outputs);
    // Zero tells compoundContentWidth to use the text rule instead.
    if (inputs == 0 && outputs == 0) return 0;
    int text = showsOnlyLabels(node->kind) ? 0 : getTextWidth(dc, getNodeText(node));
    // With labels 30 and 20 wide, a text of 40 and a margin of 8 this gives 102.
    return inputs + outputs + text + margin() + 4;
}

void measureNodeText(Node *node, RECT *extent, const char *text, TnGdiObject font) {
    if (!extent) return;
    *extent = RECT{0, 0, 0, 0};
    if (!node) return;
    DrawContext *dc = getMeasuringContext();
    // Selected after getMeasuringContext, which has just set the text font. A null font keeps that
    // one.
    FontScope scope(dc, font);
    RECT laid = calcTextRect(dc, text);
    int width = (text && std::strchr(text, '\n')) ? laid.right - laid.left : getTextWidth(dc, text);
    if (node->kind != 21) width += 2 * margin();
    // Display mode leaves out the connector tabs.
    if (!appServices().isDisplayMode()) {
        if (node->inputs.count > 0) width += tabWidth();
        if (node->outputs.count > 0) width += tabWidth();
    }
    extent->right = width;
    extent->bottom = laid.bottom - laid.top;
}

int getTextHeight(Node *node, const char *text, TnGdiObject font) {
    DrawContext *dc = getMeasuringContext();
    TnGdiObject own = nullptr;
    // A display with a font of its own is measured in it.
    if (!font && node && node->kind == 46)
        if (auto *display = recordOf<DisplayRecord>(node); display && (display->flags & 0x10))
            font = own = createScaledFont(&display->font, 0);
    int height;
    {
        // Ends before the deletion below, so the context no longer holds the font made here. A
        // font passed in stays the caller's.
        FontScope scope(dc, font);
        RECT r = calcTextRect(dc, text);
        height = r.bottom - r.top;
    }
    tn::ui::deleteGdiObject(own);
    return height;
}

void drawNodeInnerText(DrawContext *dc, Node *node, RECT *rect) {
    if (!dc || !node || !rect) return;
    bool onlyLabels = showsOnlyLabels(node->kind);
    // Normally inputs are written at the left edge and outputs at the right; swapped sides turn
    // this round.
    bool swapped = node->flags & NF_SIDES_SWAPPED;
    int drawn = 0;
    dc->setBkMode(tn::ui::TRANSPARENT);
    if (onlyLabels || getConnectorLabelsShown()) {
        auto drawLabels = [&](const List &tabs, bool atLeft) {
            for (uint32_t i = 0; i < tabs.count; ++i) {
                auto *w = static_cast<Wart *>(tabs.items[i]);
                if (!w || !w->labelText || !*w->labelText) continue;
                int x, y;
                getWartPosition(w, &x, &y);
                // The width is needed first, because labels at the right are placed by their right
                // end.
                int width = drawSmallText(dc, w->labelText, 0, 0, TEXT_MEASURE_ONLY);
                int left = atLeft ? rect->left + 2 : rect->right - width - 3;
                drawSmallText(dc, w->labelText, left, rect->top + y + 1, 0);
                ++drawn;
            }
        };
        drawLabels(node->inputs, !swapped);
        drawLabels(node->outputs, swapped);
    }
    if (onlyLabels) return;
    const char *text = getNodeText(node);
    if (!text || !*text) return;
    int leftLabel = drawn ? widestSideLabel(dc, node, swapped ? SIDE_RIGHT : SIDE_LEFT) : 0;
    int rightLabel = drawn ? widestSideLabel(dc, node, swapped ? SIDE_LEFT : SIDE_RIGHT) : 0;
    RECT box = *rect;
    // The face text gets what the labels leave. A left label of 30 with a margin of 8 moves the
    // text in by 34; without a label it moves in by one margin.
    box.left += leftLabel ? leftLabel + margin() / 2 : margin();
    box.right -= margin() / 2 + rightLabel;
    unsigned format = kTextFormat | tn::ui::DT_VCENTER | tn::ui::DT_SINGLELINE;
    if (std::strchr(text, '\n')) {
        // Several lines: centred vertically by hand, since DT_VCENTER
        // applies to single lines only.
        RECT laid = calcTextRect(dc, text);
        int height = laid.bottom - laid.top;
        // Text taller than the box starts at its top, so that the first lines stay visible.
        box.top += std::max(0, (box.bottom - box.top - height) / 2);
        format = kTextFormat;
    }
    // Beside labels the text is centred in the remaining space; without them it starts at the left
    // margin.
    if (drawn) format |= tn::ui::DT_CENTER;
    dc->drawText(text, -1, &box.left, &box.top, &box.right, &box.bottom, format);
}

// Part 0 is the numerator, 1 the denominator and 2 the gain. Parameter text wins over the values
// in the record, and a field missing from it gives an empty string without falling back to them.
std::string getXferFuncText(Node *node, int part) {
    auto *linear = node ? recordOf<LinearBlockRecord>(node) : nullptr;
    if (!linear || part < 0 || part > 2) return "";
    // Parameter text keeps "numerator;denominator;gain;dT".
    if (node->text && *node->text) {
        std::string text = node->text;
        size_t start = 0;
        // For "1;1 2;5;0" and part 2 the start moves to 2 and then 6, and the result is "5".
        for (int field = 0; field < part; ++field) {
            size_t next = text.find(';', start);
            if (next == std::string::npos) return "";
            start = next + 1;
        }
        // For the last field no semicolon is found; the count is then huge and substr cuts it at
        // the end of the text.
        return text.substr(start, text.find(';', start) - start);
    }
    if (part == 2) return gainText(linear->gain);
    const DoubleVec &list = part == 0 ? linear->numerator : linear->denominator;
    if (list.count == 0 || !list.values) return "";
    std::string text = formatDoubleList(&list);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string getButtonStateText(Node *node, int state) {
    std::string text;
    if (!node) return text;
    if (node->name && *node->name) text = std::string(node->name) + "::";
    auto *button = recordOf<ButtonRecord>(node);
    // A state outside the 16 stored texts is not looked up and gets the default word.
    const char *name = button && state >= 0 && state < 16 ? button->stateTexts[state] : nullptr;
    // A block named "Pump" without state texts gives "Pump::Off" for state 0 and "Pump::On" for
    // the others.
    text += name && *name ? name : (state ? "On" : "Off");
    return text;
}

// ---- Scaling --------------------------------------------------------------------

void setZoom(int numerator, int denominator) {
    // Both values are kept in 16 bits and must fit there.
    zoomNumerator = int16_t(numerator);
    zoomDenominator = int16_t(denominator);
}

int scaleByZoom(int value) {
    // A zero is replaced for good, which keeps the division below valid.
    if (zoomNumerator == 0) zoomNumerator = 1;
    if (zoomDenominator == 0) zoomDenominator = 1;
    // Multiplying first keeps the precision: 33 at 150/100 gives 49, with the fraction cut off.
    return value * zoomNumerator / zoomDenominator;
}

void setPrintFontHeights(int printHeight, int screenHeight) {
    printFontHeight = printHeight;
    screenFontHeight = screenHeight;
}

// The result is a new object that belongs to the caller, who deletes it or keeps it, as
// labelContentWidth does. A height of 0 takes the one in the font description.
TnGdiObject createScaledFont(const LOGFONT *font, int height) {
    if (!font) return nullptr;
    int points = height ? height : font->lfHeight;
    // A LOGFONT height may be negative, which marks a character height; only its size matters
    // here.
    if (points < 0) points = -points;
    if (outputToPrinter && printFontHeight && screenFontHeight)
        points = points * printFontHeight / screenFontHeight;
    if (points == 0) points = 10;
    // The extra zero byte ends the name even when it fills the whole array.
    char face[sizeof font->lfFaceName + 1] = {};
    std::memcpy(face, font->lfFaceName, sizeof font->lfFaceName);
    QFont qfont(face[0] ? QString::fromLatin1(face) : QStringLiteral("Sans Serif"));
    // Points to device pixels at the screen's 96 dots per inch.
    qfont.setPixelSize(std::max(1, (points * 96 + 36) / 72));
    // Qt gets only bold or not bold, so weights from semi-bold up become bold.
    if (font->lfWeight >= 600) qfont.setBold(true);
    qfont.setItalic(font->lfItalic != 0);
    qfont.setUnderline(font->lfUnderline != 0);
    qfont.setStrikeOut(font->lfStrikeOut != 0);
    return tn::ui::createFontObject(qfont);
}

int getScaledBitmapSize(Node *node, int slot, int *height) {
    *height = 0;
    // Without a usable picture both the width and the height are 0. The height pointer itself must
    // not be null.
    if (!node || !node->images || slot < 0 || slot >= node->imageCount) return 0;
    NodeImageSlot &image = static_cast<NodeImageSlot *>(node->images)[slot];
    if (!image.picture) return 0;
    // Reset Bitmap Scaling: the picture counts as made at the current grid.
    if (resetBitmapScaling) {
        // This writes to the slot, so merely asking for the size changes the stored scale while
        // the reset is on.
        image.geometry[0] = gridCellWidth();
        image.geometry[1] = gridCellHeight();
    }
    // A packed bitmap: its information header's width and height.
    int32_t header[3];
    // Copies the header's size, width and height fields without assuming that the picture is
    // aligned.
    std::memcpy(header, image.picture, sizeof header);
    int pictureWidth = header[1] < 0 ? -header[1] : header[1];
    // A negative height marks a bitmap stored top row first; its size is the absolute value.
    int pictureHeight = header[2] < 0 ? -header[2] : header[2];
    // A missing stored grid counts as the current one, which gives scale 1 and avoids dividing by
    // zero.
    int storedX = image.geometry[0] > 0 ? image.geometry[0] : gridCellWidth();
    int storedY = image.geometry[1] > 0 ? image.geometry[1] : gridCellHeight();
    *height = int(int64_t(pictureHeight) * gridCellHeight() / storedY);
    // The picture grows with the grid: 64 pixels made at a cell width of 8 become 96 at 12. The
    // product is formed in 64 bits so that it cannot overflow.
    int width = int(int64_t(pictureWidth) * gridCellWidth() / storedX);
    if (node->inputs.count > 0) width += tabWidth();
    if (node->outputs.count > 0) width += tabWidth();
    return width;
}

void storeNodeSizeFromWindow(Node *node, int width, int height) {
    if (!node || node->kind != 5) return;
    auto *bezel = recordOf<BezelRecord>(node);
    if (!bezel) return;
    // The same frame the bezel's sizing puts around it.
    if (!(appServices().isDisplayMode() && nodeHasImage(node))) {
        int border = appServices().getWindowBorder();
        width -= 2 * border;
        height -= 2 * border;
    }
    // A window smaller than its borders would give zero or less, so at least 1 is stored.
    bezel->width = std::max(1, width);
    bezel->height = std::max(1, height);
}

bool isIconBlockType(int kind) {
    // Both ranges include their ends. contentWidth gives these kinds one and a half icon widths
    // unless a case of its own comes first.
    return (kind >= 32 && kind <= 45) || (kind >= 112 && kind <= 115);
}
