// Number texts of the dialogs and displays, and the frequency unit.
#include "tarnis32/model/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

uint8_t isHertz = 0;

namespace {

// Precisions beyond any double's digits only make the texts long.
constexpr int kMaxPrecision = 340;

char numberText[1024];
char double14Text[64];

int clampPrecision(int n) {
    return n < 0 ? 0 : n > kMaxPrecision ? kMaxPrecision : n;
}

// value as "%.*g" writes it in the C locale.
std::string generalText(double value, int precision) {
    char text[kMaxPrecision + 32];
    auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    return std::string(text, result.ptr);
}

// The digits of |value| rounded to decimals places after the point (none
// for decimals < 0), without leading zeros, and the position of the point
// in them: 0.0025 to 3 places is "3" with the point at -2. A non-zero value
// that rounds to nothing gives no digits and the point at -decimals; zero
// gives decimals zeros with the point at 0.
struct FixedDigits {
    std::string digits;
    int point;
};

FixedDigits fixedDigits(double magnitude, int decimals) {
    int places = clampPrecision(decimals);
    std::string text(320 + places, '\0');
    auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                std::chars_format::fixed, places);
    text.resize(size_t(result.ptr - text.data()));
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (whole != "0") return {whole + fraction, int(whole.size())};
    size_t first = fraction.find_first_not_of('0');
    if (first != std::string::npos) return {fraction.substr(first), -int(first)};
    if (magnitude == 0) return {std::string(size_t(places), '0'), 0};
    return {"", -places};
}

// The exponent form: the general conversion, tidied.
std::string exponentText(double value, int significantDigits) {
    std::string text = generalText(value, clampPrecision(significantDigits));
    size_t start = text[0] == '-' ? 1 : 0;
    while (start < text.size() && text[start] == ' ')
        text.erase(start, 1);
    if (text.compare(start, 1, "0") == 0 && text.size() > start + 1) text.erase(start, 1);
    size_t e = text.find_first_of("eE");
    if (e == std::string::npos) {
        if (!text.empty() && text.back() == '.') text.pop_back();
    } else {
        if (e > 0 && text[e - 1] == '.') text.erase(--e, 1);
        size_t digits = e + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        while (digits < text.size() && text[digits] == '0')
            text.erase(digits, 1);
    }
    return text.size() > start ? text : text + "0";
}

// The fixed form of the digits; trimmed when the decimals were not given.
std::string fixedText(bool negative, const FixedDigits &fixed, bool trim, bool leadingZero) {
    std::string text = negative ? "-" : "";
    size_t sign = text.size();
    std::string rest = fixed.digits;
    if (fixed.point >= 1) {
        text += rest.substr(0, size_t(fixed.point));
        rest.erase(0, size_t(fixed.point));
    } else if (leadingZero) {
        text += '0';
    }
    text += '.';
    if (trim) {
        size_t last = rest.find_last_not_of('0');
        rest.erase(last == std::string::npos ? 0 : last + 1);
    }
    if (fixed.point < 0) text.append(size_t(-fixed.point), '0');
    text += rest;
    if (text.size() == sign + 1 && text[sign] == '.') text[sign] = '0';
    return text;
}

const char *keep(const std::string &text) {
    size_t n = text.size() < sizeof numberText - 1 ? text.size() : sizeof numberText - 1;
    std::memcpy(numberText, text.data(), n);
    numberText[n] = 0;
    return numberText;
}

} // namespace

const char *formatNumber(double value, int notation, int significantDigits, int decimals,
                         int leadingZero) {
    (void)notation;
    if (!std::isfinite(value)) return keep(generalText(value, 6));
    int a = significantDigits;
    int b = decimals;
    bool given = b >= 0;
    if (!given) {
        double magnitude = std::fabs(value);
        b = magnitude >= 1 ? a - int(std::log10(magnitude)) - 1 : a;
    }
    FixedDigits fixed = fixedDigits(std::fabs(value), b);
    if (fixed.point <= -a || fixed.point > a) return keep(exponentText(value, a));
    return keep(fixedText(value < 0, fixed, !given, leadingZero != 0));
}

const char *formatNumber10(double value) {
    return formatNumber(value, 1, 10, -1, 0);
}

const char *formatDouble14(double value) {
    std::string text = generalText(value, 14) + " ";
    std::memcpy(double14Text, text.c_str(), text.size() + 1);
    return double14Text;
}

double getFrequencyScale() {
    return isHertz ? 6.283185307179586 : 1.0;
}
