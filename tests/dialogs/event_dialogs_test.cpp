// eventLog and eventDisplay Block Properties on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace tn::ui;

namespace {

// Answers Yes/No questions as told.
class AnsweringServices : public DialogTestServices {
  public:
    // The reply given to a message box; a test sets it to IDNO before a dialog runs to refuse the
    // question. The base class's own return value is dropped, but it is still called so that the
    // text lands in boxes.
    int answer = IDYES;
    int messageBox(const char *text, const char *title, unsigned type) override {
        DialogTestServices::messageBox(text, title, type);
        return answer;
    }
    // Each cursor change with the events left at that moment.
    std::vector<std::pair<bool, size_t>> cursors;
    // Storing the event count with each change shows on which side of the clearing the cursor was
    // switched, which a plain list of on and off could not.
    void setWaitCursor(bool wait) override { cursors.push_back({wait, eventCount()}); }
};

// Fixture for the two event blocks. Each test gets an empty node list, a reset event log and fake
// services; openBlockDialog then runs services.script against a fake dialog, and the test checks
// the block's record afterwards.
class EventDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        resetEventLog();
        // The process id keeps test programs that run at the same time from sharing one log file;
        // the removal after it stops a leftover file from passing for a saved one.
        file = std::filesystem::temp_directory_path() / ("tn-event-dialog-" + std::to_string(getpid()) + ".log");
        std::filesystem::remove(file);
    }
    void TearDown() override {
        setFileDialogResponder(nullptr);
        List *nodes = getGlobalNodes();
        // The nodes go while the global list and the services are still in place, and the list
        // itself is freed after them. An empty entry is skipped but still shortens the list, so
        // the loop ends.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        // The hooks are shared by the whole program, so one set by a test would otherwise still be
        // called in the next.
        eventLogViewHooks() = EventLogViewHooks{};
        resetEventLog();
        std::filesystem::remove(file);
    }
    // Makes a block with the connector counts the catalogue gives for its type. The type must be a
    // catalogue name, as info is used without a check.
    Node *block(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 0, 0, info->inputs, info->outputs);
    }
    AnsweringServices services;
    std::filesystem::path file;
};

// OK stores the check boxes and the label, Escape stores nothing. All three boxes start checked;
// unchecking the middle one leaves bits 1 and 4, so flags is 0x05.
TEST_F(EventDialogsTest, EventLogPropertiesStoreTheSeveritiesAndTheLabel) {
    Node *log = block("eventLog");
    auto *r = static_cast<EventLogBlockRecord *>(log->typeRecord);
    ASSERT_NE(r, nullptr);
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "eventLog Block Properties");
        EXPECT_EQ(d.buttonState(1714), 1);
        EXPECT_EQ(d.buttonState(1715), 1);
        EXPECT_EQ(d.buttonState(1716), 1);
        d.click(1715);
        d.type(1589, "alarm");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(log, 1), 1);
    EXPECT_EQ(r->flags, 0x05);
    EXPECT_STREQ(log->name, "alarm");
    services.script = [](FakeDlgHandle &d) {
        // The second dialog is filled from the record, so the box cleared before is still clear.
        EXPECT_EQ(d.buttonState(1715), 0);
        d.click(1714);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(log, 1), 0);
    EXPECT_EQ(r->flags, 0x05);
}

TEST_F(EventDialogsTest, EventDisplayPropertiesSetTheFilterTheRunFlagsAndTheFile) {
    Node *display = block("eventDisplay");
    auto *r = static_cast<EventDisplayRecord *>(display->typeRecord);
    ASSERT_NE(r, nullptr);
    // The hook's lambda captures nothing, so its counter has to be static, and it is set to zero
    // here because a static keeps its value when the test is repeated.
    static int refills;
    refills = 0;
    r->list = r; // a list that the filter change refills
    eventLogViewHooks().refill = [](EventDisplayRecord *) { ++refills; };
    const std::string chosen = file.string();
    setFileDialogResponder([&](const FileDialogRequest &request) {
        EXPECT_EQ(request.defaultExtension, "log");
        EXPECT_TRUE(request.flags & OFN_OVERWRITEPROMPT);
        return chosen;
    });
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "eventDisplay Block Properties");
        EXPECT_EQ(d.buttonState(1874), 1); // clear at start, as created
        EXPECT_EQ(d.buttonState(1871), 0);
        EXPECT_FALSE(d.isItemEnabled(1589));
        EXPECT_FALSE(d.isItemEnabled(1872));
        // Saving to a file is off at first and the file name and browse button are grey; checking
        // 1871 enables them, and without that the browse click below would have nothing to act on.
        d.click(1871);
        EXPECT_TRUE(d.isItemEnabled(1589));
        EXPECT_TRUE(d.isItemEnabled(1878));
        // The browse button asks the responder set above, and its answer goes into the file name
        // field.
        d.click(1872);
        EXPECT_EQ(d.itemText(1589), chosen);
        d.click(1874);
        d.click(1875); // messages off
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(display, 1), 1);
    // Clear at start and messages were clicked off and save at end was clicked on, while the
    // warning and error bits were not touched.
    EXPECT_EQ(r->flags, EVENT_SHOW_WARNINGS | EVENT_SHOW_ERRORS | EVENT_SAVE_AT_END);
    ASSERT_NE(r->logFile, nullptr);
    EXPECT_EQ(std::string(r->logFile), chosen);
    // Turning messages off changed the filter, so the rows are built again, once for the whole
    // dialog and not once for each click.
    EXPECT_EQ(refills, 1);
    // Only the file name changed: the rows stay.
    services.script = [](FakeDlgHandle &d) {
        d.type(1589, "other.log");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(display, 1), 1);
    EXPECT_STREQ(r->logFile, "other.log");
    EXPECT_EQ(refills, 1);
    // The record served as its own list above, so the pointer is taken away before TearDown
    // deletes the node.
    r->list = nullptr;
}

TEST_F(EventDialogsTest, ClearAndSaveEventsActAtOnce) {
    // Both buttons work while the dialog is open and do not wait for OK: each dialog here is left
    // with Escape, yet the file is written and the log is emptied.
    Node *display = block("eventDisplay");
    addEvent(EVENT_ERROR, "s", "first");
    const std::string chosen = file.string();
    std::string startName;
    setFileDialogResponder([&](const FileDialogRequest &r) {
        startName = r.initialName;
        return chosen;
    });
    services.answer = IDNO;
    services.script = [&](FakeDlgHandle &d) {
        d.setItemText(1589, "now.log"); // the log file name
        d.click(1873); // Save Events: the file rewritten now
        d.click(1870); // Clear Events, answered No
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(display, 1), 0);
    // The No kept the one event, and leaving with Escape did not undo the save checked below.
    EXPECT_EQ(eventCount(), 1u);
    EXPECT_EQ(startName, "now.log"); // the dialog starts at the log file named
    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find("first"), std::string::npos);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back(), "All the events will be deleted. Continue?");
    services.answer = IDYES;
    services.script = [&](FakeDlgHandle &d) {
        d.click(1870);
        d.pressEscape();
    };
    ASSERT_TRUE(services.cursors.empty()); // a No clears nothing and waits for nothing
    openBlockDialog(display, 1);
    EXPECT_EQ(eventCount(), 0u);
    // The wait cursor covers the clearing.
    const std::vector<std::pair<bool, size_t>> cursors = {{true, 1u}, {false, 0u}};
    // The cursor goes on while the one event is still there and off when none is left.
    EXPECT_EQ(services.cursors, cursors);
}

} // namespace
