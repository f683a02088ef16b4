// Date and time records and their texts in the user's regional format.
#include "tarnis32/model/text_helpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <string>

namespace {

// The C locale's LC_TIME texts: the rules when no other locale can be had.
constexpr const char *kCDateFormat = "%m/%d/%y";
constexpr const char *kCTimeFormat = "%H:%M:%S";
constexpr const char *kCAm = "AM";
constexpr const char *kCPm = "PM";

// The rules in force and what they give.
struct IntlState {
    // The digit counts below are derived from these settings, so both are changed together in
    // setIntlSettings.
    IntlSettings settings{};
    std::atomic<bool> loaded{false};
    int dayDigits = 2;
    int monthDigits = 2;
    int yearDigits = 2;
};
IntlState intl;

void ensureIntlLoaded() {
    // The flag keeps later calls cheap: once rules are in force, no text goes through the loader
    // again.
    if (!intl.loaded) loadIntlSettings();
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Copies at most size - 1 bytes, never cutting a UTF-8 sequence.
void copyMarker(char *out, size_t size, const char *text) {
    size_t length = std::strlen(text);
    if (length > size - 1) {
        length = size - 1;
        // Steps back while the first byte left out is a continuation byte. Cutting "ab€" to 4
        // bytes would split the last character, so just "ab" is copied. The size must be at least
        // 1.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, text, length);
    out[length] = 0;
}

inline bool isSeparatorChar(char c) {
    // Only printable ASCII qualifies, because the settings hold a separator as a single char and a
    // byte of a UTF-8 sequence would be useless alone.
    return c >= 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
           !(c >= 'A' && c <= 'Z');
}

// One numeric field of a strftime format, or a literal character.
struct FormatItem {
    char field; // 0 for a literal; else the conversion letter after expansion
    bool padded;
    char literal;
};

// Walks a strftime format, expanding the composite conversions, and calls
// visit for every conversion and literal.
template <class Visit> void walkFormat(const char *format, Visit &&visit) {
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            visit(FormatItem{0, false, *p});
            continue;
        }
        bool padded = true;
        ++p;
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') {
            // Only '-' and '_' take away the leading zero; the other flags are passed over without
            // effect.
            if (*p == '-' || *p == '_') padded = false;
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == 'E' || *p == 'O') ++p;
        switch (*p) {
        case 0:
            // A lone '%' at the end must leave here, or the loop's increment would step past the
            // terminating zero.
            return;
        case '%':
            visit(FormatItem{0, false, '%'});
            break;
        case 'D':
            // The expansion goes to the same visitor, so what it has gathered so far carries on
            // through the composite conversion.
            walkFormat("%m/%d/%y", visit);
            break;
        case 'F':
            walkFormat("%Y-%m-%d", visit);
            break;
        case 'T':
            walkFormat("%H:%M:%S", visit);
            break;
        case 'R':
            walkFormat("%H:%M", visit);
            break;
        case 'r':
            walkFormat("%I:%M:%S %p", visit);
            break;
        default:
            visit(FormatItem{*p, padded, 0});
            break;
        }
    }
}

// Date rules of a strftime date format; false when it lacks a numeric day,
// month or year.
bool dateRulesFromFormat(const char *format, IntlSettings *out) {
    // The fourth element stays zero, so three collected letters can be compared as a string.
    char order[4] = {};
    int digits[3] = {};
    int count = 0;
    char separator = 0;
    walkFormat(format, [&](const FormatItem &item) {
        if (!item.field) {
            // Only a literal after the first field and before the second can be the separator. In
            // "%a %d.%m.%Y" the space comes too early and '.' is taken.
            if (count == 1 && !separator && isSeparatorChar(item.literal)) separator = item.literal;
            return;
        }
        char kind = 0;
        int width = 0;
        switch (item.field) {
        case 'd':
            kind = 'd', width = item.padded ? 2 : 1;
            break;
        case 'e':
            kind = 'd', width = 1;
            break;
        case 'm':
            kind = 'M', width = item.padded ? 2 : 1;
            break;
        case 'b':
        case 'B':
        case 'h':
            // A month name is treated as a two-digit number, since the date texts made here are
            // purely numeric.
            kind = 'M', width = 2;
            break;
        case 'y':
            kind = 'y', width = 2;
            break;
        case 'Y':
        case 'G':
            kind = 'y', width = 4;
            break;
        default:
            return;
        }
        // The first use of a day, month or year counts; repeats are ignored. This also keeps count
        // within the arrays.
        if (count == 3 || std::memchr(order, kind, size_t(count))) return;
        order[count] = kind;
        digits[count++] = width;
    });
    // Nothing has been written to out yet, so the caller can still apply another format to it.
    if (count < 3) return false;

    if (std::strcmp(order, "Mdy") == 0)
        out->iDate = 0;
    else if (std::strcmp(order, "dMy") == 0)
        out->iDate = 1;
    else if (std::strcmp(order, "yMd") == 0)
        out->iDate = 2;
    else
        out->iDate = 3; // an order the texts have no rule for
    out->sDate = separator ? separator : '/';
    std::string pattern;
    for (int i = 0; i < 3; ++i) {
        if (i) pattern += out->sDate;
        // The repeated letter carries the digit count: "%d.%m.%Y" becomes "dd.MM.yyyy" and
        // "%-d/%-m/%y" becomes "d/M/yy". setIntlSettings counts these letters again.
        pattern.append(size_t(digits[i]), order[i]);
    }
    copyMarker(out->sShortDate, sizeof out->sShortDate, pattern.c_str());
    return true;
}

// Time rules of a strftime time format; false when it names no hour.
bool timeRulesFromFormat(const char *format, IntlSettings *out) {
    bool hour = false, minute = false;
    char separator = 0;
    walkFormat(format, [&](const FormatItem &item) {
        if (!item.field) {
            // Looks between the hour and the minute: "%H.%M" gives '.', while the letter in
            // "%Hh%M" does not qualify and ':' is used.
            if (hour && !minute && !separator && isSeparatorChar(item.literal) &&
                item.literal != ' ')
                separator = item.literal;
            return;
        }
        // The first hour conversion decides the clock; after it, the minute is noted only to end
        // the search for a separator.
        if (hour) {
            if (item.field == 'M') minute = true;
            return;
        }
        switch (item.field) {
        case 'H':
            out->iTime = 1, out->iTLZero = item.padded;
            break;
        case 'k':
            out->iTime = 1, out->iTLZero = 0;
            break;
        case 'I':
            out->iTime = 0, out->iTLZero = item.padded;
            break;
        case 'l':
            out->iTime = 0, out->iTLZero = 0;
            break;
        default:
            return;
        }
        hour = true;
    });
    if (!hour) return false;
    out->sTime = separator ? separator : ':';
    return true;
}

} // namespace

void computeMsOfDay(DateTimeRecord *record) {
    // The unsigned factors suit the result, which is at most 86399999 for valid fields.
    // 01:02:03.004 gives 3723004.
    record->msOfDay = record->milliseconds + record->second * 1000u + record->minute * 60000u +
                      record->hour * 3600000u;
}

void computeDayOfYear(DateTimeRecord *record) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The count starts at 0 for 1 January. For 1 March 2024 it is 0 + 31 + 29 = 60, in 2023 it is
    // 59.
    int day = record->day - 1;
    for (int month = 1; month < record->month && month <= 12; ++month)
        day += month == 2 && isLeapYear(record->year) ? 29 : lengths[month - 1];
    record->dayOfYear = uint16_t(day);
}

void getCurrentDateTime(DateTimeRecord *record) {
    using namespace std::chrono;
    // Seconds and milliseconds come from one clock reading, so they cannot belong to different
    // seconds.
    auto now = system_clock::now();
    auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = std::time_t(sinceEpoch / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    record->year = uint16_t(local.tm_year + 1900);
    record->month = uint16_t(local.tm_mon + 1);
    record->dayOfWeek = uint16_t(local.tm_wday);
    record->day = uint16_t(local.tm_mday);
    record->hour = uint16_t(local.tm_hour);
    record->minute = uint16_t(local.tm_min);
    // A leap second may be reported as 60; it is held at 59 to keep the record's fields in range.
    record->second = uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec);
    record->milliseconds = uint16_t(sinceEpoch % 1000);
    // Both derived fields are computed from the ones filled above and must come last.
    computeMsOfDay(record);
    computeDayOfYear(record);
}

void intlSettingsFromFormats(const char *dateFormat, const char *timeFormat, const char *am,
                             const char *pm, IntlSettings *out) {
    *out = IntlSettings{};
    // Date and time fall back separately, so a date format that cannot be used does not cost a
    // usable time format.
    if (!dateFormat || !dateRulesFromFormat(dateFormat, out))
        dateRulesFromFormat(kCDateFormat, out);
    if (!timeFormat || !timeRulesFromFormat(timeFormat, out))
        timeRulesFromFormat(kCTimeFormat, out);
    // Only null is replaced; an empty marker is kept as the locale gives it.
    copyMarker(out->s1159, sizeof out->s1159, am ? am : kCAm);
    copyMarker(out->s2359, sizeof out->s2359, pm ? pm : kCPm);
}

bool readLocaleIntlSettings(const char *localeName, IntlSettings *out) {
    // A locale object of our own: the process-wide locale is never switched.
    locale_t locale = newlocale(LC_TIME_MASK, localeName, locale_t(0));
    if (!locale) {
        // The settings are filled in even when the result is false, so a caller may use them
        // without looking at it.
        intlSettingsFromFormats(kCDateFormat, kCTimeFormat, kCAm, kCPm, out);
        return false;
    }
    // The texts belong to the locale object and are copied into out before it is freed.
    intlSettingsFromFormats(nl_langinfo_l(D_FMT, locale), nl_langinfo_l(T_FMT, locale),
                            nl_langinfo_l(AM_STR, locale), nl_langinfo_l(PM_STR, locale), out);
    freelocale(locale);
    return true;
}

void setIntlSettings(const IntlSettings *settings) {
    intl.settings = *settings;
    // The caller's arrays may lack a terminating zero, and the loop below and the later texts rely
    // on one.
    intl.settings.sShortDate[sizeof intl.settings.sShortDate - 1] = 0;
    intl.settings.s1159[sizeof intl.settings.s1159 - 1] = 0;
    intl.settings.s2359[sizeof intl.settings.s2359 - 1] = 0;
    int days = 0, months = 0, years = 0;
    for (const char *p = intl.settings.sShortDate; *p; ++p) {
        days += *p == 'd' || *p == 'D';
        months += *p == 'M' || *p == 'm';
        years += *p == 'y' || *p == 'Y';
    }
    // Exactly one letter means no padding; any other number of letters, none included, gives two
    // digits.
    intl.dayDigits = days == 1 ? 1 : 2;
    intl.monthDigits = months == 1 ? 1 : 2;
    // Only exactly two letters give a short year: "d/M/yy" sets 1, 1 and 2 digits, "dd.MM.yyyy"
    // sets 2, 2 and 4.
    intl.yearDigits = years == 2 ? 2 : 4;
    // Set last, so that a thread that sees the flag also sees the finished settings.
    intl.loaded = true;
}

void loadIntlSettings() {
    // Texts may be made on a writer thread too: the first load happens once.
    static std::once_flag once;
    std::call_once(once, [] {
        // Settings that were put in place explicitly before the first load are not overwritten by
        // the locale's.
        if (intl.loaded) return;
        IntlSettings settings;
        readLocaleIntlSettings("", &settings);
        setIntlSettings(&settings);
    });
}

namespace {

// The text does not fit: a row of '#' that still ends the buffer.
void fillNoRoom(char *buffer, int size) {
    // The size must be at least 1, which both callers check first; a size of 1 gives an empty
    // text.
    std::memset(buffer, '#', size_t(size - 1));
    buffer[size - 1] = 0;
}

} // namespace

void formatDateText(const DateTimeRecord *record, char *buffer, int size) {
    if (size < 1) return;
    ensureIntlLoaded();
    const IntlSettings &s = intl.settings;
    // Room is asked for the full width, two separators included, even if one-digit days would make
    // the text shorter. A four-digit year needs a buffer of 11 with the terminating zero.
    int need = intl.yearDigits == 4 ? 10 : 8;
    if (need >= size) return fillNoRoom(buffer, size);

    int year = intl.yearDigits == 4 ? record->year : record->year % 100;
    int month = record->month, day = record->day;
    int dd = intl.dayDigits, md = intl.monthDigits, yd = intl.yearDigits;
    switch (s.iDate) {
    case 0:
        // The precision pads with zeros but never cuts: month 3 gives "03" for two digits and "3"
        // for one, while 12 stays 12.
        std::snprintf(buffer, size_t(size), "%.*d%c%.*d%c%.*d", md, month, s.sDate, dd, day,
                      s.sDate, yd, year);
        break;
    case 1:
        std::snprintf(buffer, size_t(size), "%.*d%c%.*d%c%.*d", dd, day, s.sDate, md, month,
                      s.sDate, yd, year);
        break;
    case 2:
        std::snprintf(buffer, size_t(size), "%.*d%c%.*d%c%.*d", yd, year, s.sDate, md, month,
                      s.sDate, dd, day);
        break;
    default:
        // For any other order the text is month, day and two-digit year with slashes, whatever
        // separator and digit counts are set.
        std::snprintf(buffer, size_t(size), "%d/%02d/%02d", month, day, record->year % 100);
        break;
    }
}

void formatTimeText(const DateTimeRecord *record, char *buffer, int size, int withSeconds) {
    if (size < 1) return;
    ensureIntlLoaded();
    const IntlSettings &s = intl.settings;
    bool twelveHour = s.iTime != 1;
    int need = withSeconds ? 8 : 5;
    // Adds the space and the longer marker, in bytes. With seconds and "AM"/"PM" that is 8 + 1 + 2
    // = 11, so the buffer needs 12.
    if (twelveHour) need += 1 + int(std::max(std::strlen(s.s1159), std::strlen(s.s2359)));
    if (need >= size) return fillNoRoom(buffer, size);

    int hour = record->hour, minute = record->minute, second = record->second;
    // Rounds to the nearest second and carries upwards, also when seconds are not shown:
    // 10:59:59.500 becomes 11:00, and 23:59:59.500 wraps to hour 0.
    if (record->milliseconds >= 500 && ++second >= 60) {
        second = 0;
        if (++minute >= 60) {
            minute = 0;
            if (++hour >= 24) hour = 0;
        }
    }
    // Taken from the 24-hour value before it is folded below: 0 becomes 12 with the morning
    // marker, 12 stays 12 and 13 becomes 1, both with the afternoon one.
    bool afternoon = hour > 11;
    if (twelveHour) {
        if (hour == 0)
            hour = 12;
        else if (hour > 12)
            hour -= 12;
    }
    int length;
    // Without a leading zero the hour still takes two places, padded with a space: " 9:05".
    if (withSeconds)
        length =
            std::snprintf(buffer, size_t(size), s.iTLZero ? "%02d%c%02d%c%02d" : "%2d%c%02d%c%02d",
                          hour, s.sTime, minute, s.sTime, second);
    else
        length = std::snprintf(buffer, size_t(size), s.iTLZero ? "%02d%c%02d" : "%2d%c%02d", hour,
                               s.sTime, minute);
    if (twelveHour && length > 0 && length < size)
        std::snprintf(buffer + length, size_t(size - length), " %s", afternoon ? s.s2359 : s.s1159);
}
