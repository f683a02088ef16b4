// The transfer-function and state-space properties dialog and the Sampling
// Rate dialog on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/linear_dialogs.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

using namespace tn::ui;

namespace {

// Control ids: kRate belongs to the Sampling Rate dialog, the others to the block's properties
// dialog.
constexpr int kNumerator = 355, kDenominator = 357, kGain = 359, kDiscrete = 363, kDT = 364,
              kConvert = 1182, kPolesZeros = 1055, kMFile = 352, kFile = 361, kGroup = 366,
              kIIR = 383, kFIR = 384, kScaled = 1057, kRadix = 1621, kWord = 1622, kRate = 1190;

class LinearDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        // The node list is taken with galloc because TearDown hands it back with gfree.
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        // simSettings is global, so the values found here are put back in TearDown and the fixed
        // time step does not leak into other tests.
        saved = simSettings;
        simSettings.timeStep = simSettings.stepInUse = 0.01;
        // make finds its block types by name, so they must be registered before a test asks for
        // one.
        registerLinearBlocks();
    }
    void TearDown() override {
        // Nodes go first, while the global list and the services are still in place; then the
        // list's items, the list itself and last the services.
        for (Node *node : made)
            deleteNode(node, 0);
        List *nodes = getGlobalNodes();
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        simSettings = saved;
        setAppServices(nullptr);
        // Matrix files leave their A, B, C and D in the interpreter's workspace.
        cintResetAll();
    }
    // Builds a block with its type's default number of inputs and outputs and notes it for
    // deletion in TearDown. The type must be a registered one, as info is used without a check.
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        Node *node = makeNode(info, 0, 0, info->inputs, info->outputs);
        made.push_back(node);
        return node;
    }
    // Gives the block 1/(s + 1). Coefficients run from the highest power down, so the denominator
    // {1, 1} is s + 1. The state-space form is built last because it is derived from the
    // polynomials.
    Node *lag() {
        Node *node = make("transferFunction");
        LinearBlockRecord *r = record(node);
        setDoubleVecSize(&r->numerator, 1);
        r->numerator.values[0] = 1;
        setDoubleVecSize(&r->denominator, 2);
        r->denominator.values[0] = r->denominator.values[1] = 1;
        buildXferFuncStateSpace(node);
        return node;
    }
    static LinearBlockRecord *record(Node *node) {
        return static_cast<LinearBlockRecord *>(node->typeRecord);
    }
    DialogTestServices services;
    SimSettings saved;
    std::vector<Node *> made;
};

TEST_F(LinearDialogsTest, PolynomialsAreShownAndTaken) {
    Node *node = lag();
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Transfer Function Properties");
        EXPECT_EQ(d.itemText(kNumerator), "1 ");
        EXPECT_EQ(d.itemText(kDenominator), "1 1 ");
        EXPECT_EQ(d.itemText(kGroup), "Polynomial Coefficients");
        EXPECT_FALSE(d.isItemEnabled(kFile));
        EXPECT_FALSE(d.isItemEnabled(kDT));
        EXPECT_EQ(d.itemText(kConvert), "Convert S->Z");
        EXPECT_TRUE(d.isItemEnabled(kIIR));
        EXPECT_TRUE(d.isItemEnabled(kFIR));
        // The numerator becomes 2s, now of the denominator's degree, which is allowed and gives
        // the block a direct path: 2s/(s + 1) = 2 - 2/(s + 1), hence D = 2.
        d.type(kNumerator, "2 0");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    LinearBlockRecord *r = record(node);
    ASSERT_EQ(r->numerator.count, 2);
    EXPECT_EQ(r->numerator.values[0], 2);
    // Plain numbers are kept in the record alone; the parameter text appears only once a field
    // holds an expression.
    EXPECT_EQ(node->text, nullptr);
    ASSERT_NE(r->D, nullptr);
    EXPECT_EQ(r->D->elements[0], 2); // 2s/(s+1) feeds through
}

TEST_F(LinearDialogsTest, ExpressionsBecomeTheParameterText) {
    Node *node = lag();
    services.script = [](FakeDlgHandle &d) {
        d.type(kNumerator, "2*[1]");
        d.type(kGain, "0.5");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    ASSERT_NE(node->text, nullptr);
    // Numerator, denominator and gain each end in a semicolon. One expression is enough to store
    // all three, and the untouched denominator goes in as it was shown, trailing blank included.
    EXPECT_STREQ(node->text, "2*[1];1 1 ;0.5;");
    // The record holds the evaluated numerator, 2*[1] = 2, with the gain of 0.5 not multiplied in.
    EXPECT_EQ(record(node)->numerator.values[0], 2);
    // Shown again from the text.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(kNumerator), "2*[1]");
        EXPECT_EQ(d.itemText(kGain), "0.5");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 0);
}

TEST_F(LinearDialogsTest, ALongerNumeratorIsRefused) {
    Node *node = lag();
    services.script = [](FakeDlgHandle &d) {
        // Three terms over the two of s + 1 would make a numerator of higher degree than the
        // denominator.
        d.type(kNumerator, "1 2 3");
        d.pressEnter();
        // A refusal leaves the dialog open with the focus on the offending field, so the script
        // must cancel it itself to let openBlockDialog return.
        EXPECT_FALSE(d.ended());
        EXPECT_EQ(d.focusItem(), kNumerator);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Numerator may not contain more terms than denominator");
    EXPECT_EQ(record(node)->numerator.count, 1);
}

TEST_F(LinearDialogsTest, ConvertGoesToDiscreteAndBack) {
    Node *node = lag();
    services.script = [](FakeDlgHandle &d) {
        // Convert opens the Sampling Rate dialog from inside the click below, and this same script
        // is entered again for it. When it returns, the outer run goes on with the converted
        // values.
        if (d.caption() == "Sampling Rate") {
            EXPECT_EQ(d.itemText(kRate), "0.1");
            d.type(kRate, "0");
            d.pressEnter(); // out of range: asked again
            EXPECT_FALSE(d.ended());
            d.type(kRate, "0.1");
            d.pressEnter();
            return;
        }
        d.click(kConvert);
        EXPECT_EQ(d.buttonState(kDiscrete), 1);
        EXPECT_EQ(d.itemText(kConvert), "Convert Z->S");
        EXPECT_TRUE(d.isItemEnabled(kDT));
        EXPECT_EQ(d.itemText(kDT), "0.1");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    LinearBlockRecord *r = record(node);
    EXPECT_TRUE(r->flags & LINEAR_DISCRETE);
    EXPECT_DOUBLE_EQ(r->delay, 0.1);
    ASSERT_NE(r->A, nullptr);
    // With T = 0.1 and a pole at -1 the Tustin rule gives (1 - 0.05) / (1 + 0.05), about 0.905.
    EXPECT_NEAR(r->A->elements[0], 0.95 / 1.05, 1e-12); // Tustin of -1
    // The polynomials follow: (T/2)(z + 1) / ((1 + T/2) z - (1 - T/2)), normalised.
    ASSERT_EQ(r->numerator.count, 2);
    ASSERT_EQ(r->denominator.count, 2);
    EXPECT_NEAR(r->numerator.values[0], 0.05 / 1.05, 1e-12);
    EXPECT_NEAR(r->numerator.values[1], 0.05 / 1.05, 1e-12);
    EXPECT_NEAR(r->denominator.values[1], -0.95 / 1.05, 1e-12);
    // The one message is the refusal of the rate 0; the conversion itself raises none.
    EXPECT_EQ(services.boxes.size(), 1u);

    services.script = [](FakeDlgHandle &d) {
        // The way back uses the interval kept in the record: (2/0.1) * (0.95/1.05 - 1) /
        // (0.95/1.05 + 1) = 20 * (-0.05) = -1, the pole it started from.
        d.click(kConvert);
        EXPECT_EQ(d.buttonState(kDiscrete), 0);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    EXPECT_FALSE(r->flags & LINEAR_DISCRETE);
    EXPECT_NEAR(r->A->elements[0], -1, 1e-12);
    // Only the product is checked, since scaling the state moves a factor between B and C without
    // changing the transfer function.
    EXPECT_NEAR(r->B->elements[0] * r->C->elements[0], 1, 1e-12);
}

TEST_F(LinearDialogsTest, RootsFixedPointAndFileModes) {
    Node *node = lag();
    services.script = [](FakeDlgHandle &d) {
        d.click(kPolesZeros);
        EXPECT_EQ(d.itemText(kGroup), "Poles and Zeros");
        // An empty list of roots means no zeros, which leaves a constant numerator.
        d.type(kNumerator, "");
        // Roots are written as (real,imaginary). The poles -1 and -2 multiply out to (s + 1)(s +
        // 2) = s^2 + 3s + 2, the three coefficients checked after the dialog.
        d.type(kDenominator, "(-1,0) (-2,0)");
        d.click(kScaled);
        // The radix and word fields take values only after the scaled option was clicked, so that
        // click has to come before the two choices.
        EXPECT_TRUE(d.isItemEnabled(kRadix));
        d.choose(kRadix, 4);
        d.choose(kWord, 12);
        d.pressEnter();
        EXPECT_TRUE(d.ended()) << d.focusItem();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    LinearBlockRecord *r = record(node);
    ASSERT_EQ(r->denominator.count, 3);
    EXPECT_EQ(r->denominator.values[1], 3);
    EXPECT_EQ(r->denominator.values[2], 2);
    EXPECT_TRUE(r->options & LINEAR_OPT_POLES_ZEROS);
    EXPECT_EQ(node->dataType, T_SCALED_INT);
    EXPECT_EQ(r->coeffRadix, 4);
    EXPECT_EQ(r->coeffWord, 12);

    // A state-space block on a text file.
    Node *plant = make("stateSpace");
    // A copy in a folder of the test's own: the name fits the block's name
    // field wherever the checkout lies.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tn_linear_dialog_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "plant.matrices.m").string();
    std::filesystem::copy_file(std::string(TN_TEST_DATA) + "/linear/plant.matrices.m", file,
                               std::filesystem::copy_options::overwrite_existing);
    // The block's name is the path of its matrix file; the dialog then comes up in file mode and
    // shows the path in the file field.
    setNodeName(plant, file.c_str());
    services.script = [file](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "State Space Properties");
        EXPECT_EQ(d.buttonState(kMFile), 1);
        EXPECT_EQ(d.itemText(kFile), file);
        // In file mode the matrices come from the file, so the polynomial fields are greyed.
        EXPECT_FALSE(d.isItemEnabled(kNumerator));
        EXPECT_EQ(d.itemText(380), "2");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(plant, 1), 1);
    ASSERT_NE(record(plant)->A, nullptr);
    EXPECT_EQ(record(plant)->A->rows, 2);
    EXPECT_EQ(services.templates.back(), "State Space Properties");
    // The file must exist until the dialog has been accepted, as its matrices are read from there.
    std::filesystem::remove_all(folder);
}

TEST_F(LinearDialogsTest, FirDesignComesBackAsADiscreteTappedLine) {
    Node *node = lag();
    // The interval fixes the frequencies of the design: Nyquist is pi/0.1, about 31.4 rad/sec, and
    // the first band ends at a tenth of it, about 3.14.
    record(node)->delay = 0.1;
    services.script = [](FakeDlgHandle &d) {
        if (d.caption() == "FIR Filter Properties") {
            EXPECT_EQ(d.itemText(741), "5");
            EXPECT_EQ(d.itemText(1089), "Band Specification (rad/sec)  ");
            ASSERT_EQ(d.comboCount(450), 1); // 0 to a tenth of Nyquist
            // OK stays greyed until a design has succeeded, so pressing Enter before that would
            // not do.
            EXPECT_FALSE(d.isItemEnabled(IDOK));
            d.type(451, "12");
            d.type(452, "0"); // up to Nyquist
            // An upper edge of 0 means that the band has no limit of its own; the list shows it as
            // inf.
            d.type(454, "0");
            d.click(455);
            ASSERT_EQ(d.comboCount(450), 2);
            EXPECT_EQ(d.comboItemText(450, 1), "12.\tinf\t1.\t0");
            // Touching edges are refused at the design.
            d.type(451, "3.14159265358979");
            d.click(455);
            d.click(459);
            EXPECT_FALSE(d.isItemEnabled(IDOK));
            // The band just added stands second in the list, between the first one and that from
            // 12 up. Taking it out restores a gap, and the next design succeeds.
            d.choose(450, 1);
            d.click(456);
            d.click(459);
            EXPECT_TRUE(d.isItemEnabled(IDOK));
            d.pressEnter();
            return;
        }
        // The filter dialog runs inside this click, through the branch above; the checks that
        // follow see the design it handed back.
        d.click(kFIR);
        EXPECT_EQ(d.buttonState(kDiscrete), 1);
        EXPECT_EQ(d.buttonState(1053), 1);
        EXPECT_EQ(d.itemText(kGain), "1");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_NE(std::find(services.boxes.begin(), services.boxes.end(),
                        "Insufficient gap between band 1 end and band 2 start frequency"),
              services.boxes.end());
    LinearBlockRecord *r = record(node);
    EXPECT_TRUE(r->flags & LINEAR_DISCRETE);
    EXPECT_TRUE(r->flags & LINEAR_DESIGNED);
    EXPECT_TRUE(r->options & LINEAR_OPT_TAPPED);
    ASSERT_EQ(r->numerator.count, 5);
    // The design is symmetric: coefficient 0 matches 4 and 1 matches 3, while the middle one
    // stands alone.
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(r->numerator.values[k], r->numerator.values[4 - k], 1e-12);
    // The denominator is as long as the numerator, in keeping with the rule that the numerator may
    // not have more terms.
    EXPECT_EQ(r->denominator.count, 5);
    EXPECT_EQ(r->analysisRows, 2); // the bands, kept in Hz
    // A row of the table takes four numbers, so index 4 is the second band's lower edge: 12
    // rad/sec is about 1.91 Hz. Index 5 is its upper edge, where the open end is stored as -1.
    EXPECT_NEAR(r->analysisTable[4], 12 / (2 * M_PI), 1e-12);
    EXPECT_EQ(r->analysisTable[5], -1);
}

TEST_F(LinearDialogsTest, DifferentiatorTakesOneBand) {
    Node *node = lag();
    services.script = [](FakeDlgHandle &d) {
        if (d.caption() == "FIR Filter Properties") {
            // The filter kind is changed before a band is added, because the limit of one band
            // depends on it.
            d.choose(457, 1);
            d.type(451, "1");
            d.type(452, "2");
            d.click(455);
            // The band already listed is the only one allowed, so the new one is refused and the
            // list stays as it was.
            EXPECT_EQ(d.comboCount(450), 1);
            d.pressEscape();
            return;
        }
        d.click(kFIR);
        // Both dialogs are cancelled, the filter's and then the block's, and the record must still
        // hold its single numerator term.
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Only One Band for Differentiator or Hilbert Transform");
    EXPECT_EQ(record(node)->numerator.count, 1);
}

}  // namespace
