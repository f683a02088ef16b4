// The decimal-number parser and its separator switch.
#include "tarnis32/model/text_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Sets the separator for one test and puts the previous one back.
class SeparatorScope {
  public:
    explicit SeparatorScope(char c) { setDecimalPoint(c); }
    // Restoring steps back one setting, so the scope has to end before the next row sets its own
    // separator.
    ~SeparatorScope() { restoreDecimalPoint(); }
};

struct ParseCase {
    const char *text;
    char separator;
    double value;
    int used; // characters taken
    bool range;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParseDecimal, Table) {
    // A sign is taken even when no digits follow ("-" uses 1 character), but blanks alone use
    // none. An exponent without digits is left unread, so "1e+" uses 1. The range flag goes by the
    // value, not by the size of the exponent: "1000000e-310" is 1e-304 and fits, and "0e999" is
    // plain zero.
    const ParseCase cases[] = {
        {"1.5", '.', 1.5, 3, false},
        {"1,5", ',', 1.5, 3, false},
        {"1,5", '.', 1.0, 1, false},
        {"1.5", ',', 1.0, 1, false},
        {"1,5e1;", ',', 15.0, 5, false},
        {"  -2.25e2x", '.', -225.0, 9, false},
        {"\t\n 7", '.', 7.0, 4, false},
        {"+.5", '.', 0.5, 3, false},
        {"5.", '.', 5.0, 2, false},
        {"-", '.', 0.0, 1, false},
        {"  +x", '.', 0.0, 3, false},
        {"abc", '.', 0.0, 0, false},
        {"   ", '.', 0.0, 0, false},
        {".", '.', 0.0, 0, false},
        {"-.e5", '.', 0.0, 1, false},
        {"1e", '.', 1.0, 1, false},
        {"1e+", '.', 1.0, 1, false},
        {"1E-2", '.', 0.01, 4, false},
        {"0.1", '.', 0.1, 3, false},
        {"123456789012345678901234567890", '.', 123456789012345678901234567890.0, 30, false},
        {"2.2250738585072011e-308", '.', 2.2250738585072011e-308, 23, false},
        {"1000000e-310", '.', 1e-304, 12, false},
        {"1e-310", '.', 1e-310, 6, false},
        {"0e999", '.', 0.0, 5, false},
        {"1e400", '.', kInf, 5, true},
        {"-1e400", '.', -kInf, 6, true},
        {"1e-400", '.', 0.0, 6, true},
        {"-1e-400", '.', -0.0, 7, true},
        {"1e999999999999999999999", '.', kInf, 23, true},
        {"0.000000001e-999999999999", '.', 0.0, 25, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with '" + c.separator + "'");
        SeparatorScope scope(c.separator);
        // errno keeps its value until something sets it, so an ERANGE from an earlier row would
        // otherwise be counted here.
        errno = 0;
        char *end = nullptr;
        double value = parseDecimal(c.text, &end);
        EXPECT_EQ(value, c.value);
        // -0.0 and 0.0 compare equal, so the sign of "-1e-400" needs its own check.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
        EXPECT_EQ(end - c.text, c.used);
        EXPECT_EQ(errno == ERANGE, c.range);
    }
}

TEST(ParseDecimal, EndPointerIsOptional) {
    EXPECT_EQ(parseDecimal("42", nullptr), 42.0);
    EXPECT_EQ(parseDecimal("-", nullptr), 0.0);
}

TEST(ParseDecimal, RoundTripsShortestAndFullPrecisionTexts) {
    // The list includes the smallest subnormal and the largest finite double. The last literal is
    // 2^53 + 1, which a double cannot hold, so the compiler has already rounded it to
    // 9007199254740992.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             6.02214076e23,
                             5e-324,
                             1.7976931348623157e308,
                             -123.456,
                             2.2250738585072014e-308,
                             9007199254740993.0};
    for (char separator : {'.', ','}) {
        SeparatorScope scope(separator);
        for (double v : values) {
            // to_chars writes no terminator; the size passed to it keeps one byte back for the
            // zero added afterwards. Seventeen significant digits are enough to identify any
            // double.
            char text[64];
            auto result =
                std::to_chars(text, text + sizeof text - 1, v, std::chars_format::general, 17);
            *result.ptr = 0;
            // to_chars writes a period whatever the separator setting is, so the text is adapted
            // to the separator under test.
            for (char *p = text; *p; ++p)
                if (*p == '.') *p = separator;
            SCOPED_TRACE(text);
            char *end = nullptr;
            EXPECT_EQ(parseDecimal(text, &end), v);
            EXPECT_EQ(*end, 0);
        }
    }
}

TEST(DecimalPoint, RestoreGoesBackOneLevel) {
    // The checks below assume the period as the starting separator, so a setting left behind by an
    // earlier test stops this one here.
    ASSERT_EQ(getDecimalPoint(), '.');
    setDecimalPoint(',');
    EXPECT_EQ(getDecimalPoint(), ',');
    EXPECT_EQ(parseDecimal("2,5", nullptr), 2.5);
    restoreDecimalPoint();
    EXPECT_EQ(getDecimalPoint(), '.');
    // With the period back in force the comma ends the number, which leaves 2.
    EXPECT_EQ(parseDecimal("2,5", nullptr), 2.0);
}

} // namespace
