// A DDEsend with Poke Data pokes its values into another program during a
// run. The other program is the real one on the same private session bus,
// owning the service "Tarnis" with the receive block "inbox"; this process
// starts a second program through its start-up path, sets Poke Data in the
// block's dialog and runs the diagram with Go.
#include "app/shell_test_env.h"
#include "dialogs/dialog_test_services.h"

#include "platform/core/process.h"
#include "platform/ipc/conversation.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using tn::ipc::Conversation;

// Sets two instances of the program against each other: a peer in its own process that owns the
// bus service, and a sender run inside this process as a CTarnisvcApp. The fixture starts the peer
// and keeps a conversation with its system topic for commands. The test runs the sender's diagram
// once without Poke Data and once with it, reading the peer's inbox over the bus after each run.
// TearDown ends the sender first, then asks the peer to exit.
std::string dataFile(const char *name) { return std::string(TN_TEST_DATA) + "/dde/" + name; }

// Waits while still handling Qt events, which a plain sleep would leave undelivered.
void pumpFor(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Skips empty slots and unnamed nodes, returns the first match if a name occurs twice, and gives
// null when there is no match or no list.
Node *nodeNamed(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        auto *n = static_cast<Node *>(nodes->items[i]);
        if (n && n->name && std::strcmp(n->name, name) == 0) return n;
    }
    return nullptr;
}

class DdePokeTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        const char *program = std::getenv("TN_PROGRAM");
        if (!program || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs TN_PROGRAM and a private session bus";
        // Both programs work on copies, so the shared test data stays as it is.
        std::filesystem::copy_file(dataFile("dde_blocks.tnx"), work / "peer.tnx");
        std::filesystem::copy_file(dataFile("poke_sender.tnx"), work / "sender.tnx");
        peer = startProcess(program, {program, (work / "peer.tnx").string()});
        ASSERT_GT(peer, 0) << "the peer program did not start";
        // Its service is up once its system topic answers.
        system = std::make_unique<Conversation>("Tarnis", "system");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Each attempt has its own limit of 250 ms, so a peer that is still starting cannot use up
        // the 30 seconds in one call.
        while (!system->connect(250).ok() && std::chrono::steady_clock::now() < deadline)
            pumpFor(100);
        ASSERT_TRUE(system->connected()) << "the peer's service never came";
    }
    // Also runs after a skipped or failed SetUp, so each member is tested before use. The check on
    // peer matters most: it starts as -1, and kill with -1 addresses every process the user may
    // signal.
    void TearDown() override {
        app.reset();
        if (system && system->connected()) system->execute("File.Exit");
        system.reset();
        if (peer > 0) {
            for (int i = 0; i < 100 && kill(peer, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (kill(peer, 0) == 0) {
                ADD_FAILURE() << "the peer program did not exit";
                kill(peer, SIGTERM);
            }
        }
        ShellTest::TearDown();
    }
    // The peer's "values" sender shows what its receiver "inbox" holds.
    std::string peerInbox() {
        Conversation values("Tarnis", "values");
        std::string text;
        // A fatal assertion cannot be used in a function that returns a value; on failure the text
        // stays empty and the caller's comparison fails too.
        tn::ipc::Result asked = values.request("simDataIn", "CF_TEXT", &text);
        EXPECT_TRUE(asked.ok()) << asked.message;
        return text;
    }

    int peer = -1;
    std::unique_ptr<Conversation> system;
    // Declared before app, and so destroyed after it, because app is built on the argument array
    // that args supplies.
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(DdePokeTest, PokeDataSetInTheDialogReachesTheOtherProgramDuringARun) {
    ASSERT_TRUE(system->execute("Simulate.Go").ok());
    pumpFor(1000);
    // Three zeros are the starting state, so a later 7, 8, 9 can only have come in by a poke.
    EXPECT_EQ(peerInbox(), "0\t0\t0\r\n\r\n");

    args = std::make_unique<shelltest::Args>(
        std::vector<std::string>{"-nb", (work / "sender.tnx").string()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    CMainFrame *frame = app->mainFrame();
    ASSERT_NE(frame, nullptr);
    Node *poker = nodeNamed("poker");
    ASSERT_NE(poker, nullptr);
    // The cast holds only because "poker" is a DDE block; typeRecord itself does not tell which
    // record it points to.
    auto *record = static_cast<DdeBlockRecord *>(poker->typeRecord);
    ASSERT_EQ(record->poke, 0);

    // Without Poke Data the block only answers advise links of its own.
    ASSERT_EQ(frame->OnCommand(ID_GO), 1);
    EXPECT_TRUE(lastRunStarted());
    // The first run is the counter-check: the sender has run, yet the inbox is unchanged while
    // poke is 0.
    EXPECT_EQ(peerInbox(), "0\t0\t0\r\n\r\n");

    AppServices &programServices = appServices();
    DialogTestServices dialogs;
    dialogs.script = [](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "DDE Send Link Configure");
        EXPECT_TRUE(d.isItemEnabled(423));
        d.click(423); // "&Poke Data"
        d.pressEnter();
    };
    // The scripted services stand in only while the dialog is open. They are put back before the
    // result is asserted, since a failed assertion leaves the function and would otherwise keep a
    // pointer to the destroyed local.
    setAppServices(&dialogs);
    int accepted = openBlockDialog(poker, 1);
    setAppServices(&programServices);
    ASSERT_EQ(accepted, 1);
    ASSERT_EQ(record->poke, 1);

    ASSERT_EQ(frame->OnCommand(ID_GO), 1);
    EXPECT_TRUE(lastRunStarted());
    EXPECT_EQ(poker->flags & NF_ERROR, 0) << "the block was marked in error";
    // Gives the poked values time to reach the peer before its inbox is read.
    pumpFor(300);
    EXPECT_EQ(peerInbox(), "7\t8\t9\r\n\r\n");
    EXPECT_TRUE(system->execute("Simulate.Stop").ok());
}

} // namespace
