// The sinks without a one-to-one native block: To File becomes an "export",
// To Workspace a named "variable" with a "plot", XY Graph a "plot" fed with
// x and y, each inside a compound with labels and log lines on what to set
// by hand; a Terminator makes nothing.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// Turns sink blocks into native nodes in two steps: analyse only counts its calls, and generate
// does the building. The converters that build something count a partial conversion, make a
// compound, create the inner nodes with that compound as parent and wire them from its input
// inwards. They all finish in the same order: placeCompoundNode, then nativeBlock, then
// applyOrientation. The classes sit in an unnamed namespace, so other code reaches them through
// the registration constants at the end, which tie block type names to factories.
class ToFileConverter : public SinkConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "To File";
        std::string file = settingText(*this, "Filename", "untitled.mat"),
                    variable = settingText(*this, "MatrixName", "ans"),
                    decimation = parameterText(*this, "Decimation", "1"),
                    sampleTime = parameterText(*this, "SampleTime", "-1");
        DimensionPair d = knownInput(*this);
        bool vector = elementWise(d);
        // The number of scalar wires inside the compound: a three-element input gives n = 3, so
        // 'export' gets three inputs and the splitter three outputs. Anything not handled element
        // by element uses one.
        int n = vector ? d.elementCount() : 1;
        Node *c = makeCompoundNode(error, "To File", x, y, 1, 0);
        Node *out = makePlainNode("export", 300, 200, n, error, c, 0);
        makeLabelNode(100, 50, "SIMULINK's 'To File' block parameters", error, c);
        makeLabelNode(100, 80,
                      textf("Filename: %s\nVariable name: %s\nDecimation: %s\nSample time: %s", file.c_str(),
                            variable.c_str(), decimation.c_str(), sampleTime.c_str())
                          .c_str(),
                      error, c);
        makeLabelNode(100, 160, "Use these parameters to set up the 'export' block manually", error, c);
        if (vector) {
            Node *split = makePlainNode("vecToScalar", 100, 190, 1, error, c, n);
            // The third and sixth arguments of nodeConnect give the side of the port: 1 is an
            // input, 0 an output. The compound's own input is named as the source here, which
            // brings the outer signal inside.
            nodeConnect(c, 1, 1, split, 1, 1);
            // Port numbers start at 1, so element i leaves the splitter at output i and enters
            // 'export' at input i.
            for (int i = 1; i <= n; ++i) nodeConnect(split, i, 0, out, i, 1);
        } else {
            Node *wire = makePlainNode("wirePositioner", 100, 220, 1, error, c, 1);
            nodeConnect(c, 1, 1, wire, 1, 1);
            nodeConnect(wire, 1, 0, out, 1, 1);
        }
        placeCompoundNode(c, x, y, 1, 0);
        nativeBlock = c;
        applyOrientation();
        ConversionLog log;
        log.writeFormat(" - export at (%d, %d) while generating %s\r\n", 300, 200, error);
        log.writeFormat("   Filename: %s\r\n   Variable name: %s\r\n   Decimation: %s\r\n   Sample time: %s\r\n",
                        file.c_str(), variable.c_str(), decimation.c_str(), sampleTime.c_str());
        log.write("   Use these parameters to set up the 'export' block manually\r\n");
    }
};

// Puts the named 'variable' in series: the compound's input feeds it and the plot is fed from its
// output. It writes no log lines; the label inside the compound is the only hint to the user.
class ToWorkspaceConverter : public SinkConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "To Workspace";
        std::string variable = settingText(*this, "VariableName", "simout");
        DimensionPair d = knownInput(*this);
        bool vector = elementWise(d);
        int n = vector ? d.elementCount() : 1;
        Node *c = makeCompoundNode(error, "To Workspace", x, y, 1, 0);
        Node *named = makeNodeWithParams("variable", 100, 100, 1, variable.c_str(), error, c);
        nodeConnect(c, 1, 1, named, 1, 1);
        makeLabelNode(100, 400,
                      "If you really want to take this value back to Matlab space,\nuse a Matlab Write "
                      "Variable block from Blocks -> Matlab Interface",
                      error, c);
        // At least eight inputs, more only for wider vectors: n = 3 gives 8 and n = 12 gives 12,
        // so the loop below always finds an input for element i.
        Node *plot = makePlainNode("plot", 350, 200, std::max(n, 8), error, c, 0);
        if (vector) {
            Node *split = makePlainNode("vecToScalar", 300, 200, 1, error, c, n);
            nodeConnect(named, 1, 0, split, 1, 1);
            for (int i = 1; i <= n; ++i) nodeConnect(split, i, 0, plot, i, 1);
        } else {
            // A single value goes to plot input 2, while a vector fills the inputs from 1 upwards.
            nodeConnect(named, 1, 0, plot, 2, 1);
        }
        placeCompoundNode(c, x, y, 1, 0);
        nativeBlock = c;
        applyOrientation();
    }
};

// The only compound here with two inputs. Its label and log lines tell the user which plot
// settings remain to be made by hand.
class XYGraphConverter : public SinkConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "XYGraph";
        Node *c = makeCompoundNode(error, "______\n| scope |\n-----------", x, y, 2, 0);
        Node *plot = makePlainNode("plot", 200, 200, 8, error, c, 0);
        applyNodeScript(plot, "pax=1\npf=H\npf=x\ncEOF");
        makeLabelNode(50, 50, "Set up the plot block manually\nClick the 'XYplot' checkbox", error, c);
        // The two compound inputs go to plot inputs 2 and 4, not to neighbouring ones; keep these
        // numbers when changing the wiring.
        nodeConnect(c, 1, 1, plot, 2, 1);
        nodeConnect(c, 2, 1, plot, 4, 1);
        ConversionLog log;
        log.writeFormat(" - plot at (%d, %d) while generating %s\r\n", 200, 200, error);
        log.write("   Mark the 'XY Plot checkbox and put 2 as the 'X axis' value\r\n");
        placeCompoundNode(c, x, y, 2, 0);
        nativeBlock = c;
        applyOrientation();
    }
};

// Counts as fully converted although no node is made; nativeBlock is left untouched.
class TerminatorConverter : public SinkConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }
    void generate() override { FilterStatusAccess().countConverted(); }
};

// Constructed during static initialisation; both spellings of the type name lead to the same
// factory.
const ConverterRegistration toFileRegistration({"To File", "ToFile"}, makeConverter<ToFileConverter>);
const ConverterRegistration toWorkspaceRegistration({"To Workspace", "ToWorkspace"},
                                                    makeConverter<ToWorkspaceConverter>);
const ConverterRegistration xyGraphRegistration({"XY Graph", "XY scope."}, makeConverter<XYGraphConverter>);
const ConverterRegistration terminatorRegistration({"Terminator"}, makeConverter<TerminatorConverter>);

} // namespace

} // namespace mdl
