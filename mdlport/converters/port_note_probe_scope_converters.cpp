// Blocks without a native computation of their own: the Outport (a
// subsystem's output, at the top level an empty compound), the Reference
// of a library link that was not resolved, the annotation, the rate
// transition (a pass-through with notes), the probe (constants describing
// the probed signal) and the scope (native plots).
#include "mdlport/converters/converter_texts.h"

#include <algorithm>
#include <cstdlib>

namespace mdl {

namespace {

// A missing Port reads as 1, while text that is not a number gives 0 through atoi. The result is
// unchecked, so both callers test its range before using it as a port count or an index.
int outportNumber(const BlockConverter &block) {
    std::string port = block.getParameter("Port");
    return port.empty() ? 1 : std::atoi(port.c_str());
}

class OutportConverter : public LeafBlockConverter {
  public:
    // Grows the output count of the system being read to the highest port number seen. Inner
    // Outports numbered 1 and 3 leave the count at 3, whichever registers first, because the value
    // is only ever raised. The cast gives null when the current system is not a block, and then
    // nothing is counted.
    void registerInContainer() override {
        int port = outportNumber(*this);
        auto *system = dynamic_cast<BlockConverter *>(SystemContainer::instance().currentSystem());
        if (system && port > system->ports[P_OUT] && port <= kMaxPortCount)
            system->ports[P_OUT] = port;
        LeafBlockConverter::registerInContainer();
    }

    // Not a pure query, despite how it reads: asking for KIND_OUTPUTS_COMPLETE changes the object.
    bool queryKind(int code) override {
        if (code == KIND_SINK || code == KIND_INNER_OUTPORT) return true;
        // The first question is answered false and each later one true, since the flag is set here
        // and this class never clears it. An extra call made just to look would use up the false
        // answer.
        if (code == KIND_OUTPUTS_COMPLETE) {
            bool answer = queried;
            queried = true;
            return answer;
        }
        return BlockConverter::queryKind(code);
    }

    // Copies the size at this block's input to the matching output of the owning subsystem, and
    // remembers the system index that generate depends on.
    void analyse(int, int system) override {
        ++analysisCount;
        // Stored ahead of the early returns, so generate knows the level even when the block has
        // no input size to pass on.
        systemIndex = system;
        int port = outportNumber(*this);
        if (dimensions[P_IN].size() == 0) return;
        SystemContainer &container = SystemContainer::instance();
        // The index is checked before it is used to fetch the owner from the container.
        if (system < 0 || system >= container.count()) return;
        // The subsystem's output follows its inner Outport.
        auto *owner = dynamic_cast<BlockConverter *>(container.item(system));
        // Port numbers start at 1 and array elements at 0, so port 3 writes element 2. The upper
        // test matters because registration ignores ports above kMaxPortCount, which leaves such a
        // port without an element in the owner.
        if (owner && port >= 1 && port <= owner->dimensions[P_OUT].size())
            owner->dimensions[P_OUT].elementAt(port - 1) = dimensions[P_IN].elementAt(0);
    }

    // Needs an earlier analyse call: until then systemIndex is -1, which is handled like a nested
    // block, and no native node is made.
    void generate() override {
        FilterStatusAccess().countConverted();
        // Inside a subsystem the line generation wires the compound's output.
        if (systemIndex != 0) return;
        const char *error = "Outport";
        std::string title = name.empty() ? std::string("Out") : "Out:" + unescapedName();
        // One input and no output: the signal ends here. An unnamed block is titled "Out", a block
        // named speed "Out:speed".
        Node *compound = makeCompoundNode(error, title.c_str(), x, y, 1, 0);
        ConversionLog().writeFormat(" - Outport at (%d, %d): empty compound block was created\r\n",
                                    x, y);
        makeLabelNode(100, 50,
                      "This compound block was generated to implement a system-level outport.",
                      error, compound);
        makeLabelNode(100, 80,
                      "You can implement this block via either the export  or the variable block",
                      error, compound);
        placeCompoundNode(compound, x, y, 1, 0);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    // Set by the first KIND_OUTPUTS_COMPLETE query and kept for the life of the object.
    bool queried = false;
    // Stays -1 until analyse runs. 0 is the top level, the one value for which generate builds a
    // compound.
    int systemIndex = -1;
};

// With the library block unresolved there is nothing to compute sizes or behaviour from, so the
// outputs are marked unknown and the native side is a shell with the right ports and labels naming
// the source.
class ReferenceConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        for (int i = 0; i < dimensions[P_OUT].size(); ++i)
            dimensions[P_OUT].elementAt(i) = unknownDimensions;
    }

    void generate() override {
        FilterStatusAccess().countPlaceholder();
        const char *error = "Reference";
        std::string source = getParameter("SourceBlock"), type = getParameter("SourceType");
        // The same two counts go to the making and the placing of the compound, so the two calls
        // must stay in step.
        int p = nativeInputCount(*this), q = nativeOutputCount(*this);
        Node *compound = makeCompoundNode(error, unescapedName().c_str(), x, y, p, q);
        makeLabelNode(100, 50, "This compound block was generated to implement a Reference block.",
                      error, compound);
        makeLabelNode(100, 80, textf("Source block: %s", source.c_str()).c_str(), error, compound);
        makeLabelNode(100, 110, textf("Source type: %s", type.c_str()).c_str(), error, compound);
        makeLabelNode(
            100, 140,
            "The source block above describes library name and subsystem name in that library",
            error, compound);
        makeLabelNode(100, 190, "You have to implement block functionality here.", error, compound);
        ConversionLog log;
        log.writeFormat(" - empty Reference block at (%d, %d) while generating\r\n", x, y);
        log.writeFormat("   Import the '%s' block from the %s block library\r\n", type.c_str(),
                        source.c_str());
        log.write("   Complete list of block parameters is below. It may contain initial data\n");
        // Writes every stored parameter to the log, because the labels in the compound carry only
        // the source block and its type.
        for (const auto &[key, value] : map)
            log.writeFormat("    p: %s = %s\n", key.c_str(), value.c_str());
        placeCompoundNode(compound, x, y, p, q);
        nativeBlock = compound;
        applyOrientation();
    }
};

// The native form is a bare label without a parent compound, so there are no ports to wire, no
// placing step and no orientation to apply.
class NoteConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }
    void generate() override {
        FilterStatusAccess().countConverted();
        // An annotation's text is kept as its name.
        nativeBlock = makeLabelNode(x, y, unescapedName().c_str(), "Note", nullptr);
    }
};

// Passes the signal through unchanged and records the block's settings as labels. The initial
// condition affects only the output size and a label, not the signal.
class RateTransitionConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // A block without outputs has no size to set, so the helper is skipped.
        if (dimensions[P_OUT].size() > 0)
            parameterOrInputDimensions(*this, {initial.analysedDimensions});
    }

    void generate() override {
        FilterStatusAccess().countPlaceholder();
        parse();
        const char *error = "Rate Transition";
        std::string integrity = settingText(*this, "DataIntegrity", "on");
        std::string deterministic = settingText(*this, "DeterministicTransfer", "on");
        std::string type = settingText(*this, "TransitionType", "Slow to fast");
        std::string initialText = parameterText(*this, "InitCond", "0");
        Node *compound = makeCompoundNode(error, "Rate\nTran", x, y, 1, 1);
        // In these calls the number after each tab picks the side, 1 for inputs and 0 for outputs.
        // Inside a compound its own input tab acts as a source and its output tab as a target, so
        // this one wire joins input 1 to output 1.
        nodeConnect(compound, 1, 1, compound, 1, 0);
        makeLabelNode(
            100, 50,
            textf("This compound block was generated instead of the %s block.", error).c_str(),
            error, compound);
        makeLabelNode(
            100, 80,
            textf("Ensure data integrity during data transfer: %s", integrity.c_str()).c_str(),
            error, compound);
        // The remaining three settings are labelled only while data integrity is on. With it off,
        // the compound shows just the first two labels.
        if (integrity == "on") {
            makeLabelNode(
                100, 110,
                textf("Ensure deterministic data transfer: %s", deterministic.c_str()).c_str(),
                error, compound);
            makeLabelNode(100, 140, textf("Data rate transition: %s", type.c_str()).c_str(), error,
                          compound);
            makeLabelNode(100, 170, textf("Initial condition: %s", initialText.c_str()).c_str(),
                          error, compound);
        }
        ConversionLog().writeFormat(" - empty at (%d, %d) while generating %s\r\n", x, y, error);
        placeCompoundNode(compound, x, y, 1, 1);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    void parse() {
        MExprParser parser;
        parseParameter("InitCond", "0", parser, initial);
    }
    MExpression initial;
};

// Enabled options take output numbers in a fixed order: width, sample time, complex flag,
// dimensions. Both analyse and generate walk that order, so a change in one must be made in the
// other, or sizes would land on the wrong outputs.
class ProbeConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        DimensionArray &out = dimensions[P_OUT];
        if (out.size() == 0) return;
        int next = 0;
        // Fills the next free output and drops sizes beyond the last one, so more enabled options
        // than outputs cannot write past the array.
        auto write = [&](const DimensionPair &d) {
            if (next < out.size()) out.elementAt(next++) = d;
        };
        if (option("ProbeWidth")) write(scalarDimensions);
        if (option("ProbeSampleTime")) write({2, 1});
        if (option("ProbeComplexSignal")) write(scalarDimensions);
        // Always the two numbers generation writes, a scalar's (0, 1) too.
        if (option("ProbeSignalDimensions")) write({2, 1});
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "Probe";
        // 0 means the option is off; otherwise the variable holds its output number. With only the
        // width off, sample time gets 1, complex 2 and dimensions 3, and count ends at 3.
        int width = 0, sampleTime = 0, complex = 0, size = 0, count = 0;
        if (option("ProbeWidth")) width = ++count;
        if (option("ProbeSampleTime")) sampleTime = ++count;
        if (option("ProbeComplexSignal")) complex = ++count;
        if (option("ProbeSignalDimensions")) size = ++count;
        DimensionPair g = knownInput(*this);
        Node *compound = makeCompoundNode(error, "Probe", x, y, 1, count);
        auto constant = [&](int output, const std::string &text) {
            // An option that is off has number 0 and gets neither a constant nor a wire.
            if (!output) return;
            Node *c =
                makeNodeWithParams("const", 400, 60 * output, 0, text.c_str(), error, compound);
            nodeConnect(c, 1, 0, compound, output, 0);
        };
        constant(width, textf("%d", g.elementCount()));
        // Sample time and complex flag are written as fixed values, whatever the probed signal is;
        // only the width and the dimensions come from the known input.
        constant(sampleTime, "[0; 0]");
        constant(complex, "0");
        constant(size, textf("[%d; %d]", g.rows, g.columns));
        placeCompoundNode(compound, x, y, 1, count);
        nativeBlock = compound;
        applyOrientation();
    }

  private:
    // A missing setting counts as on, and any text other than exactly "on" counts as off.
    bool option(const char *name) const { return settingText(*this, name, "on") == "on"; }
};

// Builds one plot per input inside a single compound. A signal with several elements is split
// first, so that each element gets a plot input of its own.
class ScopeConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override { ++analysisCount; }

    void generate() override {
        FilterStatusAccess().countConverted();
        const char *error = "Scope";
        int n = ports[P_IN];
        Node *compound = makeCompoundNode(error, "______\n| scope |\n-----------", x, y, n, 0);
        for (int i = 1; i <= n; ++i) {
            DimensionPair d = knownInput(*this, i);
            // Rows lie 120 apart: inputs 1, 2 and 3 sit at 50, 170 and 290.
            int row = 50 + 120 * (i - 1);
            bool split = elementWise(d);
            int elements = split ? d.elementCount() : 1;
            // A plot has at least 8 inputs and grows for longer signals: 3 elements still give 8
            // inputs, 12 elements give 12.
            Node *plot = makePlainNode("plot", 200 + 20 * (i - 1), row, std::max(8, elements),
                                       error, compound, 0);
            if (split) {
                // From here to the end of this branch split names the splitter node and hides the
                // flag of the same name.
                Node *split = makePlainNode("vecToScalar", 100, row, 1, error, compound, elements);
                nodeConnect(compound, i, 1, split, 1, 1);
                for (int j = 1; j <= elements; ++j)
                    nodeConnect(split, j, 0, plot, j, 1);
            } else {
                // Plot input 1 is left free.
                nodeConnect(compound, i, 1, plot, 2, 1);
            }
        }
        placeCompoundNode(compound, x, y, n, 0);
        nativeBlock = compound;
        applyOrientation();
    }
};

// These objects register the converters from their constructors, during static initialisation.
// Nothing else refers to them, so this source must be linked into the program for the block types
// to be known.
const ConverterRegistration outportRegistration({"Outport"}, makeConverter<OutportConverter>);
const ConverterRegistration referenceRegistration({"Reference"}, makeConverter<ReferenceConverter>);
const ConverterRegistration noteRegistration({"Note", "Annotation"}, makeConverter<NoteConverter>);
const ConverterRegistration rateTransitionRegistration({"Rate_Transition"},
                                                       makeConverter<RateTransitionConverter>);
const ConverterRegistration probeRegistration({"Probe"}, makeConverter<ProbeConverter>);
const ConverterRegistration scopeRegistration({"Scope"}, makeConverter<ScopeConverter>);

} // namespace

} // namespace mdl
