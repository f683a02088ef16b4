// Transport Delay, Variable Transport Delay, Unit Delay and Zero-Order Hold:
// per signal element a compound around the native "timeDelay", "unitDelay"
// or "sampleHold", its parameters arriving as the compound's own variables
// (":dt", ":x0", ":bs", ":t"), so one element serves values and the globals
// of a vector parameter alike.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// The sample time of a clocked block: "%g" of its value, the simulation
// step when that is not positive, the text when it has no value.
std::string clockText(LeafBlockConverter &block, MExpression &sampleTime, const char *fallback) {
    const double *value = sampleTime.evaluate(&block, "SampleTime", "1");
    // The fallback stands in for an empty setting and matters just when the sample time has no
    // value: Unit Delay passes "-1", Zero-Order Hold "1".
    std::string own = block.getParameter("SampleTime");
    return LeafBlockConverter::sampleTimeText(value, own.empty() ? std::string(fallback) : own);
}

class TransportDelayConverter : public DelayConverter {
  public:
    // The output takes its size from the three parameters or, failing them, from the input; parse
    // has to come first because it fills in the parameter sizes.
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        parameterOrInputDimensions(*this, {delay.analysedDimensions, initial.analysedDimensions,
                                           buffer.analysedDimensions});
    }

    // Makes one compound per element, each with its own ":dt", ":x0" and ":bs", then adds the
    // sources of the parameters and lets the expansion put the parts together.
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Transport Delay";
        std::string dt = parameterText(*this, "DelayTime", "1"),
                    x0 = parameterText(*this, "InitialInput", "0"),
                    bs = parameterText(*this, "BufferSize", "1024");
        // These are references into the parsed members, so parsing again further down would change
        // the sizes under the loop.
        const DimensionPair &dd = delay.analysedDimensions, &xd = initial.analysedDimensions,
                            &bd = buffer.analysedDimensions;
        // Parameters and input together decide the element count: a DelayTime of three elements
        // beside scalar settings and a scalar input still needs three compounds.
        DimensionPair p = DimensionPair::combine(dd, DimensionPair::combine(xd, bd));
        ElementExpansion expand(*this, DimensionPair::combine(p, knownInput(*this)), 200, 100, -5,
                                40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, " -sTd\ne", expand.x(j), expand.y(j), 1, 1);
            // Numbers 0, 1 and 2 identify the parameters here and again in addParameterSource
            // below; a mismatch would leave an element reading the global of another parameter.
            makeParameterVariable(error, expand.parameter(0, dd, dt, j).c_str(), c, ":dt", 50, 270,
                                  "Time delay", vector);
            makeParameterVariable(error, expand.parameter(1, xd, x0, j).c_str(), c, ":x0", 50, 320,
                                  "Initial input", vector);
            makeParameterVariable(error, expand.parameter(2, bd, bs, j).c_str(), c, ":bs", 50, 370,
                                  "Initial buffer size", vector);
            // The native delay takes its time as a signal, so the fixed value goes through a const
            // node into input 1, while the block's signal enters at input 2.
            Node *time = makeNodeWithParams("const", 100, 100, 0, ":dt", error, c);
            Node *core = makeNodeWithParams("timeDelay", 200, 200, 2, ":x0;:bs", error, c);
            setConnectorChar(core, 1, 't');
            setConnectorChar(core, 2, 'x');
            nodeConnect(time, 1, 0, core, 1, 1);
            nodeConnect(c, 1, 1, core, 2, 1);
            nodeConnect(core, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 1, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, dt, dd, "Time delay");
        expand.addParameterSource(1, x0, xd, "Initial input");
        expand.addParameterSource(2, bs, bd, "Initial buffer size");
        // Comes last, once the elements and parameter sources are in place; its port counts, one
        // input and one output, match those of the element compounds.
        expand.finish(" -sTd\ne", error, 1, 1);
        applyOrientation();
    }

  private:
    // The defaults repeat those given to parameterText in generate. They must stay equal, or the
    // size would come from one value and the written text from another.
    void parse() {
        MExprParser parser;
        parseParameter("DelayTime", "1", parser, delay);
        parseParameter("InitialInput", "0", parser, initial);
        parseParameter("BufferSize", "1024", parser, buffer);
    }
    MExpression delay, initial, buffer;
};

class VariableTransportDelayConverter : public DelayConverter {
  public:
    // The decision runs in steps: a non-scalar parameter settles the size, otherwise the inputs
    // do, and the result stays unknown while something undecided could still make it a vector.
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair params[] = {maximum.analysedDimensions, initial.analysedDimensions,
                                        points.analysedDimensions};
        // The first non-scalar in the order maximum delay, initial input, points wins, and the
        // inputs are not looked at.
        for (const DimensionPair &d : params)
            if (d.isNonScalar()) {
                setOutputDimensions(*this, d);
                return;
            }
        DimensionPair c = unknownDimensions;
        bool someUnknown = false;
        for (int i = 0; i < dimensions[P_IN].size(); ++i) {
            const DimensionPair &d = dimensions[P_IN].elementAt(i);
            // Two tests, since an input can either carry the unknown marker or have no size set at
            // all.
            if (d == unknownDimensions || !d.isSet()) someUnknown = true;
            c = DimensionPair::combine(c, d);
        }
        // One scalar input and one unknown input must not settle on scalar, because the unknown
        // one may turn out to be a vector in a later pass.
        if (c.isScalar() && someUnknown) c = unknownDimensions;
        bool allScalar = true;
        for (const DimensionPair &d : params) allScalar = allScalar && d.isScalar();
        // No parameter is non-scalar here, so one that is not scalar either is still undecided.
        // With such a parameter just a vector from the inputs is accepted: inputs of 1 and 4
        // elements give 4, two scalars give unknown.
        setOutputDimensions(*this, allScalar || c.isNonScalar() ? c : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Variable Transport Delay";
        std::string dt = parameterText(*this, "MaximumDelay", "10"),
                    x0 = parameterText(*this, "InitialInput", "0"),
                    bs = parameterText(*this, "MaximumPoints", "1024");
        const DimensionPair &dd = maximum.analysedDimensions, &xd = initial.analysedDimensions,
                            &bd = points.analysedDimensions;
        DimensionPair p = DimensionPair::combine(dd, DimensionPair::combine(xd, bd));
        // Either input can widen the block: a scalar signal with a vector of delays is expanded
        // just as a vector signal with one delay is.
        DimensionPair in = DimensionPair::combine(knownInput(*this, 1), knownInput(*this, 2));
        ElementExpansion expand(*this, DimensionPair::combine(p, in), 200, 100, -5, 60);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, " -sTd\ne", expand.x(j), expand.y(j), 2, 1);
            makeParameterVariable(error, expand.parameter(0, dd, dt, j).c_str(), c, ":dt", 50, 270,
                                  "Maximum delay", vector);
            makeParameterVariable(error, expand.parameter(1, xd, x0, j).c_str(), c, ":x0", 50, 320,
                                  "Initial input", vector);
            makeParameterVariable(error, expand.parameter(2, bd, bs, j).c_str(), c, ":bs", 50, 370,
                                  "Buffer size", vector);
            // The delay input held to [0, maximum delay].
            Node *clamp = makeNodeWithParams("limit", 130, 120, 1, "0;:dt", error, c);
            Node *core = makeNodeWithParams("timeDelay", 200, 200, 2, ":x0;:bs", error, c);
            setConnectorChar(core, 1, 't');
            setConnectorChar(core, 2, 'x');
            nodeConnect(clamp, 1, 0, core, 1, 1);
            // Input 2 is the delay and passes the limit before it reaches the core: with a maximum
            // of 10, a delay of 12 becomes 10 and -1 becomes 0.
            nodeConnect(c, 2, 1, clamp, 1, 1);
            nodeConnect(c, 1, 1, core, 2, 1);
            nodeConnect(core, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 2, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, dt, dd, "Maximum delay");
        expand.addParameterSource(1, x0, xd, "Initial input");
        expand.addParameterSource(2, bs, bd, "Buffer size");
        expand.finish(" -sTd\ne", error, 2, 1);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("MaximumDelay", "10", parser, maximum);
        parseParameter("InitialInput", "0", parser, initial);
        parseParameter("MaximumPoints", "1024", parser, points);
    }
    MExpression maximum, initial, points;
};

class UnitDelayConverter : public DelayConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // The initial condition and the input decide the size; the sample time is left out, as
        // generate treats it as scalar throughout.
        parameterOrInputDimensions(*this, {initial.analysedDimensions});
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Unit Delay";
        std::string x0 = parameterText(*this, "X0", "0");
        std::string t = clockText(*this, sampleTime, "-1");
        // The initial condition, not the element size, names the elements'
        // values and picks their sources.
        DimensionPair d = DimensionPair::combine(initial.analysedDimensions, scalarDimensions);
        ElementExpansion expand(*this, DimensionPair::combine(d, knownInput(*this)), 200, 100, -5,
                                40);
        // Differs from expand.expanded(): a scalar X0 on an input of four elements gives four
        // compounds, yet this is false, because there is no vector of initial values to pick from.
        bool vector = d.isNonScalar();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, "Delay", expand.x(j), expand.y(j), 1, 1);
            makeParameterVariable(error,
                                  parameterVariableName(d, initial.analysedDimensions, x0, 0, j).c_str(),
                                  c, ":x0", 50, 250, "Initial condition", vector);
            // Number 1 goes with the second addParameterSource call below. The same scalar time
            // goes to each element, so the delays are clocked alike.
            makeParameterVariable(error, parameterVariableName(d, scalarDimensions, t, 1, j).c_str(),
                                  c, ":t", 50, 320, "Sample time", vector);
            // The pulse train runs on the block's sample time and clocks input 1; the signal at
            // input 2 is taken up on those pulses.
            Node *pulses = makeNodeWithParams("pulseTrain", 100, 100, 0, ":t;:t", error, c);
            Node *core = makeNodeWithParams("unitDelay", 200, 200, 2, ":x0;0;0", error, c);
            setConnectorChar(core, 1, 'b');
            setConnectorChar(core, 2, 'x');
            nodeConnect(pulses, 1, 0, core, 1, 1);
            nodeConnect(c, 1, 1, core, 2, 1);
            nodeConnect(core, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 1, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, x0, initial.analysedDimensions, "Initial condition");
        expand.addParameterSource(1, t, scalarDimensions, "Sample time");
        expand.finish("Delay", error, 1, 1);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("X0", "0", parser, initial);
        parseParameter("SampleTime", "1", parser, sampleTime);
    }
    MExpression initial, sampleTime;
};

class ZeroOrderHoldConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // There is no setting that could widen the block, so the size is that of the input alone.
        passThroughDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Zero-Order Hold";
        std::string t = clockText(*this, sampleTime, "1");
        // Combining with scalar leaves one element to generate when the input has no known size.
        ElementExpansion expand(*this, DimensionPair::combine(scalarDimensions, knownInput(*this)),
                                200, 100, -5, 40);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, "Z-O\nHold", expand.x(j), expand.y(j), 1, 1);
            makeParameterVariable(error, expand.parameter(0, scalarDimensions, t, j).c_str(), c,
                                  ":t", 50, 320, "Sample time", vector);
            Node *hold = makeSampleTimeSource(100, 100, ":t;:t", error, c, "0");
            // makeSampleTimeSource takes the clock parameters itself, so what remains to be wired
            // is the signal at input 2 and the held value at the output.
            nodeConnect(c, 1, 1, hold, 2, 1);
            nodeConnect(hold, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 1, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, t, scalarDimensions, "Sample time");
        expand.finish("Z-O\nHold", error, 1, 1);
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("SampleTime", "1", parser, sampleTime);
    }
    MExpression sampleTime;
};

// Each block type is registered under two spellings, with and without spaces, and both lead to the
// same converter.
const ConverterRegistration transportDelayRegistration({"Transport Delay", "TransportDelay"},
                                                       makeConverter<TransportDelayConverter>);
const ConverterRegistration
    variableTransportDelayRegistration({"Variable Transport Delay", "VariableTransportDelay"},
                                       makeConverter<VariableTransportDelayConverter>);
const ConverterRegistration unitDelayRegistration({"Unit Delay", "UnitDelay"},
                                                  makeConverter<UnitDelayConverter>);
const ConverterRegistration zeroOrderHoldRegistration({"Zero-Order Hold", "ZeroOrderHold"},
                                                      makeConverter<ZeroOrderHoldConverter>);

} // namespace

} // namespace mdl
