// Blocks that multiply, concatenate or combine signals: Gain (element-wise
// or one of the matrix modes), Matrix Gain, Inner Product, Matrix
// Concatenation and Magnitude-Angle to Complex, built from the native
// arithmetic and matrix blocks the analysed sizes call for.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// This text is the default mode as well as the value compared with, so analyse and generate agree
// when the parameter is missing.
const char *const kElementWise = "Element-wise(K.*u)";

// Element-wise mode yields a single native gain or one gain per element of K, while the matrix
// modes build a compound around a multiply block. analyse works out the size each mode gives, and
// generate repeats the mode test to pick the wiring.
class GainConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair &k = gain.analysedDimensions;
        // With no input recorded, only a vector or matrix K says anything about the output. A
        // scalar K takes the size of its input, which is not there to ask.
        if (dimensions[P_IN].size() == 0) {
            setOutputDimensions(*this, k.isNonScalar() ? k : unknownDimensions);
            return;
        }
        const DimensionPair &u = dimensions[P_IN].elementAt(0);
        std::string mode = settingText(*this, "Multiplication", kElementWise);
        DimensionPair out = unknownDimensions;
        // Sizes that do not fit the mode leave out unknown. A 3 x 4 K times a 4 x 2 input gives 3
        // x 2, and a 2 x 3 input times a 3 x 4 K gives 2 x 4. In the last branch the input is a
        // vector: with the same K, a 1 x 4 or a 4 x 1 input gives 3 x 1.
        if (k.isNonScalar() && u.isNonScalar()) {
            if (mode == kElementWise) {
                out = k;
            } else if (mode == "Matrix(K*u)") {
                if (u.rows == k.columns) out = {k.rows, u.columns};
            } else if (mode == "Matrix(u*K)") {
                if (u.columns == k.rows) out = {u.rows, k.columns};
            } else if ((u.rows == 1 && u.columns == k.columns) ||
                       (u.columns == 1 && u.rows == k.columns)) {
                out = {k.rows, 1};
            }
        } else if (k.isNonScalar()) {
            // Here the input is scalar or still unknown, and K's size is taken in both cases. The
            // next branch does the same for a known input when K is not a vector or matrix.
            out = k;
        } else if (u.isNonScalar()) {
            out = u;
        } else if (k.isScalar() && u.isScalar()) {
            out = scalarDimensions;
        }
        setOutputDimensions(*this, out);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Gain";
        std::string text = parameterText(*this, "Gain", "1");
        std::string mode = settingText(*this, "Multiplication", kElementWise);
        DimensionPair u = knownInput(*this);
        // Both sizes fall back to scalar when they are not known, so the choice of blocks below
        // can always be made.
        if (mode != kElementWise) {
            DimensionPair k = knownOrScalar(gain.analysedDimensions);
            Node *compound = makeCompoundNode(error, "[]x[]\n", x, y, 1, 1);
            Node *source =
                makeParameterNode(error, text.c_str(), compound, 50, 50, "Gain matrix", false);
            Node *product;
            if (DimensionPair::combine(k, u).isScalar() || k.columns == 1) {
                product = makePlainNode("*", 250, 250, 2, error, compound, 1);
                nodeConnect(source, 1, 0, product, 1, 1);
                nodeConnect(compound, 1, 1, product, 2, 1);
            } else {
                product = makePlainNode("multiply", 400, 250, 2, error, compound, 1);
                // Matrix multiplication depends on the order of its factors: K enters at input 1
                // for K*u and at input 2 for u*K. Swapping the connections would change the result
                // or make the sizes clash.
                if (mode == "Matrix(K*u)") {
                    nodeConnect(source, 1, 0, product, 1, 1);
                    nodeConnect(compound, 1, 1, product, 2, 1);
                } else if (mode == "Matrix(u*K)") {
                    nodeConnect(compound, 1, 1, product, 1, 1);
                    nodeConnect(source, 1, 0, product, 2, 1);
                } else {
                    // Mode texts other than the two above end here, with K as the left factor.
                    nodeConnect(source, 1, 0, product, 1, 1);
                    // A row vector is turned into the column K multiplies.
                    if (u.rows == 1 && u.columns == k.columns) {
                        // For a 3 x 4 K and a 1 x 4 input, the transpose gives 4 x 1, so the
                        // product is 3 x 1, the size analyse reported. An input that is already a
                        // column goes in unchanged.
                        Node *transpose =
                            makePlainNode("transpose", 300, 270, 1, error, compound, 1);
                        nodeConnect(compound, 1, 1, transpose, 1, 1);
                        nodeConnect(transpose, 1, 0, product, 2, 1);
                    } else {
                        nodeConnect(compound, 1, 1, product, 2, 1);
                    }
                }
            }
            nodeConnect(product, 1, 0, compound, 1, 0);
            placeCompoundNode(compound, x, y, 1, 1);
            nativeBlock = compound;
        } else {
            const DimensionPair &k = gain.analysedDimensions;
            DimensionPair g = DimensionPair::combine(k, scalarDimensions);
            // When K is not handled element by element, one native gain carries the parameter text
            // and no compound is needed.
            if (!elementWise(g)) {
                nativeBlock = makeNodeWithParams("gain", x, y, 1, text.c_str(), error, nullptr);
            } else {
                int n = g.elementCount();
                Node *compound = makeCompoundNode(error, "Gain", x, y, 1, 1);
                // The join has one input per element of K, and the loop below connects scale e to
                // input e, so the order of K's elements is kept.
                Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(g).c_str(),
                                                error, compound);
                nodeConnect(join, 1, 0, compound, 1, 0);
                Node *split = nullptr;
                // Only an input that is itself split by elements gets a splitter. Otherwise split
                // stays null and the compound's input is wired to each of the gains, so a scalar
                // input is multiplied by every element of K.
                if (elementWise(u)) {
                    split = makePlainNode("vecToScalar", 200, 200, 1, error, compound,
                                          u.elementCount());
                    nodeConnect(compound, 1, 1, split, 1, 1);
                }
                for (int e = 1; e <= n; ++e) {
                    std::string element = parameterVariableName(g, k, text, 0, e);
                    Node *scale = makeNodeWithParams("gain", 300, 50 * e, 1, element.c_str(), error,
                                                     compound);
                    if (split)
                        nodeConnect(split, e, 0, scale, 1, 1);
                    else
                        nodeConnect(compound, 1, 1, scale, 1, 1);
                    nodeConnect(scale, 1, 0, join, e, 1);
                }
                // The gains above refer to K's elements by name; this block supplies them, and it
                // gets the same text, size and number 0 that the names were made from.
                makeParameterSource(compound, text.c_str(), k, error, 0, "Gain");
                placeCompoundNode(compound, x, y, 1, 1);
                nativeBlock = compound;
            }
        }
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("Gain", "1", parser, gain);
    }
    MExpression gain;
};

// The gain expression comes either from the K parameter or from the block's mask, and masked()
// decides which. parse and gainText must both follow that decision, so that the analysed size and
// the generated text describe the same matrix.
class MatrixGainConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse(true);
        const DimensionPair &k = gain.analysedDimensions;
        // The output is reported as a row with one element per row of K: a 3 x 4 K gives 1 x 3.
        // generate transposes its product to match this.
        setOutputDimensions(*this, k == unknownDimensions ? unknownDimensions
                                                          : DimensionPair{1, std::max(k.rows, 1)});
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse(false);
        const char *error = "Matrix Gain";
        std::string text = gainText();
        // The same default as in parse, applied again because the text is fetched separately from
        // the parsed expression.
        if (text.empty()) text = "eye(3,3)";
        text = resolveVariables(text, false);
        DimensionPair k = knownOrScalar(gain.analysedDimensions);
        DimensionPair u = knownInput(*this);
        Node *compound = makeCompoundNode(error, "[]x[]\n", x, y, 1, 1);
        if (DimensionPair::combine(k, u).isScalar() || k.columns <= 1) {
            Node *source =
                makeParameterNode(error, text.c_str(), compound, 50, 50, "Gain matrix", false);
            Node *product = makePlainNode("*", 250, 250, 2, error, compound, 1);
            nodeConnect(source, 1, 0, product, 1, 1);
            nodeConnect(compound, 1, 1, product, 2, 1);
            nodeConnect(product, 1, 0, compound, 1, 0);
        } else {
            // The input taken as a row: (K times its transpose), transposed back.
            Node *source = makeNodeWithParams("const", 80, 50, 0, text.c_str(), error, compound);
            // With a 3 x 4 K, a 1 x 4 input becomes 4 x 1, the product is 3 x 1 and the second
            // transpose turns it into 1 x 3. Leaving out either transpose would break the match
            // with the analysed size.
            Node *in = makePlainNode("transpose", 80, 300, 1, error, compound, 1);
            Node *product = makePlainNode("multiply", 400, 250, 2, error, compound, 1);
            Node *out = makePlainNode("transpose", 480, 300, 1, error, compound, 1);
            nodeConnect(source, 1, 0, product, 1, 1);
            nodeConnect(compound, 1, 1, in, 1, 1);
            nodeConnect(in, 1, 0, product, 2, 1);
            nodeConnect(product, 1, 0, out, 1, 1);
            nodeConnect(out, 1, 0, compound, 1, 0);
        }
        placeCompoundNode(compound, x, y, 1, 1);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    // Old models and matrix gains saved as state-space blocks keep K in the mask.
    bool masked() const {
        return SystemContainer::instance().modelVersion <= 200 ||
               getParameter("ProducedFromStateSpace") == "1";
    }
    std::string gainText() {
        if (!masked()) return getParameter("K");
        // The gain is the mask entry stored under "@1". If it is absent the text is empty, and the
        // callers put the default matrix in its place.
        auto it = maskValues.find("@1");
        return it == maskValues.end() ? std::string() : it->second;
    }
    void parse(bool analysing) {
        if (!masked()) {
            MExprParser parser;
            parseParameter("K", "eye(3,3)", parser, gain);
            return;
        }
        // The mask is split again on each analysis, but generate reuses the entries if there are
        // some. This has to come before gainText, which reads them from maskValues.
        if (analysing || maskValues.empty())
            splitMaskValues(getParameter("MaskValueString"), maskValues);
        // An expression parsed earlier is kept. Below, a mask text does not pass through
        // parseParameter, so the text is stored and the dimensions are checked by hand.
        if (gain.hasTree()) return;
        std::string text = gainText();
        if (text.empty()) text = "eye(3,3)";
        MExprParser().parse(text, gain);
        gain.text = text;
        gain.checkDimensions(this);
    }
    std::map<std::string, std::string> maskValues;
    MExpression gain;
};

// The result is one number whatever the input sizes are. What varies is the block that computes
// it: a plain product, the native dotProduct, or a product followed by a sum.
class InnerProductConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        scalarOutputDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Inner Product";
        int inputs = ports[P_IN];
        const char *native = "dotProduct";
        bool dot = false;
        if (inputs == 1) {
            dot = !DimensionPair::combine(scalarDimensions, dimensions[P_IN].elementAt(0))
                       .isNonScalar();
        } else if (inputs >= 2) {
            const DimensionPair &a = dimensions[P_IN].elementAt(0),
                                &b = dimensions[P_IN].elementAt(1);
            DimensionPair d =
                DimensionPair::combine(scalarDimensions, DimensionPair::combine(a, b));
            // For two scalars the product already is the inner product. For larger sizes,
            // dotProduct is used only if both sizes are equal, and a difference leads to the
            // compound below.
            if (d.isScalar())
                native = "*";
            else
                dot = !(a == b);
        }
        if (dot) {
            Node *compound = makeCompoundNode(error, "DOT", x, y, 2, 1);
            Node *product = makePlainNode("*", 200, 250, 2, error, compound, 1);
            // The sum over the product's elements makes it one number: a scalar 2 against the
            // elements 1, 2 and 3 gives 2 + 4 + 6 = 12.
            Node *sum = makePlainNode("vsum", 300, 260, 1, error, compound, 1);
            nodeConnect(compound, 1, 1, product, 1, 1);
            nodeConnect(compound, 2, 1, product, 2, 1);
            nodeConnect(product, 1, 0, sum, 1, 1);
            nodeConnect(sum, 1, 0, compound, 1, 0);
            placeCompoundNode(compound, x, y, 2, 1);
            nativeBlock = compound;
        } else {
            nativeBlock = makePlainNode(native, x, y, 2, error, nullptr, 1);
        }
        applyOrientation();
    }
};

// Each input is split into scalars, and each scalar is wired to its place in one large join.
// result() gives the joined size, and generate must shape the inputs by the same row and column
// rules or the port numbers would not fit.
class MatrixConcatenationConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        setOutputDimensions(*this, result());
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Matrix Concatenation";
        bool across = horizontal();
        // The size recorded by the analysis is preferred; result() is the fallback when no output
        // size was stored.
        DimensionPair r = dimensions[P_OUT].size() > 0 ? dimensions[P_OUT].elementAt(0) : result();
        // Without recorded inputs a side-by-side result has 0 columns. The limit of 1 keeps the
        // row step in the target formula usable.
        int columns = std::max(r.columns, 1);
        int inputs = ports[P_IN];
        Node *compound = makeCompoundNode(error, across ? "MC ||" : "MC =", x, y, inputs, 1);
        // The join needs one port per element, so a larger result cannot be built. The compound is
        // still placed with its full number of ports, left empty inside, and the warning gives the
        // size.
        if (r.elementCount() > kMaxPortCount) {
            logBlockWarningFormat(*this, error,
                                  "gives %d x %d elements, too many to be joined one by one",
                                  r.rows, r.columns);
            placeCompoundNode(compound, x, y, inputs, 1);
            nativeBlock = compound;
            applyOrientation();
            return;
        }
        Node *join = makeNodeWithParams("scalarToVec", 400, 200, r.elementCount(),
                                        shapeText(r).c_str(), error, compound);
        nodeConnect(join, 1, 0, compound, 1, 0);
        // Counts the columns, or for stacking the rows, already filled by earlier inputs. It grows
        // at the end of each pass by the extent of the shape actually wired.
        int offset = 0;
        for (int h = 1; h <= inputs; ++h) {
            const DimensionPair &d = dimensions[P_IN].elementAt(h - 1);
            DimensionPair shape;
            int m;
            if (d == unknownDimensions || !d.isSet()) {
                // An input of unknown size is taken as one full column or one full row of the
                // result, matching the 1 it adds to the sum in result().
                m = across ? std::max(r.rows, 1) : columns;
                shape = across ? DimensionPair{m, 1} : DimensionPair{1, m};
            } else {
                // The limit keeps the splitter from having more outputs than the join has
                // elements.
                m = std::min(d.elementCount(), r.elementCount());
                shape = d;
                // A one-dimensional vector stands as a column side by side, as a row on top.
                if (across && d.rows <= 1) shape = {std::max(d.columns, 1), 1};
                if (!across && d.columns == 1) shape = {1, std::max(d.rows, 1)};
            }
            Node *split =
                makePlainNode("vecToScalar", 100, 30 + 80 * (h - 1), 1, error, compound, m);
            nodeConnect(compound, h, 1, split, 1, 1);
            for (int k = 1; k <= m; ++k) {
                DimensionPair at = shape.positionOf(k);
                // The join is numbered row by row. Two inputs of three elements side by side give
                // 3 x 2: element 3 of the second, with offset 1, goes to 2 * 2 + 1 + 1 = 6.
                // Stacked they give 2 x 3, and element 2 of the second goes to (1 + 1 - 1) * 3 + 2
                // = 5.
                int target = across ? (at.rows - 1) * columns + at.columns + offset
                                    : (offset + at.rows - 1) * columns + at.columns;
                nodeConnect(split, k, 0, join, target, 1);
            }
            offset += across ? std::max(shape.columns, 1) : std::max(shape.rows, 1);
        }
        placeCompoundNode(compound, x, y, inputs, 1);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    bool horizontal() const {
        std::string method = getParameter("catMethod");
        // A missing parameter means side by side, and texts other than "Horizontal" mean stacking.
        return method.empty() || method == "Horizontal";
    }
    DimensionPair result() const {
        const DimensionArray &in = dimensions[P_IN];
        // most is the extent the inputs share and sum the one that adds up. Side by side, a 2 x 3
        // and a 1 x 2 input give 2 rows and 3 + 1 = 4 columns, since the second stands as one
        // column of two.
        int most = 1, sum = 0;
        bool across = horizontal();
        for (int i = 0; i < in.size(); ++i) {
            const DimensionPair &d = in.elementAt(i);
            bool unknown = d == unknownDimensions || !d.isSet();
            // A one-row input enters side by side as a column, a one-column
            // input enters on top as a row: their rows (columns) count so.
            if (across) {
                if (!unknown) most = std::max(most, d.rows <= 1 ? d.columns : d.rows);
                sum += unknown || d.rows <= 1 ? 1 : d.columns;
            } else {
                if (!unknown)
                    most = std::max(most, d.columns == 1 ? std::max(d.rows, 1) : d.columns);
                sum += unknown || d.columns == 1 ? 1 : d.rows;
            }
        }
        return across ? DimensionPair{most, sum} : DimensionPair{sum, most};
    }
};

// The magnitude and the angle each come from an input or from ConstantPart, depending on the Input
// setting. Scalars are turned into real and imaginary parts; for vectors only a labelled compound
// is produced, so the block is counted as partial.
class MagnitudeAngleToComplexConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        if (ports[P_IN] > 1) {
            const DimensionArray &in = dimensions[P_IN];
            DimensionPair out = unknownDimensions;
            bool someUnknown = false;
            for (int i = 0; i < in.size(); ++i) {
                const DimensionPair &d = in.elementAt(i);
                if (d == unknownDimensions || !d.isSet()) someUnknown = true;
                out = DimensionPair::combine(out, d);
            }
            // A known vector size wins even if another input is unknown. A scalar result is
            // trusted only if no input is unknown, because the missing one could still turn out to
            // be a vector.
            if (!someUnknown && !out.isNonScalar())
                out = scalarDimensions;
            else if (someUnknown && out.isScalar())
                out = unknownDimensions;
            setOutputDimensions(*this, out);
        } else {
            // With one input the other part is a parameter, so its size takes part in the result
            // along with the input's.
            parameterOrInputDimensions(*this, {constant.analysedDimensions});
        }
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        parse();
        const char *error = "Magnitude-Angle to Complex";
        std::string input = getParameter("Input");
        // Only "Magnitude" and "Angle" are compared below, so either default leads to the wiring
        // with two inputs.
        if (input.empty())
            input = SystemContainer::instance().modelVersion >= 500 ? "Magnitude and angle"
                                                                    : "MagnitudeAndAngle";
        std::string constantText = parameterText(*this, "ConstantPart", "0");
        int nIn = nativeInputCount(*this), nOut = nativeOutputCount(*this);
        Node *compound = makeCompoundNode(error, "m/a->c", x, y, nIn, nOut);
        DimensionPair u = knownInput(*this);
        if (u.isNonScalar()) {
            makeLabelNode(
                100, 50,
                textf("This compound block was generated instead of original %s block.", error)
                    .c_str(),
                error, compound);
            makeLabelNode(100, 100,
                          "Vector complex signals are not supported in the current Tarnis version.",
                          error, compound);
            ConversionLog().writeFormat(" - %s at (%d, %d) was not implemented. Empty compound "
                                        "block was created instead\r\n",
                                        error, x, y);
            // The constant is the part that does not come in as a signal, so the title is the
            // opposite of the Input setting.
            if (input == "Magnitude" || input == "Angle")
                makeParameterNode(error, constantText.c_str(), compound, 300, 400,
                                  input == "Angle" ? "Magnitude" : "Angle", false);
        } else {
            Node *magnitude = compound, *angle = compound;
            // These defaults describe two inputs: magnitude at port 1 and angle at port 2 of the
            // compound. The last two numbers are the side given to nodeConnect, 1 for a compound's
            // input and 0 for a parameter block's output.
            int magnitudeTab = 1, angleTab = 2, magnitudeInput = 1, angleInput = 1;
            int cosX = 210;
            if (input == "Magnitude") {
                angle = makeParameterNode(error, constantText.c_str(), compound, 50, 400, "Angle",
                                          false);
                // The one remaining signal arrives at port 1, and the constant leaves its own
                // block at port 1 too, so the angle uses port 1 in both one-input cases.
                angleTab = 1;
                angleInput = 0;
                cosX = 200;
            } else if (input == "Angle") {
                magnitude = makeParameterNode(error, constantText.c_str(), compound, 300, 400,
                                              "Magnitude", false);
                magnitudeInput = 0;
                angleTab = 1;
            }
            Node *cosine = makePlainNode("cos", cosX, 100, 1, error, compound, 1);
            Node *sine = makePlainNode("sin", 200, 270, 1, error, compound, 1);
            Node *re = makePlainNode("*", 300, 80, 2, error, compound, 1);
            Node *im = makePlainNode("*", 300, 250, 2, error, compound, 1);
            // The parts are magnitude * cos(angle) and magnitude * sin(angle), so magnitude and
            // angle each feed two blocks. A magnitude of 2 at angle 0 gives 2 and 0.
            nodeConnect(magnitude, magnitudeTab, magnitudeInput, re, 1, 1);
            nodeConnect(magnitude, magnitudeTab, magnitudeInput, im, 1, 1);
            nodeConnect(angle, angleTab, angleInput, cosine, 1, 1);
            nodeConnect(angle, angleTab, angleInput, sine, 1, 1);
            nodeConnect(cosine, 1, 0, re, 2, 1);
            nodeConnect(sine, 1, 0, im, 2, 1);
            Node *convert = makeNodeWithParams("convert", 450, 180, 2, "COMPLEX", error, compound);
            // The order matters here: the real part goes to input 1 of the conversion and the
            // imaginary part to input 2.
            nodeConnect(re, 1, 0, convert, 1, 1);
            nodeConnect(im, 1, 0, convert, 2, 1);
            nodeConnect(convert, 1, 0, compound, 1, 0);
        }
        placeCompoundNode(compound, x, y, nIn, nOut);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("ConstantPart", "0", parser, constant);
    }
    MExpression constant;
};

const ConverterRegistration gainRegistration({"Gain"}, makeConverter<GainConverter>);
// The type name is registered with a line break as well as with a blank, since a block's name may
// be stored either way.
const ConverterRegistration matrixGainRegistration({"Matrix\nGain", "Matrix Gain"},
                                                   makeConverter<MatrixGainConverter>);
const ConverterRegistration innerProductRegistration({"Inner\nProduct", "Dot Product"},
                                                     makeConverter<InnerProductConverter>);
const ConverterRegistration
    matrixConcatenationRegistration({"Matrix Concatenation"},
                                    makeConverter<MatrixConcatenationConverter>);
const ConverterRegistration
    magnitudeAngleRegistration({"MagnitudeAngleToComplex"},
                               makeConverter<MagnitudeAngleToComplexConverter>);

} // namespace

} // namespace mdl
