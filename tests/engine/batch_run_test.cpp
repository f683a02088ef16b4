// A run started to end the program: automatic restart ends after the first
// run, and a stop signal ends the run at the end of the current step.
#include "run_test_fixture.h"

#include "tarnis32/engine/batch_run.h"
#include "tarnis32/model/messages.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace runtest;

int steps = 0;
// One entry per step of the sink block, holding the run count at that step, so the vector shows
// how many steps ran and in which run.
std::vector<double> runCounts;
void (*onStep)() = nullptr;
// The onStep lambdas are plain function pointers and cannot capture, so the loop's signal number
// reaches them through this variable.
int signalToRaise = 0;

void countStep(Node *node) {
    ++steps;
    node->output.v.d = simSettings.currentTime;
}

void recordStep(Node *) {
    runCounts.push_back(getSysVarValue(SYSVAR_RUN_COUNT));
    if (onStep) onStep();
}

class BatchRunTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        // sim.log goes to a folder of the test's own.
        dir = std::filesystem::temp_directory_path() /
              ("tn_batch_run_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        previous = std::filesystem::current_path();
        // Closed before the folder changes, so that a log left open elsewhere is not written on in
        // place of the one in dir.
        closeLogFile();
        std::filesystem::current_path(dir);
        steps = 0;
        runCounts.clear();
        onStep = nullptr;
        Node *source = makeTestBlock(countStep, 0, 1);
        Node *sink = makeTestBlock(recordStep, 1, 0);
        wire(source, sink);
        AppOptions |= AO_NO_END_MESSAGE;
    }
    void TearDown() override {
        onStep = nullptr;
        clearRunStopSignal();
        // The handlers belong to the whole process; default handling returns so that a later
        // SIGINT or SIGTERM ends the test program again.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        RunFixture::TearDown();
        closeLogFile();
        // The working folder must be left before it is removed, and the log in it is closed first.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
    // Closes the log before reading, so that text still buffered by the writer is in the file.
    std::string log() {
        closeLogFile();
        std::ifstream in(dir / "sim.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path dir, previous;
};

TEST_F(BatchRunTest, AutomaticRestartEndsAfterTheFirstRunOfARunThatExits) {
    simSettings.autoRestart = 1;
    for (bool retain : {false, true}) {
        SCOPED_TRACE(retain);
        runCounts.clear();
        simSettings.retainState = retain;
        AppOptions |= AO_EXIT_AFTER_RUN;
        startSimulation();
        // Eleven steps, all in run 1; a second run would append entries of 2.
        EXPECT_EQ(runCounts, std::vector<double>(11, 1.0));
        EXPECT_EQ(isSimulationActive(), 0);
    }
    EXPECT_EQ(log(),
              "Automatic restart ends after the first run: the program exits after the run.\n"
              "Automatic restart ends after the first run: the program exits after the run.\n");

    // Without the exit the runs go on until stopped.
    AppOptions &= ~uint32_t(AO_EXIT_AFTER_RUN);
    runCounts.clear();
    onStep = [] {
        // 2.5 lies between the second and third run's counts, so the stop comes at the first step
        // of run 3 and the last entry is 3.
        if (runCounts.back() > 2.5) stopSimulation(2);
    };
    startSimulation();
    EXPECT_EQ(runCounts.front(), 1.0);
    EXPECT_EQ(runCounts.back(), 3.0);
}

TEST_F(BatchRunTest, AStopSignalEndsTheRunAtTheEndOfTheStep) {
    // Far beyond what the test can reach, so only the signal can end the run.
    simSettings.endTime = 1e9;
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Forgets the signal of the previous pass, which would otherwise still be reported.
        clearRunStopSignal();
        installRunStopSignals();
        runCounts.clear();
        signalToRaise = signal;
        onStep = [] {
            // std::raise returns only after the handler has run, so the signal arrives inside the
            // third step.
            if (runCounts.size() == 3) std::raise(signalToRaise);
        };
        startSimulation();
        EXPECT_EQ(runStopSignal(), signal);
        EXPECT_EQ(getStopLevel(), 2);
        // The step the signal came in is the last, and the run's time is its.
        EXPECT_EQ(runCounts.size(), 3u);
        // The steps are at times 0, 0.1 and 0.2, and the clock does not advance past the third.
        EXPECT_NEAR(simSettings.currentTime, 0.2, 1e-12);
    }
    std::string text = log();
    EXPECT_NE(text.find("Run stopped by signal 15 at sim time = "), std::string::npos) << text;
    EXPECT_NE(text.find("Run stopped by signal 2 at sim time = "), std::string::npos) << text;
}

} // namespace
