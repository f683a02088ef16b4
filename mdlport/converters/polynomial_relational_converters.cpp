// Polynomial (Horner's scheme of native products and sums), Relational
// Operator (the native comparison, element by element for vectors),
// Real-Imag to Complex (the native "convert" where it can) and the old
// Reset Integrator (a native resettable integrator with its reset test).
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// Six coefficients, highest power first, which makes a polynomial of degree 5. Analysis and
// generation must use the same default, or the number of terms would not match the values written
// to the diagram.
const char *const kDefaultCoefficients =
    "[ +2.081618890e-019, -1.441693666e-014, +4.719686976e-010, -8.536869453e-006, +1.621573104e-001, "
    "-8.087801117e+001 ]";

// The element-wise fold of the inputs: D when non-scalar, scalar when
// every input is known, else unknown.
DimensionPair foldedInputs(const BlockConverter &block, bool &allKnown) {
    const DimensionArray &in = block.dimensions[P_IN];
    // Without inputs the loop is skipped and the result is unknown although allKnown stays true.
    // Callers therefore have to deal with an empty input list themselves before they rely on the
    // flag.
    DimensionPair d = unknownDimensions;
    allKnown = true;
    for (int i = 0; i < in.size(); ++i) {
        const DimensionPair &e = in.elementAt(i);
        // The flag is needed besides the fold, because a fold that comes out scalar does not tell
        // whether some input was still unknown.
        if (e == unknownDimensions || !e.isSet()) allKnown = false;
        d = DimensionPair::combine(e, d);
    }
    return d;
}

// Builds one "P(u)" compound per input element and lets all of them read the coefficients from
// shared variables. The polynomial applies to each element separately, so the output takes the
// shape of the input.
class PolyvalConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("coefs", kDefaultCoefficients, parser, coefficients);
        passThroughDimensions(*this);
    }

    // The coefficients as the globals "::_par<k>_<i>" of the compound.
    void makeCoefficientSource(Node *compound, const std::string &value, const DimensionPair &dims,
                               const char *error, int k, const char *label) {
        int y0 = 100 * k + 400;
        std::string text = textf("SIMULINK parameter\n  %s = %s", label, value.c_str());
        Node *source = makeNodeWithParams("const", 200, y0, 0, value.c_str(), error, compound);
        // Splitting needs a known element count. A scalar, unknown or not element-wise shape takes
        // the other branch, where the whole value goes into the single variable numbered 1.
        if (!dims.isScalar() && dims != unknownDimensions && elementWise(dims)) {
            // A coefficient list such as the default is a row; the transpose hands it to
            // vecToScalar as a column.
            Node *transpose = makePlainNode("transpose", 550, y0, 1, error, compound, 1);
            makeLabelNode(200, y0 + 20, text.c_str(), error, compound);
            int n = dims.elementCount();
            Node *split = makePlainNode("vecToScalar", 600, y0, 1, error, compound, n);
            nodeConnect(source, 1, 0, transpose, 1, 1);
            nodeConnect(transpose, 1, 0, split, 1, 1);
            for (int i = 1; i <= n; ++i) {
                // A variable node with one input port writes its name; the ones made with no input
                // ports in generate read it. The k and i used here must agree with those given to
                // parameterVariableName there.
                Node *v = makeNodeWithParams("variable", 750, y0 + 20 * (i - 1), 1, textf("::_par%d_%d", k, i).c_str(),
                                             error, compound);
                nodeConnect(split, i, 0, v, 1, 1);
            }
        } else {
            makeLabelNode(200, y0 + 20, text.c_str(), error, compound);
            Node *v = makeNodeWithParams("variable", 650, y0, 1, textf("::_par%d_%d", k, 1).c_str(), error, compound);
            nodeConnect(source, 1, 0, v, 1, 1);
        }
    }

    void generate() override {
        const char *error = "Polynomial";
        MExprParser parser;
        // Parsed again here, so generation has its own result in the member and does not lean on
        // what analysis left there.
        parseParameter("coefs", kDefaultCoefficients, parser, coefficients);
        std::string c = parameterText(*this, "coefs", kDefaultCoefficients);
        DimensionPair dc = coefficients.analysedDimensions;
        DimensionPair e = DimensionPair::combine(scalarDimensions, dc);
        if (!elementWise(e)) e = scalarDimensions;
        // A scalar shape means either a single coefficient or a list whose length could not be
        // used. Only one term is generated then, so the log asks for the degree to be checked and
        // the block counts as partial.
        if (e.isScalar()) {
            ConversionLog log;
            log.writeFormat(" - Polynomial at (%d, %d) while generating %s\r\n", x, y, error);
            log.writeFormat("   Check polynom's degree. Coefficients: %s\r\n", c.c_str());
            FilterStatusAccess().countPartial();
        } else {
            FilterStatusAccess().countConverted();
        }
        DimensionPair l = DimensionPair::combine(scalarDimensions, knownInput(*this));
        if (!elementWise(l)) l = scalarDimensions;
        bool vector = l.isNonScalar();
        // For a vector the element compounds sit inside an outer compound and use its local
        // coordinates. A scalar's only compound is the block itself, so it takes the block's
        // position.
        int ex = vector ? 200 : x, ey = vector ? 100 : y;
        int n = vector ? l.elementCount() : 1, terms = e.isNonScalar() ? e.elementCount() : 1;
        std::vector<Node *> elements;
        for (int k = 1; k <= n; ++k) {
            Node *compound = makeCompoundNode(error, "P(u)", ex, ey, 1, 1);
            // Gathers the input u at one point, from which it fans out to every product of the
            // scheme.
            Node *w = makePlainNode("wirePositioner", 20, 200, 1, error, compound, 1);
            nodeConnect(compound, 1, 1, w, 1, 1);
            // The leading coefficient starts the chain: a const holding the value itself when
            // there is one term, otherwise a variable that reads the shared coefficient 1.
            Node *result = makeNodeWithParams(e.isScalar() ? "const" : "variable", 70, 80, 0,
                                              parameterVariableName(e, dc, c, 0, 1).c_str(), error, compound);
            int px = 100, py = 80;
            // Each pass computes result * u + coefficient i. For coefficients 2, 3, 4 and u = 5
            // the chain gives 2, then 2 * 5 + 3 = 13, then 13 * 5 + 4 = 69. With one term the loop
            // is skipped and the constant goes straight to the output.
            for (int i = 2; i <= terms; ++i) {
                Node *product = makePlainNode("*", px + 25, py, 2, error, compound, 1);
                nodeConnect(result, 1, 0, product, 1, 1);
                nodeConnect(w, 1, 0, product, 2, 1);
                Node *coefficient = makeNodeWithParams("variable", px + 25, py - 30, 0,
                                                       parameterVariableName(e, dc, c, 0, i).c_str(), error, compound);
                Node *sum = makeNodeWithPortChars("summingJunction", px + 70, py - 5, 2, "++", error, compound);
                nodeConnect(coefficient, 1, 0, sum, 1, 1);
                nodeConnect(product, 1, 0, sum, 2, 1);
                // The sum becomes the left factor of the next product; after the last pass it is
                // the node wired to the output connector.
                result = sum;
                px += 100;
                py += 20;
            }
            nodeConnect(result, 1, 0, compound, 1, 0);
            // The coefficient source must exist once. A scalar has it inside its only compound, a
            // vector in the outer one, where all element compounds share it.
            if (!vector) makeCoefficientSource(compound, c, dc, error, 0, "Polinomial coefficients");
            placeCompoundNode(compound, ex, ey, 1, 1);
            elements.push_back(compound);
            ex -= 5;
            ey += 40;
        }
        if (vector) {
            Node *outer = makeCompoundNode(error, "P(u)", x, y, 1, 1);
            // Hands the element compounds to the helper together with the signal shape l and one
            // input and one output each, so that the outer connectors carry whole vectors.
            connectWithAdapters(outer, elements, error, l, 1, 1);
            makeCoefficientSource(outer, c, dc, error, 0, "Polinomial coefficients");
            placeCompoundNode(outer, x, y, 1, 1);
            nativeBlock = outer;
        } else {
            nativeBlock = elements.front();
        }
        applyOrientation();
    }

  private:
    MExpression coefficients;
};

// Yields a bare native comparison for scalar operands and a compound with one comparison per
// element otherwise.
class RelationalOperatorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        // Without an output port there is nothing to size.
        if (dimensions[P_OUT].size() == 0) return;
        if (dimensions[P_IN].size() == 0) return setOutputDimensions(*this, unknownDimensions);
        bool allKnown;
        DimensionPair d = foldedInputs(*this, allKnown);
        // One known vector input settles the output shape even if the other is still unknown. A
        // scalar is reported only when every input is known, because an unknown one may yet turn
        // out to be a vector.
        setOutputDimensions(*this, d.isNonScalar() ? d : allKnown ? scalarDimensions : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Relational Operator";
        std::string op = settingText(*this, "Operator", "<=");
        // The model's spelling of "not equal" differs from the native one; the other operators are
        // used as they are written.
        if (op == "~=") op = "!=";
        // The native comparison has two ports in any case, so a missing second input is treated as
        // a scalar.
        DimensionPair a = knownInput(*this, 1), b = ports[P_IN] >= 2 ? knownInput(*this, 2) : scalarDimensions;
        if (!elementWise(a)) a = scalarDimensions;
        if (!elementWise(b)) b = scalarDimensions;
        DimensionPair d = DimensionPair::combine(b, a);
        if (!elementWise(d)) d = scalarDimensions;
        if (d.isScalar()) {
            nativeBlock = makeNodeWithPortChars(op.c_str(), x, y, 2, "lr", error, nullptr);
        } else {
            Node *c = makeCompoundNode(error, op.c_str(), x, y, 2, 1);
            // A null splitter means that the operand is scalar. Its connector is then wired to
            // every comparison directly, which is how a scalar is compared with each element of a
            // vector.
            Node *left = nullptr, *right = nullptr;
            if (a.isNonScalar()) {
                left = makePlainNode("vecToScalar", 100, 100, 1, error, c, a.elementCount());
                nodeConnect(c, 1, 1, left, 1, 1);
            }
            if (b.isNonScalar()) {
                right = makePlainNode("vecToScalar", 90, 300, 1, error, c, b.elementCount());
                nodeConnect(c, 2, 1, right, 1, 1);
            }
            int n = d.elementCount();
            // Collects the n single results into one signal with the shape of d, so input i of the
            // join must come from comparison i.
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(d).c_str(), error, c);
            nodeConnect(join, 1, 0, c, 1, 0);
            for (int i = 1; i <= n; ++i) {
                Node *e = makeNodeWithPortChars(op.c_str(), 250 - 10 * (i - 1), 50 + 80 * (i - 1), 2, "lr", error, c);
                // The index is clamped to the splitter's last output, since n comes from the
                // combined shape and may exceed this operand's own count. With two elements here
                // and n = 3, the third comparison reads output 2.
                if (left)
                    nodeConnect(left, std::min(i, a.elementCount()), 0, e, 1, 1);
                else
                    nodeConnect(c, 1, 1, e, 1, 1);
                if (right)
                    nodeConnect(right, std::min(i, b.elementCount()), 0, e, 2, 1);
                else
                    nodeConnect(c, 2, 1, e, 2, 1);
                nodeConnect(e, 1, 0, join, i, 1);
            }
            placeCompoundNode(c, x, y, 2, 1);
            nativeBlock = c;
        }
        applyOrientation();
    }
};

// Scalar real and imaginary inputs map to one native "convert" node. With a single input, the
// missing part comes from ConstantPart. Vector signals only get a labelled compound and a log
// entry.
class RealImagToComplexConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("ConstantPart", "0", parser, constant);
        if (ports[P_IN] > 1) {
            bool allKnown;
            DimensionPair d = foldedInputs(*this, allKnown);
            // A scalar fold is trusted only when all inputs are known; a vector or unknown fold is
            // passed on as it is.
            setOutputDimensions(*this, d.isScalar() && !allKnown ? unknownDimensions : d);
            return;
        }
        // With at most one input, the constant can also determine the shape, so its analysed
        // dimensions are offered along with the input's.
        parameterOrInputDimensions(*this, {constant.analysedDimensions});
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "Real-Imag to Complex";
        MExprParser parser;
        parseParameter("ConstantPart", "0", parser, constant);
        // The default spelling depends on the model version, but the test below accepts both
        // spellings for any version.
        const char *defaultInput = SystemContainer::instance().modelVersion >= 500 ? "Real and imag" : "RealAndImag";
        std::string input = settingText(*this, "Input", defaultInput);
        DimensionPair s = knownInput(*this);
        bool both = input == "Real and imag" || input == "RealAndImag";
        if (s.isScalar() && both) {
            nativeBlock = makeNodeWithParams("convert", x, y, 2, "COMPLEX", error, nullptr);
            applyOrientation();
            return;
        }
        int p = nativeInputCount(*this), q = nativeOutputCount(*this);
        Node *c = makeCompoundNode(error, "r/i->c", x, y, p, q);
        std::string part = parameterText(*this, "ConstantPart", "0");
        if (s.isNonScalar()) {
            makeLabelNode(100, 50, textf("This compound block was generated instead of original %s block.", error).c_str(),
                          error, c);
            makeLabelNode(100, 100, "Vector complex signals are not supported in the current Tarnis version.", error, c);
            ConversionLog().writeFormat(
                " - Real-Imag to Complex at (%d, %d) was not implemented. Empty compound block was created instead\r\n",
                x, y);
            // Only a setting that names a single part leaves the other one to ConstantPart. An
            // empty text counts as both parts, so no parameter node is made for it.
            std::string resolved = resolveVariables(getParameter("Input"), false);
            if (resolved.empty()) resolved = "RealAndImag";
            if (resolved != "RealAndImag" && resolved != "Real and imag")
                makeParameterNode(error, part.c_str(), c, 300, 400, resolved == "Real" ? "Imag" : "Real", false);
        } else {
            // Port 1 of the node takes the real part and port 2 the imaginary part. For "Real" the
            // signal goes to port 1 and the constant to port 2; for "Imag" it is the other way
            // round. The tests on p and q skip wires to connectors that the compound does not
            // have.
            Node *convert = makeNodeWithParams("convert", 450, 180, 2, "COMPLEX", error, c);
            if (q > 0) nodeConnect(convert, 1, 0, c, 1, 0);
            if (input == "Real") {
                Node *imag = makeParameterNode(error, part.c_str(), c, 50, 400, "Imag", false);
                if (p > 0) nodeConnect(c, 1, 1, convert, 1, 1);
                nodeConnect(imag, 1, 0, convert, 2, 1);
            } else if (input == "Imag") {
                Node *real = makeParameterNode(error, part.c_str(), c, 300, 400, "Real", false);
                if (p > 0) nodeConnect(c, 1, 1, convert, 2, 1);
                nodeConnect(real, 1, 0, convert, 1, 1);
            }
        }
        placeCompoundNode(c, x, y, p, q);
        nativeBlock = c;
        applyOrientation();
    }

  private:
    MExpression constant;
};

// Each element becomes a "1/S" compound around a native resetIntegrator, with a test that turns
// the second input into a reset condition.
class ResetIntegratorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("Initial", "15", parser, initial);
        const DimensionPair &v = initial.analysedDimensions;
        // With no inputs, only a vector initial value can tell the output shape.
        if (dimensions[P_IN].size() == 0) return setOutputDimensions(*this, v.isNonScalar() ? v : unknownDimensions);
        bool allKnown;
        DimensionPair d = foldedInputs(*this, allKnown);
        // The order is deliberate: a vector input wins over a vector initial value, and a scalar
        // is reported only if all inputs and the initial value are known to be scalar.
        setOutputDimensions(*this, d.isNonScalar()                  ? d
                                   : v.isNonScalar()                ? v
                                   : allKnown && v.isScalar()       ? scalarDimensions
                                                                    : unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Reset Integrator";
        MExprParser parser;
        parseParameter("Initial", "15", parser, initial);
        std::string text = parameterText(*this, "Initial", "15");
        DimensionPair v = knownOrScalar(initial.analysedDimensions);
        DimensionPair in[3];
        // The compound has three inputs in any case, so ports the block lacks take part in the
        // fold as scalars.
        for (int i = 0; i < 3; ++i) in[i] = i < ports[P_IN] ? knownInput(*this, i + 1) : scalarDimensions;
        // Any vector among the initial value and the three inputs makes the whole block a vector,
        // with one integrator per element.
        DimensionPair a = DimensionPair::combine(v, DimensionPair::combine(in[0], DimensionPair::combine(in[1], in[2])));
        if (!elementWise(a)) a = scalarDimensions;
        bool vector = a.isNonScalar();
        int n = vector ? a.elementCount() : 1;
        int ex = vector ? 200 : x, ey = vector ? 40 : y;
        std::vector<Node *> elements;
        for (int k = 1; k <= n; ++k) {
            Node *c = makeCompoundNode(error, "1/S", ex, ey, 3, 1);
            // Stores element k of the initial value in ":s", the name the resetIntegrator below is
            // given as its parameter. Both must be changed together.
            makeParameterVariable(error, parameterVariableName(a, v, text, 0, k).c_str(), c, ":s", 300, 300, "Initial",
                                  vector);
            // The second input resets when it is not zero, whatever its sign: -2 becomes 2, and 2
            // != 0 is true, while 0 gives false.
            Node *magnitude = makePlainNode("abs", 100, 180, 1, error, c, 1);
            Node *zero = makeNodeWithParams("const", 100, 200, 0, "0", error, c);
            Node *differs = makeNodeWithPortChars("!=", 170, 180, 2, "lr", error, c);
            Node *core = makeNodeWithParams("resetIntegrator", 250, 130, 3, ":s", error, c);
            // Port 2 receives the outcome of the "!=" test and port 3 the compound's third input
            // unchanged; each gets its own connector character.
            setConnectorChar(core, 2, 'b');
            setConnectorChar(core, 3, 'r');
            nodeConnect(magnitude, 1, 0, differs, 1, 1);
            nodeConnect(zero, 1, 0, differs, 2, 1);
            nodeConnect(differs, 1, 0, core, 2, 1);
            nodeConnect(c, 1, 1, core, 1, 1);
            nodeConnect(c, 2, 1, magnitude, 1, 1);
            nodeConnect(c, 3, 1, core, 3, 1);
            nodeConnect(core, 1, 0, c, 1, 0);
            placeCompoundNode(c, ex, ey, 3, 1);
            elements.push_back(c);
            ex -= 10;
            ey += 80;
        }
        if (vector) {
            Node *outer = makeCompoundNode(error, "1/S", x, y, 3, 1);
            connectWithAdapters(outer, elements, error, a, 3, 1);
            // For a vector, one source in the outer compound supplies the initial values to all
            // elements.
            makeParameterSource(outer, text.c_str(), initial.analysedDimensions, error, 0, "Initial");
            placeCompoundNode(outer, x, y, 3, 1);
            nativeBlock = outer;
        } else {
            nativeBlock = elements.front();
        }
        applyOrientation();
    }

  private:
    MExpression initial;
};

// Relational Operator and Reset Integrator are registered under two spellings each, with and
// without the space, so that either one finds the same converter.
const ConverterRegistration polyval({"Polyval"}, makeConverter<PolyvalConverter>);
const ConverterRegistration relationalOperator({"RelationalOperator", "Relational Operator"},
                                               makeConverter<RelationalOperatorConverter>);
const ConverterRegistration realImagToComplex({"RealImagToComplex"}, makeConverter<RealImagToComplexConverter>);
const ConverterRegistration resetIntegrator({"Reset Integrator", "ResetIntegrator"},
                                            makeConverter<ResetIntegratorConverter>);

} // namespace

} // namespace mdl
