// Sources built from the host's primitive source blocks, one element
// compound per element of their combined parameters: the Pulse Generator
// (two pulse trains marking the edges and a latch), the Ramp (a step times
// a ramp over the initial value) and the Random Number (a "gaussian",
// held at its sample time when it has one).
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    // For a string of blanks both searches fail, so testing b alone is enough to return an empty
    // string before substr is reached.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The first non-scalar size; scalar when all are scalar, else unknown.
DimensionPair sourceDimensions(std::initializer_list<DimensionPair> sizes) {
    // This pass must finish before unknown sizes are considered, so that a vector late in the list
    // still wins over an unknown size ahead of it.
    for (const DimensionPair &d : sizes)
        if (d.isNonScalar()) return d;
    for (const DimensionPair &d : sizes)
        if (!d.isScalar()) return unknownDimensions;
    return scalarDimensions;
}

// combine(scalar, combine(a, combine(b, ...))).
DimensionPair combinedWithScalar(std::initializer_list<DimensionPair> sizes) {
    DimensionPair tail = scalarDimensions;
    bool first = true;
    // Walks from the last size to the first because the nesting is built from the inside out. The
    // last size starts the chain as it is; an empty list leaves the scalar.
    for (auto it = std::rbegin(sizes); it != std::rend(sizes); ++it) {
        tail = first ? *it : DimensionPair::combine(*it, tail);
        first = false;
    }
    return DimensionPair::combine(scalarDimensions, tail);
}

// The output size and the number of element compounds both come from the four parameters, as the
// block has no input to take a size from.
class PulseGeneratorConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        setOutputDimensions(*this, sourceDimensions({period.analysedDimensions, duty.analysedDimensions,
                                                     amplitude.analysedDimensions, start.analysedDimensions}));
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        // Parsed again here, so that generate does not depend on the expressions left by analyse.
        parse();
        const char *error = "Pulse Generator";
        // Index k means the same parameter in all these arrays and in the expansion calls below: 0
        // period, 1 duty, 2 amplitude, 3 start. Reordering one array alone would mix the
        // parameters up.
        MExpression *e[] = {&period, &duty, &amplitude, &start};
        const char *names[] = {"period", "duty", "amplitude", "start"};
        const char *defaults[] = {"1", "50", "1", "1"};
        const char *labels[] = {"Period", "Pulse width (% of period)", "Amplitude", "Phase delay"};
        std::string texts[4];
        // The arrays count from 0, but the position handed over counts from 1.
        for (int k = 0; k < 4; ++k) texts[k] = parameterText(*this, maskValues, k + 1, names[k], defaults[k]);
        DimensionPair a = combinedWithScalar({period.analysedDimensions, duty.analysedDimensions,
                                              amplitude.analysedDimensions, start.analysedDimensions});
        // A size that is not handled element by element is reduced to scalar before the expansion
        // is set up from it.
        if (!elementWise(a)) a = scalarDimensions;
        ElementExpansion expand(*this, a, 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            // Gives the text of parameter k for element j. It refers to the loop variable, so it
            // is valid only within this pass.
            auto p = [&](int k) { return expand.parameter(k, e[k]->analysedDimensions, texts[k], j); };
            Node *c = makeCompoundNode(error, "Pulse\nGenerator", expand.x(j), expand.y(j), 0, 1);
            // Nodes in the compound read these variables by name, as in ":a" or ":d+:s". Only the
            // period and width nodes are kept in pointers, because their outputs are also wired.
            makeParameterVariable(error, p(2).c_str(), c, ":a", 30, 200, labels[2], vector);
            Node *pv = makeParameterVariable(error, p(0).c_str(), c, ":p", 30, 270, labels[0], vector);
            Node *wv = makeParameterVariable(error, p(1).c_str(), c, ":w", 30, 340, labels[1], vector);
            makeParameterVariable(error, p(3).c_str(), c, ":d", 30, 410, labels[3], vector);
            Node *times = makePlainNode("*", 400, 300, 2, error, c, 1);
            // Turns the percentage into a time: period 4 and width 25 give 4 * 25 * 0.01 = 1,
            // stored in :s.
            Node *percent = makeNodeWithParams("gain", 450, 310, 1, "0.01", error, c);
            Node *width = makeNodeWithParams("variable", 520, 310, 1, ":s", error, c);
            Node *rising = makeNodeWithParams("pulseTrain", 60, 50, 0, ":d;:p", error, c);
            // Same period as the rising train, but later by the pulse width. With delay 1, width 1
            // and period 4, the rising marks come at 1, 5, 9 and the falling ones at 2, 6, 10.
            Node *falling = makeNodeWithParams("pulseTrain", 50, 80, 0, ":d+:s;:p", error, c);
            // Adds the rising mark, subtracts the falling one and adds the stored level: 0 + 1
            // gives 1 at the start of a pulse, 1 holds between the marks, and 1 - 1 returns to 0
            // at its end.
            Node *sum = makeNodeWithPortChars("summingJunction", 150, 80, 3, "+-+", error, c);
            Node *scale = makeNodeWithParams("gain", 300, 90, 1, ":a", error, c);
            Node *one = makeNodeWithParams("const", 160, 150, 0, "1", error, c);
            flipNode(one);
            // Holds the previous sum and feeds it back. Without the delay the junction would
            // depend directly on its own output.
            Node *level = makeNodeWithParams("unitDelay", 80, 150, 2, "0;0;0", error, c);
            setConnectorChar(level, 1, 'b');
            setConnectorChar(level, 2, 'x');
            flipNode(level);
            nodeConnect(pv, 1, 0, times, 1, 1);
            nodeConnect(wv, 1, 0, times, 2, 1);
            nodeConnect(times, 1, 0, percent, 1, 1);
            nodeConnect(percent, 1, 0, width, 1, 1);
            nodeConnect(rising, 1, 0, sum, 1, 1);
            nodeConnect(falling, 1, 0, sum, 2, 1);
            nodeConnect(level, 1, 0, sum, 3, 1);
            nodeConnect(sum, 1, 0, scale, 1, 1);
            // The level is stored before scaling, so the latch runs between 0 and 1 and the
            // amplitude acts only on the way out.
            nodeConnect(sum, 1, 0, level, 2, 1);
            nodeConnect(one, 1, 0, level, 1, 1);
            nodeConnect(scale, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        // Uses the same k as the parameter calls in the loop, so that each source meets the
        // elements that refer to it.
        for (int k = 0; k < 4; ++k) expand.addParameterSource(k, texts[k], e[k]->analysedDimensions, labels[k]);
        // Comes last, after each element compound and each parameter source has been added.
        expand.finish("Pulse\nGenerator", error, 0, 1);
        applyOrientation();
    }

  private:
    // Names and defaults appear here and again in generate, and the two lists must agree: sizes
    // come from these expressions, the written values from those texts.
    void parse() {
        parseParameters(*this, maskValues,
                        {{"period", "1", &period}, {"duty", "50", &duty}, {"amplitude", "1", &amplitude},
                         {"start", "1", &start}});
    }
    // Handed to parseParameters and then read for the texts, so parse has to come first in
    // generate.
    std::map<std::string, std::string> maskValues;
    MExpression period, duty, amplitude, start;
};

// Each element compound computes initial + step * ramp, with all three values held in variables of
// the compound.
class RampConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        setOutputDimensions(*this, sourceDimensions({slope.analysedDimensions, start.analysedDimensions,
                                                     initial.analysedDimensions}));
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Ramp";
        // The index order is 0 slope, 1 start, 2 initial value, shared by the arrays, the p calls
        // and the parameter sources.
        MExpression *e[] = {&slope, &start, &initial};
        const char *names[] = {"slope", "start", "X0"};
        const char *defaults[] = {"1", "0", "0"};
        const char *labels[] = {"Slope", "Start time", "Initial Value"};
        std::string texts[3];
        for (int k = 0; k < 3; ++k) texts[k] = parameterText(*this, maskValues, k + 1, names[k], defaults[k]);
        DimensionPair a =
            combinedWithScalar({slope.analysedDimensions, start.analysedDimensions, initial.analysedDimensions});
        if (!elementWise(a)) a = scalarDimensions;
        ElementExpansion expand(*this, a, 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            auto p = [&](int k) { return expand.parameter(k, e[k]->analysedDimensions, texts[k], j); };
            Node *c = makeCompoundNode(error, "Ramp", expand.x(j), expand.y(j), 0, 1);
            makeParameterVariable(error, p(0).c_str(), c, ":sl", 50, 200, labels[0], vector);
            makeParameterVariable(error, p(1).c_str(), c, ":st", 50, 270, labels[1], vector);
            makeParameterVariable(error, p(2).c_str(), c, ":iv", 50, 340, labels[2], vector);
            Node *base = makeNodeWithParams("const", 300, 100, 0, ":iv", error, c);
            // Before the start time the step is 0, so the product is 0 and the output rests at the
            // initial value.
            Node *step = makeNodeWithParams("step", 300, 200, 0, ":st;1", error, c);
            Node *ramp = makeNodeWithParams("ramp", 300, 300, 0, ":st;:sl", error, c);
            Node *times = makePlainNode("*", 370, 250, 2, error, c, 1);
            // With slope 2, start 3 and initial value 5 the output is 5 up to time 3 and 5 + 2 *
            // (4 - 3) = 7 at time 4.
            Node *sum = makeNodeWithPortChars("summingJunction", 440, 170, 2, "++", error, c);
            nodeConnect(base, 1, 0, sum, 1, 1);
            nodeConnect(step, 1, 0, times, 1, 1);
            nodeConnect(ramp, 1, 0, times, 2, 1);
            nodeConnect(times, 1, 0, sum, 2, 1);
            nodeConnect(sum, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        for (int k = 0; k < 3; ++k) expand.addParameterSource(k, texts[k], e[k]->analysedDimensions, labels[k]);
        expand.finish("RAMP", error, 0, 1);
        applyOrientation();
    }

  private:
    // The order follows the arrays in generate, whose positions are passed on as 1 to 3.
    void parse() {
        parseParameters(*this, maskValues, {{"slope", "1", &slope}, {"start", "0", &start}, {"X0", "0", &initial}});
    }
    std::map<std::string, std::string> maskValues;
    MExpression slope, start, initial;
};

// Unlike the two sources above, this one reads its settings by name and has no mask values. The
// sample time is a fourth parameter kept outside the arrays.
class RandomNumberConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        setOutputDimensions(*this, sourceDimensions({seed.analysedDimensions, mean.analysedDimensions,
                                                     variance.analysedDimensions}));
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Random Number";
        MExpression *e[] = {&seed, &mean, &variance};
        const char *names[] = {"Seed", "Mean", "Variance"};
        const char *defaults[] = {"0", "0", "1"};
        const char *labels[] = {"Seed", "Mean", "Variance"};
        std::string texts[3];
        // Variables are resolved in the text here, as these settings do not go through
        // parameterText.
        for (int k = 0; k < 3; ++k) texts[k] = resolveVariables(settingText(*this, names[k], defaults[k]), false);
        std::string ts = sampleTimeText(sampleTime.evaluate(this, "SampleTime", "-1"), sampleTime.text);
        std::string source = trimmed(sampleTime.text);
        // Tests the written text, not the evaluated number. " -1 " trims to "-1" and leaves the
        // noise without a hold; "0.1" adds one.
        bool explicitTime = source != "0" && source != "-1";
        // The sample time takes no part in the size, so it never adds elements; it is passed on as
        // a scalar below.
        DimensionPair a =
            combinedWithScalar({seed.analysedDimensions, mean.analysedDimensions, variance.analysedDimensions});
        if (!elementWise(a)) a = scalarDimensions;
        ElementExpansion expand(*this, a, 200, 70, -10, 50);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            auto p = [&](int k) { return expand.parameter(k, e[k]->analysedDimensions, texts[k], j); };
            int ex = expand.x(j), ey = expand.y(j);
            Node *c = makeCompoundNode(error, "rnd", ex, ey, 0, 1);
            makeParameterVariable(error, p(1).c_str(), c, ":m", 50, 200, labels[1], vector);
            makeParameterVariable(error, p(2).c_str(), c, ":v", 50, 270, labels[2], vector);
            std::string period;
            if (explicitTime) {
                // Index 3 follows the three array entries and must match the sample time source
                // added after the loop.
                period = expand.parameter(3, scalarDimensions, ts, j);
                makeParameterVariable(error, period.c_str(), c, ":t", 50, 340, "Sample time", vector);
            }
            // The native gaussian's second parameter is its standard deviation.
            Node *noise = makeNodeWithParams("gaussian", ex, ey, 0, ":m;sqrt(:v);0", error, c);
            if (explicitTime) {
                Node *hold = makeSampleTimeSource(450, 100, ("0;" + period).c_str(), error, c, "0");
                // The noise enters the hold at tab 2, and the hold then drives the compound's
                // output in place of the noise.
                nodeConnect(noise, 1, 0, hold, 2, 1);
                nodeConnect(hold, 1, 0, c, 1, 0);
            } else {
                nodeConnect(noise, 1, 0, c, 1, 0);
            }
            placeCompoundNode(c, ex, ey, 0, 1);
            expand.add(c);
        }
        for (int k = 0; k < 3; ++k) expand.addParameterSource(k, texts[k], e[k]->analysedDimensions, labels[k]);
        // Added under the same condition as in the loop, so a source exists exactly when the
        // elements use parameter 3.
        if (explicitTime) expand.addParameterSource(3, ts, scalarDimensions, "Sample time");
        expand.finish("RND", error, 0, 1);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("Seed", "0", parser, seed);
        parseParameter("Mean", "0", parser, mean);
        parseParameter("Variance", "1", parser, variance);
        // The default "-1" means no sample time of its own, so a block without the setting gets no
        // hold.
        parseParameter("SampleTime", "-1", parser, sampleTime);
    }
    MExpression seed, mean, variance, sampleTime;
};

// The type is known both with a line break and with a blank between the words, and each spelling
// needs its own key.
const ConverterRegistration pulseRegistration({"Pulse\nGenerator", "Pulse Generator"},
                                              makeConverter<PulseGeneratorConverter>);
// The blank in front of the first name is part of the key.
const ConverterRegistration rampRegistration({" Ramp", "Ramp"}, makeConverter<RampConverter>);
const ConverterRegistration randomRegistration({"White Noise", "RandomNumber"}, makeConverter<RandomNumberConverter>);

} // namespace

} // namespace mdl
