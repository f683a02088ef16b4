// The compiled execution lists against the generic path: the same diagram
// run both ways gives every output of every block at every sample instant
// bit for bit alike.
#include "run_test_fixture.h"

#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/compiled_lists.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/execution_generation.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

using runtest::RunFixture;

// ---- The trace ----------------------------------------------------------------------

std::vector<uint64_t> trace;

// Comparing bits is stricter than comparing doubles: 0.0 and -0.0 differ, while a NaN equals
// another with the same bits, so a NaN in both runs does not count as a mismatch.
uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Adds one cell to the trace, its type first, so that equal numbers under different types still
// differ. A matrix adds its shape and elements, a scalar its real and imaginary parts. A string,
// or a matrix cell without a matrix, leaves only the type.
void recordCell(const SIGNAL *cell) {
    trace.push_back(cell->type);
    if (isMatrixType(cell->type)) {
        const MATRIX *m = cell->v.m;
        if (!m) return;
        // Rows go in the upper half and columns in the lower: 3 x 1 becomes 0x0000000300000001.
        // The casts to 32 bits keep a sign from spreading into the other half.
        trace.push_back(uint64_t(uint32_t(m->rows)) << 32 | uint32_t(m->cols));
        // A column count or third dimension of zero counts as one, so 3 x 0 x 0 records three
        // elements. The product is taken in 64 bits so that it does not overflow an int.
        int64_t count = int64_t(m->rows) * (m->cols ? m->cols : 1) * (m->dim3 ? m->dim3 : 1);
        for (int64_t i = 0; i < count; ++i)
            trace.push_back(bitsOf(m->elements[i]));
        return;
    }
    if (cell->type == T_STRING) return;
    trace.push_back(bitsOf(cell->v.d));
    trace.push_back(bitsOf(cell->x.im));
}

// Run as a sink: the time, then every output of every block of the diagram.
void recordOutputs(Node *) {
    // With the time in the trace, two runs that sample at different instants differ even where
    // their outputs happen to agree.
    trace.push_back(bitsOf(simSettings.currentTime));
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        if (!b) continue;
        // A block with no listed outputs is still asked for output 1; if it has no such cell, the
        // null pointer is skipped.
        uint32_t outputs = b->outputs.count ? b->outputs.count : 1;
        for (uint32_t n = 1; n <= outputs; ++n)
            if (const SIGNAL *cell = getOutputSignal(b, int(n))) recordCell(cell);
    }
}

// ---- Blocks the cases use -------------------------------------------------------------

// A plug-in step without signal records: out = 2 in1 - in2.
void pluginStep(void *, void *inputs, void *outputs) {
    auto *in = static_cast<double *>(inputs);
    static_cast<double *>(outputs)[0] = 2 * in[0] - in[1];
}

// An on-off signal with a period of 0.6: 0 up to about t = 0.3, 1 until 0.6, 0 until 0.9, then 1
// to the end of a run of length 1. It switches several times within one run.
void enableAfterHalf(Node *node) {
    node->output.v.d = std::fmod(simSettings.currentTime, 0.6) > 0.3 ? 1 : 0;
}

void stopAtThirdRun(Node *) {
    // The count is a double, so it is compared with 2.5 rather than tested for equality with 3.
    // Runs counted 1 and 2 are left alone; from the third on, the stop comes once the time has
    // passed 0.4.
    if (getSysVarValue(SYSVAR_RUN_COUNT) > 2.5 && simSettings.currentTime > 0.4) stopSimulation(2);
}

// Builds the diagrams and runs each of them twice. The using lines make the base helpers public,
// because the case table's lambdas and the free functions below call them from outside the class.
class CompiledListsTest : public RunFixture {
  public:
    using RunFixture::addEnableTab;
    using RunFixture::compoundOf;
    using RunFixture::makeTestBlock;

    void SetUp() override {
        RunFixture::SetUp();
        // A step of 0.05 up to time 1 gives about twenty steps, enough for the on-off signals to
        // switch. These values are set after the base SetUp and before a case is built, so a case
        // can still override them.
        simSettings.timeStep = simSettings.stepInUse = 0.05;
        simSettings.endTime = 1;
        simSettings.maxTruncationError = 1e-6;
        simSettings.minStepSize = 1e-9;
        simSettings.maxIterationCount = 500;
        simSettings.nonlinearSolver = 1;
        // The test expects no message boxes at all, so the one at the end of a run has to be
        // turned off.
        AppOptions |= AO_NO_END_MESSAGE;
    }
    // The matrices are found through the node lists, so they must be freed before the base
    // teardown. The generic switch goes back to off so that it does not carry over into the next
    // run.
    void TearDown() override {
        releaseIntegrationMethod();
        setGenericExecution(false);
        freeOutputMatrices();
        RunFixture::TearDown();
    }

    // Deleting a block leaves its output matrix to whoever sized it; here
    // that is the test. Cells that share a matrix give it up once.
    static void freeOutputMatrices() {
        // Pointers are gathered first and freed at the end. Since each cell is set to null as it
        // is visited, a block that is in both lists adds nothing the second time, and no visited
        // cell is left pointing at freed memory.
        std::set<MATRIX *> matrices;
        auto take = [&](SIGNAL *cell) {
            if (!cell || !isMatrixType(cell->type)) return;
            if (cell->v.m) matrices.insert(cell->v.m);
            cell->v.m = nullptr;
        };
        auto takeAll = [&](Node *b) {
            if (!b) return;
            // Blocks with the shared-output flag are asked for each output cell by number, from 1;
            // the others give up only the cell held in the block itself.
            if (b->flags2 & NF2_SHARED_OUTPUT) {
                for (uint32_t n = 1; n <= b->outputs.count; ++n)
                    take(getOutputSignal(b, int(n)));
            } else {
                take(&b->output);
            }
        };
        if (List *nodes = getGlobalNodes())
            for (uint32_t i = 0; i < nodes->count; ++i)
                takeAll(static_cast<Node *>(nodes->items[i]));
        for (uint32_t i = 0; i < convertNodeList.count; ++i)
            takeAll(static_cast<Node *>(convertNodeList.items[i]));
        for (MATRIX *m : matrices)
            gfree(m);
    }

    // A catalogue block; sums, products, min and max get three inputs.
    Node *block(const char *type, double p1 = NAN) {
        // The listed types get three inputs; other types pass -1 instead of a count. NAN stands
        // for no parameter given, because 0 is a value a case may want to set.
        static const char *const kThreeInputs[] = {"summingJunction", "*", "min", "max"};
        int inputs = -1;
        for (const char *name : kThreeInputs)
            if (std::strcmp(type, name) == 0) inputs = 3;
        Node *b = makeNode(getNodeGenInfoFromName(type), 0, 0, inputs, -1);
        if (b && !std::isnan(p1)) setNodeParam(b, 1, p1);
        return b;
    }
    static void wireTo(Node *from, Node *to, int n, bool minus = false) {
        wire(from, to, n);
        // Inputs are numbered from 1 but stored from 0, so input 2 is item 1. The '-' label makes
        // the summing junction subtract that input.
        if (minus) static_cast<Wart *>(to->inputs.items[size_t(n - 1)])->label = '-';
    }
    // The value on the wire does not matter, since recordOutputs walks the whole diagram. The wire
    // ties the recorder to the blocks it observes.
    Node *recorder(Node *from) {
        Node *r = makeTestBlock(recordOutputs, 1, 0);
        wire(from, r);
        return r;
    }

    // A damped loop through the blocks that run compiled, with a source
    // that changes sign: x' = 2 (3 sin 6t + 0.5 - x), a product, min and
    // max beside it.
    Node *loop(Node **integratorOut = nullptr, const char *integratorType = "integrator") {
        Node *wave = block("sinusoid"); // (t - delay) x frequency, amplitude
        setNodeParam(wave, 2, 6.0);
        setNodeParam(wave, 3, 3.0);
        Node *offset = block("const", 0.5);
        Node *sum = block("summingJunction");
        Node *gain = block("gain", 2.0);
        Node *integ = block(integratorType);
        Node *product = block("*");
        Node *smallest = block("min");
        Node *largest = block("max");
        // The sum is wave - x + offset, and the gain doubles it to drive the integrator, which
        // closes the loop. With wave 0, x 0 and offset 0.5 the sum is 0.5 and the gain 1. Product,
        // min and max leave their third input unwired, so the runs cover unconnected inputs too.
        wireTo(wave, sum, 1);
        wireTo(integ, sum, 2, true);
        wireTo(offset, sum, 3);
        wireTo(sum, gain, 1);
        wireTo(gain, integ, 1);
        wireTo(integ, product, 1);
        wireTo(wave, product, 2);
        wireTo(product, smallest, 1);
        wireTo(sum, smallest, 2);
        wireTo(smallest, largest, 1);
        wireTo(gain, largest, 2);
        if (integratorOut) *integratorOut = integ;
        return largest;
    }

    // Runs the case's diagram with the generic path forced or not; the trace.
    std::vector<uint64_t> traceOf(void (*build)(CompiledListsTest &), void (*run)(), bool generic) {
        // Starts from a fresh fixture, so that nothing from the previous run can reach this one.
        // The switch must be set after SetUp, because TearDown turns it off. The last diagram
        // stays in place for the framework's own TearDown.
        TearDown();
        SetUp();
        setGenericExecution(generic);
        services.boxes.clear();
        trace.clear();
        build(*this);
        run();
        return trace;
    }

    // Static because the run functions are plain function pointers that receive no fixture. It
    // holds the result of the latest run only.
    static bool fastStepsCompiled;
};
bool CompiledListsTest::fastStepsCompiled = false;

// After the run's last pass: whether the main list ran through the fast
// steps (or compiled none at all).
void noteFastSteps() {
    CompiledListsTest::fastStepsCompiled = mainExecList && compiledFastSteps(mainExecList) > 0;
}

void goRun() {
    startSimulation();
    noteFastSteps();
}

// Pauses after seven steps, then runs on to the end. The fast steps are noted during the pause, so
// the flag speaks for the stepped part; the trace covers both parts.
void singleSteps() {
    for (int i = 0; i < 7; ++i)
        stepSimulation();
    noteFastSteps();
    continueSimulation();
}

// One diagram and the way to run it. build is called twice, each time on a fresh fixture, so it
// must produce the same diagram both times and set whatever differs from the SetUp defaults. As
// plain function pointers, the lambdas cannot capture anything.
struct EquivalenceCase {
    const char *name;
    void (*build)(CompiledListsTest &);
    void (*run)();
};

void withMethod(CompiledListsTest &t, int method) {
    simSettings.integrationMethod = int16_t(method);
    t.recorder(t.loop());
}

// Every third pass until near the end has every list compiled anew part
// way through, as a step that rebinds inputs would: the integration step in
// progress goes on from what its stages so far left.
int passesSeen = 0;
void recompileEveryThirdPass(Node *node) {
    // The counter goes up on every call, whatever the time, because it stands left of the &&.
    // Calls 3, 6, 9 and so on discard the lists. After 0.8 they are left alone, so that compiled
    // steps exist when noteFastSteps looks at the end.
    if (++passesSeen % 3 == 0 && simSettings.currentTime < 0.8) invalidateCompiledLists();
    node->output.v.d = getInputValue(node, 1);
}

void recompilingInsideSteps(CompiledListsTest &t, int method) {
    // Both runs of a case must discard their lists at the same calls, so the count starts again
    // from zero.
    passesSeen = 0;
    simSettings.integrationMethod = int16_t(method);
    Node *integ = nullptr;
    Node *out = t.loop(&integ);
    Node *recompiler = t.makeTestBlock(recompileEveryThirdPass, 1, 1);
    // The recompiling block passes the integrator's value through unchanged, and the sum that is
    // recorded uses it. A wrong value after a recompilation would therefore show in the trace.
    CompiledListsTest::wireTo(integ, recompiler, 1);
    Node *sum = t.block("summingJunction");
    CompiledListsTest::wireTo(recompiler, sum, 1);
    CompiledListsTest::wireTo(out, sum, 2);
    t.recorder(sum);
}

// The first nine cases run the same loop under different integration methods. The later ones
// mostly keep one method and vary the blocks, the structure or the way of running.
const EquivalenceCase kCases[] = {
    {"euler", [](CompiledListsTest &t) { withMethod(t, METHOD_EULER); }, goRun},
    {"trapezoidal", [](CompiledListsTest &t) { withMethod(t, METHOD_TRAPEZOIDAL); }, goRun},
    {"rk2", [](CompiledListsTest &t) { withMethod(t, METHOD_RK2); }, goRun},
    {"rk4", [](CompiledListsTest &t) { withMethod(t, METHOD_RK4); }, goRun},
    {"adaptive rk5", [](CompiledListsTest &t) { withMethod(t, METHOD_ADAPTIVE_RK5); }, goRun},
    {"bulirsch-stoer", [](CompiledListsTest &t) { withMethod(t, METHOD_BULIRSCH_STOER); }, goRun},
    {"backward euler", [](CompiledListsTest &t) { withMethod(t, METHOD_BACKWARD_EULER); }, goRun},
    {"adams-moulton", [](CompiledListsTest &t) { withMethod(t, METHOD_ADAMS_MOULTON); }, goRun},
    {"bdf", [](CompiledListsTest &t) { withMethod(t, METHOD_BDF); }, goRun},
    {"integrator fed by an integrator",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK4;
         Node *integ = nullptr;
         Node *out = t.loop(&integ);
         // Three integrators in a row: the second integrates the loop's state and the third
         // integrates the second. If one were advanced before the next had read its old value, the
         // results would change.
         Node *second = t.block("integrator");
         Node *third = t.block("integrator");
         CompiledListsTest::wireTo(integ, second, 1);
         CompiledListsTest::wireTo(second, third, 1);
         Node *sum = t.block("summingJunction");
         CompiledListsTest::wireTo(third, sum, 1);
         CompiledListsTest::wireTo(out, sum, 2, true);
         t.recorder(sum);
     },
     goRun},
    {"limited and reset integrators",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK4;
         Node *limited = nullptr;
         Node *out = t.loop(&limited, "limitedIntegrator");
         // Upper and lower limits of 0.6 and -0.2 are narrow against the loop's drive, where 3 sin
         // 6t + 0.5 swings between -2.5 and 3.5, so the limiting itself is exercised. The constant
         // -0.2 also feeds input 3 of the reset integrator, and the on-off signal its input 2.
         Node *upper = t.block("const", 0.6);
         Node *lower = t.block("const", -0.2);
         CompiledListsTest::wireTo(upper, limited, 2);
         CompiledListsTest::wireTo(lower, limited, 3);
         Node *reset = t.block("resetIntegrator");
         Node *clock = t.makeTestBlock(enableAfterHalf, 0, 1);
         CompiledListsTest::wireTo(out, reset, 1);
         CompiledListsTest::wireTo(clock, reset, 2);
         CompiledListsTest::wireTo(lower, reset, 3);
         Node *sum = t.block("summingJunction");
         CompiledListsTest::wireTo(reset, sum, 1);
         CompiledListsTest::wireTo(out, sum, 2, true);
         CompiledListsTest::wireTo(limited, sum, 3);
         Node *gain = t.block("gain", 3.0);
         CompiledListsTest::wireTo(sum, gain, 1);
         t.recorder(gain);
     },
     goRun},
    {"enabled compound",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK4;
         Node *integ = nullptr;
         Node *out = t.loop(&integ);
         Node *sum = t.block("summingJunction");
         Node *gain = t.block("gain", -1.5);
         Node *product = t.block("*");
         CompiledListsTest::wireTo(out, sum, 1);
         CompiledListsTest::wireTo(integ, sum, 2, true);
         CompiledListsTest::wireTo(sum, gain, 1);
         CompiledListsTest::wireTo(gain, product, 1);
         CompiledListsTest::wireTo(out, product, 2);
         t.recorder(product);
         // Sum and gain are wired into the loop first and gathered into the compound afterwards.
         // The on-off block goes to input 0 of the compound, apart from the numbered signal
         // inputs, and switches the pair during the run.
         Node *compound = t.compoundOf({sum, gain});
         t.addEnableTab(compound);
         nodeConnect(t.makeTestBlock(enableAfterHalf, 0, 1), 1, 0, compound, 0, 1);
     },
     goRun},
    {"compound with its own step",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK2;
         Node *out = t.loop();
         Node *sum = t.block("summingJunction");
         Node *gain = t.block("gain", 0.75);
         Node *max = t.block("max");
         CompiledListsTest::wireTo(out, sum, 1);
         CompiledListsTest::wireTo(out, sum, 2, true);
         CompiledListsTest::wireTo(out, sum, 3);
         CompiledListsTest::wireTo(sum, gain, 1);
         CompiledListsTest::wireTo(gain, max, 1);
         CompiledListsTest::wireTo(out, max, 2);
         t.recorder(max);
         Node *compound = t.compoundOf({sum, gain});
         static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
         // A local step of 0.2 is four times the diagram's 0.05, so the blocks inside are due less
         // often than those around them, and the max outside compares values from both rates.
         setCompoundLocalStep(compound, 0.2);
     },
     goRun},
    {"arithmetic and logic",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK4;
         Node *integ = nullptr;
         Node *out = t.loop(&integ);
         Node *wave = t.block("sinusoid");
         setNodeParam(wave, 2, 9.0);
         setNodeParam(wave, 3, 2.0);
         Node *negative = t.block("-X");
         CompiledListsTest::wireTo(out, negative, 1);
         Node *magnitude = t.block("abs");
         CompiledListsTest::wireTo(wave, magnitude, 1);
         Node *divisor = t.block("summingJunction");
         CompiledListsTest::wireTo(magnitude, divisor, 1);
         // The magnitude is never negative, so adding 0.25 keeps the divisor at 0.25 or more and
         // the quotient finite.
         CompiledListsTest::wireTo(t.block("const", 0.25), divisor, 2);
         Node *quotient = t.block("/");
         CompiledListsTest::wireTo(negative, quotient, 1);
         CompiledListsTest::wireTo(divisor, quotient, 2);
         Node *sum = t.block("summingJunction");
         int n = 1;
         for (const char *relation : {">", "<", ">=", "<=", "==", "!="}) {
             Node *r = t.block(relation);
             CompiledListsTest::wireTo(wave, r, 1);
             // Odd relations compare the wave with its magnitude, even ones with the integrator.
             // Against the magnitude, == holds wherever the wave is not negative, so it gives both
             // answers. The sum has three inputs and takes only the first three relations; the
             // outputs of the others still enter the trace.
             CompiledListsTest::wireTo(n % 2 ? magnitude : integ, r, 2);
             if (n <= 3) CompiledListsTest::wireTo(r, sum, n);
             ++n;
         }
         Node *both = t.block("and"), *either = t.block("or"), *one = t.block("xor");
         Node *none = t.block("not");
         for (Node *logic : {both, either, one}) {
             CompiledListsTest::wireTo(wave, logic, 1);
             CompiledListsTest::wireTo(magnitude, logic, 2);
         }
         CompiledListsTest::wireTo(one, none, 1);
         Node *total = t.block("summingJunction");
         CompiledListsTest::wireTo(sum, total, 1);
         CompiledListsTest::wireTo(quotient, total, 2, true);
         CompiledListsTest::wireTo(none, total, 3);
         Node *product = t.block("*");
         CompiledListsTest::wireTo(both, product, 1);
         CompiledListsTest::wireTo(either, product, 2);
         CompiledListsTest::wireTo(total, product, 3);
         t.recorder(product);
     },
     goRun},
    {"variables",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_TRAPEZOIDAL;
         Node *out = t.loop();
         Node *writer = t.block("variable");
         setNodeName(writer, "level");
         CompiledListsTest::wireTo(out, writer, 1);
         Node *reader = t.block("variable");
         // The two variables are joined by their name alone, with no wire between them. The reader
         // then feeds both the sum and the gain, so its value is used twice.
         setNodeName(reader, "level");
         Node *sum = t.block("summingJunction");
         CompiledListsTest::wireTo(reader, sum, 1);
         CompiledListsTest::wireTo(out, sum, 2, true);
         Node *gain = t.block("gain", 4.0);
         CompiledListsTest::wireTo(reader, gain, 1);
         CompiledListsTest::wireTo(gain, sum, 3);
         t.recorder(sum);
     },
     goRun},
    {"vector split and matrix signals",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK4;
         Node *integ = nullptr;
         Node *out = t.loop(&integ);
         Node *bundle = t.block("scalarToVec");
         CompiledListsTest::wireTo(out, bundle, 1);
         CompiledListsTest::wireTo(integ, bundle, 2);
         CompiledListsTest::wireTo(out, bundle, 3);
         Node *scaled = t.block("gain", 3.0);
         CompiledListsTest::wireTo(bundle, scaled, 1);
         // The matrix sum is three times the vector minus the vector, so twice the vector. With
         // out = 1 and the integrator at 0.5, the bundle is (1, 0.5, 1) and the matrix sum (2, 1,
         // 2).
         Node *matrixSum = t.block("summingJunction");
         CompiledListsTest::wireTo(scaled, matrixSum, 1);
         CompiledListsTest::wireTo(bundle, matrixSum, 2, true);
         Node *split = t.block("vecToScalar");
         CompiledListsTest::wireTo(matrixSum, split, 1);
         Node *sum = t.block("summingJunction");
         // nodeConnect is used here because the source output has to be chosen: outputs 1, 2 and 3
         // go to the matching inputs of the sum. With the second input subtracted, (2, 1, 2) gives
         // 2 - 1 + 2 = 3.
         nodeConnect(split, 1, 0, sum, 1, 1);
         nodeConnect(split, 2, 0, sum, 2, 1);
         nodeConnect(split, 3, 0, sum, 3, 1);
         static_cast<Wart *>(sum->inputs.items[1])->label = '-';
         Node *product = t.block("*");
         CompiledListsTest::wireTo(sum, product, 1);
         nodeConnect(split, 2, 0, product, 2, 1);
         t.recorder(product);
     },
     goRun},
    {"plug-in block",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK4;
         Node *integ = nullptr;
         Node *out = t.loop(&integ);
         Node *plugin = makeNode(getNodeGenInfoFromName("userFunction"), 0, 0, 2, 1);
         // The step function is put straight into the block's record, so no library is loaded.
         // With inputs 1 and 0.5 it gives 2 x 1 - 0.5 = 1.5; subtracting the loop's 1 and halving
         // leaves 0.25.
         static_cast<PluginBlockRecord *>(plugin->typeRecord)->step = pluginStep;
         plugin->params = static_cast<double *>(galloc(4 * sizeof(double)));
         CompiledListsTest::wireTo(out, plugin, 1);
         CompiledListsTest::wireTo(integ, plugin, 2);
         Node *sum = t.block("summingJunction");
         CompiledListsTest::wireTo(plugin, sum, 1);
         CompiledListsTest::wireTo(out, sum, 2, true);
         Node *gain = t.block("gain", 0.5);
         CompiledListsTest::wireTo(sum, gain, 1);
         t.recorder(gain);
     },
     goRun},
    {"multi-run",
     [](CompiledListsTest &t) {
         simSettings.integrationMethod = METHOD_RK4;
         // Restarting with the state retained makes each run depend on how the one before ended,
         // so a difference in an early run carries on into the later ones.
         simSettings.autoRestart = 1;
         simSettings.retainState = 1;
         Node *out = t.loop();
         Node *stopper = t.makeTestBlock(stopAtThirdRun, 1, 0);
         CompiledListsTest::wireTo(out, stopper, 1);
         t.recorder(out);
     },
     goRun},
    {"rk4, lists compiled anew inside steps",
     [](CompiledListsTest &t) { recompilingInsideSteps(t, METHOD_RK4); }, goRun},
    {"adaptive rk5, lists compiled anew inside steps",
     [](CompiledListsTest &t) { recompilingInsideSteps(t, METHOD_ADAPTIVE_RK5); }, goRun},
    {"bdf, lists compiled anew inside steps",
     [](CompiledListsTest &t) { recompilingInsideSteps(t, METHOD_BDF); }, goRun},
    {"single step and continue",
     [](CompiledListsTest &t) { withMethod(t, METHOD_RK4); }, singleSteps},
};

// The compiled run comes second, so fastStepsCompiled refers to it and not to the generic one.
// Boxes are checked after each run because traceOf clears them.
TEST_F(CompiledListsTest, EveryOutputAtEveryStepEqualsTheGenericPath) {
    for (const EquivalenceCase &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> generic = traceOf(c.build, c.run, true);
        EXPECT_EQ(services.boxes, std::vector<std::string>{});
        std::vector<uint64_t> compiled = traceOf(c.build, c.run, false);
        // Two empty traces would be equal, so the size is checked first. The traces are then
        // compared inside EXPECT_TRUE, which keeps a failure from printing the long vectors.
        ASSERT_GT(generic.size(), 100u) << "the recorder saw the run";
        EXPECT_TRUE(generic == compiled);
        EXPECT_TRUE(fastStepsCompiled) << "the main list ran compiled";
        EXPECT_EQ(services.boxes, std::vector<std::string>{});
    }
}

} // namespace

namespace {

// Does nothing, so a value written to the block's output by hand survives each pass.
void holdStep(Node *) {}

Node *rebindTarget = nullptr;
Node *rebindSource = nullptr;
// Moves input 2 of the target to another source in the middle of a pass. The old wire goes first,
// and the inputs are bound again last, once the new wire exists. A step function receives only its
// own block, hence the two globals, which must be set before this runs.
void rebindStep(Node *) {
    disconnectInput(getInputWart(rebindTarget, 2));
    nodeConnect(rebindSource, 1, 0, rebindTarget, 2, 1);
    bindNodeInputs(rebindTarget);
}

// Runs a hand-built list directly, without a simulation, so a test decides exactly what changes
// between two passes or within one.
class CompiledBindingTest : public RunFixture {
  protected:
    Node *source(double value) {
        Node *b = makeTestBlock(holdStep, 0, 1);
        b->output.v.d = value;
        return b;
    }
    // first, then a sum of a and b, then a gain of 10 on the sum.
    void chain(Node *first, Node *a, Node *b) {
        sum = makeCatalogueBlock("summingJunction", nullptr);
        gain = makeCatalogueBlock("gain", nullptr);
        setNodeParam(gain, 1, 10.0);
        wire(a, sum, 1);
        wire(b, sum, 2);
        wire(sum, gain, 1);
        // The list order is fixed: first, a, b, sum, gain at items 0 to 4, and the tests below
        // rely on these positions. Sources stand before the blocks that read them, so one pass
        // carries a value through to the gain.
        for (Node *n : {first, a, b, sum, gain}) {
            bindNodeInputs(n);
            addListMember(&list, n);
        }
        loadWorkingParams(gain);
    }
    void TearDown() override {
        freeListItems(&list);
        RunFixture::TearDown();
    }
    List list{};
    Node *sum = nullptr;
    Node *gain = nullptr;
};

// The first pass gives (1 + 2) x 10 = 30 and leaves the list compiled. After the second input
// moves to the source of 40, the next pass must give (1 + 40) x 10 = 410; a compiled step still
// reading the old cell would give 30 again.
TEST_F(CompiledBindingTest, InputsBoundAnewAreReadOnTheNextPass) {
    Node *a = source(1), *b = source(2), *c = source(40);
    chain(source(0), a, b);
    executeNodeList(&list);
    ASSERT_GT(compiledFastSteps(&list), 0);
    EXPECT_EQ(gain->output.v.d, 30.0);

    disconnectInput(getInputWart(sum, 2));
    nodeConnect(c, 1, 0, sum, 2, 1);
    bindNodeInputs(sum);
    executeNodeList(&list);
    EXPECT_EQ(gain->output.v.d, 410.0);
}

// Items replaced, added or taken away in place, with no new generation:
// each pass runs what the list holds at that moment.
TEST_F(CompiledBindingTest, AListChangedInPlaceRunsWhatItHoldsNow) {
    chain(source(0), source(1), source(2));
    Node *other = makeCatalogueBlock("gain", nullptr);
    setNodeParam(other, 1, 100.0);
    wire(sum, other, 1);
    bindNodeInputs(other);
    loadWorkingParams(other);
    executeNodeList(&list);
    ASSERT_GT(compiledFastSteps(&list), 0);
    ASSERT_EQ(gain->output.v.d, 30.0);

    gain->output.v.d = 0.0;
    // Item 4 is the gain of 10. Its output was set to zero just before, so it would show if that
    // block still ran; the new block gives 3 x 100 = 300.
    list.items[4] = other;
    executeNodeList(&list);
    EXPECT_EQ(other->output.v.d, 300.0) << "the block now in the list ran";
    EXPECT_EQ(gain->output.v.d, 0.0) << "the block taken out did not";
    other->output.v.d = 0.0;
    executeNodeList(&list);
    EXPECT_EQ(other->output.v.d, 300.0) << "and runs again on the next pass";
    EXPECT_GT(compiledFastSteps(&list), 0) << "from the list compiled anew";

    addListMember(&list, gain);
    executeNodeList(&list);
    EXPECT_EQ(gain->output.v.d, 30.0) << "an item added runs on the next pass";
    // Cutting the count to 4 keeps first, a, b and sum. The two gains are still in the array but
    // beyond the count, so their outputs must stay zero.
    list.count = 4;
    other->output.v.d = gain->output.v.d = 0.0;
    executeNodeList(&list);
    EXPECT_EQ(other->output.v.d, 0.0) << "an item taken away does not run";
    EXPECT_EQ(sum->output.v.d, 3.0);
}

TEST_F(CompiledBindingTest, AStepThatRebindsInputsHandsTheRestOfThePassToTheStepFunctions) {
    Node *a = source(1), *b = source(2);
    rebindSource = source(40);
    rebindTarget = nullptr;
    Node *rebinder = makeTestBlock(rebindStep, 0, 1);
    chain(rebinder, a, b);
    // The sum exists only once chain has run, so the target is set here, before the first pass.
    // The rebinding block is item 0, so the input changes after the list is compiled but before
    // the sum is reached: 1 + 40 = 41.
    rebindTarget = sum;
    executeNodeList(&list);
    EXPECT_EQ(sum->output.v.d, 41.0) << "the sum after the rebinding step read its new input";
    EXPECT_EQ(gain->output.v.d, 410.0);
}

// Plots run through their own kernel; their window hooks call out of the
// engine, and what those change is seen by the rest of the pass.
TEST_F(CompiledBindingTest, APlotWhoseWindowRebindsInputsHandsTheRestOfThePassToTheStepFunctions) {
    Node *a = source(1), *b = source(2);
    rebindSource = source(40);
    rebindTarget = nullptr;
    Node *plot = makeCatalogueBlock("plot", nullptr);
    ASSERT_NE(plot, nullptr);
    // hooks refers to the live set, while saved is a copy, because the & applies only to the first
    // name. The copy is what puts the old hooks back later.
    PlotWindowHooks &hooks = plotWindowHooks(), saved = hooks;
    hooks.invalidate = [](Node *, bool) {
        if (rebindTarget) rebindStep(nullptr);
    };
    // chain puts the plot first, and the rotation below moves it behind both sources: plot, a, b,
    // sum, gain becomes a, b, plot, sum, gain.
    chain(plot, a, b);
    // The plot just before the sum: no other step function runs between.
    std::rotate(list.items, list.items + 1, list.items + 3);
    executeNodeList(&list);
    ASSERT_EQ(compiledFastSteps(&list), 3) << "the sum, the gain and the plot";
    // The hook did nothing in the first pass, when the target was still null, so that pass only
    // compiled the list. From here on it rebinds the sum.
    rebindTarget = sum;
    const int firstPass = simSettings.firstPass;
    simSettings.firstPass = 1; // the first pass shows the plot whole
    executeNodeList(&list);
    simSettings.firstPass = firstPass;
    hooks = saved;
    rebindTarget = nullptr;
    EXPECT_EQ(sum->output.v.d, 41.0) << "the sum after the plot read its new input";
    EXPECT_EQ(gain->output.v.d, 410.0);
}

// The result is 30 either way, so only the number of fast steps tells the two paths apart: none
// with the switch on, some again on the first pass after it is turned off.
TEST_F(CompiledBindingTest, TheGenericSwitchLeavesEveryBlockToItsStepFunction) {
    chain(source(0), source(1), source(2));
    setGenericExecution(true);
    executeNodeList(&list);
    EXPECT_EQ(compiledFastSteps(&list), 0);
    EXPECT_EQ(gain->output.v.d, 30.0);
    setGenericExecution(false);
    executeNodeList(&list);
    EXPECT_GT(compiledFastSteps(&list), 0);
}

} // namespace

namespace {

Node *seenCurrent = nullptr;
void panicStep(Node *) {
    // Noted before the panic, because panic leaves by an exception and nothing after it would run.
    seenCurrent = executingNode;
    panic(0);
}

List *nestedList = nullptr;
// Reads the current block after the inner pass has returned, which shows whether that pass put the
// outer block back.
void runNestedList(Node *) {
    executeNodeList(nestedList);
    seenCurrent = executingNode;
}

class CompiledPassTest : public runtest::RunFixture {
  protected:
    void TearDown() override {
        freeListItems(&outer);
        freeListItems(&inner);
        RunFixture::TearDown();
    }
    // source, step, then a sum of the source and a gain of 10 on the sum.
    Node *chain(List &list, NodeStepFn step) {
        // The empty step keeps the source at 2, so the sum is 2 and the gain 20. The middle block
        // has no wires; only its place in the list, item 1, makes it run before the sum. The
        // returned gain tells whether the pass got beyond it.
        Node *source = makeTestBlock([](Node *) {}, 0, 1);
        source->output.v.d = 2;
        Node *middle = makeTestBlock(step, 0, 1);
        Node *sum = makeCatalogueBlock("summingJunction", nullptr);
        Node *gain = makeCatalogueBlock("gain", nullptr);
        setNodeParam(gain, 1, 10.0);
        wire(source, sum, 1);
        wire(sum, gain, 1);
        for (Node *n : {source, middle, sum, gain}) {
            bindNodeInputs(n);
            addListMember(&list, n);
        }
        loadWorkingParams(gain);
        return gain;
    }
    List outer{}, inner{};
};

TEST_F(CompiledPassTest, APanickingStepEndsThePassAndGivesTheCurrentBlockBack) {
    Node *gain = chain(outer, panicStep);
    bool aborted = false;
    try {
        // Declared inside the try, so the frame is gone before the handler runs and the checks
        // below see the state left after unwinding.
        CommandFrame frame;
        executeNodeList(&outer);
    } catch (const RunAbort &) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    EXPECT_GT(compiledFastSteps(&outer), 0) << "the pass ran compiled";
    EXPECT_EQ(seenCurrent, static_cast<Node *>(outer.items[1])) << "the panicking block was current";
    // The gain stands after the panicking block in the list and would have given 20, so an output
    // still at 0 shows that the pass stopped there.
    EXPECT_EQ(gain->output.v.d, 0.0) << "blocks after the panic do not run";
    EXPECT_EQ(executingNode, nullptr);
}

TEST_F(CompiledPassTest, AListRunFromAStepGivesTheOuterBlockBack) {
    Node *innerGain = chain(inner, [](Node *) {});
    // The inner list must be complete and nestedList set before the outer pass starts, because the
    // outer list's item 1 runs it. Both gains reach 20, so the outer pass went on after the nested
    // one.
    nestedList = &inner;
    Node *outerGain = chain(outer, runNestedList);
    executeNodeList(&outer);
    ASSERT_GT(compiledFastSteps(&outer), 0);
    ASSERT_GT(compiledFastSteps(&inner), 0);
    EXPECT_EQ(seenCurrent, static_cast<Node *>(outer.items[1]));
    EXPECT_EQ(innerGain->output.v.d, 20.0);
    EXPECT_EQ(outerGain->output.v.d, 20.0);
    EXPECT_EQ(executingNode, nullptr);
}

} // namespace
