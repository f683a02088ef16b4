// The properties dispatcher and the generic parameter dialog, run on the
// fake dialog with a script in place of the user.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// Opens block properties dialogs on a fake handle and checks the fields shown and what OK or
// Escape leaves in the node. Each test puts the user's actions in services.script, calls
// openBlockDialog, then reads the node's params, text, name and flags together with the boxes and
// templates the services recorded. The fixture gives each test a fresh global node list and puts
// the Hertz preference back afterwards. The constants here describe a block type with four
// labelled parameters, for the large layout and the label count.
constexpr NodeGenParam kFourParams[] = {{"Alpha", 1}, {"Beta", 2}, {"Gamma", 3}, {"Delta", 4}};
const NodeGenInfo kFourType = {"fourParams", 1, 1, 4, kFourParams, nullptr, 140, 0, 0};

class BlockDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        // The preference is a global that the frequency test changes, so its value is kept for
        // TearDown.
        savedHertz = isHertz;
        diagramModified = false;
    }
    void TearDown() override {
        isHertz = savedHertz;
        List *nodes = getGlobalNodes();
        // Each node leaves the list before it is deleted, and the list itself goes last; the
        // services stay set until all nodes are gone.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    // The type must be a name in the catalogue. The modified flag is cleared after the node is
    // made, so a test sees only what the dialog did to it.
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        EXPECT_NE(info, nullptr) << type;
        Node *node = makeNode(info, 10, 10, info->inputs, info->outputs);
        diagramModified = false;
        return node;
    }
    // A node without parameter text reads as an empty string, which keeps the comparisons free of
    // null checks.
    std::string text(Node *node) { return node->text ? node->text : ""; }

    DialogTestServices services;
    uint8_t savedHertz = 0;
};

TEST_F(BlockDialogsTest, GainValueEvaluatedAndTextKept) {
    Node *gain = make("gain");
    // Parameter row i has its label in item 270 + i and its field in 1000 + i; 1205 is the Label
    // field. Gain has one parameter, so rows 1001 and 1002 are hidden.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "gain Properties");
        EXPECT_EQ(d.itemText(270), "Gain:");
        EXPECT_EQ(d.itemText(1000), "1");
        EXPECT_EQ(d.selectedAllItem(), 1000);
        EXPECT_FALSE(d.isItemVisible(1001));
        EXPECT_FALSE(d.isItemVisible(1002));
        d.type(1000, "2*3.5");
        d.type(1205, "g1");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(gain, 1), 1);
    EXPECT_EQ(services.templates.back(), "#463");
    // The expression 2*3.5 is evaluated to 7 for both params, while the node's text keeps the
    // expression itself.
    EXPECT_EQ(gain->params[0], 7.0);
    EXPECT_EQ(gain->params[1], 7.0);
    EXPECT_EQ(text(gain), "2*3.5");
    EXPECT_STREQ(gain->name, "g1");
    EXPECT_TRUE(diagramModified);
    // Opened again, the text shows as typed.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1000), "2*3.5");
        EXPECT_EQ(d.itemText(1205), "g1");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(gain, 1), 0);
}

TEST_F(BlockDialogsTest, RefusedValueKeepsDialogAndValue) {
    Node *gain = make("gain");
    // The refused OK must leave the dialog running with the field selected again, ready for
    // correction; Escape then shows that nothing was stored on the way.
    services.script = [this](FakeDlgHandle &d) {
        d.type(1000, "2*");
        d.pressEnter();
        EXPECT_FALSE(d.ended());
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].rfind("Gain: \"2*\" cannot be evaluated.", 0), 0u);
        EXPECT_EQ(d.selectedAllItem(), 1000);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(gain, 1), 0);
    EXPECT_EQ(gain->params[0], 1.0);
    EXPECT_EQ(text(gain), "");
    EXPECT_FALSE(diagramModified);
    // A second OK on the unchanged text takes it as typed; the value stays
    // the last good one.
    services.boxes.clear();
    services.script = [](FakeDlgHandle &d) {
        d.type(1000, "later+1");
        d.pressEnter();
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(gain, 1), 1);
    // Two OKs but one box: the first was refused with a message, the second accepted without one.
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(gain->params[1], 1.0);
    EXPECT_EQ(text(gain), "later+1");
}

TEST_F(BlockDialogsTest, FourLabelledParametersUseTheLargeLayout) {
    Node *node = makeNode(&kFourType, 0, 0, 1, 1);
    setNodeName(node, "keep");
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(269), "fourParams Properties");
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(d.isItemVisible(1000 + i)) << i;
        // The large layout has twelve fields, 1000 to 1011; with four parameters the last eight
        // are hidden.
        for (int id = 1004; id <= 1011; ++id)
            EXPECT_FALSE(d.isItemVisible(id)) << id;
        EXPECT_EQ(d.itemText(273), "Delta:");
        d.type(1003, "8");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    EXPECT_EQ(services.templates.back(), "Node12Param");
    EXPECT_EQ(node->params[3], 8.0);
    // The text joins all parameters with semicolons, so the three untouched defaults 1, 2 and 3
    // stand before the typed 8.
    EXPECT_EQ(text(node), "1;2;3;8");
    EXPECT_STREQ(node->name, "keep"); // that layout has no Label field
}

TEST_F(BlockDialogsTest, SinusoidFrequencyUnits) {
    // A plain number is converted by value: 1 rad/s is 1/(2*pi) = 0.159154943091895 Hz. An
    // expression is converted as text instead, by adding or dropping the factor *(2*pi), so "w" in
    // Hz reads "w*(2*pi)" in rad/s.
    struct Case {
        const char *name;
        const char *stored;  // parameter text of the frequency, null: none
        int storedHertz;     // unit the text was entered in
        uint8_t hertz;       // preference when opened
        const char *shown;
        const char *label;
    } cases[] = {
        {"plain number into Hz", "1", 0, 1, "0.159154943091895", "Frequency (Hz):"},
        {"expression loses the rad suffix", "w*(2*pi)", 0, 1, "w", "Frequency (Hz):"},
        {"expression into rad/s", "w", 1, 0, "w*(2*pi)", "Frequency (Rad/Sec):"},
        {"same unit shown as stored", "3*k", 1, 1, "3*k", "Frequency (Hz):"},
        {"no text: the value scaled", nullptr, 0, 1, "0.159154943091895", "Frequency (Hz):"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *wave = make("sinusoid");
        if (c.stored) {
            // Frequency is the second of three parameters, hence the fillers 0 and 1 around the
            // stored text.
            std::string t = std::string("0;") + c.stored + ";1";
            wave->text = gstrdup(t.c_str());
        }
        // For this block typeRecord is no pointer but a small number whose lowest bit says that
        // the text is in Hertz.
        wave->typeRecord = reinterpret_cast<void *>(intptr_t(c.storedHertz));
        isHertz = c.hertz;
        std::string shown;
        services.script = [&](FakeDlgHandle &d) {
            shown = d.itemText(1001);
            EXPECT_EQ(d.itemText(271), c.label);
            d.pressEscape();
        };
        openBlockDialog(wave, 1);
        EXPECT_EQ(shown, c.shown);
    }
    // OK in Hertz: the text as shown is stored, the unit bit says Hertz and
    // the value goes back to rad/s.
    Node *wave = make("sinusoid");
    wave->text = gstrdup("0;1;1");
    wave->typeRecord = nullptr;
    isHertz = 1;
    services.script = [](FakeDlgHandle &d) { d.pressEnter(); };
    EXPECT_EQ(openBlockDialog(wave, 1), 1);
    EXPECT_EQ(text(wave), "0;0.159154943091895;1");
    EXPECT_EQ(reinterpret_cast<intptr_t>(wave->typeRecord) & 1, 1);
    // The shown text has 15 decimals, so it is off by at most 5e-16; times 2*pi that is about
    // 3e-15, within the tolerance.
    EXPECT_NEAR(wave->params[1], 1.0, 1e-14);
    EXPECT_NEAR(wave->params[4], 1.0, 1e-14);
}

TEST_F(BlockDialogsTest, BlocksWithoutParametersAndSpecialCodes) {
    // No parameters: only the Label field, and the error mark goes.
    Node *sum = make("abs");
    // Set by hand, so that the check after the dialog shows the mark was cleared even though the
    // user left with Escape.
    sum->flags |= NF_ERROR;
    services.script = [](FakeDlgHandle &d) {
        for (int id = 1000; id <= 1002; ++id)
            EXPECT_FALSE(d.isItemVisible(id)) << id;
        EXPECT_TRUE(d.isItemVisible(1205));
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(sum, 1), 0);
    EXPECT_FALSE(sum->flags & NF_ERROR);
    EXPECT_EQ(getDlgParamCount(), 0);

    // The noise block's caption names "uniform"; its unlabelled second row
    // keeps its value through OK.
    Node *noise = make("noise");
    std::string caption;
    services.script = [&](FakeDlgHandle &d) {
        caption = d.caption();
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(noise, 1), 1);
    EXPECT_EQ(caption, "uniform Properties");
    EXPECT_EQ(noise->params[3], -1e38);

    // A video block opens nothing; a type whose dialog is not in this
    // version says so.
    services.templates.clear();
    services.script = nullptr;
    EXPECT_EQ(openBlockDialog(make("video"), 1), 0);
    // No template asked for and no box shown: the video block is passed over silently, unlike the
    // next type.
    EXPECT_TRUE(services.templates.empty());
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(openBlockDialog(make("rt-DataIn"), 1), 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "The properties of the rt-DataIn block are not available in this version");
}

TEST_F(BlockDialogsTest, RegisteredDialogsAndHelpers) {
    // Static, so that the lambda can count without a capture.
    static int calls = 0;
    registerBlockDialog(50, [](Node *, int fromCommand) {
        // Adding the argument checks two things at once: a total of 1 means one call, and that it
        // received the 1 given to openBlockDialog.
        calls += fromCommand;
        return int(IDOK);
    });
    Node *dataIn = make("rt-DataIn");
    EXPECT_EQ(openBlockDialog(dataIn, 1), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(getDlgNode(), dataIn);
    EXPECT_EQ(getDlgKind(), 50);
    // TearDown does not undo registrations, so the test must remove its own or later tests would
    // get this dialog.
    registerBlockDialog(50, nullptr);

    EXPECT_EQ(countLabeledParams(&kFourType), 4);
    // Only parameters with a label count; the noise block's unlabelled one is left out.
    EXPECT_EQ(countLabeledParams(getNodeGenInfoFromName("noise")), 1);
    EXPECT_STREQ(localizedDlgName("NameVarDlgRes"), "NameVarDlgRes");
    // Blanks around a number are accepted, while an expression or an empty text is not a plain
    // number.
    EXPECT_TRUE(isPlainNumber(" 1.5e3 "));
    EXPECT_FALSE(isPlainNumber("2*pi"));
    EXPECT_FALSE(isPlainNumber(""));
}

} // namespace
