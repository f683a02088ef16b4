// The Repeating Sequence: the time modulo the sequence's period looked up
// in a native "map" reading the table file written beside the model.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// The sawtooth time is computed by ordinary arithmetic blocks and the table lookup is left to the
// "map". Both vectors stay members, so a parsed one can be kept between calls.
class RepeatingSequenceConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        // The output is one scalar whatever the vectors hold, so nothing is parsed during
        // analysis.
        scalarOutputDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Repeating Sequence";
        Node *c = makeCompoundNode(error, "Repeating\nSequence", x, y, 0, 1);
        int version = SystemContainer::instance().modelVersion;
        std::map<std::string, std::string> mask;
        // Below version 4 the two vectors are parts @1 and @2 of the mask text and not parameters
        // of their own. For later versions the map stays empty and read() ignores it.
        if (version < 400) splitMaskValues(getParameter("MaskValueString"), mask);
        Node *ramp = makeNodeWithParams("ramp", 80, 140, 0, "0;1", error, c);
        // Times must be read before the period, since the "const" made below takes it as finished
        // text.
        read(version, mask, "@1", "rep_seq_t", times);
        double tmax = 0, t1 = 0;
        times.elementValue(1, std::max(times.valueCount(), 1), tmax);
        times.elementValue(1, 1, t1);
        // The last stored time replaces the element looked up above; that one only counts when the
        // vector is empty.
        if (times.valueCount() > 0) tmax = times.values.back();
        // From version 4 on, the sequence starts at its first time. Times [1 3] give a period of 2
        // and table rows at 0 and 2; below version 4 the period is 3 and the rows stay at 1 and 3.
        double period = version >= 400 ? tmax - t1 : tmax;
        Node *length = makeNodeWithParams("const", 80, 190, 0, formatNumber(period).c_str(), error, c);
        makeLabelNode(80, 220, "const: max time from the time vector", error, c);
        // These four blocks compute t - int(t / period) * period. With period 2 and t = 5: 2.5,
        // then 2, then 4, leaving 1 for the map.
        Node *ratio = makeNodeWithPortChars("/", 160, 160, 2, "lr", error, c);
        Node *whole = makePlainNode("int", 240, 170, 1, error, c, 1);
        Node *product = makePlainNode("*", 320, 170, 2, error, c, 1);
        Node *rest = makeNodeWithPortChars("summingJunction", 400, 150, 2, "+-", error, c);

        std::string path;
        std::FILE *file = SideFiles::create(uniqueNodeName(), ".map", error, path);
        read(version, mask, "@2", "rep_seq_y", values);
        DimensionPair td = knownOrScalar(times.evaluatedDimensions);
        int n = times.valueCount();
        bool written = true;
        for (int i = 1; i <= n; ++i) {
            // When the shape accounts for the n times, element i is taken at its position in that
            // shape; otherwise the values are read along row 1.
            DimensionPair at = td.elementCount() == n ? td.positionOf(i) : DimensionPair{1, i};
            double t = times.values[size_t(i - 1)] - (version >= 400 ? t1 : 0);
            std::string v;
            values.formatElement(at.rows, at.columns, v);
            // The write stands before "&& written", so later rows are still attempted after a
            // failed one and the failure is not lost.
            written = std::fprintf(file, "\t%s\t%s\r\n", formatNumber(t).c_str(), v.c_str()) > 0 && written;
        }
        // Closing flushes buffered rows, so a failed write may first show here. It is called first
        // in the expression so that the file is closed even after an earlier failure.
        written = std::fclose(file) == 0 && written;
        if (!written) throw CSyntaxException{error};
        Node *map = makeNodeWithParams("map", 480, 150, 1, (path + ";1;1").c_str(), error, c);
        nameFile(map, path);
        makeLabelNode(470, 170, path.c_str(), error, c);

        // A port is given as a number and a side, 1 for input and 0 for output. The last wire
        // therefore ends on the compound's own output, (c, 1, 0).
        nodeConnect(ramp, 1, 0, ratio, 1, 1);
        nodeConnect(ramp, 1, 0, rest, 1, 1);
        nodeConnect(length, 1, 0, ratio, 2, 1);
        nodeConnect(length, 1, 0, product, 2, 1);
        nodeConnect(ratio, 1, 0, whole, 1, 1);
        nodeConnect(whole, 1, 0, product, 1, 1);
        nodeConnect(product, 1, 0, rest, 2, 1);
        nodeConnect(rest, 1, 0, map, 1, 1);
        nodeConnect(map, 1, 0, c, 1, 0);
        placeCompoundNode(c, x, y, 0, 1);
        nativeBlock = c;
        applyOrientation();
    }

  private:
    // The vector from the mask part (below version 4) or the parameter.
    void read(int version, std::map<std::string, std::string> &mask, const char *part, const char *name,
              MExpression &e) {
        if (version < 400) {
            // A mask text is parsed once; a later call finds the tree and only evaluates it again.
            if (!e.hasTree()) {
                auto it = mask.find(part);
                // A missing or empty mask part falls back to the same default as the named
                // parameter.
                std::string text = it == mask.end() || it->second.empty() ? "[0 2]" : it->second;
                MExprParser().parse(text, e);
                e.text = text;
                e.checkDimensions(this);
            }
        } else {
            MExprParser parser;
            parseParameter(name, "[0 2]", parser, e);
        }
        e.evaluate(this);
    }
    MExpression times, values;
};

const ConverterRegistration repeatingSequence({"Repeating\nSequence", "Repeating table"},
                                              makeConverter<RepeatingSequenceConverter>);

} // namespace

} // namespace mdl
