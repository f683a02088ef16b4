// Text on block faces: the centred face text, polynomials and transfer
// functions; and the pictures of image slots.
#include "tarnis32/app/block_painting.h"

#include "tarnis32/app/block_sizes.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

using tn::ui::DrawContext;

// Zero makes drawPolynomialText draw the coefficient text as it stands and makes
// drawTransferFunction use its tighter line spacing.
uint8_t polynomialDisplay = 1;

namespace {

// Empty text counts as one line, so the fallback height in drawNodeCenteredText is not zero. The
// text must not be null.
int textLines(const char *text) {
    int lines = 1;
    for (const char *p = text; *p; ++p)
        if (*p == '\n') ++lines;
    return lines;
}

// The terminating zero counts as a delimiter, which stops the token scan in polynomialPieces at
// the end of the text.
bool isDelimiter(char c) { return c == ' ' || c == ',' || c == '\t' || c == ']' || c == 0; }

} // namespace

// ---- Face text ---------------------------------------------------------------------------

int drawTextRun(DrawContext *dc, int x, int y, const char *text, int length, unsigned flags) {
    if (!dc || !text) return 0;
    // A negative length means the text is zero-terminated and is taken whole.
    if (length < 0) length = int(std::strlen(text));
    if (!(flags & TEXT_MEASURE_ONLY)) dc->textOut(x, y, text, length);
    // The low 16 bits of the extent are the width. It is returned when drawing as well, so that
    // callers can advance their x position by it.
    return int(getTextExtent(dc, text, length) & 0xFFFF);
}

void drawNodeCenteredText(DrawContext *dc, Node *node, const RECT *rect, TnGdiObject font) {
    if (!dc || !node || !rect) return;
    // With a null font the context keeps the font it has, and nothing is restored at the end.
    TnGdiObject previous = font ? dc->selectObject(font) : nullptr;
    const char *text = getNodeText(node);
    if (!text) text = "";
    const int cw = canvasMetrics().charWidth;
    RECT r = *rect;
    unsigned format = tn::ui::DT_NOPREFIX | tn::ui::DT_EXPANDTABS;
    bool multiLine = std::strchr(text, '\n') != nullptr;
    if (multiLine) {
        // The box for several lines starts one character in and is two characters wider than rect.
        // With rect from 0 to 100 and a character width of 8 it runs from 8 to 124.
        r.left += cw;
        r.right = r.left + (rect->right - rect->left) + 2 * cw;
    } else if (node->kind == 46 || node->kind == 74) {
        // These two kinds are right-aligned, one character width short of the right edge.
        r.right -= cw;
        format |= tn::ui::DT_RIGHT | tn::ui::DT_SINGLELINE;
    } else {
        format |= tn::ui::DT_CENTER | tn::ui::DT_SINGLELINE;
    }
    // The height is measured in the same font that draws. When nothing could be measured, as for
    // an empty text, the line count times the line height stands in.
    int height = getTextHeight(node, text, font);
    if (height <= 0) height = textLines(text) * canvasMetrics().lineHeight;
    // Half the spare height goes above the text: 60 high with 20 of text starts 20 down. Text
    // taller than rect gives a negative offset and sticks out at both ends.
    r.top = rect->top + ((rect->bottom - rect->top) - height) / 2;
    r.bottom = r.top + height;
    int mode = dc->setBkMode(tn::ui::TRANSPARENT);
    drawTextBox(dc, text, -1, &r, format);
    dc->setBkMode(mode);
    if (font && previous) dc->selectObject(previous);
}

// ---- Polynomials ---------------------------------------------------------------------------

std::vector<PolynomialPiece> polynomialPieces(const char *text, int discrete) {
    // Coefficients come highest power first. "[1 0 -2]" gives the run "s", the superscript "2" and
    // the run "-2"; the zero term is dropped.
    std::vector<PolynomialPiece> pieces;
    if (!text) return pieces;
    const char *p = text;
    while (*p == ' ') ++p;
    if (*p == '[') ++p;
    while (*p == ' ') ++p;
    if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') {
        // A name stands in front of the coefficients.
        while (*p && *p != ' ' && *p != ',') ++p;
        while (*p == ' ' || *p == ',') ++p;
    }
    std::vector<std::string> tokens;
    while (*p && *p != ']') {
        const char *start = p;
        while (!isDelimiter(*p)) ++p;
        // A leading tab gives an empty token, which is skipped here. Later code reads the first
        // character of each token and relies on it being there.
        if (p > start) tokens.emplace_back(start, p);
        while (*p == ' ' || *p == ',' || *p == '\t') ++p;
    }
    const char *variable = discrete ? "z" : "s";
    bool first = true;
    int count = int(tokens.size());
    // Neighbouring plain runs are merged, while a superscript gets a piece of its own. A power is
    // added right after its variable, so the piece before a superscript ends in that variable, as
    // drawPolynomialText expects.
    auto add = [&](const std::string &s, bool sup) {
        if (!pieces.empty() && !pieces.back().superscript && !sup)
            pieces.back().text += s;
        else
            pieces.push_back({s, sup});
    };
    for (int k = 0; k < count; ++k) {
        // Three tokens get the powers 2, 1 and 0.
        int power = count - 1 - k;
        // Coefficients are compared as text, so "0.0" or "1.0" is written out where "0" is dropped
        // and "1" is left implied.
        const std::string &c = tokens[k];
        // A lone zero still shows, so that a zero polynomial is not blank.
        if (c == "0" && (power > 0 || !first)) continue;
        // A negative coefficient brings its own sign, which serves as the separator.
        if (!first && c[0] != '-') add("+", false);
        if (power >= 1) {
            if (c != "1") add(c, false);
            add(variable, false);
            if (power > 1) add(std::to_string(power), true);
        } else {
            add(c, false);
        }
        first = false;
    }
    return pieces;
}

std::string polynomialText(const char *text, int discrete) {
    std::string s;
    for (const PolynomialPiece &piece : polynomialPieces(text, discrete)) s += piece.superscript ? "^" + piece.text : piece.text;
    return s;
}

int drawPolynomialText(DrawContext *dc, int x, int y, const char *text, int discrete, unsigned flags) {
    if (!dc || !text) return 0;
    if (!polynomialDisplay) return drawTextRun(dc, x, y, text, -1, flags);
    // The limit is tested before each piece, so the drawn width can pass it by one piece and the
    // closing dots.
    const int limit = 64 * canvasMetrics().charWidth;
    int at = x;
    std::vector<PolynomialPiece> pieces = polynomialPieces(text, discrete);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (at - x > limit) {
            at += drawTextRun(dc, at, y, "...", 3, flags);
            break;
        }
        const PolynomialPiece &piece = pieces[i];
        // This power was already drawn together with the run before it.
        if (piece.superscript) continue;
        if (i + 1 < pieces.size() && pieces[i + 1].superscript) {
            // The run ends in the variable; its power goes above.
            at = drawTextWithSuperscript(dc, at, y, piece.text.c_str(), pieces[i + 1].text.c_str(), flags);
        } else {
            at += drawTextRun(dc, at, y, piece.text.c_str(), -1, flags);
        }
    }
    return at - x;
}

void drawTransferFunction(DrawContext *dc, Node *node) {
    if (!dc || !node) return;
    const CanvasMetrics &m = canvasMetrics();
    auto *linear = static_cast<LinearBlockRecord *>(node->typeRecord);
    int discrete = linear && (linear->flags & 0x02) ? 1 : 0;
    // The bar's y position. With a line height of 16 it is 24 and the numerator starts at 5,
    // leaving room for powers; without the polynomial display they are 16 and 0.
    int fraction = polynomialDisplay ? m.lineHeight * 3 / 2 : m.lineHeight;
    int top = polynomialDisplay ? m.lineHeight / 3 : 0;
    std::string gain = getXferFuncText(node, 2);
    std::string numerator = getXferFuncText(node, 0);
    std::string denominator = getXferFuncText(node, 1);
    int x = m.charWidth;
    int mode = dc->setBkMode(tn::ui::TRANSPARENT);
    // Starting half a line above the bar centres the gain on it. The horizontal steps here must
    // agree with the width computed by xferContentWidth.
    x += drawTextRun(dc, x, fraction - m.lineHeight / 2, gain.c_str(), -1, 0);
    x += m.charWidth * 3 / 2;
    int a = drawPolynomialText(dc, x, top, numerator.c_str(), discrete, 0);
    int b = drawPolynomialText(dc, x, fraction + 1, denominator.c_str(), discrete, 0);
    // The bar comes last because its length is the wider of the two polynomials.
    dc->moveTo(x, fraction);
    dc->lineTo(x + std::max(a, b), fraction);
    dc->setBkMode(mode);
}

// ---- Pictures -------------------------------------------------------------------------------

void *getNodeImage(Node *node) {
    // The result points into the image slot and is not a copy, so it must not be freed by the
    // caller.
    if (!node) return nullptr;
    Node *owner = node;
    if (node->kind == KIND_EMBED)
        if (auto *embed = static_cast<EmbedRecord *>(node->typeRecord); embed && embed->root) owner = embed->root;
    if (!owner->images || owner->imageCount == 0) return nullptr;
    unsigned slot = owner->imageSlot;
    // A button picks its picture by its state instead of the stored slot. A state without a
    // picture of its own ends in the range check below and gives null.
    if (owner->kind == 57)
        if (auto *button = static_cast<ButtonRecord *>(owner->typeRecord)) slot = unsigned(std::max(0, button->state));
    if (slot >= owner->imageCount) return nullptr;
    return static_cast<NodeImageSlot *>(owner->images)[slot].picture;
}

QImage packedBitmapImage(const void *packed) {
    if (!packed) return {};
    auto *header = static_cast<const BITMAPINFOHEADER *>(packed);
    if (header->biSize < sizeof(BITMAPINFOHEADER)) return {};
    size_t size = gsize(const_cast<void *>(packed));
    // The pixels follow the header and a colour table of four bytes per entry: a 40-byte header
    // with 256 colours puts them at 1064, or 1078 in the file built below.
    size_t bits = header->biSize + size_t(bitmapColorCount(header)) * 4;
    if (size < bits) return {};
    // A packed bitmap is a .bmp file without its 14-byte file header.
    QByteArray file(14, 0);
    uint32_t total = uint32_t(14 + size), offset = uint32_t(14 + bits);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(file.data() + 2, &total, 4);
    std::memcpy(file.data() + 10, &offset, 4);
    file.append(static_cast<const char *>(packed), qsizetype(size));
    // The bytes were copied into the file buffer, so the image does not depend on the packed
    // memory afterwards.
    return QImage::fromData(file, "BMP");
}
