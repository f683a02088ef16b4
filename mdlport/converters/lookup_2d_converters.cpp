// The two-dimensional Look-Up Table: native "map" blocks in table mode
// reading the table file written beside the model, one per element of a
// vector input.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// The table file is written once, and the "map" blocks for the separate elements share it. Both
// methods call parse(), so generate() does not depend on an earlier analysis.
class LookupTable2DConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        elementWiseDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Look-Up Table (2D)";
        parse();
        rowsX.evaluate(this, "x", "[1:3]");
        columnsY.evaluate(this, "y", "[1:3]");
        table.evaluate(this, "t", "[4 5 6;16 19 20;10 18 23]");
        // A row coordinate list of unknown size counts as one entry, giving a file with one table
        // row.
        DimensionPair xd = knownOrScalar(rowsX.analysedDimensions);
        DimensionPair w = scalarDimensions;
        for (int i = 1; i <= dimensions[P_IN].size(); ++i) w = DimensionPair::combine(knownInput(*this, i), w);
        if (!elementWise(w)) w = scalarDimensions;

        std::string path;
        std::FILE *file = SideFiles::create(uniqueNodeName(), ".map", error, path);
        std::string header;
        // The first line holds the column coordinates. Its leading tab leaves the first cell
        // empty, since the lines below keep their row coordinate there.
        columnsY.formatRow(1, header, false);
        bool written = std::fprintf(file, "\t%s\r\n", header.c_str()) > 0;
        long long n = xd.elementCount();
        // Above kMaxElements no table rows are written and the file holds just its header; the cap
        // also precedes the casts to int in the loop.
        if (n > kMaxElements) n = 0;
        for (long long i = 1; i <= n; ++i) {
            std::string at, row;
            rowsX.formatElement(1, int(i), at);
            table.formatRow(int(i), row, false);
            // The print stands left of && so that it runs even after an earlier failure. With the
            // default table, row 2 pairs coordinate 2 with 16 19 20.
            written = std::fprintf(file, "%s\t%s\r\n", at.c_str(), row.c_str()) > 0 && written;
        }
        // Closing also comes first in its expression, so the file is closed after a failed write
        // too, and errors in flushing buffered data are noticed. The throw then happens before a
        // node is created.
        written = std::fclose(file) == 0 && written;
        if (!written) throw CSyntaxException{error};
        std::string text = path + ";1;1";

        ElementExpansion expand(*this, w, 200, 100, -5, 40);
        // Each element gets a compound with its own "map"; finish() is called after the last one
        // is added.
        for (int j = 1; j <= expand.count(); ++j) {
            int ex = expand.x(j), ey = expand.y(j);
            Node *c = makeCompoundNode(error, "2D\nMap", ex, ey, 2, 1);
            Node *map = makeNodeWithParams("map", 200, 200, 2, text.c_str(), error, c);
            applyNodeScript(map, "df=m\ncEOF");
            nameFile(map, path);
            makeLabelNode(195, 240, path.c_str(), error, c);
            makeLabelNode(190, 260, "Use this name of file to set up the 'map' block", error, c);
            // Simulink's first input, the row coordinate, is the map's second.
            nodeConnect(c, 1, 1, map, 2, 1);
            nodeConnect(c, 2, 1, map, 1, 1);
            nodeConnect(map, 1, 0, c, 1, 0);
            placeCompoundNode(c, ex, ey, 2, 1);
            expand.add(c);
        }
        expand.finish("2D\nMap", error, 2, 1);
        applyOrientation();
    }

  private:
    void parse() {
        // The default texts must match those passed to evaluate() in generate().
        parseParameters(*this, maskValues,
                        {{"x", "[1:3]", &rowsX}, {"y", "[1:3]", &columnsY}, {"t", "[4 5 6;16 19 20;10 18 23]", &table}});
    }
    std::map<std::string, std::string> maskValues;
    MExpression rowsX, columnsY, table;
};

const ConverterRegistration lookupTable2D({"Lookup Table (2-D)", "2-D Look-Up\nTable", "Lookup2D"},
                                          makeConverter<LookupTable2DConverter>);

} // namespace

} // namespace mdl
