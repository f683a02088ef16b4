// Small services used throughout the program: bounded and case-insensitive
// string routines, path qualification, the decimal-number parser with a
// switchable separator, date and time texts in the user's format, the
// wall-clock seconds, sound, the wait cursor, modal dialogs and the refresh
// of the Edit and Simulate menu items.
#pragma once

#include "tarnis32/model/app_services.h"
#include "tnuser.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Strings (zero-terminated 8-bit text; case rules are ASCII) ----------

// The first (last) c in text, or null.
char *findChar(const char *text, int c);
char *findLastChar(const char *text, int c);

// Compare at most n characters (compareNoCaseN upper-cases both first) and
// return the difference of the first differing pair as a signed 8-bit
// value. They stop with 0 as soon as either text ends, so a text equals every
// longer text it is a prefix of: use the exact forms below to test names.
int compareN(const char *a, const char *b, int n);
int compareNoCaseN(const char *a, const char *b, int n);
// compareNoCaseN without a length: still a prefix match.
int compareNoCase(const char *a, const char *b);

// Whole-text comparisons (strcmp-like: 0 only when both texts are equal).
int compareExact(const char *a, const char *b);
int compareNoCaseExact(const char *a, const char *b);
// True when the file name of path has exactly this extension, ignoring case;
// extension may be given with or without its leading '.' (".m" never
// matches "x.mat"). An empty extension matches a name without one.
bool hasFileExtension(const char *path, const char *extension);

// The first position where part occurs in text (case-sensitive), or null.
char *findSubString(const char *text, const char *part);
// True when part occurs anywhere in text, ignoring case.
bool containsStringNoCase(const char *text, const char *part);
// Converts text to lower case in place and returns it.
char *lowerString(char *text);
// Copies source up to and including its terminator, but at most n
// characters; no terminator is added when n is reached.
char *copyStringN(char *destination, const char *source, int n);
// Appends at most n characters of source to destination and always ends it
// with a terminator (at most n + 1 bytes are written past its old end).
char *appendStringN(char *destination, const char *source, int n);

// ---- Paths ---------------------------------------------------------------

// Room of the path buffers of the program (the old MAX_PATH).
constexpr size_t kMaxPathText = 260;

// A path from an old diagram or settings file in this system's form: every
// '\' becomes '/', and a leading drive letter ("C:") is dropped, so
// "C:\data\x.dat" is "/data/x.dat" and the drive-relative "C:x.dat" is
// "x.dat" in the current directory. Other paths come back unchanged.
std::string mapOldPath(const char *path);

// Fully qualifies path into out (room for outSize bytes with the
// terminator): the old form is mapped (mapOldPath), made absolute against
// the current directory and normalised ("." and ".." resolved, the file need
// not exist); when that ends with '/' the input's file name is appended.
// Returns true then. A path holding '$' (a directory alias) is copied
// unchanged (cut to fit) and gives false; an empty path or a result that
// does not fit gives false with out unchanged.
bool qualifyPath(char *out, const char *path, size_t outSize = kMaxPathText);

// ---- Numbers -------------------------------------------------------------

// Makes c the decimal separator of parseDecimal, remembering the current one
// for restoreDecimalPoint (one level). The separator is '.' at start-up.
void setDecimalPoint(char c);
void restoreDecimalPoint();
char getDecimalPoint();

// Reads a decimal number: white space, an optional sign, digits, the current
// decimal separator and fraction digits, an optional exponent ('e' or 'E',
// optional sign, digits; without digits the 'e' is not taken). Rounds
// correctly. Out of range gives +-infinity or 0 and sets errno to ERANGE.
// *end (when end is given) is set behind the last character used; a sign
// alone counts as used (value 0); with nothing used it is text itself.
double parseDecimal(const char *text, char **end);

// ---- Dates and times -----------------------------------------------------

// The system-time fields, then the two derived ones.
struct DateTimeRecord {
    uint16_t year;
    uint16_t month;     // 1-12
    uint16_t dayOfWeek; // 0 Sunday
    uint16_t day;       // 1-31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
    uint32_t msOfDay;   // milliseconds since midnight
    uint16_t dayOfYear; // 0-based
};
static_assert(offsetof(DateTimeRecord, milliseconds) == 14 &&
                  offsetof(DateTimeRecord, msOfDay) == 16 &&
                  offsetof(DateTimeRecord, dayOfYear) == 20,
              "DateTimeRecord layout");

// The local time now, with both derived fields computed.
void getCurrentDateTime(DateTimeRecord *record);
// record->msOfDay from the hour, minute, second and milliseconds.
void computeMsOfDay(DateTimeRecord *record);
// record->dayOfYear from the year, month and day (0 for 1 January).
void computeDayOfYear(DateTimeRecord *record);

// The regional rules of date and time texts.
struct IntlSettings {
    int iDate;           // 0 month-day-year, 1 day-month-year, 2 year-month-day
    int iTime;           // 1: 24-hour clock
    int iTLZero;         // 1: leading zero for hours
    char sDate;          // date separator
    char sTime;          // time separator
    char sShortDate[16]; // pattern: count of d, M and y letters give the digits
    char s1159[8];       // morning marker of the 12-hour clock
    char s2359[8];       // afternoon marker
};

// The rules a pair of strftime formats (date, time) and the two markers
// stand for: field order, digits, separators and the clock. Formats that
// name no usable field keep the C locale's rules for that part.
void intlSettingsFromFormats(const char *dateFormat, const char *timeFormat, const char *am,
                             const char *pm, IntlSettings *out);
// The rules of a locale's LC_TIME category ("" is the environment's locale).
// False when the locale cannot be had; out then holds the C locale's rules.
bool readLocaleIntlSettings(const char *localeName, IntlSettings *out);
// Makes settings the rules of the texts below (main thread).
void setIntlSettings(const IntlSettings *settings);
// Takes the rules from the environment's locale (safe on any thread); done
// once, by the first date or time text, unless setIntlSettings came first.
void loadIntlSettings();

// The date, or size-1 '#' characters when the text would need size bytes or
// more (8 characters, 10 with four-digit years). Always terminated when
// size >= 1; nothing is written for a smaller size.
void formatDateText(const DateTimeRecord *record, char *buffer, int size);
// The time (seconds rounded to the nearest), 12- or 24-hour, with the same
// '#' rule (5 characters, 8 with seconds, and in 12-hour mode a blank and
// the longer marker).
void formatTimeText(const DateTimeRecord *record, char *buffer, int size, int withSeconds);

// ---- Wall-clock seconds --------------------------------------------------

// Milliseconds of the system's monotonic clock.
uint64_t getSystemTickCount();
// Stores the clock's seconds as the wall-clock seconds.
void updateTickSeconds();
// The stored wall-clock seconds, also written to *out when out is given.
int getTickSeconds(int *out);
// The one-second timer's procedure: time is the getSystemTickCount reading
// of the tick. Stores time / 1000 as the wall-clock seconds, raises the
// one-second tick and refreshes the simulation-time pane.
extern "C" TNAPI void tnxTimerProc(TnWindow window, unsigned message, uintptr_t id, uint64_t time);
// The one-second tick, read and cleared by the run loop's display refresh.
int getOneSecondTick();
void setOneSecondTick(int tick);

// ---- Cursor, sound and dialogs -------------------------------------------

// Wait cursor for 1, the arrow for 0.
extern "C" TNAPI void setWaitCursor(int wait);
// A dialog of the program's resources, run modally; its result.
intptr_t runModalDialog(const char *templateName, TnDialogProc proc, intptr_t param);

enum { SND_ASYNC = 0x1, SND_LOOP = 0x8 };
// A null or empty name stops the sound playing (nothing when none plays);
// a name plays that wave file asynchronously with flags (SND_LOOP repeats
// it until stopped) and is kept as the playing sound.
void playSound(const char *file, int flags);
// The name of the sound playing, or null.
const char *getPlayingSound();

// ---- Run state, menus ----------------------------------------------------

// What Continue and the menus need to know of the run. The engine installs
// the provider; without one no run has happened.
struct SimRunState {
    bool active;  // a run is under way
    bool stopped; // a stop was requested or the last run was stopped
    double currentTime;
    double startTime;
    double endTime;
};
using SimRunStateFn = void (*)(SimRunState *state);
void setSimRunStateProvider(SimRunStateFn fn);

// True after a run was stopped; otherwise true when no run is active and the
// current time differs from the start time and is below the end time.
bool canContinueSim();

// Refreshes menu items by the popup position which (0 all, 1 Edit, 2 View,
// 3 Simulate): View checks Display Mode (107); all and Simulate enable
// Continue (57); all and Edit, while editing is allowed, enable Paste Link
// (114), Paste (203) and Dissolve Compound (208).
void updateEditMenus(int which);

// Adds 1 to *(int *)count; with operateNodeTree it counts a tree.
int countBlocks(Node *block, void *count);
