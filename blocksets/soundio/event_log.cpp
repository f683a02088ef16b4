/*
 * Keeps log messages in one vector in memory and turns an entry's stored time into text.
 * addLogEntry stamps and appends, logEntries hands out a copy of the tail, and both work on
 * entries and errorsOnly under logLock. The format functions touch none of that shared state: they
 * work from the entry and the settings passed to them, so a change of settings also alters how old
 * entries look.
 */
#include "blocksets/soundio/event_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace soundio {

namespace {

std::mutex logLock;
std::vector<LogEntry> entries;
bool errorsOnly = false;
IntlSettings intl;

std::string hashes(size_t n) {
    return std::string(n, '#');
}

} // namespace

void addLogEntry(bool error, const std::string &text) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The text is cut to 511 characters. std::tm counts years from 1900 and months from 0, so both
    // are shifted here.
    LogEntry entry{text.substr(0, 511),
                   local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000),
                   error};
    std::lock_guard<std::mutex> guard(logLock);
    // The filter works on the way in: an entry dropped here does not come back when the filter is
    // switched off.
    if (errorsOnly && !error) return;
    // Grows by 1024 entries at a time.
    if (entries.size() == entries.capacity()) entries.reserve(entries.size() + 1024);
    entries.push_back(std::move(entry));
}

std::vector<LogEntry> logEntries(size_t limit) {
    std::lock_guard<std::mutex> guard(logLock);
    // With 1500 entries and a limit of 1024, first is 476; with no more entries than limit it is
    // 0.
    size_t first = entries.size() > limit ? entries.size() - limit : 0;
    return std::vector<LogEntry>(entries.begin() + long(first), entries.end());
}

void clearLog() {
    std::lock_guard<std::mutex> guard(logLock);
    entries.clear();
}

void setLogErrorsOnly(bool only) {
    std::lock_guard<std::mutex> guard(logLock);
    errorsOnly = only;
}

bool logErrorsOnly() {
    std::lock_guard<std::mutex> guard(logLock);
    return errorsOnly;
}

const IntlSettings &intlSettings() {
    return intl;
}

void setIntlSettings(const IntlSettings &settings) {
    intl = settings;
}

std::string formatLogDate(const LogEntry &e, const IntlSettings &s) {
    auto count = [&](char a, char b) {
        int n = 0;
        for (char c : s.sShortDate)
            n += c == a || c == b;
        return n;
    };
    bool twoDay = count('d', 'D') == 2, twoMonth = count('M', 'm') == 2;
    // Exactly two y letters give a two-digit year, any other count the full one: "M/d/yy" with
    // iDate 0 shows 7 March 2024 as 3/7/24.
    bool fullYear = count('y', 'Y') != 2;
    int year = fullYear ? e.year : e.year % 100;
    char day[8], month[8], yearText[8];
    std::snprintf(day, sizeof day, twoDay ? "%02d" : "%d", e.day);
    std::snprintf(month, sizeof month, twoMonth ? "%02d" : "%d", e.month);
    std::snprintf(yearText, sizeof yearText, fullYear ? "%04d" : "%02d", year);
    char out[64];
    char c = s.sDate;
    switch (s.iDate) {
    case 0: std::snprintf(out, sizeof out, "%s%c%s%c%s", month, c, day, c, yearText); break;
    case 1: std::snprintf(out, sizeof out, "%s%c%s%c%s", day, c, month, c, yearText); break;
    case 2: std::snprintf(out, sizeof out, "%s%c%s%c%s", yearText, c, month, c, day); break;
    default: std::snprintf(out, sizeof out, "%d/%02d/%02d", e.month, e.day, year); break;
    }
    // 12/31/2024 takes 10 characters and 12/31/24 takes 8; longer text becomes that many # signs.
    size_t room = fullYear ? 10 : 8;
    std::string text = out;
    return text.size() > room ? hashes(room) : text;
}

std::string formatLogTime(const LogEntry &e, const IntlSettings &s) {
    int hour = e.hour, minute = e.minute, second = e.second;
    // Half a second or more rounds up and carries: 10:59:59.500 shows as 11:00:00. The am or pm
    // mark follows the rounded hour.
    if (e.millisecond >= 500 && ++second == 60) {
        second = 0;
        if (++minute == 60) {
            minute = 0;
            if (++hour == 24) hour = 0;
        }
    }
    bool twelve = s.iTime == 0;
    int shown = hour;
    if (twelve) shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    char out[64];
    std::snprintf(out, sizeof out, s.iTLZero == 1 ? "%02d%c%02d%c%02d" : "%2d%c%02d%c%02d", shown, s.sTime, minute,
                  s.sTime, second);
    std::string text = out;
    size_t room = 5 + 3;
    if (twelve) {
        text += ' ';
        text += hour >= 12 ? s.s2359 : s.s1159;
        // A space and the longer mark: with "am" and "pm" the room is 8 + 1 + 2 = 11.
        room += 1 + std::max(s.s1159.size(), s.s2359.size());
    }
    return text.size() > room ? hashes(room) : text;
}

} // namespace soundio
