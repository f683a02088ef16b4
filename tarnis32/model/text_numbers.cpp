// The decimal-number parser with a switchable separator.
#include "tarnis32/model/text_helpers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>

namespace {

char decimalPoint = '.';
char savedDecimalPoint = '.';

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Exponents are clamped here; far beyond any double's range, so the result
// saturates as it would with the exact value.
constexpr long long kExponentLimit = 1000000000;

// The decimal position of the first non-zero digit (digits before the point
// minus leading zeros); tells overflow from underflow.
long long magnitude(const char *intDigits, size_t intCount, const char *fracDigits,
                    size_t fracCount, long long exponent) {
    for (size_t i = 0; i < intCount; ++i)
        if (intDigits[i] != '0') return (long long)(intCount - i) + exponent;
    for (size_t j = 0; j < fracCount; ++j)
        if (fracDigits[j] != '0') return -(long long)j + exponent;
    return 0;
}

} // namespace

void setDecimalPoint(char c) {
    savedDecimalPoint = decimalPoint;
    decimalPoint = c;
}

void restoreDecimalPoint() {
    decimalPoint = savedDecimalPoint;
}

char getDecimalPoint() {
    return decimalPoint;
}

double parseDecimal(const char *text, char **end) {
    const char *p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false, sign = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        sign = true;
        ++p;
    }

    const char *intDigits = p;
    while (isDigit(*p))
        ++p;
    size_t intCount = size_t(p - intDigits);
    const char *fracDigits = p;
    size_t fracCount = 0;
    if (decimalPoint != 0 && *p == decimalPoint) {
        const char *q = p + 1;
        while (isDigit(*q))
            ++q;
        fracCount = size_t(q - (p + 1));
        // A separator with no digit on either side is not part of a number.
        if (intCount || fracCount) {
            fracDigits = p + 1;
            p = q;
        }
    }
    if (intCount == 0 && fracCount == 0) {
        if (end) *end = const_cast<char *>(sign ? p : text);
        return 0.0;
    }

    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        bool exponentNegative = false;
        if (*q == '+' || *q == '-') exponentNegative = *q++ == '-';
        if (isDigit(*q)) {
            for (; isDigit(*q); ++q)
                if (exponent < kExponentLimit) exponent = exponent * 10 + (*q - '0');
            if (exponentNegative) exponent = -exponent;
            p = q;
        }
    }
    if (end) *end = const_cast<char *>(p);

    // The same number in the C form, converted with correct rounding.
    std::string number(intDigits, intCount);
    if (intCount == 0) number += '0';
    if (fracCount) {
        number += '.';
        number.append(fracDigits, fracCount);
    }
    if (exponent) {
        number += 'e';
        number += std::to_string(exponent);
    }
    double value = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value =
            magnitude(intDigits, intCount, fracDigits, fracCount, exponent) > 0 ? HUGE_VAL : 0.0;
        errno = ERANGE;
    }
    return negative ? -value : value;
}
