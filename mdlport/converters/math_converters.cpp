// The function blocks that apply one named operator: Elementary Math, Math
// Function, Trigonometric Function and Rounding Function. Operators the
// native catalogue has become native blocks (one per element of a vector
// where the native block is scalar); the others are built from arithmetic,
// comparison and selection blocks, one compound per element.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <cstring>

namespace mdl {

namespace {

const char *const kMathError = "Elementary Math";

// Operators that generate() hands to emulate(). The two must agree: a name added here without a
// branch there leaves last null, so the element compound gets no output wire. An operator missing
// here is treated as a native node type instead.
const char *const kEmulated[] = {"atan", "floor", "ceil",        "hypot",  "asinh", "acosh", "atanh",
                                 "10^u", "magnitude^2", "square", "rem", "mod", "round"};

// Turns the Operator setting into nodes along one of three paths: an emulated network for each
// element, a transpose, or a native node of the matching type.
class ElementaryMathConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        // Without an input there is nothing to derive a size from, so the output is declared
        // unknown rather than scalar.
        if (dimensions[P_IN].size() == 0) return setOutputDimensions(*this, unknownDimensions);
        elementWiseDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = kMathError;
        std::string op = getParameter("Operator");
        DimensionPair d = scalarDimensions;
        // Folds the sizes of the inputs into one working size, starting from scalar. A result that
        // is still unknown, or that cannot be worked element by element, falls back to scalar
        // below, so n is defined in either case.
        for (int i = 0; i < dimensions[P_IN].size(); ++i) d = DimensionPair::combine(d, dimensions[P_IN].elementAt(i));
        d = knownOrScalar(d);
        if (!elementWise(d)) d = scalarDimensions;
        int n = d.isNonScalar() ? d.elementCount() : 1;

        if (std::find(std::begin(kEmulated), std::end(kEmulated), op) != std::end(kEmulated)) {
            // hypot, rem and mod read a second signal through port 2 of the compound; the other
            // emulated operators read port 1 alone.
            int r = op == "hypot" || op == "rem" || op == "mod" ? 2 : 1;
            ElementExpansion expand(*this, d, 200, 100, -5, 40);
            for (int j = 1; j <= expand.count(); ++j) {
                // The compound has to exist before emulate() runs, because the network's nodes are
                // created inside c and wired to its ports. finish() follows the loop, once the
                // elements have been added.
                Node *c = makeCompoundNode(error, op.c_str(), expand.x(j), expand.y(j), r, 1);
                emulate(op, c);
                placeCompoundNode(c, expand.x(j), expand.y(j), r, 1);
                expand.add(c);
            }
            expand.finish(op.c_str(), error, r, 1);
        } else if (op == "transpose" || op == "hermitian") {
            if (d.isScalar()) {
                // A transposed scalar is the same value, so the compound passes input 1 straight
                // to output 1. The two labels tell the user of the converted model why a compound
                // stands here.
                Node *c = makeCompoundNode(error, "[]'", x, y, 1, 1);
                makeLabelNode(100, 50, "This compound block was generated instead of original transpose block.",
                              error, c);
                makeLabelNode(100, 100, "Tarnis's transpose can not be applied to scalars", error, c);
                Node *pass = makePlainNode("wirePositioner", 200, 200, 1, error, c, 1);
                nodeConnect(c, 1, 1, pass, 1, 1);
                nodeConnect(pass, 1, 0, c, 1, 0);
                placeCompoundNode(c, x, y, 1, 1);
                nativeBlock = c;
            } else {
                nativeBlock = makePlainNode("transpose", x, y, 1, error, nullptr, 1);
            }
        } else {
            // Four operators have a different name as node type; other names are used unchanged,
            // so exp asks for a node called exp. conj becomes a plain pass-through, which is what
            // the conjugate does to a real signal.
            std::string type = op == "log"          ? "ln"
                               : op == "reciprocal" ? "1/X"
                               : op == "conj"       ? "wirePositioner"
                               : op == "fix"        ? "int"
                                                    : op;
            int r = op == "atan2" || op == "pow" ? 2 : 1;
            // One node is enough for a scalar, and sin gets a single node for vectors as well.
            // Other types are repeated per element below and gathered again by a scalarToVec.
            if (d.isScalar() || type == "sin") {
                nativeBlock = makePlainNode(type.c_str(), x, y, r, error, nullptr, 1);
            } else {
                Node *c = makeCompoundNode(error, type.c_str(), x, y, r, 1);
                Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(d).c_str(), error, c);
                nodeConnect(join, 1, 0, c, 1, 0);
                std::vector<Node *> elements;
                for (int k = 1; k <= n; ++k) {
                    // The nodes step down and to the left: for k = 3 the node sits at x 240, y
                    // 240. Its output goes to join input k, which keeps the element order.
                    Node *e = makePlainNode(type.c_str(), 280 - 20 * (k - 1), 80 + 80 * (k - 1), r, error, nullptr, 1);
                    nodeConnect(e, 1, 0, join, k, 1);
                    elements.push_back(e);
                }
                // Needs the complete list in element order, so it comes after the loop.
                connectWithAdapters(c, elements, error, d, r, 0);
                placeCompoundNode(c, x, y, r, 1);
                nativeBlock = c;
            }
        }
        applyOrientation();
    }

  private:
    Node *constant(int cx, int cy, const char *value, Node *c) {
        return makeNodeWithParams("const", cx, cy, 0, value, kMathError, c);
    }
    // signs holds one character per input, in input order: "+-" gives input 1 minus input 2, and
    // "-+" gives input 2 minus input 1.
    Node *sum(int cx, int cy, const char *signs, Node *c) {
        return makeNodeWithPortChars("summingJunction", cx, cy, 2, signs, kMathError, c);
    }
    // Serves division as well as the comparisons, since the side matters for both: input 1 is the
    // left operand and input 2 the right one. Zero wired to input 2 of ">" therefore tests u > 0.
    Node *compare(const char *type, int cx, int cy, Node *c) {
        return makeNodeWithPortChars(type, cx, cy, 2, "lr", kMathError, c);
    }
    Node *plain(const char *type, int cx, int cy, int inputs, Node *c) {
        return makePlainNode(type, cx, cy, inputs, kMathError, c, 1);
    }
    // Input 1 is the condition, input 2 the value passed on when it is true and input 3 the value
    // when it is false.
    Node *merge(int cx, int cy, Node *c) {
        return makeNodeWithPortChars("merge", cx, cy, 3, "btf", kMathError, c);
    }
    static void wire(Node *from, Node *to, int input) { nodeConnect(from, 1, 0, to, input, 1); }
    // The flag after a port number tells its side, 0 for an output and 1 for an input. Seen from
    // inside, the compound's own input port is a source, which is why c is addressed with 1 here.
    static void fromInput(Node *c, int input, Node *to, int at) { nodeConnect(c, input, 1, to, at, 1); }

    // The network of an emulated operator inside the element compound c.
    void emulate(const std::string &op, Node *c) {
        Node *last = nullptr;
        if (op == "atan") {
            // atan(u) equals atan2(u, 1), so the constant goes to the second input. Swapping the
            // two would give the complementary angle.
            Node *one = constant(100, 250, "1", c);
            last = plain("atan2", 200, 200, 2, c);
            fromInput(c, 1, last, 1);
            wire(one, last, 2);
        } else if (op == "floor" || op == "ceil") {
            // int cuts toward zero, which is already the floor of whole or positive values and the
            // ceiling of whole or negative ones. Otherwise one step is missing: for floor, -2.5
            // truncates to -2, is neither whole nor above 0, and becomes -2 - 1 = -3; for ceil,
            // 2.3 becomes 2 + 1 = 3.
            bool floor = op == "floor";
            Node *zero = constant(50, 300, "0", c);
            Node *one = constant(150, 350, "1", c);
            Node *side = compare(floor ? ">" : "<", 100, 280, c);
            Node *whole = compare("==", 150, 200, c);
            Node *step = sum(200, 330, floor ? "+-" : "++", c);
            Node *truncated = plain("int", 80, 250, 1, c);
            Node *either = plain("or", 200, 200, 2, c);
            last = merge(300, 270, c);
            fromInput(c, 1, truncated, 1);
            fromInput(c, 1, whole, 1);
            wire(truncated, whole, 2);
            fromInput(c, 1, side, 1);
            wire(zero, side, 2);
            wire(whole, either, 1);
            wire(side, either, 2);
            wire(truncated, step, 1);
            wire(one, step, 2);
            wire(either, last, 1);
            wire(truncated, last, 2);
            wire(step, last, 3);
        } else if (op == "hypot") {
            // With one input, pow takes the exponent from its parameter. Inputs 3 and 4 give 9 +
            // 16 = 25 and then 5.
            Node *u2 = makeNodeWithParams("pow", 100, 150, 1, "2", kMathError, c);
            Node *v2 = makeNodeWithParams("pow", 100, 250, 1, "2", kMathError, c);
            Node *s = sum(200, 200, "++", c);
            last = plain("sqrt", 300, 210, 1, c);
            fromInput(c, 1, u2, 1);
            fromInput(c, 2, v2, 1);
            wire(u2, s, 1);
            wire(v2, s, 2);
            wire(s, last, 1);
        } else if (op == "asinh" || op == "acosh") {
            // asinh(u) is ln(u + sqrt(u * u + 1)), and acosh differs in the sign under the root,
            // which the junction's second character sets. For acosh of 2: sqrt(4 - 1) = 1.732 and
            // ln(3.732) = 1.317.
            Node *square = plain("*", 80, 200, 2, c);
            Node *s = sum(160, 220, op == "asinh" ? "++" : "+-", c);
            Node *one = constant(80, 300, "1", c);
            Node *root = plain("sqrt", 240, 230, 1, c);
            Node *s2 = sum(350, 100, "++", c);
            Node *ln = plain("ln", 420, 110, 1, c);
            fromInput(c, 1, square, 1);
            fromInput(c, 1, square, 2);
            wire(square, s, 1);
            wire(one, s, 2);
            wire(s, root, 1);
            fromInput(c, 1, s2, 1);
            wire(root, s2, 2);
            wire(s2, ln, 1);
            last = ln;
            if (op == "acosh") {
                // The real acosh starts at 1. When 1 >= u the merge selects its input 2, which has
                // no wire, instead of the logarithm.
                Node *limit = constant(450, 80, "1", c);
                Node *outside = compare(">=", 500, 80, c);
                last = merge(580, 100, c);
                wire(limit, outside, 1);
                fromInput(c, 1, outside, 2);
                wire(outside, last, 1);
                wire(ln, last, 3);
            }
        } else if (op == "atanh") {
            // atanh(u) is 0.5 * ln((1 + u) / (1 - u)). For u = 0.5: 1.5 / 0.5 = 3, ln 3 = 1.0986,
            // and half of that is 0.5493. Since u is on input 1 of both junctions, the signs "-+"
            // make minus equal to 1 - u.
            Node *one = constant(80, 300, "1", c);
            Node *plus = sum(160, 200, "++", c);
            Node *minus = sum(160, 280, "-+", c);
            Node *ratio = compare("/", 240, 240, c);
            Node *ln = plain("ln", 320, 250, 1, c);
            Node *half = makeNodeWithParams("gain", 400, 250, 1, "0.5", kMathError, c);
            Node *magnitude = plain("abs", 400, 110, 1, c);
            // Guards the formula by magnitude, so both signs of u are covered: when 1 < |u| the
            // merge turns to its unwired input 2.
            Node *limit = constant(450, 80, "1", c);
            Node *outside = compare("<", 500, 80, c);
            last = merge(580, 100, c);
            fromInput(c, 1, plus, 1);
            wire(one, plus, 2);
            fromInput(c, 1, minus, 1);
            wire(one, minus, 2);
            wire(plus, ratio, 1);
            wire(minus, ratio, 2);
            wire(ratio, ln, 1);
            wire(ln, half, 1);
            fromInput(c, 1, magnitude, 1);
            wire(limit, outside, 1);
            wire(magnitude, outside, 2);
            wire(outside, last, 1);
            wire(half, last, 3);
        } else if (op == "10^u") {
            // The base belongs on input 1 of pow and the exponent on input 2, so u = 3 gives 1000.
            Node *ten = constant(100, 100, "10", c);
            last = plain("pow", 200, 200, 2, c);
            wire(ten, last, 1);
            fromInput(c, 1, last, 2);
        } else if (op == "magnitude^2" || op == "square") {
            last = plain("*", 200, 200, 2, c);
            fromInput(c, 1, last, 1);
            fromInput(c, 1, last, 2);
        } else if (op == "rem") {
            last = remainder(c, 100, 200, 200, 210, 200, 100, 400, 250);
        } else if (op == "mod") {
            // rem keeps the sign of u, while mod needs that of v. The signs differ when r * v < 0:
            // for u = -7 and v = 3, r is -1, the product is -3, 0 > -3 holds and the result is -1
            // + 3 = 2. When r is 0 the test fails and 0 stays.
            Node *r = remainder(c, 80, 200, 180, 210, 180, 100, 260, 110);
            // The sign of r against v: a remainder of the other sign moves by v.
            Node *zero = constant(260, 250, "0", c);
            Node *product = plain("*", 300, 300, 2, c);
            Node *opposite = compare(">", 340, 250, c);
            Node *shifted = sum(220, 350, "++", c);
            last = merge(470, 340, c);
            wire(r, product, 1);
            fromInput(c, 2, product, 2);
            wire(zero, opposite, 1);
            wire(product, opposite, 2);
            wire(r, shifted, 1);
            fromInput(c, 2, shifted, 2);
            wire(opposite, last, 1);
            wire(shifted, last, 2);
            wire(r, last, 3);
        } else if (op == "round") {
            // Halves move away from zero, because 0.5 is added to the magnitude and the sign
            // returns before int cuts: -2.5 gives 3, then -3, while 2.4 gives 2.9 and then 2.
            // Adding 0.5 to u itself would turn -2.5 into -2.
            Node *pass = plain("wirePositioner", 100, 220, 1, c);
            Node *sign = plain("sign", 180, 340, 1, c);
            Node *magnitude = plain("abs", 180, 100, 1, c);
            Node *half = constant(260, 220, "0.5", c);
            Node *s = sum(320, 200, "++", c);
            Node *product = plain("*", 400, 220, 2, c);
            last = plain("int", 480, 230, 1, c);
            fromInput(c, 1, pass, 1);
            wire(pass, sign, 1);
            wire(pass, magnitude, 1);
            wire(magnitude, s, 1);
            wire(half, s, 2);
            wire(s, product, 1);
            wire(sign, product, 2);
            wire(product, last, 1);
        }
        // last is the result node of the chosen branch and becomes the compound's output; it is
        // null when op matched no branch.
        if (last) nodeConnect(last, 1, 0, c, 1, 0);
    }

    // (u/v - int(u/v)) * v with the divide, int, sum and product placed.
    Node *remainder(Node *c, int dx, int dy, int ix, int iy, int sx, int sy, int px, int py) {
        Node *ratio = compare("/", dx, dy, c);
        Node *truncated = plain("int", ix, iy, 1, c);
        // Input 1 is subtracted, so the truncated quotient goes there. For -7 and 3: -2.333 + 2 =
        // -0.333, and times 3 that is -1.
        Node *fraction = sum(sx, sy, "-+", c);
        Node *product = plain("*", px, py, 2, c);
        fromInput(c, 1, ratio, 1);
        fromInput(c, 2, ratio, 2);
        wire(ratio, truncated, 1);
        wire(truncated, fraction, 1);
        wire(ratio, fraction, 2);
        wire(fraction, product, 1);
        fromInput(c, 2, product, 2);
        // Returned without an output wire, so rem can use it as its result while mod feeds it into
        // further nodes.
        return product;
    }
};

// The four block types share one class; what sets them apart is the Operator setting read in
// generate().
const ConverterRegistration elementaryMath({"ElementaryMath", "Math", "Trigonometry", "Rounding"},
                                           makeConverter<ElementaryMathConverter>);

} // namespace

} // namespace mdl
