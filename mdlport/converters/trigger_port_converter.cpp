// The TriggerPort of a triggered subsystem: a compound "T" marking the port
// (passing the trigger signal on when the port shows it), and the trigger
// adapter the subsystem's generator wires in front of the subsystem, which
// turns the trigger signal into pulses on the chosen edges.
#include "mdlport/converters/converter_texts.h"
#include "mdlport/framework/system_generation.h"

namespace mdl {

namespace {

// Works in two stages. generate makes the "T" compound and leaves a pointer to this converter in
// ControlPorts. makeTriggerAdapter then builds the edge logic for the subsystem, sized by the
// dimensions that analyse stored on input 1.
class TriggerPortConverter : public LeafBlockConverter, public TriggerAdapterMaker {
  public:
    TriggerPortConverter() {
        ports[P_IN] = 1;
        ports[P_OUT] = 1;
    }

    void registerInContainer() override {
        // Without an enclosing system the cast gives null and no port is marked. The count is set
        // to 1 rather than raised, so registering again cannot add a second trigger input.
        if (auto *system = dynamic_cast<BlockConverter *>(SystemContainer::instance().currentSystem()))
            system->ports[P_TRIGGER] = 1;
        LeafBlockConverter::registerInContainer();
    }

    bool queryKind(int code) override {
        // Answers as a source because its dimensions come from the enclosing system's trigger
        // input, not from a block wired to its own input.
        return code == KIND_SOURCE || code == 10 || code == 14 || BlockConverter::queryKind(code);
    }

    void analyse(int, int systemIndex) override {
        ++analysisCount;
        SystemContainer &container = SystemContainer::instance();
        DimensionPair d = unknownDimensions;
        // Stays unknown unless the index names a system that has a trigger entry.
        if (systemIndex >= 0 && systemIndex < container.count())
            if (auto *system = dynamic_cast<BlockConverter *>(container.item(systemIndex)))
                if (system->dimensions[P_TRIGGER].size() > 0) {
                    d = system->dimensions[P_TRIGGER].elementAt(0);
                    if (d == emptyDimensions) d = unknownDimensions;
                }
        // Both sides get the same dimensions: the output for the blocks reading the signal, the
        // input for makeTriggerAdapter.
        if (dimensions[P_OUT].size() > 0) dimensions[P_OUT].elementAt(0) = d;
        if (dimensions[P_IN].size() > 0) dimensions[P_IN].elementAt(0) = d;
    }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Trigger";
        int show = settingText(*this, "ShowOutputPort", "off") == "on" ? 1 : 0;
        std::string type = settingText(*this, "TriggerType", "rising");
        Node *c = makeCompoundNode(error, "T", x, y, show, show);
        makeLabelNode(100, 30, textf("This block was generated to mark a %s tirgger", type.c_str()).c_str(), error,
                      c);
        if (show) {
            Node *pass = makeNodeWithParams("gain", 300, 300, 1, "1", error, c);
            // Each end of a connection is a node, a port number and 1 for an input or 0 for an
            // output. Seen from inside, the compound's own input feeds the gain of 1, which passes
            // the signal on unchanged.
            nodeConnect(c, 1, 1, pass, 1, 1);
            nodeConnect(pass, 1, 0, c, 1, 0);
        }
        placeCompoundNode(c, x, y, show, show);
        nativeBlock = c;
        ControlPorts &control = ControlPorts::instance();
        // The port is recorded only when "T" has pins to wire, while the converter is recorded
        // either way, since the edge logic is needed without a shown port too.
        if (show) control.triggerPort = c;
        control.triggerConverter = this;
        applyOrientation();
    }

    Node *makeTriggerAdapter() override {
        const char *error = "Adapter for Trigger";
        std::string type = settingText(*this, "TriggerType", "rising");
        DimensionPair d = knownInput(*this);
        bool vector = elementWise(d);
        int n = vector ? d.elementCount() : 1;
        Node *adapter = makeCompoundNode(error, "T", 60, 70, 1, 1);
        Node *split = nullptr, *any = nullptr;
        // A vector trigger is split into n scalars, each with its own edge chain, and the "or"
        // fires when one of them does.
        if (vector) {
            split = makePlainNode("vecToScalar", 50, 200, 1, error, adapter, n);
            any = makePlainNode("or", 400, 100, n, error, adapter, 1);
            nodeConnect(adapter, 1, 1, split, 1, 1);
            nodeConnect(any, 1, 0, adapter, 1, 0);
        }
        for (int i = 1; i <= n; ++i) {
            // Cascades the chains: the third starts at 150 - 10 = 140 across and 50 + 100 = 150
            // down.
            int cx = 150 - 5 * (i - 1), cy = 50 + 50 * (i - 1);
            Node *first, *last;
            if (type == "function-call") {
                first = last = makePlainNode("wirePositioner", cx, cy, 1, error, adapter, 1);
            } else {
                // The chains below count on +1 for an upward and -1 for a downward crossing of 0.
                // "either" takes the absolute value, so both become 1; "rising" limits to 0..1, so
                // -1 becomes 0.
                first = makeNodeWithParams("crossDetect", cx, cy, 1, "0", error, adapter);
                if (type == "either") {
                    last = makePlainNode("abs", cx + 80, cy, 1, error, adapter, 1);
                    nodeConnect(first, 1, 0, last, 1, 1);
                } else if (type == "rising") {
                    last = makeNodeWithParams("limit", cx + 80, cy, 1, "0;1", error, adapter);
                    nodeConnect(first, 1, 0, last, 1, 1);
                } else {
                    // Reached by every remaining type text. The limit turns +1 into 0 and keeps
                    // -1, which abs then makes a pulse of 1.
                    Node *negative = makeNodeWithParams("limit", cx + 80, cy, 1, "-1;0", error, adapter);
                    nodeConnect(first, 1, 0, negative, 1, 1);
                    last = makePlainNode("abs", cx + 130, cy, 1, error, adapter, 1);
                    nodeConnect(negative, 1, 0, last, 1, 1);
                }
            }
            if (vector) {
                nodeConnect(split, i, 0, first, 1, 1);
                nodeConnect(last, 1, 0, any, i, 1);
            } else {
                nodeConnect(adapter, 1, 1, first, 1, 1);
                nodeConnect(last, 1, 0, adapter, 1, 0);
            }
        }
        placeCompoundNode(adapter, 60, 70, 1, 1);
        return adapter;
    }
};

const ConverterRegistration triggerPortRegistration({"TriggerPort"}, makeConverter<TriggerPortConverter>);

} // namespace

} // namespace mdl
