// eventLog and eventDisplay blocks: what a step posts by its inputs and
// flags, the run hooks' clearing and saving, the display's list painted
// offscreen and printed, clicks passed to the block window, and a diagram
// run by the program writing its log file.
#include "engine/run_test_fixture.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/displays/event_display.h"
#include "tarnis32/engine/blocks/event_blocks.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/sim_settings.h"
#include "tests/app/shell_test_env.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A block window that counts what reaches it.
class RecordingWindow : public QWidget {
  public:
    // Types are kept in arrival order, and neither handler passes its event on to the base class,
    // so a test can compare the exact sequence that reached the window.
    std::vector<QEvent::Type> received;

  protected:
    void mousePressEvent(QMouseEvent *) override { received.push_back(QEvent::MouseButtonPress); }
    void mouseDoubleClickEvent(QMouseEvent *) override { received.push_back(QEvent::MouseButtonDblClick); }
};

// Gives each test an empty event log, a log file path of its own and a list of block windows to
// close. The log is shared by the whole process, so it is reset both before and after a test.
class EventDisplayTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        // Qt needs an application object before the first widget is built, and most of these tests
        // build one.
        shelltest::ensureApplication();
        RunFixture::SetUp();
        resetEventLog();
        // The process id keeps test programs running at the same time off each other's file; the
        // removal below clears a leftover from an earlier process with the same id.
        file = fs::temp_directory_path() / ("tn_event_display_" + std::to_string(getpid()) + ".log");
        fs::remove(file);
    }
    void TearDown() override {
        // Destroying a block window writes the list's column widths into the block's record, so
        // this comes ahead of the base fixture's teardown.
        for (TnWindow w : windows) tn::ui::destroyWindow(w);
        RunFixture::TearDown();
        resetEventLog();
        fs::remove(file);
    }
    // Builds an input cell of the given type. Whatever is neither T_DOUBLE nor T_FLOAT goes
    // through the int32 member and loses its fraction, including the T_SHORT and T_ULONG cells.
    static SIGNAL number(int type, double v) {
        SIGNAL s{};
        s.type = uint8_t(type);
        if (type == T_DOUBLE) s.v.d = v;
        else if (type == T_FLOAT) *reinterpret_cast<float *>(&s.v) = float(v);
        else s.v.i = int32_t(v);
        return s;
    }
    // Wires cells to the block by address, without copying, so they must outlive the step that
    // reads them. An empty vector leaves the block with no inputs.
    void feed(Node *block, std::vector<SIGNAL *> cells) {
        reserveList(&block->inSignals, sizeof(SIGNAL *), unsigned(cells.size()));
        for (size_t i = 0; i < cells.size(); ++i) block->inSignals.items[i] = cells[i];
        block->inSignals.count = unsigned(cells.size());
    }
    // A display block with a window of its own.
    Node *displayWithWindow(RecordingWindow **windowOut = nullptr) {
        Node *d = makeCatalogueBlock("eventDisplay", nullptr);
        auto *w = new RecordingWindow;
        w->resize(400, 200);
        // The window has the same 400 by 200 size as the rectangle in paint(), so the list can be
        // checked against the full area.
        d->window = tn::ui::attachWindow(w, "simNode", d);
        windows.push_back(d->window);
        if (windowOut) *windowOut = w;
        return d;
    }
    // Paints through the display painter table, as entry 136, instead of calling the painter by
    // name. The last argument is 0 for a block that is not selected. The context only borrows the
    // local QPainter, which is detached before both go away.
    static void paint(Node *d, QPaintDevice *device, tn::ui::DeviceKind kind) {
        QPainter p(device);
        tn::ui::DrawContext dc(device);
        dc.setDeviceKind(kind);
        dc.attachPainter(&p);
        RECT r{0, 0, 400, 200};
        getDisplayPainter(136)(&dc, d, &r, 0);
        dc.attachPainter(nullptr);
    }
    // Reads the file anew on each call; a file that can't be opened gives no lines.
    std::vector<std::string> fileLines() const {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Windows that TearDown still has to destroy. A test that destroys one itself must take it out
    // of here, or it would be destroyed twice.
    std::vector<TnWindow> windows;
    fs::path file;
};

TEST_F(EventDisplayTest, AnEventLogStepPostsBySeverityAndFlags) {
    SignalText text{9, 8, const_cast<char *>("overheat")};
    SIGNAL event{};
    event.type = T_STRING;
    event.v.s = &text;
    SIGNAL notText = number(T_DOUBLE, 1);
    // The first input's value, cut to a whole number, chooses the severity: 1.9 gives 1, 0.5 gives
    // 0 and posts nothing, 7 counts as 3. Severity s then needs bit s - 1 of the flags, so a 2 is
    // dropped with 0x05 and posted with 0x07.
    struct Case {
        const char *name;
        SIGNAL type;
        SIGNAL *event;
        uint8_t flags;
        int posted; // severity, 0 for none
    } cases[] = {
        {"a warning with warnings off", number(T_DOUBLE, 2), &event, 0x05, 0},
        {"a warning", number(T_DOUBLE, 2), &event, 0x07, 2},
        {"7 is an error", number(T_INT, 7), &event, 0x04, 3},
        {"7 with errors off", number(T_INT, 7), &event, 0x03, 0},
        {"a float truncated", number(T_FLOAT, 1.9), &event, 0x01, 1},
        {"a short", number(T_SHORT, 3), &event, 0x07, 3},
        {"an unsigned long posts nothing", number(T_ULONG, 1), &event, 0x07, 0},
        {"0", number(T_DOUBLE, 0.5), &event, 0x07, 0},
        {"negative", number(T_DOUBLE, -2), &event, 0x07, 0},
        {"no text", number(T_DOUBLE, 1), &notText, 0x07, 0},
    };
    Node *log = makeCatalogueBlock("eventLog", nullptr);
    ASSERT_NE(log, nullptr);
    // The node's name comes back as the source of the posted event.
    setNodeName(log, "alarm");
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One block serves all the cases, so the log is emptied each time and the size below
        // counts this case's event alone.
        resetEventLog();
        static_cast<EventLogBlockRecord *>(log->typeRecord)->flags = c.flags;
        feed(log, {&c.type, c.event});
        execEventLog(log);
        auto events = diagramEvents(0);
        ASSERT_EQ(events.size(), c.posted ? 1u : 0u);
        if (!c.posted) continue;
        EXPECT_EQ(events[0]->severity, c.posted);
        EXPECT_EQ(events[0]->source, "alarm");
        EXPECT_EQ(events[0]->text, "overheat");
    }
    // The last case left the log empty, so the count of 0 below speaks for this step alone.
    feed(log, {});
    execEventLog(log); // no inputs at all
    EXPECT_EQ(eventCount(), 0u);
}

TEST_F(EventDisplayTest, PlugInsPostMessagesThroughTheRequestInterface) {
    registerEventBlocks();
    char source[] = "filter.so";
    char message[] = "tuned";
    tarnisRequest(TRQ_LOG_MESSAGE, source, reinterpret_cast<intptr_t>(message));
    // A null source and a zero message still post an event, with the two default texts checked
    // below.
    tarnisRequest(TRQ_LOG_MESSAGE, nullptr, 0);
    auto events = diagramEvents(0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->severity, EVENT_MESSAGE);
    EXPECT_EQ(events[0]->source, "filter.so");
    EXPECT_EQ(events[0]->text, "tuned");
    EXPECT_EQ(events[1]->source, "Internal");
    EXPECT_EQ(events[1]->text, "No Message");
}

TEST_F(EventDisplayTest, RunsClearAtTheFirstRunAndSaveAppendingThenRewriting) {
    Node *d = makeCatalogueBlock("eventDisplay", nullptr);
    auto *r = static_cast<EventDisplayRecord *>(d->typeRecord);
    // 0x1F is the three severity bits plus 0x18, the bits for clearing at the start and saving at
    // the end. Setting 0x07 further down takes just those two away.
    r->flags = 0x1F;
    r->logFile = gstrdup(file.c_str());
    // The temporary stream closes at the end of the statement, so the line is on disk before a
    // hook opens the file.
    std::ofstream(file) << "before\n";
    addEvent(EVENT_ERROR, "s", "old");
    setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), 2);
    clearEventLogAtStart(d); // not the first run: kept
    EXPECT_EQ(eventCount(), 1u);
    setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), 1);
    clearEventLogAtStart(d);
    EXPECT_EQ(eventCount(), 0u);
    addEvent(EVENT_ERROR, "s", "run 1");
    saveEventLogAtEnd(d, 1);
    auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "before");
    addEvent(EVENT_ERROR, "s", "run 2");
    saveEventLogAtEnd(d, 2);
    // The first save appended "run 1" after "before". This one writes the whole log afresh:
    // "before" is gone and both events are there, which again makes two lines.
    lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("run 1"), std::string::npos);
    EXPECT_NE(lines[1].find("run 2"), std::string::npos);
    // Without the flags nothing happens.
    r->flags = 0x07;
    // The count is back at 1, the value that cleared the log earlier, so the two events survive
    // because of the flags.
    setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), 1);
    clearEventLogAtStart(d);
    EXPECT_EQ(eventCount(), 2u);
    fs::remove(file);
    saveEventLogAtEnd(d, 1);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(EventDisplayTest, TheListShowsTheFilteredEventsAndFollowsTheLog) {
    // These two are logged before the list exists, so its first row shows that it fills itself
    // from the log.
    addEvent(EVENT_MESSAGE, "a", "hello");
    addEvent(EVENT_WARNING, "a", "careful");
    Node *d = displayWithWindow();
    auto *r = static_cast<EventDisplayRecord *>(d->typeRecord);
    r->flags = EVENT_SHOW_WARNINGS | EVENT_SHOW_ERRORS;
    r->widths[3] = 150;
    QWidget *window = tn::ui::windowWidget(d->window);
    paint(d, window, tn::ui::DeviceKind::Screen);
    CEventListCtrl *list = eventListOf(d);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parentWidget(), window);
    EXPECT_EQ(list->geometry(), QRect(0, 0, 400, 200));
    EXPECT_EQ(list->columnCount(), 4);
    EXPECT_EQ(list->headerItem()->text(3), "Event");
    EXPECT_EQ(list->columnWidth(3), 150);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "careful");
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    // No paint follows these two calls: the list takes new events straight from the log, with the
    // same filter, so one row becomes two.
    addEvent(EVENT_MESSAGE, "a", "not shown");
    addEvent(EVENT_ERROR, "b", "broken");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(2), "b");
    // A selected block shows a black list.
    paint(d, window, tn::ui::DeviceKind::Screen);
    {
        // The paint helper always passes 0 for the selection, so the selected case is painted by
        // hand with 1.
        QPainter p(window);
        tn::ui::DrawContext dc(window);
        dc.attachPainter(&p);
        RECT rect{0, 0, 400, 200};
        getDisplayPainter(136)(&dc, d, &rect, 1);
        dc.attachPainter(nullptr);
    }
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(Qt::black));
    clearDiagramEvents();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // The widths go into the record with the window.
    list->setColumnWidth(0, 77);
    tn::ui::destroyWindow(d->window);
    // The window is already gone, so TearDown must not find it here.
    windows.clear();
    d->window = nullptr;
    // The record outlives the list widget and must not keep a pointer to it.
    EXPECT_EQ(r->list, nullptr);
    EXPECT_EQ(r->widths[0], 77);
}

TEST_F(EventDisplayTest, PrintingDrawsAPictureOfTheList) {
    addEvent(EVENT_ERROR, "a", "printed");
    Node *d = displayWithWindow();
    // An image stands in for the page; only the device kind passed to paint() makes this a print.
    // Magenta marks the pixels nobody painted.
    QImage page(400, 200, QImage::Format_RGB32);
    page.fill(Qt::magenta);
    paint(d, &page, tn::ui::DeviceKind::Printer);
    CEventListCtrl *list = eventListOf(d);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->printed);
    // The whole target is covered by the picture: no magenta is left.
    int magenta = 0;
    // Every seventh pixel each way is enough: 58 columns by 29 rows, 1682 samples.
    for (int y = 0; y < page.height(); y += 7)
        for (int x = 0; x < page.width(); x += 7) magenta += QColor(page.pixel(x, y)) == QColor(Qt::magenta);
    EXPECT_EQ(magenta, 0);
    // Some of it is the text of the header and the row.
    QColor background = QColor(page.pixel(390, 190));
    int other = 0;
    // The background colour comes from near the bottom right corner, below the single row, while
    // the header and the row lie within these top 60 lines.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 400; ++x) other += QColor(page.pixel(x, y)) != background;
    EXPECT_GT(other, 50);
}

TEST_F(EventDisplayTest, ClicksGoToTheBlockWindow) {
    RecordingWindow *window = nullptr;
    Node *d = displayWithWindow(&window);
    paint(d, window, tn::ui::DeviceKind::Screen);
    CEventListCtrl *list = eventListOf(d);
    ASSERT_NE(list, nullptr);
    // A Qt item view takes its mouse events on the viewport, not on the list widget itself.
    QWidget *area = list->viewport();
    auto send = [&](QEvent::Type type, Qt::MouseButton button) {
        // A move carries the held button.
        QMouseEvent e(type, QPointF(20, 20), area->mapToGlobal(QPointF(20, 20)),
                      type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        // sendEvent delivers before it returns, so the window's record can be checked right after
        // each call.
        QApplication::sendEvent(area, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(window->received.empty()); // a press alone waits for a move
    send(QEvent::MouseMove, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton);
    send(QEvent::MouseButtonPress, Qt::RightButton);
    // Four events sent to the list leave exactly two at the window: the left drag arrives as a
    // single press, the right press as a double click.
    EXPECT_EQ(window->received, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}));
}

TEST_F(EventDisplayTest, TheProgramRunsADiagramThatLogsItsEventsToAFile) {
    const fs::path work = fs::temp_directory_path() / ("tn_event_run_" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path log = work / "events.log";
    std::string text;
    {
        std::ifstream in(fs::path(TN_TEST_DATA) / "run" / "event_log.tnx");
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The diagram file holds a five-character placeholder for the log path. It must be found
    // first, since replace() throws on a position past the end.
    size_t at = text.find("@LOG@");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 5, log.string());
    const fs::path diagram = work / "events.tnx";
    std::ofstream(diagram) << text;
    // This line is there to show that the run appends to an existing file.
    std::ofstream(log) << "kept\n";
    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(work.string()));
    // Error output is merged in, so a failed check below prints everything the program said.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(TN_PROGRAM, {"-b", "-re", QString::fromStdString(diagram.string())});
    // This is also false when the program could not be started.
    ASSERT_TRUE(program.waitForFinished(60000));
    const std::string output = program.readAll().toStdString();
    ASSERT_EQ(program.exitCode(), 0) << output;
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The earlier contents, then one warning a step (0, 0.1, 0.2); the
    // message is filtered out by the block.
    ASSERT_EQ(lines.size(), 4u) << output;
    EXPECT_EQ(lines[0], "kept");
    for (size_t i = 1; i < lines.size(); ++i) {
        // rfind from position 0 tests only the start of the line, so 0 means that it begins with
        // the severity.
        EXPECT_EQ(lines[i].rfind("Warning,", 0), 0u) << lines[i];
        // The message is over, "heat". Its comma puts the field in quotes, and the quotes inside
        // it are doubled.
        const std::string tail = ",alarm,\"over, \"\"heat\"\"\"";
        // Without this check a shorter line would make the subtraction below wrap around and
        // substr() throw.
        ASSERT_GT(lines[i].size(), tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail) << lines[i];
    }
    fs::remove_all(work);
}

} // namespace
