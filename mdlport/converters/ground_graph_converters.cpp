// Blocks with little or no native counterpart: Ground (a zero constant),
// Graph (a native plot), and the Function-Call Generator and If, which
// become placeholders explaining what the Simulink block did.
#include "mdlport/converters/converter_texts.h"

#include <algorithm>

namespace mdl {

namespace {

// Turns four Simulink block types into native nodes in two passes. The analyse pass counts its
// runs and, for Ground and the Function-Call Generator, gives the output scalar dimensions. The
// generate pass then counts the block as partial, converted or placeholder, builds its nodes and
// stores the topmost one in nativeBlock before applyOrientation runs. Ground becomes one plain
// node, while the other three become a compound at the block's own position. The registration
// objects at the end tie each block type name to its converter.
class GroundConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        scalarOutputDimensions(*this);
    }
    void generate() override {
        FilterStatusAccess().countPartial();
        nativeBlock = makeNodeWithParams("const", x, y, 0, "0", "Ground", nullptr);
        ConversionLog().writeFormat(
            " - Ground at (%d, %d) was implemented via a 'const' block. Check that the constant dimension is correct\r\n",
            x, y);
        applyOrientation();
    }
};

class GraphConverter : public SinkConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }
    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Graph";
        DimensionPair u = knownInput(*this);
        // Input dimensions that fail this test are treated as scalar, so n becomes 1 and the plot
        // is still wired.
        if (!elementWise(u)) u = scalarDimensions;
        int n = u.isNonScalar() ? u.elementCount() : 1;
        Node *c = makeCompoundNode(error, "______\n| scope |\n-----------", x, y, 1, 0);
        // The plot gets at least 8 inputs: a 3-element signal uses inputs 1 to 3 of 8, while a
        // 12-element signal gets 12.
        Node *plot = makePlainNode("plot", 200, 200, std::max(n, 8), error, c, 0);
        if (u.isNonScalar()) {
            Node *split = makePlainNode("vecToScalar", 100, 180, 1, error, c, n);
            // In nodeConnect the number after each port index picks the side: 1 is an input, 0 an
            // output. A compound's own input is therefore the source for the nodes inside it.
            nodeConnect(c, 1, 1, split, 1, 1);
            for (int k = 1; k <= n; ++k) nodeConnect(split, k, 0, plot, k, 1);
        } else {
            nodeConnect(c, 1, 1, plot, 2, 1);
        }
        placeCompoundNode(c, x, y, 1, 0);
        nativeBlock = c;
        applyOrientation();
    }
};

class FunctionCallGeneratorConverter : public SourceConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        scalarOutputDimensions(*this);
    }
    void generate() override {
        FilterStatusAccess().countPlaceholder();
        const char *error = "Function-Call Generator";
        // Both settings stay text and go no further than the labels below, so they have no effect
        // on the simulation.
        std::string period = settingText(*this, "sample_time", "1");
        std::string iterations = settingText(*this, "numberOfIterations", "1");
        Node *c = makeCompoundNode(error, "f()", x, y, 0, 1);
        makeLabelNode(100, 50, textf("This compound block was generated instead of original %s block.", error).c_str(),
                      error, c);
        makeLabelNode(100, 80, textf("Sample time: %s", period.c_str()).c_str(), error, c);
        makeLabelNode(100, 110, textf("Number of iterations: %s", iterations.c_str()).c_str(), error, c);
        makeLabelNode(100, 390,
                      "Original block executes a function-call subsystem\n(for example, a Stateflow state chart "
                      "configured as a function-call system)\nat the rate specified by the block's Sample time "
                      "parameter. ",
                      error, c);
        makeLabelNode(100, 450, "This block is not supported in the current version", error, c);
        // The constant drives the compound's output 1, so blocks connected downstream read 0
        // instead of an unconnected port.
        Node *zero = makeNodeWithParams("const", 400, 200, 0, "0", error, c);
        nodeConnect(zero, 1, 0, c, 1, 0);
        ConversionLog().writeFormat(
            " - Function-Call Generator at (%d, %d) was not implemented. Empty compound block was created instead\r\n", x,
            y);
        placeCompoundNode(c, x, y, 0, 1);
        nativeBlock = c;
        applyOrientation();
    }
};

class IfConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }
    void generate() override {
        FilterStatusAccess().countPlaceholder();
        // The compound copies the block's port counts so that the model's existing lines still
        // find their connectors. Inside there is just a label, and no output is driven.
        Node *c = makeCompoundNode("If", " If \nelse", x, y, ports[P_IN], ports[P_OUT]);
        makeLabelNode(100, 50, "This compound block has been generated instead of the If block.", "If", c);
        ConversionLog().writeFormat(" - empty at (%d, %d) while generating %s\r\n", x, y, "If");
        placeCompoundNode(c, x, y, ports[P_IN], ports[P_OUT]);
        nativeBlock = c;
        applyOrientation();
    }
};

// These objects are built during static initialisation, so a converter is registered without any
// call from elsewhere. The string is the block type name as the model spells it.
const ConverterRegistration ground({"Ground"}, makeConverter<GroundConverter>);
const ConverterRegistration graph({"Graph"}, makeConverter<GraphConverter>);
const ConverterRegistration functionCallGenerator({"Function-Call Generator"},
                                                  makeConverter<FunctionCallGeneratorConverter>);
const ConverterRegistration ifBlock({"If"}, makeConverter<IfConverter>);

} // namespace

} // namespace mdl
