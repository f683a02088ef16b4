// Sign, Slider Gain, Sum and Switch: native "sign", "gain", "vsum" and
// "summingJunction" blocks, and per element a comparison feeding a "merge";
// vector signals or parameters split into one native block or compound per
// element between a "vecToScalar" and a "scalarToVec".
#include "mdlport/converters/converter_texts.h"

#include <cstdlib>

namespace mdl {

namespace {

// The combine of every input's size, from unknown; someUnknown out when an
// input's size is not known yet.
DimensionPair combinedInputs(const BlockConverter &block, bool &someUnknown) {
    // Starting from unknown lets the first known size decide. With no inputs the result is unknown
    // while the flag stays false, which is why both analyses below deal with zero input ports
    // before they call this.
    DimensionPair c = unknownDimensions;
    someUnknown = false;
    const DimensionArray &in = block.dimensions[P_IN];
    for (int i = 0; i < in.size(); ++i) {
        const DimensionPair &d = in.elementAt(i);
        if (d == unknownDimensions || !d.isSet()) someUnknown = true;
        c = DimensionPair::combine(c, d);
    }
    return c;
}

// A sign does not change the shape, so the output takes the input's dimensions. Only generate()
// has to care about vectors, because it then builds one native block for each element.
class SignConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        passThroughDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Sign";
        DimensionPair d = knownInput(*this);
        // A signal that needs no splitting becomes a bare native block without a compound around
        // it.
        if (!elementWise(d)) {
            nativeBlock = makePlainNode("sign", x, y, 1, error, nullptr, 1);
        } else {
            int n = d.elementCount();
            Node *c = makeCompoundNode(error, "sign", x, y, 1, 1);
            // The join carries the input's shape as its parameter, so a matrix leaves the compound
            // as a matrix and not as a plain list of n elements.
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(d).c_str(), error, c);
            nodeConnect(join, 1, 0, c, 1, 0);
            Node *split = makePlainNode("vecToScalar", 100, 200, 1, error, c, n);
            // Side 1 of the compound is its own input as seen from inside; it feeds the one
            // bundled input of the split.
            nodeConnect(c, 1, 1, split, 1, 1);
            for (int i = 1; i <= n; ++i) {
                // The blocks step 5 left and 50 down to keep the wires apart: element 1 sits at
                // (295, 50), element 2 at (290, 100).
                Node *s = makePlainNode("sign", 295 - 5 * (i - 1), 50 + 50 * (i - 1), 1, error, c, 1);
                nodeConnect(split, i, 0, s, 1, 1);
                nodeConnect(s, 1, 0, join, i, 1);
            }
            placeCompoundNode(c, x, y, 1, 1);
            nativeBlock = c;
        }
        applyOrientation();
    }
};

// The gain's shape, not the input's, decides between one native block and a compound. parse()
// fills the expression that gives the shape, while the text put into the blocks is fetched
// separately.
class SliderGainConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        passThroughDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        // Fills the dimensions that gd refers to below, so it has to come before they are used.
        parse();
        const char *error = "Gain";
        std::string text = parameterText(*this, parameterName(), "1");
        const DimensionPair &gd = gain.analysedDimensions;
        // Combining with scalar first gives a usable shape to start from when the gain's own
        // dimensions add nothing.
        DimensionPair g = DimensionPair::combine(scalarDimensions, gd);
        DimensionPair in = knownInput(*this);
        // A vector signal with a scalar gain ends here too: one native gain takes the whole
        // bundle.
        if (!elementWise(g)) {
            nativeBlock = makeNodeWithParams("gain", x, y, 1, text.c_str(), error, nullptr);
        } else {
            int n = g.elementCount();
            Node *c = makeCompoundNode(error, "Gain", x, y, 1, 1);
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(g).c_str(), error, c);
            nodeConnect(join, 1, 0, c, 1, 0);
            Node *split = nullptr;
            // Only a vector input is split. Without a split the loop wires the compound's single
            // input to each gain, so gain [2 3 4] on a scalar signal gives three products of that
            // signal.
            if (elementWise(in)) {
                split = makePlainNode("vecToScalar", 200, 200, 1, error, c, in.elementCount());
                nodeConnect(c, 1, 1, split, 1, 1);
            }
            for (int i = 1; i <= n; ++i) {
                // Names the value of element i of the whole gain. The 0 is the parameter's slot
                // and must match the one given to makeParameterSource below, which supplies the
                // values behind these names.
                std::string element = parameterVariableName(g, gd, text, 0, i);
                Node *k = makeNodeWithParams("gain", 300, 50 * i, 1, element.c_str(), error, c);
                if (split)
                    nodeConnect(split, i, 0, k, 1, 1);
                else
                    nodeConnect(c, 1, 1, k, 1, 1);
                nodeConnect(k, 1, 0, join, i, 1);
            }
            makeParameterSource(c, text.c_str(), gd, error, 0, "Gain");
            placeCompoundNode(c, x, y, 1, 1);
            nativeBlock = c;
        }
        applyOrientation();
    }

  private:
    // Files of version 2 name the parameter "Gain", later ones "gain".
    static const char *parameterName() {
        // The limit itself belongs to the old spelling: modelVersion 200 reads "Gain", 201 reads
        // "gain".
        return SystemContainer::instance().modelVersion > 200 ? "gain" : "Gain";
    }
    void parse() {
        MExprParser parser;
        parseParameter(parameterName(), "1", parser, gain);
    }
    // Filled by parse(), in analysis and again in generation.
    MExpression gain;
};

// The operand count and signs of a Sum's Inputs text.
std::string sumSigns(const std::string &inputs) {
    // The text is either a count or a list of signs: "3" gives "+++", "|+-" gives "+-", and an
    // empty text stands for two added operands. The length of the result is the number of
    // operands.
    std::string text = inputs.empty() ? "++" : inputs;
    char first = text[0];
    if (first != '+' && first != '-' && first != '|') {
        // Text that is not a number reads as 0 and gives an empty result, as does a count of 0; a
        // large count is cut to kMaxPortCount.
        int n = std::atoi(text.c_str());
        if (n > kMaxPortCount) n = kMaxPortCount;
        return n > 0 ? std::string(size_t(n), '+') : std::string();
    }
    // The bars only space the ports on the block's face and take no operand. They do not use up
    // the port limit, as only kept signs are counted.
    std::string signs;
    for (char c : text)
        if (c != '|' && signs.size() < size_t(kMaxPortCount)) signs += c;
    return signs;
}

// There are three forms: one operand is summed over its elements, operands of matching kind go
// into one native junction, and a mix of scalars and vectors needs a compound that widens the
// scalars first.
class SumConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        if (ports[P_OUT] == 0) return;
        // Without this test the empty combination below would count as scalar, since no input
        // would have reported an unknown size.
        if (ports[P_IN] == 0) {
            setOutputDimensions(*this, unknownDimensions);
            return;
        }
        // A single operand is added up over its own elements, so the result is scalar even for a
        // vector input and even before the input's size is known.
        if (sumSigns(getParameter("Inputs")).size() == 1) {
            setOutputDimensions(*this, scalarDimensions);
            return;
        }
        bool someUnknown;
        DimensionPair c = combinedInputs(*this, someUnknown);
        // One vector operand settles the size although others are still unknown. Scalar is claimed
        // only when no input is unknown, so that a later analysis can still turn the output into a
        // vector.
        setOutputDimensions(*this, c.isNonScalar() ? c : someUnknown ? unknownDimensions : scalarDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Sum";
        std::string signs = sumSigns(getParameter("Inputs"));
        int n = int(signs.size());
        // This must agree with the single-operand rule in analyse(), which has promised a scalar
        // output.
        if (n == 1) {
            nativeBlock = makePlainNode("vsum", x, y, 1, error, nullptr, 1);
            applyOrientation();
            return;
        }
        bool someUnknown;
        DimensionPair c = combinedInputs(*this, someUnknown);
        // Scalar operands of a vector sum spread to its size first.
        bool spread = false;
        // If the combined size is not a vector, there is nothing to widen to and the native
        // junction takes the inputs as they are.
        if (elementWise(c))
            for (int j = 1; j <= n; ++j) {
                // The signs can outnumber the recorded input sizes; an operand beyond them counts
                // as unknown.
                DimensionPair d = j <= dimensions[P_IN].size() ? dimensions[P_IN].elementAt(j - 1)
                                                               : unknownDimensions;
                // An operand of unknown size is treated as a scalar here, unlike in analysis,
                // because generation has to settle on some wiring.
                if (d.isScalar() || d == unknownDimensions || !d.isSet()) spread = true;
            }
        if (!spread) {
            nativeBlock = makeNodeWithPortChars("summingJunction", x, y, n, signs.c_str(), error, nullptr);
        } else {
            Node *outer = makeCompoundNode(error, "SUM", x, y, n, 1);
            // The junction has the same signs in the same order as the outer ports, so operand j
            // keeps its sign whether or not it is widened.
            Node *junction = makeNodeWithPortChars("summingJunction", 500, 230, n, signs.c_str(), error, outer);
            // The scalar spreads to the shape of the native vector operands (a
            // one-dimensional size is a row), written as the host's request
            // reads a bundle's size: rows and columns separated by a blank.
            std::string shape = textf("%d %d", c.rows == 0 ? 1 : c.rows, c.columns);
            // The number of inputs on the "scalarToVec"; for a shape of 2 by 3 it is 6.
            int elements = c.elementCount();
            for (int j = 1; j <= n; ++j) {
                DimensionPair d = j <= dimensions[P_IN].size() ? dimensions[P_IN].elementAt(j - 1)
                                                               : unknownDimensions;
                if (d.isScalar() || d == unknownDimensions || !d.isSet()) {
                    Node *s = makeNodeWithParams("scalarToVec", 100, 90 * j, elements, shape.c_str(), error, outer);
                    // The one outer input is wired to each of the inputs, so the bundle repeats
                    // the scalar: 7 spread over three elements gives 7 7 7.
                    for (int e = 1; e <= elements; ++e) nodeConnect(outer, j, 1, s, e, 1);
                    nodeConnect(s, 1, 0, junction, j, 1);
                } else {
                    // A vector operand already has the junction's size and passes straight
                    // through.
                    nodeConnect(outer, j, 1, junction, j, 1);
                }
            }
            nodeConnect(junction, 1, 0, outer, 1, 0);
            placeCompoundNode(outer, x, y, n, 1);
            nativeBlock = outer;
        }
        applyOrientation();
    }
};

// Input 2 is the control signal, compared with the threshold; the outcome chooses between inputs 1
// and 3. The compounds are counted by control and threshold, while the output size in analysis
// also regards the two data inputs.
class SwitchConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair &t = threshold.analysedDimensions;
        // With no inputs the threshold is the only possible source of a size.
        if (ports[P_IN] == 0) {
            setOutputDimensions(*this, t.isNonScalar() ? t : unknownDimensions);
            return;
        }
        bool someUnknown;
        DimensionPair c = combinedInputs(*this, someUnknown);
        // The order matters: a vector input wins, then a vector threshold, and scalar is given
        // only when the inputs and the threshold are known to be scalar.
        setOutputDimensions(*this, c.isNonScalar()                  ? c
                                   : t.isNonScalar()                ? t
                                   : !someUnknown && t.isScalar()   ? scalarDimensions
                                                                    : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Switch";
        std::string text = parameterText(*this, "Threshold", "0");
        std::string criteria = settingText(*this, "Criteria", "u2 >= Threshold");
        // Two criteria are recognised by their exact text; any other becomes a comparison with
        // zero.
        const char *comparison = criteria == "u2 >= Threshold" ? ">="
                                 : criteria == "u2 > Threshold" ? ">"
                                                                : "!=";
        // The first character is enough, since neither ">=" nor ">" begins with '!'.
        bool againstZero = comparison[0] == '!';
        const DimensionPair &td = threshold.analysedDimensions;
        // Only the control input counts here. With a scalar control and threshold, vector data
        // stays in one compound, because the same choice holds for the whole bundle. A block with
        // fewer than two inputs is taken to have a scalar control.
        DimensionPair d2 = ports[P_IN] >= 2 ? knownInput(*this, 2) : scalarDimensions;
        ElementExpansion expand(*this, DimensionPair::combine(td, d2), 200, 40, -10, 80);
        bool vector = expand.expanded();
        for (int j = 1; j <= expand.count(); ++j) {
            Node *c = makeCompoundNode(error, "Switch", expand.x(j), expand.y(j), 3, 1);
            // The test against zero needs a constant 0 in place of the threshold value.
            Node *level = againstZero ? makeNodeWithParams("const", 50, 250, 0, "0", error, c)
                                      : makeParameterNode(error, expand.parameter(0, td, text, j).c_str(), c,
                                                          50, 250, "Threshold", vector);
            // The control enters on the left and the level on the right, so the comparison reads
            // control first: control 5 against threshold 3 with ">=" is true.
            Node *test = makeNodeWithPortChars(comparison, 100, 200, 2, "lr", error, c);
            // The first connector takes the test, the second the signal for a true test and the
            // third the one for a false test; hence input 1 goes to connector 2 and input 3 to
            // connector 3.
            Node *pick = makeNodeWithPortChars("merge", 400, 220, 3, "btf", error, c);
            nodeConnect(level, 1, 0, test, 2, 1);
            nodeConnect(test, 1, 0, pick, 1, 1);
            nodeConnect(c, 1, 1, pick, 2, 1);
            nodeConnect(c, 2, 1, test, 1, 1);
            nodeConnect(c, 3, 1, pick, 3, 1);
            nodeConnect(pick, 1, 0, c, 1, 0);
            placeCompoundNode(c, expand.x(j), expand.y(j), 3, 1);
            expand.add(c);
        }
        expand.addParameterSource(0, text, td, "Threshold");
        expand.finish("Switch", error, 3, 1);
        applyOrientation();
    }

  private:
    // Called by both passes, so generation does not depend on what analysis left in the member.
    void parse() {
        MExprParser parser;
        parseParameter("Threshold", "0", parser, threshold);
    }
    MExpression threshold;
};

const ConverterRegistration signRegistration({"Sign", "Sign ", "Signum"}, makeConverter<SignConverter>);
const ConverterRegistration sliderGainRegistration({"Slider Gain", "Slider\nGain"},
                                                   makeConverter<SliderGainConverter>);
const ConverterRegistration sumRegistration({"Sum"}, makeConverter<SumConverter>);
const ConverterRegistration switchRegistration({"Switch"}, makeConverter<SwitchConverter>);

} // namespace

} // namespace mdl
