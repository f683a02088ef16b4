// The Discrete-Time Integrator (method, external reset, external initial
// condition, limits, saturation and state ports) and the masked
// Discrete-Time Limited Integrator of old models: per signal element a
// compound around a native continuous integrator followed by a sampling
// stage (pulse train, sample-hold, unit delay), or a sampled sum with its
// limits, the elements of a vector in an outer compound.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

const char *const kDiscreteIntegratorError = "Discrete-Time Integrator";

// analyse() derives one size for all outputs, and generate() builds a compound per element from a
// chosen integrator core, a sampling stage and the optional ports. Inside a compound the parts
// exchange the sample time, the limits and the external initial condition through the variables
// :st, :U, :L and :ic.
class DiscreteIntegratorConverter : public DelayConverter {
  public:
    // Without inputs the signal size stays unknown, and the output can then get a known size only
    // from a non-scalar parameter.
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        parseLimits();
        const DimensionArray &in = dimensions[P_IN];
        DimensionPair u = unknownDimensions;
        bool someUnknown = false;
        for (int i = 0; i < in.size(); ++i) {
            const DimensionPair &d = in.elementAt(i);
            if (d == unknownDimensions || !d.isSet()) someUnknown = true;
            // The first input is taken as it is, because combining it with the unknown start value
            // could distort the result.
            u = i == 0 ? d : DimensionPair::combine(u, d);
        }
        // A scalar result says little while one input is still unsized, since that input may prove
        // to be a vector.
        if (u.isScalar() && someUnknown) u = unknownDimensions;
        // The order is the order of precedence: the signal, then the initial condition, then the
        // upper and the lower limit. The first non-scalar size wins.
        const DimensionPair candidates[] = {u, initial.analysedDimensions, upper.expression.analysedDimensions,
                                            lower.expression.analysedDimensions};
        DimensionPair result = scalarDimensions;
        bool found = false;
        for (const DimensionPair &d : candidates)
            if (d.isNonScalar()) {
                result = d;
                found = true;
                break;
            }
        // With no non-scalar candidate the result is scalar only if all four are scalar; a single
        // open one makes it unknown.
        if (!found)
            for (const DimensionPair &d : candidates)
                if (!d.isScalar()) result = unknownDimensions;
        // All outputs, the saturation port among them, and the state port share one size.
        for (int i = 0; i < dimensions[P_OUT].size(); ++i) dimensions[P_OUT].elementAt(i) = result;
        for (int i = 0; i < dimensions[P_STATE].size(); ++i) dimensions[P_STATE].elementAt(i) = result;
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        // The limits are parsed again only if analyse() has not done so. Checking upper is enough,
        // because parseLimits() sets both.
        if (!upper.isSetUp) parseLimits();
        const char *error = kDiscreteIntegratorError;
        const double *period = sampleTime.evaluate(this, "SampleTime", "1");
        std::string stText = sampleTimeText(period, sampleTime.text);
        std::string icText = parameterText(*this, "InitialCondition", "0");
        std::string upperText = parameterText(*this, "UpperSaturationLimit", "inf");
        std::string lowerText = parameterText(*this, "LowerSaturationLimit", "-inf");
        std::string method = settingText(*this, "IntegratorMethod", "ForwardEuler");
        std::string reset = settingText(*this, "ExternalReset", "none");
        std::string source = settingText(*this, "InitialConditionSource", "internal");
        bool internal = source == "internal", external = source == "external";
        bool limited = settingText(*this, "LimitOutput", "off") == "on";
        bool saturationPort = settingText(*this, "ShowSaturationPort", "off") == "on";
        bool statePort = settingText(*this, "ShowStatePort", "off") == "on";

        const DimensionPair &icDims = initial.analysedDimensions, &upperDims = upper.expression.analysedDimensions,
                            &lowerDims = lower.expression.analysedDimensions;
        // Starts from scalar, so that a block without inputs still has a size to combine with the
        // parameters.
        DimensionPair v = scalarDimensions;
        for (int i = 0; i < dimensions[P_IN].size(); ++i) v = DimensionPair::combine(v, dimensions[P_IN].elementAt(i));
        v = DimensionPair::combine(v, DimensionPair::combine(icDims, DimensionPair::combine(upperDims, lowerDims)));
        bool vector = v.isNonScalar();
        int n = vector ? v.elementCount() : 1;
        // An element needs its own port on the split and join nodes, so a size above
        // kMaxPortCount, or one without elements, falls back to a single compound.
        if (n < 1 || n > kMaxPortCount) {
            vector = false;
            n = 1;
        }
        // The ports are in a fixed order: 1 is the signal, 2 the reset when there is one, and the
        // last the external initial condition. With reset and external condition nIn is 3.
        int nIn = std::max(ports[P_IN], 1);
        // The state port is counted once and comes last. An output with saturation and state ports
        // gives nOut = 3, with the state on port 3.
        int nOut = std::max(ports[P_OUT], 1) + (ports[P_STATE] > 0 ? 1 : 0);
        // The sample time is treated as one value for all elements.
        DimensionPair stDims = scalarDimensions;

        std::vector<Node *> elements;
        elements.reserve(size_t(n));
        for (int k = 1; k <= n; ++k) {
            // Element 3 of a vector goes to (190, 150) in the outer compound. A single element
            // becomes the block itself and takes the block's position.
            int ex = vector ? 200 - 5 * (k - 1) : x, ey = vector ? 50 + 50 * (k - 1) : y;
            // The numbers 0 to 3 identify the four parameters and must match those given to
            // makeParameterSource() for the outer compound.
            std::string ic = parameterVariableName(v, icDims, icText, 0, k);
            std::string up = parameterVariableName(v, upperDims, upperText, 1, k);
            std::string lo = parameterVariableName(v, lowerDims, lowerText, 2, k);
            std::string ts = parameterVariableName(v, stDims, stText, 3, k);
            Node *c = makeCompoundNode(error, "D 1/S", ex, ey, nIn, nOut);
            // An internal condition is written into the core directly. Otherwise the core refers
            // to :ic, which externalInitialCondition() drives when the source is external.
            std::string state = internal ? ic + ";0;0" : std::string(":ic;0;0");
            // Read by name in the pulse train of samplingStage(), so it has to exist in every
            // element.
            makeParameterVariable(error, ts.c_str(), c, ":st", 600, 50, "Sample time", vector);
            Node *result;
            if (reset != "none") {
                // The reset core has its own port for the reset value, so its starting state takes
                // the parameter text even when the source is external.
                state = ic + ";0;0";
                Node *core = makeNodeWithParams("resetIntegrator", 280, 180, 3, state.c_str(), error, c);
                // Port 2 receives the reset condition and port 3 the value to load.
                setConnectorChar(core, 2, 'b');
                setConnectorChar(core, 3, 'r');
                nodeConnect(c, 1, 1, core, 1, 1);
                Node *cross = makeNodeWithParams("crossDetect", 20, 200, 1, "0", error, c);
                nodeConnect(c, 2, 1, cross, 1, 1);
                Node *trigger = resetSignal(reset, cross, c);
                if (!external) {
                    Node *start = makeParameterNode(error, ic.c_str(), c, 50, 250, "Initial condition", vector);
                    nodeConnect(start, 1, 0, core, 3, 1);
                    nodeConnect(trigger, 1, 0, core, 2, 1);
                } else {
                    // The starting state does not know the external signal. Joining the first pass
                    // to the trigger makes the core load that signal at the start as well as on
                    // each reset.
                    Node *first = makeNodeWithParams("variable", 50, 50, 1, "$firstPass", error, c);
                    Node *either = makePlainNode("or", 150, 120, 2, error, c, 1);
                    nodeConnect(first, 1, 0, either, 1, 1);
                    nodeConnect(trigger, 1, 0, either, 2, 1);
                    nodeConnect(either, 1, 0, core, 2, 1);
                    nodeConnect(c, nIn, 1, core, 3, 1);
                }
                result = core;
                if (limited) {
                    makeParameterVariable(error, up.c_str(), c, ":U", 280, 50, "Upper saturation limit", vector);
                    makeParameterVariable(error, lo.c_str(), c, ":L", 280, 120, "Lower saturation limit", vector);
                    // On the reset path the limits are applied behind the integrator, whereas the
                    // branch without reset gives them to the integrator itself.
                    result = makeNodeWithParams("limit", 330, 200, 1, ":L;:U", error, c);
                    nodeConnect(core, 1, 0, result, 1, 1);
                }
            } else if (!limited) {
                result = makeNodeWithParams("integrator", 280, 180, 1, state.c_str(), error, c);
                nodeConnect(c, 1, 1, result, 1, 1);
                if (external) externalInitialCondition(c, nIn);
            } else {
                result = makeNodeWithParams("limitedIntegrator", 280, 180, 3, state.c_str(), error, c);
                // Ports 2 and 3 carry the upper and lower limit, fed below by variables that read
                // :U and :L.
                setConnectorChar(result, 2, 'u');
                setConnectorChar(result, 3, 'l');
                nodeConnect(c, 1, 1, result, 1, 1);
                makeParameterVariable(error, up.c_str(), c, ":U", 330, 50, "Upper saturation limit", vector);
                makeParameterVariable(error, lo.c_str(), c, ":L", 330, 120, "Lower saturation limit", vector);
                Node *u = makeNodeWithParams("variable", 150, 220, 1, ":U", error, c);
                Node *l = makeNodeWithParams("variable", 180, 250, 1, ":L", error, c);
                nodeConnect(u, 1, 0, result, 2, 1);
                nodeConnect(l, 1, 0, result, 3, 1);
                if (external) externalInitialCondition(c, nIn);
            }
            makeLabelNode(580, 110, textf("Integration Method: %s", method.c_str()).c_str(), error, c);
            // From here on result is the sampled signal, so the main output, the state port and
            // the saturation code all see the same value.
            result = samplingStage(method, result, c);
            nodeConnect(result, 1, 0, c, 1, 0);
            // The state has the last port, whose number depends on whether a saturation port comes
            // before it.
            if (statePort) nodeConnect(result, 1, 0, c, nOut, 0);
            if (saturationPort) saturationCode(result, c);
            placeCompoundNode(c, ex, ey, nIn, nOut);
            elements.push_back(c);
        }

        if (!vector) {
            nativeBlock = elements.front();
        } else {
            Node *outer = makeCompoundNode(error, "D 1/S", x, y, nIn, nOut);
            makeParameterSource(outer, icText.c_str(), icDims, error, 0, "Initial condition");
            makeParameterSource(outer, upperText.c_str(), upperDims, error, 1, "Upper saturation limit");
            makeParameterSource(outer, lowerText.c_str(), lowerDims, error, 2, "Lower saturation limit");
            makeParameterSource(outer, stText.c_str(), stDims, error, 3, "Sample time");
            // A non-scalar input is split with one element for each compound. A scalar input is
            // wired unchanged to all of them, so it can be mixed with vector inputs or parameters.
            for (int i = 1; i <= ports[P_IN]; ++i) {
                if (dimensions[P_IN].elementAt(i - 1).isNonScalar()) {
                    Node *split = makePlainNode("vecToScalar", 100, 80 * i, 1, error, outer, n);
                    nodeConnect(outer, i, 1, split, 1, 1);
                    for (int k = 1; k <= n; ++k) nodeConnect(split, k, 0, elements[size_t(k - 1)], i, 1);
                } else {
                    for (Node *element : elements) nodeConnect(outer, i, 1, element, i, 1);
                }
            }
            // The element compounds were made without a parent and are moved into the outer one
            // only now.
            for (Node *element : elements) {
                setParent(element, outer);
                addToCompoundGroup(element);
            }
            std::string shape = shapeText(v);
            // Each output port gets its own join, with element k on input k, so every output has
            // the shape of the combined size.
            for (int j = 1; j <= nOut; ++j) {
                Node *join = makeNodeWithParams("scalarToVec", 400, 100 * j, n, shape.c_str(), error, outer);
                for (int k = 1; k <= n; ++k) nodeConnect(elements[size_t(k - 1)], j, 0, join, k, 1);
                nodeConnect(join, 1, 0, outer, j, 0);
            }
            placeCompoundNode(outer, x, y, nIn, nOut);
            nativeBlock = outer;
        }
        applyOrientation();
    }

  private:
    // A limit: "inf" and "-inf" are scalar and never evaluated.
    struct Limit {
        MExpression expression;
        // Lets generate() tell whether the limits were already parsed during analysis.
        bool isSetUp = false;
    };

    void parse() {
        MExprParser parser;
        parseParameter("InitialCondition", "0", parser, initial);
        parseParameter("SampleTime", "1", parser, sampleTime);
    }

    // Fills both limits together; the check in generate() relies on that.
    void parseLimits() {
        parseLimit(upper, "UpperSaturationLimit", "inf");
        parseLimit(lower, "LowerSaturationLimit", "-inf");
    }

    void parseLimit(Limit &limit, const char *name, const char *defaultText) {
        std::string text = settingText(*this, name, defaultText);
        MExprParser parser;
        parser.parse(text, limit.expression);
        limit.expression.text = text;
        // The comparison is with the exact default text. Any other value, also another spelling of
        // infinity, has its size worked out by checkDimensions().
        if (text == defaultText)
            limit.expression.analysedDimensions = scalarDimensions;
        else
            limit.expression.checkDimensions(this);
        limit.isSetUp = true;
    }

    // The discrete output from the continuous one Y.
    Node *samplingStage(const std::string &method, Node *y, Node *c) {
        const char *error = kDiscreteIntegratorError;
        // A method with another name gets no sampling stage, and the continuous signal goes
        // straight to the output.
        if (method != "BackwardEuler" && method != "ForwardEuler" && method != "Trapezoidal") return y;
        // Fires once per sample period, read from :st, and triggers both samplers of the
        // trapezoidal case together.
        Node *pulse = makeNodeWithParams("pulseTrain", 500, 100, 0, "0;:st", error, c);
        // Builds a sampler with the pulse on the trigger port and the continuous signal on the
        // value port. It captures by reference and is used only inside this function.
        auto sampler = [&](const char *type, int sy, const char *text) {
            Node *s = makeNodeWithParams(type, 550, sy, 2, text, error, c);
            setConnectorChar(s, 1, 'b');
            setConnectorChar(s, 2, 'x');
            nodeConnect(pulse, 1, 0, s, 1, 1);
            nodeConnect(y, 1, 0, s, 2, 1);
            return s;
        };
        // The hold passes on the value at the current pulse.
        if (method == "BackwardEuler") return sampler("sampleHold", 150, "0");
        // The delay gives the value of the pulse before, so the output lags by one sample.
        if (method == "ForwardEuler") return sampler("unitDelay", 150, "0;0;0");
        Node *hold = sampler("sampleHold", 150, "0");
        Node *delay = sampler("unitDelay", 250, "0;0;0");
        // The trapezoidal output is the mean of the current and the previous sample: 3 and 2 give
        // 2.5.
        Node *sum = makeNodeWithPortChars("summingJunction", 600, 200, 2, "++", error, c);
        Node *half = makeNodeWithParams("gain", 650, 200, 1, "0.5", error, c);
        nodeConnect(hold, 1, 0, sum, 1, 1);
        nodeConnect(delay, 1, 0, sum, 2, 1);
        nodeConnect(sum, 1, 0, half, 1, 1);
        return half;
    }

    // The reset pulse from the crossing detector.
    Node *resetSignal(const std::string &reset, Node *cross, Node *c) {
        const char *error = kDiscreteIntegratorError;
        // abs turns crossings in both directions into the same positive pulse.
        if (reset == "either") {
            Node *a = makePlainNode("abs", 130, 200, 1, error, c, 1);
            nodeConnect(cross, 1, 0, a, 1, 1);
            return a;
        }
        if (reset == "rising" || reset == "falling") {
            // The limits drop one direction: "0;1" keeps the positive pulses of rising crossings,
            // and "-1;0" keeps the negative ones of falling crossings.
            Node *limit = makeNodeWithParams("limit", 130, 200, 1, reset == "rising" ? "0;1" : "-1;0", error, c);
            nodeConnect(cross, 1, 0, limit, 1, 1);
            if (reset == "rising") return limit;
            // Falling crossings arrive as -1 and are turned into a positive trigger.
            Node *a = makePlainNode("abs", 180, 200, 1, error, c, 1);
            nodeConnect(limit, 1, 0, a, 1, 1);
            return a;
        }
        // Every other reset type ends here and works on the level: with no crossing, a signal of 5
        // gives or = 0 and the inverted result 1, while a signal of 0 gives or = 1 and the result
        // 0.
        Node *a = makePlainNode("abs", 130, 200, 1, error, c, 1);
        nodeConnect(cross, 1, 0, a, 1, 1);
        Node *zero = makeNodeWithParams("const", 20, 400, 0, "0", error, c);
        Node *equal = makeNodeWithPortChars("==", 130, 380, 2, "lr", error, c);
        nodeConnect(c, 2, 1, equal, 1, 1);
        nodeConnect(zero, 1, 0, equal, 2, 1);
        Node *either = makePlainNode("or", 230, 360, 2, error, c, 1);
        nodeConnect(a, 1, 0, either, 1, 1);
        nodeConnect(equal, 1, 0, either, 2, 1);
        Node *inverted = makePlainNode("not", 330, 370, 1, error, c, 1);
        nodeConnect(either, 1, 0, inverted, 1, 1);
        return inverted;
    }

    // Stores the last input port under :ic, the name the integrator's starting state refers to.
    void externalInitialCondition(Node *c, int nIn) {
        Node *ic = makeNodeWithParams("variable", 50, 300, 1, ":ic", kDiscreteIntegratorError, c);
        nodeConnect(c, nIn, 1, ic, 1, 1);
    }

    // Output 2: 1 at the upper limit, -1 at the lower, 0 between.
    void saturationCode(Node *y, Node *c) {
        const char *error = kDiscreteIntegratorError;
        Node *atUpper = makeNodeWithPortChars("==", 400, 230, 2, "lr", error, c);
        Node *atLower = makeNodeWithPortChars("==", 400, 310, 2, "lr", error, c);
        Node *u = makeNodeWithParams("variable", 330, 250, 1, ":U", error, c);
        Node *l = makeNodeWithParams("variable", 330, 330, 1, ":L", error, c);
        // Doubling the upper test gives each state its own number: 2 at the upper limit, 1 at the
        // lower and 0 between.
        Node *twice = makeNodeWithParams("gain", 450, 240, 1, "2", error, c);
        Node *sum = makeNodeWithPortChars("summingJunction", 500, 280, 2, "++", error, c);
        Node *zero = makeNodeWithParams("const", 530, 310, 0, "0", error, c);
        Node *minusOne = makeNodeWithParams("const", 500, 340, 0, "-1", error, c);
        Node *one = makeNodeWithParams("const", 520, 370, 0, "1", error, c);
        Node *pick = makePlainNode("case", 580, 280, 4, error, c, 1);
        nodeConnect(y, 1, 0, atUpper, 1, 1);
        nodeConnect(y, 1, 0, atLower, 1, 1);
        nodeConnect(u, 1, 0, atUpper, 2, 1);
        nodeConnect(l, 1, 0, atLower, 2, 1);
        nodeConnect(atUpper, 1, 0, twice, 1, 1);
        nodeConnect(twice, 1, 0, sum, 1, 1);
        nodeConnect(atLower, 1, 0, sum, 2, 1);
        nodeConnect(sum, 1, 0, pick, 1, 1);
        // The case node counts from 0 at port 2, so the sums 0, 1 and 2 pick 0, -1 and 1. The
        // wiring order has to follow that numbering.
        nodeConnect(zero, 1, 0, pick, 2, 1);
        nodeConnect(minusOne, 1, 0, pick, 3, 1);
        nodeConnect(one, 1, 0, pick, 4, 1);
        nodeConnect(pick, 1, 0, c, 2, 0);
    }

    MExpression initial, sampleTime;
    Limit upper, lower;
};

// Builds a sampled accumulator: gain and sum form the next value, two merge nodes clip it, and a
// unit delay stores it and feeds it back. The four mask entries are the lower bound, the upper
// bound, the initial condition and the sample time, in that order.
class DiscreteLimitedIntegratorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        // Cleared so that a repeated analysis does not keep entries from an earlier one.
        maskValues.clear();
        splitMaskValues(maskEntries(), maskValues);
        parse();
        const DimensionPair &lb = entries[0].analysedDimensions, &ub = entries[1].analysedDimensions,
                            &x0 = entries[2].analysedDimensions;
        // The initial condition takes precedence over the bounds, and all three over the input
        // signal.
        if (x0.isNonScalar()) return setOutputDimensions(*this, x0);
        if (lb.isNonScalar()) return setOutputDimensions(*this, lb);
        if (ub.isNonScalar()) return setOutputDimensions(*this, ub);
        if (dimensions[P_IN].size() == 0) return setOutputDimensions(*this, unknownDimensions);
        const DimensionPair &in = dimensions[P_IN].elementAt(0);
        bool allScalar = lb.isScalar() && ub.isScalar() && x0.isScalar();
        // A scalar input is passed on only if all three parameters are known to be scalar; with an
        // open one the output stays unknown.
        setOutputDimensions(*this, allScalar || in.isNonScalar() ? in : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        // The entries are normally left over from analyse() and are split again only if there are
        // none.
        if (maskValues.empty()) splitMaskValues(maskEntries(), maskValues);
        parse();
        const char *error = "Discrete-Time Limited Integrator";
        std::string texts[4];
        DimensionPair d[4];
        for (int i = 0; i < 4; ++i) {
            texts[i] = resolveVariables(entry(i), false);
            d[i] = knownOrScalar(entries[i].analysedDimensions);
        }
        // Replaces the text set in the loop, and the size is then fixed to scalar, so that all
        // elements share one sample time.
        texts[3] = sampleTimeText(entries[3].evaluate(this), texts[3]);
        d[3] = scalarDimensions;
        DimensionPair e = DimensionPair::combine(DimensionPair::combine(d[0], d[1]), d[2]);
        e = DimensionPair::combine(e, knownInput(*this));
        // The elements start at (200, 50) and move 5 left and 50 down, so the second is at (195,
        // 100).
        ElementExpansion expand(*this, e, 200, 50, -5, 50);
        bool vector = expand.expanded();
        static const char *const labels[] = {"Lower bound", "Upper bound", "Initial condition", "Sample time"};
        for (int j = 1; j <= expand.count(); ++j) {
            std::string lb = expand.parameter(0, d[0], texts[0], j), ub = expand.parameter(1, d[1], texts[1], j),
                        x0 = expand.parameter(2, d[2], texts[2], j), ts = expand.parameter(3, d[3], texts[3], j);
            Node *c = makeCompoundNode(error, "ds lim\n1/S", expand.x(j), expand.y(j), 1, 1);
            makeParameterVariable(error, lb.c_str(), c, ":lb", 30, 300, labels[0], vector);
            makeParameterVariable(error, ub.c_str(), c, ":ub", 30, 370, labels[1], vector);
            makeParameterVariable(error, x0.c_str(), c, ":x0", 300, 300, labels[2], vector);
            makeParameterVariable(error, ts.c_str(), c, ":ts", 300, 370, labels[3], vector);
            // Scales the input by the sample time, which gives the increment for one step.
            Node *gain = makeNodeWithParams("gain", 80, 100, 1, ":ts", error, c);
            nodeConnect(c, 1, 1, gain, 1, 1);
            Node *sum = makeNodeWithPortChars("summingJunction", 160, 80, 2, "++", error, c);
            // Carries the stored value from the delay on the right back to the sum on the left,
            // and is wired to the delay once that exists.
            Node *back = makePlainNode("wirePositioner", 350, 50, 1, error, c, 1);
            nodeConnect(back, 1, 0, sum, 1, 1);
            nodeConnect(gain, 1, 0, sum, 2, 1);
            Node *ubVar = makeNodeWithParams("variable", 100, 200, 1, ":ub", error, c);
            Node *below = makeNodeWithPortChars("<", 240, 140, 2, "lr", error, c);
            nodeConnect(sum, 1, 0, below, 1, 1);
            nodeConnect(ubVar, 1, 0, below, 2, 1);
            // Port b chooses between t and f: the sum while it is below the upper bound, otherwise
            // the bound. With ts = 0.1, u = 2, a stored 0.95 and a bound of 1 the sum is 1.15 and
            // 1 is taken.
            Node *upperPick = makeNodeWithPortChars("merge", 320, 150, 3, "btf", error, c);
            nodeConnect(below, 1, 0, upperPick, 1, 1);
            nodeConnect(sum, 1, 0, upperPick, 2, 1);
            nodeConnect(ubVar, 1, 0, upperPick, 3, 1);
            Node *lbVar = makeNodeWithParams("variable", 320, 250, 1, ":lb", error, c);
            Node *above = makeNodeWithPortChars(">", 400, 190, 2, "lr", error, c);
            nodeConnect(upperPick, 1, 0, above, 1, 1);
            nodeConnect(lbVar, 1, 0, above, 2, 1);
            // Works on the value already clipped from above, so if the bounds were to cross, the
            // lower one would win.
            Node *lowerPick = makeNodeWithPortChars("merge", 480, 200, 3, "btf", error, c);
            nodeConnect(above, 1, 0, lowerPick, 1, 1);
            nodeConnect(upperPick, 1, 0, lowerPick, 2, 1);
            nodeConnect(lbVar, 1, 0, lowerPick, 3, 1);
            Node *pulse = makeNodeWithParams("pulseTrain", 480, 120, 0, "0;:ts", error, c);
            // The initial condition is the delay's starting value and goes out as given, since the
            // bounds act only on what is stored later.
            Node *delay = makeNodeWithParams("unitDelay", 560, 200, 2, ":x0;0;0", error, c);
            setConnectorChar(delay, 1, 'b');
            setConnectorChar(delay, 2, 'x');
            nodeConnect(pulse, 1, 0, delay, 1, 1);
            nodeConnect(lowerPick, 1, 0, delay, 2, 1);
            // The feedback starts behind the bounds, so the sum continues from the clipped value
            // and cannot run away beyond a limit.
            nodeConnect(delay, 1, 0, back, 1, 1);
            nodeConnect(delay, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 1, 1);
            expand.add(c);
        }
        // The numbers 0 to 3 must be the ones used with expand.parameter() in the loop.
        for (int i = 0; i < 4; ++i) expand.addParameterSource(i, texts[i], d[i], labels[i]);
        expand.finish("Ds lim\n1/S", error, 1, 1);
        applyOrientation();
    }

  private:
    // "Mask Entries" of the oldest files, else where later files keep them.
    std::string maskEntries() const {
        std::string text = getParameter("Mask Entries");
        return text.empty() ? getParameter("MaskValueString") : text;
    }
    // Takes an index from 0 while the keys start at "@1". A missing entry gives an empty text.
    std::string entry(int i) const {
        auto it = maskValues.find("@" + std::to_string(i + 1));
        return it == maskValues.end() ? std::string() : it->second;
    }
    void parse() {
        MExprParser parser;
        for (int i = 0; i < 4; ++i) {
            // An entry that already has a tree is kept, so the call from generate() does not
            // repeat the work of analyse().
            if (entries[i].hasTree()) continue;
            std::string text = entry(i);
            parser.parse(text, entries[i]);
            entries[i].text = text;
            entries[i].checkDimensions(this);
        }
    }
    // Maps "@1" to "@4" to the texts of the mask.
    std::map<std::string, std::string> maskValues;
    MExpression entries[4];
};

const ConverterRegistration discreteIntegrator({"Discrete-Time\nIntegrator", "DiscreteIntegrator"},
                                               makeConverter<DiscreteIntegratorConverter>);
const ConverterRegistration discreteLimitedIntegrator({"Discrete-Time\nLimited Integrator"},
                                                      makeConverter<DiscreteLimitedIntegratorConverter>);

} // namespace

} // namespace mdl
