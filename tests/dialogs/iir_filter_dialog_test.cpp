// "IIR Filter Properties" on the fake dialog, alone and opened from the
// transfer-function dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/linear_dialogs.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/iir_design.h"
#include "tarnis32/engine/iir_filter_settings.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace tn::ui;

namespace {

// Exercises the filter design dialog through the fake dialog handle: which controls are live,
// which input is refused and what a finished design stores. run() opens the dialog alone on a
// transfer-function block with a fresh handoff, while one test enters through the
// transfer-function dialog and lets a single script serve both. The block's record carries the
// specification from one opening to the next, and the handoff takes the design result out. Units
// depend on the global isHertz, so the fixture saves and restores it together with the simulation
// settings.
enum : int {
    // Ids are unique only within one dialog: 355 is kDen here and kTfNumerator in the
    // transfer-function dialog.
    kNum = 354, kDen = 355, kMethod = 700, kBand = 701, kCalc = 702, kAttenSpec = 710,
    kOrderSpec = 711, kAttenLabel = 725, kOrder = 741, kRipple = 743, kEpsilon = 745,
    kLowAtten = 810, kHighAttenFreq = 816, kFrame = 817, kLowCutoff = 819, kHighCutoff = 820,
    kLowAttenFreq = 821, kDecibels = 910, kGain = 1010, kHighAtten = 1011, kRippleChoice = 1013,
    kEpsilonChoice = 1014,
    // The transfer-function dialog.
    kTfNumerator = 355, kTfDenominator = 357, kTfGain = 359, kTfDiscrete = 363, kTfIir = 383,
};
// Also tells the two dialogs apart when one script serves both.
constexpr const char *kCaption = "IIR Filter Properties";

class IirFilterDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        // These are program-wide globals that the tests change, so they are kept here and put back
        // in TearDown. Starting with isHertz at 0 makes the frequencies rad/s unless a test says
        // otherwise.
        saved = simSettings;
        savedHertz = isHertz;
        isHertz = 0;
        simSettings.timeStep = simSettings.stepInUse = 0.01;
        registerLinearBlocks();
        node = makeNode(getNodeGenInfoFromName("transferFunction"), 0, 0, 1, 1);
    }
    void TearDown() override {
        deleteNode(node, 0);
        List *nodes = getGlobalNodes();
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        simSettings = saved;
        isHertz = savedHertz;
        setAppServices(nullptr);
    }
    LinearBlockRecord *record() { return static_cast<LinearBlockRecord *>(node->typeRecord); }
    // Runs the dialog alone with the script; its result.
    int run(std::function<void(FakeDlgHandle &)> script, bool discrete = false, double T = 1) {
        // A new handoff for each run, so an empty numerator afterwards shows that this run
        // designed nothing.
        handoff = IirHandoff{};
        handoff.discrete = discrete;
        handoff.sampleTime = T;
        services.script = [script](FakeDlgHandle &d) {
            // A failed assertion leaves only the lambda: with a wrong caption the script is
            // skipped, but run() still goes on and returns a result.
            ASSERT_EQ(d.caption(), kCaption);
            script(d);
        };
        return runIirFilterDialog(node, &handoff);
    }
    // Reads the field as a number, so that "2." and "2" compare equal. Empty text reads as 0.
    static double value(FakeDlgHandle &d, int id) { return std::strtod(d.itemText(id).c_str(), nullptr); }

    DialogTestServices services;
    SimSettings saved;
    uint8_t savedHertz = 0;
    Node *node = nullptr;
    IirHandoff handoff;
};

// One session walks through the states in order, and later steps rely on earlier choices: band
// stop, for instance, is still selected when the order field is checked at the end.
TEST_F(IirFilterDialogTest, ControlsFollowMethodBandAndSpecification) {
    EXPECT_EQ(run([](FakeDlgHandle &d) {
                  // A block never designed opens with the defaults.
                  EXPECT_EQ(d.itemText(kOrder), "1");
                  EXPECT_EQ(d.focusItem(), kOrder);
                  EXPECT_EQ(d.comboSelection(kMethod), 0);
                  EXPECT_EQ(d.comboItemText(kMethod, 3), "Inverse Chebyshev");
                  EXPECT_EQ(d.comboSelection(kBand), 0);
                  EXPECT_EQ(d.buttonState(kOrderSpec), 1);
                  EXPECT_EQ(value(d, kLowCutoff), 1.0);
                  EXPECT_EQ(value(d, kHighCutoff), 10.0);
                  EXPECT_EQ(value(d, kLowAttenFreq), 1.5);
                  EXPECT_EQ(value(d, kHighAttenFreq), 9.5);
                  EXPECT_EQ(d.itemText(kFrame), "Frequency Specifications (rads/sec)");
                  EXPECT_TRUE(d.isItemEnabled(kLowCutoff));
                  // The opening band has a single edge and uses the low cutoff alone; the high one
                  // shows its default but stays disabled.
                  EXPECT_FALSE(d.isItemEnabled(kHighCutoff));
                  EXPECT_FALSE(d.isItemEnabled(kLowAttenFreq)); // Butterworth by order
                  EXPECT_FALSE(d.isItemEnabled(kGain));
                  // The sum is 0 only when neither button is set: the opening method asks for no
                  // ripple or epsilon.
                  EXPECT_EQ(d.buttonState(kRippleChoice) + d.buttonState(kEpsilonChoice), 0);
                  EXPECT_FALSE(d.isItemEnabled(kEpsilonChoice));

                  d.click(kAttenSpec);
                  EXPECT_FALSE(d.isItemEnabled(kOrder));
                  EXPECT_TRUE(d.isItemEnabled(kLowAttenFreq));
                  EXPECT_TRUE(d.isItemEnabled(kLowAtten));
                  EXPECT_FALSE(d.isItemEnabled(kHighAtten));
                  EXPECT_TRUE(d.isItemEnabled(kDecibels));

                  // Bessel is designed by order only.
                  d.choose(kMethod, IIR_BESSEL);
                  // The attenuation specification chosen above cannot stand for Bessel, so the
                  // dialog goes back to the order by itself.
                  EXPECT_EQ(d.buttonState(kOrderSpec), 1);
                  EXPECT_FALSE(d.isItemEnabled(kAttenSpec));
                  EXPECT_TRUE(d.isItemEnabled(kOrder));
                  EXPECT_FALSE(d.isItemEnabled(kLowAtten));

                  // Inverse Chebyshev: attenuations always, ripple with the
                  // attenuation specification (labelled Ripple there).
                  d.choose(kMethod, IIR_INVERSE_CHEBYSHEV);
                  EXPECT_EQ(d.itemText(kAttenSpec), "Ripple");
                  EXPECT_TRUE(d.isItemEnabled(kAttenSpec));
                  EXPECT_TRUE(d.isItemEnabled(kLowAtten));
                  EXPECT_FALSE(d.isItemEnabled(kRippleChoice));
                  d.click(kAttenSpec);
                  EXPECT_TRUE(d.isItemEnabled(kRippleChoice));
                  // Epsilon is preselected as soon as the pair becomes live, and only the field of
                  // the chosen button can be edited.
                  EXPECT_EQ(d.buttonState(kEpsilonChoice), 1);
                  EXPECT_TRUE(d.isItemEnabled(kEpsilon));
                  EXPECT_FALSE(d.isItemEnabled(kRipple));
                  d.click(kRippleChoice);
                  EXPECT_EQ(d.buttonState(kEpsilonChoice), 0);
                  EXPECT_TRUE(d.isItemEnabled(kRipple));
                  EXPECT_FALSE(d.isItemEnabled(kEpsilon));

                  // Band stop has two edges, so the fields of the high side join those of the low
                  // side.
                  d.choose(kBand, IIR_BAND_STOP);
                  EXPECT_TRUE(d.isItemEnabled(kHighCutoff));
                  EXPECT_TRUE(d.isItemEnabled(kHighAttenFreq));
                  EXPECT_TRUE(d.isItemEnabled(kHighAtten));

                  d.click(kDecibels);
                  EXPECT_EQ(d.itemText(kAttenLabel), "Attenuation (dB):");
                  EXPECT_EQ(d.itemText(kRippleChoice), "Ripple (dB):");
                  d.click(kDecibels);
                  EXPECT_EQ(d.itemText(kAttenLabel), "Attenuation:");

                  // Leaving the order field: at least 1, even for two edges.
                  d.choose(kMethod, IIR_BUTTERWORTH);
                  d.click(kOrderSpec);
                  // The band is still band stop, which needs an even order, so the odd 5 is
                  // lowered to 4.
                  d.type(kOrder, "5");
                  d.leave(kOrder);
                  EXPECT_EQ(d.itemText(kOrder), "4");
                  // 0 is raised to 1 and stays there although 1 is odd. The message list below
                  // therefore holds one entry for each of the three corrected fields and no second
                  // complaint about an even order.
                  d.type(kOrder, "0");
                  d.leave(kOrder);
                  EXPECT_EQ(d.itemText(kOrder), "1");
                  d.type(kGain, "-2");
                  d.leave(kGain);
                  EXPECT_EQ(d.itemText(kGain), "1");
                  d.pressEscape();
              }),
              0);
    EXPECT_EQ(services.boxes,
              (std::vector<std::string>{"Filter Order for BandPass/BandStop must be even",
                                        "Filter Order must be >= 1", "Gain must be > 0"}));
    // 0 is what the record of a block never designed holds, even though the dialog shows order 1
    // for it.
    EXPECT_EQ(record()->analysisInts[FILTER_INT_ORDER], 0); // Cancel keeps the record
}

// Every failed check keeps the dialog open on Done, names the problem and
// leaves the record as it was.
TEST_F(IirFilterDialogTest, FailedChecksKeepTheDialogOpen) {
    // set brings a freshly opened dialog into the bad state, message is the complete text of the
    // expected box, and focus is the field that must have the focus after the refusal.
    struct Case {
        const char *name;
        bool discrete;
        double T;
        std::function<void(FakeDlgHandle &)> set;
        std::string message;
        int focus;
    };
    // In the first case a sample time of 0.01 gives a Nyquist frequency of 1 / (2 * 0.01) = 50 Hz,
    // so a cutoff of exactly 50 is already refused.
    const std::vector<Case> cases = {
        {"cutoff at Nyquist", true, 0.01, [](FakeDlgHandle &d) { d.type(kLowCutoff, "50"); },
         "Frequency must be < Nyquist Frequency (50 Hz)", kLowCutoff},
        {"no cutoff", false, 1, [](FakeDlgHandle &d) { d.type(kLowCutoff, "0"); },
         "Cutoff Frequency must be > 0", kLowCutoff},
        {"odd band-pass order", false, 1,
         [](FakeDlgHandle &d) {
             d.choose(kBand, IIR_BAND_PASS);
             // The script does not leave the field, so the correction to an even order does not
             // happen and Done meets the 3 itself.
             d.type(kOrder, "3");
         },
         "Filter Order for BandPass must be even", kOrder},
        {"low-pass attenuation below cutoff", false, 1,
         [](FakeDlgHandle &d) {
             d.click(kAttenSpec);
             // 0.5 lies below the opening cutoff of 1, on the side that a low-pass filter lets
             // through.
             d.type(kLowAttenFreq, "0.5");
         },
         "Attenuation Frequency for LowPass must be higher than the Cutoff frequency", kLowAttenFreq},
        {"high-pass attenuation above cutoff", false, 1,
         [](FakeDlgHandle &d) {
             d.choose(kBand, IIR_HIGH_PASS);
             d.click(kAttenSpec);
             // 12 is above both opening cutoffs, 1 and 10, so it cannot lie in the stop band of a
             // high-pass filter.
             d.type(kHighAttenFreq, "12");
         },
         "Attenuation Frequency for HighPass must be < Cutoff", kHighAttenFreq},
        {"band-pass cutoffs outside", false, 1,
         [](FakeDlgHandle &d) {
             d.choose(kBand, IIR_BAND_PASS);
             d.click(kAttenSpec);
             // The opening cutoffs 1 and 10 would have to lie between the attenuation frequencies
             // 2 and 20. 10 does, but 1 is below 2, so the low attenuation frequency gets the
             // focus.
             d.type(kLowAttenFreq, "2");
             d.type(kHighAttenFreq, "20");
         },
         "Cutoff Frequencies for bandpass lie between Attenuation frequencies", kLowAttenFreq},
        {"linear attenuation of 1", false, 1,
         [](FakeDlgHandle &d) {
             d.click(kAttenSpec);
             // A factor of 1 attenuates nothing, and 20 * log10(1) = 0 dB, so this case and the
             // next one test the same limit in the two units.
             d.type(kLowAtten, "1");
         },
         "Attenuation must be > 1", kLowAtten},
        {"decibel attenuation of 0", false, 1,
         [](FakeDlgHandle &d) {
             d.click(kAttenSpec);
             d.click(kDecibels);
             d.type(kLowAtten, "0");
         },
         "Attenuation must be > 0 dB", kLowAtten},
        {"Chebyshev without epsilon", false, 1,
         [](FakeDlgHandle &d) { d.choose(kMethod, IIR_CHEBYSHEV); },
         " Epsilon must be > 0 ", kEpsilon},
        {"ripple over the pass-band gain", false, 1,
         [](FakeDlgHandle &d) {
             d.choose(kMethod, IIR_CHEBYSHEV);
             d.click(kRippleChoice);
             // No gain is typed, so the ripple of 2 is measured against the gain the dialog opened
             // with.
             d.type(kRipple, "2");
         },
         "Ripple must be < PassBand gain", kRipple},
        {"ripple over the attenuation", false, 1,
         [](FakeDlgHandle &d) {
             d.choose(kMethod, IIR_CHEBYSHEV);
             d.click(kAttenSpec);
             d.click(kDecibels);
             d.click(kRippleChoice);
             // With both values in decibels, a ripple of 3 exceeds the attenuation of 2. The
             // ripple field gets the focus, although the attenuation was typed last.
             d.type(kRipple, "3");
             d.type(kLowAtten, "2");
         },
         "Ripple must be < Attenuation", kRipple},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Enter and Calc Filter go through the same checks, so after clearing, a case must leave
        // exactly two equal messages.
        services.boxes.clear();
        // Hz for the discrete case, whose message gives its limit in Hz, and rad/s for the
        // continuous ones.
        isHertz = c.discrete ? 1 : 0;
        EXPECT_EQ(run(
                      [&c](FakeDlgHandle &d) {
                          c.set(d);
                          d.pressEnter();
                          EXPECT_FALSE(d.ended());
                          EXPECT_EQ(d.focusItem(), c.focus);
                          EXPECT_EQ(d.itemText(kNum), ""); // nothing designed
                          d.click(kCalc);                  // the same refusal
                          d.pressEscape();
                      },
                      c.discrete, c.T),
                  0);
        EXPECT_EQ(services.boxes, (std::vector<std::string>{c.message, c.message}));
        // A refusal must leave no trace in either place a design could go: the block's record and
        // the handoff to the calling dialog.
        EXPECT_EQ(record()->analysisInts[FILTER_INT_ORDER], 0);
        EXPECT_EQ(handoff.numerator, "");
    }
}

// A design that passed goes through the transfer-function dialog into the
// block; the specification stays in the record.
TEST_F(IirFilterDialogTest, ADesignReachesTheBlockThroughItsDialog) {
    // The script runs twice, nested: the click on kTfIir in the transfer-function dialog opens the
    // filter dialog, which runs the same script again and takes the first branch by its caption.
    services.script = [](FakeDlgHandle &d) {
        if (d.caption() == kCaption) {
            d.choose(kMethod, IIR_CHEBYSHEV);
            d.click(kAttenSpec);
            d.type(kLowAttenFreq, "2");
            d.type(kLowAtten, "10");
            d.click(kRippleChoice);
            d.type(kRipple, "0.1");
            d.type(kGain, "2");
            d.pressEnter(); // Done designs when Calc Filter was not used
            EXPECT_TRUE(d.ended());
            // Without this return the transfer-function steps below would run on the filter
            // dialog.
            return;
        }
        EXPECT_TRUE(d.isItemEnabled(kTfIir));
        d.click(kTfIir);
        // The click comes back only after the filter dialog has closed, so the gain of 2 is
        // already in this field, written with a trailing point.
        EXPECT_EQ(d.itemText(kTfGain), "2.");
        EXPECT_EQ(d.buttonState(kTfDiscrete), 0);
        d.pressEnter();
    };
    ASSERT_EQ(openBlockDialog(node, 1), 1);
    LinearBlockRecord *r = record();
    // The same request straight to the design.
    double ripple = 0.1, epsilon = 0;
    int order = 0;
    IirFilterRequest request;
    // The request repeats what the script typed and takes the cutoffs from the dialog's defaults.
    // The width of 1 equals the distance from the cutoff 1 to the attenuation frequency 2.
    request.method = IIR_CHEBYSHEV;
    request.lowCutoff = 1;
    request.highCutoff = 10;
    request.width = 1;
    request.attenuation = 10;
    request.ripple = &ripple;
    request.epsilon = &epsilon;
    request.order = &order;
    request.gain = 2;
    const char *text = designIirFilter(request);
    std::vector<double> den;
    // The design returns two strings in one buffer, the second starting right after the terminator
    // of the first. Skipping the first leads to the denominator's coefficients, separated by
    // blanks.
    for (const char *p = text + std::strlen(text) + 1; *p;) {
        char *end = nullptr;
        den.push_back(std::strtod(p, &end));
        if (end == p) break;
        p = end;
        // Blanks are skipped here so that the loop condition sees the terminator. After a trailing
        // blank strtod would find no number, yet a 0 would already have been added as one more
        // coefficient.
        while (*p == ' ')
            ++p;
    }
    // This has to stop the test on a mismatch, because the loop below indexes den by the record's
    // count.
    ASSERT_EQ(r->denominator.count, int(den.size()));
    // The tolerance is relative to the coefficient, so large and small ones are held to the same
    // precision and a zero must match exactly.
    for (int i = 0; i < r->denominator.count; ++i)
        EXPECT_NEAR(r->denominator.values[i], den[size_t(i)], 1e-12 * std::fabs(den[size_t(i)]));
    EXPECT_EQ(r->gain, 2);
    EXPECT_TRUE(r->flags & LINEAR_DESIGNED);
    EXPECT_EQ(r->analysisInts[FILTER_INT_ORDER], order);
    EXPECT_EQ(r->analysisInts[FILTER_INT_METHOD], IIR_CHEBYSHEV);
    EXPECT_EQ(r->iirSpecMethod, FILTER_SPEC_ATTENUATION);
    EXPECT_EQ(r->iirRippleChoice, FILTER_CHOICE_RIPPLE);
    // The script gave a ripple, but the record also holds the epsilon that the design worked out
    // from it.
    EXPECT_NEAR(r->iirEpsilon, epsilon, 1e-12);
    EXPECT_EQ(r->analysisReals[FILTER_LOW_ATTEN], 10);
    // Set by hand, after the flags were checked, so that the label spells out the band and the
    // method. Its "1rad/sec" is the cutoff.
    r->flags |= LINEAR_SHOW_METHOD;
    EXPECT_EQ(filterBlockLabel(r), std::to_string(order) + " state 1rad/sec Low Pass Chebyshev");
}

// The decibels choice and the attenuation specification reopen as stored;
// frequencies stored in rad/s reopen in Hz under the Hz preference.
TEST_F(IirFilterDialogTest, ChoicesAndUnitsReopen) {
    // The first run stores a design made in rad/s. The second opens the same record under the Hz
    // preference, changes it and cancels.
    ASSERT_EQ(run([](FakeDlgHandle &d) {
                  d.choose(kMethod, IIR_INVERSE_CHEBYSHEV);
                  d.click(kAttenSpec);
                  d.click(kDecibels);
                  // 2 * pi rad/s is 1 Hz, and the attenuation frequency below, 4 * pi, is 2 Hz, so
                  // the converted fields can be checked against whole numbers.
                  d.type(kLowCutoff, "6.283185307179586");
                  d.type(kLowAttenFreq, "12.566370614359172");
                  d.type(kLowAtten, "40");
                  d.type(kEpsilon, "0.5");
                  d.click(kCalc);
                  EXPECT_NE(d.itemText(kNum), "");
                  d.pressEnter();
              }),
              1);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    EXPECT_EQ(record()->iirDecibels, 1);
    // A clear LINEAR_OPT_H marks the stored frequencies as rad/s, which the second run needs to
    // know in order to convert them.
    EXPECT_FALSE(record()->options & LINEAR_OPT_H);
    isHertz = 1;
    EXPECT_EQ(run([](FakeDlgHandle &d) {
                  EXPECT_EQ(d.buttonState(kDecibels), 1);
                  EXPECT_EQ(d.itemText(kAttenLabel), "Attenuation (dB):");
                  EXPECT_EQ(d.comboSelection(kMethod), IIR_INVERSE_CHEBYSHEV);
                  EXPECT_EQ(d.buttonState(kAttenSpec), 1);
                  EXPECT_EQ(d.buttonState(kEpsilonChoice), 1);
                  EXPECT_EQ(d.itemText(kFrame), "Frequency Specifications (Hz)");
                  // Divided by 2 * pi, the stored frequency may differ in the last digits, hence
                  // the tolerance. The attenuation below is not converted and must match exactly.
                  EXPECT_NEAR(value(d, kLowCutoff), 1, 1e-12);
                  EXPECT_NEAR(value(d, kLowAttenFreq), 2, 1e-12);
                  EXPECT_EQ(value(d, kLowAtten), 40);
                  // Calc, then Cancel: the record keeps what Done stored.
                  d.type(kLowAtten, "60");
                  // Calc Filter designs with 60 while the dialog is open but does not write the
                  // specification to the record; that is left to Done.
                  d.click(kCalc);
                  d.pressEscape();
              }),
              0);
    LinearBlockRecord *r = record();
    EXPECT_EQ(r->analysisReals[FILTER_LOW_ATTEN], 40);
    // Showing the values in Hz must not rewrite them: the cutoff is still 2 * pi, and the unit
    // flag checked next is still clear.
    EXPECT_NEAR(r->analysisReals[FILTER_LOW_CUTOFF], 6.283185307179586, 1e-12);
    EXPECT_FALSE(r->options & LINEAR_OPT_H);
}

} // namespace
