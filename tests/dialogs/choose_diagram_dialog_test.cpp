// The Choose Diagram dialog: the other diagrams by title, with the folder
// where titles clash, and the one chosen handed back.
#include "dialog_test_services.h"
#include "tarnis32/dialogs/choose_diagram_dialog.h"

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

class ChooseDiagramDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { setAppServices(&services); }
    void TearDown() override { setAppServices(nullptr); }
    DialogTestServices services;
    Node *a = reinterpret_cast<Node *>(0x10), *b = reinterpret_cast<Node *>(0x20),
         *c = reinterpret_cast<Node *>(0x30);
};

TEST_F(ChooseDiagramDialogTest, SameTitlesGetTheirFoldersAndTheChosenOneComesBack) {
    std::vector<DiagramChoice> choices = {
        {"pump.tnx", "/work/old/pump.tnx", a},
        {"valve.tnx", "/work/valve.tnx", b},
        {"pump.tnx", "/work/new/pump.tnx", c},
    };
    std::vector<std::string> shown;
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Choose Diagram");
        for (int i = 0; i < d.comboCount(1641); ++i)
            shown.push_back(d.comboItemText(1641, i));
        EXPECT_EQ(d.comboSelection(1641), 0);
        d.comboSetSelection(1641, 2);
        d.click(IDOK);
    };
    // The second of two equal titles is the one handed back, not the last.
    EXPECT_EQ(runChooseDiagramDialog(choices), 2);
    EXPECT_EQ(shown, (std::vector<std::string>{"pump.tnx (/work/old)", "valve.tnx",
                                               "pump.tnx (/work/new)"}));

    services.script = [](FakeDlgHandle &d) { d.click(IDCANCEL); };
    EXPECT_EQ(runChooseDiagramDialog(choices), -1);
}

TEST_F(ChooseDiagramDialogTest, NothingToChooseGivesNothingBack) {
    int count = -1;
    services.script = [&](FakeDlgHandle &d) {
        count = d.comboCount(1641);
        d.click(IDOK);
    };
    EXPECT_EQ(runChooseDiagramDialog({}), -1);
    EXPECT_EQ(count, 0);
}

} // namespace
