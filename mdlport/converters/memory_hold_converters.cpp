// Blocks driven by time events: Memory (a "unitDelay" clocked at the
// simulation step), InitialCondition (a "sampleHold" starting from the
// value), Hit Crossing (a "crossDetect" with direction logic) and the
// First-Order Hold (sampling and linear extrapolation from the last two
// samples).
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// Meant for analysis: with no input the size stays unknown, so nothing is settled too early.
// signalSize() below is the counterpart for generation, where a concrete size is needed and scalar
// stands in.
DimensionPair inputOrUnknown(const BlockConverter &block) {
    return block.dimensions[P_IN].size() > 0 ? block.dimensions[P_IN].elementAt(0) : unknownDimensions;
}

// Input 1's size when known, else scalar.
DimensionPair signalSize(const BlockConverter &block) {
    DimensionPair u = knownInput(block);
    return elementWise(u) ? u : scalarDimensions;
}

// Puts out the input of the previous simulation step, starting from X0, with one compound per
// element. Both passes parse X0 themselves, so neither relies on the other for it.
class MemoryConverter : public DelayConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        DimensionPair xd = x0.analysedDimensions;
        if (dimensions[P_IN].size() == 0) {
            // A scalar X0 does not settle the output, because a vector input may still widen it.
            setOutputDimensions(*this, xd.isNonScalar() ? xd : unknownDimensions);
            return;
        }
        DimensionPair u = inputOrUnknown(*this);
        // A non-scalar X0 decides first, then a non-scalar input. Scalar is declared only when
        // both are known to be scalar: a scalar X0 with a 3-element input gives 3 elements, while
        // the same X0 with an input of unknown size stays unknown.
        setOutputDimensions(*this, xd.isNonScalar()  ? xd
                                   : u.isNonScalar() ? u
                                   : !xd.isScalar()  ? unknownDimensions
                                   : u.isScalar()    ? scalarDimensions
                                                     : unknownDimensions);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Memory";
        // The default has to equal the one in parse(), because text and x0 describe the same
        // setting: text supplies the values and x0 their size.
        std::string text = resolveVariables(settingText(*this, "X0", "1"), false);
        // Either side may bring the element count, a vector X0 as well as a vector input. The
        // expansion needs a usable size, hence the fall back to scalar.
        DimensionPair e = DimensionPair::combine(x0.analysedDimensions, signalSize(*this));
        if (!elementWise(e)) e = scalarDimensions;
        ElementExpansion expand(*this, e, 200, 100, -5, 40);
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, "1/Z", expand.x(j), expand.y(j), 1, 1);
            // Gives element j its part of X0 under the name :x0, which the unitDelay below uses as
            // its initial value. Slot 0 is the same slot that addParameterSource() names after the
            // loop, so the two calls must be changed together.
            makeParameterVariable(error, expand.parameter(0, x0.analysedDimensions, text, j).c_str(), c, ":x0", 50,
                                  300, "Initial condition", expand.expanded());
            // Fires from time 0 on at each simulation step, so the delay takes in the signal once
            // per step and puts out the value taken one step earlier.
            Node *pulse = makeNodeWithParams("pulseTrain", 100, 100, 0, "0;$timeStep", error, c);
            Node *delay = makeNodeWithParams("unitDelay", 200, 200, 2, ":x0;0;0", error, c);
            // Input 1 is the clock and input 2 the signal; the wires below depend on that order.
            setConnectorChar(delay, 1, 'b');
            setConnectorChar(delay, 2, 'x');
            nodeConnect(pulse, 1, 0, delay, 1, 1);
            nodeConnect(c, 1, 1, delay, 2, 1);
            nodeConnect(delay, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 1, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, text, x0.analysedDimensions, "Initial condition");
        expand.finish("1/Z", error, 1, 1);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("X0", "1", parser, x0);
    }
    MExpression x0;
};

// Shows Value during the first step and the input from then on. Unlike MemoryConverter it builds a
// single compound whatever the signal size and gives it the whole Value text.
class InitialConditionConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        DimensionPair v = value.analysedDimensions;
        // A scalar Value counts as known here and settles the output without a look at the input;
        // the input is consulted only when the size of Value is open.
        bool known = v.isScalar() || v.isNonScalar();
        if (known) {
            setOutputDimensions(*this, v);
            return;
        }
        if (dimensions[P_IN].size() == 0) {
            setOutputDimensions(*this, unknownDimensions);
            return;
        }
        DimensionPair u = inputOrUnknown(*this);
        setOutputDimensions(*this, u.isScalar() || u.isNonScalar() ? u : unknownDimensions);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Initial Condition";
        std::string text = resolveVariables(settingText(*this, "Value", "1"), false);
        Node *c = makeCompoundNode(error, "IC", x, y, 1, 1);
        makeParameterVariable(error, text.c_str(), c, ":iv", 100, 300, "Initial value", false);
        // The step rises to 1 at $timeStep and stays there. Until then the hold keeps its initial
        // value :iv; afterwards its condition remains true and it follows the signal. With a time
        // step of 0.1, Value is seen for times below 0.1.
        Node *step = makeNodeWithParams("step", 100, 100, 0, "$timeStep;1", error, c);
        Node *hold = makeNodeWithParams("sampleHold", 240, 100, 2, ":iv", error, c);
        setConnectorChar(hold, 1, 'b');
        setConnectorChar(hold, 2, 'x');
        nodeConnect(step, 1, 0, hold, 1, 1);
        nodeConnect(c, 1, 1, hold, 2, 1);
        nodeConnect(hold, 1, 0, c, 1, 0);
        placeCompoundNode(c, x, y, 1, 1);
        nativeBlock = c;
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("Value", "1", parser, value);
    }
    MExpression value;
};

// Reports a crossing of the offset as 1, whatever its direction, with one compound per element.
// The detector itself tells direction by sign, and the nodes behind it filter that sign.
class HitCrossingConverter : public SinkConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // The offset takes part in the sizing because a vector offset can watch one signal at
        // several levels.
        parameterOrInputDimensions(*this, {offset.analysedDimensions});
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Hit Crossing";
        std::string text = resolveVariables(settingText(*this, "HitCrossingOffset", "0"), false);
        std::string direction = settingText(*this, "HitCrossingDirection", "either");
        DimensionPair e = DimensionPair::combine(offset.analysedDimensions, signalSize(*this));
        if (!elementWise(e)) e = scalarDimensions;
        ElementExpansion expand(*this, e, 200, 50, -5, 50);
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, "Hit\nCross", expand.x(j), expand.y(j), 1, 1);
            makeParameterVariable(error, expand.parameter(0, offset.analysedDimensions, text, j).c_str(), c, ":cp",
                                  100, 350, "Hit crossing offset", expand.expanded());
            Node *detect = makeNodeWithParams("crossDetect", 100, 200, 1, ":cp", error, c);
            nodeConnect(c, 1, 1, detect, 1, 1);
            Node *last;
            // Both directions count, so dropping the sign is enough: 1 and -1 both become 1.
            if (direction == "either") {
                last = makePlainNode("abs", 250, 200, 1, error, c, 1);
                nodeConnect(detect, 1, 0, last, 1, 1);
            } else if (direction == "rising") {
                // Clipping to the range 0 to 1 turns the -1 of a falling crossing into 0 and
                // leaves the 1 of a rising one.
                last = makeNodeWithParams("limit", 250, 200, 1, "0;1", error, c);
                nodeConnect(detect, 1, 0, last, 1, 1);
            } else {
                // Reached by the settings other than either and rising, so an unknown word is
                // treated as falling. The range -1 to 0 removes a rising 1, and abs then turns the
                // falling -1 into 1.
                Node *limit = makeNodeWithParams("limit", 250, 200, 1, "-1;0", error, c);
                nodeConnect(detect, 1, 0, limit, 1, 1);
                last = makePlainNode("abs", 330, 200, 1, error, c, 1);
                nodeConnect(limit, 1, 0, last, 1, 1);
            }
            nodeConnect(last, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 1, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, text, offset.analysedDimensions, "Hit crossing offset");
        expand.finish("Hit\nCross", error, 1, 1);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("HitCrossingOffset", "0", parser, offset);
    }
    MExpression offset;
};

class FirstOrderHoldConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        setOutputDimensions(*this, inputOrUnknown(*this));
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "First-Order Hold";
        // parse() has to come first, since maskValues and sampleTime pass through
        // parseParameters() there and are read here.
        std::string source = parameterText(*this, maskValues, 1, "Ts", "1");
        std::string ts = sampleTimeText(sampleTime.evaluate(this, masked() ? "" : "Ts", "1"), source);
        DimensionPair l = DimensionPair::combine(scalarDimensions, signalSize(*this));
        ElementExpansion expand(*this, l, 200, 50, -5, 50);
        for (int j = 1; j <= expand.count(); ++j) {
            int ex = expand.x(j), ey = expand.y(j);
            Node *c = makeCompoundNode(error, "F-O\nHold", ex, ey, 1, 1);
            // The node is kept because the period is used in two ways: by name as :ts in the pulse
            // train and the quantizer, and by wire as the divisor.
            Node *period = makeParameterVariable(error, expand.parameter(0, scalarDimensions, ts, j).c_str(), c,
                                                 ":ts", 30, 350, "Sample time", expand.expanded());
            // One pulse clocks both the hold and the delay. At the same instant the hold takes the
            // newest sample and the delay moves on to the one before, so their difference spans
            // exactly one period.
            Node *pulse = makeNodeWithParams("pulseTrain", 50, 150, 0, "0;:ts", error, c);
            Node *hold = makeNodeWithParams("sampleHold", 150, 50, 2, "0", error, c);
            setConnectorChar(hold, 1, 'b');
            setConnectorChar(hold, 2, 'x');
            Node *delay = makeNodeWithParams("unitDelay", 140, 150, 2, "0;0;0", error, c);
            setConnectorChar(delay, 1, 'b');
            setConnectorChar(delay, 2, 'x');
            // Elapsed time since the last sample, as the running time minus the time of that
            // sample.
            Node *s1 = makeNodeWithPortChars("summingJunction", 150, 230, 2, "+-", error, c);
            // Newest sample minus the previous one, the rise over one period.
            Node *s2 = makeNodeWithPortChars("summingJunction", 230, 100, 2, "+-", error, c);
            Node *s3 = makeNodeWithPortChars("summingJunction", 350, 60, 2, "++", error, c);
            // A ramp of slope 1 from time 0 equals the simulation time. The second ramp goes
            // through the quantizer, which reduces it to a multiple of :ts: at 1.1 with a period
            // of 0.5 this gives 1.0, and s1 becomes 0.1.
            Node *ramp1 = makeNodeWithParams("ramp", 30, 230, 0, "0;1", error, c);
            Node *ramp2 = makeNodeWithParams("ramp", 30, 280, 0, "0;1", error, c);
            Node *quantize = makeNodeWithParams("quantize", 80, 280, 1, ":ts", error, c);
            // Input 1 is the dividend, so the elapsed time goes there and the period to input 2.
            // The quotient is the part of the period that has passed, 0.2 for 0.1 out of 0.5.
            Node *divide = makeNodeWithPortChars("/", 230, 330, 2, "lr", error, c);
            Node *times = makePlainNode("*", 280, 100, 2, error, c, 1);
            nodeConnect(pulse, 1, 0, hold, 1, 1);
            nodeConnect(pulse, 1, 0, delay, 1, 1);
            nodeConnect(c, 1, 1, hold, 2, 1);
            nodeConnect(c, 1, 1, delay, 2, 1);
            nodeConnect(hold, 1, 0, s2, 1, 1);
            nodeConnect(hold, 1, 0, s3, 1, 1);
            nodeConnect(delay, 1, 0, s2, 2, 1);
            nodeConnect(s2, 1, 0, times, 1, 1);
            nodeConnect(ramp1, 1, 0, s1, 1, 1);
            nodeConnect(ramp2, 1, 0, quantize, 1, 1);
            nodeConnect(quantize, 1, 0, s1, 2, 1);
            nodeConnect(s1, 1, 0, divide, 1, 1);
            nodeConnect(period, 1, 0, divide, 2, 1);
            nodeConnect(divide, 1, 0, times, 2, 1);
            nodeConnect(times, 1, 0, s3, 2, 1);
            nodeConnect(s3, 1, 0, c, 1, 0);
            placeCompoundNode(c, ex, ey, 1, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, ts, scalarDimensions, "Sample time");
        expand.finish("F-O\nHold", error, 1, 1);
        applyOrientation();
    }

  private:
    // Decides whether evaluate() is given the name Ts, which happens for model versions from 201
    // on.
    bool masked() const { return SystemContainer::instance().modelVersion < 201; }
    void parse() { parseParameters(*this, maskValues, {{"Ts", "1", &sampleTime}}); }

    std::map<std::string, std::string> maskValues;
    MExpression sampleTime;
};

const ConverterRegistration memoryRegistration({"Memory"}, makeConverter<MemoryConverter>);
const ConverterRegistration initialConditionRegistration({"InitialCondition"},
                                                         makeConverter<InitialConditionConverter>);
const ConverterRegistration hitCrossingRegistration({"Hit Crossing", "HitCross"}, makeConverter<HitCrossingConverter>);
// The spelling with a line break is a key of its own, beside those with a space or a hyphen.
const ConverterRegistration firstOrderHoldRegistration({"First-Order\nHold", "First Order Hold", "First-Order Hold"},
                                                       makeConverter<FirstOrderHoldConverter>);

} // namespace

} // namespace mdl
