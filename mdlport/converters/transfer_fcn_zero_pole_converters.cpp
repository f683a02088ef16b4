// Transfer Fcn and Zero-Pole: one native "transferFunction" per numerator
// (or zeros) row, the rows of a single-input multi-output block in a
// compound that gathers them into a vector. Coefficients that are plain
// numbers go into the block's records; any other text gets the unit model
// and the log names what the user has to enter.
#include "mdlport/converters/converter_texts.h"

#include <cstdlib>

namespace mdl {

namespace {

// Builds native transfer functions from numerator and denominator coefficients or from zeros,
// poles and gain. In both converters analyse derives the output width from the row count of the
// numerator or zeros, and generate reads the texts afresh and asks rowCount how many nodes to
// make. One row gives a single node at the block's position; several rows give a compound whose
// input feeds all row nodes and whose joiner collects their outputs in row order. Text that is not
// numeric leads to a working default model plus log lines carrying the source text, with labels as
// well inside a compound.
const char *const kTransferError = "Transfer Fcn";
const char *const kZeroPoleError = "Zero-Pole";

// (1, rows) of a known numerator, unknown else.
DimensionPair rowsAsOutputs(const DimensionPair &d) {
    if (d == unknownDimensions || !d.isSet()) return unknownDimensions;
    // A row count of 0 means a plain vector and counts as one output; a numerator with three rows
    // gives (1, 3).
    return DimensionPair(1, d.rows == 0 ? 1 : d.rows);
}

// The rows built as blocks of their own; more rows or elements than a
// model can mean (a damaged or hostile file, whose rows would each be
// scanned element by element) stay one block with the whole text.
int rowCount(const DimensionPair &d) {
    // Zero or negative rows also give 1, so callers can use the result as a loop bound and a port
    // count without further tests. A 2 by 3 numerator gives 2 as long as its 6 elements are within
    // the limit.
    if (d.rows < 1 || d.rows > kMaxPortCount) return 1;
    return d.elementCount() > kMaxPortCount ? 1 : d.rows;
}

// Takes both coefficient lists without brackets and adds the blank that ends each list: "1 2" and
// "1 3" become Xn="1 2 " and Xd="1 3 ". The gain is fixed at 1.
std::string transferScript(const std::string &n, const std::string &d) {
    return textf("Xi=\"0 \"\nXg=1\nXn=\"%s \"\nXd=\"%s \"\ncEOF", n.c_str(), d.c_str());
}

class TransferFcnConverter : public DelayConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("Numerator", "[1]", parser, numerator);
        setOutputDimensions(*this, rowsAsOutputs(numerator.analysedDimensions));
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        std::string num, den;
        DimensionPair numDims, denDims;
        // numDims is filled here, before resolveVariables replaces the text; the row count below
        // rests on it.
        readParameterText(num, numDims, "Numerator", "[1]");
        num = resolveVariables(num, false);
        readParameterText(den, denDims, "Denominator", "[1 1]");
        den = resolveVariables(den, false);
        int k = rowCount(numDims);
        ConversionLog log;
        if (k == 1) {
            std::string n = stripVectorBrackets(num), d = stripVectorBrackets(den);
            // Numerator, denominator and a gain of 1, separated by semicolons: "[1 2]" and "[1 3]"
            // give "1 2;1 3;1;;;".
            std::string params = n + ";" + d + ";1;;;";
            Node *block = makePlainNode("transferFunction", x, y, 1, kTransferError, nullptr, 1);
            std::string script;
            // Both texts must be numeric; a single symbolic one puts the whole node on the unit
            // model.
            if (isNumericText(n) && isNumericText(d)) {
                script = transferScript(n, d);
            } else {
                log.writeFormat(" - transferFunction at (%d, %d) while generating %s\r\n", x, y,
                                kTransferError);
                log.writeFormat("   Numerator: %s   Denominator: %s\r\n", num.c_str(), den.c_str());
                script = transferScript("1 ", "1 ");
            }
            applyNodeScript(block, script.c_str());
            // The node text keeps the source coefficients even when the script holds the unit
            // model, so the user's expressions stay with the node.
            setNodeText(block, params.c_str());
            nativeBlock = block;
        } else {
            Node *c = makeCompoundNode(kTransferError, "Transfer\nFunction", x, y, 1, 1);
            // The joiner has one input per row and is tied to the compound's output once, before
            // the loop attaches the rows.
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, k, textf("1;%d", k).c_str(),
                                            kTransferError, c);
            nodeConnect(join, 1, 0, c, 1, 0);
            std::string d = stripVectorBrackets(den);
            for (int i = 1; i <= k; ++i) {
                // Rows are stacked downwards by 95 and shifted left by 5: row 1 has its base at
                // (195, 80), row 3 at (185, 270). The node sits 50 above the base and any labels
                // start at it.
                int bx = 195 - 5 * (i - 1), by = 80 + 95 * (i - 1);
                std::string row;
                rowVectorText(num, i, row, true);
                std::string r = stripVectorBrackets(row);
                std::string params = r + ";" + d + ";1;;;";
                Node *block =
                    makePlainNode("transferFunction", bx, by - 50, 1, kTransferError, c, 1);
                std::string script;
                // Decided per row, so numeric rows keep their real coefficients beside a symbolic
                // one. The denominator is shared: if it is symbolic, all rows fall back.
                if (isNumericText(r) && isNumericText(d)) {
                    script = transferScript(r, d);
                } else {
                    makeLabelNode(bx - 5, by, textf("N: %s", row.c_str()).c_str(), kTransferError,
                                  c);
                    makeLabelNode(bx - 5, by + 15, textf("D: %s", den.c_str()).c_str(),
                                  kTransferError, c);
                    log.writeFormat(
                        " - transferFunction at (%d, %d) while generating %s (compound)\r\n", bx,
                        by - 50, kTransferError);
                    log.writeFormat("   Numerator: %s; Denominator: %s;\r\n", row.c_str(),
                                    den.c_str());
                    script = transferScript("1 ", "1 ");
                }
                applyNodeScript(block, script.c_str());
                setNodeText(block, params.c_str());
                // The compound's single input fans out to all rows; the output of row i goes to
                // joiner input i, which keeps the vector in numerator order.
                nodeConnect(c, 1, 1, block, 1, 1);
                nodeConnect(block, 1, 0, join, i, 1);
            }
            placeCompoundNode(c, x, y, 1, 1);
            nativeBlock = c;
        }
        applyOrientation();
    }

  private:
    MExpression numerator;
};

// Expands the roots into coefficients and also hands them to the node as roots, so both forms have
// to describe the same model.
class ZeroPoleConverter : public DelayConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("Zeros", "[1]", parser, zeros);
        setOutputDimensions(*this, rowsAsOutputs(zeros.analysedDimensions));
    }

    // The coefficients, highest power first, of the monic polynomial with
    // the value's elements as roots; each in the shortest text that reads
    // back as the same double, followed by a blank.
    std::string rootsToPolynomial(const DimensionPair &dims, const std::string &value) {
        int n = dims.elementCount();
        // A negative count is treated as no roots, which yields the constant polynomial "1 ".
        if (n < 0) n = 0;
        std::vector<double> c(size_t(n) + 1, 0.0);
        // c[j] holds the coefficient of power j, lowest first. The list starts as the constant 1
        // and is multiplied by one factor (s - root) per pass.
        c[0] = 1;
        for (int i = 0; i < n; ++i) {
            std::string root = value;
            // A scalar is itself the root; otherwise the element at one-based position i + 1 is
            // cut out of the text.
            if (dims.isNonScalar()) {
                DimensionPair unused;
                scanValueText(unused, value, true, dims.positionOf(i + 1), root);
            }
            // This x is the root and hides the block's x coordinate. atof yields 0 for text that
            // does not begin with a number, which is why generate tests isNumericText before
            // coming here.
            double x = std::atof(stripVectorBrackets(root).c_str());
            c[size_t(i) + 1] = 1;
            // Runs downwards because c[j] needs the old c[j - 1]; c[0] is changed last for the
            // same reason. Roots 1 and 2: the first pass gives c = -1, 1, the second 2, -3, 1,
            // written out as "1 -3 2 ".
            for (int j = i; j >= 1; --j) c[size_t(j)] = c[size_t(j) - 1] - x * c[size_t(j)];
            c[0] = -x * c[0];
        }
        std::string out;
        for (int i = n; i >= 0; --i) out += formatNumber(c[size_t(i)]) + " ";
        return out;
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        std::string z, p, g;
        DimensionPair zd, pd, gd;
        readText(z, zd, "Zeros", "[1]");
        readText(p, pd, "Poles", "[0 -1]");
        readText(g, gd, "Gain", "[1]");
        int k = rowCount(zd);
        // The number of zeros in a row, needed later to describe a single row cut out of the
        // matrix.
        int columns = zd.columns;
        if (k == 1) {
            Node *block = makePlainNode("transferFunction", x, y, 1, kZeroPoleError, nullptr, 1);
            std::string script;
            // Besides being numeric, both root lists must pass rootable, which bounds the work of
            // the expansion.
            if (isNumericText(z) && isNumericText(p) && rootable(zd) && rootable(pd)) {
                script = fullScript(stripVectorBrackets(g), zd, z, pd, p);
            } else {
                logDefault(g, z, p);
                script = defaultScript();
            }
            applyNodeScript(block, script.c_str());
            nativeBlock = block;
        } else {
            Node *c = makeCompoundNode(kZeroPoleError, "Zero\nPole", x, y, 1, 1);
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, k, textf("1;%d", k).c_str(),
                                            kZeroPoleError, c);
            nodeConnect(join, 1, 0, c, 1, 0);
            for (int i = 1; i <= k; ++i) {
                // Nodes step down by 85 from top and labels by 95 from low: row 1 has top 20 and
                // low 110, row 2 has top 105 and low 205.
                int bx = 190 - 5 * (i - 1), top = 20 + 85 * (i - 1), low = 110 + 95 * (i - 1);
                std::string gi = g;
                // A gain vector gives one gain per row, so "[2 5]" gives row 2 the gain 5; a
                // scalar gain serves all rows.
                if (gd.isNonScalar()) {
                    DimensionPair unused;
                    scanValueText(unused, g, true, DimensionPair(1, i), gi);
                }
                gi = resolveVariables(gi, false);
                std::string row;
                rowVectorText(z, i, row, false);
                Node *block =
                    makePlainNode("transferFunction", bx + 5, top, 1, kZeroPoleError, c, 1);
                std::string script;
                // The size limit applies to one row, not the whole matrix: zeros of 2 by 3 are
                // tested and expanded as three roots at a time.
                DimensionPair rowDims(1, columns);
                if (isNumericText(row) && isNumericText(p) && rootable(rowDims) && rootable(pd)) {
                    script = fullScript(stripVectorBrackets(gi), rowDims, row, pd, p);
                } else {
                    // The log receives the complete gain, zeros and poles, while the labels show
                    // the zeros and gain of this row alone.
                    logDefault(g, z, p);
                    makeLabelNode(bx, low - 30, textf("N: %s", row.c_str()).c_str(),
                                  kZeroPoleError, c);
                    makeLabelNode(bx, low - 15, textf("D: %s", p.c_str()).c_str(), kZeroPoleError,
                                  c);
                    makeLabelNode(bx, low, textf("G: %s", gi.c_str()).c_str(), kZeroPoleError, c);
                    script = defaultScript();
                }
                applyNodeScript(block, script.c_str());
                nodeConnect(c, 1, 1, block, 1, 1);
                nodeConnect(block, 1, 0, join, i, 1);
            }
            placeCompoundNode(c, x, y, 1, 1);
            nativeBlock = c;
        }
        applyOrientation();
    }

  private:
    // Root lists short enough for the expansion into coefficients.
    static bool rootable(const DimensionPair &d) {
        int n = d.elementCount();
        // A negative element count is refused as well. An empty list passes and expands to the
        // constant 1.
        return n >= 0 && n <= kMaxPortCount;
    }
    // Measures the dimensions on the resolved text rather than taking those from
    // readParameterText, since replacing a variable can change the shape. Text whose shape stays
    // unknown counts as a scalar, so generate then sees one row.
    void readText(std::string &text, DimensionPair &dims, const char *name,
                  const char *defaultText) {
        DimensionPair unused;
        readParameterText(text, unused, name, defaultText);
        text = resolveVariables(text, true);
        dims = textDimensions(text);
        if (dims == unknownDimensions) dims = scalarDimensions;
    }
    std::string fullScript(const std::string &gain, const DimensionPair &zd, const std::string &z,
                           const DimensionPair &pd, const std::string &p) {
        // The coefficient lists get no extra blank because rootsToPolynomial already ends with
        // one; the root pairs do get one.
        return textf("Xi=\"0 \"\nXg=%s\nXn=\"%s\"\nXd=\"%s\"\nXz=\"%s \"\nXp=\"%s \"\nXG=r\n"
                     "XF=0,0,0,0,0,0,0,0,0,0\ncEOF",
                     gain.c_str(), rootsToPolynomial(zd, z).c_str(),
                     rootsToPolynomial(pd, p).c_str(), complexPairsText(z, zd).c_str(),
                     complexPairsText(p, pd).c_str());
    }
    static std::string defaultScript() {
        // The model of the default parameters, gain 1, zero 1 and poles 0 and -1, already
        // expanded: s - 1 gives "1 -1" and s(s + 1) gives "1 1 0". Coefficients and root pairs
        // must be changed together.
        return textf("Xi=\"0 \"\nXg=%s\nXn=\"%s\"\nXd=\"%s\"\nXz=\"%s \"\nXp=\"%s \"\nXG=r\ncEOF",
                     "1", "1 -1 ", "1 1 0", "(1,0)", "(0,0) (-1,0)");
    }
    // Called once per fallback node. The logged position is that of the block itself, also for
    // rows inside a compound.
    void logDefault(const std::string &g, const std::string &z, const std::string &p) {
        ConversionLog log;
        log.writeFormat(" - transferFunction at (%d, %d) while generating %s\r\n", x, y,
                        kZeroPoleError);
        log.write("   Mark the 'Poles and Zeros' checkbox. Enter each root as pairs (real-part, "
                  "imaginary-part)\r\n");
        log.writeFormat("   Gain: %s;   Numerator: %s   Denominator: %s\r\n", g.c_str(), z.c_str(),
                        p.c_str());
    }
    MExpression zeros;
};

// The registrations map the spaced and the joined spelling of each type name to one factory.
const ConverterRegistration transferFcnRegistration({"Transfer Fcn", "TransferFcn"},
                                                    makeConverter<TransferFcnConverter>);
const ConverterRegistration zeroPoleRegistration({"Zero-Pole", "ZeroPole"},
                                                 makeConverter<ZeroPoleConverter>);

} // namespace

} // namespace mdl
