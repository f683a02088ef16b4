// Blocks that select or combine signals element by element: Logical
// Operator (native gates, one per element with their own adapters), MinMax
// (native "min" and "max"), Manual Switch (a slider driving a "case") and
// Multiport Switch (a rounded, limited control driving a "case").
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <cctype>

namespace mdl {

namespace {

// Reads a port count from a parameter whose text the caller has already parsed into e. A missing
// value, a negative one or a NaN gives 0, a value above kMaxPortCount gives kMaxPortCount, and a
// fraction is cut off, so 3.9 gives 3. The callers that size nodes raise the result to at least 1
// themselves.
int firstValue(MExpression &e, LeafBlockConverter &block, const char *name, const char *defaultText) {
    const double *v = e.evaluate(&block, name, defaultText);
    // The negated comparison is deliberate in effect: a NaN fails every comparison, so !(*v >= 0)
    // catches it where *v < 0 would not. Both bounds must be settled before the cast below, since
    // converting an out-of-range double to int is undefined.
    if (!v || !(*v >= 0) || *v > kMaxPortCount) return v && *v > kMaxPortCount ? kMaxPortCount : 0;
    return int(*v);
}

std::string lower(std::string text) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold.
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A single input port reduces its own elements to one value, several ports are combined element by
// element, and NOT keeps the shape of its input. Both methods parse "Inputs" again, so generate()
// does not lean on what analyse() left in the member.
class LogicalOperatorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("Inputs", "2", parser, inputs);
        int count = firstValue(inputs, *this, "Inputs", "2");
        const DimensionArray &in = dimensions[P_IN];
        if (in.size() == 0) return setOutputDimensions(*this, unknownDimensions);
        if (count == 1) {
            if (settingText(*this, "Operator", "AND") == "NOT")
                passThroughDimensions(*this);
            else
                scalarOutputDimensions(*this);
            return;
        }
        // Distinguishes two reasons for an unknown output. If an input is still unknown, the
        // output stays unknown; if the inputs are all known and yet do not combine, the output
        // becomes a scalar, which matches the scalar fallback in generate().
        bool allKnown = true;
        for (int i = 0; i < in.size(); ++i)
            if (in.elementAt(i) == unknownDimensions || !in.elementAt(i).isSet()) allKnown = false;
        elementWiseDimensions(*this);
        if (allKnown && dimensions[P_OUT].size() > 0 && dimensions[P_OUT].elementAt(0) == unknownDimensions)
            scalarOutputDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Logical Operator";
        MExprParser parser;
        parseParameter("Inputs", "2", parser, inputs);
        std::string op = settingText(*this, "Operator", "AND");
        // The larger of the connected ports and the "Inputs" value wins, so 2 ports with "Inputs"
        // 3 give a gate with 3 inputs. NOT is then forced to one input, and the last step keeps n
        // from being 0.
        int n = std::max(ports[P_IN], firstValue(inputs, *this, "Inputs", "2"));
        if (op == "NOT") n = 1;
        n = std::max(n, 1);
        // One entry per input, index i - 1 for port i. Ports beyond the recorded dimensions keep
        // the scalar default, and an input that elementWise() rejects is reset to scalar, so the
        // element counts below come from usable shapes.
        std::vector<DimensionPair> d(size_t(n), scalarDimensions);
        DimensionPair all = scalarDimensions;
        for (int i = 1; i <= n; ++i) {
            if (i <= dimensions[P_IN].size()) d[size_t(i - 1)] = knownInput(*this, i);
            if (!elementWise(d[size_t(i - 1)])) d[size_t(i - 1)] = scalarDimensions;
            all = DimensionPair::combine(d[size_t(i - 1)], all);
        }
        if (!elementWise(all)) all = scalarDimensions;
        int count = all.isNonScalar() ? all.elementCount() : 1;
        // NAND and NOR are built as "and" or "or" followed by a "not"; the other operators use
        // their own name in lower case as the native block name.
        bool twoBlocks = op == "NAND" || op == "NOR";
        std::string gate = twoBlocks ? (op == "NAND" ? "and" : "or") : lower(op);

        // One port and a reducing operator: the elements of the input become the inputs of a
        // single gate. A 3 by 1 input to AND gives a splitter with 3 outputs feeding an "and" with
        // 3 inputs. NOT is kept out because it works on each element separately and is served by
        // the branches below.
        if (n == 1 && op != "NOT") {
            Node *c = makeCompoundNode(error, op.c_str(), x, y, 1, 1);
            Node *split = makePlainNode("vecToScalar", 100, 150, 1, error, c, count);
            // In nodeConnect the flag 1 after a port number means an input and 0 an output. Inside
            // a compound its own input port acts as a source, and its own output port as the
            // destination.
            nodeConnect(c, 1, 1, split, 1, 1);
            Node *g = makePlainNode(gate.c_str(), 200, 150, count, error, c, 1);
            for (int k = 1; k <= count; ++k) nodeConnect(split, k, 0, g, k, 1);
            Node *last = g;
            if (twoBlocks) {
                last = makePlainNode("not", 300, 200, 1, error, c, 1);
                nodeConnect(g, 1, 0, last, 1, 1);
            }
            nodeConnect(last, 1, 0, c, 1, 0);
            placeCompoundNode(c, x, y, 1, 1);
            nativeBlock = c;
        } else if (all.isScalar()) {
            if (twoBlocks) {
                Node *c = makeCompoundNode(error, op.c_str(), x, y, n, 1);
                Node *g = makePlainNode(gate.c_str(), 200, 150, n, error, c, 1);
                for (int i = 1; i <= n; ++i) nodeConnect(c, i, 1, g, i, 1);
                Node *inverted = makePlainNode("not", 300, 200, 1, error, c, 1);
                nodeConnect(g, 1, 0, inverted, 1, 1);
                nodeConnect(inverted, 1, 0, c, 1, 0);
                placeCompoundNode(c, x, y, n, 1);
                nativeBlock = c;
            } else {
                nativeBlock = makePlainNode(gate.c_str(), x, y, n, error, nullptr, 1);
            }
        } else {
            std::string op2 = lower(op);
            bool inverted = op2 == "nand" || op2 == "nor";
            std::string g2 = inverted ? (op2 == "nand" ? "and" : "or") : op2;
            Node *c = makeCompoundNode(error, op.c_str(), x, y, n, 1);
            // Collects the element results again. The shape text comes from the combined
            // dimensions, so a 2 by 2 input leaves as 2 by 2 and not as a plain list of 4
            // elements.
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, count, shapeText(all).c_str(), error, c);
            nodeConnect(join, 1, 0, c, 1, 0);
            // Holds the gate for element k at index k - 1. For NAND and NOR this is the "and" or
            // "or", not the "not" behind it, because the wiring loop below must reach the gate's
            // inputs.
            std::vector<Node *> gates;
            for (int k = 1; k <= count; ++k) {
                int ex = 300 - 5 * (k - 1), ey = 50 + 80 * (k - 1);
                if (inverted) {
                    Node *g = makePlainNode(g2.c_str(), ex - 100, ey, n, error, c, 1);
                    Node *no = makePlainNode("not", ex, ey, 1, error, c, 1);
                    nodeConnect(g, 1, 0, no, 1, 1);
                    nodeConnect(no, 1, 0, join, k, 1);
                    gates.push_back(g);
                } else {
                    Node *g = makePlainNode(g2.c_str(), ex - 50, ey, n, error, c, 1);
                    nodeConnect(g, 1, 0, join, k, 1);
                    gates.push_back(g);
                }
            }
            // Port i always lands on input i of the gates. With a 3 by 1 first input and a scalar
            // second one, gate 2 receives splitter output 2 on input 1 and the scalar on input 2.
            // The scalar is fanned out to each gate without a splitter.
            for (int i = 1; i <= n; ++i) {
                int ix = 100 - 5 * (i - 1), iy = 80 + 80 * (i - 1);
                const DimensionPair &di = d[size_t(i - 1)];
                if (di.isNonScalar()) {
                    int m = di.elementCount();
                    Node *split = makePlainNode("vecToScalar", ix, iy, 1, error, c, m);
                    nodeConnect(c, i, 1, split, 1, 1);
                    // Bounded by both counts: the splitter has only m outputs and there are only
                    // count gates.
                    for (int k = 1; k <= count && k <= m; ++k) nodeConnect(split, k, 0, gates[size_t(k - 1)], i, 1);
                } else {
                    for (Node *g : gates) nodeConnect(c, i, 1, g, i, 1);
                }
            }
            placeCompoundNode(c, x, y, n, 1);
            nativeBlock = c;
        }
        // Each branch above has set nativeBlock by this point; the other converters here keep the
        // same order.
        applyOrientation();
    }

  private:
    MExpression inputs;
};

class MinMaxConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("Inputs", "1", parser, inputs);
        DimensionPair i = inputs.analysedDimensions;
        // An expression without settled dimensions is replaced by a row with one column per input
        // port, so three ports give 1 by 3.
        if (i == unknownDimensions || !i.isSet()) i = {1, ports[P_IN]};
        if (i.rows == 0 && i.columns == 0) return setOutputDimensions(*this, unknownDimensions);
        if (i.isScalar()) return scalarOutputDimensions(*this);
        elementWiseDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "MinMax";
        MExprParser parser;
        parseParameter("Inputs", "1", parser, inputs);
        int n = std::max(firstValue(inputs, *this, "Inputs", "1"), 1);
        DimensionPair all = scalarDimensions;
        for (int i = 1; i <= dimensions[P_IN].size(); ++i) all = DimensionPair::combine(all, knownInput(*this, i));
        // Inputs that do not combine into a usable shape are treated as scalars, which sends the
        // block to the single-node or pass-through branch.
        if (!elementWise(all)) all = scalarDimensions;
        int count = all.isNonScalar() ? all.elementCount() : 1;
        // Without a Function text the Simulink default, min.
        std::string f = settingText(*this, "Function", "min");
        // Only the first letter is replaced: "Max" becomes "max", and the remaining letters keep
        // their case.
        f[0] = 'm';
        // With one port the extreme is taken over the elements of that input. A scalar is its own
        // minimum and maximum, so the compound's input is wired directly to its output; a vector
        // of 4 is split into the 4 inputs of one node.
        if (n == 1) {
            Node *c = makeCompoundNode(error, f.c_str(), x, y, 1, 1);
            if (all.isScalar()) {
                nodeConnect(c, 1, 1, c, 1, 0);
            } else {
                Node *split = makePlainNode("vecToScalar", 100, 200, 1, error, c, count);
                nodeConnect(c, 1, 1, split, 1, 1);
                Node *e = makePlainNode(f.c_str(), 300, 200, count, error, c, 1);
                for (int k = 1; k <= count; ++k) nodeConnect(split, k, 0, e, k, 1);
                nodeConnect(e, 1, 0, c, 1, 0);
            }
            placeCompoundNode(c, x, y, 1, 1);
            nativeBlock = c;
        } else if (all.isScalar()) {
            nativeBlock = makePlainNode(f.c_str(), x, y, n, error, nullptr, 1);
        } else {
            // One node per element, each with n inputs. Node k compares element k of the vector
            // inputs, with scalar inputs repeated for each node, and its result goes to input k of
            // the joining node.
            Node *c = makeCompoundNode(error, f.c_str(), x, y, n, 1);
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, count, shapeText(all).c_str(), error, c);
            nodeConnect(join, 1, 0, c, 1, 0);
            std::vector<Node *> elements;
            for (int k = 1; k <= count; ++k) {
                Node *e = makePlainNode(f.c_str(), 280 - 20 * (k - 1), 80 + 80 * (k - 1), n, error, c, 1);
                nodeConnect(e, 1, 0, join, k, 1);
                elements.push_back(e);
            }
            for (int i = 1; i <= n; ++i) {
                int iy = 80 + 80 * (i - 1);
                if (knownInput(*this, i).isNonScalar()) {
                    Node *split = makePlainNode("vecToScalar", 100, iy, 1, error, c, count);
                    nodeConnect(c, i, 1, split, 1, 1);
                    for (int k = 1; k <= count; ++k) nodeConnect(split, k, 0, elements[size_t(k - 1)], i, 1);
                } else {
                    for (Node *e : elements) nodeConnect(c, i, 1, e, i, 1);
                }
            }
            placeCompoundNode(c, x, y, n, 1);
            nativeBlock = c;
        }
        applyOrientation();
    }

  private:
    MExpression inputs;
};

class ManualSwitchConverter : public LeafBlockConverter {
  public:
    // Only the first two inputs shape the output. With a single recorded input its shape is passed
    // on, and with none the output is unknown.
    void analyse(int, int) override {
        ++analysisCount;
        const DimensionArray &in = dimensions[P_IN];
        if (in.size() == 0) return setOutputDimensions(*this, unknownDimensions);
        if (in.size() == 1) return passThroughDimensions(*this);
        setOutputDimensions(*this, DimensionPair::combine(in.elementAt(0), in.elementAt(1)));
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Manual Switch";
        std::string position = resolveVariables(settingText(*this, "sw", "1"), false);
        Node *c = makeCompoundNode(error, "Manual\nSwitch", x, y, 2, 1);
        // The native slider gives its stored value, and a text in its
        // fields would be saved in place of it: a position that has a value
        // goes into the slider's values (current, upper 1, lower 0), any
        // other stays as its text for the user to set.
        MExpression at;
        MExprParser().parse(position, at);
        // The order is parse, check dimensions, evaluate. A null result means the position has no
        // numeric value, and the slider then gets the text instead: a position k that stays
        // unresolved gives "k;1;0;100".
        at.checkDimensions(this);
        const double *value = at.evaluate(this);
        auto *slider = value ? makePlainNode("slider", 240, 40, 0, error, c, 1)
                             : makeNodeWithParams("slider", 240, 40, 0, textf("%s;1;0;100", position.c_str()).c_str(),
                                                  error, c);
        if (value)
            if (auto *params = reinterpret_cast<double *>(tarnisRequest(TRQ_GET_BLOCK_PARAMS, slider, 0))) {
                const double values[] = {*value, 1, 0};
                // The three values are written twice, at 0 to 2 and at 3 to 5. A position of 1
                // leaves 1, 1, 0, 1, 1, 0.
                for (int i = 0; i < 3; ++i) params[i] = params[3 + i] = values[i];
            }
        Node *pick = makePlainNode("case", 420, 200, 3, error, c, 1);
        nodeConnect(slider, 1, 0, pick, 1, 1);
        // The data inputs are crossed on purpose of the numbering: as in the Multiport Switch
        // below, a control value v belongs to input v + 2 of the "case". Slider value 0 therefore
        // reaches the second Simulink input and 1 the first.
        nodeConnect(c, 2, 1, pick, 2, 1);
        nodeConnect(c, 1, 1, pick, 3, 1);
        nodeConnect(pick, 1, 0, c, 1, 0);
        placeCompoundNode(c, x, y, 2, 1);
        nativeBlock = c;
        applyOrientation();
    }
};

class MultiPortSwitchConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        elementWiseDimensions(*this);
        // Without an output entry there is nothing to read at index 0, so this test must come
        // first.
        if (dimensions[P_OUT].size() == 0) return;
        const DimensionPair &r = dimensions[P_OUT].elementAt(0);
        // Two ports mean the control and one data port; the output is then sized as a single
        // element even if that data port carries a vector.
        if (r.isScalar() || dimensions[P_IN].size() == 2) scalarOutputDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Multiport Switch";
        MExpression inputs;
        MExprParser parser;
        parseParameter("Inputs", "3", parser, inputs);
        int k = std::max(firstValue(inputs, *this, "Inputs", "3"), 1);
        std::string text = settingText(*this, "Inputs", "3");
        // z is 1 for zero-based control. It shifts both the limits and the "case" inputs by one,
        // and the two shifts must stay in step.
        int z = getParameter("zeroidx") == "on" ? 1 : 0;
        Node *c = makeCompoundNode(error, "MultiP\nSwitch", x, y, k + 1, 1);
        // Defines the variable :ni inside the compound. The limit below refers to it by this name,
        // so the two spellings must agree.
        makeParameterVariable(error, text.c_str(), c, ":ni", 350, 30, "Number of inputs", false);
        Node *half = makeNodeWithParams("const", 50, 100, 0, "0.5", error, c);
        // Adding 0.5 makes the whole part of the sum the nearest whole number: 1.6 becomes 2.1.
        // The limit follows the addition, so with three one-based inputs a control of 7 ends at 3.
        Node *sum = makeNodeWithPortChars("summingJunction", 100, 70, 2, "++", error, c);
        Node *limit = makeNodeWithParams("limit", 150, 80, 1, z ? "0;:ni-1" : "1;:ni", error, c);
        // Input 1 takes the control. For k = 3 a one-based switch has 5 inputs with data on 3 to
        // 5, leaving input 2 unconnected for control value 0; a zero-based one has 4, with data on
        // 2 to 4.
        Node *pick = makePlainNode("case", 350, 170, k - z + 2, error, c, 1);
        nodeConnect(c, 1, 1, sum, 1, 1);
        nodeConnect(half, 1, 0, sum, 2, 1);
        nodeConnect(sum, 1, 0, limit, 1, 1);
        nodeConnect(limit, 1, 0, pick, 1, 1);
        nodeConnect(pick, 1, 0, c, 1, 0);
        DimensionPair data = knownInput(*this, 2);
        if (k == 1 && ports[P_IN] == 2 && elementWise(data)) {
            // One vector data port: its elements are the cases.
            int m = data.elementCount();
            Node *split = makePlainNode("vecToScalar", 350, 170, 1, error, c, m);
            nodeConnect(c, 2, 1, split, 1, 1);
            for (int i = 1; i <= m && i + 2 - z <= k - z + 2; ++i) nodeConnect(split, i, 0, pick, i + 2 - z, 1);
        } else {
            // Data port j is compound input j + 1, because the control occupies the first. The
            // first data port goes to "case" input 3 when one-based and to input 2 when
            // zero-based.
            for (int j = 1; j <= k; ++j) nodeConnect(c, j + 1, 1, pick, j + 2 - z, 1);
        }
        placeCompoundNode(c, x, y, k + 1, 1);
        nativeBlock = c;
        applyOrientation();
    }
};

// These constants register the converters during static initialisation. Both names given here lead
// to the same class.
const ConverterRegistration logicalOperator({"Logical Operator", "Logic"}, makeConverter<LogicalOperatorConverter>);
const ConverterRegistration minMax({"MinMax"}, makeConverter<MinMaxConverter>);
const ConverterRegistration manualSwitch({"Manual Switch"}, makeConverter<ManualSwitchConverter>);
const ConverterRegistration multiPortSwitch({"MultiPortSwitch"}, makeConverter<MultiPortSwitchConverter>);

} // namespace

} // namespace mdl
