// Bit and truth-table logic: the Bitwise Operator as a compound of native
// logic or arithmetic blocks per signal element, the Combinatorial Logic
// as a row number of its Boolean inputs selecting a row of its table.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace mdl {

namespace {

// Turns two logic blocks into compounds of native blocks. analyse() derives the output size from
// parameter and input; generate() parses the parameter again instead of relying on an earlier
// analyse(), builds and wires the compound and leaves it in nativeBlock. The bitwise converter
// repeats one small compound per signal element, while the combinatorial one weights its inputs
// into a row number that drives a case block. In nodeConnect the flag after a pin number is 1 for
// an input pin and 0 for an output pin, the compound's own pins included.
class BitwiseOperatorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        DimensionPair o = operandDimensions();
        if (o.isNonScalar()) return setOutputDimensions(*this, o);
        if (dimensions[P_IN].size() == 0) return setOutputDimensions(*this, unknownDimensions);
        const DimensionPair &in = dimensions[P_IN].elementAt(0);
        // A scalar operand leaves the input's size as it is, and a nonscalar input decides even
        // while the operand is unknown. A scalar input with an unknown operand gives unknown,
        // since the operand may still prove to be a vector.
        setOutputDimensions(*this, o.isScalar() || in.isNonScalar() ? in : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "Bitwise Logical Operator";
        parse();
        std::string op = settingText(*this, "Operator", "AND");
        std::string text = parameterText(*this, "Operand2", "'FFFF'");
        DimensionPair o = knownOrScalar(operandDimensions());
        DimensionPair l = DimensionPair::combine(o, knownInput(*this));
        // A size that elementWise() refuses, such as one above kMaxPortCount elements, falls back
        // to a single compound, so n below stays between 1 and kMaxPortCount.
        if (!elementWise(l)) l = scalarDimensions;
        bool vector = l.isNonScalar(), strings = operand.hasStringLiteral(this);
        int n = vector ? l.elementCount() : 1;
        // Element compounds of a vector lie inside the outer compound and use its local
        // coordinates; a lone one takes the block's own place in the diagram.
        int ex = vector ? 200 : x, ey = vector ? 100 : y;
        std::string name = "b." + op;
        std::vector<Node *> elements;
        for (int k = 1; k <= n; ++k) {
            Node *c = makeCompoundNode(error, name.c_str(), ex, ey, 1, 1);
            std::string element;
            // Quoted operands are copied in as text, row k for element k, or row 1 for every
            // element when there is only one string.
            if (strings)
                operand.rowSourceText(this, o.isNonScalar() ? k : 1, element);
            else
                element = parameterVariableName(l, o, text, 0, k);
            // The text between the outermost quotes is taken as hexadecimal digits: 'FFFF' becomes
            // 0xFFFF. Text without a pair of quotes passes unchanged.
            size_t first = element.find('\''), last = element.rfind('\'');
            if (first != std::string::npos && last > first)
                element = "0x" + element.substr(first + 1, last - first - 1);
            if (op == "AND" || op == "OR" || op == "XOR") {
                Node *p = makeParameterNode(error, element.c_str(), c, 100, 100, "Second oiperand", vector && !strings);
                std::string type = op;
                // The native block types are the operator names in lower case, so XOR gives "xor".
                // The cast keeps a negative char out of tolower(), which is undefined for it.
                for (char &ch : type) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                Node *b = makePlainNode(type.c_str(), 200, 260, 2, error, c, 1);
                nodeConnect(p, 1, 0, b, 1, 1);
                nodeConnect(c, 1, 1, b, 2, 1);
                nodeConnect(b, 1, 0, c, 1, 0);
            } else if (op == "SHIFT_LEFT" || op == "SHIFT_RIGHT") {
                // Shifts are done as arithmetic with 2 to the power of the operand: a shift by 3
                // gives the factor 8, so 5 shifted left becomes 40.
                makeParameterVariable(error, element.c_str(), c, ":pow", 60, 370, "Second operand", vector && !strings);
                Node *two = makeNodeWithParams("const", 100, 300, 0, "2", error, c);
                Node *power = makeNodeWithParams("pow", 180, 300, 1, ":pow", error, c);
                nodeConnect(two, 1, 0, power, 1, 1);
                if (op == "SHIFT_LEFT") {
                    Node *m = makePlainNode("*", 380, 260, 2, error, c, 1);
                    nodeConnect(c, 1, 1, m, 1, 1);
                    nodeConnect(power, 1, 0, m, 2, 1);
                    nodeConnect(m, 1, 0, c, 1, 0);
                } else {
                    Node *q = makeNodeWithPortChars("/", 380, 260, 2, "lr", error, c);
                    // The quotient may have a fraction that a shifted integer cannot have: 13
                    // shifted right by 2 gives 13 / 4 = 3.25, hence the conversion to int.
                    Node *cv = makeNodeWithParams("convert", 460, 260, 1, "int", error, c);
                    nodeConnect(c, 1, 1, q, 1, 1);
                    nodeConnect(power, 1, 0, q, 2, 1);
                    nodeConnect(q, 1, 0, cv, 1, 1);
                    nodeConnect(cv, 1, 0, c, 1, 0);
                }
            } else {
                // NOT is a subtraction from the largest value of the type, here that of 16 bits: 5
                // becomes 65535 - 5 = 65530. Other widths need another constant, which the label
                // and the log line tell the user.
                Node *all = makeNodeWithParams("const", 100, 100, 0, "65535", error, c);
                makeLabelNode(50, 150,
                              "Constant value depends on input signal type\nunsigned char (uint8) - 255\nunsigned "
                              "short (uint16) - 65535\nunsigned long (uint32) - 4294967295",
                              error, c);
                Node *s = makeNodeWithPortChars("summingJunction", 300, 250, 2, "+-", error, c);
                nodeConnect(all, 1, 0, s, 1, 1);
                nodeConnect(c, 1, 1, s, 2, 1);
                nodeConnect(s, 1, 0, c, 1, 0);
                ConversionLog().writeFormat(
                    " - Bitwise Logical Operator at (%d, %d). Proper constant must be selected to implement bitwise "
                    "NOT\r\n",
                    x, y);
            }
            placeCompoundNode(c, ex, ey, 1, 1);
            elements.push_back(c);
            // Staggers the next element's compound so that the blocks of a vector do not cover
            // each other.
            ex -= 5;
            ey += 40;
        }
        if (vector) {
            Node *outer = makeCompoundNode(error, name.c_str(), x, y, 1, 1);
            connectWithAdapters(outer, elements, error, l, 1, 1);
            // String operands need no shared source, because each element already holds its own
            // literal.
            if (!strings) makeParameterSource(outer, text.c_str(), o, error, 0, "Second operand");
            placeCompoundNode(outer, x, y, 1, 1);
            nativeBlock = outer;
        } else {
            nativeBlock = elements.front();
        }
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("Operand2", "'FFFF'", parser, operand);
    }
    // A column of quoted strings is one operand per row.
    DimensionPair operandDimensions() {
        DimensionPair d = operand.analysedDimensions;
        if (d.isNonScalar() && operand.hasStringLiteral(this)) {
            // The column count of quoted text is dropped: {3, 4} becomes {3, 1}, and {1, 4}
            // becomes a scalar that leaves the output size to the input.
            d = {d.rows, 1};
            if (d.rows == 1) d = scalarDimensions;
        }
        return d;
    }
    MExpression operand;
};

class CombinatorialLogicConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair &d = table.analysedDimensions;
        // The output is one table row, so only the column count matters here; the number of rows
        // never shows in the size.
        setOutputDimensions(*this, d == unknownDimensions || !d.isSet() ? unknownDimensions
                                                                          : DimensionPair{1, std::max(d.columns, 1)});
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Combinatorial Logic";
        parse();
        table.evaluate(this, "TruthTable", "[0 0;0 1;0 1;1 0;0 1;1 0;1 0;1 1]");
        DimensionPair d = knownOrScalar(table.evaluatedDimensions.isSet() ? table.evaluatedDimensions
                                                                          : table.analysedDimensions);
        // One port is held back because the case block needs r + 1 inputs: the selector and one
        // per table row.
        int r = std::min(std::max(d.rows, 1), kMaxPortCount - 1);
        // Number of Boolean inputs needed to address r rows: 8 rows give 3.
        int n = int(std::ceil(std::log(double(r)) / std::log(2.0)));
        bool columns = d.columns > 1;
        Node *c = makeCompoundNode(error, "Comb\nLogic", x, y, 1, 1);
        // Together with the sign blocks below this makes each input 0 or 1: -3 becomes 3, then 1.
        Node *a = makePlainNode("abs", 30, 100, 1, error, c, 1);
        nodeConnect(c, 1, 1, a, 1, 1);
        Node *pick = makePlainNode("case", 480, 100, r + 1, error, c, 1);
        nodeConnect(pick, 1, 0, c, 1, 0);
        Node *split = nullptr, *sum = nullptr;
        // With a single Boolean input there is nothing to split or add, so split and sum stay null
        // and the loop below wires straight through.
        if (n > 1) {
            split = makePlainNode("vecToScalar", 110, 50, 1, error, c, n);
            nodeConnect(a, 1, 0, split, 1, 1);
            sum = makeNodeWithPortChars("summingJunction", 380, 50, n, std::string(size_t(n), '+').c_str(), error, c);
            nodeConnect(sum, 1, 0, pick, 1, 1);
        }
        int weight = r;
        for (int i = 1; i <= n; ++i) {
            int gy = 50 + 20 * (i - 1);
            // The first input is the most significant bit. For 8 rows the weights are 4, 2 and 1,
            // so the inputs 1, 0, 1 add up to 5, which counts from 0 and means the sixth row.
            weight /= 2;
            Node *sign = makePlainNode("sign", 180, gy, 1, error, c, 1);
            Node *gain = makeNodeWithParams("gain", 280, gy, 1, std::to_string(weight).c_str(), error, c);
            if (split)
                nodeConnect(split, i, 0, sign, 1, 1);
            else
                nodeConnect(a, 1, 0, sign, 1, 1);
            nodeConnect(sign, 1, 0, gain, 1, 1);
            if (sum)
                nodeConnect(gain, 1, 0, sum, i, 1);
            else
                nodeConnect(gain, 1, 0, pick, 1, 1);
        }
        for (int j = 1; j <= r; ++j) {
            std::string row;
            table.formatRow(j, row, columns);
            Node *value = makeNodeWithParams("const", 380 - 10 * (j - 1), 150 + 20 * (j - 1), 0, row.c_str(), error, c);
            // Pin 1 of the case block is the selector, so row j sits one pin further on: the sum 0
            // belongs to row 1 at pin 2.
            nodeConnect(value, 1, 0, pick, j + 1, 1);
        }
        placeCompoundNode(c, x, y, 1, 1);
        nativeBlock = c;
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        // Must stay the same table as the default generate() passes to evaluate(), or the analysed
        // size and the generated rows could disagree.
        parseParameter("TruthTable", "[0 0; 0 1; 0 1; 1 0; 0 1; 1 0; 1 0; 1 1]", parser, table);
    }
    MExpression table;
};

const ConverterRegistration bitwiseOperator({"BitwiseOperator"}, makeConverter<BitwiseOperatorConverter>);
const ConverterRegistration combinatorialLogic({"Combinatorial Logic", "CombinatorialLogic"},
                                               makeConverter<CombinatorialLogicConverter>);

} // namespace

} // namespace mdl
