// Blocks whose native counterpart is a pure sink or a marker that stands
// where the Simulink block stood: Display, DocBlock and For Iterator.
#include "mdlport/framework/converter.h"

#include <string>

namespace mdl {

namespace {

// Nothing to derive: the block has no outputs the lines need sized.
class MarkerConverter : public LeafBlockConverter {
  public:
    // Only the pass is counted and the dimensions stay untouched, so the derived classes need to
    // supply just generate().
    void analyse(int, int) override { ++analysisCount; }
};

// The native display has one input and no output, and it goes directly into the diagram without a
// compound.
class DisplayConverter : public MarkerConverter {
  public:
    void generate() override {
        FilterStatusAccess().countConverted();
        nativeBlock = makePlainNode("display", x, y, 1, "Display", nullptr, 0);
        applyOrientation();
    }
};

class DocBlockConverter : public MarkerConverter {
  public:
    void generate() override {
        FilterStatusAccess().countConverted();
        // No input and no output ports: the compound is a visible marker with nothing wired to it.
        // It still counts as converted, unlike the For Iterator.
        Node *compound = makeCompoundNode("Doc Block", " \nDOC\n ", x, y, 0, 0);
        placeCompoundNode(compound, x, y, 0, 0);
        nativeBlock = compound;
        applyOrientation();
    }
};

// Produces a compound that holds labels and no working blocks. The settings appear twice, as
// labels inside it and as lines in the conversion log.
class ForIteratorConverter : public MarkerConverter {
  public:
    void generate() override {
        FilterStatusAccess().countPlaceholder();
        // An empty parameter text is replaced by the default, so the labels and the log always
        // have a value to show.
        auto setting = [this](const char *name, const char *defaultText) {
            std::string text = getParameter(name);
            return text.empty() ? std::string(defaultText) : text;
        };
        std::string reset = setting("ResetStates", "held");
        std::string source = setting("IterationSource", "internal");
        std::string iterations = setting("NumIters", "5");
        std::string showPort = setting("ShowIterationPort", "off");
        std::string type = setting("OutputDataType", "int32");
        const char *error = "For Iterator";
        // Keeps the port counts of the Simulink block, so its lines still find their ports. The
        // placing call further down must be given the same counts.
        Node *compound = makeCompoundNode(error, "for {\n  ...\n}", x, y, ports[P_IN], ports[P_OUT]);
        // Each format takes exactly one %s. snprintf cuts the line at 1023 characters plus the
        // terminator, so a long setting is shortened and cannot overrun the buffer.
        auto label = [&](int row, const char *format, const std::string &value) {
            char text[1024];
            std::snprintf(text, sizeof text, format, value.c_str());
            makeLabelNode(100, row, text, error, compound);
        };
        label(80, "States when starting: %s", reset);
        label(110, "Source of number of iterations: %s", source);
        label(140, "Number of iterations: %s", iterations);
        label(170, "Show iteration number port: %s", showPort);
        label(200, "Output data type: %s", type);
        ConversionLog log;
        log.writeFormat(" - empty at (%d, %d) while generating %s\r\n", x, y, error);
        // The settings are passed as arguments and not as part of the format, so a percent sign in
        // one of them is printed as it stands.
        log.writeFormat("   Parameters: States when starting = %s; Source of number of iterations = %s;\r\n",
                        reset.c_str(), source.c_str());
        log.writeFormat("               Number of iterations = %s; \r\n", iterations.c_str());
        log.writeFormat("               Show iteration number port = %s; Output data type = %s\r\n",
                        showPort.c_str(), type.c_str());
        placeCompoundNode(compound, x, y, ports[P_IN], ports[P_OUT]);
        nativeBlock = compound;
        applyOrientation();
    }
};

// Each constant ties one Simulink block name to its converter during static initialisation.
const ConverterRegistration display({"Display"}, makeConverter<DisplayConverter>);
const ConverterRegistration docBlock({"DocBlock"}, makeConverter<DocBlockConverter>);
const ConverterRegistration forIterator({"ForIterator"}, makeConverter<ForIteratorConverter>);

} // namespace

} // namespace mdl
