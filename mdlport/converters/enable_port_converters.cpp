// The Enable port of an enabled subsystem: a marker inside the subsystem,
// and the adapters the subsystem's generator puts in front of its compound
// so that it runs while any element of the enable signal is positive.
#include "mdlport/converters/converter_texts.h"
#include "mdlport/framework/system_generation.h"

namespace mdl {

namespace {

// Plays two roles: it converts the marker block inside the subsystem, and generate() then hands
// the object to ControlPorts as the maker of the adapter outside. The size found by analyse()
// links the two.
class EnablePortConverter : public LeafBlockConverter, public EnableAdapterMaker {
  public:
    EnablePortConverter() {
        // The block has an input entry although it acts as a source, because that entry keeps the
        // size of the enable signal for makeEnableAdapter().
        ports[P_IN] = 1;
        ports[P_OUT] = 1;
    }

    bool queryKind(int code) override { return code == KIND_SOURCE || BlockConverter::queryKind(code); }

    void registerInContainer() override {
        SystemContainer &container = SystemContainer::instance();
        // Tells the enclosing system that it has an enable input. Without an enclosing
        // BlockConverter the cast gives null and only the normal registration takes place.
        if (auto *system = dynamic_cast<BlockConverter *>(container.currentSystem())) system->ports[P_ENABLE] = 1;
        LeafBlockConverter::registerInContainer();
    }

    void analyse(int, int systemIndex) override {
        ++analysisCount;
        SystemContainer &container = SystemContainer::instance();
        // Stays unknown if the index is out of range, the item is no BlockConverter, or the system
        // has no enable size yet.
        DimensionPair d = unknownDimensions;
        if (systemIndex >= 0 && systemIndex < container.count())
            if (auto *system = dynamic_cast<BlockConverter *>(container.item(systemIndex)))
                if (system->dimensions[P_ENABLE].size() > 0) d = system->dimensions[P_ENABLE].elementAt(0);
        // A size of 0 by 0 has not been filled in, so it is treated as unknown.
        if (d.rows == 0 && d.columns == 0) d = unknownDimensions;
        setOutputDimensions(*this, d);
        // Kept for makeEnableAdapter(), which reads the size from here.
        if (dimensions[P_IN].size() > 0) dimensions[P_IN].elementAt(0) = d;
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Enable";
        bool shown = getParameter("ShowOutputPort") == "on";
        // The marker gets either one input and one output or no connectors at all.
        int n = shown ? 1 : 0;
        Node *compound = makeCompoundNode(error, "E", x, y, n, n);
        makeLabelNode(100, 30, "This block was generated to mark an enable port", error, compound);
        if (shown) {
            Node *pass = makeNodeWithParams("gain", 300, 300, 1, "1", error, compound);
            // Seen from inside, the compound's input is a source with flag 1 and its output a
            // target with flag 0, the reverse of ordinary nodes.
            nodeConnect(compound, 1, 1, pass, 1, 1);
            nodeConnect(pass, 1, 0, compound, 1, 0);
        }
        placeCompoundNode(compound, x, y, n, n);
        nativeBlock = compound;
        ControlPorts &control = ControlPorts::instance();
        // Set only when there is a connector to wire the enable signal to; the converter itself is
        // always announced, since the adapter is needed either way.
        if (shown) control.enablePort = compound;
        control.enableConverter = this;
        applyOrientation();
    }

    // True while any element of the enable signal is greater than 0.
    Node *makeEnableAdapter() override {
        const char *error = "Adapter for Enable";
        DimensionPair d = scalarDimensions;
        if (dimensions[P_IN].size() > 0) d = knownOrScalar(dimensions[P_IN].elementAt(0));
        if (!elementWise(d)) d = scalarDimensions;
        // One comparison per element; an unusable size has become scalar above and gets a single
        // one.
        int n = d.isNonScalar() ? d.elementCount() : 1;
        Node *compound = makeCompoundNode(error, "E", 50, 30, 1, 1);
        Node *split = nullptr, *any = nullptr;
        if (d.isNonScalar()) {
            split = makePlainNode("vecToScalar", 50, 200, 1, error, compound, n);
            nodeConnect(compound, 1, 1, split, 1, 1);
            any = makePlainNode("or", 400, 100, n, error, compound, 1);
            nodeConnect(any, 1, 0, compound, 1, 0);
        }
        // Tests each element against 0 and joins the results. For [-1 0 2] the comparisons give 0,
        // 0, 1 and the "or" gives 1. The position shifts by 50 down and 5 left per element so the
        // nodes do not cover each other.
        for (int k = 1; k <= n; ++k) {
            int ex = 150 - 5 * (k - 1), ey = 50 + 50 * (k - 1);
            Node *zero = makeNodeWithParams("const", ex, ey + 20, 0, "0", error, compound);
            Node *positive = makeNodeWithPortChars(">", ex + 80, ey, 2, "lr", error, compound);
            nodeConnect(zero, 1, 0, positive, 2, 1);
            if (split) {
                nodeConnect(split, k, 0, positive, 1, 1);
                nodeConnect(positive, 1, 0, any, k, 1);
            } else {
                // A scalar needs neither split nor "or": its comparison drives the output
                // directly.
                nodeConnect(compound, 1, 1, positive, 1, 1);
                nodeConnect(positive, 1, 0, compound, 1, 0);
            }
        }
        placeCompoundNode(compound, 50, 30, 1, 1);
        return compound;
    }

    Node *makeEnableTriggerAdapter(Node *outer) override {
        // A subsystem with both ports runs only when both conditions hold.
        return makePlainNode("and", 100, 50, 2, "Enable and Trigger Adapter", outer, 1);
    }
};

const ConverterRegistration enablePort({"EnablePort"}, makeConverter<EnablePortConverter>);

} // namespace

} // namespace mdl
