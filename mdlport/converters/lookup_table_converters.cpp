// The one-dimensional Look Up Table (a native "map" reading the table file
// written beside the model) and the n-dimensional lookup family, which has
// no native counterpart: labelled placeholders listing their settings whose
// analysis still sizes their outputs.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <vector>

namespace mdl {

namespace {

// The output has the shape of the input, because the table is applied to each element. A scalar
// needs one "map"; a vector gets one per element, with the same file behind them.
class LookupTableConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        passThroughDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Look Up Table";
        parse();
        inputs.evaluate(this, "InputValues", "[-5:5]");
        outputs.evaluate(this, "OutputValues", "tanh([-5:5])");
        // Combines the shapes of the two lists into the shape of the table, which decides how many
        // lines the file gets. A list of unknown size takes part as a scalar.
        DimensionPair t = DimensionPair::combine(knownOrScalar(inputs.analysedDimensions),
                                                 knownOrScalar(outputs.analysedDimensions));
        DimensionPair u = knownInput(*this);
        if (!elementWise(u)) u = scalarDimensions;
        std::string path;
        std::FILE *file = SideFiles::create(uniqueNodeName(), ".map", error, path);
        bool written = true;
        long long n = t.elementCount();
        // A table above kMaxElements yields an empty file. The cap comes before the loop, where k
        // is cast to int.
        if (n > kMaxElements) n = 0;
        for (long long k = 1; k <= n; ++k) {
            // Turns the running number into a row and a column, so row and column vectors are both
            // walked in full. The two lists are read at the same position, which keeps each input
            // value beside its output value.
            DimensionPair at = t.positionOf(int(k));
            std::string in, out;
            inputs.formatElement(at.rows, at.columns, in);
            outputs.formatElement(at.rows, at.columns, out);
            // One line per table point. The defaults give 11 lines, from -5 with tanh(-5) to 5
            // with tanh(5). The print comes before && written so that an earlier failure does not
            // skip it.
            written = std::fprintf(file, "\t%s\t%s\r\n", in.c_str(), out.c_str()) > 0 && written;
        }
        // The close runs whatever happened before, and its result counts because buffered text may
        // fail to reach the disk only now. A failure throws before a node is made.
        written = std::fclose(file) == 0 && written;
        if (!written) throw CSyntaxException{error};
        std::string text = path + ";1;1";
        // A scalar input puts the "map" directly into the diagram, with no compound around it.
        if (u.isScalar()) {
            nativeBlock = makeNodeWithParams("map", x, y, 1, text.c_str(), error, nullptr);
            nameFile(nativeBlock, path);
        } else {
            ElementExpansion expand(*this, u, 200, 100, -5, 50);
            for (int j = 1; j <= expand.count(); ++j) {
                int ex = expand.x(j), ey = expand.y(j);
                Node *c = makeCompoundNode(error, "Map", ex, ey, 1, 1);
                Node *map = makeNodeWithParams("map", ex, ey, 1, text.c_str(), error, c);
                nameFile(map, path);
                // The labels inside the compound show the user which file the "map" has to be set
                // to.
                makeLabelNode(ex, ey + 20, path.c_str(), error, c);
                makeLabelNode(ex - 10, ey + 40, "Use this name of file to set up the 'map' block", error, c);
                nodeConnect(c, 1, 1, map, 1, 1);
                nodeConnect(map, 1, 0, c, 1, 0);
                placeCompoundNode(c, ex, ey, 1, 1);
                expand.add(c);
            }
            expand.finish("MAP", error, 1, 1);
        }
        applyOrientation();
    }

  private:
    // Called by both analyse() and generate(). The default texts here are repeated in the
    // evaluate() calls and have to stay equal to them.
    void parse() {
        MExprParser parser;
        parseParameter("InputValues", "[-5:5]", parser, inputs);
        parseParameter("OutputValues", "tanh([-5:5])", parser, outputs);
    }
    MExpression inputs, outputs;
};

// One setting line of a placeholder: its label format and the value.
struct Setting {
    // A printf format that must contain exactly one %s, since the value is its only argument. Only
    // the pointer is held, so it has to outlive the setting; the callers pass string literals.
    const char *format;
    std::string value;
};

// The labelled compound of an n-D lookup block; lines start at y = 120,
// 20 apart unless a line gives its own row.
void makeLookupPlaceholder(LeafBlockConverter &block, const char *name, const char *title,
                           const std::vector<Setting> &settings, const std::vector<int> &rows = {}) {
    const char *notice = "Tables with dimension above 2 are not supported in the current Tarnis version";
    // Converted to std::string because comparing two char pointers with == would compare addresses
    // and not the text.
    bool search = std::string(title) == "PreLook-Up Index Search";
    if (search) notice = "This block is not supported in the current version";
    int inputs = block.ports[P_IN];
    Node *c = block.makeCompoundNode(title, name, block.x, block.y, inputs, 1);
    // Counts the block as a placeholder, where the working converters call countConverted(). The
    // compound still gets the block's input ports and one output, so the lines around it have
    // ports to meet.
    FilterStatusAccess().countPlaceholder();
    block.makeLabelNode(100, 50, textf("This compound block was generated instead of the %s block", title).c_str(),
                        title, c);
    block.makeLabelNode(100, 70, notice, title, c);
    block.makeLabelNode(100, 90, "Block parameters", title, c);
    int row = 120;
    for (size_t i = 0; i < settings.size(); ++i) {
        // A positive entry moves the line to its own row, while a zero or missing entry continues
        // 20 below the previous line. Rows {0, 0, 160} give 120, 140, 160, and a fourth setting
        // lands on 180.
        if (i < rows.size() && rows[i] > 0) row = rows[i];
        block.makeLabelNode(100, row, textf(settings[i].format, settings[i].value.c_str()).c_str(), title, c);
        row += 20;
    }
    ConversionLog log;
    // The log gives the position and title, so the empty compound can be found in the converted
    // diagram.
    log.writeFormat(" - empty compound at (%d, %d) while generating %s\r\n", block.x, block.y, title);
    log.writeFormat("   %s\r\n", search ? "This block not supported in the current version" : notice);
    block.placeCompoundNode(c, block.x, block.y, inputs, 1);
    block.nativeBlock = c;
    block.applyOrientation();
}

class LookupIdxSearchConverter : public LeafBlockConverter {
  public:
    // Without a recorded input the outputs are left as they are. An unknown input must be sorted
    // out before its rows are multiplied.
    void analyse(int, int) override {
        ++analysisCount;
        if (dimensions[P_IN].size() == 0) return;
        // With "outputFlag" off the factor is 2, so a 3 by 1 input gives a 6 by 1 output; with the
        // flag set it stays 3 by 1.
        int f = settingText(*this, "outputFlag", "off") == "off" ? 2 : 1;
        const DimensionPair &in = dimensions[P_IN].elementAt(0);
        if (in == unknownDimensions || !in.isSet())
            setOutputDimensions(*this, unknownDimensions);
        else if (in.isScalar())
            setOutputDimensions(*this, {2, 1});
        else
            setOutputDimensions(*this, {in.rows * f, in.columns});
    }
    void generate() override {
        makeLookupPlaceholder(*this, "PreLook-Up Index Search", "PreLook-Up Index Search",
                              {{"Breakpoint data: %s", resolveVariables(settingText(*this, "bpData", "[0:10:100]"), false)},
                               {"Index search method: %s", settingText(*this, "searchMode", "Binary Search")},
                               {"Begin index search using previous index result: %s",
                                settingText(*this, "cacheBpFlag", "off")},
                               {"Output only the index: %s", settingText(*this, "outputFlag", "off")},
                               {"Process out of range input: %s",
                                settingText(*this, "extrapMode", "Linear Extrapolation")},
                               {"Action for out of range input: %s", settingText(*this, "rangeErrorMode", "None")}});
    }
};

class LookupNDDirectConverter : public LeafBlockConverter {
  public:
    // Sizes the output for tables of one or two dimensions only; for more, the result stays
    // unknown. The "outDims" setting chooses between a single element, a column and the whole
    // table.
    void analyse(int, int) override {
        ++analysisCount;
        // The result is a member and would otherwise carry over from an earlier analysis when no
        // branch below assigns it.
        result = unknownDimensions;
        std::string dims = settingText(*this, "maskTabDims", "2");
        // "More..." is a menu entry, not a number; the actual count is then in a setting of its
        // own, which may still be 1 or 2.
        if (dims == "More...") dims = settingText(*this, "explicitNumDims", "2");
        const DimensionArray &in = dimensions[P_IN];
        if (dims == "1" || dims == "2") {
            bool tableInput = settingText(*this, "tabIsInput", "on") == "on";
            std::string mode = settingText(*this, "outDims", "Element");
            // When the table is an input it is the last port. With no inputs this is -1, which the
            // test on last below catches.
            int last = in.size() - 1;
            if (mode == "Element") {
                DimensionPair r = unknownDimensions;
                bool someUnknown = false;
                // The table port is left out, because only the index inputs shape an element-wise
                // result.
                for (int i = 0; i < in.size() - (tableInput ? 1 : 0); ++i) {
                    const DimensionPair &d = in.elementAt(i);
                    if (d == unknownDimensions || !d.isSet()) someUnknown = true;
                    // The first input replaces the unknown starting value instead of being
                    // combined with it.
                    r = i == 0 ? d : DimensionPair::combine(r, d);
                }
                // A scalar result is not conclusive while one of the inputs is unknown, since that
                // input may turn out to be a vector; the output is then unknown too.
                result = r.isScalar() && someUnknown ? unknownDimensions : r;
            } else {
                DimensionPair table = emptyDimensions;
                if (!tableInput) {
                    MExpression e;
                    MExprParser parser;
                    parseParameter("mxTable", "[4 5 6;16 19 20;10 18 23]", parser, e);
                    // The dimensions are read straight after parsing; no evaluation is needed to
                    // know the size of the table.
                    table = e.analysedDimensions;
                } else if (last >= 0) {
                    table = in.elementAt(last);
                }
                if (mode == "Column") {
                    // A column is as long as the table has rows: a 3 by 3 table gives 3 by 1. A
                    // one-row table arriving through a port is taken as a column itself, so 1 by 4
                    // gives 4 by 1.
                    int c = tableInput && table.rows == 1 && table.columns > 1 ? table.columns : table.rows;
                    result = c < 1 || table == unknownDimensions ? unknownDimensions : DimensionPair{c, 1};
                } else {
                    // The whole table is selected. A table without set dimensions gives 0 by 0.
                    result = table.isSet() ? table : DimensionPair{0, 0};
                }
            }
        }
        setOutputDimensions(*this, result);
    }
    void generate() override {
        std::string dims = getParameter("maskTabDims");
        std::vector<Setting> s{{"Number of table dimensions: %s", dims}};
        if (dims == "More...")
            s.push_back({"Explicit number of table dimensions: %s", settingText(*this, "explicitNumDims", "2")});
        s.push_back({"Inputs select this object from table: %s", settingText(*this, "outDims", "Element")});
        std::string tableInput = settingText(*this, "tabIsInput", "off");
        s.push_back({"Make table an input: %s", tableInput});
        // The table text is listed only when the table is a parameter; as an input it has no text
        // to show.
        if (tableInput == "off")
            s.push_back({"Table data: %s",
                         resolveVariables(settingText(*this, "mxTable", "[4 5 6;16 19 20;10 18 23]"), false)});
        s.push_back({"Action for out of range input: %s", settingText(*this, "clipFlag", "Warning")});
        makeLookupPlaceholder(*this, "Direct\nLook-Up\n(n-D)", "Direct Look-Up Table (n-D)", s);
    }

  private:
    DimensionPair result = unknownDimensions;
};

class LookupNDInterpConverter : public LeafBlockConverter {
  public:
    // The output is sized as a scalar whatever the inputs are.
    void analyse(int, int) override {
        ++analysisCount;
        scalarOutputDimensions(*this);
    }
    void generate() override {
        std::string dims = getParameter("numDimsPopupSelect");
        std::vector<Setting> s{{"Number of table dimensions: %s", dims},
                               {"First input (row) breakpoint set: %s",
                                resolveVariables(settingText(*this, "bp1", "[10,22,31]"), false)}};
        // Runs parallel to s: entry i is the row of setting i. The two zeros leave the first two
        // lines at 120 and 140, so the optional lines start at 160.
        std::vector<int> rows{0, 0};
        int row = 160;
        // Adds the setting and its row together, which keeps the two lists aligned.
        auto optional = [&](const char *format, const std::string &value) {
            s.push_back({format, value});
            rows.push_back(row);
            row += 20;
        };
        // Each level adds what one more dimension needs. "3" lists the second and third breakpoint
        // sets, while a choice other than "1" to "4" goes through to the cell array and the
        // explicit number.
        if (dims != "1") {
            optional("Second (column) input breakpoint set: %s",
                     resolveVariables(settingText(*this, "bp2", "[10,22,31]"), false));
            if (dims != "2") {
                optional("Third input breakpoint set: %s", resolveVariables(settingText(*this, "bp3", "[1:3]"), false));
                if (dims != "3") {
                    optional("Fourth input breakpoint set: %s",
                             resolveVariables(settingText(*this, "bp4", "[1:3]"), false));
                    if (dims != "4") {
                        optional("Fifth ... Nth input breakpoint set (cell array): %s",
                                 resolveVariables(settingText(*this, "bpcell", "{ [1:3], [1:3] }"), false));
                        optional("Explicit number of dimensions: %s", settingText(*this, "explicitNumDims", "2"));
                    }
                }
            }
        }
        // Gives the search method the first free row; the later settings have no entry and follow
        // 20 apart. With "2" the second set is at 160, the search method at 180 and the next line
        // at 200.
        rows.push_back(row);
        s.push_back({"Index search method : %s", settingText(*this, "searchMode", "Binary Search")});
        s.push_back({"Begin index searches using previous index results : %s", settingText(*this, "cacheBpFlag", "off")});
        s.push_back({"Use one (vector) input port instead of N ports : %s",
                     settingText(*this, "vectorInputFlag", "off")});
        s.push_back({"Table data: %s",
                     resolveVariables(settingText(*this, "tableData", "[4 5 6;16 19 20;10 18 23]"), false)});
        s.push_back({"Interpolation method: %s", settingText(*this, "interpMethod", "Linear")});
        s.push_back({"Extrapolation method: %s", settingText(*this, "extrapMethod", "Linear")});
        s.push_back({"Action for out of range input: %s", settingText(*this, "rangeErrorMode", "None")});
        makeLookupPlaceholder(*this, "Look-Up\nTable\n(n-D)", "Look-Up Table (n-D)", s, rows);
    }
};

class LookupNDInterpIdxConverter : public LeafBlockConverter {
  public:
    // Takes the largest row and column counts among the inputs. The rows are halved, mirroring the
    // doubling in LookupIdxSearchConverter: a 6 by 1 input leads to a 3 by 1 output. Without
    // inputs the result is 0 by 0.
    void analyse(int, int) override {
        ++analysisCount;
        int rows = 0, columns = 0;
        const DimensionArray &in = dimensions[P_IN];
        for (int i = 0; i < in.size(); ++i) {
            rows = std::max(rows, in.elementAt(i).rows);
            columns = std::max(columns, in.elementAt(i).columns);
        }
        setOutputDimensions(*this, {rows / 2, columns});
    }
    void generate() override {
        std::string dims = getParameter("numDimsPopupSelect");
        std::vector<Setting> s{{"Number of table dimensions: %s", dims}};
        // The explicit number is listed only if the menu choice does not already state it.
        if (dims == "More...")
            s.push_back({"Explicit number of table dimensions: %s", settingText(*this, "explicitNumDims", "2")});
        s.push_back({"Table data: %s", resolveVariables(settingText(*this, "table", "sqrt([1:10]'*[1:10])"), false)});
        s.push_back({"Interpolation method: %s", settingText(*this, "interpMethod", "Linear")});
        s.push_back({"Extrapolation method: %s", settingText(*this, "extrapMethod", "Linear")});
        s.push_back({"Action for out of range input: %s", settingText(*this, "rangeErrorMode", "None")});
        makeLookupPlaceholder(*this, "Interpolation\n(n-D)\nusing\nPreLook-Up",
                              "Interpolation (n-D) using PreLook-Up Table", s);
    }
};

// Either of the two names selects the one-dimensional converter; the n-dimensional blocks below
// have one name each.
const ConverterRegistration lookupTable({"Look Up Table", "Lookup"}, makeConverter<LookupTableConverter>);
const ConverterRegistration lookupIdxSearch({"LookupIdxSearch"}, makeConverter<LookupIdxSearchConverter>);
const ConverterRegistration lookupNDDirect({"LookupNDDirect"}, makeConverter<LookupNDDirectConverter>);
const ConverterRegistration lookupNDInterp({"LookupNDInterp"}, makeConverter<LookupNDInterpConverter>);
const ConverterRegistration lookupNDInterpIdx({"LookupNDInterpIdx"}, makeConverter<LookupNDInterpIdxConverter>);

} // namespace

} // namespace mdl
