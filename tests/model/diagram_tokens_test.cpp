// The token readers and writers of diagram and data files.
#include "tarnis32/model/diagram_tokens.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/text_helpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so the tables that expect kNaN are checked through
// sameValue; a plain EXPECT_EQ against it would fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Records boxes and status-bar texts; diagnostic boxes are ignored.
class TokenServices : public BatchAppServices {
  public:
    // Keeps the message and drops the caption and flags. IDIGNORE answers the box at once, and the
    // texts stay in the order in which the boxes came up.
    int messageBox(const char *text, const char *, unsigned) override {
        boxes.push_back(text);
        return IDIGNORE;
    }
    void statusMsg(const char *text) override { status.push_back(text); }
    std::vector<std::string> boxes;
    std::vector<std::string> status;
};

// Slot 0 on a string (or a file in a private folder), with the services
// recorded.
class TokenTest : public ::testing::Test {
  protected:
    // The options are saved before the two bits that suppress boxes are cleared, because TearDown
    // writes the saved word back. The warning count and the file name shown in messages are shared
    // state, so they are reset here; otherwise an earlier test could change the texts expected in
    // this one.
    void SetUp() override {
        savedOptions = AppOptions;
        AppOptions &= ~uint32_t(AO_QUIET | AO_NO_MESSAGE_BOXES);
        setAppServices(&services);
        resetBadTokenCount();
        setTokenFileName(nullptr);
    }
    // Closes the slot first, while the input string it was opened on and the services object still
    // exist. The services pointer must be cleared because it points into this fixture, which is
    // destroyed right after the test.
    void TearDown() override {
        ffileClose(getFileSlot(0));
        setAppServices(nullptr);
        AppOptions = savedOptions;
        setTokenFileName(nullptr);
        if (!dir.empty()) {
            // The error_code form of remove_all does not throw, so a folder that cannot be deleted
            // does not fail the test.
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    }

    // Makes text the current file.
    void open(const std::string &text) {
        // The old text is closed before input is assigned, since the assignment may move or
        // overwrite the buffer the slot was opened on. Keeping the copy in a member gives the slot
        // a valid pointer after open returns. A failed ASSERT_NE leaves this helper but not the
        // test that called it.
        ffileClose(getFileSlot(0));
        input = text;
        ASSERT_NE(ffileOpen(input.c_str(), -2, getFileSlot(0)), nullptr);
    }
    // What the readers left unread.
    std::string rest() {
        // Reads up to the end mark -1 and so uses up the input; a test that still wants a single
        // character must call getC first. The characters are kept in an int until the test against
        // -1 is done.
        std::string text;
        for (int c; (c = getC()) != -1;)
            text += char(c);
        return text;
    }
    // The private folder is made on the first call, so tests that need no file create none, and an
    // empty dir tells TearDown there is nothing to remove. The file itself is not created, just
    // named.
    fs::path tempFile(const char *name) {
        if (dir.empty()) {
            // mkdtemp replaces the six X characters in place, so it needs a writable string, and
            // the real folder name is in tmpl afterwards.
            std::string tmpl = (fs::temp_directory_path() / "tn_tokens_XXXXXX").string();
            EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
            dir = tmpl;
        }
        return dir / name;
    }

    TokenServices services;
    std::string input;
    fs::path dir;
    uint32_t savedOptions = 0;
};

// Treats two NaNs as equal and tells 0.0 from -0.0, which == does not. That lets a table demand
// the sign of a zero, as for "-0x1F" or "-1e-400".
bool sameValue(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// ---- Separators and integers ---------------------------------------------------

TEST_F(TokenTest, SeparatorsSkipOneCommaOnly) {
    struct Case {
        const char *text;
        int first;
    } cases[] = {
        {" \t\r\n|x", 'x'}, {",x", 'x'}, {", x", ' '}, {",,", ','}, {" ,\n", '\n'}, {"", -1},
    };
    // Blanks, line ends and '|' are passed over, then at most one comma, and the next character is
    // returned whatever it is. So ", x" yields the blank, " ,\n" the line end, and ",," the second
    // comma, which is how an empty field stays visible. Empty input yields -1.
    for (const Case &c : cases) {
        open(c.text);
        EXPECT_EQ(skipSeparators(), c.first) << c.text;
    }
}

// The integer readers swallow the character that ends the number: "42,7" leaves "7". That also
// holds when there is no number, so "abc" gives 0 and leaves "bc", and "+5" gives 0 because '+' is
// not taken as a sign. In hex, 0xffffffff fills all 32 bits and comes back as -1.
TEST_F(TokenTest, IntegersConsumeTheirStopCharacter) {
    struct Case {
        const char *text;
        int hex; // read with readIntOrHex
        int value;
        const char *rest;
    } cases[] = {
        {"  42,7", 0, 42, "7"}, {"-17x", 0, -17, ""},      {"abc", 0, 0, "bc"},
        {"+5", 0, 0, "5"},      {"4294967297;", 0, 1, ""}, // wraps at 32 bits
        {"0x1F;", 1, 31, ""},   {" 0XfF x", 1, 255, "x"},  {"0xffffffff", 1, -1, ""},
        {"12.5", 1, 12, "5"},   {"-5 ", 1, -5, ""},        {"0 1", 1, 0, "1"},
    };
    for (const Case &c : cases) {
        open(c.text);
        EXPECT_EQ(c.hex ? readIntOrHex() : readInt(), c.value) << c.text;
        EXPECT_EQ(rest(), c.rest) << c.text;
    }
    // getInt passes over separators before the number. The comma it stops at is consumed but can
    // still be asked for with getLastC.
    open("|12,");
    EXPECT_EQ(getInt(), 12);
    EXPECT_EQ(getLastC(), ',');
}

TEST_F(TokenTest, SkipLines) {
    open("a\nb\nc");
    EXPECT_EQ(skipLines(2), '\n');
    EXPECT_EQ(getLineNumber(), 3);
    EXPECT_EQ(rest(), "c");
    open("a\nb");
    EXPECT_EQ(skipLines(5), -1);
    open("one\ntwo");
    skipLine();
    EXPECT_EQ(rest(), "two");
}

// ---- Real numbers from the stream ----------------------------------------------

struct RealCase {
    const char *text;
    // What parseFloat returns: 1 when a value was stored, 0 when there was no number. The value
    // column is ignored for 0.
    int result;
    double value;
    const char *rest;
    const char *status; // status-bar text, or null
};

// Unlike the integer readers, parseFloat leaves the character that ends the number unread. An
// exponent letter without digits is still consumed, as in "2E". Hex stops at 2147483647, where
// readIntOrHex would wrap to -1, and a sign rules hex out: "-0x1F" reads -0 and leaves "x1F".
// Overflow as in 1e400 gives infinity without a status text; only spelled-out infinities and NaNs
// announce themselves.
TEST_F(TokenTest, RealNumberSpellings) {
    const RealCase cases[] = {
        {"1.5", 1, 1.5, "", nullptr},
        {"  -2.5e3,", 1, -2500, ",", nullptr},
        {"+3|", 1, 3, "|", nullptr},
        {".5)", 1, 0.5, ")", nullptr},
        {"1.5D2 ", 1, 150, " ", nullptr},
        {"7d-1", 1, 0.7, "", nullptr},
        {"2E", 1, 2, "", nullptr},
        {"0x1F;", 1, 31, ";", nullptr},
        {"0xFFFFFFFF", 1, 2147483647, "", nullptr},
        {"-0x1F", 1, -0.0, "x1F", nullptr},
        {"1e400", 1, kInf, "", nullptr},
        {"2:30", 1, 2, ":30", nullptr},
        // The old run time's spellings.
        {"1.#INF\n", 1, kInf, "\n", "Read Floating point INF"},
        {"-1.#INF,", 1, -kInf, ",", "Read Floating point INF"},
        {"-1.#IND", 1, kNaN, "", "Read Floating point NAN"},
        {"1.#QNAN x", 1, kNaN, " x", "Read Floating point NAN"},
        {"NAN,", 1, kNaN, ",", "Read Floating point NAN"},
        // The C library's.
        {"inf", 1, kInf, "", "Read Floating point INF"},
        {"-inf,", 1, -kInf, ",", "Read Floating point INF"},
        {"+Infinity", 1, kInf, "", "Read Floating point INF"},
        {"INF", 1, kInf, "", "Read Floating point INF"},
        {"nan\n", 1, kNaN, "\n", "Read Floating point NAN"},
        {"-nan", 1, kNaN, "", "Read Floating point NAN"},
        {"NaN", 1, kNaN, "", "Read Floating point NAN"},
        // No number.
        {"--5", 0, 0, "--5", nullptr},
        {"", 0, 0, "", nullptr},
        {"  \n", 0, 0, "", nullptr},
    };
    for (const RealCase &c : cases) {
        // The texts pile up in the services object, so they are cleared for each case; the check
        // below demands exactly one text or none.
        services.status.clear();
        open(c.text);
        double value = 0;
        EXPECT_EQ(parseFloat(&value), c.result) << c.text;
        if (c.result) {
            EXPECT_TRUE(sameValue(value, c.value)) << c.text << " gave " << value;
        }
        EXPECT_EQ(rest(), c.rest) << c.text;
        if (c.status) {
            EXPECT_EQ(services.status, std::vector<std::string>{c.status}) << c.text;
        } else {
            EXPECT_TRUE(services.status.empty()) << c.text;
        }
    }
    // Holds for the rows without a number too: empty input, blanks and "--5" return 0 without a
    // box.
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(TokenTest, EmptyFieldsAndSequences) {
    open("1,,2");
    // The starting value -1 shows that the empty field really stores 0. The first read leaves
    // ",,2"; the second skips one comma, meets the next and returns 1 with value 0; the third
    // skips that comma and reads 2.
    double a = -1, b = -1, c = -1;
    EXPECT_EQ(parseFloat(&a), 1);
    EXPECT_EQ(parseFloat(&b), 1);
    EXPECT_EQ(parseFloat(&c), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 2);

    // A comma followed by a line end is an empty field as well. The line end stays unread, so getC
    // receives it before 3 is read.
    open("1,\n3");
    EXPECT_EQ(readDouble(), 1);
    EXPECT_EQ(readDouble(), 0);
    EXPECT_EQ(getC(), '\n');
    EXPECT_EQ(readDouble(), 3);
}

TEST_F(TokenTest, BadCharacterIsReportedWithFileAndLine) {
    open("\n\n x5");
    double value = 7;
    EXPECT_EQ(parseFloat(&value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(rest(), "5");
    setTokenFileName("/data/run.tnx");
    open("\n)");
    EXPECT_EQ(parseFloat(&value), 0);
    // The sign is accepted and the character after it is the bad one. An unprintable character is
    // shown as '?' with its code, and the line count has started again at 1 with the newly opened
    // text.
    open("-\x01");
    EXPECT_EQ(parseFloat(&value), 0);
    EXPECT_EQ(services.boxes, (std::vector<std::string>{
                                  "Bad Float char 'x'(120) at line 3",
                                  "/data/run.tnx: Bad Float char ')'(41) at line 2",
                                  "/data/run.tnx: Bad Float char '?'(1) at line 1",
                              }));
}

TEST_F(TokenTest, LongNumbersLeaveTheirExcessUnread) {
    // The text has 71 digits, of which the reader takes 64: a 1 and 63 zeros, hence 1e63. The
    // other 7 zeros and the comma stay in the input.
    std::string digits = "1" + std::string(70, '0');
    open(digits + ",");
    double value = 0;
    EXPECT_EQ(parseFloat(&value), 1);
    EXPECT_EQ(value, 1e63);
    EXPECT_EQ(rest(), std::string(7, '0') + ",");
}

// Fields count from the right as seconds, minutes and hours: 1:30:15 is 3600 + 1800 + 15 = 5415,
// while 2:30 is 120 + 30 = 150. At most three fields are taken, so 1:2:3:4 gives 3723 and leaves
// ":4".
TEST_F(TokenTest, TimesOfDay) {
    struct Case {
        const char *text;
        double value;
        const char *rest;
    } cases[] = {
        {"1:30:15", 5415, ""}, {"2:30,", 150, ","},  {"1:2:3:4", 3723, ":4"},
        {"45", 45, ""},        {"1:30.5", 90.5, ""},
    };
    for (const auto &c : cases) {
        open(c.text);
        double value = 0;
        EXPECT_EQ(freadDataValueOrTime(getFileSlot(0), &value), 1) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(rest(), c.rest) << c.text;
    }
    // The time form lasts for one value only.
    open("2:30");
    double value = 0;
    freadDataValueOrTime(getFileSlot(0), &value);
    open("2:30");
    EXPECT_EQ(parseFloat(&value), 1);
    EXPECT_EQ(value, 2);
}

TEST_F(TokenTest, DataDecimalPoint) {
    setDataDecimalPoint(',');
    EXPECT_EQ(getDecimalPoint(), ',');
    // While the comma is the decimal point, '.' ends a number: "1,5" is one value, and "2.5" gives
    // 2.
    open("1,5;2.5");
    EXPECT_EQ(readDouble(), 1.5);
    EXPECT_EQ(getC(), ';');
    EXPECT_EQ(readDouble(), 2);
    // The setting outlasts the opened text, so it must be put back or later reads would take field
    // commas for decimal points. Afterwards "1,5" is two values again.
    restoreDataDecimalPoint();
    EXPECT_EQ(getDataDecimalPoint(), '.');
    EXPECT_EQ(getDecimalPoint(), '.');
    open("1,5");
    EXPECT_EQ(readDouble(), 1);
    EXPECT_EQ(readDouble(), 5);
}

// A sign counts as a start when the slot's next character is a digit or a decimal point. The test
// peeks without consuming: getC has to move on from '5' to '.' and then to the end, where a sign
// has nothing to follow it.
TEST_F(TokenTest, IsNumberStart) {
    open("5.");
    FileSlot *slot = getFileSlot(0);
    EXPECT_TRUE(isNumberStart(slot, '7'));
    EXPECT_TRUE(isNumberStart(slot, '.'));
    EXPECT_FALSE(isNumberStart(slot, 'x'));
    EXPECT_TRUE(isNumberStart(slot, '-')); // the next character is '5'
    getC();
    EXPECT_TRUE(isNumberStart(slot, '+')); // '.'
    getC();
    EXPECT_FALSE(isNumberStart(slot, '-')); // the end
}

// Doubles written with the diagram file's formats read back as the same text
// says, infinities and NaN included.
TEST_F(TokenTest, DoublesRoundTripThroughAFile) {
    const double values[] = {0.1,     -1.0 / 3, 1e-300, 6.02214076e23, 123456789.123,
                             DBL_MAX, -DBL_MIN, 5e-324, 0.0,           -0.0,
                             kInf,    -kInf,    kNaN,   1e21,          -2.5e-7};
    // None of these formats keeps every double exactly, so the value read is compared with what
    // strtod makes of the printed text, not with the original. DBL_MAX under "%.15g" rounds up to
    // 1.79769313486232e+308, which is out of range, so both must give infinity there.
    for (const char *format : {"%.14g", "%g", "%.15g"}) {
        fs::path path = tempFile("round.txt");
        ASSERT_NE(fileCreate(path.c_str()), nullptr);
        std::vector<std::string> texts;
        for (double v : values) {
            char text[64];
            std::snprintf(text, sizeof text, format, v);
            texts.push_back(text);
            filePrint(format, v);
            filePrint(",");
        }
        filePrint("\n");
        fileClose();
        ASSERT_NE(fileOpen(path.c_str(), FS_TEXT), nullptr);
        for (size_t i = 0; i < texts.size(); ++i) {
            // The tests run in the C locale, where strtod reads the C form.
            double expected = std::strtod(texts[i].c_str(), nullptr), read = 0;
            ASSERT_EQ(parseFloat(&read), 1) << format << " " << texts[i];
            EXPECT_TRUE(sameValue(read, expected)) << format << " " << texts[i];
            // parseFloat leaves the comma unread, so taking it here also proves that the whole
            // number text was used.
            EXPECT_EQ(getC(), ',');
        }
        fileClose();
    }
    EXPECT_TRUE(services.boxes.empty());
}

// ---- Quoted strings, flags, bad tokens ------------------------------------------

TEST_F(TokenTest, ReadQuotedStrings) {
    // n is the room for characters without the terminator, counted after conversion: a line end
    // becomes CR LF, so "a\nb" with n = 3 keeps 'a' and the pair. Text beyond n is read up to the
    // closing quote and dropped. A backslash is removed before a quote or another backslash and
    // kept before other characters such as 'n'. An unquoted 0 stands for no string and gives
    // result 0.
    struct Case {
        const char *text;
        int n;
        int result;
        const char *out;
        const char *rest;
    } cases[] = {
        {"\"abc\",1", 64, 1, "abc", ",1"}, {"0,1", 64, 0, "", ",1"},
        {"\"\"", 64, 1, "", ""},           {"\"a\\\"b\\\\c\"x", 64, 1, "a\"b\\c", "x"},
        {"\"a\\nb\"", 64, 1, "a\\nb", ""}, {"\"line1\nline2\"", 64, 1, "line1\r\nline2", ""},
        {"\"abcdef\"x", 3, 1, "abc", "x"}, {"\"a\nb\"", 3, 1, "a\r\n", ""},
        {"\"open", 64, 1, "open", ""},     {"\"\\\\\"x", 64, 1, "\\", "x"},
    };
    for (const auto &c : cases) {
        open(c.text);
        // Sized for the largest n, 64, plus the terminator. Filling it with '#' makes a terminator
        // that was not written show up in the comparison.
        char out[65];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(readQuotedString(out, c.n), c.result) << c.text;
        EXPECT_STREQ(out, c.out) << c.text;
        EXPECT_EQ(rest(), c.rest) << c.text;
    }
    EXPECT_TRUE(services.boxes.empty());
}

// A null text is written as 0 and reads back as result 0 with an empty string, which keeps it
// apart from "", written as two quotes. CR LF is stored as a bare line end and restored on
// reading.
TEST_F(TokenTest, QuotedStringsRoundTrip) {
    const char *texts[] = {
        "plain", "quote \" and back \\ slash", "crlf\r\nsecond line", "", "\\", "ends in quote\"",
        nullptr};
    fs::path path = tempFile("quoted.txt");
    ASSERT_NE(fileCreate(path.c_str()), nullptr);
    for (const char *text : texts)
        writeQuotedString(text, 1000, 1);
    // The length limit cuts the text to "abc", and the final 0 leaves out the line end that the
    // other calls add.
    writeQuotedString("abcdef", 3, 0);
    fileClose();

    // Read in binary mode so that the stored bytes themselves are compared, with no conversion of
    // line ends.
    std::ifstream file(path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(written, "\"plain\"\n\"quote \\\" and back \\\\ slash\"\n\"crlf\nsecond line\"\n"
                       "\"\"\n\"\\\\\"\n\"ends in quote\\\"\"\n0\n\"abc\"");

    ASSERT_NE(fileOpen(path.c_str(), FS_TEXT), nullptr);
    for (const char *text : texts) {
        char out[1001];
        EXPECT_EQ(readQuotedString(out, 1000), text ? 1 : 0);
        EXPECT_STREQ(out, text ? text : "");
        EXPECT_EQ(getC(), '\n');
    }
    fileClose();
}

// Escapes are followed in pairs: in a string ending with two backslashes the second is the escaped
// one, so the quote after it closes the string. Without an opening quote a single character is
// skipped, which fits the 0 written for a null string.
TEST_F(TokenTest, SkipQuotedString) {
    struct Case {
        const char *text;
        const char *rest;
    } cases[] = {
        {"\"a\\\"b\"x", "x"},
        {"\"ends in backslash \\\\\"x", "x"},
        {"\"spans\nlines\",1", ",1"},
        {"yx", "x"},
        {"\"open", ""},
    };
    for (const auto &c : cases) {
        open(c.text);
        skipQuotedString();
        EXPECT_EQ(rest(), c.rest) << c.text;
    }
}

// The caller must have read the '<' already; the function looks at the last character read. With
// 'x' there it returns null and consumes nothing. A line end closes the text as '>' does, and of
// 40 letters 31 are kept while the rest are consumed.
TEST_F(TokenTest, BlockFlagText) {
    open("<McK>@1");
    ASSERT_EQ(getC(), '<');
    const char *flags = readBlockFlagText();
    ASSERT_NE(flags, nullptr);
    EXPECT_STREQ(flags, "McK");
    EXPECT_EQ(rest(), "@1");

    open("<" + std::string(40, 'G') + "\nN");
    getC();
    EXPECT_EQ(std::string(readBlockFlagText()), std::string(31, 'G'));
    EXPECT_EQ(rest(), "N");

    open("xy");
    getC();
    EXPECT_EQ(readBlockFlagText(), nullptr);
    EXPECT_EQ(rest(), "y");
}

TEST_F(TokenTest, BadTokenWarningsStopAfterTheFourth) {
    open("\n\nx");
    skipLines(2);
    // Six reports give four boxes: three plain ones, a fourth that announces itself as the last,
    // and silence for the other two.
    for (int i = 0; i < 6; ++i)
        reportBadToken("block flag");
    setTokenFileName("a.tnx");
    resetBadTokenCount();
    char out[8];
    EXPECT_EQ(readQuotedString(out, 7), 0);
    EXPECT_EQ(services.boxes,
              (std::vector<std::string>{
                  "Bad block flag encountered at line 3!",
                  "Bad block flag encountered at line 3!",
                  "Bad block flag encountered at line 3!",
                  "Another bad block flag encountered at line 3, but this is the last warning.",
                  "a.tnx: Bad string const encountered at line 3!",
              }));
}

// ---- Raw reads -------------------------------------------------------------------

TEST_F(TokenTest, RawBytesBypassTheSlot) {
    fs::path path = tempFile("raw.bin");
    // The pattern i * 7 repeats after 256 bytes, so a chunk that lands at a wrong offset differs
    // from the expected bytes unless it is off by a multiple of 256.
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << bytes;

    ASSERT_NE(fileOpen(path.c_str(), 0), nullptr);
    std::string got(4000, '\0');
    EXPECT_EQ(readSlotBytes(got.data(), 2000), 2000);
    EXPECT_EQ(got.substr(0, 2000), bytes.substr(0, 2000));
    // A short count marks the end of the file: 1000 of the 3000 bytes are left although 4000 are
    // asked for.
    EXPECT_EQ(readSlotBytes(got.data(), 4000), 1000);
    fileClose();

    // A slot opened on a string has no file behind it, so the raw read returns 0 bytes.
    open("text");
    EXPECT_EQ(readSlotBytes(got.data(), 4), 0);

    IoFile *file = openIoFile(path.c_str(), IoAccess::Read, IoCreate::MustExist);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readFileChunked(file, got.data(), 4000), 3000);
    EXPECT_EQ(got.substr(0, 3000), bytes);
    // This handle is not in slot 0, so TearDown would not close it.
    closeIoFile(file);
}

// ---- Text-cursor parsers -----------------------------------------------------------

TEST(TokenText, ScanInt) {
    struct Case {
        const char *text;
        int value;
        const char *rest;
    } cases[] = {
        {"12]x", 12, "x"}, {"-7,", -7, ""}, {"12", 12, ""}, {"x1", 0, "1"}, {"", 0, ""},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        char *cursor = text.data();
        EXPECT_EQ(scanInt(&cursor), c.value) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
}

class ScanTest : public TokenTest {};

// The return value counts the characters taken, leading blanks included: "  1.5e3 x" gives 2 + 5 =
// 7. The stop character is left, and underflow keeps the sign, so -1e-400 becomes -0.0.
TEST_F(ScanTest, ScanDouble) {
    struct Case {
        const char *text;
        int taken;
        double value;
        const char *rest;
    } cases[] = {
        {"  1.5e3 x", 7, 1500, " x"},
        {"-2D2,", 4, -200, ","},
        {"+.25)", 4, 0.25, ")"},
        {"3.", 2, 3, ""},
        {"1e", 2, 1, ""},
        {"1e400", 5, kInf, ""},
        {"-1e-400", 7, -0.0, ""},
        {"\t1.#INF x", 7, kInf, " x"},
        {"-1.#IND", 7, kNaN, ""},
        {"-inf ", 4, -kInf, " "},
        {"infinity", 8, kInf, ""},
        {"nan)", 3, kNaN, ")"},
        {"-nan", 4, kNaN, ""},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        char *cursor = text.data();
        double value = -99;
        EXPECT_EQ(scanDouble(&value, &cursor), c.taken) << c.text;
        EXPECT_TRUE(sameValue(value, c.value)) << c.text << " gave " << value;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
    EXPECT_TRUE(services.boxes.empty());
}

// On failure scanDouble leaves cursor and value alone and says nothing, while scanDoubleEx with 0
// shows a box quoting the first 32 characters after the blanks. Blank text is a case of its own:
// it returns 0 as well, but sets the value to 0.
TEST_F(ScanTest, NoNumberIsReportedOnlyWhenAsked) {
    std::string text = "  " + std::string(40, 'a');
    char *cursor = text.data();
    double value = 5;
    EXPECT_EQ(scanDouble(&value, &cursor), 0);
    EXPECT_EQ(cursor, text.data());
    EXPECT_EQ(value, 5);
    EXPECT_EQ(scanDoubleEx(&value, &cursor, 0), 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Unknown number '" + std::string(32, 'a') + "'");

    std::string blanks = " \t ";
    cursor = blanks.data();
    EXPECT_EQ(scanDouble(&value, &cursor), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(services.boxes.size(), 1u);
}

TEST_F(ScanTest, ScanPair) {
    std::string text = "  (1.5, -2)(3 4)";
    char *cursor = text.data();
    double pair[2] = {};
    // Ten characters: two blanks, '(', "1.5", the comma, a blank and "-2". The ')' is left for the
    // next call, which steps over it, so ")(3 4" counts as 5. Without an opening parenthesis
    // nothing is taken.
    EXPECT_EQ(scanPair(pair, &cursor), 10);
    EXPECT_EQ(pair[0], 1.5);
    EXPECT_EQ(pair[1], -2);
    EXPECT_STREQ(cursor, ")(3 4)");
    EXPECT_EQ(scanPair(pair, &cursor), 5);
    EXPECT_EQ(pair[0], 3);
    EXPECT_EQ(pair[1], 4);

    std::string none = "1, 2";
    cursor = none.data();
    EXPECT_EQ(scanPair(pair, &cursor), 0);
    EXPECT_EQ(cursor, none.data());
}

// Stricter than the readers: "1e" is refused here although scanDouble accepts it, and just blanks
// and tabs may separate numbers. Empty text passes.
TEST(TokenText, IsNumberText) {
    struct Case {
        const char *text;
        int result;
    } cases[] = {
        {"1.5 -2e-3 .5", 1}, {"+3\t4E+2", 1}, {"", 1},    {"1-2", 0},  {"1..2", 0}, {"abc", 0},
        {"1e5e5", 0},        {"1e", 0},       {"--1", 0}, {"1.5x", 0}, {"-", 0},    {"7.", 1},
        {"1,2", 0},          {"1e.5", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNumberText(c.text), c.result) << c.text;
    // Counts opening parentheses whether or not they are closed.
    EXPECT_EQ(countOpenParens("(1,2) (3,4)("), 3);
    EXPECT_EQ(countOpenParens(nullptr), 0);
}

std::vector<double> valuesOf(const DoubleVec &list) {
    return std::vector<double>(list.values, list.values + list.count);
}

// Zeros before the first other value are dropped, later ones stay with their sign, and at least
// one value remains, so "0 0" and "" both give {0}. An unreadable word ends the list with what was
// read so far and brings up a box.
TEST_F(ScanTest, ParseCoefficientsDropsLeadingZeros) {
    struct Case {
        const char *text;
        std::vector<double> values;
    } cases[] = {
        {"0 0 1 2", {1, 2}},
        {"0 0", {0}},
        {"", {0}},
        {"3 -0 4", {3, -0.0, 4}},
        {"  1e3\t5 ", {1000, 5}},
        {"1 2 x 3", {1, 2}},
        {"inf nan -1", {kInf, kNaN, -1}},
    };
    // One list serves all cases, so each parse must replace the former contents. The caller owns
    // the values and frees them once at the end.
    DoubleVec list{};
    for (const auto &c : cases) {
        parseCoefficients(c.text, &list);
        std::vector<double> got = valuesOf(list);
        ASSERT_EQ(got.size(), c.values.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(sameValue(got[i], c.values[i])) << c.text << " #" << i;
    }
    EXPECT_EQ(services.boxes, std::vector<std::string>{"Unknown number 'x 3'"});
    gfree(list.values);
}

TEST_F(ScanTest, ParsePairList) {
    ComplexVec list{};
    parsePairList("(1,2) (3.5,-4)", &list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(std::vector<double>(list.values, list.values + 4),
              (std::vector<double>{1, 2, 3.5, -4}));

    // Fills the list with nines first, so that zeros after the next parse must have been written
    // by it.
    parsePairList("(9,9) (9,9) (9,9)", &list);
    // The count follows the three opening parentheses. The unreadable second pair and the readable
    // one after it both end up as zeros.
    parsePairList("(1,2) (x,3) (5,6)", &list);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(std::vector<double>(list.values, list.values + 6),
              (std::vector<double>{1, 2, 0, 0, 0, 0}));

    parsePairList("no pairs", &list);
    EXPECT_EQ(list.count, 0);
    gfree(list.values);
}

TEST_F(ScanTest, FormattedListsReadBack) {
    double numbers[] = {1.5, -2, 0.1, 1.0 / 3, kInf, -kInf, 1e-300};
    DoubleVec list{7, numbers};
    // Fourteen digits are written, so 1/3 comes back as 0.33333333333333 and the result is
    // compared with that, not with the original.
    EXPECT_STREQ(formatDoubleList(&list), "1.5 -2 0.1 0.33333333333333 inf -inf 1e-300 ");
    DoubleVec back{};
    parseCoefficients(formatDoubleList(&list), &back);
    std::vector<double> got = valuesOf(back);
    std::vector<double> expected = {1.5, -2, 0.1, 0.33333333333333, kInf, -kInf, 1e-300};
    EXPECT_EQ(got, expected);
    gfree(back.values);

    DoubleVec empty{};
    // An empty or null list is written as "1", whereas an empty list of pairs further down gives
    // an empty text.
    EXPECT_STREQ(formatDoubleList(&empty), "1");
    EXPECT_STREQ(formatDoubleList(nullptr), "1");

    double pairs[] = {1, 2, 3.5, -4};
    ComplexVec points{2, pairs};
    EXPECT_STREQ(formatPair(pairs + 2), "(3.5,-4)");
    EXPECT_STREQ(formatPairList(&points), "(1,2) (3.5,-4) ");
    ComplexVec readPoints{};
    parsePairList(formatPairList(&points), &readPoints);
    ASSERT_EQ(readPoints.count, 2);
    EXPECT_EQ(std::vector<double>(readPoints.values, readPoints.values + 4),
              std::vector<double>(pairs, pairs + 4));
    gfree(readPoints.values);
    ComplexVec noPoints{};
    EXPECT_STREQ(formatPairList(&noPoints), "");
    EXPECT_STREQ(formatPairList(nullptr), "");
    EXPECT_TRUE(services.boxes.empty());
}

TEST(TokenText, LongListsEndBeforeTheFirstValueThatDoesNotFit) {
    std::vector<double> numbers(2000);
    for (size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = i % 2 ? 1.2345678901234 : 7; // 16 or 2 characters with the blank
    DoubleVec list{int32_t(numbers.size()), numbers.data()};
    std::string text = formatDoubleList(&list);
    EXPECT_LE(text.size(), size_t(WORK_TEXT_SIZE - 1));
    // Output stops before a value that no longer fits. The longest piece is 16 characters, so
    // fewer than 16 can be left unused.
    EXPECT_GT(text.size(), size_t(WORK_TEXT_SIZE - 17));
    // Must be an ASSERT: without a final blank, find would return npos, npos + 1 is 0, and the
    // loop below would start over without end.
    ASSERT_EQ(text.back(), ' ');
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at = text.find(' ', at) + 1, ++count)
        EXPECT_EQ(text.substr(at, text.find(' ', at) - at), count % 2 ? "1.2345678901234" : "7");
}

const char *bracketed(double value) {
    // One static buffer is shared by successive calls, so a caller has to use the text before
    // formatting the next number; the pair "(<1>,<2>)" shows that formatPair does.
    static char text[32];
    std::snprintf(text, sizeof text, "<%g>", value);
    return text;
}

TEST(TokenText, ListsUseTheInstalledFormatter) {
    setTokenNumberFormatter(bracketed);
    double numbers[] = {1, 2};
    DoubleVec list{2, numbers};
    EXPECT_STREQ(formatDoubleList(&list), "<1> <2> ");
    EXPECT_STREQ(formatPair(numbers), "(<1>,<2>)");
    // Null brings back the built-in formatter. Without it the bracketed form would carry over into
    // later tests.
    setTokenNumberFormatter(nullptr);
    EXPECT_STREQ(formatPair(numbers), "(1,2)");
}

// ---- Coordinates and the numeric convention ----------------------------------------

TEST(TokenCoordinates, GridCells) {
    EXPECT_EQ(scaleOrigX(123), 123);
    EXPECT_EQ(scaleOrigY(-4), -4);
    // The snap functions turn a cell index into a position: 10 cells of width 7 are 70, and 4
    // cells of height 9 are 36. A size of zero or less, as set next, counts as 1.
    setGridCellSize(7, 9);
    EXPECT_EQ(snapX(10), 70);
    EXPECT_EQ(snapY(4), 36);
    setGridCellSize(0, -3);
    EXPECT_EQ(snapX(5), 5);
    EXPECT_EQ(snapY(5), 5);
    setGridCellSize(8, 8);
}

TEST(TokenLocale, NumericConventionLeavesTheProcessLocaleAlone) {
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    setNumericLocaleNld();
    EXPECT_EQ(getNumericDecimalPoint(), ',');
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
    setNumericLocaleUsa();
    EXPECT_EQ(getNumericDecimalPoint(), '.');
}

// Puts a locale with a decimal comma in force: an installed one, or one
// compiled into folder when the system has the locale sources.
bool useCommaLocale(const fs::path &folder) {
    // A successful setlocale call already changes the process, so on true the comma locale is in
    // force and the caller has to put the old one back.
    for (const char *name : {"de_DE.UTF-8", "nl_NL.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    if (!fs::exists("/usr/share/i18n/locales/de_DE")) return false;
    fs::path target = folder / "de_DE.UTF-8";
    std::string command = "localedef -i de_DE -f UTF-8 '" + target.string() + "' >/dev/null 2>&1";
    // localedef can return an error status for mere warnings although it wrote the locale, so the
    // existence of the result decides.
    if (std::system(command.c_str()) != 0 && !fs::exists(target)) return false;
    // The C library looks in LOCPATH for locales. It is set just around this one call so that
    // later locale lookups are not redirected.
    setenv("LOCPATH", folder.c_str(), 1);
    bool found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return found;
}

// With a decimal-comma locale in force the texts keep the C form.
TEST_F(TokenTest, NumbersIgnoreTheUserLocale) {
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    fs::path folder = tempFile("locales");
    fs::create_directories(folder);
    if (!useCommaLocale(folder)) GTEST_SKIP() << "no decimal-comma locale available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    if (std::string(probe) != "1,5") {
        std::setlocale(LC_NUMERIC, before.c_str());
        GTEST_SKIP() << "the locale does not use a decimal comma";
    }
    // Everything is computed while the comma locale is in force, and the checks wait until it has
    // been put back, so they cannot affect how long it lasts.
    open("1.5,2.25");
    double a = 0, b = 0;
    parseFloat(&a);
    parseFloat(&b);
    std::string text = "0.75";
    char *cursor = text.data();
    double c = 0;
    scanDouble(&c, &cursor);
    double numbers[] = {1.5};
    DoubleVec list{1, numbers};
    std::string listText = formatDoubleList(&list);
    std::string formatted = formatNumber10(1234.5);
    std::string fourteen = formatDouble14(0.1);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 2.25);
    EXPECT_EQ(c, 0.75);
    EXPECT_EQ(listText, "1.5 ");
    EXPECT_EQ(formatted, "1234.5");
    EXPECT_EQ(fourteen, "0.1 ");
}

} // namespace
