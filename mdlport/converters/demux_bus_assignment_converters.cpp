// Element routing rebuilt from native vector splitting and joining blocks:
// Demux splits a vector into outputs of given widths, BusSelector picks
// numbered signals of a bus taken as a vector, Assignment replaces chosen
// elements of a vector by those of its second input.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <cctype>

namespace mdl {

namespace {

// A count read from the file, kept to [low, high] (NaN as low).
int boundedCount(double v, int low, int high) {
    // The order of the tests matters: NaN fails both and ends at low, and the cast is reached with
    // a value in range, so it cannot overflow. With bounds 1 and 64, 2.7 gives 2, 0 gives 1 and
    // 1000 gives 64.
    return v >= high ? high : v >= low ? int(v) : low;
}

const char *demuxDefault() {
    return SystemContainer::instance().modelVersion >= 500 ? "4" : "3";
}

class DemuxConverter : public LeafBlockConverter {
  public:
    // Sizes the outputs in one of three ways: an output count shares out the input's elements, a
    // setting without a value leaves an estimate, and a width list is taken entry by entry.
    void analyse(int, int) override {
        ++analysisCount;
        int n = dimensions[P_OUT].size();
        if (n < 1) return;
        MExprParser parser;
        parseParameter("Outputs", demuxDefault(), parser, outputs);
        const double *v = outputs.evaluate(this);
        std::string text = settingText(*this, "Outputs", demuxDefault());
        bool hasInput = dimensions[P_IN].size() > 0;
        DimensionPair in = hasInput ? dimensions[P_IN].elementAt(0) : unknownDimensions;
        DimensionArray &out = dimensions[P_OUT];
        // A bracketed single value such as "[4]" is one width and not a count of four, which the
        // parsed size alone cannot tell apart.
        if (outputs.analysedDimensions.isScalar() && text[0] != '[') {
            if (!hasInput) {
                for (int o = 0; o < n; ++o) out.elementAt(o) = unknownDimensions;
            } else {
                for (int o = 0; o < n; ++o) out.elementAt(o) = DimensionPair(1, 0);
                int elements = in == unknownDimensions || !in.isSet() ? 1 : std::min(in.elementCount(), kMaxPortCount);
                // Elements are dealt out in turn, which gives the first outputs the surplus: 5
                // elements on 3 outputs make widths 2, 2 and 1.
                for (int e = 0; e < elements; ++e) ++out.elementAt(e % n).columns;
                // With fewer elements than outputs some widths stay 0, and those outputs become
                // scalar.
                for (int o = 0; o < n; ++o)
                    if (out.elementAt(o).columns == 0) out.elementAt(o) = scalarDimensions;
            }
        } else if (outputs.analysedDimensions == unknownDimensions || !v) {
            // The split is not known here, so the average decides: 3 elements on 3 outputs make
            // scalars, 7 on 3 give 2 and leave the sizes unknown.
            int t = (in == unknownDimensions || !in.isSet() ? 1 : in.elementCount()) / n;
            for (int o = 0; o < n; ++o) out.elementAt(o) = t > 1 ? unknownDimensions : scalarDimensions;
        } else {
            int widths = outputs.valueCount(), sum = 0, open = 0;
            int total = in == unknownDimensions || !in.isSet() ? 1 : in.elementCount();
            for (double w : outputs.values)
                if (w > 0) sum += boundedCount(w, 0, kMaxPortCount);
                else ++open;
            // Entries that are not positive are open and share what the fixed ones leave. For [2
            // -1 -1] and 7 elements, sum is 2, share 2 and extra 1, so the widths are 2, 3 and 2.
            // The test on open also guards the division.
            if (sum < total && open > 0) {
                int share = (total - sum) / open, extra = (total - sum) % open, seen = 0;
                // The list and the ports can differ in number; the shorter one limits the loop,
                // and ports past the list keep their earlier size.
                for (int j = 0; j < std::min(n, widths); ++j) {
                    double w = outputs.values[size_t(j)];
                    if (w > 0) out.elementAt(j) = DimensionPair(1, boundedCount(w, 0, kMaxPortCount));
                    else out.elementAt(j) = DimensionPair(1, share + (seen++ < extra ? 1 : 0));
                }
            } else {
                for (int j = 0; j < std::min(n, widths); ++j)
                    out.elementAt(j) = DimensionPair(1, boundedCount(outputs.values[size_t(j)], 0, kMaxPortCount));
            }
        }
        // A size of 1 by 1 is rewritten as the scalar size, so that later comparisons meet a
        // single form.
        for (int o = 0; o < n; ++o)
            if (out.elementAt(o) == DimensionPair(1, 1)) out.elementAt(o) = scalarDimensions;
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Demux";
        std::string text = resolveVariables(settingText(*this, "Outputs", demuxDefault()), false);
        MExprParser parser;
        parseParameter("Outputs", demuxDefault(), parser, outputs);
        const double *v = outputs.evaluate(this);
        DimensionPair in = knownInput(*this);
        int n = ports[P_OUT], e = elementWise(in) ? in.elementCount() : 1;
        bool count = outputs.analysedDimensions.isScalar() && text[0] != '[';
        int m = count && v ? boundedCount(*v, 1, kMaxPortCount) : 1;
        // One native node is enough when the input is not a vector or the count equals its
        // elements; otherwise the elements have to be regrouped in a compound.
        if (count && (!in.isNonScalar() || e == m || n == 0)) {
            nativeBlock = m == 1 ? makePlainNode("wirePositioner", x, y, 1, error, nullptr, 1)
                                 : makePlainNode("vecToScalar", x, y, 1, error, nullptr, m);
            applyOrientation();
            return;
        }
        Node *compound = makeCompoundNode(error, "demux", x, y, 1, n);
        Node *split = makePlainNode("vecToScalar", 50, 100, 1, error, compound, e);
        nodeConnect(compound, 1, 1, split, 1, 1);
        // Runs on across the outputs as the next input element to hand out. Five elements on
        // widths 2, 2 and 1 go out as 1-2, 3-4 and 5.
        int s = 1;
        for (int o = 1; o <= n; ++o) {
            int row = 50 * (o - 1) + 50;
            DimensionPair d = o <= dimensions[P_OUT].size() ? dimensions[P_OUT].elementAt(o - 1) : scalarDimensions;
            if (elementWise(d)) {
                int k = d.elementCount();
                Node *join = makeNodeWithParams("scalarToVec", 200, row, k, shapeText(d).c_str(), error, compound);
                for (int j = 1; j <= k; ++j) {
                    // Sizes that ask for more elements than the input has repeat the last one, so
                    // the connection does not name a port the splitter lacks.
                    nodeConnect(split, std::min(s, e), 0, join, j, 1);
                    ++s;
                }
                // With a count, outputs past the element count stay unwired: 3 outputs on 2
                // elements leave the third open.
                if (!count || o <= e) nodeConnect(join, 1, 0, compound, o, 0);
            } else {
                if (!count || o <= e) nodeConnect(split, std::min(s, e), 0, compound, o, 0);
                ++s;
            }
        }
        placeCompoundNode(compound, x, y, 1, n);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    MExpression outputs;
};

class BusSelectorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        int n = dimensions[P_OUT].size();
        if (n < 1) return;
        // Separate outputs carry one signal each and are scalar; a mixed output is one vector as
        // long as the list of names.
        if (settingText(*this, "MixedOutput", "off") == "off") {
            for (int o = 0; o < n; ++o) dimensions[P_OUT].elementAt(o) = scalarDimensions;
            return;
        }
        std::string signals = settingText(*this, "OutputSignals", "signal1,signal2");
        int names = 1 + int(std::count(signals.begin(), signals.end(), ','));
        setOutputDimensions(*this, names == 1 ? scalarDimensions : DimensionPair(1, names));
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "Bus Selector";
        std::string signals = settingText(*this, "OutputSignals", "signal1,signal2");
        bool mixed = settingText(*this, "MixedOutput", "off") != "off";
        int n = std::min(1 + int(std::count(signals.begin(), signals.end(), ',')), kMaxPortCount);
        // Item k's element number: the first run of digits from where the
        // scan stands; a name without digits fills no slot.
        std::vector<int> number(size_t(n), 0);
        int slot = 0, most = 0;
        // For "signal2,signal5" the slots become 2 and 5 and most becomes 5. After a number the
        // scan jumps past the next comma, so further digits in the same name are ignored.
        for (size_t i = 0; i < signals.size() && slot < n;) {
            if (!std::isdigit(static_cast<unsigned char>(signals[i]))) {
                ++i;
                continue;
            }
            long value = 0;
            // The cap is applied at each digit, so a long run of digits cannot overflow the value.
            while (i < signals.size() && std::isdigit(static_cast<unsigned char>(signals[i])))
                value = std::min(value * 10 + (signals[i++] - '0'), long(kMaxPortCount));
            number[size_t(slot++)] = int(value);
            most = std::max(most, int(value));
            size_t comma = signals.find(',', i);
            i = comma == std::string::npos ? signals.size() : comma + 1;
        }
        int outputs = mixed ? 1 : n;
        DimensionPair d = knownInput(*this);
        // The largest number picked counts toward the width, so an input of unknown size can still
        // be split far enough; max keeps it at 1 when no name had a number.
        DimensionPair l = DimensionPair::combine(d, DimensionPair(1, std::max(most, 1)));
        bool vector = elementWise(l);
        int elements = vector ? l.elementCount() : 1;
        Node *compound = makeCompoundNode(error, "Bus\nSelector", x, y, 1, outputs);
        Node *split = nullptr;
        if (vector) {
            split = makePlainNode("vecToScalar", 100, 200, 1, error, compound, elements);
            nodeConnect(compound, 1, 1, split, 1, 1);
        }
        bool logged = false;
        auto unconnected = [&](int k) {
            ConversionLog().writeFormat(" - Bus Selector at (%d, %d): could not connect outport %d\r\n", x, y, k);
            logged = true;
        };
        // Callers have to make sure that the input was split, as split is null otherwise. Number
        // 0, from a slot left unfilled, and numbers beyond the splitter are reported instead of
        // wired. The side is 0 for the compound's own output and 1 for an input of the join.
        auto pick = [&](int k, Node *to, int tab) {
            int e = number[size_t(k - 1)];
            if (e > 0 && e <= elements) nodeConnect(split, e, 0, to, tab, to == compound ? 0 : 1);
            else unconnected(k);
        };
        if (mixed && n > 1) {
            Node *join = makeNodeWithParams("scalarToVec", 400, 200, n, textf("1;%d", n).c_str(), error, compound);
            nodeConnect(join, 1, 0, compound, 1, 0);
            if (vector)
                for (int k = 1; k <= n; ++k) pick(k, join, k);
        } else if (mixed) {
            // The text "empty" leaves the output unwired without reporting it as a failure.
            if (vector && signals != "empty") pick(1, compound, 1);
            else if (!vector) nodeConnect(compound, 1, 1, compound, 1, 0);
        } else if (vector) {
            for (int k = 1; k <= n; ++k) pick(k, compound, k);
        } else {
            nodeConnect(compound, 1, 1, compound, 1, 0);
        }
        // The log names the ports; the label puts the wanted signals into the compound itself, for
        // whoever wires it by hand.
        if (logged)
            makeLabelNode(100, 340, textf("Outport(s) must be wired\nSelected signals: %s", signals.c_str()).c_str(),
                          error, compound);
        placeCompoundNode(compound, x, y, 1, outputs);
        nativeBlock = compound;
        applyOrientation();
    }
};

class AssignmentConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        passThroughDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "Assignment";
        std::string type = settingText(*this, "InputType", "Vector");
        std::string elementSource = settingText(*this, "ElementSrc", "Internal");
        std::string rowSource = settingText(*this, "RowSrc", "Internal");
        std::string elementsText, rowsText;
        DimensionPair ignored;
        readParameterText(elementsText, ignored, "Elements", "1");
        readParameterText(rowsText, ignored, "Rows", "1");
        // This form is used just for the comparison with "-1"; the text written into the node is
        // the other one.
        std::string elementsInline = resolveVariables(elementsText, true);
        elementsText = resolveVariables(elementsText, false);
        rowsText = resolveVariables(rowsText, false);
        DimensionPair d = knownInput(*this);
        if (!elementWise(d)) d = scalarDimensions;
        int n = d.elementCount(), inputs = ports[P_IN];
        Node *compound = makeCompoundNode(error, "U1->Y\nU2->Y(E)", x, y, inputs, 1);
        Node *split = makePlainNode("vecToScalar", 50, 20, 1, error, compound, n);
        nodeConnect(compound, 1, 1, split, 1, 1);
        Node *join = makeNodeWithParams("scalarToVec", 650, 50, n, shapeText(d).c_str(), error, compound);
        nodeConnect(join, 1, 0, compound, 1, 0);
        if (type == "Vector") {
            if (elementSource == "Internal") {
                Node *index = makeParameterNode(error, elementsText.c_str(), compound, 50, 320, "Elements:", false);
                // The value -1 selects all elements: the second input drives every input of the
                // join, and the first input's elements are not used.
                if (elementsInline == "-1")
                    for (int i = 1; i <= n; ++i) nodeConnect(compound, 2, 1, join, i, 1);
                else
                    selectElements(compound, index, split, join, n, error);
            } else {
                // selectElements takes its index from output 1 of a node, which the compound's
                // third input is not, so a wire node stands between.
                Node *wire = makePlainNode("wirePositioner", 50, 220, 1, error, compound, 1);
                nodeConnect(compound, 3, 1, wire, 1, 1);
                selectElements(compound, wire, split, join, n, error);
            }
        } else if (rowSource == "Internal") {
            makeParameterNode(error, rowsText.c_str(), compound, 50, 320, "Rows:", false);
        }
        placeCompoundNode(compound, x, y, inputs, 1);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    // Element i of the output is the second input where the index equals
    // i, else element i of the first input.
    void selectElements(Node *compound, Node *index, Node *split, Node *join, int n, const char *error) {
        // Made once and shared by the comparisons; the conversion to int lets the index be
        // compared with whole numbers.
        Node *convert = makeNodeWithParams("convert", 130, 320, 1, "int", error, compound);
        nodeConnect(index, 1, 0, convert, 1, 1);
        for (int i = 1; i <= n; ++i) {
            int row = 70 + 50 * (i - 1);
            Node *k = makeNodeWithParams("const", 400, row, 0, textf("%d", i).c_str(), error, compound);
            Node *equal = makeNodeWithPortChars("==", 450, row, 2, "lr", error, compound);
            Node *merge = makeNodeWithPortChars("merge", 550, row, 3, "btf", error, compound);
            nodeConnect(k, 1, 0, equal, 1, 1);
            nodeConnect(convert, 1, 0, equal, 2, 1);
            // Input 1 of the merge decides between inputs 2 and 3. With n of 3 and an index of 2,
            // the output is element 1, the second input, element 3.
            nodeConnect(equal, 1, 0, merge, 1, 1);
            nodeConnect(compound, 2, 1, merge, 2, 1);
            nodeConnect(split, i, 0, merge, 3, 1);
            nodeConnect(merge, 1, 0, join, i, 1);
        }
    }
};

const ConverterRegistration demuxRegistration({"Demux"}, makeConverter<DemuxConverter>);
const ConverterRegistration busSelectorRegistration({"BusSelector"}, makeConverter<BusSelectorConverter>);
const ConverterRegistration assignmentRegistration({"Assignment"}, makeConverter<AssignmentConverter>);

} // namespace

} // namespace mdl
