// The library's event log: entries in memory, each with its local date and
// time and whether it is an error; one lock around every access. Dates and
// times are shown with the "intl" display settings.
#pragma once

#include <string>
#include <vector>

namespace soundio {

struct LogEntry {
    std::string text;
    int year, month, day, hour, minute, second, millisecond;
    bool error;
};

void addLogEntry(bool error, const std::string &text);
// The latest entries, up to limit.
std::vector<LogEntry> logEntries(size_t limit = 1024);
void clearLog();
void setLogErrorsOnly(bool only);
bool logErrorsOnly();

struct IntlSettings {
    int iDate = 0, iTime = 0, iTLZero = 0;
    char sDate = '/', sTime = ':';
    std::string sShortDate = "M/d/yy", s1159 = "am", s2359 = "pm";
};
// Read once from the locale helpers; tests may set their own.
const IntlSettings &intlSettings();
void setIntlSettings(const IntlSettings &settings);

std::string formatLogDate(const LogEntry &entry, const IntlSettings &intl);
std::string formatLogTime(const LogEntry &entry, const IntlSettings &intl);

} // namespace soundio
