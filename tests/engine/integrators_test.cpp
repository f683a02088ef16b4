// The integration methods on a table of problems run through the run loop:
// accuracy against analytic or independently computed references, the
// measured order of the fixed-step methods, adaptive step control, and the
// limited and reset integrator blocks under every method.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/stiff_solver.h"
#include "tarnis32/model/node_record_types.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using runtest::RunFixture;

// Test blocks compute their output from their inputs and the time.
using BlockFn = std::function<double(Node *)>;
// A step function is a plain function taking the block, so it cannot carry captured values. The
// closures are kept here under their block, and functionStep looks them up.
std::map<Node *, BlockFn> blockFns;
void functionStep(Node *node) {
    node->output.v.d = blockFns[node](node);
}

// Inputs are counted from 1, as in wire().
double in(Node *node, int n) {
    return getInputValue(node, n);
}
double now() {
    return simSettings.currentTime;
}

struct Sample {
    double t;
    double value;
};

const int kAllMethods[] = {170, 171, 172, 173, 174, 175, 176, 177, 178};

// A test builds a diagram from integrator() and fn() blocks, ends it in a sink() or recorder(),
// calls run() and then reads the states from the blocks' outputs. Many tests call TearDown() and
// SetUp() themselves to get an empty diagram for each case, so the two must work any number of
// times in turn.
class IntegratorTest : public RunFixture {
  public:
    void SetUp() override {
        RunFixture::SetUp();
        blockFns.clear();
        simSettings.notifySimEnd = 0;
        // Defaults for every test. A test that needs other limits has to set them after SetUp(),
        // and again after each further SetUp() in a loop.
        simSettings.minStepSize = 1e-9;
        simSettings.maxTruncationError = 1e-8;
        simSettings.maxIterationCount = 500;
        simSettings.nonlinearSolver = 1;
        services.answer = IDIGNORE;
    }
    void TearDown() override {
        releaseIntegrationMethod();
        // The keys are blocks of the diagram being torn down; an entry left behind could be found
        // under the address of a later block.
        blockFns.clear();
        RunFixture::TearDown();
    }

    // Parameter 1 is the initial condition of the integrator types used here.
    Node *integrator(const char *type, double ic) {
        Node *b = makeCatalogueBlock(type, nullptr);
        setNodeParam(b, 1, ic);
        return b;
    }
    Node *fn(int inputs, BlockFn f) {
        Node *b = makeTestBlock(functionStep, inputs, 1);
        blockFns[b] = std::move(f);
        return b;
    }
    // A sink that records (time, input) at every sample instant.
    Node *recorder(Node *source, std::vector<Sample> *out) {
        // The block keeps the pointer to the caller's vector, which must therefore live until the
        // run is over. The 0.0 returned by the closure only satisfies BlockFn; the block has no
        // output to wire.
        Node *b = makeTestBlock(functionStep, 1, 0);
        blockFns[b] = [out](Node *n) {
            out->push_back({now(), in(n, 1)});
            return 0.0;
        };
        wire(source, b);
        return b;
    }
    // Lets the problem structs below, which are not part of the fixture, make connections.
    static void wireTo(Node *from, Node *to, int n) { wire(from, to, n); }
    // The ordering starts from sinks: every diagram ends in one.
    void sink(Node *source) {
        Node *b = makeTestBlock(functionStep, 1, 0);
        blockFns[b] = [](Node *) { return 0.0; };
        wire(source, b);
    }

    // The simulation is over when this returns, so a caller can read the final states from the
    // outputs straight away.
    void run(int method, double step, double end) {
        simSettings.integrationMethod = int16_t(method);
        simSettings.timeStep = simSettings.stepInUse = step;
        simSettings.endTime = end;
        startSimulation();
    }
};

// ---- The table of problems -----------------------------------------------------------

// x' = -x, x(0) = 1.
struct Decay {
    Node *x;
    explicit Decay(IntegratorTest &t, double rate = 1) {
        // The loop x to f to x is allowed because an integrator's output is its state and does not
        // depend directly on its input.
        x = t.integrator("integrator", 1);
        Node *f = t.fn(1, [rate](Node *n) { return -rate * in(n, 1); });
        IntegratorTest::wireTo(x, f, 1);
        IntegratorTest::wireTo(f, x, 1);
        t.sink(x);
    }
};

// x'' = -x, x(0) = 1, x'(0) = 0.
struct Oscillator {
    // The exact solution is x = cos t and v = -sin t, so checks on v add sin t instead of
    // subtracting it.
    Node *x, *v;
    explicit Oscillator(IntegratorTest &t) {
        x = t.integrator("integrator", 1);
        v = t.integrator("integrator", 0);
        Node *f = t.fn(1, [](Node *n) { return -in(n, 1); });
        IntegratorTest::wireTo(v, x, 1);
        IntegratorTest::wireTo(x, f, 1);
        IntegratorTest::wireTo(f, v, 1);
        t.sink(x);
    }
};

// x' = -x, y' = -1000 (y - x), x(0) = 1, y(0) = 0: eigenvalues -1 and -1000.
struct StiffPair {
    Node *x, *y;
    explicit StiffPair(IntegratorTest &t) {
        x = t.integrator("integrator", 1);
        y = t.integrator("integrator", 0);
        Node *fx = t.fn(1, [](Node *n) { return -in(n, 1); });
        // Input 1 is x and input 2 is y, as wired below. Exchanging the two wires would turn the
        // decaying eigenvalue -1000 into a growing one.
        Node *fy = t.fn(2, [](Node *n) { return -1000 * (in(n, 2) - in(n, 1)); });
        IntegratorTest::wireTo(x, fx, 1);
        IntegratorTest::wireTo(fx, x, 1);
        IntegratorTest::wireTo(x, fy, 1);
        IntegratorTest::wireTo(y, fy, 2);
        IntegratorTest::wireTo(fy, y, 1);
        t.sink(y);
    }
    // Trying y = A exp(-t) in the equation gives 999 A = 1000, and y(0) = 0 adds the same amount
    // of the fast term with a minus sign. At t = 2 the fast term is gone and y is 1.001001 *
    // 0.135335 = 0.135471.
    static double yAt(double t) { return 1000.0 / 999.0 * (std::exp(-t) - std::exp(-1000 * t)); }
};

// x' = y, y' = (1 - x^2) y - x, x(0) = 2, y(0) = 0.
struct VanDerPol {
    Node *x, *y;
    explicit VanDerPol(IntegratorTest &t) {
        x = t.integrator("integrator", 2);
        y = t.integrator("integrator", 0);
        // Input 1 is x and input 2 is y. At the start, x = 2 and y = 0 give (1 - 4) * 0 - 2 = -2.
        Node *fy = t.fn(2, [](Node *n) {
            double a = in(n, 1), b = in(n, 2);
            return (1 - a * a) * b - a;
        });
        IntegratorTest::wireTo(y, x, 1);
        IntegratorTest::wireTo(x, fy, 1);
        IntegratorTest::wireTo(y, fy, 2);
        IntegratorTest::wireTo(fy, y, 1);
        t.sink(x);
    }
};

// The independently computed Van der Pol values at time t.
bool vanDerPolReference(double t, double *x, double *y) {
    // A missing file gives no lines and so ends in false, the same as a time that is not in the
    // table. The caller asserts on the result before it uses the values.
    std::ifstream file(std::string(TN_TEST_DATA) + "/integrators/van_der_pol.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double tt, xx, yy;
        // Lines that do not hold three numbers are skipped. The times are compared with a margin
        // because they are read from decimal text.
        if (fields >> tt >> xx >> yy && std::fabs(tt - t) < 1e-9) {
            *x = xx;
            *y = yy;
            return true;
        }
    }
    return false;
}

enum class Problem { Decay, Oscillator, Stiff, VanDerPol };

struct Case {
    int method;
    Problem problem;
    // With 0.01 the fast part of the stiff pair has 0.01 * 1000 = 10, so an explicit Euler step
    // would multiply it by 1 - 10 = -9 and the run would blow up.
    double step;
    // Scaled to the method's order. For Euler on the decay, 200 steps give 0.99^200 = 0.13398
    // against exp(-2) = 0.13534, an error of about 1.4e-3 under a bound of 3e-3.
    double tolerance; // on the largest state error at the end
};

// Explicit methods are not given the stiff pair at this step (unstable).
const Case kCases[] = {
    {170, Problem::Decay, 0.01, 3e-3},      {171, Problem::Decay, 0.01, 2e-5},
    {172, Problem::Decay, 0.01, 1e-5},      {173, Problem::Decay, 0.01, 1e-10},
    {174, Problem::Decay, 0.01, 1e-8},      {175, Problem::Decay, 0.01, 1e-8},
    {176, Problem::Decay, 0.01, 3e-3},      {177, Problem::Decay, 0.01, 1e-5},
    {178, Problem::Decay, 0.01, 1e-5},      {170, Problem::Oscillator, 0.01, 2e-2},
    {171, Problem::Oscillator, 0.01, 1e-4}, {172, Problem::Oscillator, 0.01, 1e-4},
    {173, Problem::Oscillator, 0.01, 1e-9}, {174, Problem::Oscillator, 0.01, 1e-7},
    {175, Problem::Oscillator, 0.01, 1e-7}, {176, Problem::Oscillator, 0.01, 2e-2},
    {177, Problem::Oscillator, 0.01, 1e-4}, {178, Problem::Oscillator, 0.01, 1e-4},
    {176, Problem::Stiff, 0.01, 5e-3},      {177, Problem::Stiff, 0.01, 1e-4},
    {178, Problem::Stiff, 0.01, 1e-4},      {170, Problem::VanDerPol, 0.01, 5e-2},
    {171, Problem::VanDerPol, 0.01, 2e-4},  {172, Problem::VanDerPol, 0.01, 1e-4},
    {173, Problem::VanDerPol, 0.01, 1e-8},  {174, Problem::VanDerPol, 0.01, 1e-6},
    {175, Problem::VanDerPol, 0.01, 1e-6},  {176, Problem::VanDerPol, 0.01, 5e-2},
    {177, Problem::VanDerPol, 0.01, 1e-4},  {178, Problem::VanDerPol, 0.01, 1e-4},
};

TEST_F(IntegratorTest, EveryMethodSolvesTheTableOfProblems) {
    const double end = 2;
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message()
                     << "method " << c.method << " problem " << int(c.problem));
        // Every case needs a diagram of its own, since blocks of the previous one would be
        // simulated along with it.
        TearDown();
        SetUp();
        // Has to follow SetUp(), which puts the default of 1e-8 back.
        simSettings.maxTruncationError = c.method >= 177 ? 1e-7 : 1e-8;
        double error = 0;
        switch (c.problem) {
        case Problem::Decay: {
            Decay p(*this);
            run(c.method, c.step, end);
            error = std::fabs(p.x->output.v.d - std::exp(-end));
            break;
        }
        case Problem::Oscillator: {
            Oscillator p(*this);
            run(c.method, c.step, end);
            // The larger of the two state errors counts, so an error in one state cannot hide
            // behind the other.
            error = std::max(std::fabs(p.x->output.v.d - std::cos(end)),
                             std::fabs(p.v->output.v.d + std::sin(end)));
            break;
        }
        case Problem::Stiff: {
            StiffPair p(*this);
            run(c.method, c.step, end);
            error = std::max(std::fabs(p.x->output.v.d - std::exp(-end)),
                             std::fabs(p.y->output.v.d - StiffPair::yAt(end)));
            break;
        }
        case Problem::VanDerPol: {
            VanDerPol p(*this);
            double rx = 0, ry = 0;
            ASSERT_TRUE(vanDerPolReference(end, &rx, &ry));
            run(c.method, c.step, end);
            error = std::max(std::fabs(p.x->output.v.d - rx), std::fabs(p.y->output.v.d - ry));
            break;
        }
        }
        EXPECT_LT(error, c.tolerance);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
        // A stage left set would make later evaluations look like trial evaluations inside a step.
        EXPECT_EQ(simSettings.integStage, 0);
    }
}

// ---- Order of accuracy ---------------------------------------------------------------

TEST_F(IntegratorTest, FixedStepMethodsShowTheirOrder) {
    struct Expect {
        int method;
        double step;
        double low, high;
    };
    // Method 173 gets the larger step because its error falls with the fourth power. On the decay,
    // 0.1 and 0.05 leave errors near 3e-7 and 2e-8, far above rounding.
    const Expect kOrders[] = {
        {170, 0.02, 0.9, 1.1}, {171, 0.02, 1.9, 2.3}, {172, 0.02, 1.9, 2.3}, {173, 0.1, 3.8, 4.2}};
    for (const Expect &e : kOrders)
        for (int problem = 0; problem < 2; ++problem) {
            SCOPED_TRACE(::testing::Message() << "method " << e.method << " problem " << problem);
            double errors[2];
            for (int k = 0; k < 2; ++k) {
                TearDown();
                SetUp();
                // The second run halves the step. Both steps divide the interval of 1 evenly, for
                // example into 50 and 100 steps, so both runs end at the same time.
                double h = e.step / (1 << k);
                if (problem == 0) {
                    Decay p(*this);
                    run(e.method, h, 1);
                    errors[k] = std::fabs(p.x->output.v.d - std::exp(-1.0));
                } else {
                    Oscillator p(*this);
                    run(e.method, h, 1);
                    errors[k] = std::hypot(p.x->output.v.d - std::cos(1.0),
                                           p.v->output.v.d + std::sin(1.0));
                }
            }
            // An error of C h^p shrinks by 2^p when h is halved, so the logarithm gives p. For
            // Euler on the decay the errors 0.00371 and 0.00185 have a ratio of 2.008 and give
            // 1.006.
            double order = std::log2(errors[0] / errors[1]);
            EXPECT_GE(order, e.low);
            EXPECT_LE(order, e.high);
        }
}

TEST_F(IntegratorTest, OneRungeKutta4StepOfTheDecay) {
    Decay p(*this);
    run(173, 0.1, 0.1);
    // One step gives 1 - 0.1 + 0.005 - 0.0001667 + 0.0000042 = 0.9048375. The exact exp(-0.1) is
    // 8.2e-8 lower, outside the tolerance, so this checks the method's own formula and not just
    // its closeness to the solution.
    EXPECT_NEAR(p.x->output.v.d, 0.9048375, 5e-8);
}

// ---- Adaptive step control -------------------------------------------------------------

TEST_F(IntegratorTest, AdaptiveStepGrowsAtMostFourfoldAndNeverBeyondTheMaximum) {
    // A fast decay: the first steps are cut, then the step grows again.
    simSettings.maxTruncationError = 1e-6;
    Node *x = integrator("integrator", 1);
    struct Seen {
        double t, next;
    };
    // Static, so the closure reaches it without a capture. It is cleared because its contents
    // would otherwise survive a repeat of the test in the same process.
    static std::vector<Seen> seen;
    seen.clear();
    Node *f = fn(1, [](Node *n) {
        // Stage 0 leaves out the evaluations inside a step, so the entries are points the run
        // really reached, each with the step planned from there.
        if (simSettings.integStage == 0) seen.push_back({now(), getNextAdaptiveStep()});
        // The solution falls quickly onto a curve close to cos t and then follows it slowly, which
        // gives the control a reason first to cut the step and later to enlarge it.
        return -50 * (in(n, 1) - std::cos(now()));
    });
    wire(x, f);
    wire(f, x);
    sink(x);
    run(174, 0.1, 1);

    // Steps of the full 0.1 would give about 11 evaluations from 0 to 1, so more than 12 shows
    // that steps were cut.
    ASSERT_GT(seen.size(), 12u);
    bool grew = false;
    for (size_t k = 1; k < seen.size(); ++k) {
        // The step that ended at seen[k].t gave its next step.
        double taken = seen[k].t - seen[k - 1].t;
        // Without this, a time difference of 0 would make the bound of four times the step 0 as
        // well.
        if (taken <= 1e-12) continue; // a sample instant evaluated again
        SCOPED_TRACE(::testing::Message() << "at t = " << seen[k].t);
        // After a step of 0.02 the next may be at most 0.08. After one of 0.05 the following check
        // is the tighter one, as 0.1 is the maximum given to run().
        EXPECT_LE(seen[k].next, 4 * taken * (1 + 1e-12));
        EXPECT_LE(seen[k].next, 0.1 * (1 + 1e-12));
        EXPECT_GT(seen[k].next, 0);
        // Makes sure growth took place at all; a step that never grew would pass the bounds above
        // without testing them.
        grew = grew || seen[k].next > 1.5 * taken;
    }
    EXPECT_TRUE(grew);
    EXPECT_NEAR(x->output.v.d, 0, 1); // stays bounded
}

TEST_F(IntegratorTest, AdaptiveRunsLandOnEverySampleInstant) {
    for (int method : {174, 175}) {
        SCOPED_TRACE(method);
        TearDown();
        SetUp();
        // Tight enough that the steps fall below the sample interval.
        simSettings.maxTruncationError = 1e-13;
        simSettings.maxIterationCount = 50;
        Decay p(*this, 12);
        std::vector<Sample> samples;
        recorder(p.x, &samples);
        run(method, 0.1, 1);
        // The instants 0, 0.1 and so on up to 1, both ends included. More samples would mean the
        // recorder was also evaluated at the steps in between.
        ASSERT_EQ(samples.size(), 11u);
        for (size_t k = 0; k < samples.size(); ++k) {
            EXPECT_NEAR(samples[k].t, 0.1 * double(k), 1e-12);
            // The state belongs to the instant: no step passed it.
            EXPECT_NEAR(samples[k].value, std::exp(-12 * samples[k].t), 1e-9) << k;
        }
    }
}

TEST_F(IntegratorTest, AdaptiveStepLandsOnARequestedPulseEdge) {
    simSettings.maxTruncationError = 1e-3; // loose: every step would take the whole interval
    Node *x = integrator("integrator", 1);
    // Collects the times reached at stage 0, through a static for the same reason as in the test
    // above.
    static std::vector<double> times;
    times.clear();
    Node *f = fn(1, [](Node *n) {
        if (simSettings.integStage == 0) {
            times.push_back(now());
            // The run loop asks for edges at sample instants.
            if (std::fabs(now() - 0.3) < 1e-9) setPulseEdgeRequest(0.04);
        }
        return -in(n, 1);
    });
    wire(x, f);
    wire(f, x);
    sink(x);
    run(174, 0.1, 0.6);
    // Times are sums of steps, so they are looked up with a margin instead of by equality.
    auto near = [](double t) {
        for (double s : times)
            if (std::fabs(s - t) < 1e-9) return true;
        return false;
    };
    EXPECT_TRUE(near(0.34)) << "the step ends on the edge";
    // Then the step in use again, cut to land on the next instant.
    EXPECT_TRUE(near(0.4));
    EXPECT_TRUE(near(0.5));
    // The request at 0.3 cuts the step to 0.04 and ends it at 0.34. A full step of 0.1 from there
    // would reach 0.44 and miss the instant at 0.4, so only 0.06 may be taken.
    EXPECT_FALSE(near(0.44));
    EXPECT_NEAR(x->output.v.d, std::exp(-0.6), 1e-6);
}

TEST_F(IntegratorTest, StateIndicesFollowTheStateList) {
    Oscillator p(*this);
    run(170, 0.1, 0.1);
    // The two integrators are the states of this diagram; the function block and the sink add
    // none.
    ASSERT_EQ(stateList->count, 2u);
    for (uint32_t i = 0; i < stateList->count; ++i)
        EXPECT_EQ(getStateIndex(static_cast<Node *>(stateList->items[i])), int(i));
}

// ---- Integrator blocks -----------------------------------------------------------------

TEST_F(IntegratorTest, ResetIntegratorHeldAtInput3UnderEveryMethod) {
    for (int method : kAllMethods) {
        SCOPED_TRACE(method);
        TearDown();
        SetUp();
        simSettings.maxTruncationError = 1e-7;
        // The initial condition of 1 differs from the reset value of 3, so the first sample
        // already shows whether the reset acts at the start.
        Node *r = integrator("resetIntegrator", 1);
        Node *feedback = fn(1, [](Node *n) { return -in(n, 1); });
        // The small margin makes the instant 0.5 count as released even if the summed time falls
        // slightly short of it.
        Node *reset = fn(0, [](Node *) { return now() < 0.5 - 1e-9 ? 1.0 : 0.0; });
        Node *value = fn(0, [](Node *) { return 3.0; });
        wire(r, feedback);
        wire(feedback, r, 1);
        wire(reset, r, 2);
        wire(value, r, 3);
        std::vector<Sample> samples;
        recorder(r, &samples);
        run(method, 0.01, 1);
        ASSERT_EQ(samples.size(), 101u);
        for (const Sample &s : samples)
            if (s.t < 0.495) {
                EXPECT_EQ(s.value, 3.0) << "t = " << s.t;
            }
        // Released, it decays from 3.
        EXPECT_NEAR(r->output.v.d, 3 * std::exp(-0.5), 0.03);
    }
}

TEST_F(IntegratorTest, LimitedIntegratorStopsAtItsLimitAndLeavesIt) {
    for (int method : kAllMethods) {
        SCOPED_TRACE(method);
        TearDown();
        SetUp();
        simSettings.maxTruncationError = 1e-6;
        Node *l = integrator("limitedIntegrator", 0);
        // The state climbs to 0.5 by t = 0.5, waits at the limit until t = 1 and then falls by 0.5
        // until the end at 1.5.
        Node *rate = fn(0, [](Node *) { return now() < 1 - 1e-9 ? 1.0 : -1.0; });
        Node *upper = fn(0, [](Node *) { return 0.5; });
        Node *lower = fn(0, [](Node *) { return -10.0; });
        wire(rate, l, 1);
        wire(upper, l, 2);
        wire(lower, l, 3);
        std::vector<Sample> samples;
        recorder(l, &samples);
        run(method, 0.01, 1.5);
        ASSERT_EQ(samples.size(), 151u);
        for (const Sample &s : samples) {
            // No tolerance here: a sample may not pass the limit even by a rounding error.
            EXPECT_LE(s.value, 0.5) << "t = " << s.t;
            if (s.t > 0.52 && s.t < 0.99) {
                EXPECT_EQ(s.value, 0.5) << "t = " << s.t;
            }
        }
        // The rate turned at t = 1: 0.5 back down at once.
        EXPECT_NEAR(l->output.v.d, 0.0, 0.021);
    }
}

TEST_F(IntegratorTest, StartsFromTheCheckpointStateWhenAsked) {
    Node *x = integrator("integrator", 1);
    // Parameter 3 holds the checkpoint state. It differs from the initial condition of 1, so the
    // result shows which of them was used.
    setNodeParam(x, 3, 2);
    simSettings.checkpointed = 1;
    // Called directly, without a run, so that the values seen are those set by the initialisation
    // alone.
    integratorInit(x);
    EXPECT_EQ(x->output.v.d, 2);
    EXPECT_EQ(static_cast<IntegratorRecord *>(x->typeRecord)->x0, 2);
    simSettings.checkpointed = 0;
    integratorInit(x);
    EXPECT_EQ(x->output.v.d, 1);
}

TEST_F(IntegratorTest, ASecondRunStartsFromTheInitialConditionUnderCvode) {
    Decay p(*this);
    run(178, 0.01, 1);
    double first = p.x->output.v.d;
    // The same diagram runs again without a new SetUp(). A solver that kept its old state would go
    // on from exp(-1) and end near exp(-2) = 0.135 instead of 0.368.
    run(178, 0.01, 1);
    EXPECT_NEAR(p.x->output.v.d, first, 1e-9);
    EXPECT_NEAR(first, std::exp(-1.0), 1e-5);
}

// ---- Failures ----------------------------------------------------------------------------

TEST_F(IntegratorTest, UnknownMethodReportsAndUsesEuler) {
    Decay p(*this);
    // 169 is not among the methods in kAllMethods. The run still goes on, and each Euler step
    // multiplies x by 0.9, so two steps give 0.81, clearly apart from the exact 0.8187.
    run(169, 0.1, 0.2);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.front(), "Unknown integration method, switching to Euler");
    EXPECT_NEAR(p.x->output.v.d, 0.81, 1e-12); // two Euler steps
}

TEST_F(IntegratorTest, BulirschStoerUnderflowStopsTheRun) {
    // Near t = 1, a step below about 1e-16 no longer changes the time in double arithmetic, while
    // from 0 it still would. With the minimum step of 0 set next, the step can shrink that far.
    simSettings.startTime = simSettings.currentTime = 1;
    simSettings.minStepSize = 0;
    simSettings.maxIterationCount = 100;
    Node *x = integrator("integrator", 1);
    // Comparisons with NaN are false, so no error computed from this derivative can pass a test
    // against the tolerance, however small the step becomes.
    Node *f = fn(1, [](Node *) { return std::nan(""); });
    wire(x, f);
    wire(f, x);
    sink(x);
    run(175, 0.1, 2);
    EXPECT_TRUE(sawBox("Bulirsh Stoer step size underflow"));
    EXPECT_EQ(getStopLevel(), 2);
    EXPECT_EQ(x->output.v.d, 1) << "the failed step leaves the state as it was";
    EXPECT_EQ(simSettings.integStage, 0);
}

TEST_F(IntegratorTest, CvodeFailuresShowTheSolversMessage) {
    simSettings.maxIterationCount = 1; // internal steps per output step
    // With so tight a tolerance the stiff pair cannot cover 0.01 in a single internal step, so the
    // limit above is reached.
    simSettings.maxTruncationError = 1e-12;
    simSettings.minStepSize = 1e-14;
    StiffPair p(*this);
    run(178, 0.01, 0.05);
    // The text looked for is CVODE's own name for its step limit, so finding it shows that the
    // solver's message reached the user and not just a general one.
    bool shown = false;
    for (const std::string &box : services.boxes)
        shown = shown || box.find("mxstep") != std::string::npos;
    // The list may be empty when this check fails, so front() is called only after testing for
    // that.
    EXPECT_TRUE(shown) << (services.boxes.empty() ? "" : services.boxes.front());
}

} // namespace
