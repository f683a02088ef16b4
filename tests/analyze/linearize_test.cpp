// Linearization of real diagrams between reference tabs: the matrices, the
// order of the states, the references found or chosen, the failures, and
// the Linearize command's m-file run by GNU Octave.
#include "analyze_fixture.h"

#include "analyze/lin.h"
#include "analyze/xfer.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using anltest::AnalyzeFixture;
namespace fs = std::filesystem;
using tn::ui::FakeDlgHandle;

std::string data(const char *name) { return std::string(TN_TEST_DATA) + "/" + name; }

class LinearizeTest : public AnalyzeFixture {
  protected:
    double at(MATRIX *m, int i, int j) { return m->elements[i + j * m->rows]; }
    void expectSystem(std::vector<std::vector<double>> a, std::vector<double> b,
                      std::vector<double> c, double d) {
        const anl::LinearSystem &s = anl::linearSystem();
        ASSERT_EQ(s.states, int(b.size()));
        for (int i = 0; i < s.states; ++i) {
            for (int j = 0; j < s.states; ++j)
                EXPECT_NEAR(at(s.A, i, j), a[size_t(i)][size_t(j)], 1e-6) << "A " << i << j;
            EXPECT_NEAR(at(s.B, i, 0), b[size_t(i)], 1e-6) << "B " << i;
            EXPECT_NEAR(at(s.C, 0, i), c[size_t(i)], 1e-6) << "C " << i;
        }
        EXPECT_NEAR(at(s.D, 0, 0), d, 1e-6);
    }
    Wart *inputTab(const char *block, int n) {
        return static_cast<Wart *>(named(block)->inputs.items[n - 1]);
    }
    Wart *outputTab(const char *block, int n) {
        return static_cast<Wart *>(named(block)->outputs.items[n - 1]);
    }
};

TEST_F(LinearizeTest, AnIntegratorFedBackByAGainGivesItsPoleWithTheReferencesFound) {
    load(data("analyze/gain_loop.tnx"));
    select({"sum", "x", "k"});
    double period = -1;
    ASSERT_EQ(anl::linearize(1, &period), 1) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0]);
    EXPECT_EQ(period, 0);
    expectSystem({{-2}}, {1}, {1}, 0);
    // The references found at the selection's boundary are shown highlighted.
    EXPECT_TRUE(tnIsWartHighlighted(inputTab("out", 1)));
    for (Node *b : {named("sum"), named("x"), named("k")}) EXPECT_FALSE(b->flags & NF_MARK);
    linResetRefPoints();
    EXPECT_FALSE(tnIsWartHighlighted(inputTab("out", 1)));
}

TEST_F(LinearizeTest, StatesFollowTheBlockIdsAndTheTransferFunctionFollows) {
    load(data("analyze/reversed_ids.tnx"));
    select({"first", "second"});
    ASSERT_EQ(anl::linearize(1, nullptr), 1);
    expectSystem({{0, 1}, {0, 0}}, {0, 1}, {1, 0}, 0);
    // Transfer Function Info: 1 / s^2, both poles exactly at 0.
    dialogs.script = [](FakeDlgHandle &d) { d.click(IDOK); };
    EXPECT_EQ(analyzeCmd(243), 1);
    const anl::TransferFunction &tf = anl::lastTransferFunction();
    ASSERT_EQ(tf.poles.size(), 2u);
    EXPECT_EQ(tf.poles[0], anl::Complex(0, 0));
    EXPECT_NEAR(tf.gain, 1, 1e-6);
    EXPECT_EQ(dialogs.templates, (std::vector<std::string>{"TRANSFERINFO_BOX", "POLEZERO_BOX"}));
}

TEST_F(LinearizeTest, TheFailuresSayWhatIsMissing) {
    load(data("analyze/gain_loop.tnx"));
    select({"k"});
    EXPECT_EQ(anl::linearize(1, nullptr), 0);
    EXPECT_TRUE(boxSaid("No blocks with state in selection"));
    dialogs.boxes.clear();
    // Everything selected: nothing outside drives the selection.
    select({"u", "sum", "x", "k"});
    EXPECT_EQ(anl::linearize(1, nullptr), 0);
    EXPECT_TRUE(boxSaid("No input reference block."));
    dialogs.boxes.clear();
    select({"u", "sum", "x", "k", "out"});
    EXPECT_EQ(anl::linearize(1, nullptr), 0);
    EXPECT_TRUE(boxSaid("No output reference block."));
}

TEST_F(LinearizeTest, ChosenReferencesToggleAndReplaceEachOther) {
    load(data("analyze/gain_loop.tnx"));
    select({"sum", "x"});
    // Output candidates: the inputs fed by the selection from outside it.
    Wart *display = inputTab("out", 1), *gain = inputTab("k", 1);
    selLinRefPoint(display);
    EXPECT_TRUE(tnIsWartHighlighted(display));
    selLinRefPoint(gain); // replaces the first
    EXPECT_FALSE(tnIsWartHighlighted(display));
    EXPECT_TRUE(tnIsWartHighlighted(gain));
    selLinRefPoint(gain); // a second click removes it
    EXPECT_FALSE(tnIsWartHighlighted(gain));
    // A tab that is neither beeps and changes nothing.
    selLinRefPoint(outputTab("x", 1));
    EXPECT_FALSE(tnIsWartHighlighted(outputTab("x", 1)));
    // The gain's output drives the selection: an input reference of its own.
    selLinRefPoint(gain);
    selLinRefPoint(outputTab("k", 1));
    EXPECT_TRUE(tnIsWartHighlighted(outputTab("k", 1)));
    ASSERT_EQ(anl::linearize(1, nullptr), 1);
    // From the gain's output (perturbed) to its input: dx/dt = u + w, y = x.
    expectSystem({{0}}, {1}, {1}, 0);
}

// A chosen reference whose block was deleted is dropped unread: the
// references are found again.
TEST_F(LinearizeTest, AReferenceWhoseBlockWentIsForgotten) {
    load(data("analyze/gain_loop.tnx"));
    select({"sum", "x", "k"});
    selLinRefPoint(inputTab("out", 1));
    ASSERT_TRUE(tnIsWartHighlighted(inputTab("out", 1)));
    Node *gone = named("out");
    deleteNode(gone, 1);
    NodeGenInfo *display = getNodeGenInfoFromName("display");
    ASSERT_NE(display, nullptr);
    Node *again = makeNode(display, 0, 0, -1, -1);
    nodeConnect(named("x"), 1, 0, again, 1, 1);
    ASSERT_EQ(anl::linearize(1, nullptr), 1);
    expectSystem({{-2}}, {1}, {1}, 0);
}

TEST_F(LinearizeTest, DiscreteBlocksOfDifferentRatesAreReported) {
    load(data("analyze/gain_loop.tnx"));
    NodeGenInfo *row = getNodeGenInfoFromName("transferFunction");
    ASSERT_NE(row, nullptr);
    Node *first = makeNode(row, 0, 0, -1, -1), *second = makeNode(row, 0, 0, -1, -1);
    setNodeName(first, "tf1");
    setNodeName(second, "tf2");
    for (auto [node, rate] : {std::pair{first, 0.1}, std::pair{second, 0.2}}) {
        auto *r = static_cast<LinearBlockRecord *>(node->typeRecord);
        ASSERT_NE(r, nullptr);
        r->flags |= LINEAR_DISCRETE;
        r->sampleTime = rate;
    }
    select({"x", "tf1"});
    selLinRefPoint(inputTab("out", 1));
    EXPECT_FALSE(boxSaid("differing sampling rates"));
    select({"x", "tf1", "tf2"});
    selLinRefPoint(inputTab("out", 1));
    EXPECT_TRUE(boxSaid("Attempt to analyze discrete subsystem with differing sampling rates"));
}

// The mass-spring-damper of the solver tests: m x'' = F - k x - c v with
// m = 2, k = 8, c = 1, linearized from F / m to x.
TEST_F(LinearizeTest, TheLinearizeCommandWritesAnMFileOctaveRuns) {
    fs::copy_file(data("solver/mass_spring_damper.tnx"), dir / "plant.tnx");
    load((dir / "plant.tnx").string());
    select({"x", "v", "spring", "damper", "springDamper", "a"});
    std::string shownName;
    dialogs.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(208), BST_CHECKED); // the screen at first
        d.click(207);
        shownName = d.itemText(101);
        d.type(101, "");
        d.click(IDOK); // an empty file name beeps and stays
        EXPECT_FALSE(d.ended());
        d.type(101, "sys.m");
        d.click(IDOK);
    };
    EXPECT_EQ(analyzeCmd(206), 1);
    EXPECT_EQ(shownName, "vabcd.m");
    fs::path mfile = dir / "sys.m";
    // A relative name lies beside the diagram.
    ASSERT_TRUE(fs::exists(mfile)) << mfile;
    std::ifstream in(mfile);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    fs::remove(mfile);
    EXPECT_EQ(text.rfind("function [a,b,c,d] = sys\n", 0), 0u) << text;
    EXPECT_NE(text.find("a = ["), std::string::npos) << text;
    EXPECT_NE(text.find(";\n    "), std::string::npos) << text; // rows indented under the label
    // The screen form: one box per matrix.
    dialogs.boxes.clear();
    dialogs.script = [](FakeDlgHandle &d) { d.click(IDOK); };
    EXPECT_EQ(analyzeCmd(206), 1);
    ASSERT_EQ(dialogs.boxes.size(), 4u);
    EXPECT_EQ(dialogs.boxes[3], "d = [0 ];\n");

    if (std::system("command -v octave-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "no octave-cli";
    fs::path work = dir / "octave";
    fs::create_directories(work);
    std::ofstream(work / "sys.m") << text;
    std::string command = "cd '" + work.string() +
                          "' && octave-cli --norc --quiet --eval \"[a,b,c,d] = sys(); "
                          "printf('%.9g ', a', b, c, d)\" 2>/dev/null";
    std::string output;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
        pclose(p);
    }
    std::istringstream values(output);
    std::vector<double> got;
    for (double v; values >> v;) got.push_back(v);
    const std::vector<double> want = {0, 1, -4, -0.5, 0, 1, 1, 0, 0};
    ASSERT_EQ(got.size(), want.size()) << output;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
}

} // namespace
