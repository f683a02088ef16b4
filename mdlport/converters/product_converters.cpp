// The Product block: native element products and quotients, reductions of
// one input, inversions and chains of matrix products. "Inputs" is a count
// or one '*' or '/' per input.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <cstdlib>

namespace mdl {

namespace {

constexpr const char *kError = "Product";

// A count read from the file, kept to [low, high] (NaN as low).
int boundedCount(double v, int low, int high) {
    // The cast runs only for values inside the range, since converting an oversized double to int
    // is undefined. 3.7 becomes 3, 1e9 becomes high and -2 becomes low.
    return v >= high ? high : v >= low ? int(v) : low;
}

// The Inputs text decides both the output size in analyse and, in generate, which of the three
// builders products, reduction or quotient makes the native node.
class ProductConverter : public LeafBlockConverter {
  public:
    bool queryKind(int code) override {
        // The matrix size rule in analyse needs the rows of one operand and the columns of the
        // other, whereas the element-wise rule can work from the sizes known so far.
        if (code == KIND_NEEDS_ALL_INPUTS) return matrix();
        return BlockConverter::queryKind(code);
    }

    void analyse(int, int) override {
        ++analysisCount;
        if (dimensions[P_OUT].size() < 1) return;
        std::string t = getParameter("Inputs");
        const DimensionArray &in = dimensions[P_IN];
        if (in.size() == 0) {
            setOutputDimensions(*this, unknownDimensions);
            return;
        }
        if (t == "1" || t == "*" || t == "/") {
            setOutputDimensions(*this, scalarDimensions);
            return;
        }
        // Starts as unknown so that a rule which finds no size leaves it that way; the last line
        // of the method then decides between scalar and unknown.
        DimensionPair d = unknownDimensions;
        bool allKnown = true;
        if (matrix()) {
            if (in.size() < 2) {
                // A matrix product of one input passes it through.
                setOutputDimensions(*this, in.elementAt(0));
                return;
            }
            DimensionPair a = in.elementAt(0), b = in.elementAt(1);
            // A scalar is stored with 0 rows, so rows go through rowsOf before they are compared.
            int r1 = rowsOf(a), c1 = a.columns, r2 = rowsOf(b), c2 = b.columns;
            // The usual rule: 2x3 times 3x4 gives 2x4.
            if (c1 == r2) d = DimensionPair(r1, c2);
            else if (r2 == 1 && c1 == c2) d = DimensionPair(r1, 1);
            else if (r2 == 1) allKnown = false;
        } else {
            for (int i = 0; i < in.size(); ++i) {
                d = DimensionPair::combine(in.elementAt(i), d);
                if (in.elementAt(i) == unknownDimensions) allKnown = false;
            }
        }
        // A non-scalar size wins even if some inputs are still unknown. Scalar is claimed only
        // when no input was unknown.
        setOutputDimensions(*this, d.isNonScalar() ? d : allKnown ? scalarDimensions : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        std::string t = getParameter("Inputs");
        bool times = t.find('*') != std::string::npos, divides = t.find('/') != std::string::npos;
        // k counts the inputs of a pure product: "***" gives 3, "4" gives 4 and an empty text 2.
        // Text containing '/' leaves it at 0, and the divides flag then steers the choice below.
        int k = 0;
        if (times && !divides) k = int(t.size());
        else if (!times) k = t.empty() ? 2 : boundedCount(std::strtod(t.c_str(), nullptr), 0, kMaxPortCount);
        // The length of a row of '*' has not been limited yet, unlike a parsed count.
        k = std::clamp(k, 0, kMaxPortCount);
        DimensionPair s = knownInput(*this);
        if (k != 1 && !divides) {
            nativeBlock = products(k);
        } else if (t == "1" || t == "*" || t == "/") {
            nativeBlock = reduction(t, s);
        } else {
            // Each character becomes one input port, so the text is cut to the largest port count.
            nativeBlock = quotient(t.substr(0, size_t(kMaxPortCount)), s);
        }
        applyOrientation();
    }

  private:
    bool matrix() const { return settingText(*this, "Multiplication", "Element-wise(.*)") == "Matrix(*)"; }
    static int rowsOf(const DimensionPair &d) { return d.rows == 0 ? 1 : d.rows; }

    // Element-wise products need just one native node with k inputs. The matrix node takes two, so
    // longer products become a chain inside a compound.
    Node *products(int k) {
        if (!matrix()) return makePlainNode("*", x, y, k, kError, nullptr, 1);
        if (k == 2) {
            const DimensionArray &in = dimensions[P_IN];
            if (in.size() >= 2) {
                DimensionPair a = in.elementAt(0), b = in.elementAt(1);
                // Equal column counts that do not fit a normal product, such as 2x3 with 1x3, need
                // the second operand transposed. Square operands of equal size already fit and are
                // left alone.
                if (a.columns == b.columns && a.columns != rowsOf(b)) {
                    Node *c = makeCompoundNode(kError, "*", x, y, 2, 1);
                    Node *multiply = makePlainNode("multiply", 200, 100, 2, kError, c, 1);
                    Node *transpose = makePlainNode("transpose", 50, 200, 1, kError, c, 1);
                    nodeConnect(c, 1, 1, multiply, 1, 1);
                    nodeConnect(c, 2, 1, transpose, 1, 1);
                    nodeConnect(transpose, 1, 0, multiply, 2, 1);
                    nodeConnect(multiply, 1, 0, c, 1, 0);
                    placeCompoundNode(c, x, y, 2, 1);
                    return c;
                }
            }
            return makePlainNode("multiply", x, y, 2, kError, nullptr, 1);
        }
        Node *c = makeCompoundNode(kError, "*", x, y, k, 1);
        if (k < 2) {
            // A matrix product of fewer than two inputs passes input 1.
            if (k == 1) nodeConnect(c, 1, 1, c, 1, 0);
            placeCompoundNode(c, x, y, k, 1);
            return c;
        }
        Node *last = makePlainNode("multiply", 50, 50, 2, kError, c, 1);
        nodeConnect(c, 1, 1, last, 1, 1);
        nodeConnect(c, 2, 1, last, 2, 1);
        // Input j joins as the right operand of the running result, giving ((1*2)*3)*4. Matrix
        // products do not commute, so the tabs must not be swapped.
        for (int j = 3; j <= k; ++j) {
            Node *next = makePlainNode("multiply", 130 + 80 * (j - 3), 60 + 10 * (j - 3), 2, kError, c, 1);
            nodeConnect(last, 1, 0, next, 1, 1);
            nodeConnect(c, j, 1, next, 2, 1);
            last = next;
        }
        nodeConnect(last, 1, 0, c, 1, 0);
        placeCompoundNode(c, x, y, k, 1);
        return c;
    }

    // One input multiplied out over its elements, or inverted.
    Node *reduction(const std::string &t, const DimensionPair &s) {
        Node *c = makeCompoundNode(kError, "*", x, y, 1, 1);
        bool scalar = !elementWise(s);
        int e = scalar ? 1 : s.elementCount();
        // Creates its nodes when called, so it may run only in the branches that need them. It
        // returns the product node with its output still open for the caller to wire.
        auto product = [&]() {
            Node *split = makePlainNode("vecToScalar", 100, 200, 1, kError, c, e);
            Node *times = makePlainNode("*", 300, 200, e, kError, c, 1);
            nodeConnect(c, 1, 1, split, 1, 1);
            for (int j = 1; j <= e; ++j) nodeConnect(split, j, 0, times, j, 1);
            return times;
        };
        if (t != "/") {
            if (scalar || matrix()) nodeConnect(c, 1, 1, c, 1, 0);
            else nodeConnect(product(), 1, 0, c, 1, 0);
        } else if (scalar || matrix()) {
            // A scalar gets a reciprocal, a matrix a true inverse.
            Node *invert = makePlainNode(scalar ? "1/X" : "invert", 300, 220, 1, kError, c, 1);
            nodeConnect(c, 1, 1, invert, 1, 1);
            nodeConnect(invert, 1, 0, c, 1, 0);
        } else {
            // The elements are multiplied first and inverted once: [2 4] gives 1/8.
            Node *times = product();
            Node *invert = makePlainNode("1/X", 400, 220, 1, kError, c, 1);
            nodeConnect(times, 1, 0, invert, 1, 1);
            nodeConnect(invert, 1, 0, c, 1, 0);
        }
        placeCompoundNode(c, x, y, 1, 1);
        return c;
    }

    Node *quotient(const std::string &t, const DimensionPair &s) {
        // Everything that is not '*' counts as a divisor, so m + d equals n and every input is
        // wired to one side.
        int n = int(t.size()), m = int(std::count(t.begin(), t.end(), '*')), d = n - m;
        Node *c = makeCompoundNode(kError, "*", x, y, n, 1);
        if (matrix() && s.isNonScalar()) {
            // Yields the node and tab that supply input j: the compound's own input for '*', or a
            // new inverter fed by that input for '/'.
            auto operand = [&](int j, int ix, int iy) {
                if (t[size_t(j - 1)] == '*') return std::pair<Node *, int>(c, j);
                Node *invert = makePlainNode("invert", ix, iy, 1, kError, c, 1);
                nodeConnect(c, j, 1, invert, 1, 1);
                return std::pair<Node *, int>(invert, 1);
            };
            auto wire = [&](std::pair<Node *, int> from, Node *to, int tab) {
                // The compound supplies signals through its input side, an inverter through its
                // output side; the comparison picks the right one.
                nodeConnect(from.first, from.second, from.first == c ? 1 : 0, to, tab, 1);
            };
            Node *last = makePlainNode("multiply", 80, 50, 2, kError, c, 1);
            wire(operand(1, 40, 40), last, 1);
            if (n >= 2) wire(operand(2, 50, 90), last, 2);
            for (int j = 3; j <= n; ++j) {
                Node *next = makePlainNode("multiply", 160 + 80 * (j - 3), 60 + 10 * (j - 3), 2, kError, c, 1);
                nodeConnect(last, 1, 0, next, 1, 1);
                wire(operand(j, 60 + 10 * (j - 3), 90 + 50 * (j - 3)), next, 2);
                last = next;
            }
            nodeConnect(last, 1, 0, c, 1, 0);
        } else {
            // Without any '*' the numerator is the constant 1, so "//" computes 1/(a*b). A single
            // factor needs only a wire positioner, since there is nothing to multiply.
            Node *numerator = m > 1    ? makePlainNode("*", 150, 150, m, kError, c, 1)
                              : m == 1 ? makePlainNode("wirePositioner", 150, 150, 1, kError, c, 1)
                                       : makeNodeWithParams("const", 150, 150, 0, "1", kError, c);
            Node *denominator = d > 1 ? makePlainNode("*", 150, 400, d, kError, c, 1)
                                      : makePlainNode("wirePositioner", 150, 400, 1, kError, c, 1);
            // Input 1 is the numerator and input 2 the denominator; exchanging the two wires would
            // invert the result.
            Node *divide = makeNodeWithPortChars("/", 300, 250, 2, "lr", kError, c);
            nodeConnect(numerator, 1, 0, divide, 1, 1);
            nodeConnect(denominator, 1, 0, divide, 2, 1);
            nodeConnect(divide, 1, 0, c, 1, 0);
            int nextTimes = 1, nextOver = 1;
            for (int i = 1; i <= n; ++i) {
                if (t[size_t(i - 1)] == '*') nodeConnect(c, i, 1, numerator, nextTimes++, 1);
                else nodeConnect(c, i, 1, denominator, nextOver++, 1);
            }
        }
        placeCompoundNode(c, x, y, n, 1);
        return c;
    }
};

const ConverterRegistration productRegistration({"Product"}, makeConverter<ProductConverter>);

} // namespace

} // namespace mdl
