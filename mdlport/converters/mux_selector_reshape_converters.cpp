// Blocks that regroup signal elements: Mux gathers its inputs into one
// vector ("scalarToVec", with "vecToScalar" for vector inputs), Selector
// picks elements or matrix entries with native "index" blocks, Reshape is
// the native "reshape".
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// Nothing is multiplied here: modelVersion is taken as already scaled, so callers compare it
// directly with whole numbers such as 500.
int versionTimes100() {
    return SystemContainer::instance().modelVersion;
}

int elementsOf(const DimensionPair &d) {
    // An input whose size is open counts as one element, so a sum over inputs stays usable while
    // analysis is incomplete.
    return d == unknownDimensions || !d.isSet() ? 1 : d.elementCount();
}

// Counts read from a file are kept to what a native block can have.
int portCount(double v) {
    // The range is tested before the conversion, because converting a double outside the range of
    // int is undefined. Fractions are cut, so 3.7 gives 3; negative values give 0, and values that
    // are too large or not a number give kMaxPortCount.
    return v >= 0 && v <= kMaxPortCount ? int(v) : v < 0 ? 0 : kMaxPortCount;
}

// A size read from the file; one no signal can have (a damaged or hostile
// file) is unknown.
DimensionPair sizeOf(double rows, double columns) {
    // The test is written as a negated condition so that a value that is not a number fails it
    // too. Counting at least one column keeps the limit on rows in force when columns is 0, where
    // the plain product would be 0.
    if (!(rows >= 0 && columns >= 0 && rows * std::max(columns, 1.0) <= double(kMaxElements)))
        return unknownDimensions;
    return DimensionPair(int(rows), int(columns));
}

// Joins the inputs into one row of elements. The Inputs setting comes in two forms, a plain count
// of ports or a bracketed list of widths, and both passes tell them apart by the first character
// of its text.
class MuxConverter : public LeafBlockConverter {
  public:
    bool queryKind(int code) override {
        if (code == KIND_INPUTS_USABLE) {
            // One input without a size makes the inputs unusable; a block with no inputs passes.
            for (int i = 0; i < dimensions[P_IN].size(); ++i)
                if (!dimensions[P_IN].elementAt(i).isSet()) return false;
            return true;
        }
        return BlockConverter::queryKind(code);
    }
    void analyse(int, int) override {
        ++analysisCount;
        MExprParser parser;
        parseParameter("Inputs", "3", parser, inputs);
        const double *v = inputs.evaluate(this);
        std::string text = settingText(*this, "Inputs", "3");
        if (dimensions[P_OUT].size() < 1) return;
        const DimensionArray &in = dimensions[P_IN];
        // The bracket matters even for one number: 4 means four ports, while [4] is a list with
        // one port of width 4 and goes to the last branch. Reading text[0] is valid for an empty
        // string as well, where it yields the terminating null character.
        if (inputs.analysedDimensions.isScalar() && text[0] != '[') {
            // v is null when the expression could not be evaluated, and the count is then 0.
            int c = v ? portCount(*v) : 0;
            if (in.size() == 0) {
                setOutputDimensions(*this, DimensionPair(1, c));
                return;
            }
            int total = 0;
            for (int i = 0; i < in.size(); ++i) total += elementsOf(in.elementAt(i));
            // The count is a lower bound: with a count of 4 and inputs of 2 and 1 elements, the
            // sum 3 is raised to 4.
            setOutputDimensions(*this, DimensionPair(1, std::max(total, c)));
        } else if (inputs.analysedDimensions == unknownDimensions || !v) {
            setOutputDimensions(*this, unknownDimensions);
        } else {
            int w = 0;
            for (int j = 0; j < inputs.valueCount(); ++j) {
                double width = inputs.values[size_t(j)];
                // A negative width means that the port takes the size of whatever is connected.
                // For [2 -1] with 3 elements on the second input the result is 2 + 3 = 5; a
                // negative width without such an input adds nothing.
                if (width >= 0) w += portCount(width);
                else if (j < in.size()) w += elementsOf(in.elementAt(j));
            }
            setOutputDimensions(*this, DimensionPair(0, w));
        }
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Mux";
        MExprParser parser;
        parseParameter("Inputs", "3", parser, inputs);
        const double *v = inputs.evaluate(this);
        std::string text = settingText(*this, "Inputs", versionTimes100() >= 500 ? "4" : "3");
        text = resolveVariables(text, false);
        int n = ports[P_IN], total = 0;
        for (int i = 1; i <= n; ++i) {
            DimensionPair d = knownInput(*this, i);
            // Must count as the wiring loop below does, one slot for a scalar or open input and
            // elementCount() for the others, because total becomes the number of inputs of join.
            total += d.isNonScalar() ? d.elementCount() : 1;
        }
        bool scalar = inputs.analysedDimensions.isScalar();
        // With ports present, c is their number, so total equals it when each input carries a
        // single element. The setting itself is consulted only for a block without ports.
        int c = scalar ? (n > 0 ? n : v ? portCount(*v) : 0) : -1;
        std::string shape = n > 0 ? textf("1;%d", n) : "1;" + text;
        // With one element per port the native node can take the inputs directly, and no compound
        // is needed.
        if (scalar && text[0] != '[' && total == c) {
            nativeBlock = makeNodeWithParams("scalarToVec", x, y, c, shape.c_str(), error, nullptr);
        } else if (scalar && total == c) {
            // A single width in brackets with a matching element count has nothing to gather, so
            // the signal is passed through.
            nativeBlock = makePlainNode("wirePositioner", x, y, 1, error, nullptr, 1);
        } else {
            Node *compound = makeCompoundNode(error, "mux", x, y, n, 1);
            Node *join =
                makeNodeWithParams("scalarToVec", 350, 100, total, textf("1;%d", total).c_str(), error, compound);
            nodeConnect(join, 1, 0, compound, 1, 0);
            // next runs on across the ports, which keeps the elements in port order: a scalar on
            // port 1 takes join input 1, and 3 elements on port 2 take inputs 2 to 4.
            int next = 1;
            for (int i = 1; i <= n; ++i) {
                DimensionPair d = knownInput(*this, i);
                int row = 50 + 50 * (i - 1);
                if (d.isNonScalar()) {
                    int m = d.elementCount();
                    Node *split = makePlainNode("vecToScalar", 100, row, 1, error, compound, m);
                    nodeConnect(compound, i, 1, split, 1, 1);
                    for (int e = 1; e <= m; ++e) nodeConnect(split, e, 0, join, next++, 1);
                } else {
                    nodeConnect(compound, i, 1, join, next++, 1);
                }
            }
            placeCompoundNode(compound, x, y, n, 1);
            nativeBlock = compound;
        }
        applyOrientation();
    }

  private:
    MExpression inputs;
};

// The larger of a size's rows and columns.
int longerSide(const DimensionPair &d) {
    // Index lists may be written as a row or a column; 1 by 4 and 4 by 1 both count as 4 entries.
    return std::max(d.rows, d.columns);
}

// Builds one index node for each selected element and gathers their outputs. An index node takes
// the column on input 1, the row on input 2 and the signal on input 3. The indices come from
// constants when the source setting is Internal, else from further input ports.
class SelectorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        std::string type = settingText(*this, "InputType", "Vector");
        if (type == "Vector") {
            if (dimensions[P_OUT].size() < 1) return;
            if (settingText(*this, "ElementSrc", "Internal") == "Internal") {
                std::string text = resolveVariables(settingText(*this, "Elements", "[1 3]"), false);
                // The text -1 selects the whole input, so the output has the input's size.
                if (text == "-1")
                    setOutputDimensions(*this, dimensions[P_IN].size() > 0 ? dimensions[P_IN].elementAt(0)
                                                                           : unknownDimensions);
                else
                    setOutputDimensions(*this, elements.analysedDimensions);
            } else {
                // With external indices, the second input holds one index per output element, so
                // its size is the output size.
                setOutputDimensions(*this, dimensions[P_IN].size() >= 2 ? dimensions[P_IN].elementAt(1)
                                                                        : unknownDimensions);
            }
            return;
        }
        matrixCounts();
        if (dimensions[P_OUT].size() > 0) setOutputDimensions(*this, DimensionPair(rowCount, columnCount));
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        parse();
        const char *error = "Selector";
        std::string type = settingText(*this, "InputType", "Vector");
        DimensionPair s = knownInput(*this);
        // Tells along which side a vector input runs, and so whether the element number has to
        // serve as row or as column index.
        bool column = s.rows > s.columns;
        if (type == "Vector") {
            elements.evaluate(this, "Elements", "[1 3]");
            width.evaluate(this, "InputPortWidth", "3");
            bool internal = settingText(*this, "ElementSrc", "Internal") == "Internal";
            std::string text = resolveVariables(settingText(*this, "Elements", "[1 3]"), false);
            bool all = text == "-1";
            // The size of the selection, not of the signal: the input's own size for -1, the size
            // of the Elements list, or the size of the index signal on port 2.
            DimensionPair o = internal ? (all ? s : DimensionPair::combine(scalarDimensions, elements.analysedDimensions))
                              : ports[P_IN] >= 2 ? knownInput(*this, 2)
                                                 : scalarDimensions;
            int n = elementWise(o) ? o.elementCount() : 1;
            if (!elementWise(o)) o = scalarDimensions;
            Node *compound = makeCompoundNode(error, "Selector", x, y, internal ? 1 : 2, 1);
            Node *join = gather(compound, o, n, error);
            Node *split = nullptr;
            if (!internal) {
                // A single index needs no splitting, so the port is passed on through a node with
                // one output, which tab 1 then addresses.
                split = n == 1 ? makePlainNode("wirePositioner", 100, 220, 1, error, compound, 1)
                               : makePlainNode("vecToScalar", 100, 200, 1, error, compound, n);
                nodeConnect(compound, 2, 1, split, 1, 1);
            }
            for (int i = 1; i <= n; ++i) {
                int row = 60 + 60 * (i - 1);
                Node *one = makeNodeWithParams("const", internal ? 100 : 200, internal ? row + 20 : row, 0, "1",
                                               error, compound);
                Node *index = makeNodeWithPortChars("index", internal ? 200 : 300, row, 3, "cr ", error, compound);
                nodeConnect(compound, 1, 1, index, 3, 1);
                Node *source = split;
                int tab = i;
                if (internal) {
                    std::string at;
                    if (all) {
                        at = textf("%d", i);
                    } else {
                        // Translates the running number i into the row and column at which entry i
                        // stands in the Elements list.
                        DimensionPair p = o.positionOf(i);
                        elements.formatElement(p.rows, p.columns, at);
                    }
                    source = makeNodeWithParams("const", 100, row, 0, at.c_str(), error, compound);
                    // A constant has one output, whereas the splitter delivers index i on output
                    // i.
                    tab = 1;
                }
                // The unused side is fixed at 1. For a row signal and Elements [1 3], the two
                // nodes read columns 1 and 3 of row 1; for a column signal the roles swap and they
                // read rows 1 and 3 of column 1.
                nodeConnect(column ? one : source, column ? 1 : tab, 0, index, 1, 1);
                nodeConnect(column ? source : one, column ? tab : 1, 0, index, 2, 1);
                // For a single element gather() returned null, and the index node drives the
                // compound's output itself.
                if (join) nodeConnect(index, 1, 0, join, i, 1);
                else nodeConnect(index, 1, 0, compound, 1, 0);
            }
            placeCompoundNode(compound, x, y, internal ? 1 : 2, 1);
            nativeBlock = compound;
            applyOrientation();
            return;
        }
        matrixCounts();
        bool rowsInternal = settingText(*this, "RowSrc", "Internal") == "Internal";
        bool columnsInternal = settingText(*this, "ColumnSrc", "Internal") == "Internal";
        // Has to precede the calls of indexText(), which read the evaluated size and values of
        // these expressions.
        rows.evaluate(this, "Rows", "1");
        columns.evaluate(this, "Columns", "1");
        width.evaluate(this, "InputPortWidth", "3");
        int inputs = 1 + (rowsInternal ? 0 : 1) + (columnsInternal ? 0 : 1);
        // Dividing the limit by r keeps r * c within kMaxPortCount, the number of inputs join may
        // get. Since r is between 1 and that limit, the quotient is at least 1 and the bounds of
        // the second clamp stay in order.
        int r = std::clamp(rowCount, 1, kMaxPortCount), c = std::clamp(columnCount, 1, kMaxPortCount / r);
        DimensionPair o(r, c);
        // gather() skips the join for a scalar size, so a 1 by 1 selection is turned into one.
        if (o == DimensionPair(1, 1)) o = scalarDimensions;
        Node *compound = makeCompoundNode(error, "Selector", x, y, inputs, 1);
        Node *join = gather(compound, o, r * c, error);
        // Nodes are stored row by row: row i and column j stand at (i - 1) * c + j - 1. In a 2 by
        // 3 selection, row 2 and column 1 are at position 3, which is join input 4.
        std::vector<Node *> index(size_t(r * c));
        for (int k = 1; k <= r * c; ++k) {
            index[size_t(k - 1)] = makeNodeWithPortChars("index", 300, 60 + 60 * (k - 1), 3, "cr ", error, compound);
            nodeConnect(compound, 1, 1, index[size_t(k - 1)], 3, 1);
            if (join) nodeConnect(index[size_t(k - 1)], 1, 0, join, k, 1);
            else nodeConnect(index[size_t(k - 1)], 1, 0, compound, 1, 0);
        }
        std::string rowsText = resolveVariables(settingText(*this, "Rows", "1"), false);
        std::string columnsText = resolveVariables(settingText(*this, "Columns", "1"), false);
        Node *rowSplit = nullptr, *columnSplit = nullptr;
        if (!rowsInternal) {
            rowSplit = makePlainNode("vecToScalar", 100, 200, 1, error, compound, r);
            nodeConnect(compound, 2, 1, rowSplit, 1, 1);
        }
        if (!columnsInternal) {
            columnSplit = makePlainNode("vecToScalar", 100, 400, 1, error, compound, c);
            // The column signal is on the last port, which is port 3 beside an external row signal
            // and port 2 without one.
            nodeConnect(compound, inputs, 1, columnSplit, 1, 1);
        }
        for (int i = 1; i <= r; ++i) {
            Node *source = rowSplit;
            int tab = i;
            if (rowsInternal) {
                source = makeNodeWithParams("const", 180, 50 + 60 * (i - 1), 0, indexText(rows, rowsText, i).c_str(),
                                            error, compound);
                tab = 1;
            }
            // One row index serves the c nodes of its row, through their input 2.
            for (int j = 1; j <= c; ++j) nodeConnect(source, tab, 0, index[size_t((i - 1) * c + j - 1)], 2, 1);
        }
        for (int j = 1; j <= c; ++j) {
            Node *source = columnSplit;
            int tab = j;
            if (columnsInternal) {
                source = makeNodeWithParams("const", 220, 70 + 60 * (j - 1), 0,
                                            indexText(columns, columnsText, j).c_str(), error, compound);
                tab = 1;
            }
            // One column index serves the r nodes of its column, through their input 1.
            for (int i = 1; i <= r; ++i) nodeConnect(source, tab, 0, index[size_t((i - 1) * c + j - 1)], 1, 1);
        }
        placeCompoundNode(compound, x, y, inputs, 1);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("Elements", "[1 3]", parser, elements);
        parseParameter("Rows", "1", parser, rows);
        parseParameter("Columns", "1", parser, columns);
        parseParameter("InputPortWidth", "3", parser, width);
    }
    // The selected row and column counts of a matrix selection.
    void matrixCounts() {
        // Works from the analysed input sizes and is called in both passes, so the counts used in
        // generation do not depend on an earlier call. With Rows [1 2] and Columns -1 on a 4 by 5
        // input the result is 2 by 5.
        DimensionPair in = dimensions[P_IN].size() > 0 ? dimensions[P_IN].elementAt(0) : unknownDimensions;
        int inputs = dimensions[P_IN].size();
        rowCount = columnCount = -1;
        if (settingText(*this, "RowSrc", "Internal") == "Internal") {
            rowCount = longerSide(rows.analysedDimensions);
            if (resolveVariables(settingText(*this, "Rows", "1"), false) == "-1" && inputs > 0) rowCount = in.rows;
        } else if (inputs >= 2) {
            rowCount = longerSide(dimensions[P_IN].elementAt(1));
        }
        if (settingText(*this, "ColumnSrc", "Internal") == "Internal") {
            columnCount = longerSide(columns.analysedDimensions);
            if (resolveVariables(settingText(*this, "Columns", "1"), false) == "-1" && inputs > 0)
                columnCount = in.columns;
        } else if (inputs >= 2) {
            // elementAt() counts from 0, so this is the last input, the same one that generate()
            // addresses as port number inputs.
            columnCount = longerSide(dimensions[P_IN].elementAt(inputs - 1));
        }
        // Counts that are still open or zero become 1, so the node loops and the clamp have a
        // positive size to work with.
        if (rowCount <= 0) rowCount = 1;
        if (columnCount <= 0) columnCount = 1;
    }
    // The "scalarToVec" gathering a non-scalar selection, else null.
    Node *gather(Node *compound, const DimensionPair &o, int n, const char *error) {
        // A null result tells the caller to wire its single index node to the output directly.
        if (!o.isNonScalar()) return nullptr;
        Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, shapeText(o).c_str(), error, compound);
        nodeConnect(join, 1, 0, compound, 1, 0);
        return join;
    }
    static std::string indexText(const MExpression &e, const std::string &text, int i) {
        // When everything is selected, entry i is simply index i.
        if (text == "-1") return textf("%d", i);
        std::string out;
        DimensionPair d = e.evaluatedDimensions;
        // Picks entry i along the side on which the list runs, down the rows of a column list or
        // along the columns of a row list.
        if (d.rows > 1) e.formatElement(i, 1, out);
        else e.formatElement(1, i, out);
        return out;
    }

    // Results of matrixCounts(), which sets both anew on each call; they are not used for vector
    // selections.
    int columnCount = -1, rowCount = -1;
    MExpression elements, rows, columns, width;
};

// Keeps the elements and changes their arrangement. analyse() must run before generate(), since a
// custom shape reaches the latter only through target.
class ReshapeConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        std::string m = settingText(*this, "OutputDimensionality", "1-D array");
        MExprParser parser;
        parseParameter("OutputDimensions", "[1,1]", parser, outputDimensions);
        outputDimensions.evaluate(this);
        bool known = dimensions[P_IN].size() > 0 && dimensions[P_IN].elementAt(0) != unknownDimensions &&
                     dimensions[P_IN].elementAt(0).isSet();
        // The element count is read only from a known size; n = 0 is a filler that the branches
        // below do not use, as they test known first.
        int n = known ? dimensions[P_IN].elementAt(0).elementCount() : 0;
        if (m == "1-D array" || m == "Row vector")
            target = known ? DimensionPair(1, n) : unknownDimensions;
        else if (m == "Column vector")
            target = known ? DimensionPair(n, 1) : unknownDimensions;
        else if (outputDimensions.analysedDimensions == unknownDimensions || outputDimensions.valueCount() < 2)
            target = unknownDimensions;
        else
            target = sizeOf(outputDimensions.values[0], outputDimensions.values[1]);
        setOutputDimensions(*this, target);
    }
    void generate() override {
        FilterStatusAccess().countConverted();
        std::string m = settingText(*this, "OutputDimensionality", "1-D array");
        int n = knownInput(*this).elementCount();
        // The first two forms depend on the element count alone and are derived afresh: 6 elements
        // give 1;6 as a row and 6;1 as a column. A custom shape comes from target.
        std::string text = m == "1-D array" || m == "Row vector" ? textf("1;%d", n)
                           : m == "Column vector"                ? textf("%d;1", n)
                                                                 : shapeText(target);
        nativeBlock = makeNodeWithParams("reshape", x, y, 1, text.c_str(), "Reshape", nullptr);
        applyOrientation();
    }

  private:
    // Output size found by analyse(), empty until that has run.
    DimensionPair target = emptyDimensions;
    MExpression outputDimensions;
};

const ConverterRegistration muxRegistration({"Mux"}, makeConverter<MuxConverter>);
const ConverterRegistration selectorRegistration({"Selector"}, makeConverter<SelectorConverter>);
const ConverterRegistration reshapeRegistration({"Reshape"}, makeConverter<ReshapeConverter>);

} // namespace

} // namespace mdl
