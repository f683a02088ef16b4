// The node-making services in the real host: blocks, texts, connector
// characters, positions and wires; the placeholder of an unknown type; the
// settings a model hands to the host.
#include "mdl_fixture.h"

#include "tarnis32/engine/requests.h"
#include "tarnis32/model/compounds.h"

#include <cstring>

namespace {

using namespace mdl;
using namespace mdltest;

// A block item with nothing of its own, to call the services on.
class Plain : public LeafBlockConverter {
  public:
    void analyse(int, int) override {}
    void generate() override {}
};

class NodeServices : public MdlFixture {
  protected:
    // Blocks whose parent is compound, in making order.
    std::vector<Node *> membersOf(Node *compound) {
        // Walks the global node list and skips its empty slots. The tests index the result by
        // position, so they depend on the order in which the services make their nodes.
        std::vector<Node *> out;
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            auto *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->parent == compound) out.push_back(b);
        }
        return out;
    }
    static std::string typeOf(Node *n) { return n->genInfo && n->genInfo->name ? n->genInfo->name : "?"; }
    // Follows the wire backwards from input connector to source connector to its owner. Inputs
    // count from 1; a missing or unconnected input gives null.
    static Node *driverOf(Node *n, int input) {
        Wart *w = getInputWart(n, input);
        return w && w->source ? w->source->owner : nullptr;
    }
    // Each test gets a new item, so ports and dimensions set in one test do not reach another.
    Plain item;
};

TEST_F(NodeServices, AVectorParameterSourceFeedsOneVariablePerElement) {
    Node *compound = item.makeCompoundNode("c", "C", 0, 0, 0, 0);
    // DimensionPair(0, 3) describes a vector of three elements. The number 2 appears in the
    // variable names, ::_par2_1 to ::_par2_3.
    item.makeParameterSource(compound, "[1 2 3]", DimensionPair(0, 3), "error", 2, "K");
    std::vector<Node *> made = membersOf(compound);
    // One const, one label, one vecToScalar and three variables, one for each element.
    ASSERT_EQ(made.size(), 6u);
    struct Expect {
        const char *type;
        int x, y;
        // Null means that the text is not compared in the loop; the label's is checked separately
        // below.
        const char *text;
    } expected[] = {
        {"const", 200, 600, "[1 2 3]"}, {"label", 200, 620, nullptr}, {"vecToScalar", 500, 600, nullptr},
        {"variable", 650, 600, "::_par2_1"}, {"variable", 650, 620, "::_par2_2"},
        {"variable", 650, 640, "::_par2_3"},
    };
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(typeOf(made[i]), expected[i].type);
        EXPECT_EQ(made[i]->rect.left, expected[i].x);
        EXPECT_EQ(made[i]->rect.top, expected[i].y);
        if (expected[i].text) {
            // The const carries its value in text, while a variable has no text and is known by
            // its name.
            const char *text = made[i]->text ? made[i]->text : made[i]->name;
            EXPECT_STREQ(text, expected[i].text);
        }
    }
    EXPECT_STREQ(made[1]->name, "SIMULINK parameter\n  K = [1 2 3]");
    EXPECT_EQ(made[2]->outputs.count, 3u);
    EXPECT_EQ(driverOf(made[2], 1), made[0]);
    for (int e = 0; e < 3; ++e) {
        // The variables start at index 3, after the const, label and splitter. Element e must hang
        // on output e + 1, since connectors count from 1.
        Wart *in = getInputWart(made[size_t(3 + e)], 1);
        ASSERT_NE(in->source, nullptr);
        EXPECT_EQ(in->source, getOutputWart(made[2], e + 1));
    }
}

TEST_F(NodeServices, AScalarParameterSourceStripsTheBrackets) {
    Node *compound = item.makeCompoundNode("c", "C", 0, 0, 0, 0);
    item.makeParameterSource(compound, "[5]", scalarDimensions, "error", 1, "K");
    std::vector<Node *> made = membersOf(compound);
    // A scalar needs no vecToScalar: the const at index 0 feeds the variable at index 2 directly,
    // with the label between them in the list.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(typeOf(made[0]), "const");
    // Number 1 is placed at 500, where number 2 in the vector test stood at 600, so sources of
    // different numbers do not overlap.
    EXPECT_EQ(made[0]->rect.top, 500);
    EXPECT_STREQ(made[0]->text, "5");
    EXPECT_STREQ(made[2]->name, "::_par1_1");
    EXPECT_EQ(driverOf(made[2], 1), made[0]);
}

TEST_F(NodeServices, SampleTimeSourceAndParameterVariable) {
    Node *compound = item.makeCompoundNode("c", "C", 0, 0, 0, 0);
    // The returned node is the hold, placed 150 to the right of the given x. Its first input takes
    // the pulse train that carries the sample time, and its second is left for the signal.
    Node *hold = item.makeSampleTimeSource(100, 200, "0.5", "error", compound, "1");
    EXPECT_EQ(typeOf(hold), "sampleHold");
    EXPECT_EQ(hold->rect.left, 250);
    EXPECT_EQ(getInputWart(hold, 1)->label, 'b');
    EXPECT_EQ(getInputWart(hold, 2)->label, 'x');
    ASSERT_NE(driverOf(hold, 1), nullptr);
    EXPECT_EQ(typeOf(driverOf(hold, 1)), "pulseTrain");
    EXPECT_STREQ(driverOf(hold, 1)->text, "0.5");

    Node *named = item.makeParameterVariable("error", "3", compound, "gainK", 10, 20, "Gain", false);
    EXPECT_EQ(typeOf(named), "variable");
    // The variable stands 200 to the right of the given x of 10, which leaves room for the const
    // that drives it.
    EXPECT_EQ(named->rect.left, 210);
    EXPECT_STREQ(named->name, "gainK");
    ASSERT_NE(driverOf(named, 1), nullptr);
    EXPECT_EQ(typeOf(driverOf(named, 1)), "const");
    std::vector<Node *> made = membersOf(compound);
    // The label is made after the const and the variable, so it is the last node of the compound.
    EXPECT_STREQ(made.back()->name,
                 "SIMULINK parameter  Gain = 3\n          is assigned to variable 'gainK'");
}

TEST_F(NodeServices, CharactersCountsPositionsAndFailures) {
    Node *sum = item.makePlainNode("summingJunction", 10, 10, 2, "error", nullptr, 2);
    // The sign of the number picks the side: -2 is the second output, 1 the first input.
    setConnectorChar(sum, -2, '+');
    setConnectorChar(sum, 1, '-');
    EXPECT_EQ(getOutputWart(sum, 2)->label, '+');
    EXPECT_EQ(getInputWart(sum, 1)->label, '-');
    // Setting the character must leave the connector's flags alone, or it would no longer count as
    // an input.
    EXPECT_TRUE(getInputWart(sum, 1)->flags & WF_INPUT);
    // The string holds one character for each of the three inputs, in order.
    Node *ports = item.makeNodeWithPortChars("summingJunction", 0, 0, 3, "+-+", "error", nullptr);
    EXPECT_EQ(getInputWart(ports, 2)->label, '-');

    Node *compound = item.makeCompoundNode("c", "Outer", 5, 5, 0, 0);
    item.placeCompoundNode(compound, 70000, -70000, 0, 0);
    // Positions travel in 16 bits: clamped, never wrapped.
    EXPECT_EQ(compound->rect.left, 32767);
    // Cut to 16 bits, 70000 would turn into 4464 and -70000 into -4464, which puts the block
    // somewhere plausible but wrong.
    EXPECT_EQ(compound->rect.top, -32768);

    try {
        item.makePlainNode("noSuchType", 0, 0, 1, "Look-Up Table (2D)", nullptr, 1);
        FAIL() << "no exception";
    } catch (const CSyntaxException &e) {
        // The exception carries the text the caller passed for errors, not the type name that
        // could not be found.
        EXPECT_STREQ(e.message, "Look-Up Table (2D)");
    }
}

TEST_F(NodeServices, AdaptersSplitVectorInputsAndJoinTheElementOutputs) {
    item.ports[P_IN] = 2;
    // The port count is set before the dimensions are reset, and the single entries are filled
    // last so that the reset does not undo them.
    item.resetPortDimensions();
    // Dimension entries count from 0 while connectors count from 1, so entry 0 describes input 1,
    // the vector, and entry 1 the scalar input 2.
    item.dimensions[P_IN].elementAt(0) = DimensionPair(0, 3);
    item.dimensions[P_IN].elementAt(1) = scalarDimensions;
    Node *compound = item.makeCompoundNode("c", "C", 0, 0, 2, 1);
    std::vector<Node *> elements;
    // The elements are made without a parent; connectWithAdapters has to move them into the
    // compound, which the loop below checks.
    for (int e = 0; e < 3; ++e) elements.push_back(item.makePlainNode("gain", 200, 100 * e, 2, "e", nullptr, 1));
    item.connectWithAdapters(compound, elements, "error", DimensionPair(0, 3), 2, 1);
    std::vector<Node *> inside = membersOf(compound);
    Node *split = nullptr, *join = nullptr;
    // Only the vector input and the joined output need an adapter, so one node of each type is
    // looked for among the members.
    for (Node *n : inside) {
        if (typeOf(n) == "vecToScalar") split = n;
        if (typeOf(n) == "scalarToVec") join = n;
    }
    ASSERT_NE(split, nullptr);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(split->rect.left, 100);
    EXPECT_EQ(split->rect.top, 80);
    EXPECT_EQ(split->outputs.count, 3u);
    EXPECT_EQ(join->rect.left, 400);
    EXPECT_EQ(join->rect.top, 100);
    EXPECT_EQ(join->inputs.count, 3u);
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        Node *element = elements[size_t(e)];
        EXPECT_EQ(element->parent, compound);
        EXPECT_EQ(getInputWart(element, 1)->source, getOutputWart(split, e + 1));
        // The scalar input comes straight from the compound's own input 2.
        ASSERT_NE(getInputWart(element, 2)->source, nullptr);
        EXPECT_EQ(getInputWart(element, 2)->source->owner, compound);
        // Element e feeds input e + 1 of the joining node, which keeps the order of the vector.
        EXPECT_EQ(getInputWart(join, e + 1)->source, getOutputWart(element, 1));
    }
}

TEST_F(NodeServices, UnescapeTextTable) {
    struct Case {
        // Seen as plain characters, backslash n gives a line break, and so does a doubled
        // backslash before n. A doubled backslash before another letter gives a single backslash.
        const char *in, *out;
    } cases[] = {
        {"a\\nb", "a\nb"}, {"a\\\\nb", "a\nb"}, {"tab\\there", "tab\there"},
        {"say \\\"hi\\\"", "say \"hi\""}, {"plain", "plain"}, {"back\\\\slash", "back\\slash"},
    };
    for (const Case &c : cases) EXPECT_EQ(BlockConverter::unescapeText(c.in), c.out) << c.in;
}

TEST_F(NodeServices, AnUnknownTypeBecomesAPlaceholderCompound) {
    ReadResult r = readText(
        "Model {\n Name \"m\"\n Version 5.0\n System {\n  Name \"m\"\n"
        "  Block {\n   BlockType Foo\n   Name \"Odd\\nname\"\n   Ports [2, 1, 1]\n"
        "   Position [100, 40, 140, 80]\n  }\n }\n}\n");
    ASSERT_EQ(r.returned, 1);
    EXPECT_EQ(r.status.replaced, 1);
    Node *dummy = named("Odd\nname");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(typeOf(dummy), "Compound");
    // The third number of Ports adds to the inputs: 2 + 1 = 3.
    EXPECT_EQ(dummy->inputs.count, 3u);
    EXPECT_EQ(dummy->outputs.count, 1u);
    // The left edge of 120 is halfway between 100 and 140 of the Position row, while the top stays
    // at 40.
    EXPECT_EQ(dummy->rect.left, 120);
    EXPECT_EQ(dummy->rect.top, 40);
    std::vector<Node *> inside = membersOf(dummy);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_STREQ(inside[0]->name, "This compound block was generated instead of original Foo block.");
    EXPECT_STREQ(inside[1]->name, "You have to implement functionality of the Foo block here.");
    EXPECT_NE(r.log.find("Line 7 : warning: the dummy block was created. Requested block [Foo]\n"),
              std::string::npos);
    // The log keeps the name as the model file spells it, with backslash n, whereas the node found
    // above has a real line break.
    EXPECT_NE(r.log.find(" - dummy block with name Odd\\nname at (120, 40) while generating Foo\r\n"),
              std::string::npos)
        << r.log;
}

TEST_F(NodeServices, OrientationFlipsByTheModelsDefaults) {
    std::vector<Node *> flipped;
    // The replacement hook captures nothing, so it reaches the test's list through this static
    // pointer.
    static std::vector<Node *> *record;
    record = &flipped;
    auto saved = requestHooks().flipNodeHorizontal;
    // The hook only records the node and does not flip it; the saved one is put back after both
    // models are read.
    requestHooks().flipNodeHorizontal = [](Node *n) { record->push_back(n); };
    const char *models[] = {
        "Model {\n Name \"m\"\n Version 5.0\n BlockDefaults {\n  Orientation \"left\"\n }\n"
        " System {\n  Name \"m\"\n"
        "  Block {\n   BlockType Foo\n   Name \"plain\"\n  }\n"
        "  Block {\n   BlockType Foo\n   Name \"right\"\n   Orientation \"right\"\n  }\n }\n}\n",
        "Model {\n Name \"m\"\n Version 5.0\n System {\n  Name \"m\"\n"
        "  Block {\n   BlockType Foo\n   Name \"left\"\n   Orientation \"left\"\n  }\n"
        "  Block {\n   BlockType Foo\n   Name \"none\"\n  }\n }\n}\n",
    };
    for (const char *text : models) readText(text);
    requestHooks().flipNodeHorizontal = saved;
    // "plain" takes left from BlockDefaults and "left" states it itself. "right" overrides the
    // default, and "none" has neither, so two flips remain.
    ASSERT_EQ(flipped.size(), 2u);
    EXPECT_STREQ(flipped[0]->name, "plain");
    EXPECT_STREQ(flipped[1]->name, "left");
}

TEST_F(NodeServices, SolverRowsSetTheIntegrationMethod) {
    // The host reports its method only for a diagram with state blocks.
    auto savedHasStates = simStateHooks().hasStates;
    // The hook is shared by the whole process and is therefore restored at the end of the test.
    simStateHooks().hasStates = [] { return true; };
    struct Case {
        const char *solver;
        int method;
    } cases[] = {
        {"ode23tb", 176}, {"ode45", 173}, {"ode1", 170}, {"ode2", 171}, {"ode113", 174},
        {"FixedStepDiscrete", 172}, {"ode99", 175},
    };
    for (const Case &c : cases) {
        // The method is reset before each case so that none can pass on the value of the one
        // before. The unknown ode99 is expected to leave 175 in place.
        simSettings.integrationMethod = 175;
        std::string text = std::string("Model {\n Name \"m\"\n Version 5.0\n Solver \"") + c.solver +
                           "\"\n StopTime \"4\"\n MaxStep \"auto\"\n FixedStep \"0.25\"\n"
                           " System {\n  Name \"m\"\n }\n}\n";
        ReadResult r = readText(text);
        ASSERT_EQ(r.returned, 1);
        EXPECT_EQ(simSettings.integrationMethod, c.method) << c.solver;
        EXPECT_DOUBLE_EQ(simSettings.endTime, 4);
        // MaxStep is "auto" and gives no number, so the step expected here is the 0.25 of
        // FixedStep.
        EXPECT_DOUBLE_EQ(simSettings.timeStep, 0.25);
        EXPECT_NE(r.log.find(" Solver type: " + std::string(c.solver) + "\r\n"), std::string::npos);
    }
    simStateHooks().hasStates = savedHasStates;
}

TEST_F(NodeServices, LogNamesAreGeneratedBesideTheModelWithoutARecord) {
    ReadResult r = read(fs::path(TN_TEST_DATA) / "mdl" / "v1_basic.mdl", true);
    EXPECT_EQ(r.returned, 1);
    fs::path log = ConversionLog::path();
    // The log lies in the test's own folder because read works on a copy there, not on the file in
    // the data folder.
    EXPECT_EQ(log.parent_path(), dir);
    // rfind with position 0 can only match at the start, which makes this a test of the prefix.
    EXPECT_EQ(log.filename().string().rfind("s2tn", 0), 0u);
    ReadResult again = read(fs::path(TN_TEST_DATA) / "mdl" / "v1_basic.mdl", true);
    // A second reading of the same model must get a new log name, so that the first log is not
    // overwritten. The content has to be the same both times.
    EXPECT_NE(fs::path(ConversionLog::path()), log);
    EXPECT_EQ(again.log, r.log);
}

} // namespace
