// The Signal Generator, Sine Wave and Step sources: one compound of native
// wave, variable and arithmetic blocks per output element, the elements of
// a vector or matrix source inside an outer compound.
#include "mdlport/converters/converter_texts.h"

#include <iterator>

namespace mdl {

namespace {

// Returns an empty string when there is nothing but blanks and tabs, so substr is never called
// with npos.
std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A source with a SampleTime parameter: its value text and whether the
// block samples (any text but "0" and "-1").
struct Sampling {
    // Used as the value of the sample time variable in the generated blocks.
    std::string text;
    // Decides whether a pulse train and a sample-and-hold are added.
    bool discrete = false;
};

Sampling sampling(LeafBlockConverter &block, MExpression &sampleTime) {
    // The expression must already be parsed, as its text is read here together with the value.
    const double *value = sampleTime.evaluate(&block, "SampleTime", "-1");
    Sampling s;
    s.text = LeafBlockConverter::sampleTimeText(value, sampleTime.text);
    std::string source = trimmed(sampleTime.text);
    // The test looks at the trimmed source text, so a variable name counts as sampled whatever
    // value it holds.
    s.discrete = source != "0" && source != "-1";
    return s;
}

DimensionPair combined(std::initializer_list<DimensionPair> sizes) {
    // The result for an empty list.
    DimensionPair r = scalarDimensions;
    DimensionPair tail;
    bool first = true;
    // combine(scalar, combine(a, combine(b, ...))): folded from the right.
    for (auto it = std::rbegin(sizes); it != std::rend(sizes); ++it) {
        // For sizes a, b, c the tail becomes c, then combine(b, c), then combine(a, combine(b,
        // c)). The first round only stores the last size, as there is nothing yet to combine it
        // with.
        tail = first ? *it : DimensionPair::combine(*it, tail);
        first = false;
    }
    return first ? r : DimensionPair::combine(r, tail);
}

DimensionPair firstNonScalar(std::initializer_list<DimensionPair> sizes) {
    // A vector anywhere in the list wins even over an unknown size before it: scalar, unknown, 1
    // by 3 gives 1 by 3.
    for (const DimensionPair &d : sizes)
        if (d.isNonScalar()) return d;
    // Reached only without a vector. One size that is not known to be scalar makes the whole
    // unknown, leaving the decision to a later analysis.
    for (const DimensionPair &d : sizes)
        if (!d.isScalar()) return unknownDimensions;
    return scalarDimensions;
}

// The periodic waves get a compound per element, with amplitude and frequency held in the
// variables :a and :f. The random wave takes a path of its own, because its elements share one
// noise source.
class SignalGeneratorConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair &a = amplitude.analysedDimensions, &f = frequency.analysedDimensions;
        // The same rule as firstNonScalar: the amplitude's vector size comes first, then the
        // frequency's.
        setOutputDimensions(*this, a.isNonScalar()                ? a
                                   : f.isNonScalar()              ? f
                                   : a.isScalar() && f.isScalar() ? scalarDimensions
                                                                  : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Signal Generator";
        std::string wave = settingText(*this, "WaveForm", "sine");
        std::string a = parameterText(*this, "Amplitude", "1");
        std::string f = parameterText(*this, "Frequency", "1");
        bool radians = settingText(*this, "Units", "Hertz") == "rad/sec";
        const DimensionPair &ad = amplitude.analysedDimensions, &fd = frequency.analysedDimensions;
        DimensionPair r = combined({ad, fd});
        // random() places the compound and applies the orientation itself, so nothing below may
        // run after it.
        if (wave == "random") {
            random(a, ad, r);
            return;
        }
        ElementExpansion expand(*this, r, 100, 100, -5, 50);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            // Slots 0 and 1 identify the two parameters; the calls to addParameterSource after the
            // loop must use the same numbers.
            std::string aj = expand.parameter(0, ad, a, j), fj = expand.parameter(1, fd, f, j);
            Node *c = makeCompoundNode(error, vector ? wave.c_str() : "Signal\nGenerator",
                                       expand.x(j), expand.y(j), 0, 1);
            // The unit stays in the diagram as a constant and can be switched there: 1 passes the
            // frequency unchanged, 0 takes it multiplied by 2 pi.
            Node *units = makeNodeWithParams("const", 30, 200, 0, radians ? "1" : "0", error, c);
            makeLabelNode(130, 160, "1 - rad/sec", error, c);
            makeLabelNode(130, 180, "0 - Hertz", error, c);
            Node *hertz = makeParameterNode(error, fj.c_str(), c, 30, 230, "Frequency", vector);
            Node *turn = makeNodeWithParams("gain", 230, 260, 1, "2 * pi", error, c);
            // Connector 1 takes the unit constant, connector 2 the plain frequency for 1 and
            // connector 3 the converted one for 0. A frequency of 50 with constant 0 puts about
            // 314.16 into :f.
            Node *pick = makeNodeWithPortChars("merge", 350, 220, 3, "btf", error, c);
            Node *omega = makeNodeWithParams("variable", 450, 230, 1, ":f", error, c);
            nodeConnect(units, 1, 0, pick, 1, 1);
            nodeConnect(hertz, 1, 0, pick, 2, 1);
            nodeConnect(hertz, 1, 0, turn, 1, 1);
            nodeConnect(turn, 1, 0, pick, 3, 1);
            nodeConnect(pick, 1, 0, omega, 1, 1);
            // The node is kept because the square and sawtooth derive further variables from the
            // amplitude by wire.
            Node *amp =
                makeParameterVariable(error, aj.c_str(), c, ":a", 30, 360, "Amplitude", vector);
            if (wave == "sine") {
                // The sinusoid reads :f and :a by name from its parameter text, so no wire joins
                // it to the blocks above.
                Node *sine = makeNodeWithParams("sinusoid", 300, 50, 0, "0;:f;:a", error, c);
                nodeConnect(sine, 1, 0, c, 1, 0);
            } else if (wave == "square") {
                // The square is the level :a plus a sine of amplitude :ma, quantized in steps of
                // :da. For amplitude 2 these are 2, -2 and 4, and 4 is the distance between the
                // levels 2 and -2.
                Node *negate = makePlainNode("-X", 300, 300, 1, error, c, 1);
                Node *low = makeNodeWithParams("variable", 380, 300, 1, ":ma", error, c);
                nodeConnect(amp, 1, 0, negate, 1, 1);
                nodeConnect(negate, 1, 0, low, 1, 1);
                doubledAmplitude(amp, c);
                Node *level = makeNodeWithParams("const", 300, 20, 0, ":a", error, c);
                Node *sine = makeNodeWithParams("sinusoid", 300, 70, 0, "0;:f;:ma", error, c);
                Node *step = makeNodeWithParams("quantize", 350, 70, 1, ":da", error, c);
                Node *sum = makeNodeWithPortChars("summingJunction", 450, 40, 2, "++", error, c);
                nodeConnect(level, 1, 0, sum, 1, 1);
                // The sine has to pass the quantizer before the sum; adding the level first would
                // shift the points where it steps.
                nodeConnect(sine, 1, 0, step, 1, 1);
                nodeConnect(step, 1, 0, sum, 2, 1);
                nodeConnect(sum, 1, 0, c, 1, 0);
            } else if (wave == "sawtooth") {
                doubledAmplitude(amp, c);
                // These blocks compute :fa, the ramp's slope, as f * a / pi. In one period of 2 pi
                // / f the ramp then climbs 2 * a, which is exactly one quantizing step.
                Node *readF = makeNodeWithParams("variable", 30, 30, 1, ":f", error, c);
                Node *readA = makeNodeWithParams("variable", 30, 80, 1, ":a", error, c);
                Node *product = makePlainNode("*", 80, 40, 2, error, c, 1);
                Node *pi = makeNodeWithParams("const", 30, 130, 0, "pi", error, c);
                Node *ratio = makeNodeWithPortChars("/", 130, 60, 2, "lr", error, c);
                Node *slope = makeNodeWithParams("variable", 180, 70, 1, ":fa", error, c);
                nodeConnect(readF, 1, 0, product, 1, 1);
                nodeConnect(readA, 1, 0, product, 2, 1);
                nodeConnect(product, 1, 0, ratio, 1, 1);
                nodeConnect(pi, 1, 0, ratio, 2, 1);
                nodeConnect(ratio, 1, 0, slope, 1, 1);
                // The output is level minus ramp plus quantized ramp. With a = 1 and f = 2 pi the
                // slope is 2: the wave starts at 1 and falls by 2 in a second, while one
                // quantizing step of 2 makes up for the fall.
                Node *ramp = makeNodeWithParams("ramp", 300, 20, 0, "0;:fa", error, c);
                Node *step = makeNodeWithParams("quantize", 380, 70, 1, ":da", error, c);
                Node *level = makeNodeWithParams("const", 300, 120, 0, ":a", error, c);
                // The signs follow the wiring order below: the ramp is subtracted, its quantized
                // copy and the level are added.
                Node *sum = makeNodeWithPortChars("summingJunction", 450, 70, 3, "-++", error, c);
                nodeConnect(ramp, 1, 0, sum, 1, 1);
                nodeConnect(ramp, 1, 0, step, 1, 1);
                nodeConnect(step, 1, 0, sum, 2, 1);
                nodeConnect(level, 1, 0, sum, 3, 1);
                nodeConnect(sum, 1, 0, c, 1, 0);
            }
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        // Supplies the whole parameters behind the element names used in the loop, under the slots
        // given there.
        expand.addParameterSource(0, a, ad, "Amplitude");
        expand.addParameterSource(1, f, fd, "Frequency");
        expand.finish("Signal\nGenerator", error, 0, 1);
        applyOrientation();
    }

  private:
    // Both passes call this, as the dimensions read from the two expressions are only meaningful
    // after parsing.
    void parse() {
        MExprParser parser;
        parseParameter("Amplitude", "1", parser, amplitude);
        parseParameter("Frequency", "1", parser, frequency);
    }

    // :da, twice the amplitude: the quantizing step of the square and sawtooth.
    void doubledAmplitude(Node *amp, Node *c) {
        // Amplitude 2 gives a step of 4. The result is used by name only, so no node needs to be
        // returned.
        Node *twice = makeNodeWithParams("gain", 300, 340, 1, "2", "Signal Generator", c);
        Node *step = makeNodeWithParams("variable", 380, 340, 1, ":da", "Signal Generator", c);
        nodeConnect(amp, 1, 0, twice, 1, 1);
        nodeConnect(twice, 1, 0, step, 1, 1);
    }

    // Uniform noise in [-1, 1], scaled per element by its amplitude.
    void random(const std::string &a, const DimensionPair &ad, const DimensionPair &r) {
        const char *error = "Signal Generator";
        // Unlike the periodic waves, this one does not use ElementExpansion: it builds a single
        // compound with one gain for each element.
        bool vector = r.isNonScalar();
        int n = vector ? r.elementCount() : 1;
        // A count of zero, or one beyond the port limit of the join, falls back to a single
        // element with no join.
        if (n < 1 || n > kMaxPortCount) {
            vector = false;
            n = 1;
        }
        int sx = vector ? 100 : x, sy = vector ? 100 : y;
        Node *c = makeCompoundNode(error, "Signal\nGenerator", x, y, 0, 1);
        Node *noise = makePlainNode("noise", 30, 250, 0, error, c, 1);
        Node *twice = makeNodeWithParams("gain", 230, 300, 1, "2", error, c);
        Node *half = makeNodeWithParams("const", 30, 330, 0, "0.5", error, c);
        // The noise is centred before it is scaled: a sample of 0.75 becomes 0.25 and then 0.5.
        // Doubling first would need 1 as the offset.
        Node *centre = makeNodeWithPortChars("summingJunction", 130, 290, 2, "+-", error, c);
        nodeConnect(noise, 1, 0, centre, 1, 1);
        nodeConnect(half, 1, 0, centre, 2, 1);
        nodeConnect(centre, 1, 0, twice, 1, 1);
        makeLabelNode(sx + 300, 30, "Amplitude(s) is(are) stored\nas Gain value(s)", error, c);
        // Without a join, the single gain is wired straight to the compound's output.
        Node *join =
            vector ? makeNodeWithParams("scalarToVec", 530, 250, n, shapeText(r).c_str(), error, c)
                   : nullptr;
        for (int i = 1; i <= n; ++i) {
            int ex = sx - 5 * (i - 1), ey = sy + 50 * (i - 1);
            // The element's amplitude goes directly into the gain as its parameter, under slot 0.
            std::string ai = parameterVariableName(r, ad, a, 0, i);
            Node *scale = makeNodeWithParams("gain", ex + 330, ey, 1, ai.c_str(), error, c);
            // The gains share the same centred noise, so at one instant the elements differ only
            // by their amplitudes.
            nodeConnect(twice, 1, 0, scale, 1, 1);
            if (join)
                nodeConnect(scale, 1, 0, join, i, 1);
            else
                nodeConnect(scale, 1, 0, c, 1, 0);
        }
        // The join and the parameter source belong together: only a split amplitude has element
        // names that need a source.
        if (join) {
            nodeConnect(join, 1, 0, c, 1, 0);
            makeParameterSource(c, a.c_str(), ad, error, 0, "Amplitude");
        }
        placeCompoundNode(c, x, y, 0, 1);
        nativeBlock = c;
        applyOrientation();
    }

    MExpression amplitude, frequency;
};

// Whatever way the parameters arrive, the wave ends as one native sinusoid driven by a delay :d, a
// frequency :f and an amplitude :a. Sample-based parameters are first turned into frequency and
// phase, and a sampled wave passes through a hold.
class SineWaveConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // Only the parameters the chosen type uses may shape the output; a leftover vector in an
        // unused one must not make it a vector.
        if (timeBased())
            setOutputDimensions(
                *this, firstNonScalar({amplitude.analysedDimensions, frequency.analysedDimensions,
                                       phase.analysedDimensions, bias.analysedDimensions}));
        else
            setOutputDimensions(
                *this, firstNonScalar({amplitude.analysedDimensions, bias.analysedDimensions,
                                       samples.analysedDimensions, offset.analysedDimensions}));
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        // Only the form for version 5 and later regards the sine type and adds the bias.
        if (SystemContainer::instance().modelVersion >= 500)
            generateWithSineType();
        else
            generateClassic();
        // Neither form does this itself, and it has to follow the building of the blocks.
        applyOrientation();
    }

  private:
    static constexpr const char *kError = "Sine Wave";

    bool timeBased() const {
        // An empty type counts as time-based, so a block that gives none keeps the plain frequency
        // and phase. Both spellings with and without the hyphen are accepted.
        std::string type = getParameter("SineType");
        return type.empty() || type == "Time based" || type == "Time-based";
    }

    void parse() {
        // The seven parameters are parsed for either type, with defaults for absent ones, so the
        // choice can be made afterwards.
        MExprParser parser;
        parseParameter("Amplitude", "1", parser, amplitude);
        parseParameter("Frequency", "1", parser, frequency);
        parseParameter("Phase", "0", parser, phase);
        parseParameter("Bias", "0", parser, bias);
        parseParameter("SampleTime", "-1", parser, sampleTime);
        parseParameter("Samples", "10", parser, samples);
        parseParameter("Offset", "0", parser, offset);
    }

    // :d, the time delay of the native sinusoid: minus phase over frequency.
    void delay(Node *ph, Node *f, Node *c, int nx, int ny, int dx, int dy, int vx, int vy) {
        // With phase 1 and frequency 2 the delay is -0.5: sin(2 * (t + 0.5)) equals sin(2 * t +
        // 1). The phase is negated ahead of the division because the native block takes a delay
        // where the source block takes an advance.
        Node *negate = makePlainNode("-X", nx, ny, 1, kError, c, 1);
        Node *ratio = makeNodeWithPortChars("/", dx, dy, 2, "lr", kError, c);
        Node *d = makeNodeWithParams("variable", vx, vy, 1, ":d", kError, c);
        nodeConnect(ph, 1, 0, negate, 1, 1);
        nodeConnect(negate, 1, 0, ratio, 1, 1);
        // The frequency must be in radians per second here, in the same unit as the phase per
        // second.
        nodeConnect(f, 1, 0, ratio, 2, 1);
        nodeConnect(ratio, 1, 0, d, 1, 1);
    }

    // The sinusoid sampled by a pulse train of period :t.
    Node *sampledSine(Node *c, const char *holdChars) {
        // The caller must have created :d, :f, :a and :t in the same compound, since they are
        // found by name.
        Node *sine = makeNodeWithParams("sinusoid", 100, 150, 0, ":d;:f;:a", kError, c);
        Node *pulses = makeNodeWithParams("pulseTrain", 100, 50, 0, "0;:t", kError, c);
        Node *hold = makeNodeWithParams("sampleHold", 200, 90, 2, "0", kError, c);
        // A null pointer leaves the connector characters as they were created; otherwise two
        // characters are needed, one for each input.
        if (holdChars) {
            setConnectorChar(hold, 1, holdChars[0]);
            setConnectorChar(hold, 2, holdChars[1]);
        }
        // Input 2 is the signal and input 1 the trigger. Swapping them would sample the pulses by
        // the sine.
        nodeConnect(sine, 1, 0, hold, 2, 1);
        nodeConnect(pulses, 1, 0, hold, 1, 1);
        return hold;
    }

    void generateClassic() {
        std::string a = parameterText(*this, "Amplitude", "1"),
                    f = parameterText(*this, "Frequency", "1"),
                    ph = parameterText(*this, "Phase", "0");
        Sampling st = sampling(*this, sampleTime);
        // These are references into the parsed members, so parse() must have run before;
        // generate() sees to that.
        const DimensionPair &ad = amplitude.analysedDimensions, &fd = frequency.analysedDimensions,
                            &pd = phase.analysedDimensions;
        // One vector among the three parameters is enough to give a compound per element; a scalar
        // one then serves all of them.
        ElementExpansion expand(*this, combined({ad, fd, pd}), 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(kError, "SINE", expand.x(j), expand.y(j), 0, 1);
            makeParameterVariable(kError, expand.parameter(0, ad, a, j).c_str(), c, ":a", 100, 200,
                                  "Amplitude", vector);
            Node *fv = makeParameterVariable(kError, expand.parameter(1, fd, f, j).c_str(), c, ":f",
                                             100, 270, "Frequency (r/s)", vector);
            Node *pv = makeParameterVariable(kError, expand.parameter(2, pd, ph, j).c_str(), c,
                                             ":ph", 100, 340, "Phase (rad)", vector);
            // Uses the nodes of :ph and :f, which is why these two are kept while the amplitude's
            // node is not.
            delay(pv, fv, c, 280, 340, 350, 300, 400, 310);
            Node *wave;
            // Only a sampled wave needs :t, so the variable and its source after the loop are both
            // made under this condition.
            if (st.discrete) {
                makeParameterVariable(kError,
                                      expand.parameter(3, scalarDimensions, st.text, j).c_str(), c,
                                      ":t", 100, 410, "Sample time", vector);
                wave = sampledSine(c, nullptr);
            } else {
                wave = makeNodeWithParams("sinusoid", 300, 150, 0, ":d;:f;:a", kError, c);
            }
            nodeConnect(wave, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, a, ad, "Amplitude");
        // The slot numbers repeat those in the loop: 0 amplitude, 1 frequency, 2 phase, 3 sample
        // time.
        expand.addParameterSource(1, f, fd, "Frequency (r/s)");
        expand.addParameterSource(2, ph, pd, "Phase (rad)");
        if (st.discrete) expand.addParameterSource(3, st.text, scalarDimensions, "Sample time");
        expand.finish("SINE", kError, 0, 1);
    }

    void generateWithSineType() {
        // Fixed once, so that the size, the variables and the sources made below agree on the
        // type.
        bool time = timeBased();
        std::string a = parameterText(*this, "Amplitude", "1"),
                    f = parameterText(*this, "Frequency", "1"),
                    ph = parameterText(*this, "Phase", "0"), b = parameterText(*this, "Bias", "0"),
                    s = parameterText(*this, "Samples", "10"),
                    o = parameterText(*this, "Offset", "0");
        Sampling st = sampling(*this, sampleTime);
        const DimensionPair &ad = amplitude.analysedDimensions, &fd = frequency.analysedDimensions,
                            &pd = phase.analysedDimensions, &bd = bias.analysedDimensions,
                            &sd = samples.analysedDimensions, &od = offset.analysedDimensions;
        // The same two groups as in analyse(); unused parameters do not raise the number of
        // compounds.
        DimensionPair r = time ? combined({ad, fd, pd, bd}) : combined({ad, bd, sd, od});
        ElementExpansion expand(*this, r, 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(kError, "SINE", expand.x(j), expand.y(j), 0, 1);
            makeParameterVariable(kError, expand.parameter(0, ad, a, j).c_str(), c, ":a", 100, 200,
                                  "Amplitude", vector);
            // Slot 3 holds the bias in this form, not the sample time as in the classic one; the
            // sample time moves to 6 and slots 4 and 5 go to samples and offset.
            makeParameterVariable(kError, expand.parameter(3, bd, b, j).c_str(), c, ":b", 100, 270,
                                  "Bias", vector);
            // Both branches set these two nodes, because delay() wires from them whatever the
            // type.
            Node *fv, *pv;
            if (time) {
                fv = makeParameterVariable(kError, expand.parameter(1, fd, f, j).c_str(), c, ":f",
                                           100, 340, "Frequency (r/s)", vector);
                pv = makeParameterVariable(kError, expand.parameter(2, pd, ph, j).c_str(), c, ":ph",
                                           100, 410, "Phase (rad)", vector);
            } else {
                makeParameterVariable(kError, expand.parameter(4, sd, s, j).c_str(), c, ":s", 100,
                                      340, "Samples per period", vector);
                makeParameterVariable(kError, expand.parameter(5, od, o, j).c_str(), c, ":o", 100,
                                      410, "Number of offset samples", vector);
                // Made even for a wave that is not sampled, because the two formulas below divide
                // by :t and :s or refer to them by name.
                makeParameterVariable(kError,
                                      expand.parameter(6, scalarDimensions, st.text, j).c_str(), c,
                                      ":t", 100, 480, "Sample time", vector);
                // One period lasts :s samples of :t seconds. With :t = 0.1 and :s = 10 that is one
                // second, so :f is about 6.283.
                Node *fc = makeNodeWithParams("const", 200, 550, 0, "2*pi/(:t*:s)", kError, c);
                fv = makeNodeWithParams("variable", 350, 550, 1, ":f", kError, c);
                // The offset as a fraction of a period: 5 of 10 samples give a phase of pi.
                // Divided by the frequency above, this becomes a delay of -0.5 seconds, or 5
                // samples.
                Node *pc = makeNodeWithParams("const", 200, 580, 0, "2*pi*:o/:s", kError, c);
                pv = makeNodeWithParams("variable", 350, 580, 1, ":ph", kError, c);
                nodeConnect(fc, 1, 0, fv, 1, 1);
                nodeConnect(pc, 1, 0, pv, 1, 1);
            }
            delay(pv, fv, c, 430, 400, 500, 400, 550, 410);
            Node *wave;
            if (st.discrete) {
                // The sample-based branch has already made :t; a second one is created only for a
                // sampled time-based wave.
                if (time)
                    makeParameterVariable(kError,
                                          expand.parameter(6, scalarDimensions, st.text, j).c_str(),
                                          c, ":t", 100, 480, "Sample time", vector);
                // The characters mark the trigger input with 'b' and the signal input with 'r'.
                wave = sampledSine(c, "br");
            } else {
                wave = makeNodeWithParams("sinusoid", 200, 90, 0, ":d;:f;:a", kError, c);
            }
            // A separate block reads the bias by name, close to the sum, so no long wire is needed
            // from where :b is set.
            Node *readB = makeNodeWithParams("variable", 250, 130, 1, ":b", kError, c);
            Node *sum = makeNodeWithPortChars("summingJunction", 300, 90, 2, "++", kError, c);
            // The bias is added after the hold, so the sampled and the continuous wave share the
            // remaining wiring.
            nodeConnect(wave, 1, 0, sum, 1, 1);
            nodeConnect(readB, 1, 0, sum, 2, 1);
            nodeConnect(sum, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, a, ad, "Amplitude");
        expand.addParameterSource(3, b, bd, "Bias");
        // The conditions mirror the loop: a source is added only for slots that were used there,
        // with the sample time unconditional for the sample-based type.
        if (time) {
            expand.addParameterSource(1, f, fd, "Frequency (r/s)");
            expand.addParameterSource(2, ph, pd, "Phase (rad)");
            if (st.discrete) expand.addParameterSource(6, st.text, scalarDimensions, "Sample time");
        } else {
            expand.addParameterSource(4, s, sd, "Samples per period");
            expand.addParameterSource(5, o, od, "Number of offset samples");
            expand.addParameterSource(6, st.text, scalarDimensions, "Sample time");
        }
        expand.finish("SINE", kError, 0, 1);
    }

    // Filled together by parse(); which of them matter depends on the type and the version.
    MExpression amplitude, frequency, phase, bias, samples, offset, sampleTime;
};

// The native step rises from zero, so the block is built as a step of height final minus initial,
// added to the initial value. A sampled step also passes through a hold.
class StepConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // The sample time is left out, because it never gives the output a size.
        setOutputDimensions(*this,
                            firstNonScalar({time.analysedDimensions, before.analysedDimensions,
                                            after.analysedDimensions}));
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Step Input";
        std::string t = parameterText(*this, "Time", "1"), b = parameterText(*this, "Before", "0"),
                    a = parameterText(*this, "After", "1");
        Sampling st = sampling(*this, sampleTime);
        const DimensionPair &td = time.analysedDimensions, &bd = before.analysedDimensions,
                            &ad = after.analysedDimensions;
        // The three sizes are those used in analyse(), so the number of compounds follows the
        // reported shape.
        ElementExpansion expand(*this, combined({td, bd, ad}), 100, 100, 0, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, "Step", expand.x(j), expand.y(j), 0, 1);
            makeParameterVariable(error, expand.parameter(0, td, t, j).c_str(), c, ":t", 100, 60,
                                  "Step time", vector);
            Node *initial = makeParameterVariable(error, expand.parameter(1, bd, b, j).c_str(), c,
                                                  ":b", 100, 140, "Initial value", vector);
            // The final value is only wired to the subtraction and never read by name, so it needs
            // no variable.
            Node *final = makeParameterNode(error, expand.parameter(2, ad, a, j).c_str(), c, 100,
                                            250, "Final value", vector);
            // The signs follow the wiring: minus the initial value, plus the final one. Initial 1
            // and final 4 make :d equal to 3.
            Node *rise = makeNodeWithPortChars("summingJunction", 320, 180, 2, "-+", error, c);
            Node *height = makeNodeWithParams("variable", 400, 190, 1, ":d", error, c);
            makeLabelNode(250, 210, "Amplitude is assigned to variable ':d'", error, c);
            nodeConnect(initial, 1, 0, rise, 1, 1);
            nodeConnect(final, 1, 0, rise, 2, 1);
            nodeConnect(rise, 1, 0, height, 1, 1);
            // Takes its time and height by name. With the values above it adds 0 before :t and 3
            // after it, so the output goes from 1 to 4.
            Node *step = makeNodeWithParams("step", 300, 280, 0, ":t;:d", error, c);
            Node *readB = makeNodeWithParams("variable", 300, 340, 1, ":b", error, c);
            Node *sum = makeNodeWithPortChars("summingJunction", 500, 310, 2, "++", error, c);
            nodeConnect(step, 1, 0, sum, 1, 1);
            nodeConnect(readB, 1, 0, sum, 2, 1);
            if (st.discrete) {
                // The name is :st because :t already holds the step time in this compound.
                makeParameterVariable(error,
                                      expand.parameter(3, scalarDimensions, st.text, j).c_str(), c,
                                      ":st", 450, 30, "Sample time", false);
                // The pulses start at 0 and repeat with the sample time, so a step between two
                // pulses shows only at the next one.
                Node *pulses = makeNodeWithParams("pulseTrain", 450, 100, 0, "0;:st", error, c);
                Node *hold = makeNodeWithParams("sampleHold", 500, 150, 2, "0", error, c);
                // Input 1, marked 'b', is the trigger and input 2 the held signal, in the same
                // order as for the sampled sine.
                setConnectorChar(hold, 1, 'b');
                setConnectorChar(hold, 2, 'x');
                nodeConnect(pulses, 1, 0, hold, 1, 1);
                // The hold takes the complete sum, so the initial value is sampled together with
                // the step.
                nodeConnect(sum, 1, 0, hold, 2, 1);
                nodeConnect(hold, 1, 0, c, 1, 0);
            } else {
                nodeConnect(sum, 1, 0, c, 1, 0);
            }
            placeCompoundNode(c, expand.x(j), expand.y(j), 0, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, t, td, "Step time");
        expand.addParameterSource(1, b, bd, "Initial value");
        expand.addParameterSource(2, a, ad, "Final value");
        // Needed only if the loop created :st, and under the same slot 3.
        if (st.discrete) expand.addParameterSource(3, st.text, scalarDimensions, "Sample time");
        expand.finish("STEP", error, 0, 1);
        applyOrientation();
    }

  private:
    // Run at the start of both passes, before any of the dimensions are read.
    void parse() {
        MExprParser parser;
        parseParameter("Time", "1", parser, time);
        parseParameter("Before", "0", parser, before);
        parseParameter("After", "1", parser, after);
        parseParameter("SampleTime", "-1", parser, sampleTime);
    }
    MExpression time, before, after, sampleTime;
};

const ConverterRegistration signalGeneratorRegistration({"Signal Generator", "SignalGenerator"},
                                                        makeConverter<SignalGeneratorConverter>);
const ConverterRegistration sineWaveRegistration({"Sine Wave", "Sin"},
                                                 makeConverter<SineWaveConverter>);
const ConverterRegistration stepRegistration({"Step Fcn", "Step"}, makeConverter<StepConverter>);

} // namespace

} // namespace mdl
