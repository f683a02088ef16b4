/*
 * Converts between doubles and short decimal text. The two-argument formatNumber does the work;
 * the one-argument form supplies the shared precision and keeps the result in a static buffer.
 * parseNumber goes the other way and gives 0 for what it cannot read as a finite number.
 */
#include "analyze/anl_format.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace anl {

namespace {

int precision = 6;

// Drops the zeros ending the fraction of a number's mantissa; the point stays.
void trimFraction(std::string &mantissa) {
    // Without a point the zeros belong to the integer: 100 must not become 1.
    if (mantissa.find('.') == std::string::npos) return;
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
}

} // namespace

int displayPrecision() { return precision; }

void setDisplayPrecision(int digits) { precision = digits < 1 ? 1 : digits > 17 ? 17 : digits; }

std::string formatNumber(double v, int digits) {
    if (digits < 1) digits = 1;
    if (digits > 17) digits = 17;
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The exponent of the leading digit after rounding to the digits kept.
    char scientific[64];
    // Rounding comes first because it can raise the exponent: at 6 digits 999999.7 turns into
    // 1.00000e+06 and ends as 1e+006.
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, v);
    const char *e = std::strchr(scientific, 'e');
    int exponent = e ? std::atoi(e + 1) : 0;
    std::string text;
    if (v == 0 || (exponent >= -1 && exponent <= digits - 1)) {
        char fixed[400];
        // 0.25 has exponent -1, so 6 digits take 6 decimals: 0.250000, which is cut to 0.25 and
        // then .25.
        int decimals = v == 0 ? digits - 1 : digits - exponent - 1;
        std::snprintf(fixed, sizeof fixed, "%.*f", decimals, v);
        text = fixed;
        if (text.find('.') == std::string::npos) text += '.';
        trimFraction(text);
    } else {
        std::string mantissa(scientific, e ? size_t(e - scientific) : std::strlen(scientific));
        if (mantissa.find('.') == std::string::npos) mantissa += '.';
        trimFraction(mantissa);
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text = mantissa + tail;
    }
    // After the sign: no blanks, and one leading zero goes when more follows.
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    std::string body;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] != ' ') body += text[i];
    if (body.size() > 1 && body[0] == '0') body.erase(0, 1);
    if (!body.empty() && body.back() == '.') body.pop_back();
    if (size_t point = body.find(".e"); point != std::string::npos) body.erase(point, 1);
    text = text.substr(0, start) + body;
    // Zero has lost every character by now: 0.00000 shrinks to "0.", to a point, to nothing.
    // Negative zero leaves just the sign.
    if (text.empty() || text == "-") text = "0";
    return text;
}

const char *formatNumber(double v) {
    static std::string buffer;
    buffer = formatNumber(v, precision);
    return buffer.c_str();
}

double parseNumber(const char *text) {
    if (!text) return 0;
    char field[65];
    std::snprintf(field, sizeof field, "%s", text);
    // strtod follows LC_NUMERIC; the add-on's numbers always use a point.
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // Switches this thread only; the previous locale must be back before c is freed.
    locale_t previous = c ? uselocale(c) : locale_t(0);
    double value = std::strtod(field, nullptr);
    if (c) {
        uselocale(previous);
        freelocale(c);
    }
    // Overflow such as 1e999 and the words inf and nan end as 0 too.
    return std::isfinite(value) ? value : 0;
}

} // namespace anl
