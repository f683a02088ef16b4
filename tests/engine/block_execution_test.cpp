/*
 * Exercises how the engine runs lists of blocks and how it prepares them for a run, without a
 * whole simulation. A typical test makes blocks, links them and calls bindNodeInputs, which points
 * each input slot at the cell it reads. It then either executes the blocks or hands them to
 * checkTypes, which needs the bound cells: it appends blocks to the run list in out and records
 * inserted conversions in convertNodeList. Step functions written here note their calls in
 * file-level vectors, and the tests compare those records, the bound cells and the message boxes
 * with what they expect.
 */
#include "engine_block_fixture.h"

#include "tarnis32/model/connection_rules.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace {

// ---- Execution lists ------------------------------------------------------------

struct StepSeen {
    // node is the argument the step was given and current is executingNode at that moment; the
    // tests compare the two.
    Node *node;
    Node *current;
    double firstInput;
};
std::vector<StepSeen> stepsSeen;

void recordStep(Node *node) {
    // Without a bound first input the record holds NaN, which keeps that case apart from an input
    // that reads 0.
    SIGNAL *in = node->inSignals.count ? static_cast<SIGNAL *>(node->inSignals.items[0]) : nullptr;
    stepsSeen.push_back({node, executingNode, in ? in->v.d : NAN});
}

void panickingStep(Node *node) {
    // Recorded before the panic, because panic leaves the step by an exception and nothing after
    // it would run.
    recordStep(node);
    panic(0);
}

// Must be set before runInnerList runs; it points at a list local to the test.
List *innerList = nullptr;
void runInnerList(Node *node) {
    recordStep(node);
    executeNodeList(innerList);
    // A second record, taken after the nested list has returned, shows which block is current
    // then. The 0 only fills the input field.
    stepsSeen.push_back({node, executingNode, 0});
}

class BlockExecutionTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        stepsSeen.clear();
    }
    // The entry kept in lists is what TearDown frees, so a test must not free the list it gets
    // back.
    List listOf(std::vector<Node *> nodes) {
        List list{};
        for (Node *node : nodes)
            addListMember(&list, node);
        lists.push_back(list);
        return list;
    }
    void TearDown() override {
        for (List &list : lists)
            freeListItems(&list);
        EngineBlockTest::TearDown();
    }
    std::vector<List> lists;
};

TEST_F(BlockExecutionTest, RunsEachBlockInOrderAsTheCurrentBlock) {
    Node *a = makeWithStep(29, recordStep);
    Node *b = makeWithStep(29, recordStep);
    Node *c = makeWithStep(29, recordStep);
    // The order differs from the order of creation, so the result shows that the list decides and
    // not the age of the blocks.
    List list = listOf({b, a, c});
    executeNodeList(&list);
    ASSERT_EQ(stepsSeen.size(), 3u);
    EXPECT_EQ(stepsSeen[0].node, b);
    EXPECT_EQ(stepsSeen[1].node, a);
    EXPECT_EQ(stepsSeen[2].node, c);
    for (const StepSeen &seen : stepsSeen)
        EXPECT_EQ(seen.current, seen.node);
    EXPECT_EQ(executingNode, nullptr) << "no block is current once the list is done";

    // A null list is accepted and runs nothing, so the number of records stays at 3.
    executeNodeList(nullptr);
    EXPECT_EQ(stepsSeen.size(), 3u);
}

TEST_F(BlockExecutionTest, ANestedListGivesTheOuterBlockBack) {
    Node *inner = makeWithStep(29, recordStep);
    Node *outer = makeWithStep(29, runInnerList);
    List innerBlocks = listOf({inner});
    innerList = &innerBlocks;
    List outerBlocks = listOf({outer});
    executeNodeList(&outerBlocks);
    // The records are outer on entry, inner, then outer again after the nested call.
    ASSERT_EQ(stepsSeen.size(), 3u);
    EXPECT_EQ(stepsSeen[1].current, inner);
    EXPECT_EQ(stepsSeen[2].current, outer) << "after the inner list the outer block runs on";
    EXPECT_EQ(executingNode, nullptr);
}

TEST_F(BlockExecutionTest, APanickingStepEndsTheListMarkedAndClearsTheCurrentBlock) {
    Node *a = makeWithStep(29, recordStep);
    Node *bad = makeWithStep(29, panickingStep);
    Node *c = makeWithStep(29, recordStep);
    List list = listOf({a, bad, c});
    bool aborted = false;
    try {
        CommandFrame frame;
        executeNodeList(&list);
    } catch (const RunAbort &) {
        // The panic reaches the caller of executeNodeList as a RunAbort, and the current block
        // must be cleared on that way out too.
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    ASSERT_EQ(stepsSeen.size(), 2u) << "blocks after the panic do not run";
    EXPECT_EQ(stepsSeen[1].current, bad);
    EXPECT_TRUE(bad->flags & NF_ERROR) << "panic marks the block whose step ran";
    EXPECT_FALSE(a->flags & NF_ERROR);
    EXPECT_EQ(executingNode, nullptr);
}

TEST_F(BlockExecutionTest, AnUnboundTypeReportsItsNameOnceAndTheRunGoesOn) {
    // The step is bound to the type and not to one block, so the old function is kept and bound
    // again at the end for later tests.
    NodeStepFn bound = getNodeGenInfoFromName("gain")->step;
    bindStepFunction("gain", nullptr);
    Node *gain = make("gain");
    Node *after = makeWithStep(29, recordStep);
    List list = listOf({gain, after});
    executeNodeList(&list);
    // The second pass meets the unbound block again but adds no second message, while the block
    // after it runs both times, which gives two records.
    executeNodeList(&list);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "The gain block cannot run in this version");
    EXPECT_TRUE(gain->flags & NF_ERROR);
    EXPECT_EQ(stepsSeen.size(), 2u);
    bindStepFunction("gain", bound);
}

TEST_F(BlockExecutionTest, SingleNodeRunsOneBlock) {
    Node *a = makeWithStep(29, recordStep);
    executeSingleNode(a);
    ASSERT_EQ(stepsSeen.size(), 1u);
    EXPECT_EQ(stepsSeen[0].current, a);
    EXPECT_EQ(executingNode, nullptr);
}

TEST_F(BlockExecutionTest, SetCurrentBlockGivesThePreviousOne) {
    Node *a = makeWithStep(29, recordStep);
    Node *b = makeWithStep(29, recordStep);
    EXPECT_EQ(setCurrentBlock(a), nullptr);
    EXPECT_EQ(setCurrentBlock(b), a);
    // setBlockErr takes no block: it marks the current one, here b, and leaves the earlier block a
    // alone.
    setBlockErr();
    EXPECT_TRUE(b->flags & NF_ERROR);
    EXPECT_FALSE(a->flags & NF_ERROR);
    EXPECT_EQ(setCurrentBlock(nullptr), b);
}

// ---- Plug-in steps ------------------------------------------------------------------

struct PluginCall {
    void *params;
    void *inputs;
    void *outputs;
    // Inputs read as doubles during the call; empty when pluginInputsToRead is 0.
    std::vector<double> values;
};
std::vector<PluginCall> pluginCalls;
// Both counts stay 0 unless a test knows that the pointers lead to arrays of doubles. With signal
// records they do not, and reading them as doubles would give nonsense.
unsigned pluginInputsToRead = 0;
unsigned pluginOutputsToWrite = 0;

void pluginStep(void *params, void *inputs, void *outputs) {
    PluginCall call{params, inputs, outputs, {}};
    for (unsigned i = 0; i < pluginInputsToRead; ++i)
        call.values.push_back(static_cast<double *>(inputs)[i]);
    // Output n, counted from 1, gets n - 0.5: 0.5, 1.5, 2.5 and so on. The half shows how each
    // cell type treats a fraction.
    for (unsigned i = 0; i < pluginOutputsToWrite; ++i)
        static_cast<double *>(outputs)[i] = i + 0.5;
    pluginCalls.push_back(call);
}

void pluginInitialStep(void *params, void *, void *) {
    // The single value -1 marks a call of the initial entry, since pluginStep leaves values empty
    // or fills it with inputs.
    pluginCalls.push_back({params, nullptr, nullptr, {-1}});
}

class PluginStepTest : public BlockExecutionTest {
  protected:
    void SetUp() override {
        BlockExecutionTest::SetUp();
        pluginCalls.clear();
        pluginInputsToRead = pluginOutputsToWrite = 0;
    }
};

TEST_F(PluginStepTest, SignalRecordsPassTheInputPointersAndTheOutputCells) {
    Node *source = make("const");
    Node *plugin = makePlugin(pluginStep, 2, 3, PLUGIN_SIGNAL_RECORDS);
    // Only input 1 is linked; input 2 is left open to see what its slot points to.
    link(source, plugin, 1);
    bindNodeInputs(plugin);
    executeSingleNode(plugin);
    ASSERT_EQ(pluginCalls.size(), 1u);
    EXPECT_EQ(pluginCalls[0].params, plugin->params);
    EXPECT_EQ(pluginCalls[0].inputs, static_cast<void *>(plugin->inSignals.items));
    EXPECT_EQ(pluginCalls[0].outputs, static_cast<void *>(getOutputSignal(plugin, 1)));
    // In this mode the inputs are an array of pointers to cells, while the outputs are the cells
    // themselves, one after another.
    auto **inputs = static_cast<SIGNAL **>(pluginCalls[0].inputs);
    EXPECT_EQ(inputs[0], &source->output);
    EXPECT_EQ(inputs[1], getZeroInputCell()) << "an unconnected scalar input reads the zero cell";
    // Output numbers start at 1, so the first cell plus 2 is output 3.
    EXPECT_EQ(static_cast<SIGNAL *>(pluginCalls[0].outputs) + 2, getOutputSignal(plugin, 3));
}

TEST_F(PluginStepTest, DoubleArraysCarryTheInputValuesOfEveryType) {
    Node *real = make("const");
    real->output.v.d = 2.5;
    Node *whole = make("const");
    whole->output.type = T_INT;
    whole->output.v.i = -7;
    Node *unsignedLong = make("const");
    unsignedLong->output.type = T_ULONG;
    // All bits set: read as an unsigned 32-bit value this is 4294967295 and not -1.
    unsignedLong->output.v.i = -1;
    Node *scaled = make("const");
    scaled->output.type = T_SCALED_INT;
    // Radix point 8 in a 16-bit word leaves 8 fraction bits, so 384 stands for 384 / 256 = 1.5.
    scaled->output.v.si = {8, 16, {}, 384};
    Node *pointer = make("const");
    pointer->output.type = T_POINTER;
    // 2 to the power 40 does not fit in 32 bits, so a pointer cut short on its way to a double
    // would show.
    pointer->output.v.p = reinterpret_cast<void *>(intptr_t(1) << 40);

    Node *plugin = makePlugin(pluginStep, 6, 1);
    link(real, plugin, 1);
    link(whole, plugin, 2);
    link(unsignedLong, plugin, 3);
    link(scaled, plugin, 4);
    link(pointer, plugin, 5);
    bindNodeInputs(plugin);
    pluginInputsToRead = 6;
    executeSingleNode(plugin);
    ASSERT_EQ(pluginCalls.size(), 1u);
    // One value per input in tab order; the last 0 comes from input 6, which is not linked.
    std::vector<double> expected = {2.5, -7, 4294967295.0, 1.5, std::ldexp(1.0, 40), 0};
    EXPECT_EQ(pluginCalls[0].values, expected);
    EXPECT_EQ(pluginCalls[0].params, plugin->params);
}

TEST_F(PluginStepTest, OutputValuesAreCopiedBackByTheirCellType) {
    Node *plugin = makePlugin(pluginStep, 0, 4);
    getOutputSignal(plugin, 2)->type = T_INT;
    getOutputSignal(plugin, 3)->type = T_SCALED_INT;
    getOutputSignal(plugin, 3)->v.si = {8, 16, {}, 0};
    getOutputSignal(plugin, 4)->type = T_POINTER;
    // The step writes 0.5, 1.5, 2.5 and 3.5. The int cell keeps 1 and the pointer cell 3, both
    // without the fraction, and the scaled cell holds 2.5 * 256 = 640.
    pluginOutputsToWrite = 4;
    executeSingleNode(plugin);
    EXPECT_EQ(getOutputSignal(plugin, 1)->v.d, 0.5);
    EXPECT_EQ(getOutputSignal(plugin, 2)->v.i, 1);
    EXPECT_EQ(getOutputSignal(plugin, 3)->v.si.value, 640) << "2.5 in radix 8 of 16 bits";
    EXPECT_EQ(getOutputSignal(plugin, 4)->v.p, reinterpret_cast<void *>(3));
}

TEST_F(PluginStepTest, OnlyTheFirst1024OutputsAreWritten) {
    Node *plugin = makePlugin(pluginStep, 0, 1500);
    // -1 is a value the step does not write, so a cell that was not copied back can be told from
    // one that was.
    for (unsigned n = 1; n <= 1500; ++n)
        getOutputSignal(plugin, int(n))->v.d = -1;
    pluginOutputsToWrite = kPluginValueMax;
    executeSingleNode(plugin);
    EXPECT_EQ(getOutputSignal(plugin, 1)->v.d, 0.5);
    // The last output that is carried: index 1023 plus 0.5. Output 1025 onwards keeps its -1.
    EXPECT_EQ(getOutputSignal(plugin, 1024)->v.d, 1023.5);
    EXPECT_EQ(getOutputSignal(plugin, 1025)->v.d, -1);
    EXPECT_EQ(getOutputSignal(plugin, 1500)->v.d, -1);
}

TEST_F(PluginStepTest, ABlockWithoutOutputsGetsItsFirstCellsValue) {
    Node *plugin = makePlugin(pluginStep, 1, 0);
    bindNodeInputs(plugin);
    executeSingleNode(plugin);
    ASSERT_EQ(pluginCalls.size(), 1u);
    // Even with no output tabs the step gets a valid pointer, straight to the double in the
    // block's first cell.
    EXPECT_EQ(pluginCalls[0].outputs, static_cast<void *>(&getOutputSignal(plugin, 1)->v.d));
}

TEST_F(PluginStepTest, AMissingStepEntryIsPassedOver) {
    Node *plugin = makePlugin(nullptr, 1, 1);
    Node *after = makeWithStep(29, recordStep);
    List list = listOf({plugin, after});
    executeNodeList(&list);
    // The one record is from the block behind the plug-in: a null step entry is skipped and does
    // not end the list.
    EXPECT_EQ(stepsSeen.size(), 1u);
}

// ---- Conditional execution ------------------------------------------------------------

Node *inactiveCompound = nullptr;
// While inactiveCompound is null, every compound counts as active.
int compoundIsActive(Node *compound) {
    return compound != inactiveCompound;
}

TEST_F(PluginStepTest, ConditionalListsSkipInactiveCompoundsAndPreferTheIcEntry) {
    Node *outside = makeWithStep(29, recordStep);
    Node *inside = makeWithStep(29, recordStep);
    Node *compound = make("Compound", 0, 0);
    Node *inner = make("Compound", 0, 0);
    // inner is itself active and only its parent is not, so the block inside is skipped only if
    // the whole chain of parents is asked.
    inner->parent = compound;
    inside->parent = inner;
    Node *plugin = makePlugin(pluginStep, 0, 1);
    // The plug-in now has both entries, and the kind of list decides which one is called.
    static_cast<PluginBlockRecord *>(plugin->typeRecord)->initialCondition = pluginInitialStep;
    List list = listOf({outside, inside, plugin});

    inactiveCompound = compound;
    setCompoundActivityTest(compoundIsActive);
    executeNodeListConditional(&list);
    ASSERT_EQ(stepsSeen.size(), 1u) << "a block inside an inactive compound does not run";
    EXPECT_EQ(stepsSeen[0].node, outside);
    ASSERT_EQ(pluginCalls.size(), 1u);
    EXPECT_EQ(pluginCalls[0].values, std::vector<double>{-1}) << "the IC entry runs in its place";

    inactiveCompound = nullptr;
    // With no compound inactive the same block runs, so it was the activity test that held it
    // back.
    executeSingleNodeConditional(inside);
    EXPECT_EQ(stepsSeen.size(), 2u);
    executeNodeList(&list);
    // An empty vector means pluginStep was called, as pluginInputsToRead is 0 here; the initial
    // entry would have left -1.
    EXPECT_EQ(pluginCalls.back().values, std::vector<double>{}) << "plain lists run the step";
}

// ---- Binding inputs -------------------------------------------------------------------

TEST_F(BlockExecutionTest, UnconnectedInputsReadTheSharedConstantCells) {
    Node *source = make("const");
    source->output.v.d = 4;
    Node *sum = make("summingJunction");
    // An open input of a product reads 1 and an open input of a sum reads 0, so that neither
    // changes the result.
    Node *product = make("*");
    link(source, sum, 2);
    bindNodeInputs(sum);
    bindNodeInputs(product);
    EXPECT_EQ(input(sum, 1), getZeroInputCell());
    EXPECT_EQ(input(sum, 2), &source->output);
    EXPECT_EQ(input(product, 1), getOneInputCell());
    EXPECT_EQ(getZeroInputCell()->v.d, 0.0);
    EXPECT_EQ(getOneInputCell()->v.d, 1.0);
    EXPECT_TRUE(isConstantInputCell(input(product, 2)));
    EXPECT_FALSE(isConstantInputCell(&source->output));

    // A step reads the unconnected input as 0.
    Node *reader = makeWithStep(29, recordStep);
    bindNodeInputs(reader);
    executeSingleNode(reader);
    // A reader with no slot bound would have recorded NaN, so 0 proves that the zero cell was
    // read.
    EXPECT_EQ(stepsSeen.back().firstInput, 0.0);
}

TEST_F(BlockExecutionTest, TheHiddenConstantBlocksReplaceTheEnginesCells) {
    Node *zero = make("const");
    zero->output.v.d = 0;
    Node *one = make("const");
    one->output.v.d = 1.0;
    // Takes the zero block first and the one block second. It is called before the binding, since
    // slots take the cells that are set when they are bound.
    setConstantInputBlocks(zero, one);
    Node *sum = make("summingJunction");
    Node *product = make("*");
    bindNodeInputs(sum);
    bindNodeInputs(product);
    EXPECT_EQ(input(sum, 1), &zero->output);
    EXPECT_EQ(input(product, 2), &one->output);
}

TEST_F(BlockExecutionTest, StringAndMatrixInputsStayUnboundWhenUnconnected) {
    Node *sum = make("summingJunction", 3, 1);
    in(sum, 1)->dataType = T_STRING;
    in(sum, 2)->dataType = T_MAT_DOUBLE;
    bindNodeInputs(sum);
    // Slots without a cell still count, so slot numbers go on matching input numbers and the third
    // input is found in its place. A step must expect null in string and matrix slots.
    ASSERT_EQ(sum->inSignals.count, 3u);
    EXPECT_EQ(input(sum, 1), nullptr);
    EXPECT_EQ(input(sum, 2), nullptr);
    EXPECT_EQ(input(sum, 3), getZeroInputCell());
}

TEST_F(BlockExecutionTest, BindingFollowsTheTabsAsTheyAreNow) {
    Node *a = make("const");
    Node *sum = make("summingJunction", 3, 1);
    link(a, sum, 3);
    bindNodeInputs(sum);
    EXPECT_EQ(input(sum, 3), &a->output);
    disconnectInput(in(sum, 3));
    // Each call works from the present links, so after a tab is unlinked the slot goes from a's
    // cell back to the zero cell.
    bindNodeInputs(sum);
    EXPECT_EQ(input(sum, 3), getZeroInputCell());
    removeLastWart(sum, 1);
    bindNodeInputs(sum);
    EXPECT_EQ(sum->inSignals.count, 2u);
    // The count drops from 3 to 2, yet the third slot is still there and must be cleared, or it
    // would keep the cell of the removed tab.
    EXPECT_EQ(sum->inSignals.items[2], nullptr) << "slots past the count stay empty";
}

TEST_F(BlockExecutionTest, BlocksWithoutValuesToBindAreLeftAlone) {
    Node *comment = make("comment");
    Node *step = make("step");
    bindNodeInputs(comment);
    bindNodeInputs(step);
    EXPECT_EQ(comment->inSignals.count, 0u);
    EXPECT_EQ(step->inSignals.count, 0u);

    Node *writer = make("const");
    Node *variable = make("variable");
    link(writer, variable);
    setFlattenCompounds(1);
    bindNodeInputs(variable);
    EXPECT_EQ(variable->inSignals.count, 0u) << "in flatten mode variables are traced, not bound";
    // With flattening off the same variable with the same link does get a bound cell, so the mode
    // alone makes the difference.
    setFlattenCompounds(0);
    bindNodeInputs(variable);
    ASSERT_EQ(variable->inSignals.count, 1u);
    EXPECT_NE(input(variable, 1), nullptr);
    // The mode is global and not held by the block, so it is set back to 1 for whatever runs next.
    setFlattenCompounds(1);
}

TEST_F(BlockExecutionTest, ACompoundsOnlyValueIsTheCellDrivingItsEnableTab) {
    Node *enable = make("const");
    Node *compound = make("Compound", 0, 0);
    EXPECT_EQ(getCompoundEnableSignal(compound), nullptr);
    // The enable tab lives apart from the inputs, as tab 0.
    Wart *tab = makeWart(compound, 1);
    // makeWart adds the tab as an ordinary input; it is taken out of that list and then hung on
    // the compound as its enable tab.
    removeListMember(&compound->inputs, tab);
    tab->number = 0;
    tab->flags |= WF_ENABLE;
    compound->enableWart = tab;
    link(enable, compound, 0);
    bindNodeInputs(compound);
    EXPECT_EQ(getCompoundEnableSignal(compound), &enable->output);
    // The enable cell is reached only through getCompoundEnableSignal and is not counted among the
    // bound inputs.
    EXPECT_EQ(compound->inSignals.count, 0u);
    disconnectInput(tab);
    // There is no new binding after the unlinking, and the enable cell is gone all the same.
    EXPECT_EQ(getCompoundEnableSignal(compound), nullptr);
}

// ---- Type check -----------------------------------------------------------------------

class TypeCheckTest : public EngineBlockTest {
  protected:
    // A tan block refuses every type but double, so its tabs keep the type
    // the test gives them.
    Node *receiver(int tabType) {
        Node *node = make("tan");
        node->dataType = uint8_t(tabType);
        in(node)->dataType = uint32_t(tabType);
        return node;
    }
    // The type is set on the block, its output cell and its output tab, so that all three agree
    // whichever one is consulted.
    Node *source(int type) {
        Node *node = make("const");
        node->dataType = uint8_t(type);
        node->output.type = uint8_t(type);
        outTab(node)->dataType = uint32_t(type);
        // Eight integer bits and eight fraction bits, so a scaled source is not a whole number
        // format unless a test changes it.
        if (type == T_SCALED_INT) node->output.v.si = {8, 16, {}, 0};
        return node;
    }
    // Gives null past the end, so that a missing entry fails a comparison and is not read from
    // outside the list.
    static Node *at(const List &list, unsigned i) {
        return i < list.count ? static_cast<Node *>(list.items[i]) : nullptr;
    }
};

// Twelve types make 144 pairs, of which 13 are exempt: the twelve equal ones and int into scaled
// int.
const int kScalarTypes[] = {T_DOUBLE, T_FLOAT, T_INT,    T_LONG,       T_ULONG,          T_CHAR,
                            T_UCHAR,  T_SHORT, T_USHORT, T_SCALED_INT, T_COMPLEX_SCALAR, T_STRING};

TEST_F(TypeCheckTest, EveryDifferingPairGetsAConversionButTheExemptOnes) {
    for (int from : kScalarTypes) {
        for (int to : kScalarTypes) {
            SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
            Node *src = source(from);
            Node *node = receiver(to);
            link(src, node);
            bindNodeInputs(node);
            // The conversion list grows over the whole loop, so each pair is measured against the
            // count before it, while out is emptied for each pair.
            unsigned conversions = convertNodeList.count;
            out.count = 0;
            checkTypes(node, &out);
            bool exempt = from == to || (from == T_INT && to == T_SCALED_INT);
            if (exempt) {
                EXPECT_EQ(convertNodeList.count, conversions);
                ASSERT_EQ(out.count, 1u);
                EXPECT_EQ(input(node, 1), &src->output);
                continue;
            }
            ASSERT_EQ(convertNodeList.count, conversions + 1);
            Node *conversion = at(convertNodeList, conversions);
            ASSERT_EQ(out.count, 2u);
            EXPECT_EQ(at(out, 0), conversion) << "the conversion runs before the block";
            EXPECT_EQ(at(out, 1), node);
            EXPECT_EQ(conversion->kind, KIND_CONVERT);
            EXPECT_EQ(conversion->dataType, to);
            EXPECT_EQ(conversion->output.type, to);
            EXPECT_EQ(findListMember(getGlobalNodes(), conversion), 0) << "detached";
            // The conversion sits between the two: it reads the source's cell, and the block's
            // slot is moved to the conversion's own cell.
            EXPECT_EQ(input(conversion, 1), &src->output);
            EXPECT_EQ(input(node, 1), &conversion->output);
            EXPECT_EQ(conversion->output.owner, conversion);
        }
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(TypeCheckTest, ScaledIntegersTakeTheirFormatFromTheSource) {
    struct Case {
        int from;
        int radixPoint;
        int wordLength;
    };
    // Source type, then the expected radix point and word length. The two are equal in each case,
    // which leaves no fraction bits. The short types give 16 bits, and the others listed give 32,
    // even a char.
    const Case cases[] = {{T_SHORT, 16, 16},
                          {T_USHORT, 16, 16},
                          {T_LONG, 32, 32},
                          {T_DOUBLE, 32, 32},
                          {T_CHAR, 32, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        Node *node = receiver(T_SCALED_INT);
        link(source(c.from), node);
        bindNodeInputs(node);
        checkTypes(node, &out);
        SIGNAL *converted = input(node, 1);
        ASSERT_EQ(converted->type, T_SCALED_INT);
        EXPECT_EQ(converted->v.si.radixPoint, c.radixPoint);
        EXPECT_EQ(converted->v.si.wordLength, c.wordLength);
    }
    // An int counts as 16 bits wide, whereas a scaled cell reports its own word length, here 12.
    EXPECT_EQ(signalWordLength(&source(T_INT)->output), 16);
    Node *scaled = source(T_SCALED_INT);
    scaled->output.v.si = {5, 12, {}, 0};
    EXPECT_EQ(signalWordLength(&scaled->output), 12);
}

TEST_F(TypeCheckTest, AScaledSourceIntoAnIntConvertsOnlyWithFractionBits) {
    Node *whole = source(T_SCALED_INT);
    // Radix point 16 in a 16-bit word leaves 16 - 16 = 0 fraction bits; the other source has 16 -
    // 8 = 8.
    whole->output.v.si = {16, 16, {}, 0};
    Node *fraction = source(T_SCALED_INT);
    Node *a = receiver(T_INT);
    Node *b = receiver(T_INT);
    link(whole, a);
    link(fraction, b);
    bindNodeInputs(a);
    bindNodeInputs(b);
    checkTypes(a, &out);
    checkTypes(b, &out);
    EXPECT_EQ(input(a, 1), &whole->output) << "radix point = word length: already an integer";
    EXPECT_NE(input(b, 1), &fraction->output);
    // Only the source with fraction bits got a conversion, although both blocks were checked.
    EXPECT_EQ(convertNodeList.count, 1u);
}

TEST_F(TypeCheckTest, AConversionInheritsConstFoldingAndTheParentOfItsBlock) {
    Node *compound = make("Compound", 0, 0);
    Node *src = source(T_INT);
    // The const flag comes from the source and the parent from the receiving block, so a
    // conversion is treated as lying in the same compound as the block it serves.
    src->flags3 |= NF3_CONST;
    Node *node = receiver(T_DOUBLE);
    node->parent = compound;
    link(src, node);
    bindNodeInputs(node);
    checkTypes(node, &out);
    ASSERT_EQ(convertNodeList.count, 1u);
    Node *conversion = at(convertNodeList, 0);
    EXPECT_TRUE(conversion->flags3 & NF3_CONST);
    EXPECT_EQ(conversion->parent, compound);
}

TEST_F(TypeCheckTest, ASystemVariableSourcesConversionStaysOutOfTheList) {
    SystemVariableCell &cell = getSystemVariableTable()[0];
    Node *saved = cell.block;
    int mode = setNodeCreateMode(1);
    Node *system = make("const");
    setNodeCreateMode(mode);
    detached.push_back(system);
    // Standing in the system variable table is what makes this const block a system variable for
    // the type check.
    cell.block = system;
    system->output.type = T_DOUBLE;
    Node *node = receiver(T_INT);
    link(system, node);
    bindNodeInputs(node);
    checkTypes(node, &out);
    // Put back before the checks, because a failing ASSERT returns at once and would leave the
    // table pointing at this test's block.
    cell.block = saved;
    EXPECT_EQ(convertNodeList.count, 1u) << "setSysVarValue re-runs it from the conversion list";
    // Only the block itself is in the run list; the conversion is kept in convertNodeList alone.
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(at(out, 0), node);
}

TEST_F(TypeCheckTest, AStringIntoAnOleObjectIsNotConverted) {
    Node *ole = make("OLEobject");
    Node *src = source(T_STRING);
    link(src, ole);
    bindNodeInputs(ole);
    checkTypes(ole, &out);
    EXPECT_EQ(convertNodeList.count, 0u);
    // The slot still points at the source's own cell, so the block gets the string as it is.
    EXPECT_EQ(input(ole, 1), &src->output);
}

TEST_F(TypeCheckTest, ConversionBlocksThemselvesAreNotChecked) {
    Node *convert = make("convert");
    Node *src = source(T_STRING);
    link(src, convert);
    bindNodeInputs(convert);
    checkTypes(convert, &out);
    // No conversion in front of it, but the block itself still runs.
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.items[0], convert);
    EXPECT_EQ(convertNodeList.count, 0u);
}

TEST_F(TypeCheckTest, MatrixShapesThatDoNotFitAreReported) {
    Node *matrix = make("const");
    makeNodeMatrix(matrix);
    Node *tan = make("tan");
    link(matrix, tan);
    bindNodeInputs(tan);
    checkTypes(tan, &out);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // A tan block takes scalars only and an invert block matrices only. Each direction has its own
    // message, and the check returns normally after reporting.
    EXPECT_EQ(recorder.boxes[0], "Matrix input to scalar op");
    EXPECT_TRUE(tan->flags & NF_ERROR);

    Node *scalar = make("const");
    Node *invert = make("invert");
    link(scalar, invert);
    bindNodeInputs(invert);
    checkTypes(invert, &out);
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[1], "Scalar input to matrix op");
    EXPECT_EQ(convertNodeList.count, 0u) << "shapes are never converted";
}

TEST_F(TypeCheckTest, AMatrixIntoABlockThatTakesMatricesMakesItAMatrixBlock) {
    Node *matrix = make("const");
    makeNodeMatrix(matrix);
    Node *gain = make("gain");
    link(matrix, gain);
    bindNodeInputs(gain);
    checkTypes(gain, &out);
    EXPECT_TRUE(recorder.boxes.empty());
    // The block adapts to its input: both its own type and its tab's type become matrix, and
    // nothing is inserted.
    EXPECT_EQ(gain->dataType, T_MAT_DOUBLE);
    EXPECT_EQ(in(gain)->dataType, uint32_t(T_MAT_DOUBLE));

    // A scalar into a matrix tab of a block that takes both is fine.
    Node *sum = make("summingJunction");
    // The sum is made a matrix block first, so its second tab can be a matrix tab while a scalar
    // drives it.
    makeNodeMatrix(sum);
    in(sum, 2)->dataType = T_MAT_DOUBLE;
    Node *scalar = make("const");
    link(matrix, sum, 1);
    link(scalar, sum, 2);
    bindNodeInputs(sum);
    checkTypes(sum, &out);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(TypeCheckTest, ScaledInputsOfMergeAndRelationalBlocksShareOneRadixPoint) {
    Node *relational = make(">");
    Node *fine = source(T_SCALED_INT);
    // 4 integer bits and 12 fraction bits, against 10 and 14 in the other source. The common
    // format is the one with the larger radix point, so only this input needs a conversion.
    fine->output.v.si = {4, 16, {}, 0};
    Node *coarse = source(T_SCALED_INT);
    coarse->output.v.si = {10, 24, {}, 0};
    link(fine, relational, 1);
    link(coarse, relational, 2);
    bindNodeInputs(relational);
    checkTypes(relational, &out);
    ASSERT_EQ(convertNodeList.count, 1u);
    SIGNAL *aligned = input(relational, 1);
    EXPECT_EQ(aligned->owner, at(convertNodeList, 0));
    EXPECT_EQ(aligned->v.si.radixPoint, 10);
    EXPECT_EQ(aligned->v.si.wordLength, 24);
    EXPECT_EQ(input(relational, 2), &coarse->output);
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(at(out, 1), relational);

    Node *merge = make("merge");
    Node *control = source(T_INT);
    link(control, merge, 1);
    link(coarse, merge, 2);
    link(fine, merge, 3);
    bindNodeInputs(merge);
    // Only the run list is emptied; convertNodeList still holds the relational block's conversion,
    // so the merge brings it to 2.
    out.count = 0;
    checkTypes(merge, &out);
    ASSERT_EQ(convertNodeList.count, 2u);
    EXPECT_EQ(input(merge, 3)->v.si.radixPoint, 10) << "the data inputs are aligned";
    EXPECT_EQ(input(merge, 2), &coarse->output);
    // Input 1 selects and is not data, so it stays on the source's cell and takes no part in the
    // alignment.
    EXPECT_EQ(input(merge, 1), &control->output);
}

TEST_F(TypeCheckTest, OverflowChecksGuardTypesTheirDriverDoesNotProduce) {
    // Int into scaled int normally needs no conversion, so the value would arrive unguarded. With
    // this setting on, a check block goes in between.
    simSettings.warnNumericOverflow = 1;
    Node *src = source(T_INT);
    Node *node = receiver(T_SCALED_INT);
    link(src, node);
    bindNodeInputs(node);
    checkTypes(node, &out);
    ASSERT_EQ(convertNodeList.count, 1u);
    Node *check = at(convertNodeList, 0);
    EXPECT_EQ(check->kind, KIND_OVERFLOW_CHECK);
    EXPECT_EQ(check->dataType, T_SCALED_INT) << "the range it checks";
    EXPECT_EQ(check->output.type, T_INT) << "the value passes unchanged";
    EXPECT_EQ(input(check, 1), &src->output);
    EXPECT_EQ(input(node, 1), &check->output);

    // A conversion produces its tab's type: no check behind it.
    Node *converted = receiver(T_SHORT);
    link(source(T_DOUBLE), converted);
    bindNodeInputs(converted);
    checkTypes(converted, &out);
    ASSERT_EQ(convertNodeList.count, 2u);
    EXPECT_EQ(at(convertNodeList, 1)->kind, KIND_CONVERT);

    simSettings.warnNumericOverflow = 0;
    Node *quiet = receiver(T_SCALED_INT);
    link(source(T_INT), quiet);
    bindNodeInputs(quiet);
    checkTypes(quiet, &out);
    // The same pair of types adds nothing once the setting is off, so the count stays at 2.
    EXPECT_EQ(convertNodeList.count, 2u);
}

TEST_F(TypeCheckTest, StateBlocksAndUnitDelayInputsFollowTheCheckAllMode) {
    Node *clock = source(T_DOUBLE);
    Node *data = source(T_FLOAT); // the delay takes it as a double
    Node *delay = make("unitDelay");
    link(clock, delay, 1);
    link(data, delay, 2);
    bindNodeInputs(delay);

    // Off: state blocks stay out, the clock is checked.
    setTypeCheckAll(0);
    checkTypes(delay, &out);
    // The only entry is the clock's conversion. The delay itself is not listed, and its float data
    // input is left as it was.
    EXPECT_EQ(out.count, 1u);
    EXPECT_EQ(at(out, 0)->kind, KIND_CONVERT);
    EXPECT_EQ(input(delay, 1)->owner, at(out, 0)) << "double clock into the int tab";
    EXPECT_EQ(input(delay, 2), &data->output);

    // On: the state block is kept, its data input checked.
    bindNodeInputs(delay);
    // The binding just above has undone the first pass, so both slots read their sources again;
    // emptying out makes the new count stand alone.
    out.count = 0;
    // Returns the mode that was set before, here 0.
    EXPECT_EQ(setTypeCheckAll(1), 0);
    checkTypes(delay, &out);
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(at(out, 1), delay);
    // The roles are swapped in this mode: the clock keeps its direct cell and the data input gets
    // the conversion.
    EXPECT_EQ(input(delay, 1), &clock->output);
    EXPECT_NE(input(delay, 2), &data->output);
}

TEST_F(TypeCheckTest, VariablesAreNotCheckedButKept) {
    Node *src = source(T_INT);
    Node *variable = make("variable");
    link(src, variable);
    setFlattenCompounds(0);
    // A variable gets a bound input only with flattening off, so the mode is switched just for
    // this call.
    bindNodeInputs(variable);
    setFlattenCompounds(1);
    // An int now drives a double tab, a difference that would get a tan block a conversion.
    in(variable)->dataType = T_DOUBLE;
    checkTypes(variable, &out);
    EXPECT_EQ(convertNodeList.count, 0u);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(at(out, 0), variable);
}

TEST_F(TypeCheckTest, UnconnectedInputsNeedNoConversion) {
    Node *node = receiver(T_INT);
    bindNodeInputs(node);
    checkTypes(node, &out);
    EXPECT_EQ(convertNodeList.count, 0u);
    // The tab is an int, but the shared zero cell stays in the slot and no block is inserted for
    // it.
    EXPECT_EQ(input(node, 1), getZeroInputCell());
}

// Each pair holds the block given to the step and the block that was current at that moment.
std::vector<std::pair<Node *, Node *>> conversionsRun;
void recordConversion(Node *node) {
    conversionsRun.push_back({node, executingNode});
}

TEST_F(TypeCheckTest, TheConversionListRunsEveryInsertedBlock) {
    Node *node = receiver(T_INT);
    link(source(T_DOUBLE), node);
    bindNodeInputs(node);
    checkTypes(node, &out);
    ASSERT_EQ(convertNodeList.count, 1u);
    NodeStepFn bound = getConvertNodeType()->step;
    // Bound after the conversion was inserted and still used for it, so the step is looked up
    // through the type when the list runs.
    bindStepFunction("convert", recordConversion);
    conversionsRun.clear();
    executeConversionList();
    // Bound again before the checks, since a failing ASSERT would skip it.
    bindStepFunction("convert", bound);
    ASSERT_EQ(conversionsRun.size(), 1u);
    EXPECT_EQ(conversionsRun[0].first, at(convertNodeList, 0));
    EXPECT_EQ(conversionsRun[0].second, at(convertNodeList, 0));
}

// Counts the redraws each block asks for.
class RedrawCounter : public BoxRecorder {
  public:
    // Looking up a block that never asked for a redraw gives 0, which is what the unchanged cases
    // expect.
    std::map<Node *, int> redraws;
    void redrawNode(Node *node) override { ++redraws[node]; }
};

// The type check at a run's start redraws a block only when what it shows
// of its types changed; checked again unchanged, it keeps its picture.
TEST_F(TypeCheckTest, OnlyBlocksWhoseTypesChangedAreRedrawn) {
    struct Case {
        const char *name;
        // A function and not a finished block, so that each block is made only when its turn comes
        // in the loop.
        std::function<Node *()> make;
        bool redrawn;
    };
    const Case cases[] = {
        {"a double gain fed a double",
         [&] {
             Node *gain = make("gain");
             link(source(T_DOUBLE), gain);
             return gain;
         },
         false},
        {"an unconnected gain",
         [&] { return make("gain"); },
         false},
        {"a display fed an integer",
         [&] {
             Node *display = make("display");
             link(source(T_INT), display);
             return display;
         },
         true},
        {"a sign block fed an integer: its tabs and output change",
         [&] {
             Node *sign = make("sign");
             link(source(T_INT), sign);
             return sign;
         },
         true},
        {"a histogram's vector mark dropped under a scalar",
         [&] {
             // The tab is marked as a matrix by hand, so the check has to take the mark back for
             // the scalar source, and that counts as a change.
             Node *histogram = make("histogram");
             in(histogram)->flags |= WF_MATRIX;
             in(histogram)->dataType = T_MAT_DOUBLE;
             link(source(T_DOUBLE), histogram);
             return histogram;
         },
         true},
    };
    RedrawCounter counter;
    setAppServices(&counter);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *node = c.make();
        bindNodeInputs(node);
        // Making, linking and binding may ask for redraws as well; only those of the type check
        // are to be counted.
        counter.redraws.clear();
        checkTypes(node, &out);
        EXPECT_EQ(counter.redraws[node], c.redrawn ? 1 : 0);
        counter.redraws.clear();
        checkTypes(node, &out);
        EXPECT_EQ(counter.redraws[node], 0) << "checked again, nothing changed";
    }
    // Editing still redraws the block whatever changed.
    Node *gain = make("gain");
    link(source(T_DOUBLE), gain);
    counter.redraws.clear();
    // A double feeding a double gain gave no redraw in the type check above, while the same block
    // is redrawn once here.
    inferNodeType(gain);
    EXPECT_EQ(counter.redraws[gain], 1);
    // The counter is local to this test, so the fixture's recorder must be in place again before
    // it goes out of scope.
    setAppServices(&recorder);
}

} // namespace
