// The program's event log: messages, warnings and errors posted by eventLog
// blocks and plug-ins while diagrams run, each with its moment, source and
// the key of the diagram it belongs to; the eventDisplay blocks that show a
// diagram's events; the log file.
#pragma once

#include "tarnis32/model/text_helpers.h"
#include "tnuser.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

enum : int { EVENT_MESSAGE = 1, EVENT_WARNING = 2, EVENT_ERROR = 3 };

struct EventRecord {
    std::string text;
    std::string source;
    DateTimeRecord when{};
    int32_t severity = EVENT_MESSAGE;
    uint64_t diagramKey = 0;
};

// eventLog block record: bit 0 log messages, bit 1 warnings, bit 2 errors.
struct EventLogBlockRecord {
    uint8_t flags;
};

enum : uint8_t {
    EVENT_SHOW_MESSAGES = 0x01,
    EVENT_SHOW_WARNINGS = 0x02,
    EVENT_SHOW_ERRORS = 0x04,
    EVENT_CLEAR_AT_START = 0x08,
    EVENT_SAVE_AT_END = 0x10,
};

// eventDisplay block record (the block's per-type record; galloc'd).
struct EventDisplayRecord {
    char *logFile;       // gstrdup'd, may be null
    uint8_t flags;       // EVENT_SHOW_*, EVENT_CLEAR_AT_START, EVENT_SAVE_AT_END
    int32_t widths[4];   // Date, Time, Source, Event
    TnWindow window;     // the block window
    void *list;          // the list the layers above made (null: no window)
    uint32_t background; // the list's own colour (0xBBGGRR)
    int32_t topRow;      // the top visible row
    uint64_t diagramKey; // the diagram whose events the list shows
};

// At most this many events per diagram; the oldest go first.
constexpr size_t kMaxEventsPerDiagram = 100000;
constexpr size_t kMaxLogFieldLength = 511;

// The bit of a display's flags that lets an event of a severity through.
bool eventPassesFilter(uint8_t flags, int severity);

// The views of the layers above: a row for an event a display lets through,
// and all rows of a display gone.
struct EventLogViewHooks {
    void (*eventAdded)(EventDisplayRecord *display, const EventRecord &event) = nullptr;
    void (*eventsCleared)(EventDisplayRecord *display) = nullptr;
    // The display's filter changed: its rows made again.
    void (*refill)(EventDisplayRecord *display) = nullptr;
    // The record goes: its list goes first.
    void (*displayReleased)(EventDisplayRecord *display) = nullptr;
};
EventLogViewHooks &eventLogViewHooks();

// The key of the active diagram (a document serial number); the view sets
// the source, without one the key is 0.
void setActiveDiagramKeySource(uint64_t (*source)());
uint64_t activeDiagramKey();

// Appends an event of the active diagram stamped now (null texts become
// empty) and shows it in the diagram's displays.
void addEvent(int severity, const char *source, const char *text);
// An event posted through the request interface: a message.
void postInternalEvent(const char *source, const char *text);
// The active diagram's events go, and its displays' rows.
void clearDiagramEvents();
// A closing diagram takes its events with it.
void dropDiagramEvents(uint64_t key);
// Every event and display gone (tests, exit).
void resetEventLog();

// The events of a diagram in posting order.
std::vector<const EventRecord *> diagramEvents(uint64_t key);
size_t eventCount();

void registerEventDisplay(EventDisplayRecord *display);
// The display's rows again from the active diagram's events.
void refillEventDisplay(EventDisplayRecord *display);
void unregisterEventDisplay(EventDisplayRecord *display);

// One line of the log file, without its newline: severity word, date, time,
// source, text; a field with a comma, a quote or a line break is quoted.
std::string formatEventLogLine(const EventRecord &event);
// The active diagram's events into the file, appended when keep is set;
// false when the file cannot be written (reported once per file name).
bool writeEventLogFile(const char *fileName, bool keep);

// eventLog and eventDisplay records with their defaults.
EventLogBlockRecord *newEventLogBlockRecord();
EventDisplayRecord *newEventDisplayRecord();
// Frees what the display record holds (not the record) and unregisters it.
void releaseEventDisplayRecord(EventDisplayRecord *display);
// Flag bits 0 to 4 and an own copy of the file name.
void copyEventDisplayRecord(EventDisplayRecord *destination, const EventDisplayRecord *source);
