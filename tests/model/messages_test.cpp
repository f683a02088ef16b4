/*
 * Message calls end in one of two places: a box, which the recording service keeps with its text
 * and type, or lines of sim.log, which the tests read back from a temporary directory. The button
 * value decides what happens next: a call returns it, or an Abort in a diagnostic box throws
 * RunAbort as long as a CommandFrame is live. Quiet mode and the batch service show no box and
 * take the answer unattendedAnswer gives for the box type. That function is checked on its own in
 * the last test.
 */
#include "test_support.h"

#include "tarnis32/model/run_abort.h"

#include <gtest/gtest.h>

namespace {

class MessagesTest : public DiagramTest, public TempDirTest {
protected:
    // AppOptions is global to the process, so a quiet flag left set would silence the boxes of the
    // tests that run after this one.
    void TearDown() override {
        AppOptions = 0;
        DiagramTest::TearDown();
    }
    std::vector<RecordingAppServices::Box> &boxes() { return services.recorder.boxes; }
};

// The doubled percent sign shrinks to one because the text is run through the formatter; the
// surplus 42 leaves no trace.
TEST_F(MessagesTest, FormatsOnlyTextsThatHoldAPercentSign) {
    winMsg("100%% done");
    winMsg("plain text %s", "ignored"); // holds '%': formatted
    winMsg("no format here", 42);
    ASSERT_EQ(boxes().size(), 3u);
    EXPECT_EQ(boxes()[0].text, "100% done");
    EXPECT_EQ(boxes()[1].text, "plain text ignored");
    EXPECT_EQ(boxes()[2].text, "no format here");
    EXPECT_EQ(boxes()[0].type, unsigned(MB_OK));
}

// As a format, %s and %n would read arguments that were not passed, so the text has to reach the
// box unchanged.
TEST_F(MessagesTest, ComposedTextIsNeverAFormat) {
    showMessageText(MB_OK, "file %s%n.dat");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "file %s%n.dat");
}

// With MB_HELP the text argument is a string table number cast to a pointer and must not be read
// as a string. The text found there is still a format, here filled with "d.tnx".
TEST_F(MessagesTest, HelpFlagTakesTheTextFromTheStringTable) {
    setResourceString(1234, "Save changes to %s?");
    mBox(MB_YESNO | MB_HELP, reinterpret_cast<const char *>(uintptr_t(1234)), "d.tnx");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Save changes to d.tnx?");
    EXPECT_EQ(boxes()[0].type, unsigned(MB_YESNO)); // no Help button
}

// Both texts end in a line feed of their own, and the log shows one, not two, before each answer.
TEST_F(MessagesTest, QuietModeWritesTheLogAndLetsTheRunGoOn) {
    AppOptions |= AO_QUIET;
    CommandFrame frame; // an Abort would unwind from here
    EXPECT_NO_THROW(debMsg("step %d failed\n", 7));
    EXPECT_EQ(mBox(MB_YESNO, "Continue?\n"), IDYES);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(readFile(dir / "sim.log"),
              "step 7 failed\n(answered Ignore)\nContinue?\n(answered Yes)\n");
}

// Each message is a line of its own, and each question's line is followed
// by the answer the run went on with.
TEST_F(MessagesTest, QuietModeLogsOneLinePerMessageAndEachAnswer) {
    AppOptions |= AO_QUIET;
    CommandFrame frame;
    winMsg("first");
    winMsg("second %d", 2);
    // An empty text still takes a line, which gives the second of the two line feeds after "second
    // 2".
    showMessageText(MB_OK, "");
    mBox(MB_YESNO | MB_ICONQUESTION, "File '%s' does not exist. Use current directory?", "a.dat");
    // The default button steers the answer: the same Yes/No box gives Yes without MB_DEFBUTTON2
    // and No with it.
    mBox(MB_YESNO | MB_DEFBUTTON2, "Overwrite?");
    mBox(MB_OKCANCEL, "Go on?");
    mBox(MB_RETRYCANCEL, "Try again?");
    EXPECT_EQ(readFile(dir / "sim.log"),
              "first\nsecond 2\n\n"
              "File 'a.dat' does not exist. Use current directory?\n(answered Yes)\n"
              "Overwrite?\n(answered No)\nGo on?\n(answered OK)\nTry again?\n(answered Cancel)\n");
}

// The throw depends on the live CommandFrame; code 0 marks a stop that came from the box.
TEST_F(MessagesTest, AbortInADiagnosticBoxPanicsOutOfTheCommand) {
    services.recorder.answer = IDABORT;
    CommandFrame frame;
    try {
        debMsg("bad state");
        FAIL() << "debMsg returned after Abort";
    } catch (const RunAbort &abort) {
        EXPECT_EQ(abort.code, 0);
    }
}

// With no CommandFrame on the stack there is no command to unwind, so panic comes back to its
// caller.
TEST_F(MessagesTest, PanicOutsideACommandReturns) {
    EXPECT_NO_THROW(panic(1));
}

// The error flag climbs from the block through each compound around it, and the redraws follow the
// same order, innermost first. The second report on the block adds no box.
TEST_F(MessagesTest, BlockErrorsMarkEnclosingCompoundsAndAreShownOnce) {
    Node *block = make(30);
    Node *inner = makeCompound({block});
    Node *outer = makeCompound({inner});
    EXPECT_EQ(nodeErrMsg(block, "Division by zero in %s", "gain"), IDIGNORE);
    EXPECT_TRUE(block->flags & NF_ERROR);
    EXPECT_TRUE(inner->flags & NF_ERROR);
    EXPECT_TRUE(outer->flags & NF_ERROR);
    EXPECT_EQ(services.recorder.redrawn, (std::vector<Node *>{block, inner, outer}));
    nodeErrMsg(block, "again");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Division by zero in gain");
    EXPECT_EQ(boxes()[0].type, unsigned(MB_ABORTRETRYIGNORE));
    EXPECT_EQ(getReportedNode(), nullptr);
}

// Unlike debMsg, a warning hands IDABORT back even inside a CommandFrame, so the caller must act
// on it.
TEST_F(MessagesTest, BlockWarningsDoNotPanicOnAbort) {
    services.recorder.answer = IDABORT;
    CommandFrame frame;
    Node *block = make(30);
    EXPECT_EQ(nodeWarnMsg(block, "careful"), IDABORT);
    EXPECT_EQ(boxes()[0].type, unsigned(MB_ABORTRETRYIGNORE | MB_ICONWARNING));
}

// The line feed is logged by a call of its own and so is not lost with the 89 characters cut from
// 600.
TEST_F(MessagesTest, LogLinesAreCutAt511Characters) {
    std::string longText(600, 'x');
    logMsg("%s", longText.c_str());
    logMsg("\n");
    EXPECT_EQ(readFile(dir / "sim.log"), std::string(511, 'x') + "\n");
}

// Here the line feed belongs to the cut text and counts towards the limit: 510 characters and the
// line feed make 511.
TEST_F(MessagesTest, ACutLineKeepsItsLineEnd) {
    std::string longText(600, 'y');
    logMsg("%s\n", longText.c_str());
    logMsg("next\n");
    EXPECT_EQ(readFile(dir / "sim.log"), std::string(510, 'y') + "\nnext\n");
}

// Null services select the batch service. The recorder is put back before the log is read, so
// teardown finds it in place.
TEST_F(MessagesTest, BatchServiceLogsAndTakesTheUnattendedAnswer) {
    setAppServices(nullptr);
    EXPECT_EQ(mBox(MB_ABORTRETRYIGNORE, "no input"), IDIGNORE);
    setAppServices(&services.recorder);
    EXPECT_EQ(readFile(dir / "sim.log"), "no input\n(answered Ignore)\n");
}

// The default button decides except where it would abort or retry: those boxes give Ignore and
// Cancel although their first button is the default. Icon bits do not change the answer.
TEST(UnattendedAnswerTest, NeverAbortsNorRetries) {
    struct Case {
        unsigned type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDIGNORE},
        {MB_YESNOCANCEL, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
        {MB_RETRYCANCEL, IDCANCEL},
    };
    for (const Case &c : cases) EXPECT_EQ(unattendedAnswer(c.type), c.answer) << std::hex << c.type;
}

} // namespace
