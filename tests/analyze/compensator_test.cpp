// Compensator design: the dialog's lists, Replot with the product of the
// gains, OK handing the design to the program's compensator block.
#include "analyze_fixture.h"

#include "analyze/compensator.h"
#include "analyze/responses.h"
#include "analyze/rlocus.h"
#include "analyze/xfer.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/model/node_record_types.h"

#include <cmath>

namespace {

using anl::Complex;
using anltest::AnalyzeFixture;
using tn::ui::FakeDlgHandle;

// Each test starts from the same two-state plant and runs its steps from a dialog script.
class CompensatorTest : public AnalyzeFixture {
  protected:
    // The matrices are stored column by column, so elements 0 and 3 of the 2 by 2 matrix are its
    // diagonal. With b all ones and c = (1, -1) the output is 1/(s + 1) - 1/(s + 2), which equals
    // 1/((s + 1)(s + 2)). The entries not written here, d among them, have to be zero for that.
    void SetUp() override {
        AnalyzeFixture::SetUp();
        tarnisInternalRequest(4, 0);
        anl::registerTemplates();
        // The plant: 1 / ((s + 1)(s + 2)) as the transfer function keeps it.
        a = matDecl(2, 2);
        b = matDecl(2, 1);
        c = matDecl(1, 2);
        d = matDecl(1, 1);
        a->elements[0] = -1;
        a->elements[3] = -2;
        b->elements[0] = b->elements[1] = 1;
        c->elements[0] = 1;
        c->elements[1] = -1;
    }
    void TearDown() override {
        // The test owns the four matrices: timeToFrequency reads them and leaves the freeing to
        // the caller.
        for (MATRIX *m : {a, b, c, d}) gfree(m);
        tarnisInternalRequest(4, 0);
        AnalyzeFixture::TearDown();
    }
    // Copies the texts of a list while the dialog is open, so it has to be called from within a
    // script.
    std::vector<std::string> lines(FakeDlgHandle &dlg, int id) {
        std::vector<std::string> out;
        for (int i = 0; i < dlg.comboCount(id); ++i) out.push_back(dlg.comboItemText(id, i));
        return out;
    }
    MATRIX *a, *b, *c, *d;
};

TEST_F(CompensatorTest, AddedRootsAreListedAsComplexNumbersAndCancelHandsNothing) {
    std::vector<std::string> zeros, plant;
    // The script runs inside timeToFrequency, so what it sees is stored in the captured vectors
    // and compared after the call returns.
    dialogs.script = [&](FakeDlgHandle &dlg) {
        plant = lines(dlg, 1022);
        EXPECT_EQ(dlg.itemText(1023), "1");
        dlg.type(1021, "(-1,2)");
        dlg.click(303);
        dlg.type(1021, "-3");
        dlg.click(303);
        zeros = lines(dlg, 107);
        // Choosing a line copies its text back to the entry field, and the delete button then acts
        // on that chosen line.
        dlg.choose(107, 0);
        EXPECT_EQ(dlg.itemText(1021), "(-1,2)");
        dlg.click(304); // the first goes
        EXPECT_EQ(lines(dlg, 107), std::vector<std::string>{"(-3,0)"});
        dlg.click(IDCANCEL);
    };
    timeToFrequency(a, b, c, d, nullptr, nullptr, nullptr, 2);
    EXPECT_EQ(zeros, (std::vector<std::string>{"(-1,2)", "(-3,0)"}));
    ASSERT_EQ(plant.size(), 2u);
    EXPECT_NE(plant[0].find("\t("), std::string::npos) << plant[0];
    EXPECT_EQ(getCompensatorDesignRecord(), 0);
}

TEST_F(CompensatorTest, ReplotDrawsThePlantTimesTheCompensatorGainAndLeavesThePlantAlone) {
    std::vector<double> magnitudes;
    dialogs.script = [&](FakeDlgHandle &dlg) {
        // Each Replot opens the margins box while this script is still running, and the script is
        // entered again for it. It must close that box and return, or it would go on to type a
        // gain into the wrong dialog.
        if (dlg.hasItem(1032)) { // the margins of a Replot
            dlg.click(IDOK);
            return;
        }
        dlg.type(1023, "0");
        dlg.click(302);
        // The first point is the lowest frequency. It is read at once because the next Replot
        // replaces the last curve.
        magnitudes.push_back(anl::lastCurve().second.front());
        dlg.type(1023, "2");
        dlg.click(302);
        magnitudes.push_back(anl::lastCurve().second.front());
        dlg.click(IDCANCEL);
    };
    timeToFrequency(a, b, c, d, nullptr, nullptr, nullptr, 2);
    ASSERT_EQ(magnitudes.size(), 2u);
    // |G(0.1 j)| of the plant is about 0.5; a gain of 0 then 2 draws 0 and twice it.
    EXPECT_EQ(magnitudes[0], 0);
    // In numbers 1 / (1.00499 * 2.00250) = 0.4969, so the gain of 2 must draw 0.9938.
    double plant = 1 / (std::abs(Complex(1, 0.1)) * std::abs(Complex(2, 0.1)));
    EXPECT_NEAR(magnitudes[1], 2 * plant, 1e-12);
    // The stored plant still has its own gain of 1, so repeated Replots do not pile up the
    // compensator gains.
    EXPECT_NEAR(anl::lastTransferFunction().gain, 1, 1e-9);
    EXPECT_NE(anl::rememberedPlot(anl::BODE_PHASE), nullptr);
    EXPECT_NE(anl::rememberedPlot(anl::ROOT_LOCUS), nullptr);
    EXPECT_EQ(anl::lastRootLocus().branch.size(), 2u);
}

TEST_F(CompensatorTest, OkHandsTheDesignToTheCompensatorBlock) {
    dialogs.script = [](FakeDlgHandle &dlg) {
        dlg.type(1020, "-10");
        // The same button adds a pole or a zero. The counts of one each below show that the second
        // click does not add the pole again.
        dlg.click(303);
        dlg.type(1021, "-1");
        dlg.click(303);
        dlg.type(1023, "5");
        dlg.click(IDOK);
    };
    timeToFrequency(a, b, c, d, nullptr, nullptr, nullptr, 2);
    // The record comes back as an integer, 0 when there is no design, and is cast to the structure
    // both sides share.
    auto *design = reinterpret_cast<const PoleZeroDesign *>(getCompensatorDesignRecord());
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->poles.count, 1);
    EXPECT_EQ(design->zeros.count, 1);
    EXPECT_EQ(design->gain, 5);
    // What command 255 does with it: (s + 1) / (s + 10) with gain 5.
    Node *made = placeCompensatorBlock(design);
    ASSERT_NE(made, nullptr);
    auto *r = static_cast<LinearBlockRecord *>(made->typeRecord);
    // The block keeps its coefficients with the highest power first, so {1, 10} is s + 10. The
    // add-on's own polynomials run the other way, constant term first.
    ASSERT_EQ(r->numerator.count, 2);
    ASSERT_EQ(r->denominator.count, 2);
    EXPECT_EQ(r->numerator.values[0], 1);
    EXPECT_EQ(r->numerator.values[1], 1);
    EXPECT_EQ(r->denominator.values[0], 1);
    EXPECT_EQ(r->denominator.values[1], 10);
    EXPECT_EQ(r->gain, 5);
    // The program clearing its compensator empties the design.
    analyzeEvent(256, nullptr);
    EXPECT_EQ(anl::compensatorDesign().poleCount, 0);
    EXPECT_EQ(anl::compensatorDesign().gain, 1);
}

} // namespace
