// The guarded-command frame and the modal dialog runner: each kind of
// exception ends as the program promises, nothing escapes, and the busy
// flag is up exactly while the work runs.
#include "tarnis32/app/dialog_box.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/guarded_command.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/run_abort.h"

#include "shell_test_env.h"
#include "view_test_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using shelltest::ensureApplication;
using viewtest::RecordingServices;

// TearDown takes the global pointers back before services dies. The view pointer needs clearing
// too: a test may have set it to a view on its own stack, which is gone by then.
class GuardedCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApplication();
        setAppServices(&services);
    }
    void TearDown() override {
        setCurrentView(nullptr);
        setAppServices(nullptr);
    }
    RecordingServices services;
};

// The dialog procedure is a plain function and cannot capture, so the tests reach it through these
// two: thrower carries the work in, busyInside carries the flag out.
bool busyInside = false;
std::function<void()> thrower;

// The flag is sampled before thrower runs, because a throw skips the rest. An empty thrower leaves
// the result at 7, which differs from the 0 that dBox gives after an exception.
intptr_t throwingProc(TnWindow, unsigned, uintptr_t, intptr_t) {
    busyInside = commandFrameArmed();
    if (thrower) thrower();
    return 7;
}

} // namespace

TEST_F(GuardedCommandTest, EachKindOfExceptionEndsAsPromised) {
    struct Case {
        const char *name;
        std::function<void()> work;
        GuardedOutcome outcome;
        const char *box; // null: no box
    } cases[] = {
        {"returns", [] {}, GuardedOutcome::Completed, nullptr},
        {"run abort", [] { abortSimulationRun(2); }, GuardedOutcome::Aborted, nullptr},
        {"panic", [] { panic(0); }, GuardedOutcome::Aborted, nullptr},
        {"library", [] { throw std::runtime_error("Disk full"); }, GuardedOutcome::Reported,
         "Disk full"},
        {"memory", [] { throw std::bad_alloc(); }, GuardedOutcome::Reported, "std::bad_alloc"},
        {"other", [] { throw 42; }, GuardedOutcome::Unexpected, kUnexpectedSystemBehavior},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        services.boxes.clear();
        bool busy = false;
        GuardedOutcome outcome = runGuardedCommand([&] {
            // Read before the work, since a case that throws never gets past c.work().
            busy = commandFrameArmed();
            c.work();
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_TRUE(busy);
        EXPECT_FALSE(commandFrameArmed());
        if (!c.box) {
            EXPECT_TRUE(services.boxes.empty());
            continue;
        }
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].text, c.box);
        EXPECT_FALSE(services.boxes[0].busy) << "the busy flag goes down before the box";
    }
}

TEST_F(GuardedCommandTest, AnUnexpectedExceptionEnablesTheViewAgain) {
    CTarnisvcView view;
    setCurrentView(&view);
    view.setEnabled(false);
    EXPECT_EQ(runGuardedCommand([] { throw "odd"; }), GuardedOutcome::Unexpected);
    EXPECT_TRUE(view.isEnabled());
}

// The abort ends in the inner frame, so the outer lambda goes on to its next line. The inner frame
// must put back the state it found; clearing the flag outright would leave the outer work
// unmarked.
TEST_F(GuardedCommandTest, NestedFramesKeepTheOuterOneArmed) {
    bool outerAfterInner = false;
    runGuardedCommand([&] {
        runGuardedCommand([] { abortSimulationRun(1); });
        outerAfterInner = commandFrameArmed();
    });
    EXPECT_TRUE(outerAfterInner);
    EXPECT_FALSE(commandFrameArmed());
}

// Here a runtime_error ends with result 0 and no box, while runGuardedCommand reports the same
// exception. In the last case errno is ENOENT, 2, at the throw, and that number goes into the
// message.
TEST_F(GuardedCommandTest, DialogBoxResultsAndExceptions) {
    struct Case {
        const char *name;
        std::function<void()> throws;
        int result;
        const char *box;
    } cases[] = {
        {"returns", nullptr, 7, nullptr},
        {"run abort", [] { abortSimulationRun(1); }, 0, nullptr},
        {"library", [] { throw std::runtime_error("bad"); }, 0, nullptr},
        {"other",
         [] {
             errno = ENOENT;
             throw 3.5;
         },
         0, "Oops, unexpected condition! (error = 2).\nPlease save your work and restart."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        services.boxes.clear();
        thrower = c.throws;
        busyInside = false;
        errno = EINVAL;
        EXPECT_EQ(dBox("SIMPROFILE", throwingProc), c.result);
        EXPECT_TRUE(busyInside);
        EXPECT_FALSE(commandFrameArmed());
        EXPECT_EQ(services.templates.back(), "SIMPROFILE");
        if (!c.box) {
            EXPECT_TRUE(services.boxes.empty());
        } else {
            ASSERT_EQ(services.boxes.size(), 1u);
            EXPECT_EQ(services.boxes[0].text, c.box);
        }
    }
    // thrower outlives the test, so a leftover one would run in the next dialog.
    thrower = nullptr;
}

// The check runs inside the dialog procedure: errno is EIO before the call and must be 0 once the
// procedure runs.
TEST_F(GuardedCommandTest, DialogBoxClearsTheSystemErrorFirst) {
    thrower = [] { EXPECT_EQ(errno, 0); };
    errno = EIO;
    EXPECT_EQ(dBox("ABOUT", throwingProc), 7);
    thrower = nullptr;
}
