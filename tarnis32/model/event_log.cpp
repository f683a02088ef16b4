/*
 * Holds the events of all diagrams in one log for the whole process, each stamped with the key of
 * the diagram that was active when it was added. That key then decides which events are counted
 * together, dropped, shown in a display or written to a log file. Displays register here and are
 * told of changes through the view hooks, so the log itself draws nothing. The events, the count
 * per key and the set of diagrams already told of dropped events have to change together.
 */
#include "tarnis32/model/event_log.h"

#include "tarnis32/model/heap.h"
#include "tarnis32/model/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

struct EventLog {
    std::deque<EventRecord> events;
    std::vector<EventDisplayRecord *> displays;
    // Must equal the number of entries in events with that key; addEvent relies on it to decide
    // when to drop one, without walking the log.
    std::map<uint64_t, size_t> counts;       // events per diagram key
    std::set<std::string> unwritableFiles; // reported already
    std::set<uint64_t> toldFull;           // diagrams told of dropped events
};

EventLog &theLog() {
    static EventLog log;
    return log;
}

EventLogViewHooks viewHooks;
// While this is null, activeDiagramKey returns 0, and all events share that one key.
uint64_t (*keySource)() = nullptr;

std::string cut(const std::string &text) {
    return text.size() > kMaxLogFieldLength ? text.substr(0, kMaxLogFieldLength) : text;
}

// A field as a CSV reader reads it back: quoted, with its quotes doubled,
// when it holds a comma, a quote or a line break.
std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    // For example, a "b" becomes "a ""b""": both inner quotes are doubled, then the whole is
    // wrapped.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// The error word is padded to seven characters, the length of the other two, so the columns after
// it line up in the log file.
const char *severityWord(int severity) {
    switch (severity) {
    case EVENT_MESSAGE: return "Message";
    case EVENT_WARNING: return "Warning";
    case EVENT_ERROR: return "Error  ";
    default: return "";
    }
}

} // namespace

bool eventPassesFilter(uint8_t flags, int severity) {
    if (severity < EVENT_MESSAGE || severity > EVENT_ERROR) return false;
    // Severity n tests bit n - 1: 3 tests mask 4. The range check comes first so that an unknown
    // severity never reaches the shift.
    return flags & (1u << (severity - 1));
}

EventLogViewHooks &eventLogViewHooks() { return viewHooks; }

void setActiveDiagramKeySource(uint64_t (*source)()) { keySource = source; }

uint64_t activeDiagramKey() { return keySource ? keySource() : 0; }

void addEvent(int severity, const char *source, const char *text) {
    EventLog &log = theLog();
    EventRecord record;
    record.text = text ? text : "";
    record.source = source ? source : "";
    getCurrentDateTime(&record.when);
    record.severity = severity;
    record.diagramKey = activeDiagramKey();
    // A key seen for the first time starts at 0. The reference stays good while other keys are
    // added, as a std::map does not move its entries.
    size_t &count = log.counts[record.diagramKey];
    if (count >= kMaxEventsPerDiagram) {
        // insert reports true just the first time, so a full diagram gives one message, not one
        // per event. dropDiagramEvents and resetEventLog let it be given again.
        if (log.toldFull.insert(record.diagramKey).second)
            debMsg("Event log: more than %zu events in a diagram, the oldest are dropped", kMaxEventsPerDiagram);
        // One goes for the one that comes.
        for (auto it = log.events.begin(); it != log.events.end(); ++it)
            if (it->diagramKey == record.diagramKey) {
                // Events are in order of arrival, so the first match is the diagram's oldest;
                // other diagrams lose nothing. The loop must end here, because erase invalidates
                // the iterator.
                log.events.erase(it);
                --count;
                break;
            }
    }
    log.events.push_back(std::move(record));
    ++count;
    const EventRecord &added = log.events.back();
    // Walks a copy of the list, so a hook that registers or unregisters a display does not upset
    // the loop. Displays without a list are passed over.
    for (EventDisplayRecord *d : std::vector<EventDisplayRecord *>(log.displays))
        if (d->list && d->diagramKey == added.diagramKey && eventPassesFilter(d->flags, added.severity) &&
            viewHooks.eventAdded)
            viewHooks.eventAdded(d, added);
}

void postInternalEvent(const char *source, const char *text) {
    addEvent(EVENT_MESSAGE, source ? source : "Internal", text ? text : "No Message");
}

// Removes the events before calling the hooks, so a view that reads the log again finds none for
// this key. Forgetting the count lets the diagram start again from 0.
void dropDiagramEvents(uint64_t key) {
    EventLog &log = theLog();
    log.events.erase(std::remove_if(log.events.begin(), log.events.end(),
                                    [key](const EventRecord &e) { return e.diagramKey == key; }),
                     log.events.end());
    log.counts.erase(key);
    log.toldFull.erase(key);
    for (EventDisplayRecord *d : std::vector<EventDisplayRecord *>(log.displays))
        if (d->list && d->diagramKey == key && viewHooks.eventsCleared) viewHooks.eventsCleared(d);
}

void clearDiagramEvents() { dropDiagramEvents(activeDiagramKey()); }

// Forgets the displays without releasing their records, which stay with their owners. The view
// hooks and the key source are kept.
void resetEventLog() {
    EventLog &log = theLog();
    log.events.clear();
    log.displays.clear();
    log.counts.clear();
    log.toldFull.clear();
    log.unwritableFiles.clear();
}

// The pointers lead into the log itself, oldest event first. They must not be kept across a call
// that erases events, which includes addEvent on a full diagram.
std::vector<const EventRecord *> diagramEvents(uint64_t key) {
    std::vector<const EventRecord *> out;
    for (const EventRecord &e : theLog().events)
        if (e.diagramKey == key) out.push_back(&e);
    return out;
}

size_t eventCount() { return theLog().events.size(); }

void registerEventDisplay(EventDisplayRecord *display) {
    if (!display) return;
    auto &displays = theLog().displays;
    if (std::find(displays.begin(), displays.end(), display) == displays.end()) displays.push_back(display);
}

void refillEventDisplay(EventDisplayRecord *display) {
    if (display && display->list && viewHooks.refill) viewHooks.refill(display);
}

void unregisterEventDisplay(EventDisplayRecord *display) {
    auto &displays = theLog().displays;
    displays.erase(std::remove(displays.begin(), displays.end(), display), displays.end());
}

// Source and text are cut before they are quoted, so the limit counts the raw text and can't cut
// off a closing quote.
std::string formatEventLogLine(const EventRecord &event) {
    char date[32], time[32];
    formatDateText(&event.when, date, sizeof date);
    formatTimeText(&event.when, time, sizeof time, 1);
    return std::string(severityWord(event.severity)) + "," + csvField(date) + "," + csvField(time) + "," +
           csvField(cut(event.source)) + "," + csvField(cut(event.text));
}

// Writes the active diagram's events, appending when keep is set and replacing the file otherwise.
// An empty name means no file is wanted and counts as success. A file that fails is reported once
// by name until resetEventLog, though each call still returns false.
bool writeEventLogFile(const char *fileName, bool keep) {
    if (!fileName || !fileName[0]) return true;
    EventLog &log = theLog();
    FILE *f = std::fopen(fileName, keep ? "a" : "w");
    if (!f) {
        if (log.unwritableFiles.insert(fileName).second)
            sysWarnMsg("The event log file %s cannot be written: %s", fileName, std::strerror(errno));
        return false;
    }
    uint64_t key = activeDiagramKey();
    bool good = true;
    for (const EventRecord &e : log.events) {
        if (e.diagramKey != key) continue;
        std::string line = formatEventLogLine(e) + "\n";
        // A line that fails is dropped; the next one is tried.
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) good = false;
    }
    // Output is buffered, so a full disk may show only when fclose flushes; its result counts as
    // much as that of fwrite.
    if (std::fclose(f) != 0) good = false;
    if (!good && log.unwritableFiles.insert(fileName).second)
        sysWarnMsg("The event log file %s cannot be written: %s", fileName, std::strerror(errno));
    return good;
}

EventLogBlockRecord *newEventLogBlockRecord() {
    auto *r = static_cast<EventLogBlockRecord *>(galloc(sizeof(EventLogBlockRecord)));
    if (r) r->flags = EVENT_SHOW_MESSAGES | EVENT_SHOW_WARNINGS | EVENT_SHOW_ERRORS;
    return r;
}

EventDisplayRecord *newEventDisplayRecord() {
    auto *r = static_cast<EventDisplayRecord *>(galloc(sizeof(EventDisplayRecord)));
    if (!r) return nullptr;
    // Zeroing leaves list and logFile null, so the hooks pass the display over until it gets a
    // list.
    std::memset(r, 0, sizeof *r);
    r->flags = 0x0F;
    const int32_t widths[4] = {110, 110, 110, 176};
    std::copy(widths, widths + 4, r->widths);
    r->background = 0xFFFFFF;
    r->diagramKey = activeDiagramKey();
    // From here the log holds the pointer, so the record must go through releaseEventDisplayRecord
    // before its memory is freed.
    registerEventDisplay(r);
    return r;
}

// The hook runs first, while the display is still registered and its logFile readable. The
// record's own memory is left to the caller.
void releaseEventDisplayRecord(EventDisplayRecord *display) {
    if (!display) return;
    if (viewHooks.displayReleased) viewHooks.displayReleased(display);
    unregisterEventDisplay(display);
    gfreeIfSet(display->logFile);
    display->logFile = nullptr;
}

void copyEventDisplayRecord(EventDisplayRecord *destination, const EventDisplayRecord *source) {
    if (!destination || !source) return;
    // Takes the low five bits from the source and keeps the upper three: 0x40 with a source of
    // 0x0F gives 0x4F. The diagram key, list, widths and background are not copied.
    destination->flags = uint8_t((destination->flags & ~0x1F) | (source->flags & 0x1F));
    gfreeIfSet(destination->logFile);
    destination->logFile = gstrdup(source->logFile ? source->logFile : "");
}
