// Date and time records and their texts.
#include "tarnis32/model/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The derived fields msOfDay and dayOfYear stay zero here; the compute functions fill them from
// the others.
DateTimeRecord makeTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    DateTimeRecord r{};
    r.year = uint16_t(year);
    r.month = uint16_t(month);
    r.day = uint16_t(day);
    r.hour = uint16_t(hour);
    r.minute = uint16_t(minute);
    r.second = uint16_t(second);
    r.milliseconds = uint16_t(ms);
    return r;
}

// In these settings iDate 0 is month first, 1 day first and 2 year first; iTime 1 selects the
// 24-hour clock and iTLZero 1 a leading zero on the hour. The texts are copied without a length
// check, so they must fit the record's arrays.
IntlSettings makeIntl(int iDate, char sDate, const char *shortDate, int iTime, int iTLZero,
                      char sTime, const char *am = "am", const char *pm = "pm") {
    IntlSettings s{};
    s.iDate = iDate;
    s.sDate = sDate;
    std::strcpy(s.sShortDate, shortDate);
    s.iTime = iTime;
    s.iTLZero = iTLZero;
    s.sTime = sTime;
    std::strcpy(s.s1159, am);
    std::strcpy(s.s2359, pm);
    return s;
}

// Formats into a buffer prefilled with 'X', so that a changed byte at index size reveals a write
// past the end. The size must therefore stay below 64. strnlen bounds the read should the
// terminator be missing.
std::string dateText(const DateTimeRecord &r, int size = 32) {
    char buffer[64];
    std::memset(buffer, 'X', sizeof buffer);
    formatDateText(&r, buffer, size);
    EXPECT_EQ(buffer[size], 'X') << "wrote past the buffer";
    return std::string(buffer, strnlen(buffer, size_t(size)));
}

// Works like dateText, with the same limit on size; the flag chooses between hours and minutes
// alone and a text with seconds.
std::string timeText(const DateTimeRecord &r, bool seconds, int size = 32) {
    char buffer[64];
    std::memset(buffer, 'X', sizeof buffer);
    formatTimeText(&r, buffer, size, seconds);
    EXPECT_EQ(buffer[size], 'X') << "wrote past the buffer";
    return std::string(buffer, strnlen(buffer, size_t(size)));
}

// The day of the year counts from 0, so 1 March 2004 is 31 + 29 = 60. The years 1900 and 2000
// check the century rule: 1900 has no leap day, 2000 has one.
TEST(DateTimeRecord, DerivedFields) {
    struct {
        int year, month, day;
        int dayOfYear;
    } cases[] = {
        {2004, 1, 1, 0},  {2004, 3, 1, 60},    {2003, 3, 1, 59},    {1900, 3, 1, 59},
        {2000, 3, 1, 60}, {2004, 12, 31, 365}, {2003, 12, 31, 364},
    };
    for (const auto &c : cases) {
        DateTimeRecord r = makeTime(c.year, c.month, c.day, 0, 0, 0, 0);
        computeDayOfYear(&r);
        EXPECT_EQ(r.dayOfYear, c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;
    }
    DateTimeRecord r = makeTime(2004, 3, 5, 13, 5, 59, 600);
    computeMsOfDay(&r);
    // The sum is 46800000 + 300000 + 59000 + 600 = 47159600 milliseconds.
    EXPECT_EQ(r.msOfDay, 13u * 3600000 + 5 * 60000 + 59 * 1000 + 600);
}

TEST(DateTimeRecord, CurrentTimeIsConsistent) {
    DateTimeRecord r{};
    getCurrentDateTime(&r);
    EXPECT_GE(r.year, 2020);
    EXPECT_GE(r.month, 1);
    EXPECT_LE(r.month, 12);
    EXPECT_LT(r.milliseconds, 1000);
    // The current time comes with its derived fields already filled. Recomputing them on a copy
    // shows that they belong to the same instant as the calendar fields.
    DateTimeRecord check = r;
    computeMsOfDay(&check);
    computeDayOfYear(&check);
    EXPECT_EQ(check.msOfDay, r.msOfDay);
    EXPECT_EQ(check.dayOfYear, r.dayOfYear);
}

// The number of letters in the short date decides on leading zeros and on the year's digits, while
// iDate gives the order and sDate the separator. The '%' separator has to come out as plain text.
TEST(DateText, FollowsOrderDigitsAndSeparator) {
    const DateTimeRecord march5 = makeTime(2004, 3, 5, 0, 0, 0, 0);
    struct {
        IntlSettings intl;
        const char *text;
    } cases[] = {
        {makeIntl(1, '.', "dd.MM.yyyy", 1, 1, ':'), "05.03.2004"},
        {makeIntl(0, '/', "M/d/yy", 0, 0, ':'), "3/5/04"},
        {makeIntl(2, '-', "yyyy-MM-dd", 1, 1, ':'), "2004-03-05"},
        {makeIntl(1, '/', "dd/MM/yyy", 1, 1, ':'), "05/03/2004"}, // three y: four digits
        {makeIntl(0, '%', "MM%dd%yy", 1, 1, ':'), "03%05%04"},
        {makeIntl(7, '.', "dd.MM.yy", 1, 1, ':'), "3/05/04"}, // unknown order
    };
    for (const auto &c : cases) {
        // The formatters work from the settings installed last, which outlast a test. Each test
        // that formats a text therefore installs its own first.
        setIntlSettings(&c.intl);
        EXPECT_EQ(dateText(march5), c.text);
    }
}

// A text that does not fit is replaced by '#' up to the buffer's end rather than cut, since a
// shortened date could pass for a real one. "05.03.2004" has ten characters and needs eleven
// bytes.
TEST(DateText, TooSmallBufferGivesHashes) {
    IntlSettings intl = makeIntl(1, '.', "dd.MM.yyyy", 1, 1, ':');
    setIntlSettings(&intl);
    const DateTimeRecord march5 = makeTime(2004, 3, 5, 0, 0, 0, 0);
    EXPECT_EQ(dateText(march5, 10), "#########"); // ten bytes: nine '#' and the end
    EXPECT_EQ(dateText(march5, 11), "05.03.2004");
    EXPECT_EQ(dateText(march5, 1), "");
    // With size 0 there is no room even for the terminator, so nothing may be written.
    char untouched = 'X';
    formatDateText(&march5, &untouched, 0);
    EXPECT_EQ(untouched, 'X');

    // A two-digit year takes two characters less, so nine bytes are enough.
    intl = makeIntl(0, '/', "MM/dd/yy", 1, 1, ':');
    setIntlSettings(&intl);
    EXPECT_EQ(dateText(march5, 8), "#######");
    EXPECT_EQ(dateText(march5, 9), "03/05/04");
}

// Milliseconds from 500 up round to the next second before the text is built: 13:05:59.600 becomes
// 13:06:00, while .499 stays at 59. The carry runs through minutes, hours and the day's end, so
// 11:59:59.500 already reads pm and 23:59:59.500 reads midnight. Hours 0 and 12 both show as 12 on
// the twelve-hour clock.
TEST(TimeText, TwelveAndTwentyFourHourClocks) {
    const IntlSettings twelve = makeIntl(0, '/', "M/d/yy", 0, 0, ':');
    const IntlSettings twelveZero = makeIntl(0, '/', "M/d/yy", 0, 1, '.');
    const IntlSettings twentyFour = makeIntl(1, '.', "dd.MM.yyyy", 1, 1, ':');
    // With iTLZero 0 a one-digit hour is padded with a blank instead of a zero, so the text keeps
    // its width.
    const IntlSettings twentyFourBlank = makeIntl(1, '.', "dd.MM.yyyy", 1, 0, ':');
    struct {
        const IntlSettings *intl;
        DateTimeRecord time;
        bool seconds;
        const char *text;
    } cases[] = {
        {&twelve, makeTime(2004, 3, 5, 13, 5, 59, 600), false, " 1:06 pm"},
        {&twelve, makeTime(2004, 3, 5, 13, 5, 59, 600), true, " 1:06:00 pm"},
        {&twelve, makeTime(2004, 3, 5, 13, 5, 59, 499), true, " 1:05:59 pm"},
        {&twelve, makeTime(2004, 3, 5, 0, 15, 0, 0), false, "12:15 am"},
        {&twelve, makeTime(2004, 3, 5, 12, 0, 0, 0), false, "12:00 pm"},
        {&twelve, makeTime(2004, 3, 5, 11, 59, 59, 500), true, "12:00:00 pm"},
        {&twelve, makeTime(2004, 3, 5, 23, 59, 59, 500), true, "12:00:00 am"},
        {&twelveZero, makeTime(2004, 3, 5, 9, 7, 3, 0), true, "09.07.03 am"},
        {&twentyFour, makeTime(2004, 3, 5, 23, 59, 59, 500), true, "00:00:00"},
        {&twentyFour, makeTime(2004, 3, 5, 13, 5, 59, 600), false, "13:06"},
        {&twentyFourBlank, makeTime(2004, 3, 5, 7, 5, 0, 0), false, " 7:05"},
    };
    for (const auto &c : cases) {
        setIntlSettings(c.intl);
        EXPECT_EQ(timeText(c.time, c.seconds), c.text);
    }
}

TEST(TimeText, TooSmallBufferGivesHashes) {
    const DateTimeRecord t = makeTime(2004, 3, 5, 13, 5, 59, 0);
    IntlSettings intl = makeIntl(0, '/', "M/d/yy", 0, 0, ':', "AM", "P.M."); // longer marker: 4
    setIntlSettings(&intl);
    // The terminator comes on top of the 13 characters, so 13 bytes still give hashes and 14 are
    // needed.
    EXPECT_EQ(timeText(t, true, 13), "############"); // 8 + 1 + 4 = 13 needed
    EXPECT_EQ(timeText(t, true, 14), " 1:05:59 P.M.");
    // Without seconds the need is 5 + 1 + 4 characters and the terminator, 11 bytes.
    EXPECT_EQ(timeText(t, false, 10), "#########");
    EXPECT_EQ(timeText(t, false, 11), " 1:05 P.M.");
    intl = makeIntl(0, '/', "M/d/yy", 1, 1, ':');
    setIntlSettings(&intl);
    // The 24-hour clock shows no marker and reserves no room for one: five characters and the
    // terminator.
    EXPECT_EQ(timeText(t, false, 5), "####");
    EXPECT_EQ(timeText(t, false, 6), "13:05");
}

// The C locale is the fixed reference for the rules, as its formats do not depend on the machine.
// Its date is month/day/two-digit year and its clock has 24 hours, yet the AM and PM markers are
// filled in as well.
TEST(LocaleRules, CLocale) {
    IntlSettings intl{};
    ASSERT_TRUE(readLocaleIntlSettings("C", &intl));
    EXPECT_EQ(intl.iDate, 0);
    EXPECT_EQ(intl.sDate, '/');
    EXPECT_STREQ(intl.sShortDate, "MM/dd/yy");
    EXPECT_EQ(intl.iTime, 1);
    EXPECT_EQ(intl.iTLZero, 1);
    EXPECT_EQ(intl.sTime, ':');
    EXPECT_STREQ(intl.s1159, "AM");
    EXPECT_STREQ(intl.s2359, "PM");

    // Runs the rules through the formatters too; 59.600 seconds round up to the next minute.
    setIntlSettings(&intl);
    const DateTimeRecord t = makeTime(2004, 3, 5, 13, 5, 59, 600);
    EXPECT_EQ(dateText(t), "03/05/04");
    EXPECT_EQ(timeText(t, true), "13:06:00");
    EXPECT_EQ(timeText(t, false), "13:06");
}

// The false result reports the missing locale, but the record is still filled completely, so a
// caller can install it without looking at the result. It is compared with a fresh read of the C
// locale, field by field.
TEST(LocaleRules, MissingLocaleFallsBackToTheCRules) {
    IntlSettings fallback{}, c{};
    EXPECT_FALSE(readLocaleIntlSettings("xx_NOWHERE.no-such-codeset", &fallback));
    ASSERT_TRUE(readLocaleIntlSettings("C", &c));
    EXPECT_EQ(fallback.iDate, c.iDate);
    EXPECT_EQ(fallback.iTime, c.iTime);
    EXPECT_EQ(fallback.iTLZero, c.iTLZero);
    EXPECT_EQ(fallback.sDate, c.sDate);
    EXPECT_EQ(fallback.sTime, c.sTime);
    EXPECT_STREQ(fallback.sShortDate, c.sShortDate);
    EXPECT_STREQ(fallback.s1159, c.s1159);
    EXPECT_STREQ(fallback.s2359, c.s2359);
}

// The combined conversions must count as their long forms: %F as %Y-%m-%d, %D as %m/%d/%y, %T and
// %R as 24-hour times and %r as a 12-hour one. Unpadded or blank-padded fields (%e, %-m, %k, %l)
// turn into one-letter dates or iTLZero 0. Of a separator such as ". " the first character is
// kept, and a multi-byte one, which does not fit a char, gives way to '/' or ':'.
TEST(LocaleRules, StrftimeFormatsMapToTheRules) {
    struct {
        const char *date;
        const char *time;
        int iDate;
        char sDate;
        const char *shortDate;
        int iTime, iTLZero;
        char sTime;
    } cases[] = {
        {"%d.%m.%Y", "%H:%M:%S", 1, '.', "dd.MM.yyyy", 1, 1, ':'},
        {"%Y-%m-%d", "%T", 2, '-', "yyyy-MM-dd", 1, 1, ':'},
        {"%F", "%R", 2, '-', "yyyy-MM-dd", 1, 1, ':'},
        {"%D", "%r", 0, '/', "MM/dd/yy", 0, 1, ':'},
        {"%e/%-m/%y", "%l:%M %p", 1, '/', "d/M/yy", 0, 0, ':'},
        {"%d/%m/%Y", "%k.%M", 1, '/', "dd/MM/yyyy", 1, 0, '.'},
        {"%Y. %m. %d.", "%p %I:%M:%S", 2, '.', "yyyy.MM.dd", 0, 1, ':'},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "%H\xE6\x99\x82%M\xE5\x88\x86", 2, '/',
         "yyyy/MM/dd", 1, 1, ':'},
        {"%A", "", 0, '/', "MM/dd/yy", 1, 1, ':'}, // nothing usable: the C rules
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " | " + c.time);
        IntlSettings s{};
        intlSettingsFromFormats(c.date, c.time, "vorm.", "nachm.", &s);
        EXPECT_EQ(s.iDate, c.iDate);
        EXPECT_EQ(s.sDate, c.sDate);
        EXPECT_STREQ(s.sShortDate, c.shortDate);
        EXPECT_EQ(s.iTime, c.iTime);
        EXPECT_EQ(s.iTLZero, c.iTLZero);
        EXPECT_EQ(s.sTime, c.sTime);
        EXPECT_STREQ(s.s1159, "vorm.");
        EXPECT_STREQ(s.s2359, "nachm.");
    }
}

TEST(LocaleRules, MarkersAreCutAtACharacterBoundary) {
    IntlSettings s{};
    // Seven bytes would end inside the second three-byte character.
    intlSettingsFromFormats("%D", "%r", "\xE5\x8D\x88\xE5\x89\x8D\xE5\x89\x8D", "abcdefghij", &s);
    // Nine bytes are cut to the six of two whole characters, whereas the plain ASCII marker keeps
    // seven of its ten.
    EXPECT_STREQ(s.s1159, "\xE5\x8D\x88\xE5\x89\x8D");
    EXPECT_STREQ(s.s2359, "abcdefg");
}

} // namespace
