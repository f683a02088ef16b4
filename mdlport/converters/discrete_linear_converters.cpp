// Discrete linear systems: Discrete State-Space (a native "stateSpace" that
// reads the matrices from an M-file written beside the model), Discrete
// Transfer Fcn, Filter and Discrete Zero-Pole (native "transferFunction"
// blocks), one native block per output row. Coefficients that are not plain
// number lists leave a unity or example block and say what to enter.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace mdl {

namespace {

// The row count of a numerator as the output width: (1, n), scalar for one.
void rowCountDimensions(BlockConverter &block, const MExpression &e) {
    // A numerator holds one polynomial per row, and each row becomes one output, so a 3 by 2
    // numerator gives {1, 3}. The columns only set the polynomial's length and play no part here.
    const DimensionPair &d = e.analysedDimensions;
    // An unresolved size is passed on as unknown instead of being taken for a scalar, so the
    // block's width stays open.
    if (d == unknownDimensions || !d.isSet()) {
        setOutputDimensions(block, unknownDimensions);
        return;
    }
    int n = std::max(d.rows, 1);
    setOutputDimensions(block, n == 1 ? scalarDimensions : DimensionPair{1, n});
}

// The expression must have been parsed beforehand. Both the evaluated pointer and the source text
// go to sampleTimeText, and the pointer is not dereferenced here.
std::string evaluatedStep(LeafBlockConverter &block, MExpression &sampleTime) {
    const double *value = sampleTime.evaluate(&block, "SampleTime", "1");
    return LeafBlockConverter::sampleTimeText(value, sampleTime.text);
}

// Gets its output width from the matrices in analyse, then in generate writes the matrices to an
// M-file and points a stateSpace block at that file. With one input and one output the block
// stands alone; otherwise a compound splits the input vector and joins the outputs.
class DiscreteStateSpaceConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair &c = m[2].analysedDimensions, &d = m[3].analysedDimensions;
        int n;
        // C and D both have one row per output, so either gives the width. C is asked first and D
        // only stands in when C's size is unknown: a 2 by 3 C gives {1, 2} whatever D says.
        if (c != unknownDimensions && c.isSet())
            n = c.rows;
        else if (d != unknownDimensions && d.isSet())
            n = d.rows;
        else {
            setOutputDimensions(*this, unknownDimensions);
            return;
        }
        n = std::max(n, 1);
        setOutputDimensions(*this, n == 1 ? scalarDimensions : DimensionPair{1, n});
    }

    void generate() override {
        // Counted as partial, unlike the other converters here, which count themselves as
        // converted.
        FilterStatusAccess().countPartial();
        // Parsing again makes generate independent of what an earlier analyse left in the
        // expressions.
        parse();
        const char *error = "Discrete State-Space";
        static const char *const names[] = {"A", "B", "C", "D"};
        // Evaluation comes before formatValues and the X0 loop below read the expressions. The
        // fallbacks "1" and "0" match the defaults used in parse.
        for (int i = 0; i < 4; ++i) m[i].evaluate(this, names[i], "1");
        std::string dT = evaluatedStep(*this, sampleTime);
        initial.evaluate(this, "X0", "0");

        std::string path;
        // create also fills in path, which the block script and the label in the compound both
        // need, so the file has to be made before either of them.
        std::FILE *file = SideFiles::create(uniqueNodeName(), ".m", error, path);
        std::string text = "function [a,b,c,d] =vabcd\r\n";
        static const char *const lower[] = {"a", "b", "c", "d"};
        // Adds one assignment for each output variable of the function header, in the order of m.
        // The whole text is built in memory so that a single length comparison after fwrite
        // detects a short write.
        for (int i = 0; i < 4; ++i) {
            std::string values;
            m[i].formatValues(values, true);
            text += textf("%s=%s;\r\n", lower[i], values.c_str());
        }
        bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose stands on the left of && so that it runs even after a short write; otherwise the
        // handle would leak. Its own result counts too, because buffered data may fail to reach
        // the disk only on closing.
        written = std::fclose(file) == 0 && written;
        if (!written) throw CSyntaxException{error};

        const DimensionPair &b = m[1].analysedDimensions, &c = m[2].analysedDimensions,
                            &d = m[3].analysedDimensions;
        // B and D both have one column per input, C and D one row per output. The larger value is
        // taken because a matrix left at its scalar default would understate the size: a 3 by 2 B
        // with D = 1 still gives two inputs.
        int nIn = std::max(b.columns, d.columns), nOut = std::max(c.rows, d.rows);
        if (nIn < 1) nIn = 1;
        if (nOut < 1) nOut = 1;
        // The sizes come from the model, so they are held within 1 and kMaxPortCount before any
        // ports or connecting loops are built from them.
        nIn = std::min(nIn, kMaxPortCount);
        nOut = std::min(nOut, kMaxPortCount);
        // Every element of X0, so that each state starts where the model says.
        std::string start;
        if (initial.hasValues() && !initial.values.empty()) {
            for (double v : initial.values) start += formatNumber(v) + " ";
        } else {
            // Without a list of values, the single element (1,1) is formatted instead. Both
            // branches end in a blank, so Xi has the same form either way.
            initial.formatElement(1, 1, start);
            start += " ";
        }
        // The same script serves the lone block and the one inside the compound: the quoted M-file
        // path, the step and the initial state.
        std::string script =
            textf("n=\"%s\"\nXD=%s\nXi=\"%s\"\nXm\ncEOF", recordQuoted(path).c_str(), dT.c_str(), start.c_str());

        if (nIn == 1 && nOut == 1) {
            nativeBlock = makePlainNode("stateSpace", x, y, 1, error, nullptr, 1);
            applyNodeScript(nativeBlock, script.c_str());
        } else {
            // Outside, the compound has one vector input and one vector output; the separate
            // scalar ports of the state-space block exist only inside it.
            Node *compound = makeCompoundNode(error, "discr\nA B\nC D", x, y, 1, 1);
            makeLabelNode(100, 70, textf("Use the file '%s' to set up the 'State-Space' block", path.c_str()).c_str(),
                          error, compound);
            makeLabelNode(100, 100, textf("Initial state: %s", start.c_str()).c_str(), error, compound);
            makeLabelNode(100, 130, textf("Mark the 'Discrete' checkbox and put dT = %s", dT.c_str()).c_str(), error,
                          compound);
            Node *system = makePlainNode("stateSpace", 250, 200, nIn, error, compound, nOut);
            applyNodeScript(system, script.c_str());
            if (nIn > 1) {
                Node *split = makePlainNode("vecToScalar", 80, 200, 1, error, compound, nIn);
                // In these calls the flag 1 marks an input port and 0 an output port. At the
                // compound's border both ends carry the same flag: its input feeds an inner input,
                // and an inner output feeds its output.
                nodeConnect(compound, 1, 1, split, 1, 1);
                for (int k = 1; k <= nIn; ++k) nodeConnect(split, k, 0, system, k, 1);
            } else {
                nodeConnect(compound, 1, 1, system, 1, 1);
            }
            if (nOut > 1) {
                // The parameter gives the joined signal the 1 by n shape that analyse announced,
                // for example "1;3" for three outputs.
                Node *join = makeNodeWithParams("scalarToVec", 380, 200, nOut, textf("1;%d", nOut).c_str(), error,
                                                compound);
                for (int k = 1; k <= nOut; ++k) nodeConnect(system, k, 0, join, k, 1);
                nodeConnect(join, 1, 0, compound, 1, 0);
            } else {
                nodeConnect(system, 1, 0, compound, 1, 0);
            }
            placeCompoundNode(compound, x, y, 1, 1);
            nativeBlock = compound;
        }
        // Both branches have set nativeBlock by this point; applyOrientation is given no block as
        // an argument.
        applyOrientation();
    }

  private:
    // Shared by analyse and generate. The loop index ties the names to m, so m[0] to m[3] are A,
    // B, C and D, and code that reads m[2] or m[3] depends on this order.
    void parse() {
        MExprParser parser;
        static const char *const names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i) parseParameter(names[i], "1", parser, m[i]);
        parseParameter("X0", "0", parser, initial);
        parseParameter("SampleTime", "1", parser, sampleTime);
    }
    MExpression m[4], initial, sampleTime;
};

// Discrete Transfer Fcn and Filter: one transferFunction per numerator row.
class DiscreteTransferFcnConverter : public LeafBlockConverter {
  public:
    // The output width depends on the numerator alone, so the denominator is not looked at until
    // generate.
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        rowCountDimensions(*this, numerator);
    }

    // Works on the parameter texts rather than on the parsed numerator, since the coefficients are
    // copied into the script as text. The subclass changes names, defaults, padding and row text
    // through the virtual methods, while the flow here stays common.
    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = errorText();
        std::string numText, denText;
        DimensionPair numDims, denDims;
        readParameterText(numText, numDims, "Numerator", "[1]");
        readParameterText(denText, denDims, "Denominator", denominatorDefault());
        numText = resolveVariables(numText, false);
        denText = resolveVariables(denText, false);
        std::string dT = evaluatedStep(*this, sampleTime);
        // An empty numerator still yields one block, and the upper limit keeps the join within the
        // permitted number of ports.
        int r = numDims.rows == 0 ? 1 : numDims.rows;
        r = std::min(std::max(r, 1), kMaxPortCount);
        // The gaps take the step, the numerator and the denominator. The gain Xg stays at 1
        // because the numerator coefficients already contain it.
        const char *script = "XD=%s\nXi=\"0 \"\nXg=1\nXn=\"%s \"\nXd=\"%s \"\ncEOF";

        if (r == 1) {
            // pad rewrites its arguments, so it gets copies; numText and denText stay unpadded for
            // the log.
            std::string paddedNum = numText, paddedDen = denText;
            pad(paddedNum, numDims, paddedDen, denDims);
            std::string num = stripVectorBrackets(paddedNum), den = stripVectorBrackets(paddedDen);
            Node *block = makePlainNode("transferFunction", x, y, 1, error, nullptr, 1);
            std::string text;
            // One list that is not numeric is enough to drop both. Keeping the other would give a
            // transfer function that is neither the model's nor plain unity.
            if (isNumericText(num) && isNumericText(den)) {
                text = textf(script, "1", num.c_str(), den.c_str());
            } else {
                ConversionLog log;
                log.writeFormat(" - transferFunction at (%d, %d) while generating %s\r\n", x, y, error);
                log.writeFormat("   Mark the 'Discrete' checkbox and put dT = %s\r\n", dT.c_str());
                log.writeFormat("   Numerator: %s   Denominator: %s\r\n", numText.c_str(), denText.c_str());
                text = textf(script, "1", "1 ", "1 ");
                // The text, read at the run's start, would undo the unity model.
                num = den = "1";
            }
            applyNodeScript(block, text.c_str());
            // The coefficients are stored a second time as the node's text, separated by
            // semicolons. Numerator 1, denominator 1 0.5 and step 0.1 give "1;1 0.5;1;0.1".
            setNodeText(block, textf("%s;%s;1;%s", num.c_str(), den.c_str(), dT.c_str()).c_str());
            nativeBlock = block;
        } else {
            // With several rows, the compound holds one single-output block per row, and
            // scalarToVec gathers their outputs into one vector.
            Node *compound = makeCompoundNode(error, compoundName(), x, y, 1, 1);
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, r, textf("1;%d", r).c_str(), error, compound);
            nodeConnect(join, 1, 0, compound, 1, 0);
            for (int k = 1; k <= r; ++k) {
                std::string row;
                rowVectorText(numText, k, row, false);
                // Each row starts from the unpadded denominator, because pad changes its copy and
                // the labels and log print the original.
                std::string paddedRow = row, paddedDen = denText;
                DimensionPair rowDims = textDimensions(row);
                // A row whose size cannot be read is treated as a scalar, so that pad has a usable
                // column count.
                if (rowDims == unknownDimensions) rowDims = scalarDimensions;
                pad(paddedRow, rowDims, paddedDen, denDims);
                std::string num = stripVectorBrackets(paddedRow), den = stripVectorBrackets(paddedDen);
                // Blocks run downwards, 95 apart and shifted 5 to the left each time: (195, 30),
                // then (190, 125). The three labels of a row fit in between, at heights 80, 95 and
                // 110 for the first.
                int ex = 195 - 5 * (k - 1), ey = 30 + 95 * (k - 1);
                Node *block = makePlainNode("transferFunction", ex, ey, 1, error, compound, 1);
                std::string text;
                if (isNumericText(num) && isNumericText(den)) {
                    text = textf(script, dT.c_str(), num.c_str(), den.c_str());
                } else {
                    int lx = 190 - 5 * (k - 1), ly = 80 + 95 * (k - 1);
                    makeLabelNode(lx, ly, textf("N: %s", row.c_str()).c_str(), error, compound);
                    makeLabelNode(lx, ly + 15, textf("D: %s", denText.c_str()).c_str(), error, compound);
                    makeLabelNode(lx, ly + 30, textf("Ts: %s", dT.c_str()).c_str(), error, compound);
                    ConversionLog log;
                    log.writeFormat(" - transferFunction at (%d, %d) while generating %s (compound)\r\n", ex, ey,
                                    error);
                    log.writeFormat("   Mark the 'Discrete' checkbox and put dT = %s\r\n", dT.c_str());
                    log.writeFormat("   Numerator: %s; Denominator: %s;\r\n", row.c_str(), denText.c_str());
                    text = textf(script, dT.c_str(), "1 ", "1 ");
                    num = den = "1";
                }
                applyNodeScript(block, text.c_str());
                setNodeText(block, rowText(num, den, dT).c_str());
                // The compound's one input feeds all the row blocks in parallel. Output k goes to
                // join port k, which keeps the vector in the order of the numerator's rows.
                nodeConnect(compound, 1, 1, block, 1, 1);
                nodeConnect(block, 1, 0, join, k, 1);
            }
            placeCompoundNode(compound, x, y, 1, 1);
            nativeBlock = compound;
        }
        applyOrientation();
    }

  protected:
    virtual const char *errorText() const { return "Discrete Transfer Fcn"; }
    virtual const char *denominatorDefault() const { return "[1 0.5]"; }
    virtual const char *compoundName() const { return "discrete\nTransfer\nFunction"; }
    // By default the coefficients are used as they stand. An override may rewrite both strings in
    // place, given the sizes of the unpadded lists.
    virtual void pad(std::string &, const DimensionPair &, std::string &, const DimensionPair &) {}
    // Used for the blocks inside a compound only; the single block formats its text itself in
    // generate.
    virtual std::string rowText(const std::string &num, const std::string &den, const std::string &dT) const {
        return num + ";" + den + ";1;" + dT + ";;";
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("Numerator", "[1]", parser, numerator);
        parseParameter("SampleTime", "1", parser, sampleTime);
    }
    MExpression numerator, sampleTime;
};

// Reuses the whole generate of the base class and differs in its texts and defaults, and in
// padding numerator and denominator to equal length.
class FilterConverter : public DiscreteTransferFcnConverter {
  public:
    // The coefficients of text followed by h - n zeros, in brackets.
    std::string padCoefficients(int h, int n, const std::string &text) {
        std::string out = "[";
        // A single coefficient may be written without brackets, so it is taken whole instead of
        // being scanned by position.
        if (n < 2) {
            out += stripVectorBrackets(text) + " ";
        } else {
            for (int k = 1; k <= n; ++k) {
                DimensionPair unused;
                std::string element;
                scanValueText(unused, text, true, {1, k}, element);
                out += element + " ";
            }
        }
        // Starts at n, so nothing is added when the list already has h entries.
        for (int k = n; k < h; ++k) out += "0 ";
        return out + "]";
    }

  protected:
    const char *errorText() const override { return "Filter"; }
    const char *denominatorDefault() const override { return "[1 2]"; }
    const char *compoundName() const override { return "Filter"; }
    void pad(std::string &num, const DimensionPair &numDims, std::string &den,
             const DimensionPair &denDims) override {
        int n = std::max(numDims.columns, 1), m = std::max(denDims.columns, 1);
        // Lists longer than a port count stay as written (only a damaged
        // or hostile file has them; padding them element by element would
        // take quadratic time).
        if (n > kMaxPortCount || m > kMaxPortCount) return;
        // Filter coefficients belong to ascending powers of 1/z. Multiplying both polynomials by
        // the same power of z turns them into descending powers of z, which for the shorter list
        // means zeros at the end. Numerator [1] over denominator [1 2] becomes "[1 0 ]" over "[1 2
        // ]", that is z / (z + 2).
        int h = std::max(n, m);
        num = padCoefficients(h, n, num);
        den = padCoefficients(h, m, den);
    }
    // Leaves the step field empty but keeps the same number of semicolon-separated fields as the
    // base version.
    std::string rowText(const std::string &num, const std::string &den, const std::string &) const override {
        return num + ";" + den + ";1;;;";
    }
};

// Writes each transfer function twice in the script, as polynomials multiplied out from the roots
// and as root pairs. Rows of Zeros become separate blocks that share the poles, while the gain may
// differ from row to row.
class DiscreteZeroPoleConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        rowCountDimensions(*this, zeros);
    }

    // The monic polynomial with the roots of text, descending powers, each
    // coefficient followed by a blank.
    std::string rootsToPolynomial(const DimensionPair &dims, const std::string &text) {
        // Starts from the constant 1 and multiplies by (z - r) for each root. The roots 0 and 0.5
        // take it from {1} to {1, 0} and then to {1, -0.5, 0}, returned as "1 -0.5 0 ".
        std::vector<double> p{1.0};
        int n = dims.isNonScalar() ? dims.elementCount() : 1;
        // Each root costs a pass over all the coefficients so far, so the limit also bounds the
        // quadratic work.
        if (n > kMaxPortCount) n = kMaxPortCount;
        for (int e = 1; e <= n; ++e) {
            std::string element = text;
            if (dims.isNonScalar()) {
                DimensionPair unused;
                scanValueText(unused, text, true, dims.positionOf(e), element);
            }
            // strtod yields 0 for text that is no number; the callers in generate test the text
            // with isNumericText first.
            double r = std::strtod(stripVectorBrackets(element).c_str(), nullptr);
            std::vector<double> q(p.size() + 1, 0.0);
            q[0] = 1;
            // The product goes into a new vector because each coefficient needs the old p[i - 1],
            // which an update in place from the front would already have overwritten.
            for (size_t i = 1; i < p.size(); ++i) q[i] = p[i] - r * p[i - 1];
            q[p.size()] = -r * p[p.size() - 1];
            p = q;
        }
        std::string out;
        // A root at 0 produces a negative zero through -r * p; comparing with 0 replaces it by a
        // plain 0.0 before formatting.
        for (double c : p) out += formatNumber(c == 0 ? 0.0 : c) + " ";
        return out;
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Discrete Zero-Pole";
        std::string zText, pText, gText;
        DimensionPair zDims, pDims, gDims;
        readParameterText(zText, zDims, "Zeros", "[1]");
        readParameterText(pText, pDims, "Poles", "[0 0.5]");
        readParameterText(gText, gDims, "Gain", "1");
        zText = resolveVariables(zText, true);
        pText = resolveVariables(pText, true);
        gText = resolveVariables(gText, true);
        // The sizes are taken again from the resolved texts, since a variable's name does not show
        // how many elements stand behind it.
        zDims = knownOrScalarText(zText);
        pDims = knownOrScalarText(pText);
        gDims = knownOrScalarText(gText);
        std::string dT = evaluatedStep(*this, sampleTime);
        int r = zDims.rows == 0 ? 1 : zDims.rows;
        r = std::min(std::max(r, 1), kMaxPortCount);
        int c = std::max(zDims.columns, 1);
        // Xn and Xd have no blank before the closing quote because rootsToPolynomial already ends
        // in one. Xz and Xp do have it, since trimmedPairs strips the blanks.
        const char *numericScript = "XD=%s\nXi=\"0 \"\nXg=%s\nXn=\"%s\"\nXd=\"%s\"\nXz=\"%s \"\nXp=\"%s \"\nXG=r\n"
                                    "XF=0,0,0,0,0,0,0,0,0,0\ncEOF";
        // A consistent sample for roots that are not numeric: a zero at 1 gives "1 -1 ", and poles
        // at 0 and -1 give "1 1 0". The model's own values go to the log instead.
        std::string example = textf("XD=%s\nXi=\"0 \"\nXg=%s\nXn=\"%s\"\nXd=\"%s\"\nXz=\"%s \"\nXp=\"%s \"\nXG=r\ncEOF",
                                    "0.1", "1", "1 -1 ", "1 1 0", "(1,0)", "(0,0) (-1,0)");
        // The gain is a parameter because inside a compound it differs by row; everything else is
        // captured by reference.
        auto logExample = [&](const std::string &g) {
            ConversionLog log;
            log.writeFormat(" - transferFunction at (%d, %d) while generating %s\r\n", x, y, error);
            log.writeFormat("   Mark the 'Discrete' checkbox and put dT = %s\r\n", dT.c_str());
            log.writeFormat("   Mark the 'Poles and Zeros' checkbox. Enter each root as pairs (real-part, "
                            "imaginary-part)\r\n");
            log.writeFormat("   Gain: %s;   Numerator: %s   Denominator: %s\r\n", g.c_str(), zText.c_str(),
                            pText.c_str());
        };

        if (r == 1) {
            Node *block = makePlainNode("transferFunction", x, y, 1, error, nullptr, 1);
            std::string script;
            if (isNumericText(zText) && isNumericText(pText)) {
                script = textf(numericScript, dT.c_str(), stripVectorBrackets(gText).c_str(),
                               rootsToPolynomial(zDims, zText).c_str(), rootsToPolynomial(pDims, pText).c_str(),
                               trimmedPairs(zText, zDims).c_str(), trimmedPairs(pText, pDims).c_str());
            } else {
                logExample(gText);
                script = example;
            }
            applyNodeScript(block, script.c_str());
            nativeBlock = block;
        } else {
            Node *compound = makeCompoundNode(error, "discrete\nZero-Pole", x, y, 1, 1);
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, r, textf("1;%d", r).c_str(), error, compound);
            nodeConnect(join, 1, 0, compound, 1, 0);
            for (int k = 1; k <= r; ++k) {
                std::string g = gText;
                // A gain list supplies element k for row k, whereas a scalar gain is shared by all
                // rows.
                if (gDims.isNonScalar()) {
                    DimensionPair unused;
                    scanValueText(unused, gText, true, {1, k}, g);
                }
                g = resolveVariables(g, false);
                std::string row;
                rowVectorText(zText, k, row, false);
                int ex = 195 - 5 * (k - 1), ey = 20 + 85 * (k - 1);
                Node *block = makePlainNode("transferFunction", ex, ey, 1, error, compound, 1);
                std::string script;
                // Every row of the zero matrix has c columns. A single column is marked as scalar
                // so that rootsToPolynomial uses the row text itself as the one root.
                DimensionPair rowDims{1, c};
                if (c == 1) rowDims = scalarDimensions;
                if (isNumericText(row) && isNumericText(pText)) {
                    script = textf(numericScript, dT.c_str(), stripVectorBrackets(g).c_str(),
                                   rootsToPolynomial(rowDims, row).c_str(), rootsToPolynomial(pDims, pText).c_str(),
                                   trimmedPairs(row, rowDims).c_str(), trimmedPairs(pText, pDims).c_str());
                } else {
                    logExample(g);
                    int lx = 190 - 5 * (k - 1), ly = 95 * (k - 1);
                    makeLabelNode(lx, ly + 80, textf("z-p N: %s", row.c_str()).c_str(), error, compound);
                    makeLabelNode(lx, ly + 95, textf("z-p D: %s", pText.c_str()).c_str(), error, compound);
                    makeLabelNode(lx, ly + 110, textf("z-p G: %s  Ts: %s", g.c_str(), dT.c_str()).c_str(), error,
                                  compound);
                    // The fixed example replaces the script of this row only; rows with numeric
                    // zeros keep their real values, provided the poles are numeric too.
                    script = example;
                }
                applyNodeScript(block, script.c_str());
                nodeConnect(compound, 1, 1, block, 1, 1);
                nodeConnect(block, 1, 0, join, k, 1);
            }
            placeCompoundNode(compound, x, y, 1, 1);
            nativeBlock = compound;
        }
        applyOrientation();
    }

  private:
    // Guarantees a set size, so the row and column counts taken from it in generate are usable.
    DimensionPair knownOrScalarText(const std::string &text) {
        DimensionPair d = textDimensions(text);
        return d == unknownDimensions || !d.isSet() ? scalarDimensions : d;
    }
    // The pairs without the trailing blank the script adds.
    std::string trimmedPairs(const std::string &text, const DimensionPair &dims) {
        std::string pairs = complexPairsText(text, dims);
        while (!pairs.empty() && pairs.back() == ' ') pairs.pop_back();
        return pairs;
    }
    // Only what the expressions are needed for: the zeros for the output width and the sample time
    // for the step. Poles and Gain are read as text in generate.
    void parse() {
        MExprParser parser;
        parseParameter("Zeros", "[1]", parser, zeros);
        parseParameter("SampleTime", "1", parser, sampleTime);
    }
    MExpression zeros, sampleTime;
};

// These constants do their work in their constructors, during static initialisation. Each ties two
// spellings of a block type to the factory of its converter.
const ConverterRegistration discreteStateSpace({"Discrete State-Space", "DiscreteStateSpace"},
                                               makeConverter<DiscreteStateSpaceConverter>);
const ConverterRegistration discreteTransferFcn({"Discrete Transfer Fcn", "DiscreteTransferFcn"},
                                                makeConverter<DiscreteTransferFcnConverter>);
const ConverterRegistration filter({"Filter", "DiscreteFilter"}, makeConverter<FilterConverter>);
const ConverterRegistration discreteZeroPole({"Discrete Zero-Pole", "DiscreteZeroPole"},
                                             makeConverter<DiscreteZeroPoleConverter>);

} // namespace

} // namespace mdl
