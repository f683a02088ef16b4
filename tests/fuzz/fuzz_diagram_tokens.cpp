// Reads arbitrary bytes with every token reader: as the current file through
// slot 0, and as a C string through the text-cursor parsers.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/number_format.h"

#include <cstring>
#include <string>

namespace {

// Boxes and status texts go nowhere; every question is answered Ignore.
class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned) override { return IDIGNORE; }
};

SilentServices services;

// The seed picks the first reader and the rest follow in turn: seed 3 starts with readIntOrHex and
// reaches parseFloat at i = 9. Readers that take no slot work on the current file, hence slot 0.
void readStream(const std::string &text, unsigned seed) {
    std::string input = text;
    FileSlot *slot = ffileOpen(input.c_str(), -2, getFileSlot(0));
    if (!slot) return;
    resetBadTokenCount();
    char out[40];
    double value;
    for (int i = 0; i < 20000; ++i) {
        uint32_t before = slot->position;
        switch ((seed + unsigned(i)) % 12) {
        case 0:
            parseFloat(&value);
            break;
        case 1:
            freadDataValueOrTime(slot, &value);
            break;
        case 2:
            readInt();
            break;
        case 3:
            readIntOrHex();
            break;
        case 4:
            readQuotedString(out, int(sizeof out) - 1);
            break;
        case 5:
            skipQuotedString();
            break;
        case 6:
            readBlockFlagText();
            break;
        case 7:
            skipSeparators();
            break;
        case 8:
            isNumberStart(slot, getC());
            break;
        case 9:
            readDouble();
            break;
        case 10:
            skipLines(1);
            break;
        default:
            getInt();
            break;
        }
        // If a reader did not move, getC takes one character, so the loop still advances; it stops
        // only when there is none left.
        if (slot->position == before && getC() == -1) break;
    }
    ffileClose(slot);
}

void readText(const std::string &text) {
    // The parsers move a char pointer that is not const, so they get a copy of their own.
    std::string copy = text;
    char *cursor = copy.data();
    double pair[2];
    for (int i = 0; i < 20000 && *cursor; ++i) {
        char *before = cursor;
        if (i % 3 == 0)
            scanDoubleEx(pair, &cursor, 1);
        else if (i % 3 == 1)
            scanPair(pair, &cursor);
        else
            scanInt(&cursor);
        // Steps over a character the parser would not take; the loop condition has shown it is not
        // the terminator.
        if (cursor == before) ++cursor;
    }
    isNumberText(text.c_str());
    // Starts zeroed, so that gfreeIfSet below finds null if the parser stores no values.
    DoubleVec coefficients{};
    parseCoefficients(text.c_str(), &coefficients);
    formatDoubleList(&coefficients);
    // The changing arguments cover 1 to 17, -1 to 3, and 0 or 1; for i = 20 they are 4, -1 and 0.
    for (int i = 0; i < coefficients.count; ++i)
        formatNumber(coefficients.values[i], 1, 1 + i % 17, i % 5 - 1, i & 1);
    ComplexVec points{};
    parsePairList(text.c_str(), &points);
    formatPairList(&points);
    gfreeIfSet(coefficients.values);
    gfreeIfSet(points.values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        setAppServices(&services);
        AppOptions &= ~uint32_t(AO_QUIET);
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char *>(data), size);
    // The stream and the C string both end at a zero byte.
    text.resize(std::strlen(text.c_str()));
    // The first byte is both text and seed. 0x85 sets a decimal comma, and 133 % 12 = 1 starts
    // with freadDataValueOrTime. The comma holds for readStream only and is undone before
    // readText.
    unsigned seed = size > 0 ? data[0] : 0;
    if (seed & 0x80) setDataDecimalPoint(',');
    readStream(text, seed);
    if (seed & 0x80) restoreDataDecimalPoint();
    readText(text);
    return 0;
}
