// Sources whose parameters may be vectors, one native compound per signal
// element: the Discrete Pulse Generator (sample or time based), the
// Band-Limited White Noise (a gaussian held at its sample time and scaled
// to the noise power) and the Chirp Signal.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// Picks the output size announced during analysis. The first non-scalar size wins even when
// another parameter is still unknown; failing that, one size that is not known to be scalar makes
// the result unknown. Sizes scalar, unknown, 1x3 give 1x3, while scalar, unknown give unknown.
DimensionPair sourceDimensions(std::initializer_list<DimensionPair> sizes) {
    for (const DimensionPair &d : sizes)
        if (d.isNonScalar()) return d;
    // This needs a pass of its own: tested inside the loop above, an unknown size would hide a
    // vector that comes later in the list.
    for (const DimensionPair &d : sizes)
        if (!d.isScalar()) return unknownDimensions;
    return scalarDimensions;
}

// Combines the sizes from left to right into the one that decides how many elements generate()
// expands into. A combination that elementWise() rejects falls back to scalar, so generation still
// goes ahead.
DimensionPair folded(std::initializer_list<DimensionPair> sizes) {
    DimensionPair a = scalarDimensions;
    bool first = true;
    for (const DimensionPair &d : sizes) {
        // The first size is taken as it stands; the scalar start value only matters for an empty
        // list.
        a = first ? d : DimensionPair::combine(a, d);
        first = false;
    }
    return elementWise(a) ? a : scalarDimensions;
}

class DiscretePulseGeneratorConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // The sample time e[4] is left out on purpose of the size: only the four pulse parameters
        // can widen the output.
        setOutputDimensions(*this, sourceDimensions({e[0].analysedDimensions, e[1].analysedDimensions,
                                                     e[2].analysedDimensions, e[3].analysedDimensions}));
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        // Parsed again here, so that the sizes in e do not hang on what an earlier analyse() left
        // behind.
        parse();
        const char *error = "Discrete Pulse Generator";
        const char *names[] = {"Amplitude", "Period", "PulseWidth", "PhaseDelay"};
        const char *defaults[] = {"1", "2", "1", "0"};
        std::string texts[4];
        // The texts go into the diagram while e supplies only the sizes, so names and defaults
        // must keep the order used in parse().
        for (int k = 0; k < 4; ++k) texts[k] = resolveVariables(settingText(*this, names[k], defaults[k]), false);
        std::string ts = sampleTimeText(e[4].evaluate(this, "SampleTime", "1"), e[4].text);
        DimensionPair l =
            folded({e[0].analysedDimensions, e[1].analysedDimensions, e[2].analysedDimensions, e[3].analysedDimensions});
        std::string type = getParameter("PulseType");
        // A block without a PulseType setting counts as sample based.
        bool samples = type.empty() || type == "Sample based";
        const char *mode = samples ? "The pulse generator is in the sample based mode"
                                   : "The pulse generator is in the time based mode";
        // Labels share the index k of texts and e; their units change with the mode because the
        // same parameter is read as samples in one mode and as time or percent in the other.
        const char *labels[] = {"Amplitude", samples ? "Period (number of samples)" : "Period",
                                samples ? "Pulse width (number of samples)" : "Pulse width (% of period)",
                                samples ? "Phase delay (number of samples)" : "Phase delay"};
        // The expansion works through the elements of l: parameter() hands out the text for one
        // element, add() collects the finished compound, and finish() closes the set. The slot
        // number given to parameter() must match the one given to addParameterSource() below.
        ElementExpansion expand(*this, l, 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            // Text of parameter k for element j, where j counts from 1.
            auto p = [&](int k) { return expand.parameter(k, e[k].analysedDimensions, texts[k], j); };
            Node *c = makeCompoundNode(error, "Discr. Pulse\nGenerator", expand.x(j), expand.y(j), 0, 1);
            makeLabelNode(300, 50, mode, error, c);
            // Both modes must define :a, :p, :d and :s, since the pulse trains and the output gain
            // further down read them by name and not through wires.
            makeParameterVariable(error, p(0).c_str(), c, ":a", 30, 200, labels[0], vector);
            if (samples) {
                // The sample time is passed as scalar, in line with its absence from l.
                std::string s = expand.parameter(4, scalarDimensions, ts, j);
                // Sample counts are turned into time here: :p = period * step, :w = 100 * width /
                // period, :d = delay * step. With period 10, width 3, delay 2 and step 0.1 this
                // gives :p = 1, :w = 30 and :d = 0.2.
                Node *period = makeParameterNode(error, p(1).c_str(), c, 30, 270, labels[1], vector);
                Node *width = makeParameterNode(error, p(2).c_str(), c, 30, 340, labels[2], vector);
                Node *delay = makeParameterNode(error, p(3).c_str(), c, 30, 410, labels[3], vector);
                Node *step = makeParameterNode(error, s.c_str(), c, 30, 480, "Sample time", vector);
                Node *m1 = makePlainNode("*", 400, 270, 2, error, c, 1);
                Node *m2 = makePlainNode("*", 400, 410, 2, error, c, 1);
                // Port 1 is the dividend and port 2 the divisor, so swapping these two connections
                // would invert the duty ratio.
                Node *q = makeNodeWithPortChars("/", 390, 340, 2, "lr", error, c);
                Node *g = makeNodeWithParams("gain", 450, 350, 1, "100", error, c);
                Node *pv = makeNodeWithParams("variable", 500, 280, 1, ":p", error, c);
                Node *wv = makeNodeWithParams("variable", 520, 350, 1, ":w", error, c);
                Node *dv = makeNodeWithParams("variable", 500, 420, 1, ":d", error, c);
                nodeConnect(period, 1, 0, m1, 1, 1);
                nodeConnect(step, 1, 0, m1, 2, 1);
                nodeConnect(width, 1, 0, q, 1, 1);
                nodeConnect(period, 1, 0, q, 2, 1);
                nodeConnect(q, 1, 0, g, 1, 1);
                nodeConnect(delay, 1, 0, m2, 1, 1);
                nodeConnect(step, 1, 0, m2, 2, 1);
                nodeConnect(m1, 1, 0, pv, 1, 1);
                nodeConnect(g, 1, 0, wv, 1, 1);
                nodeConnect(m2, 1, 0, dv, 1, 1);
                // The on-time is :s = :p * :w * 0.01. In the example above that is 1 * 30 * 0.01 =
                // 0.3, which equals 3 samples of 0.1.
                Node *m3 = makePlainNode("*", 600, 300, 2, error, c, 1);
                Node *g2 = makeNodeWithParams("gain", 650, 310, 1, "0.01", error, c);
                Node *sv = makeNodeWithParams("variable", 730, 310, 1, ":s", error, c);
                nodeConnect(pv, 1, 0, m3, 1, 1);
                nodeConnect(wv, 1, 0, m3, 2, 1);
                nodeConnect(m3, 1, 0, g2, 1, 1);
                nodeConnect(g2, 1, 0, sv, 1, 1);
            } else {
                // In time based mode the period and delay are already times and the width is
                // already a percentage, so they are stored without conversion and the sample time
                // plays no part.
                Node *pv = makeParameterVariable(error, p(1).c_str(), c, ":p", 30, 270, labels[1], vector);
                Node *wv = makeParameterVariable(error, p(2).c_str(), c, ":w", 30, 340, labels[2], vector);
                makeParameterVariable(error, p(3).c_str(), c, ":d", 30, 410, labels[3], vector);
                // Same on-time formula as in the other branch: period 4 and width 25 give :s = 4 *
                // 25 * 0.01 = 1.
                Node *m = makePlainNode("*", 400, 300, 2, error, c, 1);
                Node *g = makeNodeWithParams("gain", 450, 310, 1, "0.01", error, c);
                Node *sv = makeNodeWithParams("variable", 520, 310, 1, ":s", error, c);
                nodeConnect(pv, 1, 0, m, 1, 1);
                nodeConnect(wv, 1, 0, m, 2, 1);
                nodeConnect(m, 1, 0, g, 1, 1);
                nodeConnect(g, 1, 0, sv, 1, 1);
            }
            // Two trains with the same period mark the edges: one starts at the delay, the other
            // later by the on-time :s. With :d = 0, :s = 1 and :p = 2 the rising edges come at 0,
            // 2, 4 and the falling ones at 1, 3, 5.
            Node *rising = makeNodeWithParams("pulseTrain", 60, 50, 0, ":d;:p", error, c);
            Node *falling = makeNodeWithParams("pulseTrain", 50, 80, 0, ":d+:s;:p", error, c);
            // The signs make this a running level: previous level plus rising edge minus falling
            // edge. It goes up to 1 at a rising edge, stays there through the feedback, and
            // returns to 0 at the falling edge.
            Node *sum = makeNodeWithPortChars("summingJunction", 150, 80, 3, "+-+", error, c);
            Node *scale = makeNodeWithParams("gain", 300, 90, 1, ":a", error, c);
            Node *one = makeNodeWithParams("const", 160, 150, 0, "1", error, c);
            flipNode(one);
            // Feeds the previous sum back into port 3. The delay is what keeps this loop from
            // being algebraic.
            Node *level = makeNodeWithParams("unitDelay", 80, 150, 2, "0;0;0", error, c);
            setConnectorChar(level, 1, 'b');
            setConnectorChar(level, 2, 'x');
            flipNode(level);
            nodeConnect(rising, 1, 0, sum, 1, 1);
            nodeConnect(falling, 1, 0, sum, 2, 1);
            nodeConnect(level, 1, 0, sum, 3, 1);
            // The amplitude is applied after the feedback is taken, so the stored level stays 0 or
            // 1 whatever :a is.
            nodeConnect(sum, 1, 0, scale, 1, 1);
            nodeConnect(sum, 1, 0, level, 2, 1);
            nodeConnect(one, 1, 0, level, 1, 1);
            // The target flag 0 addresses the compound's own output from the inside; ordinary
            // nodes are entered with flag 1.
            nodeConnect(scale, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        for (int k = 0; k < 4; ++k) expand.addParameterSource(k, texts[k], e[k].analysedDimensions, labels[k]);
        // Slot 4 is used by the elements only in sample based mode, so the source is added under
        // the same condition.
        if (samples) expand.addParameterSource(4, ts, scalarDimensions, "Sample time");
        Node *outer = expand.finish("Discr. Pulse\nGenerator", error, 0, 1);
        // When expanded, the mode label inside each element sits one level down, so it is repeated
        // on the enclosing compound.
        if (expand.expanded()) makeLabelNode(300, 50, mode, error, outer);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        const char *names[] = {"Amplitude", "Period", "PulseWidth", "PhaseDelay", "SampleTime"};
        const char *defaults[] = {"1", "2", "1", "0", "1"};
        for (int k = 0; k < 5; ++k) parseParameter(names[k], defaults[k], parser, e[k]);
    }
    // Amplitude, period, pulse width, phase delay and sample time, in that order; generate()
    // relies on these positions.
    MExpression e[5];
};

class BandLimitedWhiteNoiseConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // The seed counts towards the size: a scalar power with a seed of three elements gives an
        // output of three. The sample time does not count.
        setOutputDimensions(*this, sourceDimensions({cov.analysedDimensions, seed.analysedDimensions}));
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Band-Limited White Noise";
        // The positions 1 and 2 follow the order of the parameter list in parse(), so reordering
        // that list means changing them too.
        std::string covText = parameterText(*this, maskValues, 1, "Cov", "[0.1]");
        std::string tsText = parameterText(*this, maskValues, 2, "Ts", "0.1");
        DimensionPair l = DimensionPair::combine(DimensionPair::combine(seed.analysedDimensions, cov.analysedDimensions),
                                                 scalarDimensions);
        // Sizes that cannot be treated element by element are generated as one scalar block.
        if (!elementWise(l)) l = scalarDimensions;
        ElementExpansion expand(*this, l, 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, "Band-Limited\nWhite Noise", expand.x(j), expand.y(j), 0, 1);
            // The gain is :g = sqrt(power / sample time), which keeps the noise power independent
            // of how often a new value is drawn. Power 0.1 at sample time 0.1 gives 1; at 0.001 it
            // gives sqrt(100) = 10.
            Node *power = makeParameterNode(error, expand.parameter(0, cov.analysedDimensions, covText, j).c_str(), c,
                                            100, 260, "Noise Power", vector);
            Node *period = makeParameterVariable(error, expand.parameter(1, ts.analysedDimensions, tsText, j).c_str(),
                                                 c, ":t", 100, 340, "Sample time", vector);
            Node *q = makeNodeWithPortChars("/", 250, 290, 2, "lr", error, c);
            Node *root = makePlainNode("sqrt", 310, 300, 1, error, c, 1);
            Node *gainVariable = makeNodeWithParams("variable", 370, 300, 1, ":g", error, c);
            makeLabelNode(370, 320, "Parameter for Gain", error, c);
            // Takes a new value from the gaussian on port 2 at the interval :t, the same variable
            // that enters the gain. Both have to use one sample time or the scaling would no
            // longer fit.
            Node *hold = makeSampleTimeSource(100, 50, "0;:t", error, c, "0");
            Node *noise = makeNodeWithParams("gaussian", 100, 200, 0, "0;1;0", error, c);
            Node *gain = makeNodeWithParams("gain", 380, 120, 1, ":g", error, c);
            nodeConnect(power, 1, 0, q, 1, 1);
            nodeConnect(period, 1, 0, q, 2, 1);
            nodeConnect(q, 1, 0, root, 1, 1);
            nodeConnect(root, 1, 0, gainVariable, 1, 1);
            nodeConnect(noise, 1, 0, hold, 2, 1);
            nodeConnect(hold, 1, 0, gain, 1, 1);
            nodeConnect(gain, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        // Slots 0 and 1 match the ones used in the loop. The seed has no slot because no element
        // asks for its text.
        expand.addParameterSource(0, covText, cov.analysedDimensions, "Noise Power");
        expand.addParameterSource(1, tsText, ts.analysedDimensions, "Sample time");
        expand.finish("Band-Limited\nWhite Noise", error, 0, 1);
        applyOrientation();
    }

  private:
    void parse() {
        parseParameters(*this, maskValues, {{"Cov", "[0.1]", &cov}, {"Ts", "0.1", &ts}, {"seed", "[23341]", &seed}});
    }
    std::map<std::string, std::string> maskValues;
    MExpression cov, ts, seed;
};

class ChirpSignalConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // Any of the three parameters may be the vector that sets the output size.
        setOutputDimensions(*this, sourceDimensions({f1.analysedDimensions, target.analysedDimensions,
                                                     f2.analysedDimensions}));
    }
    // sin(2 pi t (f1 + (f2 - f1) t / T)).
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Chirp Signal";
        // Parallel to names, defaults and labels; the pointers let the loops reach the three
        // separate members by index.
        MExpression *e[] = {&f1, &target, &f2};
        const char *names[] = {"f1", "T", "f2"};
        const char *defaults[] = {"0.1", "100", "1"};
        const char *labels[] = {"Initial frequency", "Target time", "Frequency at target time"};
        std::string texts[3];
        // k + 1 because the positions passed to parameterText() start at 1 in this document's
        // calls, while the arrays start at 0.
        for (int k = 0; k < 3; ++k) texts[k] = parameterText(*this, maskValues, k + 1, names[k], defaults[k]);
        DimensionPair l = folded({f1.analysedDimensions, target.analysedDimensions, f2.analysedDimensions});
        ElementExpansion expand(*this, l, 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            auto p = [&](int k) { return expand.parameter(k, e[k]->analysedDimensions, texts[k], j); };
            Node *c = makeCompoundNode(error, "Chirp\nSignal", expand.x(j), expand.y(j), 0, 1);
            Node *start = makeParameterNode(error, p(0).c_str(), c, 30, 50, labels[0], vector);
            Node *time = makeParameterNode(error, p(1).c_str(), c, 30, 110, labels[1], vector);
            Node *end = makeParameterNode(error, p(2).c_str(), c, 30, 170, labels[2], vector);
            Node *ramp = makeNodeWithParams("ramp", 30, 250, 0, "0;1", error, c);
            Node *omega = makeNodeWithParams("gain", 200, 350, 1, "2*pi", error, c);
            // The signs give f2 - f1, with the start frequency on the negative port.
            Node *s1 = makeNodeWithPortChars("summingJunction", 200, 70, 2, "-+", error, c);
            Node *s2 = makeNodeWithPortChars("summingJunction", 350, 50, 2, "++", error, c);
            Node *m1 = makePlainNode("*", 250, 80, 2, error, c, 1);
            Node *m2 = makePlainNode("*", 400, 330, 2, error, c, 1);
            Node *q = makeNodeWithPortChars("/", 300, 300, 2, "lr", error, c);
            Node *sine = makePlainNode("sin", 450, 350, 1, error, c, 1);
            // Path of the signal: s1 = f2 - f1, m1 = s1 * t, q = m1 / T, s2 = f1 + q, and m2 = s2
            // * 2 pi t goes into the sine. With f1 = 0.1, T = 100, f2 = 1 and t = 50, q is 0.9 *
            // 50 / 100 = 0.45, s2 is 0.55 and the sine's argument is 55 pi.
            nodeConnect(start, 1, 0, s1, 1, 1);
            nodeConnect(start, 1, 0, s2, 1, 1);
            // The target time must enter port 2, the divisor.
            nodeConnect(time, 1, 0, q, 2, 1);
            nodeConnect(end, 1, 0, s1, 2, 1);
            nodeConnect(ramp, 1, 0, omega, 1, 1);
            nodeConnect(ramp, 1, 0, m1, 2, 1);
            nodeConnect(s1, 1, 0, m1, 1, 1);
            nodeConnect(m1, 1, 0, q, 1, 1);
            nodeConnect(q, 1, 0, s2, 2, 1);
            nodeConnect(s2, 1, 0, m2, 1, 1);
            nodeConnect(omega, 1, 0, m2, 2, 1);
            nodeConnect(m2, 1, 0, sine, 1, 1);
            nodeConnect(sine, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        for (int k = 0; k < 3; ++k) expand.addParameterSource(k, texts[k], e[k]->analysedDimensions, labels[k]);
        expand.finish("Chirp\nSignal", error, 0, 1);
        applyOrientation();
    }

  private:
    void parse() { parseParameters(*this, maskValues, {{"f1", "0.1", &f1}, {"T", "100", &target}, {"f2", "1", &f2}}); }
    std::map<std::string, std::string> maskValues;
    MExpression f1, target, f2;
};

// Constructing this object does the registration; nothing else here refers to it.
const ConverterRegistration discretePulseRegistration({"DiscretePulseGenerator"},
                                                      makeConverter<DiscretePulseGeneratorConverter>);
// Three block names lead to the same converter.
const ConverterRegistration whiteNoiseRegistration({"Band Limited\nWhite Noise", "Band-Limited\nWhite Noise",
                                                    "Continuous White Noise."},
                                                   makeConverter<BandLimitedWhiteNoiseConverter>);
const ConverterRegistration chirpRegistration({"Chirp\nSignal", "Chirp Signal", "chirp"},
                                              makeConverter<ChirpSignalConverter>);

} // namespace

} // namespace mdl
