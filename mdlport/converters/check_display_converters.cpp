// Blocks that compute no output signal: the ActionPort marker of an action
// subsystem, the Assertion (a native error at a zero input), the
// Auto-Scale Graph (a native plot) and the model-information block (a
// label).
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// Converts blocks that have no output signal, so the shared analyse() only counts the pass and
// sets no sizes. Each derived converter does its work in generate(), which leaves a compound or a
// label in nativeBlock. The action port also acts earlier, at registration, when it marks the
// system around it. The assertion and the graph split a vector input into scalars, since their
// native checks and plot pins are wired one element at a time.
class NoDimensionConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }
};

class ActionPortConverter : public NoDimensionConverter {
  public:
    ActionPortConverter() { ports[P_IN] = 1; }

    void registerInContainer() override {
        // The model root has no action input to give.
        auto *system = dynamic_cast<BlockConverter *>(SystemContainer::instance().currentSystem());
        // The port goes on the enclosing system, not on this marker, so the current system must
        // still be the one that contains it. A negative owner denotes the root, which is left
        // alone.
        if (system && system->owner >= 0) system->ports[P_IFACTION] = 1;
        LeafBlockConverter::registerInContainer();
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        // A damaged file may draw lines into the marker: it takes them.
        int lines = ports[P_ENABLE] + ports[P_TRIGGER] + ports[P_LCONN] + ports[P_IFACTION];
        // The P_IN port set in the constructor is not part of this sum, so an ordinary marker
        // becomes a compound without pins.
        int inputs = lines > 0 ? nativeInputCount(*this) : 0;
        Node *c = makeCompoundNode("ActionPort", "A", x, y, inputs, 0);
        makeLabelNode(100, 30, "This block was generated to mark an action port", "ActionPort", c);
        placeCompoundNode(c, x, y, inputs, 0);
        nativeBlock = c;
        applyOrientation();
    }
};

// Compares the input with 0 and feeds the result to a native error block, one such row per
// element, so a single zero element is enough to raise the error.
class AssertionConverter : public NoDimensionConverter {
  public:
    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "Assertion";
        bool enabled = settingText(*this, "Enabled", "on") == "on";
        std::string callback = getParameter("AssertionFailFunction");
        DimensionPair d = knownInput(*this);
        // Unknown or oversized inputs are treated as one scalar line.
        if (!elementWise(d)) d = scalarDimensions;
        Node *c = makeCompoundNode(error, "assert", x, y, 1, 0);
        setNodeName(c, "assert");
        if (!callback.empty())
            makeLabelNode(100, 50, textf("This assertion block has a callback function: %s.", callback.c_str()).c_str(),
                          error, c);
        makeLabelNode(100, 450, "If the input pin is not connected the assertion block has been disabled", error, c);
        // Builds one check and returns its comparison block with pin 2 still open, for the caller
        // to wire the signal to.
        auto row = [&](int ry) {
            Node *zero = makeNodeWithParams("const", 200, ry, 0, "0", error, c);
            Node *equal = makeNodeWithPortChars("==", 300, ry, 2, "lr", error, c);
            Node *stop = makePlainNode("error", 400, ry, 1, error, c, 0);
            nodeConnect(zero, 1, 0, equal, 1, 1);
            nodeConnect(equal, 1, 0, stop, 1, 1);
            return equal;
        };
        if (d.isNonScalar()) {
            int n = d.elementCount();
            Node *split = makePlainNode("vecToScalar", 50, 20, 1, error, c, n);
            // A disabled assertion keeps its complete check and lacks only this wire, so drawing
            // it by hand enables the block again.
            if (enabled) nodeConnect(c, 1, 1, split, 1, 1);
            // Rows are 50 apart: element 3 is checked at height 70 + 50 * 2 = 170.
            for (int i = 1; i <= n; ++i) nodeConnect(split, i, 0, row(70 + 50 * (i - 1)), 2, 1);
        } else {
            Node *equal = row(100);
            if (enabled) nodeConnect(c, 1, 1, equal, 2, 1);
        }
        placeCompoundNode(c, x, y, 1, 0);
        nativeBlock = c;
        applyOrientation();
    }
};

class AutoScaleGraphConverter : public NoDimensionConverter {
  public:
    bool queryKind(int code) override { return code == KIND_SINK || BlockConverter::queryKind(code); }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Auto Scale Graph";
        DimensionPair d = knownInput(*this);
        if (!elementWise(d)) d = scalarDimensions;
        int n = d.isNonScalar() ? d.elementCount() : 1;
        Node *c = makeCompoundNode(error, "______\n| scope |\n-----------", x, y, 1, 0);
        // The plot has at least 8 inputs and grows with the signal: 3 elements leave five pins
        // open, 12 elements give 12 pins.
        Node *plot = makePlainNode("plot", 200, 200, std::max(8, n), error, c, 0);
        if (d.isNonScalar()) {
            Node *split = makePlainNode("vecToScalar", 100, 180, 1, error, c, n);
            nodeConnect(c, 1, 1, split, 1, 1);
            for (int i = 1; i <= n; ++i) nodeConnect(split, i, 0, plot, i, 1);
        } else {
            nodeConnect(c, 1, 1, plot, 2, 1);
        }
        placeCompoundNode(c, x, y, 1, 0);
        nativeBlock = c;
        applyOrientation();
    }
};

class CMBlockConverter : public NoDimensionConverter {
  public:
    void generate() override {
        FilterStatusAccess().countConverted();
        std::string text = unescapeText(getParameter("MaskDisplayString"));
        // The label itself is the native block. It gets no parent compound, unlike the labels
        // above, and so stands directly at the block's position.
        nativeBlock = makeLabelNode(x, y, text.c_str(), "Model Info", nullptr);
    }
};

const ConverterRegistration actionPort({"ActionPort"}, makeConverter<ActionPortConverter>);
const ConverterRegistration assertion({"Assertion"}, makeConverter<AssertionConverter>);
// The line break is part of the block's name and must stay for the lookup to match.
const ConverterRegistration autoScaleGraph({"Auto-Scale\nGraph"}, makeConverter<AutoScaleGraphConverter>);
const ConverterRegistration cmBlock({"CMBlock"}, makeConverter<CMBlockConverter>);

} // namespace

} // namespace mdl
