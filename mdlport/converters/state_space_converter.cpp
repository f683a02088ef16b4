// State-Space: a native "stateSpace" that reads A, B, C and D from an
// M-file written into the import's side-file folder, inside a compound with
// vector adapters when the block has more than one input or output.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// Converts a state-space block by writing its four matrices to an M-file and pointing a native
// node's script at that file. analyse parses the parameters and derives the output width; generate
// parses them again, evaluates them, writes the file and only then makes nodes. Port counts come
// from the matrix dimensions: with one input and one output the node stands alone, otherwise it
// goes into a compound with a splitter, a joiner or both. The five parsed expressions are members
// shared by both steps. This constant tags the nodes, log lines and exceptions of the block.
const char *const kError = "State-Space";

// "[v]" for one value, else the rows of "v " joined by "; " in brackets,
// each value in the shortest text that reads back as the same double; the
// source text when the expression has no value.
std::string matrixText(const MExpression &m) {
    if (!m.hasValues()) return m.text;
    const DimensionPair &d = m.evaluatedDimensions;
    // Zero rows stand for a value without a row count and are written as one row; a negative
    // column count is treated as none, so the inner loop does not run.
    int rows = d.rows == 0 ? 1 : d.rows, columns = std::max(d.columns, 0);
    if (m.valueCount() == 1) return "[" + formatNumber(m.values[0]) + "]";
    std::string out = "[";
    for (int r = 0; r < rows; ++r) {
        if (r) out += "; ";
        for (int c = 0; c < columns; ++c) {
            // Values lie row by row. For a 2 by 2 matrix holding 1 2 3 4, row 1 column 0 is index
            // 2, and the result is "[1 2 ; 3 4 ]".
            size_t at = size_t(r) * size_t(columns) + size_t(c);
            // Guards against dimensions that promise more elements than there are values; the
            // surplus positions are left out.
            if (at < m.values.size()) out += formatNumber(m.values[at]) + " ";
        }
    }
    return out + "]";
}

// Every element of the initial state, blank-separated; the source text
// when it has no value.
std::string initialStateText(const MExpression &x0) {
    if (!x0.hasValues()) return x0.text;
    std::string out;
    for (size_t i = 0; i < x0.values.size(); ++i) out += (i ? " " : "") + formatNumber(x0.values[i]);
    return out;
}

// Unknown or unset dimensions give 0, so that in a maximum with another matrix the known one wins.
int rowsOf(const DimensionPair &d) {
    if (d == unknownDimensions || !d.isSet()) return 0;
    return d.rows == 0 ? 1 : d.rows;
}
// Zero for unknown dimensions, as in rowsOf, but the column count is passed on as it is; generate
// raises the result to at least 1.
int columnsOf(const DimensionPair &d) {
    if (d == unknownDimensions || !d.isSet()) return 0;
    return d.columns;
}

class StateSpaceConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        const DimensionPair &c = mc.analysedDimensions, &d = md.analysedDimensions;
        // C decides the output width and D is asked only when C is unknown. The output is a row
        // vector with one element per matrix row: a 3 by 2 C gives (1, 3).
        if (c != unknownDimensions && c.isSet())
            setOutputDimensions(*this, DimensionPair(1, std::max(rowsOf(c), 1)));
        else if (d != unknownDimensions && d.isSet())
            setOutputDimensions(*this, DimensionPair(1, std::max(rowsOf(d), 1)));
        else
            setOutputDimensions(*this, unknownDimensions);
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        // Parsing again fills the members here, so generate does not rely on the results of an
        // earlier analyse.
        parse();
        ma.evaluate(this, "A", "1");
        mb.evaluate(this, "B", "1");
        mc.evaluate(this, "C", "1");
        md.evaluate(this, "D", "1");
        x0.evaluate(this, "X0", "0");

        std::string path;
        // path is filled by this call and used below in the script, the log and the label.
        std::FILE *file = SideFiles::create(uniqueNodeName(), ".m", kError, path);
        std::string text = "function [a,b,c,d] =vabcd\r\n";
        text += "a=" + matrixText(ma) + ";\r\n";
        text += "b=" + matrixText(mb) + ";\r\n";
        text += "c=" + matrixText(mc) + ";\r\n";
        text += "d=" + matrixText(md) + ";\r\n";
        bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose stands first in the condition so that the file is closed even after a short
        // write. Its result matters too, since buffered data may fail to reach the disk only at
        // this point.
        if (std::fclose(file) != 0 || !written) throw CSyntaxException{kError};

        const DimensionPair &bd = mb.analysedDimensions, &cd = mc.analysedDimensions,
                            &dd = md.analysedDimensions;
        // B and D both have one column per input, C and D one row per output. The larger known
        // count is taken and 1 is the floor: a B with two columns and an unknown D give two
        // inputs.
        int inputs = std::max({columnsOf(bd), columnsOf(dd), 1});
        int outputs = std::max({rowsOf(cd), rowsOf(dd), 1});
        // More ports than a block may have: a damaged or hostile file.
        if (inputs > kMaxPortCount || outputs > kMaxPortCount) throw CSyntaxException{kError};
        std::string initial = initialStateText(x0);
        std::string script = textf("n=\"%s\"\nXi=\"%s \"\nXm\ncEOF", path.c_str(), initial.c_str());
        ConversionLog log;
        // One input and one output need no vector adapters, so the node is made at the block's own
        // position with no parent.
        if (inputs == 1 && outputs == 1) {
            Node *block = makePlainNode("stateSpace", x, y, 1, kError, nullptr, 1);
            applyNodeScript(block, script.c_str());
            log.writeFormat(" - stateSpace at (%d, %d) while generating %s\r\n", x, y, kError);
            log.writeFormat("   Use the file '%s' to set up the 'stateSpace' block\r\n", path.c_str());
            log.writeFormat("   Initial state: %s\r\n", initial.c_str());
            nativeBlock = block;
        } else {
            Node *c = makeCompoundNode(kError, "A B\nC D", x, y, 1, 1);
            makeLabelNode(100, 70,
                          textf("Use the file '%s' to set up the 'State-Space' block", path.c_str()).c_str(),
                          kError, c);
            makeLabelNode(100, 100, textf("Initial state: %s", initial.c_str()).c_str(), kError, c);
            Node *block = makePlainNode("stateSpace", 250, 200, inputs, kError, c, outputs);
            applyNodeScript(block, script.c_str());
            log.writeFormat(" - stateSpace at (%d, %d) while generating %s (compound)\r\n", 250, 200,
                            kError);
            log.writeFormat("   Use the file '%s' to set up the 'State-Space' block\r\n", path.c_str());
            log.writeFormat("   Initial state: %s\r\n", initial.c_str());
            // The two sides are handled separately: a block with one input and three outputs gets
            // a joiner but no splitter.
            if (inputs > 1) {
                Node *split = makePlainNode("vecToScalar", 80, 200, 1, kError, c, inputs);
                nodeConnect(c, 1, 1, split, 1, 1);
                for (int i = 1; i <= inputs; ++i) nodeConnect(split, i, 0, block, i, 1);
            } else {
                nodeConnect(c, 1, 1, block, 1, 1);
            }
            if (outputs > 1) {
                // The parameter text is rows;columns, so three outputs give "1;3", a row vector
                // like the one analyse announces.
                Node *join = makeNodeWithParams("scalarToVec", 380, 200, outputs,
                                                textf("1;%d", outputs).c_str(), kError, c);
                nodeConnect(join, 1, 0, c, 1, 0);
                for (int j = 1; j <= outputs; ++j) nodeConnect(block, j, 0, join, j, 1);
            } else {
                nodeConnect(block, 1, 0, c, 1, 0);
            }
            placeCompoundNode(c, x, y, 1, 1);
            nativeBlock = c;
        }
        applyOrientation();
    }

  private:
    // One parser serves all five parameters. The default texts are repeated in the evaluate calls
    // of generate, so change them in both places.
    void parse() {
        MExprParser parser;
        parseParameter("A", "1", parser, ma);
        parseParameter("B", "1", parser, mb);
        parseParameter("C", "1", parser, mc);
        parseParameter("D", "1", parser, md);
        parseParameter("X0", "0", parser, x0);
    }
    MExpression ma, mb, mc, md, x0;
};

const ConverterRegistration stateSpaceRegistration({"State-Space", "StateSpace"},
                                                   makeConverter<StateSpaceConverter>);

} // namespace

} // namespace mdl
