// Diagram-file and data-file tokens over the file slots.
#include "tarnis32/model/diagram_tokens.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/damage_counts.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/text_helpers.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Turns the characters of a file slot, or of a text under a moving cursor, into integers, reals,
// quoted strings and number lists, and formats lists back into text. The real reader gives its
// stop character back to the slot, while the integer readers consume it, so a caller can look at
// the last character read to choose its next step. The cursor parsers rebuild each real in plain C
// form before converting it, and the list parsers call them repeatedly until one returns 0.
// Decimal point, time mode, file name and warning count are shared by successive reads. Formatted
// results live in static buffers that a later call overwrites.
char dataDecimalPoint = '.';
char savedDataDecimalPoint = '.';
// Separate from dataDecimalPoint: the readers here do not consult it. It is atomic because its
// setters may run on any thread, unlike the plain variables around it.
std::atomic<char> numericDecimalPoint{'.'};
// True just for the duration of a freadDataValueOrTime call; otherwise ':' ends a number.
bool timeMode = false;
int badTokenCount = 0;
std::string tokenFileName;
int gridCellWidth = 8;
int gridCellHeight = 8;

char workText[WORK_TEXT_SIZE];
char blockFlagText[BLOCK_FLAG_TEXT_SIZE];
char pairText[128];
char defaultNumberText[64];

// "%.14g" in the C form.
const char *defaultNumberFormatter(double value) {
    // to_chars writes no terminator. Holding back the last byte of the buffer leaves room for the
    // zero stored at result.ptr, and 14 significant digits stay far below the limit.
    auto result = std::to_chars(defaultNumberText, defaultNumberText + sizeof defaultNumberText - 1,
                                value, std::chars_format::general, 14);
    *result.ptr = 0;
    return defaultNumberText;
}
TokenNumberFormatter numberFormatter = defaultNumberFormatter;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
inline bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked isHexDigit first. Setting bit 0x20 folds capitals to small letters:
// 'B' (0x42) becomes 'b' (0x62), which gives 1 + 10 = 11.
inline int hexValue(int c) {
    return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
// The comma is left out on purpose of this set: fskipSeparators treats it as a field boundary, of
// which it may skip just one.
inline bool isSeparator(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '|';
}
inline bool isExponentLetter(int c) {
    return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}
inline int lowerAscii(int c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// A character as a message can show it: control characters, bytes above
// 127 and the end of the file as '?' (the code is printed beside it).
int printableChar(int c) {
    return c >= 32 && c < 127 ? c : '?';
}

// Shows a message about the file being read, naming it when it is known.
int tokenMessage(bool debug, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The message is formatted first and then handed on as a "%s" argument, so a '%' in the file name
// or in the text is not taken as a format. Text beyond 511 characters is cut.
int tokenMessage(bool debug, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (tokenFileName.empty()) return debug ? debMsg("%s", text) : winMsg("%s", text);
    const char *name = tokenFileName.c_str();
    return debug ? debMsg("%s: %s", name, text) : winMsg("%s: %s", name, text);
}

// Tells the status bar that an infinity or a not-a-number was read.
void reportSpecial(double value) {
    appServices().statusMsg(std::isnan(value) ? "Read Floating point NAN"
                                              : "Read Floating point INF");
}

// ---- Stream helpers --------------------------------------------------------

// The characters of one real number as they are collected.
struct NumberText {
    char text[NUMBER_TEXT_SIZE + 1] = {};
    int length = 0;
    bool full() const { return length >= NUMBER_TEXT_SIZE; }
    // A character that finds the buffer full is dropped silently, so the readers test full()
    // before they consume and add one; the character then stays available as the stop character.
    void add(int c) {
        if (!full()) text[length++] = char(c);
        text[length] = 0;
    }
    void clear() { text[length = 0] = 0; }
};

// After '#': "I", an optional "N", then "F" (infinity) or "D" (the
// indeterminate not-a-number); anything else an optional "Q" and the
// optional letters "NAN". The character after the form is left unread.
double readHashForm(FileSlot *slot) {
    // For "1.#INF" the caller has read "1.#"; here 'I', 'N' and 'F' are taken, and one more
    // character is read and given back. Each branch must end with exactly one such lookahead in c,
    // because the fungetC at the end is shared by both.
    int c = fgetC(slot);
    double value;
    if (c == 'I') {
        c = fgetC(slot);
        if (c == 'N') c = fgetC(slot);
        value = kInfinity;
        if (c == 'F') {
            c = fgetC(slot);
        } else if (c == 'D') {
            value = kNaN;
            c = fgetC(slot);
        }
    } else {
        if (c == 'Q') c = fgetC(slot);
        if (c == 'N') c = fgetC(slot);
        if (c == 'A') c = fgetC(slot);
        if (c == 'N') c = fgetC(slot);
        value = kNaN;
    }
    fungetC(c, slot);
    return value;
}

// After "N": the optional letters "A" and "N" (either case).
void readNanTail(FileSlot *slot) {
    int c = fgetC(slot);
    if (lowerAscii(c) == 'a') c = fgetC(slot);
    if (lowerAscii(c) == 'n') c = fgetC(slot);
    fungetC(c, slot);
}

// The letters of word (lower case) next in the stream, in any case. On a
// mismatch the characters taken are given back and the result is false.
bool matchWord(FileSlot *slot, const char *word) {
    // Must hold the longest word passed in, less its last letter; "inity" is the longest now.
    int taken[16];
    int count = 0;
    for (const char *w = word; *w; ++w) {
        int c = fgetC(slot);
        if (lowerAscii(c) == *w) {
            taken[count++] = c;
            continue;
        }
        // The mismatching character goes back first and then the taken ones from last to first, so
        // that the next reads see them in their original order. With "inity" this can be five
        // characters in a row, which fungetC has to accept.
        fungetC(c, slot);
        while (count > 0)
            fungetC(taken[--count], slot);
        return false;
    }
    return true;
}

// The C library's "inf", "infinity" and "nan" starting with first; false
// with nothing taken when the word is not there.
bool readLibraryWord(FileSlot *slot, int first, double *value) {
    // The caller keeps first in hand when this returns false; it is not given back here.
    if (lowerAscii(first) == 'n') {
        if (!matchWord(slot, "an")) return false;
        *value = kNaN;
        return true;
    }
    if (lowerAscii(first) != 'i' || !matchWord(slot, "nf")) return false;
    // The result is ignored because the longer spelling is optional. After "inf", the text "ix"
    // matches 'i', fails on 'x', and both are given back, so the value is still infinity and "ix"
    // stays unread.
    matchWord(slot, "inity");
    *value = kInfinity;
    return true;
}

// "0x" has been seen: the hexadecimal digits as the C library's strtol
// reads them into a 32-bit long (saturating), with the stop character left.
double readHexDigits(FileSlot *slot) {
    // Accumulation stops once the value passes INT32_MAX, so the 64-bit variable cannot overflow,
    // yet the remaining digits are still consumed. "0xFFFFFFFF" gives 2147483647 here, whereas
    // readIntOrHex wraps it to -1.
    int64_t value = 0;
    int length = 1; // the '0'
    int c = fgetC(slot);
    for (; isHexDigit(c) && length < NUMBER_TEXT_SIZE; ++length, c = fgetC(slot))
        if (value <= INT32_MAX) value = value * 16 + hexValue(c);
    fungetC(c, slot);
    return double(value > INT32_MAX ? INT32_MAX : value);
}

// Decimal digits from c into text while room lasts; the stop character.
int collectDigits(FileSlot *slot, NumberText &text, int c) {
    // When the buffer is full, the digit in c is returned as the stop character, so the caller can
    // put it back unread.
    while (isDigit(c) && !text.full()) {
        text.add(c);
        c = fgetC(slot);
    }
    return c;
}

// ---- Text helpers ------------------------------------------------------------

// A C number text from_chars refused as out of range: true when its leading
// digit lies above the decimal point after the exponent (overflow).
bool overflows(const std::string &text) {
    // position is the place of the first nonzero digit relative to the point: 3 for "0120", -2 for
    // "0.001". Adding the exponent tells which way the range was left: "1e400" gives 401, an
    // overflow, while "0.001e-400" gives -402, an underflow.
    size_t i = (text[0] == '-') ? 1 : 0;
    long long position = 0;
    bool found = false;
    size_t intStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    for (size_t k = intStart; k < i && !found; ++k)
        if (text[k] != '0') position = (long long)(i - k), found = true;
    if (i < text.size() && text[i] == '.') {
        size_t fracStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        for (size_t k = fracStart; k < i && !found; ++k)
            if (text[k] != '0') position = -(long long)(k - fracStart), found = true;
    }
    long long exponent = 0;
    if (i < text.size() && text[i] == 'e') {
        bool negative = text[++i] == '-';
        if (text[i] == '-' || text[i] == '+') ++i;
        // Digits are ignored once the exponent reaches a billion, which keeps the sum within long
        // long. The sign of the result is unaffected, since position is bounded by the length of
        // the text.
        for (; i < text.size() && isDigit(text[i]); ++i)
            if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

// The value of a C number text ("-", digits, ".", "e", sign, digits).
double cNumberValue(const std::string &text) {
    double value = 0;
    // from_chars ignores the locale and rejects a leading '+', which scanDoubleEx therefore leaves
    // out. It does not touch value on failure: a lone "." yields 0, and an out-of-range text needs
    // its infinity or signed zero set by hand below.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value = overflows(text) ? kInfinity : 0.0;
        if (text[0] == '-') value = -value;
    }
    return value;
}

// The special values of text at p (the '#' forms and the C library's words);
// p moves past the form. False when there is none.
bool scanSpecial(const char *&p, bool afterDigits, double *value) {
    if (*p == '#') {
        ++p;
        if (*p == 'I') {
            ++p;
            if (*p == 'N') ++p;
            *value = kInfinity;
            if (*p == 'F') {
                ++p;
            } else if (*p == 'D') {
                *value = kNaN;
                ++p;
            }
        } else {
            for (char letter : {'Q', 'N', 'A', 'N'})
                if (*p == letter) ++p;
            *value = kNaN;
        }
        return true;
    }
    // A '#' form may follow digits, as in "1.#INF", but a word may not: "2nan" ends the number at
    // 2.
    if (afterDigits) return false;
    // p moves only on a full match. The terminator differs from every letter of a word, so the
    // comparison stops there and does not run past the end of the text.
    auto starts = [&](const char *word) {
        size_t n = std::strlen(word);
        for (size_t k = 0; k < n; ++k)
            if (lowerAscii((unsigned char)p[k]) != word[k]) return false;
        p += n;
        return true;
    };
    // The longer word must be tried first; "inf" would match the start of "infinity" and leave
    // "inity" behind.
    if (starts("infinity") || starts("inf")) {
        *value = kInfinity;
        return true;
    }
    if (starts("nan")) {
        *value = kNaN;
        return true;
    }
    return false;
}

// Appends text and a blank to the work buffer at *length; false, with
// nothing appended, when they do not fit whole.
bool appendWork(size_t *length, const char *text) {
    size_t n = std::strlen(text);
    // Counts the blank as well and keeps the last byte of the buffer for the terminator. The list
    // formatters stop at the first refusal, so a number is not cut in the middle.
    if (*length + n + 1 > WORK_TEXT_SIZE - 1) return false;
    std::memcpy(workText + *length, text, n);
    *length += n;
    workText[(*length)++] = ' ';
    workText[*length] = 0;
    return true;
}

} // namespace

// ---- State -------------------------------------------------------------------

void setDataDecimalPoint(char c) {
    // One level is kept: going from '.' to ',' to ';' and then restoring gives ','. A second set
    // before the restore loses the first value.
    savedDataDecimalPoint = dataDecimalPoint;
    dataDecimalPoint = c;
    // freadDataValue collects the point as it stands in the file and passes the text to
    // parseDecimal, so both sides have to change and be restored together.
    setDecimalPoint(c);
}

void restoreDataDecimalPoint() {
    dataDecimalPoint = savedDataDecimalPoint;
    restoreDecimalPoint();
}

char getDataDecimalPoint() {
    return dataDecimalPoint;
}

void setNumericLocaleNld() {
    numericDecimalPoint = ',';
}

void setNumericLocaleUsa() {
    numericDecimalPoint = '.';
}

char getNumericDecimalPoint() {
    return numericDecimalPoint;
}

void setTokenFileName(const char *name) {
    tokenFileName = name ? name : "";
}

const char *getTokenFileName() {
    return tokenFileName.c_str();
}

void resetBadTokenCount() {
    badTokenCount = 0;
}

void reportBadToken(const char *what) {
    // The count and the damage note come before the limit test, so a fifth bad token is still
    // recorded although no message appears.
    ++badTokenCount;
    noteDiagramDamage();
    int line = getLineNumber();
    if (badTokenCount <= 3)
        tokenMessage(false, "Bad %s encountered at line %d!", what, line);
    else if (badTokenCount == 4)
        tokenMessage(false, "Another bad %s encountered at line %d, but this is the last warning.",
                     what, line);
}

char *getWorkText() {
    return workText;
}

void setGridCellSize(int width, int height) {
    gridCellWidth = width < 1 ? 1 : width;
    gridCellHeight = height < 1 ? 1 : height;
}

// ---- Character-stream readers ------------------------------------------------

int fskipSeparators(FileSlot *slot) {
    int c = fgetC(slot);
    while (isSeparator(c))
        c = fgetC(slot);
    // In "1,,5" the value 1 leaves the first comma unread. The next call skips that comma and
    // returns the second one, which tells the caller that the field is empty. Skipping commas in
    // the loop would shift later fields forward.
    if (c == ',') c = fgetC(slot);
    return c;
}

int skipSeparators() {
    return fskipSeparators(getFileSlot(0));
}

namespace {

// The decimal integer whose first character c has been read.
int readIntFrom(FileSlot *slot, int c) {
    // The stop character is consumed, which readBlockFlagText relies on when it looks for '<' as
    // the last character read. Unsigned arithmetic makes overflow wrap: 4294967295 gives -1.
    bool negative = c == '-';
    if (negative) c = fgetC(slot);
    uint32_t value = 0;
    for (; isDigit(c); c = fgetC(slot))
        value = value * 10u + uint32_t(c - '0');
    return int(negative ? 0u - value : value);
}

} // namespace

int freadInt(FileSlot *slot) {
    return readIntFrom(slot, fskipSeparators(slot));
}

int readInt() {
    return freadInt(getFileSlot(0));
}

extern "C" int getInt(void) {
    return readInt();
}

int readIntOrHex() {
    FileSlot *slot = getFileSlot(0);
    int c = fskipSeparators(slot);
    if (c == '0') {
        // Peeking keeps the '0' in c valid as the first decimal digit when no 'x' follows. A
        // leading '-' goes straight to the decimal path, so signed hexadecimal is not recognised.
        int x = fpeekC(slot);
        if (x == 'x' || x == 'X') {
            fgetC(slot);
            uint32_t value = 0;
            for (c = fgetC(slot); isHexDigit(c); c = fgetC(slot))
                value = value * 16u + uint32_t(hexValue(c));
            return int(value);
        }
    }
    return readIntFrom(slot, c);
}

int skipLines(int n) {
    if (n < 1) return getLastC();
    int c = -1;
    for (int i = 0; i < n; ++i) {
        do
            c = getC();
        while (c != '\n' && c != -1);
        // Ends the loop at the end of the file, so a large n does not keep reading there.
        if (c == -1) break;
    }
    return c;
}

void skipLine() {
    skipLines(1);
}

// The tests run in the order the spellings require: empty field, "--", sign, hexadecimal, digits
// with time parts, point, special forms, fraction, exponent. The special forms sit between point
// and fraction because "1.#INF" has its mark right after the point.
int freadDataValue(FileSlot *slot, double *out) {
    int c = fskipSeparators(slot);
    // Giving the character back lets the next call step over it: for "1,,5" this call stores 0 at
    // the second comma, and the next one skips that comma and reads 5. A line end not preceded by
    // a comma was already skipped as a separator.
    if (c == ',' || c == '\r' || c == '\n') {
        fungetC(c, slot);
        *out = 0.0;
        return 1;
    }
    // The second '-' is just peeked at, so giving back the first one restores both.
    if (c == '-' && fpeekC(slot) == '-') {
        fungetC(c, slot);
        return 0;
    }

    NumberText text;
    bool negative = false, signed_ = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        signed_ = true;
        text.add(c);
        c = fgetC(slot);
    }
    if (!signed_ && c == '0') {
        int x = fpeekC(slot);
        if (x == 'x' || x == 'X') {
            fgetC(slot);
            *out = readHexDigits(slot);
            return 1;
        }
    }

    // Digits, and in time mode up to two ':' giving minutes and hours.
    double seconds = 0;
    int colons = 0;
    bool collected = false;
    // Characters of the number besides its sign (which a time part drops).
    auto hasText = [&] { return text.length > (signed_ && colons == 0 ? 1 : 0); };
    for (;;) {
        c = collectDigits(slot, text, c);
        if (timeMode && c == ':' && hasText() && colons < 2) {
            // Each ':' closes a part and moves the earlier ones up by a factor of 60. For
            // "1:30:15" seconds becomes 60, then 60 * 60 + 30 * 60 = 5400, and the final 15 added
            // at the end gives 5415.
            seconds = seconds * 60 + parseDecimal(text.text, nullptr) * 60;
            ++colons;
            // Remembers that a part was read although the text is cleared, so "2:" followed by no
            // digits still counts as a value.
            collected = true;
            text.clear();
            c = fgetC(slot);
            continue;
        }
        break;
    }
    if (c == (unsigned char)dataDecimalPoint && !text.full()) {
        text.add(c);
        c = fgetC(slot);
    }
    bool anyText = hasText();
    collected = collected || anyText;

    double special = 0;
    bool isSpecial = false;
    // '#' and a capital 'N' are accepted after digits too; the library words below need an empty
    // number, so in "5i" the 'i' simply ends the 5.
    if (c == '#') {
        special = readHashForm(slot);
        isSpecial = true;
    } else if (c == 'N') {
        readNanTail(slot);
        special = kNaN;
        isSpecial = true;
    } else if (!anyText && colons == 0) {
        isSpecial = readLibraryWord(slot, c, &special);
    }
    if (isSpecial) {
        // The sign of a not-a-number is dropped, while infinity keeps it.
        if (negative && !std::isnan(special)) special = -special;
        reportSpecial(special);
        *out = special;
        return 1;
    }

    c = collectDigits(slot, text, c);
    if (isExponentLetter(c) && !text.full()) {
        // Any exponent letter is stored as 'E', so parseDecimal meets a single form: "1.5D3" is
        // passed on as "1.5E3" and gives 1500.
        text.add('E');
        c = fgetC(slot);
        if ((c == '+' || c == '-') && !text.full()) {
            text.add(c);
            c = fgetC(slot);
        }
        c = collectDigits(slot, text, c);
    }
    collected = collected || hasText();

    if (!collected) {
        // The end of the file is no bad character: there is simply no number.
        if (c != -1)
            tokenMessage(true, "Bad Float char '%c'(%d) at line %d", printableChar(c), c,
                         getSlotLine(slot));
        // The offending character is not given back, so a caller that tries again moves past it.
        return 0;
    }
    fungetC(c, slot);
    // Adding the zero in seconds would turn -0.0 into +0.0, which is why plain numbers skip the
    // addition.
    double value = parseDecimal(text.text, nullptr);
    *out = colons ? value + seconds : value; // -0 stays -0
    return 1;
}

int freadDataValueOrTime(FileSlot *slot, double *out) {
    // The former mode is put back rather than false, so a caller that already has time mode on
    // keeps it.
    bool previous = timeMode;
    timeMode = true;
    int result = freadDataValue(slot, out);
    timeMode = previous;
    return result;
}

extern "C" int parseFloat(double *out) {
    return freadDataValue(getFileSlot(0), out);
}

double readDouble() {
    // Preset because parseFloat leaves the variable untouched when it reads no number; the caller
    // cannot tell that case from a real 0.
    double value = 0;
    parseFloat(&value);
    return value;
}

int isNumberStart(FileSlot *slot, int c) {
    // The sign itself has already been consumed by the caller; the character after it is just
    // peeked at. Spelled forms such as "inf" give 0.
    if (c == '+' || c == '-') c = fpeekC(slot);
    return isDigit(c) || c == '.';
}

void skipQuotedString() {
    // The '0' that writeQuotedString puts in place of a null text is consumed by this test, and
    // nothing follows it.
    if (getC() != '"') return;
    for (int c = getC(); c != -1 && c != '"'; c = getC())
        if (c == '\\') getC();
}

int readQuotedString(char *out, int n) {
    int c = getC();
    if (c == '0') {
        out[0] = 0;
        return 0;
    }
    if (c != '"') {
        reportBadToken("string const");
        return 0;
    }
    // Counts the room left and may go below zero: the loop still runs to the closing quote so that
    // the next field starts at the right place. A line feed uses up two places, one for the CR and
    // one for itself.
    int left = n < 0 ? 0 : n;
    char *p = out;
    for (c = getC(); c != -1 && c != '"'; c = getC()) {
        if (c == '\\') {
            // Just the two escapes that writeQuotedString produces are undone. A backslash before
            // another character is kept as an ordinary character.
            int next = peekC();
            if (next == '"' || next == '\\') c = getC();
        }
        if (c == '\n') {
            if (left > 0) *p++ = '\r';
            --left;
        }
        if (left > 0) *p++ = char(c);
        --left;
    }
    *p = 0;
    return 1;
}

void writeQuotedString(const char *text, int n, int newline) {
    if (!text) {
        putC('0');
    } else {
        putC('"');
        for (int i = 0; i < n && text[i]; ++i) {
            char c = text[i];
            // The reader puts a CR before each LF, so dropping it here lets CR LF text survive a
            // write and a read unchanged. A CR without LF is written as it is.
            if (c == '\r' && text[i + 1] == '\n') continue;
            if (c == '"' || c == '\\') putC('\\');
            // Where char is signed, a byte such as 0xFF would otherwise be passed as -1.
            putC((unsigned char)c);
        }
        putC('"');
    }
    if (newline) putC('\n');
}

char *readBlockFlagText() {
    // Must directly follow a reader that consumed its stop character, such as readInt; any read in
    // between loses the '<'. An empty "<>" gives an empty text, not null.
    if (getLastC() != '<') return nullptr;
    int length = 0;
    // Text that is too long is read to its end and the surplus dropped, so the position afterwards
    // does not depend on the buffer size.
    for (int c = getC(); c != '>' && c != '\n' && c != -1; c = getC())
        if (length < BLOCK_FLAG_TEXT_SIZE - 1) blockFlagText[length++] = char(c);
    blockFlagText[length] = 0;
    return blockFlagText;
}

int readSlotBytes(void *buffer, int n) {
    FileSlot *slot = getFileSlot(0);
    // The memory and archive handles are compared by value and count as not being on a file, so
    // they are not passed on to readFileChunked.
    IoFile *file = slot->handle;
    if (!(slot->flags & FSF_OPEN) || !file || file == slotMemoryHandle || file == slotArchiveHandle)
        return 0;
    return readFileChunked(file, buffer, n);
}

int readFileChunked(IoFile *file, void *buffer, int n) {
    char *bytes = static_cast<char *>(buffer);
    int total = 0;
    while (total < n) {
        // With n = 20000000 the requests are 8388608, 8388608 and 3222784 bytes. A short read does
        // not end the loop; the next request just starts further on.
        int piece = n - total < READ_CHUNK_SIZE ? n - total : READ_CHUNK_SIZE;
        long got = readIoFile(file, bytes + total, size_t(piece));
        if (got <= 0) break;
        total += int(got);
    }
    return total;
}

// ---- Text-cursor parsers -----------------------------------------------------

int scanInt(char **cursor) {
    // On "12,34" the first call gives 12 and leaves the cursor on '3', so a list can be read by
    // repeated calls. Text without digits gives 0 and still moves the cursor by one.
    const char *p = *cursor;
    bool negative = *p == '-';
    if (negative) ++p;
    uint32_t value = 0;
    for (; isDigit(*p); ++p)
        value = value * 10u + uint32_t(*p - '0');
    // One past the stop character, but never past the terminator.
    if (*p) ++p;
    *cursor = const_cast<char *>(p);
    return int(negative ? 0u - value : value);
}

int scanDoubleEx(double *out, char **cursor, int report) {
    const char *start = *cursor;
    const char *p = start;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char *number = p;
    // The number is rebuilt rather than converted in place, because a leading '+' has to go and an
    // exponent letter such as 'D' has to become 'e'.
    std::string text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        if (negative) text += '-';
        ++p;
    }
    bool digits = false;
    for (; isDigit(*p); ++p, digits = true)
        text += *p;
    if (*p == '.') {
        text += *p++;
        digits = true;
    }
    double special;
    if (scanSpecial(p, digits, &special)) {
        if (negative && !std::isnan(special)) special = -special;
        reportSpecial(special);
        *out = special;
        *cursor = const_cast<char *>(p);
        return int(p - start);
    }
    for (; isDigit(*p); ++p, digits = true)
        text += *p;
    // The cursor stays put in both cases below, so a caller's loop must stop on 0 or it would
    // repeat forever. Unlike the end of the text, an unknown text leaves *out untouched.
    if (!digits) {
        if (*p == 0) {
            *out = 0.0;
            return 0;
        }
        if (report) winMsg("Unknown number '%.32s'", number);
        return 0;
    }
    if (isExponentLetter(*p)) {
        const char *q = p + 1;
        std::string exponent = "e";
        if (*q == '+' || *q == '-') exponent += *q++;
        // The letter alone is taken, as the C library's atof takes it.
        bool expDigits = false;
        for (; isDigit(*q); ++q, expDigits = true)
            exponent += *q;
        // An exponent without digits is passed over but not converted: "3e+" gives 3 with the
        // cursor behind the '+'.
        if (expDigits) text += exponent;
        p = q;
    }
    *out = cNumberValue(text);
    *cursor = const_cast<char *>(p);
    return int(p - start);
}

int scanDouble(double *out, char **cursor) {
    return scanDoubleEx(out, cursor, 1);
}

int scanPair(double *out, char **cursor) {
    char *start = *cursor;
    // Whatever stands before the '(' is skipped. After "(1,2)" the cursor is on ')', and the next
    // call's search steps over it to the following pair.
    char *p = std::strchr(start, '(');
    if (!p) return 0;
    ++p;
    if (!scanDouble(&out[0], &p)) {
        *cursor = p;
        return 0;
    }
    if (*p == ',') ++p;
    if (!scanDouble(&out[1], &p)) {
        *cursor = p;
        return 0;
    }
    *cursor = p;
    return int(p - start);
}

// Text that is empty or blank gives 1. The test is stricter than scanDoubleEx: "1e", "." and "1D3"
// are refused here although the parser takes them.
int isNumberText(const char *text) {
    if (!text) return 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p) return 1;
        if (*p == '+' || *p == '-') ++p;
        bool digits = false, point = false;
        for (; isDigit(*p) || *p == '.'; ++p) {
            if (*p == '.') {
                if (point) return 0;
                point = true;
            } else {
                digits = true;
            }
        }
        if (!digits) return 0;
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (*p == '+' || *p == '-') ++p;
            if (!isDigit(*p)) return 0;
            while (isDigit(*p))
                ++p;
        }
        if (*p && *p != ' ' && *p != '\t') return 0;
    }
}

int countOpenParens(const char *text) {
    int count = 0;
    for (const char *p = text; p && *p; ++p)
        count += *p == '(';
    return count;
}

namespace {

// Reads the numbers of text after its leading zeros up to the first text
// that is no number, storing at most limit of them in values (when given);
// the count of numbers read.
int readCoefficients(const char *text, double *values, int limit, int report) {
    char *p = const_cast<char *>(text ? text : "");
    int count = 0;
    bool started = false;
    while (*p) {
        double value;
        if (!scanDoubleEx(&value, &p, report)) break;
        // Zeros are dropped just until the first nonzero value: "0 0 3 0 2" yields 3, 0, 2 and the
        // count 3.
        if (!started && value == 0) continue;
        started = true;
        if (values && count < limit) values[count] = value;
        ++count;
    }
    return count;
}

} // namespace

void parseCoefficients(const char *text, DoubleVec *list) {
    // A first pass counts without storing or reporting, so the list can be sized before the second
    // pass fills it and an unknown text is reported once. Text of zeros alone counts 0 and becomes
    // a single 0 entry.
    int count = readCoefficients(text, nullptr, 0, 0);
    if (count < 1) count = 1;
    if (!setDoubleVecSize(list, count)) return;
    for (int i = 0; i < count; ++i)
        list->values[i] = 0.0;
    readCoefficients(text, list->values, count, 1);
}

void parsePairList(const char *text, ComplexVec *list) {
    int count = countOpenParens(text);
    if (count == 0 || !setComplexVecSize(list, count)) {
        setComplexVecSize(list, 0);
        return;
    }
    // Each pair takes two consecutive doubles, x at 2 * i and y at 2 * i + 1.
    for (int i = 0; i < 2 * count; ++i)
        list->values[i] = 0.0;
    char *p = const_cast<char *>(text);
    for (int i = 0; i < count; ++i)
        if (!scanPair(&list->values[2 * i], &p)) break;
}

void setTokenNumberFormatter(TokenNumberFormatter formatter) {
    numberFormatter = formatter ? formatter : defaultNumberFormatter;
}

const char *formatDoubleList(const DoubleVec *list) {
    if (!list || list->count <= 0 || !list->values) {
        std::strcpy(workText, "1");
        return workText;
    }
    size_t length = 0;
    workText[0] = 0;
    for (int i = 0; i < list->count; ++i)
        if (!appendWork(&length, numberFormatter(list->values[i]))) break;
    return workText;
}

const char *formatPair(const double *pair) {
    char x[64];
    // The first number is copied because the formatter may return a shared buffer, as the default
    // one does; without the copy the second call would overwrite x and both places would show y.
    std::snprintf(x, sizeof x, "%s", numberFormatter(pair[0]));
    std::snprintf(pairText, sizeof pairText, "(%s,%s)", x, numberFormatter(pair[1]));
    return pairText;
}

const char *formatPairList(const ComplexVec *list) {
    // formatPair builds its text in pairText, apart from workText, so each pair can be appended
    // without disturbing those already there.
    size_t length = 0;
    workText[0] = 0;
    if (!list || !list->values) return workText;
    for (int i = 0; i < list->count; ++i)
        if (!appendWork(&length, formatPair(&list->values[2 * i]))) break;
    return workText;
}

// ---- Coordinates ---------------------------------------------------------------

extern "C" int scaleOrigX(int x) {
    return x;
}

extern "C" int scaleOrigY(int y) {
    return y;
}

extern "C" int snapX(int n) {
    // With the starting width of 8, n = 3 gives 24; a negative n gives a negative coordinate.
    return n * gridCellWidth;
}

extern "C" int snapY(int n) {
    return n * gridCellHeight;
}
