// Number texts of the dialogs and displays, and the frequency unit.
#include "tarnis32/model/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Negative decimals let formatNumber choose the places from the value's size, while 0 or more
// fixes them. leadingZero set to 1 keeps the zero before the point.
struct FormatCase {
    double value;
    int digits;
    int decimals;
    int leadingZero;
    const char *text;
};

TEST(FormatNumber, Table) {
    // The exponent form depends on the rounded value: 9999999999.6 rounds to an eleven-digit
    // number, one more than allowed, and becomes 1e+10, while 123456.7 rounds to 123457 and still
    // fits in six.
    const FormatCase cases[] = {
        // Decimals from the magnitude: trailing zeros dropped, the point kept.
        {1234.5, 10, -1, 0, "1234.5"},
        {0, 10, -1, 0, "0"},
        {5, 10, -1, 0, "5."},
        {-5, 10, -1, 0, "-5."},
        {0.25, 10, -1, 0, ".25"},
        {0.25, 10, -1, 1, "0.25"},
        {-0.25, 10, -1, 1, "-0.25"},
        {1e-5, 10, -1, 0, ".00001"},
        {0.0025, 3, -1, 1, "0.003"},
        {1.0 / 3, 6, -1, 0, ".333333"},
        {2.0 / 3, 4, -1, 0, ".6667"},
        {123456.7, 6, -1, 0, "123457."},
        {9999999999.6, 10, -1, 0, "1e+10"},
        // Exponent notation outside the significant digits, exponents short.
        {1e-12, 10, -1, 0, "1e-12"},
        {1e12, 10, -1, 0, "1e+12"},
        {-1.5e20, 10, -1, 0, "-1.5e+20"},
        {123, 2, 0, 0, "1.2e+2"},
        {0.001, 2, -1, 0, ".001"},
        {1e5, 3, 0, 0, "1e+5"},
        // Decimals given: zeros kept.
        {1.5, 6, 3, 0, "1.500"},
        {-1.5, 6, 3, 1, "-1.500"},
        {0.05, 6, 3, 0, ".050"},
        {0.05, 6, 3, 1, "0.050"},
        {0, 6, 2, 0, ".00"},
        {1e-9, 6, 2, 0, ".00"},
        {2, 6, 0, 0, "2."},
        // Not finite.
        {std::nan(""), 10, -1, 0, "nan"},
        {kInf, 10, -1, 0, "inf"},
        {-kInf, 10, 3, 0, "-inf"},
    };
    for (const FormatCase &c : cases)
        EXPECT_STREQ(formatNumber(c.value, 1, c.digits, c.decimals, c.leadingZero), c.text)
            << c.value << " digits " << c.digits << " decimals " << c.decimals;
}

// Digits before the point and places after it share the ten. Pi keeps nine decimals, and in the
// last value the zeros after the point count as places, leaving seven significant digits.
TEST(FormatNumber, TenDigitForm) {
    EXPECT_STREQ(formatNumber10(1234.5), "1234.5");
    EXPECT_STREQ(formatNumber10(0), "0");
    EXPECT_STREQ(formatNumber10(1e-12), "1e-12");
    EXPECT_STREQ(formatNumber10(1e12), "1e+12");
    EXPECT_STREQ(formatNumber10(3.14159265358979), "3.141592654");
    EXPECT_STREQ(formatNumber10(-0.000123456789012), "-.0001234568");
}

// The second call overwrites the first text, so a caller that needs two numbers at once must copy
// one.
TEST(FormatNumber, TheBufferIsReused) {
    const char *first = formatNumber10(1);
    const char *second = formatNumber10(2);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "2.");
}

// Fourteen significant digits followed by one space. 123456789012345 has fifteen, so it takes an
// exponent; the dropped 5 is an exact tie and the even 4 before it stays.
TEST(FormatDouble14, Table) {
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {0.1, "0.1 "},
        {1.0 / 3, "0.33333333333333 "},
        {-2, "-2 "},
        {1e-20, "1e-20 "},
        {123456789012345.0, "1.2345678901234e+14 "},
        {kInf, "inf "},
        {-kInf, "-inf "},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(formatDouble14(c.value), c.text) << c.value;
}

TEST(FrequencyScale, FollowsTheUnitPreference) {
    // isHertz is global. EXPECT checks do not leave the test on failure, so the restore at the end
    // is still reached.
    uint8_t saved = isHertz;
    isHertz = 1;
    EXPECT_EQ(getFrequencyScale(), 6.283185307179586);
    EXPECT_EQ(getFrequencyScale(), 2 * M_PI);
    isHertz = 0;
    EXPECT_EQ(getFrequencyScale(), 1.0);
    isHertz = saved;
}

} // namespace
