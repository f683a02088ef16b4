/*
 * Pins down the exit statuses of shell commands and both outcomes of replacing the process image.
 */
#include "platform/core/process.h"

#include <gtest/gtest.h>

TEST(Process, ShellCommandsGiveTheirExitStatus) {
    EXPECT_EQ(runShellCommand("exit 0"), 0);
    EXPECT_EQ(runShellCommand("exit 3"), 3);
    // The shell signals itself through $$; death by signal 15 gives 143.
    EXPECT_EQ(runShellCommand("kill -TERM $$"), 128 + 15);
    EXPECT_EQ(runShellCommand("/nonexistent/program"), 127);
    EXPECT_EQ(runShellCommand(nullptr), -1);
}

TEST(Process, ReplacingTheProgramFailsForAMissingOne) {
    EXPECT_EQ(replaceProcessImage("/nonexistent/program", {"program"}), -1);
    EXPECT_EQ(replaceProcessImage("", {}), -1);
}

TEST(ProcessDeathTest, ReplacingTheProgramRunsTheOtherOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Success never returns, so a death-test child gets replaced, not the test runner.
    EXPECT_EXIT(replaceProcessImage("/bin/sh", {"sh", "-c", "exit 4"}), ::testing::ExitedWithCode(4), "");
}
