// Blocks the translator cannot convert: S-Function, Stateflow chart, Switch
// Case, While Iterator and the two linearization triggers become compounds
// with the block's connectors and labels naming what is left to do. Width
// becomes the constant element count of its input.
#include "mdlport/converters/converter_texts.h"

namespace mdl {

namespace {

// Keeps the connectors of an S-Function block but not its behaviour. Nothing here reads the code
// of the function, so analysis can only report unknown output dimensions, and generation records
// the function name and parameters in labels and in the log for whoever writes the logic by hand.
class SFunctionConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        setOutputDimensions(*this, unknownDimensions);
    }

    void generate() override {
        // The block is counted as partial, as Width is; the Stateflow, While Iterator and
        // PlainPlaceholder blocks are counted as placeholders instead.
        FilterStatusAccess().countPartial();
        const char *error = "S-Function";
        std::string function = settingText(*this, "FunctionName", "system");
        // Unlike FunctionName, which falls back to "system", this text has no default, so an empty
        // result goes into the label and the log line as it is.
        std::string parameters = resolveVariables(getParameter("Parameters"), false);
        int n = ports[P_IN], m = ports[P_OUT];
        Node *c = makeCompoundNode(error, textf("S-Function\n%s", function.c_str()).c_str(), x, y, n, m);
        makeLabelNode(100, 50, "This compound block was generated to implement a user-defined function.",
                      error, c);
        makeLabelNode(100, 80, textf("S-Function name: %s", function.c_str()).c_str(), error, c);
        makeLabelNode(100, 110, textf("Function parametr(s): %s", parameters.c_str()).c_str(), error, c);
        makeLabelNode(100, 140,
                      "The S-function named as the S-function name parameter can be\na SIMULINK graphical "
                      "model or an M-file or MEX-file written as an S-function.",
                      error, c);
        makeLabelNode(100, 190, "You have to implement S-function logic here.", error, c);
        // Wires each input connector straight to the output connector of the same number, as far
        // as both exist. With 3 inputs and 2 outputs, inputs 1 and 2 are passed through and input
        // 3 stays open. In nodeConnect the flag 1 marks the input side and 0 the output side, and
        // ports count from 1.
        for (int i = 1; i <= std::min(n, m); ++i) nodeConnect(c, i, 1, c, i, 0);
        ConversionLog log;
        log.writeFormat(" - empty at (%d, %d) while generating %s\r\n", x, y, error);
        log.writeFormat("   Implement the '%s' S-function with parameter(s) %s\r\n", function.c_str(),
                        parameters.c_str());
        placeCompoundNode(c, x, y, n, m);
        nativeBlock = c;
        applyOrientation();
    }
};

// Stands in for a chart with an empty compound that is only labelled and logged. Unlike the
// S-Function compound, it has no wires between its connectors.
class StateflowConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        // Marks the outputs one by one, so a chart without output ports passes through here
        // unchanged.
        for (int i = 0; i < dimensions[P_OUT].size(); ++i) dimensions[P_OUT].elementAt(i) = unknownDimensions;
    }

    void generate() override {
        FilterStatusAccess().countPlaceholder();
        const char *error = "Stateflow";
        // The same two counts must go to makeCompoundNode and placeCompoundNode. They come from
        // the native count helpers here, while the S-Function and While Iterator converters read
        // the ports array directly.
        int n = nativeInputCount(*this), m = nativeOutputCount(*this);
        std::string shown = unescapedName();
        Node *c = makeCompoundNode(error, "Stateflow\ndiagram", x, y, n, m);
        makeLabelNode(100, 50, "This compound block was generated instead of Stateflow diagram.", error, c);
        makeLabelNode(100, 80, textf("Stateflow diagram name: %s", shown.c_str()).c_str(), error, c);
        ConversionLog().writeFormat(" - empty compound at (%d, %d) instead of Stateflow diagram: %s\r\n", x,
                                    y, shown.c_str());
        placeCompoundNode(c, x, y, n, m);
        nativeBlock = c;
        applyOrientation();
    }
};

// One labelled parameter of a placeholder: its name, default and label.
struct LabelledParameter {
    const char *name;
    const char *defaultText;
    // A printf format with exactly one %s, which build fills with the text of the setting.
    const char *label;
};

// Preserves the loop settings as text only: they appear once as labels inside the compound and
// once in the log, and no node acts on them. Analysis leaves the dimensions untouched.
class WhileIteratorConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }

    void generate() override {
        FilterStatusAccess().countPlaceholder();
        const char *error = "While Iterator";
        // The last argument of each call is the default text. All values stay strings, since they
        // are only printed; a MaxIters of -1 therefore needs no special handling.
        std::string iterations = settingText(*this, "MaxIters", "5"),
                    type = settingText(*this, "WhileBlockType", "while"),
                    reset = settingText(*this, "ResetStates", "held"),
                    port = settingText(*this, "ShowIterationPort", "off"),
                    output = settingText(*this, "OutputDataType", "int32");
        Node *c = makeCompoundNode(error, "while {\n  ...\n}", x, y, ports[P_IN], ports[P_OUT]);
        makeLabelNode(100, 50, "This compound block was generated instead of the WhileIterator block.", error,
                      c);
        makeLabelNode(100, 80,
                      textf("Maximum number of iterations (-1 for unlimited): %s", iterations.c_str()).c_str(),
                      error, c);
        makeLabelNode(100, 110, textf("While loop type: %s", type.c_str()).c_str(), error, c);
        makeLabelNode(100, 140, textf("States when starting: %s", reset.c_str()).c_str(), error, c);
        makeLabelNode(100, 170, textf("Show iteration number port: %s", port.c_str()).c_str(), error, c);
        makeLabelNode(100, 200, textf("Output data type: %s", output.c_str()).c_str(), error, c);
        ConversionLog log;
        log.writeFormat(" - empty at (%d, %d) while generating %s\r\n", x, y, error);
        log.writeFormat("   Parameters: Maximum number of iterations (-1 for unlimited) = %s;\r\n",
                        iterations.c_str());
        log.writeFormat("               While loop type = %s; States when starting = %s\r\n", type.c_str(),
                        reset.c_str());
        log.writeFormat("               Show iteration number port = %s; Output data type = %s\r\n",
                        port.c_str(), output.c_str());
        placeCompoundNode(c, x, y, ports[P_IN], ports[P_OUT]);
        nativeBlock = c;
        applyOrientation();
    }
};

// Switch Case and the linearization triggers: the compound, its first
// label, two parameter labels and one log line of them when the block has
// parameters.
class PlainPlaceholder : public LeafBlockConverter {
  public:
    // Only the counter changes; the dimensions of these blocks stay as they were before analysis.
    void analyse(int, int) override { ++analysisCount; }

  protected:
    // Shared body of the three subclasses, which differ only in the arguments. Pass either null
    // for both parameters and logFormat, or a table of exactly two entries together with a format
    // holding two %s in the order of the table.
    void build(const char *compoundName, const char *display, int inputs, int outputs,
               const LabelledParameter *parameters, const char *logFormat) {
        FilterStatusAccess().countPlaceholder();
        // The names are easily confused: display goes where the other converters pass their error
        // name, and compoundName is the caption drawn on the block, line breaks included.
        Node *c = makeCompoundNode(display, compoundName, x, y, inputs, outputs);
        makeLabelNode(100, 50, textf("This compound block was generated instead of the %s block.", display).c_str(),
                      display, c);
        // Kept outside the loop because the log line below needs both texts after the labels are
        // made. The size of two is also the number of table entries the loop reads.
        std::string values[2];
        if (parameters)
            for (int i = 0; i < 2; ++i) {
                values[i] = settingText(*this, parameters[i].name, parameters[i].defaultText);
                // The labels follow the heading at y 50 in steps of 30, so the two entries land at
                // y 80 and y 110.
                makeLabelNode(100, 80 + 30 * i, textf(parameters[i].label, values[i].c_str()).c_str(), display, c);
            }
        ConversionLog log;
        log.writeFormat(" - empty at (%d, %d) while generating %s\r\n", x, y, display);
        // Blocks without parameters pass a null format, so this test also keeps that null away
        // from writeFormat.
        if (parameters) log.writeFormat(logFormat, values[0].c_str(), values[1].c_str());
        placeCompoundNode(c, x, y, inputs, outputs);
        nativeBlock = c;
        applyOrientation();
    }
};

class SwitchCaseConverter : public PlainPlaceholder {
  public:
    // Switch Case keeps its own port counts and has no settings to report, so both pointers are
    // null.
    void generate() override { build("Switch\ncase", "Switch Case", ports[P_IN], ports[P_OUT], nullptr, nullptr); }
};

class TimedLinearizationConverter : public PlainPlaceholder {
  public:
    void generate() override {
        // The row order decides which value fills which %s in the log format below; reorder both
        // together.
        static const LabelledParameter parameters[] = {
            {"LinearizationTime", "1", "Linearization time: %s"}, {"SampleTime", "0", "Sample time: %s"}};
        // The compound gets no connectors at all, whatever the ports array holds, since a time
        // setting and not a signal determines the block.
        build(" \nL\n ", "Timed Linearization", 0, 0, parameters,
              "   Parameters: Linearization time = %s; Sample time = %s\r\n");
    }
};

class TriggeredLinearizationConverter : public PlainPlaceholder {
  public:
    void generate() override {
        static const LabelledParameter parameters[] = {{"TriggerType", "rising", "Trigger type: %s"},
                                                       {"SampleTime", "0", "Sample time: %s"}};
        // One input for the trigger signal and no output. The counts are fixed here and not taken
        // from the ports array.
        build(" \nTL\n ", "Triggered Linearization", 1, 0, parameters,
              "   Parameters: Trigger type = %s; Sample time = %s\r\n");
    }
};

// Replaces the block with a constant worked out during conversion. The result is a single number
// whatever the input's shape, so analysis always reports a scalar output.
class WidthConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        scalarOutputDimensions(*this);
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "Width";
        Node *c = makeCompoundNode(error, "Width", x, y, 1, 1);
        // Both tests are needed before elementAt(0): the block may have no input port, or its
        // dimension list may still be empty. In either case the fold below starts from
        // emptyDimensions.
        DimensionPair d = ports[P_IN] > 0 && dimensions[P_IN].size() > 0 ? dimensions[P_IN].elementAt(0)
                                                                         : emptyDimensions;
        // Folding with a scalar first gives elementCount a shape to work on when the input
        // contributes none. An input of three elements yields the constant text "3".
        int w = DimensionPair::combine(scalarDimensions, d).elementCount();
        Node *count = makeNodeWithParams("const", 300, 200, 0, textf("%d", w).c_str(), error, c);
        // Only the output connector is wired. The input connector exists to keep the outer wiring
        // intact, so a later change of signal size in the native diagram does not alter the
        // constant.
        nodeConnect(count, 1, 0, c, 1, 0);
        placeCompoundNode(c, x, y, 1, 1);
        // As in each generate of this file, nativeBlock is assigned before applyOrientation is
        // called; keep that order.
        nativeBlock = c;
        applyOrientation();
    }
};

// These constants register the converters as a side effect of their construction at program start,
// so nothing here refers to them by name. The strings are the block type names, and their spacing
// matters: "SwitchCase" has no space but "Timed Linearization" does.
const ConverterRegistration sFunctionRegistration({"S-Function"}, makeConverter<SFunctionConverter>);
const ConverterRegistration stateflowRegistration({"Stateflow"}, makeConverter<StateflowConverter>);
const ConverterRegistration switchCaseRegistration({"SwitchCase"}, makeConverter<SwitchCaseConverter>);
const ConverterRegistration whileIteratorRegistration({"WhileIterator"}, makeConverter<WhileIteratorConverter>);
const ConverterRegistration timedLinearizationRegistration({"Timed Linearization"},
                                                           makeConverter<TimedLinearizationConverter>);
const ConverterRegistration triggeredLinearizationRegistration({"Triggered Linearization"},
                                                               makeConverter<TriggeredLinearizationConverter>);
const ConverterRegistration widthRegistration({"Width"}, makeConverter<WidthConverter>);

} // namespace

} // namespace mdl
