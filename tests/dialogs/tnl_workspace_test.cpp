// The TNL Workspace console: lines run through the matrix language when
// Enter ends the last line, values printed row by row; earlier text is not
// run; the console's permission to start processes stays its own.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/tnl_workspace.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/engine/matrix_language_hooks.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

class TnlWorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        installMatrixLanguage();
        cintResetAll();
        cintAllowProcessFunctions(false);
    }
    void TearDown() override {
        if (isTnlWorkspaceOpen()) toggleTnlWorkspace(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cintResetAll();
        setAppServices(nullptr);
    }
    // Types text at the end of the console, as the keyboard would.
    static void type(QPlainTextEdit *edit, const QString &text) {
        edit->moveCursor(QTextCursor::End);
        for (QChar c : text)
            edit->insertPlainText(QString(c));
    }
    DialogTestServices services;
};

TEST_F(TnlWorkspaceTest, LinesPrintTheirValuesRowByRow) {
    EXPECT_EQ(evaluateTnlLine(""), "");
    EXPECT_EQ(evaluateTnlLine("a = [1 2; 3 4]"), "1 2 \n3 4 \n");
    EXPECT_EQ(evaluateTnlLine("a"), "1 2 \n3 4 \n");
    EXPECT_EQ(evaluateTnlLine("2.5 + 1"), "3.5 \n");
    EXPECT_EQ(evaluateTnlLine("a(2, 1)"), "3 \n");
}

TEST_F(TnlWorkspaceTest, EnterOnTheLastLineRunsItAndEarlierTextRunsNothing) {
    toggleTnlWorkspace(nullptr);
    ASSERT_TRUE(isTnlWorkspaceOpen());
    QPlainTextEdit *edit = tnlWorkspaceEditor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), ">> ");
    type(edit, "\n"); // an empty prompt: only a new prompt
    EXPECT_EQ(edit->toPlainText(), ">> \n>> ");
    type(edit, "a = [1 2]\n");
    type(edit, "a\n");
    EXPECT_EQ(edit->toPlainText(), ">> \n>> a = [1 2]\n1 2 \n>> a\n1 2 \n>> ");

    // Typing into an earlier line evaluates nothing.
    QString before = edit->toPlainText();
    QTextCursor caret(edit->document());
    caret.setPosition(5);
    edit->setTextCursor(caret);
    edit->insertPlainText("9");
    edit->insertPlainText("\n");
    EXPECT_EQ(edit->toPlainText(), QString(before).insert(5, "9\n"));

    // Closing it again through the same command.
    toggleTnlWorkspace(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(isTnlWorkspaceOpen());
}

TEST_F(TnlWorkspaceTest, ParameterTextsStillCannotStartProcessesWhileItIsOpen) {
    toggleTnlWorkspace(nullptr);
    type(tnlWorkspaceEditor(), "b = 3\n");
    EXPECT_FALSE(cintProcessFunctionsAllowed());
    C_expression("system(\"true\")");
    char errors[512] = "";
    getCintError(errors, sizeof errors);
    EXPECT_NE(std::string(errors).find("'system' may only be called"), std::string::npos) << errors;
}

} // namespace
