// The transferFunction and stateSpace blocks, driven as the run loop drives
// them: the run-start hook, then per instant the evaluation pass (from the
// second instant on) and the after-pass update; checked against SciPy's
// tf2ss, cont2discrete and lsim results in tests/data/linear/.
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/mat.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line of the reference file: a transfer function num/den with sample period T, its
// state-space matrices in row-major order, the zero-order-hold phi and gamma at T, and the output
// sequences for a step, a sampled ramp, and the step through the Tustin and backward Euler
// conversions.
struct Reference {
    std::vector<double> num, den;
    double T = 0;
    std::vector<double> A, B, C, D, phi, gamma, step, ramp, tustin, euler;
};

// Reads whitespace-separated numbers up to the first token that is not one. Empty text gives an
// empty vector, which is also what rowMajor gives for a null matrix, so a matrix without entries
// compares equal.
std::vector<double> numbers(const std::string &text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

// A file that cannot be opened yields an empty list rather than an error, so the caller has to
// check how many entries came back.
std::vector<Reference> references() {
    std::ifstream in(TN_TEST_DATA "/linear/state_space.txt");
    std::vector<Reference> all;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::istringstream fields(line);
        for (std::string part; std::getline(fields, part, '|');)
            parts.push_back(part);
        // A line that does not split into exactly 13 fields is skipped without a message. A line
        // ending in '|' loses its empty last field here, because getline finds nothing left to
        // read.
        if (parts.size() != 13) continue;
        Reference r;
        // The slots follow the field order of the file. Fields 1 and 2, the denominator and T, are
        // null here and filled after the loop, since T is a single number and not a list.
        std::vector<double> *slots[] = {&r.num, nullptr, nullptr, &r.A, &r.B, &r.C, &r.D,
                                        &r.phi, &r.gamma, &r.step, &r.ramp, &r.tustin, &r.euler};
        for (size_t i = 0; i < parts.size(); ++i)
            if (slots[i]) *slots[i] = numbers(parts[i]);
        r.den = numbers(parts[1]);
        // at(0) throws on an empty T field, so a broken period stops the test instead of running
        // with 0.
        r.T = numbers(parts[2]).at(0);
        all.push_back(r);
    }
    return all;
}

// Row-major elements of a matrix.
std::vector<double> rowMajor(const MATRIX *m) {
    std::vector<double> v;
    if (!m) return v;
    // A column count of 0 is read as a single column. Elements are stored by column, so a 2x2
    // matrix held as a11, a21, a12, a22 comes out as a11, a12, a21, a22.
    int cols = m->cols == 0 ? 1 : m->cols;
    for (int i = 0; i < m->rows; ++i)
        for (int j = 0; j < cols; ++j)
            v.push_back(m->elements[i + j * m->rows]);
    return v;
}

// The tolerance is absolute for expected values up to 1 in size and relative above that: with tol
// 1e-12 and an expected 50, the allowed difference is 5e-11.
void expectNear(const std::vector<double> &got, const std::vector<double> &want, double tol,
                const char *what) {
    // A size mismatch leaves only this helper, before the loop could index past the shorter
    // vector. The calling test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i]))) << what << " " << i;
}

void setVec(DoubleVec *v, const std::vector<double> &values) {
    setDoubleVecSize(v, int(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v->values[i] = values[i];
}

// Drives a single block through simulated instants without the real run loop. Tests build a block
// with transferFunction(), feed it by writing into the output cell of a feed() node, and collect
// its outputs with run().
class LinearBlockTest : public EngineBlockTest {
  protected:
    // simSettings is shared by all tests in the program, so each field the tests depend on is set
    // again here, after the base fixture has done its own setup.
    void SetUp() override {
        EngineBlockTest::SetUp();
        setStep(0.01);
        simSettings.startTime = 0;
        simSettings.currentTime = 0;
        simSettings.endTime = 10;
        simSettings.integStage = 0;
        simSettings.checkpointed = 0;
        simSettings.debugLevel = 0;
        setAnalyzeMode(0);
    }
    void TearDown() override {
        // Tests may switch analyze mode on and leave it on. It is turned off here so it cannot
        // leak into a test outside this fixture.
        setAnalyzeMode(0);
        EngineBlockTest::TearDown();
    }

    // The nominal step and the step in use are kept equal, as there is no integrator here that
    // would shorten a step.
    static void setStep(double h) {
        simSettings.timeStep = h;
        simSettings.stepInUse = h;
    }

    // A node whose output cell the tests write directly through output.v.d. The double type is set
    // on the node, its output and its output table entry, so that all three agree with the member
    // being written.
    Node *feed() {
        Node *node = make("const");
        node->dataType = T_DOUBLE;
        node->output.type = T_DOUBLE;
        outTab(node)->dataType = T_DOUBLE;
        return node;
    }

    // A transfer function num/den fed by source.
    Node *transferFunction(const std::vector<double> &num, const std::vector<double> &den,
                           Node *source, double gain = 1) {
        Node *node = make("transferFunction");
        LinearBlockRecord *r = record(node);
        r->gain = gain;
        setVec(&r->numerator, num);
        setVec(&r->denominator, den);
        // The matrices are derived from the record, so gain and both polynomials must be in place
        // before this call. Coefficients run from the highest power down: {1, 3, 2} is s^2 + 3s +
        // 2.
        buildXferFuncStateSpace(node);
        if (source) link(source, node);
        return node;
    }

    static LinearBlockRecord *record(Node *node) {
        return static_cast<LinearBlockRecord *>(node->typeRecord);
    }
    static double out(Node *node, int n = 1) { return signalToDouble(getOutputSignal(node, n)); }

    // Runs steps instants with the input of each given by input(k); what
    // readers saw in each instant's pass.
    std::vector<double> run(Node *block, Node *source, int steps,
                            const std::function<double(int)> &input, double h) {
        setStep(h);
        std::vector<double> seen;
        // Inputs are bound once per run, after the link has been made and before the start hook or
        // a pass can read them.
        bindNodeInputs(block);
        for (int k = 0; k < steps; ++k) {
            // Time is computed as k * h rather than summed, so rounding errors do not pile up and
            // sample instants stay where the block expects them.
            simSettings.currentTime = simSettings.startTime + k * h;
            if (source) source->output.v.d = input(k);
            // The start hook takes the place of the evaluation pass at the first instant, and it
            // must leave a valid output, because out() is read right after it. Each call of run()
            // passes through here, so a block can be run again from its initial state.
            if (k == 0) {
                int answer = 0;
                EXPECT_EQ(getKindRunHooks(block->kind).start(block, &answer), START_RETURN);
            } else {
                // The list holds only the block under test. The source is not in it, so its cell
                // keeps the value written above.
                void *items[1];
                List list = single(items, block);
                executeNodeList(&list);
            }
            // The output is taken before linearUpdate moves the state on, so an input at instant k
            // reaches a block without feedthrough no earlier than seen[k + 1].
            seen.push_back(out(block));
            linearUpdate(block);
        }
        return seen;
    }
};

// ---- Against SciPy --------------------------------------------------------------------------

TEST_F(LinearBlockTest, CanonicalFormAndResponsesMatchTheReference) {
    std::vector<Reference> all = references();
    // Catches a reference file that is missing or whose lines were skipped as malformed; the loop
    // below would otherwise pass without checking anything.
    ASSERT_GE(all.size(), 7u);
    for (const Reference &ref : all) {
        SCOPED_TRACE(::testing::Message() << "den order " << ref.den.size() - 1);
        Node *u = feed();
        Node *block = transferFunction(ref.num, ref.den, u);
        LinearBlockRecord *r = record(block);
        expectNear(rowMajor(r->A), ref.A, 1e-12, "A");
        expectNear(rowMajor(r->B), ref.B, 1e-12, "B");
        expectNear(rowMajor(r->C), ref.C, 1e-12, "C");
        expectNear(rowMajor(r->D), ref.D, 1e-12, "D");

        // The zero-order hold over T.
        MATRIX *phi = nullptr, *gamma = nullptr;
        // phi is e^(AT), and gamma is the integral of e^(At) B over one period. Both come back as
        // new matrices that the test has to release.
        zeroOrderHold(r->A, r->B, ref.T, &phi, &gamma);
        expectNear(rowMajor(phi), ref.phi, 1e-12, "Phi");
        expectNear(rowMajor(gamma), ref.gamma, 1e-12, "Gamma");
        gfree(phi);
        gfree(gamma);

        // Step (exact for a held input) and sampled ramp.
        expectNear(run(block, u, 11, [](int) { return 1.0; }, ref.T), ref.step, 1e-10, "step");
        double T = ref.T;
        // The same block is run a second time, which works only if the start hook discards the
        // state left by the step response.
        expectNear(run(block, u, 11, [T](int k) { return k * T; }, T), ref.ramp, 1e-10, "ramp");

        // Tustin and backward Euler: the converted matrices run as a discrete block.
        auto runConverted = [&](const std::function<void(LinearBlockRecord *)> &convert) {
            // Each conversion gets a block of its own, so exchanging its matrices leaves the
            // continuous ones in r untouched for the round trip below.
            Node *d = transferFunction(ref.num, ref.den, u);
            LinearBlockRecord *dr = record(d);
            // The period has to be stored before convert runs, since the backward Euler conversion
            // is passed no period. It also equals the step given to run(), so every instant is a
            // sample.
            dr->delay = T;
            convert(dr);
            // The conversions leave their A, B, C and D in backup[0] to backup[3]. Swapping puts
            // them to use while each matrix still has exactly one owner; plain assignment would
            // lose one and share another.
            std::swap(dr->A, dr->backup[0]);
            std::swap(dr->B, dr->backup[1]);
            std::swap(dr->C, dr->backup[2]);
            std::swap(dr->D, dr->backup[3]);
            // Set only after the conversion, which starts from a continuous block. From here on
            // the matrices are applied as they stand, without another zero-order hold.
            dr->flags |= LINEAR_DISCRETE;
            return run(d, u, 11, [](int) { return 1.0; }, T);
        };
        expectNear(runConverted([T](LinearBlockRecord *dr) { xferCvtContinuousToDiscrete(dr, T); }),
                   ref.tustin, 1e-10, "Tustin");
        expectNear(runConverted([](LinearBlockRecord *dr) { xferCvtSToZBackEuler(dr); }), ref.euler,
                   1e-10, "backward Euler");

        // To discrete and back gives the starting matrices.
        xferCvtContinuousToDiscrete(r, T);
        // Nothing is swapped between the two calls: the first leaves the discrete form in backup,
        // and the way back is checked in the same four places.
        xferCvtDiscreteToContinuous(r, T);
        expectNear(rowMajor(r->backup[0]), ref.A, 1e-9, "A back");
        expectNear(rowMajor(r->backup[1]), ref.B, 1e-9, "B back");
        expectNear(rowMajor(r->backup[2]), ref.C, 1e-9, "C back");
        expectNear(rowMajor(r->backup[3]), ref.D, 1e-9, "D back");
    }
}

// ---- The Part's cases -----------------------------------------------------------------------

TEST_F(LinearBlockTest, FirstOrderLagReachesOneMinusInverseEAfterOneSecond) {
    Node *u = feed();
    Node *block = transferFunction({1}, {1, 1}, u);
    // With 101 instants of 0.01 the last one, index 100, lies at t = 1, where the lag has reached
    // 1 - 1/e, about 0.632.
    std::vector<double> y = run(block, u, 101, [](int) { return 1.0; }, 0.01);
    EXPECT_NEAR(y[100], 1 - std::exp(-1.0), 1e-13);
    EXPECT_FALSE(linearBlockFeedsThrough(block));
}

// Blocks of every small size take y := D u + c1 x1 + c2 x2 + ... and
// each new state g u + f1 x1 + f2 x2 + ... in exactly that order.
TEST_F(LinearBlockTest, EachInstantSumsInTheOrderOfTheStateSpaceForm) {
    for (int n = 1; n <= 6; ++n) {
        std::vector<double> den{1}, num;
        for (int k = 1; k <= n; ++k) {
            // Without the added 0.1 / k this gives binomial coefficients. For n = 2 it gives 2.1
            // and then 2.1 / 2 + 0.05 = 1.1, so the denominator is {1, 2.1, 1.1}.
            den.push_back(den.back() * (n - k + 1) / k + 0.1 / k); // near (s + 1)^n
            num.push_back(1.0 / (k + 2));
        }
        // This brings the numerator to n + 1 terms, as many as the denominator has. D then equals
        // the leading coefficient 1/3, so the D u term takes part in the sums.
        num.push_back(0.7); // proper: the block feeds through
        Node *u = feed();
        Node *block = transferFunction(num, den, u);
        LinearBlockRecord *r = record(block);
        const double h = 0.01;
        setStep(h);
        simSettings.currentTime = simSettings.startTime;
        bindNodeInputs(block);
        int answer = 0;
        ASSERT_EQ(getKindRunHooks(block->kind).start(block, &answer), START_RETURN);
        // phi and gamma are read only after the first update, by which time they must exist for
        // the step h set above.
        linearUpdate(block);
        ASSERT_TRUE(r->phi && r->gamma) << n;
        for (int k = 1; k < 30; ++k) {
            simSettings.currentTime = simSettings.startTime + k * h;
            double in = std::sin(0.3 * k) + 1.0 / 3;
            u->output.v.d = in;
            // The state is copied before the pass because linearUpdate overwrites it, and both the
            // expected output and the expected next state depend on the old values.
            std::vector<double> x(r->x->elements, r->x->elements + n);
            double y = r->D->elements[0] * in;
            for (int j = 0; j < n; ++j)
                y += r->C->elements[j] * x[size_t(j)];
            std::vector<double> next(static_cast<size_t>(n), 0.0);
            for (int i = 0; i < n; ++i) {
                // Floating-point addition is not associative, so these sums start with the input
                // term and then take the states from first to last. Another order could differ in
                // the last bit.
                double sum = r->gamma->elements[i] * in;
                for (int j = 0; j < n; ++j)
                    sum += r->phi->elements[i + j * n] * x[size_t(j)];
                next[size_t(i)] = sum;
            }
            void *items[1];
            List list = single(items, block);
            executeNodeList(&list);
            linearUpdate(block);
            // The comparison is exact, with no tolerance, so a change that only regroups or
            // reorders the additions in the block can fail here.
            ASSERT_EQ(out(block), y) << n << " states, instant " << k;
            ASSERT_EQ(std::vector<double>(r->x->elements, r->x->elements + n), next)
                << n << " states, instant " << k;
        }
    }
}

TEST_F(LinearBlockTest, ProperFunctionsFeedThroughAndLeadingZerosGo) {
    // 2s/(s+1) equals 2 - 2/(s+1): D is 2, the pole gives A = -1, and the remaining -2 is the
    // product of C = -1 and B = 2. The second numerator differs only by a leading zero and must
    // give the same matrices.
    for (const std::vector<double> &num : {std::vector<double>{2, 0}, {0, 2, 0}}) {
        Node *block = transferFunction(num, {1, 1}, nullptr);
        LinearBlockRecord *r = record(block);
        EXPECT_EQ(rowMajor(r->A), std::vector<double>{-1});
        EXPECT_EQ(rowMajor(r->B), std::vector<double>{2});
        EXPECT_EQ(rowMajor(r->C), std::vector<double>{-1});
        EXPECT_EQ(rowMajor(r->D), std::vector<double>{2});
        EXPECT_TRUE(linearBlockFeedsThrough(block));
    }
    // From the start, 2s/(s+1) answers a step with 2.
    Node *u = feed();
    Node *block = transferFunction({2, 0}, {1, 1}, u);
    std::vector<double> y = run(block, u, 3, [](int) { return 1.0; }, 0.01);
    EXPECT_DOUBLE_EQ(y[0], 2.0);
    // One step later the state is 2(1 - e^-0.01), and with C = -1 and D = 2 the output is
    // 2e^-0.01, about 1.9801.
    EXPECT_NEAR(y[1], 2 * std::exp(-0.01), 1e-13);
}

TEST_F(LinearBlockTest, AnImproperFunctionIsMarkedInError) {
    struct Case {
        std::vector<double> num, den;
        bool error;
    } cases[] = {
        {{1, 2, 3}, {1, 1}, true}, // (s^2+2s+3)/(s+1)
        {{0, 1, 2, 3}, {1, 1, 1}, false}, // a leading zero does not count
        {{1, 2}, {1, 1}, false},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so that a message from an earlier case is not counted again. The
        // error must show up while the block is built, as nothing is run here.
        recorder.boxes.clear();
        Node *block = transferFunction(c.num, c.den, nullptr);
        EXPECT_EQ((block->flags & NF_ERROR) != 0, c.error);
        bool shown = false;
        for (const std::string &box : recorder.boxes)
            shown |= box.find("Numerator may not contain more terms than denominator") !=
                     std::string::npos;
        EXPECT_EQ(shown, c.error);
    }
}

TEST_F(LinearBlockTest, OneDenominatorCoefficientIsAPureGain) {
    Node *u = feed();
    Node *block = transferFunction({3}, {2}, u, 4);
    // With no powers of s there are no states, so A stays null and only D carries the gain.
    EXPECT_EQ(record(block)->A, nullptr);
    std::vector<double> y = run(block, u, 3, [](int k) { return k + 1.0; }, 0.01);
    // At k = 2 the input is 3, and the factor is 3 / 2 * 4 = 6, so the output is 18.
    EXPECT_DOUBLE_EQ(y[2], 3.0 / 2 * 4 * 3);
    EXPECT_TRUE(linearBlockFeedsThrough(block));
    // The stored polynomials and gain are kept as entered.
    EXPECT_EQ(record(block)->gain, 4);
    EXPECT_EQ(record(block)->numerator.values[0], 3);
}

TEST_F(LinearBlockTest, DiscreteBlockUpdatesAtItsOwnSampleTime) {
    Node *u = feed();
    // y(k) = x(k), x(k+1) = 0.5 x(k) + u(k): 1/(z - 0.5).
    Node *block = transferFunction({1}, {1, -0.5}, u);
    record(block)->flags |= LINEAR_DISCRETE;
    record(block)->delay = 0.1;
    std::vector<double> y = run(block, u, 7, [](int) { return 1.0; }, 0.05);
    // With a sample time of 0.1 and a step of 0.05 the state moves at every second instant. Under
    // a constant input of 1 it goes 0, 1, 0.5 + 1 = 1.5, 0.75 + 1 = 1.75, and each value is seen
    // twice.
    std::vector<double> want = {0, 0, 1, 1, 1.5, 1.5, 1.75};
    expectNear(y, want, 1e-15, "held between samples");
    EXPECT_TRUE(recorder.boxes.empty());

    // A sample time of 0.04 is shorter than the step of 0.05, so the block cannot be updated on
    // time and must report it once.
    record(block)->delay = 0.04;
    run(block, u, 1, [](int) { return 1.0; }, 0.05);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(recorder.boxes[0].find("Time step too big for discrete transfer function"),
              std::string::npos);
}

TEST_F(LinearBlockTest, TappedDelayLineRunsTheDirectForm) {
    Node *u = feed();
    // 1/(z^2 - 0.5z + 0.06) discrete, as a delay line of w.
    Node *line = transferFunction({1}, {1, -0.5, 0.06}, u);
    Node *plain = transferFunction({1}, {1, -0.5, 0.06}, u);
    for (Node *b : {line, plain}) {
        record(b)->flags |= LINEAR_DISCRETE;
        record(b)->delay = 0.01;
    }
    // Only this option separates the two blocks. The delay line keeps w(k) = u(k) + 0.5 w(k-1) -
    // 0.06 w(k-2) and outputs w(k-2), which is the same function as the matrix form.
    record(line)->options |= LINEAR_OPT_TAPPED;
    auto input = [](int k) { return std::sin(0.3 * k); };
    expectNear(run(line, u, 20, input, 0.01), run(plain, u, 20, input, 0.01), 1e-14, "line");
}

TEST_F(LinearBlockTest, InitialStatesAndTheCheckpointListStartTheState) {
    Node *u = feed();
    Node *block = transferFunction({1}, {1, 1}, u);
    setVec(&record(block)->initial, {2});
    setVec(&record(block)->checkpoint, {5});
    // The input is 0 and nothing feeds through, so the first output shows the starting state
    // itself. The checkpoint list is filled but ignored until the checkpointed setting is on.
    EXPECT_DOUBLE_EQ(run(block, u, 1, [](int) { return 0.0; }, 0.01)[0], 2.0);
    simSettings.checkpointed = 1;
    EXPECT_DOUBLE_EQ(run(block, u, 1, [](int) { return 0.0; }, 0.01)[0], 5.0);
}

TEST_F(LinearBlockTest, ParameterTextDefinesTheBlockAtRunStart) {
    Node *u = feed();
    Node *block = make("transferFunction");
    link(u, block);
    // The fields are numerator, denominator, gain and sample time. The matrices are not built
    // here, so the start hook has to parse the text and build them. The text is allocated because
    // gfree releases it further down.
    block->text = gstrdup("2*[0 1];[1, 1];0.5;0.1");
    std::vector<double> y = run(block, u, 101, [](int) { return 1.0; }, 0.01);
    EXPECT_NEAR(y[100], 1 - std::exp(-1.0), 1e-13); // 2 x 0.5 / (s + 1)
    // The sample time is stored, yet the block is not made discrete by it: the response above is
    // still that of the continuous lag.
    EXPECT_DOUBLE_EQ(record(block)->delay, 0.1);
    // A coefficient that is not finite marks the block and names itself.
    gfree(block->text);
    block->text = gstrdup("1;1 1/0");
    run(block, u, 1, [](int) { return 1.0; }, 0.01);
    EXPECT_TRUE(block->flags & NF_ERROR);
    ASSERT_FALSE(recorder.boxes.empty());
    // The message quotes just the offending coefficient and not the whole list '1 1/0'.
    EXPECT_EQ(recorder.boxes.back(), "Error in denominator param: '1/0'");
}

TEST_F(LinearBlockTest, AnalyzeModeGivesTheDerivativeAndKeepsTheState) {
    Node *u = feed();
    Node *block = transferFunction({1}, {1, 3, 2}, u); // x1' = x2, x2' = -2 x1 - 3 x2 + u
    setVec(&record(block)->initial, {1, 2});
    run(block, u, 1, [](int) { return 0.5; }, 0.01);
    LinearBlockRecord *r = record(block);
    // The run has already made one update, so the state is no longer the initial {1, 2}. What it
    // is now is copied as the base for the checks.
    std::vector<double> x(r->x->elements, r->x->elements + 2);
    setAnalyzeMode(1);
    u->output.v.d = 0.5;
    // In analyze mode the step puts A x + B u into dx and still sets the output, but must leave x
    // alone, so the same point can be evaluated repeatedly.
    linearStep(block);
    EXPECT_DOUBLE_EQ(r->dx->elements[0], x[1]);
    EXPECT_DOUBLE_EQ(r->dx->elements[1], -2 * x[0] - 3 * x[1] + 0.5);
    EXPECT_EQ(std::vector<double>(r->x->elements, r->x->elements + 2), x);
    EXPECT_DOUBLE_EQ(out(block), x[0]);
}

TEST_F(LinearBlockTest, SinglePrecisionFollowsTheDoubleForm) {
    Node *u = feed();
    Node *single = transferFunction({1, 2}, {1, 3, 2}, u);
    Node *plain = transferFunction({1, 2}, {1, 3, 2}, u);
    // The type is changed after the matrices are built and before the run starts. Both blocks
    // therefore begin with the same coefficients and differ only in how the sums are carried out.
    single->dataType = T_FLOAT;
    auto input = [](int k) { return std::cos(0.1 * k); };
    std::vector<double> a = run(single, u, 50, input, 0.01);
    std::vector<double> b = run(plain, u, 50, input, 0.01);
    expectNear(a, b, 1e-6, "float");
    // The sums are rounded to single precision.
    EXPECT_EQ(a.back(), double(float(a.back())));
}

// ---- Coefficient texts ----------------------------------------------------------------------

TEST_F(LinearBlockTest, CoefficientListsDropLeadingZerosAndTakeAMultiplier) {
    // count is the number of coefficients left after leading zeros are dropped. Entries are
    // evaluated first, so 4-4 counts as a leading zero, and a list of zeros or an empty text still
    // yields a single 0.
    struct Case {
        const char *text;
        std::vector<double> want;
        int count;
    };
    const Case cases[] = {
        {"1 2 3", {1, 2, 3}, 3},
        {"0 0 1 2", {1, 2}, 2},
        {"0.0, 0e0, 3", {3}, 1},
        {"2*[1, 0.5]", {2, 1}, 2},
        {"[ 0 4-4 1+1 ]", {2}, 1},
        {"0 0", {0}, 1},
        {"", {0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts empty so that parsing can allocate the values, which the test releases at the end
        // of each case.
        DoubleVec v{};
        EXPECT_TRUE(parseCoeffExpressions(&v, c.text));
        EXPECT_EQ(std::vector<double>(v.values, v.values + v.count), c.want);
        EXPECT_EQ(countPolyCoeffs(c.text), c.count);
        gfreeIfSet(v.values);
    }
    EXPECT_TRUE(isZeroText("0e0"));
    EXPECT_TRUE(isZeroText(" -0.00 "));
    EXPECT_FALSE(isZeroText("0x1"));
    // An exponent without digits before it is not a number, so it does not count as zero.
    EXPECT_FALSE(isZeroText("e0"));
    // Fields are counted from 0 and come back without surrounding blanks. An index past the last
    // field gives an empty text.
    EXPECT_EQ(coeffText("1 2;1 3 2; 4 ;0.1", 2), "4");
    EXPECT_EQ(coeffText("1 2;1 3 2", 3), "");
}

// ---- Fixed point --------------------------------------------------------------------------

TEST_F(LinearBlockTest, FixedPointValuesWrapAndMarkTheRunningBlock) {
    Node *block = make("transferFunction");
    // The fixed-point functions are passed no node; they report overflow by setting NF_ERROR on
    // whichever node is marked as executing.
    executingNode = block;
    // radix is the number of integer bits including the sign, and word the total number of bits,
    // so the stored integer is v * 2^(word - radix). For radix 4 and word 8, -3.25 * 16 = -52; for
    // radix 16 and word 16, 40000 wraps to 40000 - 65536 = -25536.
    struct Case {
        int radix, word;
        double v;
        int32_t want;
        bool overflow;
    };
    const Case cases[] = {
        {1, 16, 0.5, 16384, false},      // 0.5 x 2^15
        {1, 16, -1.0, -32768, false},
        {1, 16, 1.0, -32768, true},      // 32768 wraps
        {16, 16, 40000, -25536, true},
        {4, 8, -3.25, -52, false},
        {32, 32, 3e9, INT32_MAX, true},  // a full word saturates
        {1, 16, std::nan(""), 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        // The error flag is never cleared by a conversion that fits, so it is reset to make it
        // speak for this case alone.
        block->flags &= uint8_t(~NF_ERROR);
        FixedValue f;
        f.radix = c.radix;
        f.word = c.word;
        quantizeToFixed(f, c.v);
        EXPECT_EQ(f.value, c.want);
        EXPECT_EQ((block->flags & NF_ERROR) != 0, c.overflow);
    }
    FixedValue f;
    fitFixedFormat(f, 3.0); // logb 1: radix 3
    EXPECT_EQ(f.radix, 3);
    EXPECT_DOUBLE_EQ(scaledIntValue(f), 3.0);

    // A product that needs more bits wraps and widens the radix point.
    block->flags &= uint8_t(~NF_ERROR);
    FixedValue a, b, dst;
    a.radix = b.radix = dst.radix = 4;
    quantizeToFixed(a, 7.5);
    quantizeToFixed(b, 7.5);
    EXPECT_FALSE(block->flags & NF_ERROR);
    // 7.5 fits radix 4, which covers -8 up to 8, but 56.25 does not. One overflow widens the
    // destination by a single bit, to radix 5, even though that is still too narrow.
    fixedMul(dst, a, b);
    EXPECT_TRUE(block->flags & NF_ERROR);
    EXPECT_EQ(dst.radix, 5);
    FixedValue wide;
    // Radix 7 covers -64 up to 64, so the same product fits and is exact.
    wide.radix = 7;
    fixedMul(wide, a, b);
    EXPECT_DOUBLE_EQ(scaledIntValue(wide), 56.25);
    FixedValue sum;
    sum.radix = 4;
    fixedAdd(sum, a, b);
    EXPECT_EQ(sum.radix, 5); // 15 does not fit 4 integer bits
    // A product's shift is arithmetic: what it drops rounds down, negatives
    // included; a sum's conversion takes the integer part.
    FixedValue m, three, small;
    m.radix = three.radix = small.radix = 4;
    m.value = -1;
    three.value = 3;
    fixedMul(small, m, three); // -3 x 2^-12
    // Shifting -3 right by 12 bits rounds towards minus infinity and gives -1, where a division
    // would give 0. The positive product 3 in the next case drops to 0.
    EXPECT_EQ(small.value, -1);
    three.value = -3;
    fixedMul(small, m, three);
    EXPECT_EQ(small.value, 0);
    // The global must not go on pointing at this block once the test is over.
    executingNode = nullptr;
}

TEST_F(LinearBlockTest, ScaledBlockFollowsTheDoubleFormAndOverflowKeepsRunning) {
    Node *u = feed();
    // A low-pass y = 0.25 u + 0.75 y(k-1) discrete: 0.25 z / (z - 0.75).
    Node *scaled = transferFunction({0.25, 0}, {1, -0.75}, u);
    Node *plain = transferFunction({0.25, 0}, {1, -0.75}, u);
    for (Node *b : {scaled, plain}) {
        record(b)->flags |= LINEAR_DISCRETE;
        record(b)->delay = 0.01;
        record(b)->options |= LINEAR_OPT_TAPPED;
    }
    scaled->dataType = T_SCALED_INT;
    // Radix 4 covers -8 up to 8, which leaves room for w. With 16 bits the smallest step is 2^-12,
    // about 0.00024, so the tolerance of 2e-3 below is roughly eight steps.
    record(scaled)->coeffRadix = 4; // w = u + 0.75 w(k-1) reaches 4
    record(scaled)->coeffWord = 16;
    auto input = [](int k) { return k < 10 ? 1.0 : 0.0; };
    std::vector<double> fixed = run(scaled, u, 20, input, 0.01);
    std::vector<double> exact = run(plain, u, 20, input, 0.01);
    expectNear(fixed, exact, 2e-3, "scaled");
    EXPECT_FALSE(scaled->flags & NF_ERROR);

    // An input of 100 does not fit four integer bits: the block is marked and runs on.
    std::vector<double> over = run(scaled, u, 5, [](int) { return 100.0; }, 0.01);
    EXPECT_TRUE(scaled->flags & NF_ERROR);
    EXPECT_EQ(over.size(), 5u);

    // Read from a file, the format is only in the output's: the run keeps it.
    Node *read = transferFunction({0.25, 0}, {1, -0.75}, u);
    read->dataType = T_SCALED_INT;
    // Unlike the block above, the record is given no coefficient format, so the run start has to
    // take 5 and 20 from this output cell. Only the format is checked here, not the response.
    SIGNAL *cell = getOutputSignal(read, 1);
    cell->type = T_SCALED_INT;
    cell->v.si.radixPoint = 5;
    cell->v.si.wordLength = 20;
    run(read, u, 2, input, 0.01);
    EXPECT_EQ(record(read)->coeffRadix, 5);
    EXPECT_EQ(record(read)->coeffWord, 20);
    EXPECT_EQ(cell->v.si.wordLength, 20);
}

// ---- Compensator link ---------------------------------------------------------------------

TEST_F(LinearBlockTest, CompensatorIsOneTransferFunctionAtATime) {
    std::vector<std::pair<int, Node *>> events;
    static std::vector<std::pair<int, Node *>> *sink;
    // The hook's lambda captures nothing, so it reaches the local list through this static
    // pointer, which must be set before the first event.
    sink = &events;
    modelHooks().analyzeEvent = [](int code, Node *n, void *) { sink->push_back({code, n}); };
    Node *a = transferFunction({1}, {1, 3, 2}, nullptr);
    Node *b = transferFunction({1}, {1, 1}, nullptr);
    setCompensatorBlock(a);
    EXPECT_TRUE(record(a)->flags & LINEAR_COMPENSATOR);
    ASSERT_EQ(record(a)->poles.count, 2); // computed from the denominator
    // Poles are stored as pairs of real and imaginary part, while count counts poles. Elements 0
    // and 2 are therefore the two real parts, sorted since their order is not part of the check.
    std::vector<double> poles = {record(a)->poles.values[0], record(a)->poles.values[2]};
    std::sort(poles.begin(), poles.end());
    EXPECT_NEAR(poles[0], -2, 1e-12);
    EXPECT_NEAR(poles[1], -1, 1e-12);
    setCompensatorBlock(b);
    EXPECT_FALSE(record(a)->flags & LINEAR_COMPENSATOR);
    EXPECT_EQ(getCompensatorBlock(), b);
    setCompensatorBlock(b); // the same block again: none
    EXPECT_EQ(getCompensatorBlock(), nullptr);
    // Three calls give three events: replacing a by b reports only b, and switching b off reports
    // a null node.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], std::make_pair(256, a));
    EXPECT_EQ(events[2], std::make_pair(256, static_cast<Node *>(nullptr)));

    // A design goes into a new compensator block, then into the same one.
    double zeros[] = {-1, 0};
    // Again pairs of real and imaginary part: the poles are -2 + i and -2 - i, which multiply out
    // to s^2 + 4s + 5, and the zero at -1 gives s + 1. The gain stays separate and is not
    // multiplied into the numerator.
    double poles2[] = {-2, 1, -2, -1};
    PoleZeroDesign design{{1, zeros}, {2, poles2}, 3};
    // The link was cleared above, so there is no compensator to reuse and a new block must be
    // returned.
    Node *made = placeCompensatorBlock(&design);
    ASSERT_NE(made, nullptr);
    detached.push_back(made);
    LinearBlockRecord *r = record(made);
    EXPECT_EQ(std::vector<double>(r->numerator.values, r->numerator.values + 2),
              (std::vector<double>{1, 1}));
    EXPECT_EQ(std::vector<double>(r->denominator.values, r->denominator.values + 3),
              (std::vector<double>{1, 4, 5}));
    EXPECT_TRUE(r->options & LINEAR_OPT_POLES_ZEROS);
    EXPECT_EQ(r->gain, 3);
    design.gain = 5;
    // Null means that no new block was needed: the current compensator took the design, which the
    // changed gain in r confirms.
    EXPECT_EQ(placeCompensatorBlock(&design), nullptr);
    EXPECT_EQ(r->gain, 5);
    // The compensator link is global, so it is cleared before the blocks of this test go away.
    setCompensatorBlock(nullptr);
}

}  // namespace
