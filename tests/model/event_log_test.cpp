// The event log: events kept per diagram and shown only by that diagram's
// displays through their filters, the per-diagram limit, the log file's
// lines with CSV quoting, appending and rewriting, and an unwritable file.
#include "test_support.h"

#include "tarnis32/model/event_log.h"
#include "tarnis32/model/heap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The key the log sees as the active diagram: SetUp installs a source that returns it, so a test
// switches diagrams by assigning here.
uint64_t currentKey = 1;

// One eventAdded call. The text is copied, so it can still be compared after the log has dropped
// the event.
struct Shown {
    EventDisplayRecord *display;
    std::string text;
};
std::vector<Shown> shown;
std::vector<EventDisplayRecord *> cleared;

class EventLogTest : public ::testing::Test {
  protected:
    // The log, the key source and the view hooks are shared by the whole process, so each test
    // starts from a reset log and hooks that only record their calls.
    void SetUp() override {
        resetEventLog();
        currentKey = 1;
        shown.clear();
        cleared.clear();
        setActiveDiagramKeySource([] { return currentKey; });
        eventLogViewHooks().eventAdded = [](EventDisplayRecord *d, const EventRecord &e) {
            shown.push_back({d, e.text});
        };
        eventLogViewHooks().eventsCleared = [](EventDisplayRecord *d) { cleared.push_back(d); };
        // The process id keeps test processes running at the same time from writing to one file.
        // Removing it covers a file left by an earlier run that had the same id.
        file = fs::temp_directory_path() / ("tn_event_log_" + std::to_string(getpid()) + ".log");
        fs::remove(file);
    }
    void TearDown() override {
        // Releasing a record leaves its own memory allocated, so gfree has to come second.
        for (EventDisplayRecord *d : displays) {
            releaseEventDisplayRecord(d);
            gfree(d);
        }
        // Hooks and key source are taken out again, so a later test in this process does not go on
        // recording here.
        eventLogViewHooks() = EventLogViewHooks{};
        setActiveDiagramKeySource(nullptr);
        resetEventLog();
        fs::remove(file);
    }
    // A display of the current diagram with a list, filtering by flags.
    EventDisplayRecord *display(uint8_t flags) {
        // The key at the time of the call decides which diagram the display belongs to, so set
        // currentKey first. The fixture frees the record in TearDown; a test must not.
        EventDisplayRecord *d = newEventDisplayRecord();
        d->flags = flags;
        d->list = d; // any non-null list
        displays.push_back(d);
        return d;
    }
    // Keeps the order of the calls, so a comparison with the result checks the order of the events
    // too.
    std::vector<std::string> shownBy(EventDisplayRecord *d) const {
        std::vector<std::string> out;
        for (const Shown &s : shown)
            if (s.display == d) out.push_back(s.text);
        return out;
    }
    std::vector<std::string> fileLines() const {
        std::ifstream in(file);
        std::vector<std::string> lines;
        // The newline is dropped from each entry, and a quoted field with a line break in it would
        // come out as two entries.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<EventDisplayRecord *> displays;
    fs::path file;
    ScopedRecorder services;
};

TEST_F(EventLogTest, DisplaysShowOnlyTheirDiagramsEventsThroughTheirFilters) {
    // 0x07 lets messages, warnings and errors through: m1, w1 and e1 arrive here, the event of
    // severity 7 does not.
    EventDisplayRecord *all = display(0x07);
    EventDisplayRecord *errors = display(EVENT_SHOW_ERRORS);
    currentKey = 2;
    EventDisplayRecord *other = display(0x07);
    currentKey = 1;
    addEvent(EVENT_MESSAGE, "a", "m1");
    addEvent(EVENT_WARNING, "a", "w1");
    addEvent(EVENT_ERROR, "a", "e1");
    addEvent(7, "plug-in", "odd"); // stored, shown by none
    currentKey = 2;
    addEvent(EVENT_WARNING, "b", "w2");
    EXPECT_EQ(shownBy(all), (std::vector<std::string>{"m1", "w1", "e1"}));
    EXPECT_EQ(shownBy(errors), (std::vector<std::string>{"e1"}));
    EXPECT_EQ(shownBy(other), (std::vector<std::string>{"w2"}));
    // Filters act on showing only: m1, w1, e1 and the unshown odd event are all stored.
    EXPECT_EQ(diagramEvents(1).size(), 4u);
    EXPECT_EQ(diagramEvents(2).size(), 1u);
    // A display without its list shows nothing.
    other->list = nullptr;
    addEvent(EVENT_WARNING, "b", "w3");
    EXPECT_EQ(shownBy(other).size(), 1u);
    // Clearing takes the active diagram's events and rows only.
    currentKey = 1;
    clearDiagramEvents();
    EXPECT_TRUE(diagramEvents(1).empty());
    EXPECT_EQ(diagramEvents(2).size(), 2u);
    // The hook runs once for each display of diagram 1, in the order they were made.
    EXPECT_EQ(cleared, (std::vector<EventDisplayRecord *>{all, errors}));
    // A closing diagram's events go with it.
    dropDiagramEvents(2);
    EXPECT_EQ(eventCount(), 0u);
}

TEST_F(EventLogTest, InternalEventsAreMessagesWithTheirSourceOrInternal) {
    // A null source and a null text are replaced by fixed words, so the event still has something
    // to show.
    postInternalEvent(nullptr, nullptr);
    postInternalEvent("plugin.dll", "started");
    auto events = diagramEvents(1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->source, "Internal");
    EXPECT_EQ(events[0]->text, "No Message");
    EXPECT_EQ(events[0]->severity, EVENT_MESSAGE);
    EXPECT_EQ(events[1]->source, "plugin.dll");
    EXPECT_EQ(events[1]->text, "started");
}

TEST_F(EventLogTest, ADiagramKeepsItsNewestEventsUpToTheLimit) {
    // This event is the oldest in the log. A limit counted over all diagrams would drop it first;
    // counted per diagram, it stays.
    currentKey = 2;
    addEvent(EVENT_MESSAGE, "other", "kept");
    currentKey = 1;
    // The texts run from 0 to the limit plus 4. Five too many push out 0 to 4, so the front is 5
    // and the back the last one added.
    for (size_t i = 0; i < kMaxEventsPerDiagram + 5; ++i) addEvent(EVENT_MESSAGE, "s", std::to_string(i).c_str());
    auto events = diagramEvents(1);
    ASSERT_EQ(events.size(), kMaxEventsPerDiagram);
    EXPECT_EQ(events.front()->text, "5");
    EXPECT_EQ(events.back()->text, std::to_string(kMaxEventsPerDiagram + 4));
    ASSERT_EQ(diagramEvents(2).size(), 1u);
    EXPECT_EQ(diagramEvents(2).front()->text, "kept");
}

TEST_F(EventLogTest, LogLinesNameTheSeverityAndQuoteFieldsAsCsv) {
    EventRecord e;
    e.when.year = 2026;
    e.when.month = 3;
    e.when.day = 4;
    e.when.hour = 5;
    e.when.minute = 6;
    e.when.second = 7;
    char date[32], time[32];
    // Built with the log's own formatters, so the expected lines hold whatever form the date and
    // time take.
    formatDateText(&e.when, date, sizeof date);
    formatTimeText(&e.when, time, sizeof time, 1);
    const std::string stamp = std::string(date) + "," + time + ",";
    // Only fields with a comma, quote or line break are quoted, and inner quotes are doubled.
    // Error is padded to the seven characters of Message and Warning, an unknown severity leaves
    // its field empty but keeps the comma, and a source of 600 characters is cut to 511.
    struct Case {
        int severity;
        std::string source, text, line;
    } cases[] = {
        {1, "block", "plain", "Message," + stamp + "block,plain"},
        {2, "a,b", "say \"hi\"", "Warning," + stamp + "\"a,b\",\"say \"\"hi\"\"\""},
        {3, "", "two\nlines", "Error  ," + stamp + ",\"two\nlines\""},
        {9, "s", "t", "," + stamp + "s,t"},
        {1, std::string(600, 'x'), "t", "Message," + stamp + std::string(511, 'x') + ",t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        e.severity = c.severity;
        e.source = c.source;
        e.text = c.text;
        EXPECT_EQ(formatEventLogLine(e), c.line);
    }
}

TEST_F(EventLogTest, TheFileKeepsItsContentsOrIsRewrittenWithTheActiveDiagramsEvents) {
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // log appends to it.
    std::ofstream(file) << "earlier\n";
    addEvent(EVENT_WARNING, "a", "one");
    currentKey = 2;
    addEvent(EVENT_WARNING, "b", "elsewhere");
    currentKey = 1;
    ASSERT_TRUE(writeEventLogFile(file.c_str(), true));
    auto lines = fileLines();
    // One old line and one event: the event of diagram 2 is not written.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_EQ(lines[1].substr(0, 8), "Warning,");
    // Only the start and the end are compared, because the date and time between them change from
    // run to run.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 6), ",a,one");
    addEvent(EVENT_ERROR, "a", "two");
    // With false the file starts over: the earlier line is gone, and event one comes from the log
    // again, followed by two.
    ASSERT_TRUE(writeEventLogFile(file.c_str(), false));
    lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 6), ",a,one");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 6), ",a,two");
    // No name: nothing written, nothing said.
    EXPECT_TRUE(writeEventLogFile("", false));
    EXPECT_TRUE(services.recorder.boxes.empty());
}

TEST_F(EventLogTest, AFileThatCannotBeWrittenIsReportedOnce) {
    addEvent(EVENT_ERROR, "a", "lost");
    // SetUp removed the file, so a folder below its path cannot exist and the open must fail.
    const std::string bad = (file / "no" / "such.log").string();
    EXPECT_FALSE(writeEventLogFile(bad.c_str(), false));
    EXPECT_FALSE(writeEventLogFile(bad.c_str(), false));
    // The second failure still returns false but shows no further box.
    ASSERT_EQ(services.recorder.boxes.size(), 1u);
    EXPECT_NE(services.recorder.boxes[0].text.find(bad), std::string::npos);
    EXPECT_EQ(diagramEvents(1).size(), 1u); // the events stay
}

TEST_F(EventLogTest, ACopiedDisplayHasItsOwnFileName) {
    EventDisplayRecord *first = display(0x1F);
    first->logFile = gstrdup("first.log");
    EventDisplayRecord *copy = display(0x07);
    copyEventDisplayRecord(copy, first);
    EXPECT_EQ(copy->flags, 0x1F);
    // If the copy shared its name with the first display, this would free the first one's name as
    // well, and the check below would read freed memory.
    gfree(copy->logFile);
    copy->logFile = gstrdup("second.log");
    EXPECT_STREQ(first->logFile, "first.log");
    EventDisplayRecord *none = display(0x07);
    EventDisplayRecord *blank = display(0x07);
    // A source without a file name gives the copy an empty string, never a null pointer.
    copyEventDisplayRecord(blank, none);
    ASSERT_NE(blank->logFile, nullptr);
    EXPECT_STREQ(blank->logFile, "");
}

} // namespace
