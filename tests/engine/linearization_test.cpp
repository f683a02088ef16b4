// Linearization exports against hand-derived matrices: diagrams run to an
// operating point, then perturbed state by state; and the elimination of
// algebraic entries on a system whose reduced matrices are known.
#include "run_test_fixture.h"

#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/linearization.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/type_records.h"

#include <cstring>
#include <string>

namespace {

using runtest::RunFixture;

void releaseList(List *list) {
    gfreeIfSet(list->items);
    *list = List{};
}

struct Matrix {
    explicit Matrix(int rows, int cols) : m(matDecl(rows, cols)) {}
    ~Matrix() { gfree(m); }
    double at(int r, int c) const { return m->elements[r + c * m->rows]; }
    MATRIX *m;
};

class LinearizationTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        AppOptions |= AO_NO_END_MESSAGE;
    }
    void TearDown() override {
        releaseIntegrationMethod();
        releaseList(&states);
        releaseList(&derivs);
        RunFixture::TearDown();
    }
    // Runs the diagram to its end: the lists of its ordering stay.
    void runDiagram(const std::string &name) {
        std::string path = std::string(TN_TEST_DATA) + "/solver/" + name;
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1) << path;
        startSimulation();
    }
    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::strcmp(b->name, name) == 0) return b;
        }
        ADD_FAILURE() << "no block " << name;
        return nullptr;
    }
    int stateIndex(Node *block) {
        for (uint32_t i = 0; i < states.count; ++i)
            if (states.items[i] == &block->output.v.d) return int(i);
        ADD_FAILURE() << "no state of " << block->name;
        return 0;
    }
    List states{}, derivs{};
};

TEST_F(LinearizationTest, AnIntegratorFedByAGainOfMinusTwo) {
    runDiagram("integrator_gain.tnx");
    ASSERT_EQ(getStateDerivList(&states, &derivs, stateList, nullptr), 0);
    ASSERT_EQ(states.count, 1u);
    double x = *static_cast<double *>(states.items[0]);
    Matrix A(1, 1);
    EXPECT_EQ(calcACMatrix(A.m, nullptr, nullptr, mainExecList, &states, &derivs, 0, nullptr,
                           nullptr, nullptr),
              1);
    EXPECT_NEAR(A.at(0, 0), -2.0, 1e-9);
    // The operating point is left as it was.
    EXPECT_EQ(*static_cast<double *>(states.items[0]), x);
}

TEST_F(LinearizationTest, AMassSpringDamperWithItsMeasuredOutput) {
    runDiagram("mass_spring_damper.tnx");
    ASSERT_EQ(getStateDerivList(&states, &derivs, stateList, nullptr), 0);
    ASSERT_EQ(states.count, 2u);
    Matrix A(2, 2), B(1, 2);
    Node *measured = named("measured");
    ASSERT_EQ(calcACMatrix(A.m, B.m, &measured->output.v.d, mainExecList, &states, &derivs, 0,
                           nullptr, nullptr, nullptr),
              1);
    int x = stateIndex(named("x")), v = stateIndex(named("v"));
    const double k = 8, c = 1, m = 2;
    EXPECT_NEAR(A.at(x, x), 0.0, 1e-9);
    EXPECT_NEAR(A.at(x, v), 1.0, 1e-9);
    EXPECT_NEAR(A.at(v, x), -k / m, 1e-9);
    EXPECT_NEAR(A.at(v, v), -c / m, 1e-9);
    EXPECT_NEAR(B.m->elements[x], 3.0, 1e-9);
    EXPECT_NEAR(B.m->elements[v], 0.0, 1e-9);
}

// One state x with x' = y and one algebraic entry y = -2 x + r y, measured
// z = x + y: eliminating y gives y = -2 x / (1 - r).
double xValue, yValue, xRate, ySlot, zValue, loopGain;
void algebraicStep(Node *) {
    xRate = yValue;
    ySlot = -2 * xValue + loopGain * yValue;
    zValue = xValue + yValue;
}

TEST_F(LinearizationTest, AlgebraicEntriesAreEliminated) {
    Node *block = makeTestBlock(algebraicStep, 0, 1);
    List exec{};
    addListMember(&exec, block);
    addListMember(&states, &xValue);
    addListMember(&states, &yValue);
    addListMember(&derivs, &xRate);
    addListMember(&derivs, &ySlot);
    simSettings.stepInUse = simSettings.timeStep = 0.01;
    xValue = 1;
    yValue = 0;
    loopGain = 0.5;
    Matrix A(1, 1), B(1, 1), C(1, 1), D(1, 1), E(1, 1);
    E.m->elements[0] = 1;
    ASSERT_EQ(calcACMatrix(A.m, B.m, &zValue, &exec, &states, &derivs, 1, C.m, D.m, E.m), 1);
    // R12 = 1, R21 = -2, R22 = 0.5, W = 2; B row 1, R2u = 1.
    EXPECT_NEAR(A.at(0, 0), -4.0, 1e-9);
    EXPECT_NEAR(B.at(0, 0), 1 + 1 * 2 * -2.0, 1e-9);
    EXPECT_NEAR(C.at(0, 0), 2.0, 1e-9);
    EXPECT_NEAR(D.at(0, 0), 2.0, 1e-9);

    // I - R22 singular: no result is claimed.
    loopGain = 1;
    EXPECT_EQ(calcACMatrix(A.m, B.m, &zValue, &exec, &states, &derivs, 1, C.m, D.m, E.m), 0);
    releaseList(&exec);
}

TEST_F(LinearizationTest, ThePerturbationIsATenthOfTheStep) {
    simSettings.stepInUse = simSettings.timeStep = 0.02;
    double out = 0;
    getLinPerturbation(&out);
    EXPECT_DOUBLE_EQ(out, 0.002);
}

// Linear blocks contribute through the hooks: their states, then their
// feed-through outputs, counted as m.
double tfState[2], tfDeriv[2], tfOut, tfOutSlot;
TEST_F(LinearizationTest, LinearBlocksAddTheirStatesAndFeedThroughOutputs) {
    Node *tf = makeTestBlock(algebraicStep, 1, 1);
    List linear{};
    addListMember(&linear, tf);
    int analyze = -1;
    static int *analyzeSeen;
    analyzeSeen = &analyze;
    LinearizationHooks savedHooks = linearizationHooks();
    linearizationHooks().setAnalyzeMode = [](int on) { *analyzeSeen = on; };
    linearizationHooks().stateVector = [](Node *, double **s, double **d, int) {
        s[0] = &tfState[1];
        d[0] = &tfDeriv[1];
        s[1] = &tfState[0];
        d[1] = &tfDeriv[0];
        return 2;
    };
    linearizationHooks().feedThroughOutput = [](Node *, double **o, double **d) {
        *o = &tfOut;
        *d = &tfOutSlot;
        return true;
    };
    EXPECT_EQ(getStateDerivList(&states, &derivs, nullptr, &linear), 1);
    EXPECT_EQ(analyze, 1);
    ASSERT_EQ(states.count, 3u);
    EXPECT_EQ(states.items[0], &tfState[1]);
    EXPECT_EQ(derivs.items[1], &tfDeriv[0]);
    EXPECT_EQ(states.items[2], &tfOut);
    EXPECT_EQ(derivs.items[2], &tfOutSlot);
    linearizationHooks() = savedHooks;
    releaseList(&linear);
}

} // namespace

// A transfer function closed by a gain: its own state is perturbed and its
// analyze-mode step gives the derivative; the next run leaves analyze mode.
TEST_F(LinearizationTest, ATransferFunctionInAFeedbackLoop) {
    runDiagram("transfer_function_loop.tnx");
    Node *plant = named("plant");
    List linear{};
    addListMember(&linear, plant);
    ASSERT_EQ(getStateDerivList(&states, &derivs, stateList, &linear), 0);
    EXPECT_EQ(getAnalyzeMode(), 1);
    ASSERT_EQ(states.count, 1u);
    Matrix A(1, 1);
    EXPECT_EQ(calcACMatrix(A.m, nullptr, nullptr, mainExecList, &states, &derivs, 0, nullptr,
                           nullptr, nullptr),
              1);
    EXPECT_NEAR(A.at(0, 0), -3.0, 1e-9);
    releaseList(&linear);
    startSimulation();
    EXPECT_EQ(getAnalyzeMode(), 0);
}

// A transfer function with direct feed-through in the loop gives the
// linearized system an algebraic entry (its input 1, perturbed like a
// state); eliminated, it leaves the matrix the two states have.
TEST_F(LinearizationTest, AFeedThroughTransferFunctionGivesAnAlgebraicEntry) {
    runDiagram("feed_through_loop.tnx");
    List linear{};
    addListMember(&linear, named("plant"));
    addListMember(&linear, named("lead"));
    ASSERT_EQ(getStateDerivList(&states, &derivs, stateList, &linear), 1);
    ASSERT_EQ(states.count, 3u);
    Matrix A(2, 2);
    EXPECT_EQ(calcACMatrix(A.m, nullptr, nullptr, mainExecList, &states, &derivs, 1, nullptr,
                           nullptr, nullptr),
              1);
    const double expected[2][2] = {{-2, 1}, {1, -3}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(A.at(r, c), expected[r][c], 1e-6) << r << "," << c;
    releaseList(&linear);
}
