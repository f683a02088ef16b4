// The expression block's dialog: the text is parsed before it is taken.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// Runs the expression block's dialog on a fake handle and checks when a typed text is accepted.
// Each test starts with one block whose name is its expression, $1+$2. The test puts its clicks
// into services.script, and openBlockDialog runs them and returns 1 for an accepted text or 0 for
// a cancel. What was accepted is then read from the block's name.
class ExpressionDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        const NodeGenInfo *info = getNodeGenInfoFromName("expression");
        // Two inputs, for the $1 and $2 of the expression, and one output.
        block = makeNode(info, 0, 0, 2, 1);
        setNodeName(block, "$1+$2");
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    DialogTestServices services;
    Node *block = nullptr;
};

// The steps share one open dialog, so the one that ends it has to come last. An empty text gives a
// box, a broken one gives text in 1175, and both leave the dialog open.
TEST_F(ExpressionDialogTest, ParseErrorsKeepTheDialog) {
    struct Step {
        const char *text;
        int button;       // IDOK or Parse (1196)
        bool ended;
        bool errorShown;  // the parse text in 1175
        const char *box;  // information box, or null
    } steps[] = {
        {"", IDOK, false, false, "No expression specified"},
        {"2*", IDOK, false, true, nullptr},
        {"$1*3", 1196, false, false, nullptr}, // Parse never ends the dialog
        {"sin(1, 2)", IDOK, true, true, nullptr}, // a warning alone lets OK close
    };
    std::vector<std::string> errors;
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Expression Properties");
        EXPECT_EQ(d.itemText(1176), "$1+$2");
        EXPECT_EQ(d.selectedAllItem(), 1176);
        for (const Step &s : steps) {
            SCOPED_TRACE(s.text);
            services.boxes.clear();
            // Emptied before each step, so that an error text from the step before cannot count as
            // this step's.
            d.setItemText(1175, "");
            d.type(1176, s.text);
            d.click(s.button);
            EXPECT_EQ(d.ended(), s.ended);
            // The field must be filled exactly when the step expects an error text; its content is
            // printed on failure.
            EXPECT_EQ(!d.itemText(1175).empty(), s.errorShown) << d.itemText(1175);
            if (s.box) {
                ASSERT_EQ(services.boxes.size(), 1u);
                EXPECT_EQ(services.boxes[0], s.box);
            } else {
                EXPECT_TRUE(services.boxes.empty());
            }
            errors.push_back(d.itemText(1175));
        }
    };
    EXPECT_EQ(openBlockDialog(block, 0), 1);
    EXPECT_STREQ(block->name, "sin(1, 2)");
    // Index 3 is the sin(1, 2) step: one argument too many is reported as a warning, and the text
    // was still stored.
    EXPECT_NE(errors[3].find("Warning:"), std::string::npos) << errors[3];
}

TEST_F(ExpressionDialogTest, CancelKeepsTheExpression) {
    services.script = [](FakeDlgHandle &d) {
        d.type(1176, "$2");
        d.pressEscape();
    };
    // Escape drops the typed $2, so the block keeps the name it got in SetUp.
    EXPECT_EQ(openBlockDialog(block, 0), 0);
    EXPECT_STREQ(block->name, "$1+$2");
    EXPECT_EQ(services.templates.back(), "ExpressionSetup");
}

} // namespace
