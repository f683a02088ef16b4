// Signal Specification: a pass-through compound showing the asserted
// properties, whose analysis gives the asserted dimensions. Stop Simulation:
// per input element a comparison with zero that stops the run through the
// native "stop".
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// The whole-number part of an asserted size; 0 (no element) for one no
// signal can have.
int sizeValue(double v) {
    // The range is tested before the cast, because converting a double that int cannot hold is
    // undefined. 3.9 gives 3; -1 and a NaN, which fails both comparisons, give 0.
    return v >= 0 && v <= double(kMaxElements) ? int(v) : 0;
}

std::string trimmed(const std::string &s) {
    // Text of blanks only has no first character to keep and yields an empty string; without that
    // case substr would be given npos as its start and throw.
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The asserted size has effect only in analysis, through the output dimensions it reports. The
// generated compound is a plain wire with the properties written on labels.
class SignalSpecificationConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        if (ports[P_OUT] == 0) return;
        // The element values read below exist only after this evaluation.
        dims.evaluate(this);
        // The written text decides the case, not the value, because brackets change the meaning of
        // a single number's neighbours and "-1" stands for inheriting.
        std::string text = trimmed(settingText(*this, "D", "-1"));
        auto whole = [&](int row, int column) {
            double v = 0;
            dims.elementValue(row, column, v);
            return sizeValue(v);
        };
        if (text == "-1") {
            passThroughDimensions(*this);
        } else if (!text.empty() && text[0] == '[') {
            // "[3]" evaluates to a scalar and asserts one row of 3, while "[2 3]" asserts 2 rows
            // and 3 columns.
            if (dims.analysedDimensions.isScalar()) {
                setOutputDimensions(*this, DimensionPair(1, whole(1, 1)));
            } else {
                // A missing entry counts as 0, so a short or empty vector never reads past the
                // stored values.
                int first = dims.values.size() > 0 ? sizeValue(dims.values[0]) : 0;
                int second = dims.values.size() > 1 ? sizeValue(dims.values[1]) : 0;
                setOutputDimensions(*this, DimensionPair(first, second));
            }
        } else {
            // A plain number or a variable name means a one-row signal: 5 gives 1 by 5.
            setOutputDimensions(*this, DimensionPair(1, whole(1, 1)));
        }
    }

    void generate() override {
        // Counted as partial since the properties are displayed but not enforced on the signal.
        FilterStatusAccess().countPartial();
        parse();
        const char *error = "Signal Specification";
        std::string d = parameterText(*this, "D", "-1"), ts = parameterText(*this, "Ts", "-1");
        std::string type = settingText(*this, "DataType", "auto"),
                    signal = settingText(*this, "SignalType", "auto"),
                    mode = settingText(*this, "SamplingMode", "auto");
        Node *c = makeCompoundNode(error, "Signal\nSpecs", x, y, 1, 1);
        // The compound's input, seen from inside, is wired directly to its output, so the signal
        // passes unchanged.
        nodeConnect(c, 1, 1, c, 1, 0);
        makeLabelNode(100, 50, "SIMULINK Signal Specifications", error, c);
        makeLabelNode(100, 80, textf("Signal dimensions (-1 = inherit): %s", d.c_str()).c_str(), error, c);
        makeLabelNode(100, 110, textf("Sample time (-1 = inherit): %s", ts.c_str()).c_str(), error, c);
        makeLabelNode(100, 140, textf("Data type: %s", type.c_str()).c_str(), error, c);
        makeLabelNode(100, 170, textf("Signal type: %s", signal.c_str()).c_str(), error, c);
        makeLabelNode(100, 200, textf("Sampling mode: %s", mode.c_str()).c_str(), error, c);
        ConversionLog().writeFormat(" - empty at (%d, %d) while generating %s\r\n", x, y, error);
        placeCompoundNode(c, x, y, 1, 1);
        nativeBlock = c;
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("D", "-1", parser, dims);
        parseParameter("Ts", "-1", parser, sampleTime);
    }
    MExpression dims, sampleTime;
};

// The elements are tested separately, so a nonzero value in one of them is enough to reach a
// "stop".
class StopSimulationConverter : public SinkConverter {
  public:
    // A sink has no output whose size could be passed on.
    void analyse(int, int) override { ++analysisCount; }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Stop Simulation";
        DimensionPair d = knownInput(*this);
        bool vector = elementWise(d);
        // A signal that is not split is handled as one element, so the same loop serves both
        // cases.
        int n = vector ? d.elementCount() : 1;
        Node *c = makeCompoundNode(error, "STOP", x, y, 1, 0);
        Node *split = nullptr;
        if (vector) {
            split = makePlainNode("vecToScalar", 50, 200, 1, error, c, n);
            nodeConnect(c, 1, 1, split, 1, 1);
        }
        for (int i = 1; i <= n; ++i) {
            // Successive elements step 5 left and 50 down: element 1 is at (200, 50), element 3 at
            // (190, 150). The other blocks of an element are placed relative to this point.
            int ex = 200 - 5 * (i - 1), ey = 50 + 50 * (i - 1);
            Node *zero = makeNodeWithParams("const", ex - 50, ey + 20, 0, "0", error, c);
            // Negative values count as well, since the test is for unequal to zero and not for
            // greater.
            Node *test = makePlainNode("!=", ex, ey, 2, error, c, 1);
            if (split)
                nodeConnect(split, i, 0, test, 1, 1);
            else
                nodeConnect(c, 1, 1, test, 1, 1);
            nodeConnect(zero, 1, 0, test, 2, 1);
            // The "stop" receives three times the comparison's output, not the output itself.
            Node *level = makeNodeWithParams("gain", ex + 80, ey - 10, 1, "3", error, c);
            nodeConnect(test, 1, 0, level, 1, 1);
            Node *stop = makePlainNode("stop", ex + 160, ey - 10, 1, error, c, 0);
            nodeConnect(level, 1, 0, stop, 1, 1);
        }
        placeCompoundNode(c, x, y, 1, 0);
        nativeBlock = c;
        applyOrientation();
    }
};

const ConverterRegistration signalSpecificationRegistration({"Signal Specification"},
                                                            makeConverter<SignalSpecificationConverter>);
const ConverterRegistration stopSimulationRegistration({"Stop Simulation", "Stop"},
                                                       makeConverter<StopSimulationConverter>);

} // namespace

} // namespace mdl
