// Execution ordering of small diagrams built through the model's functions.
#include "support/model_scope.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/execution_order.h"

#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/model/vector_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class BoxRecorder : public BatchAppServices {
  public:
    std::vector<std::string> boxes;
    // OK lets the ordering carry on after a message; the cancel test assigns IDCANCEL instead.
    int answer = IDOK;
    int messageBox(const char *text, const char *, unsigned) override {
        boxes.push_back(text);
        return answer;
    }
};

// Blocks in the order their steps were called. It lives outside the fixture because recordStep is
// a plain function with no access to a fixture object; SetUp empties it.
std::vector<Node *> stepped;
void recordStep(Node *node) {
    stepped.push_back(node);
}

// The level last passed to the stop hook. SetUp sets it to 0, so 0 after an ordering means that no
// stop was asked for.
int stopLevel = 0;
void recordStop(int level) {
    stopLevel = level;
}

// Types whose step is replaced by recordStep. A type missing here keeps the step it had, so its
// calls do not show up in stepped; add a type here before testing its step order.
const char *kTypes[] = {"const",      "gain",      "summingJunction", "sinusoid",
                        "integrator", "unitDelay", "sampleHold",      "transferFunction",
                        "display",    "unknown",   "pulseTrain",      "plot",
                        "step",       "Compound",  "variable",        "limitedIntegrator"};

class OrderTest : public ::testing::Test {
  protected:
    // The order matters: the engine hooks go in first, the recording steps are bound over the real
    // ones, and the ordering hooks are emptied before the stop recorder is set.
    void SetUp() override {
        // The catalogue is shared by the whole process, so it is built for the first test and
        // reused by the later ones.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&services);
        modelscope::openModel(modelscope::Root::Made);
        savedSettings = simSettings;
        // Off by default, so that inputs a test leaves open raise no box and an empty box list can
        // be expected. The tests of these two settings switch them on themselves.
        simSettings.warnUnconnectedInputs = 0;
        simSettings.debugLevel = 0;
        installEngineHooks();
        // The recorder replaces the real steps (installEngineHooks binds them).
        for (const char *name : kTypes)
            bindStepFunction(name, recordStep);
        installExecutionOrderHooks();
        // Clears hooks left by an earlier test, such as the state index recorder or the implicit
        // solver answer, which would otherwise change the results of the next one.
        orderingHooks() = OrderingHooks{};
        orderingHooks().stopSimulation = recordStop;
        stopLevel = 0;
        stepped.clear();
    }

    // The execution lists point at blocks, so they are emptied before any block is deleted.
    void TearDown() override {
        clearExecutionLists();
        // Blocks that a test put into the system variable table are deleted here and their cells
        // cleared, so the next test finds no pointer to a deleted block.
        for (SystemVariableCell *cell = getSystemVariableTable();
             cell < getSystemVariableTable() + SYSTEM_VARIABLE_COUNT; ++cell)
            if (cell->block) {
                deleteNode(cell->block, 0);
                cell->block = nullptr;
            }
        clearSelection();
        modelscope::closeModel(modelscope::Root::Made);
        simSettings = savedSettings;
        setAppServices(nullptr);
        // The catalogue outlives the test, so the bindings to recordStep must not be left in it.
        registerBuiltinBlocks();
    }

    Node *block(const char *typeName) {
        const NodeGenInfo *type = getNodeGenInfoFromName(typeName);
        EXPECT_NE(type, nullptr) << typeName;
        return makeNode(type, 0, 0, -1, -1);
    }
    // Output 1 of from drives input n of to.
    static void wire(Node *from, Node *to, int n = 1) { nodeConnect(from, 1, 0, to, n, 1); }

    // Copies the list into a vector, so that one EXPECT_EQ compares length, members and order
    // together.
    static std::vector<Node *> items(const List *list) {
        std::vector<Node *> out;
        for (uint32_t i = 0; i < list->count; ++i)
            out.push_back(static_cast<Node *>(list->items[i]));
        return out;
    }
    static bool inError(const Node *node) { return node->flags & NF_ERROR; }

    // A compound made of the given blocks (the crossing wires run through
    // its boundary tabs).
    Node *compoundOf(std::vector<Node *> members) {
        // The compound is made from the shared selection, so blocks left selected earlier would be
        // swallowed as well. It is cleared again afterwards to leave nothing for the next call.
        clearSelection();
        for (Node *m : members)
            setNodeSelected(m, 1);
        Node *compound = makeCompoundFromSelection(nullptr);
        clearSelection();
        EXPECT_NE(compound, nullptr);
        return compound;
    }
    // Makes an ordinary input tab, then takes it out of the input list and numbers it 0, so the
    // other inputs keep their numbers from 1. Wires reach it as input 0 of the compound.
    static Wart *addEnableTab(Node *node) {
        Wart *wart = makeWart(node, 1);
        removeListMember(&node->inputs, wart);
        wart->number = 0;
        wart->dataType = T_INT;
        wart->flags = uint8_t(wart->flags | WF_ENABLE);
        node->enableWart = wart;
        return wart;
    }
    static SubsystemExec *execOf(Node *compound) { return getSubsystemExec(compound); }

    BoxRecorder services;
    SimSettings savedSettings{};
};

// ---- Chains and fan-out ---------------------------------------------------------

TEST_F(OrderTest, ChainRunsInDependencyOrder) {
    // Made in reverse, so creation order is no help.
    Node *out = block("display");
    Node *g2 = block("gain");
    Node *g1 = block("gain");
    Node *src = block("sinusoid");
    wire(src, g1);
    wire(g1, g2);
    wire(g2, out);

    buildExecutionOrder(0);

    EXPECT_FALSE(orderingFailed());
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{src, g1, g2}));
    EXPECT_EQ(items(sinkExecList), (std::vector<Node *>{out}));
    EXPECT_TRUE(services.boxes.empty());
    // Starts at a value the lookup should not leave behind, so the -1 expected below proves that
    // it was written.
    int second = 99;
    // g2 stands third in {src, g1, g2}, hence index 2, and the second index of -1 says it is not
    // inside a compound. The display sits in the sink list, so it has no place in the main order
    // and gives -1.
    EXPECT_EQ(getExecOrderIndex(g2, &second), 2);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(getExecOrderIndex(out, &second), -1);
}

TEST_F(OrderTest, FanOutSortsEveryBranchBeforeTheJoin) {
    Node *src = block("sinusoid");
    Node *a = block("gain");
    Node *b = block("gain");
    Node *sum = block("summingJunction");
    Node *out1 = block("display");
    Node *out2 = block("display");
    // src is reached through both a and b, and a feeds both sum and out2, so a walk back from the
    // displays meets these blocks more than once and must still file them once.
    wire(src, a);
    wire(src, b);
    wire(a, sum, 1);
    wire(b, sum, 2);
    wire(sum, out1);
    wire(a, out2);

    buildExecutionOrder(0);

    // Each block once, drivers first.
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{src, a, b, sum}));
    EXPECT_EQ(items(sinkExecList), (std::vector<Node *>{out1, out2}));
}

TEST_F(OrderTest, DumpLineNamesTheDriversOfEachInput) {
    Node *src = block("sinusoid");
    Node *sum = block("summingJunction");
    setNodeName(src, "wave");
    wire(src, sum, 1);
    // With ids 1 and 2 and no name on the sum this reads "summingJunction:<2>(1 'wave',Z)": input
    // 1 shows its driver's id and name, and Z marks the open input 2.
    std::string expected = "summingJunction:" + std::string(sum->name ? sum->name : "") + "<" +
                           std::to_string(sum->id) + ">(" + std::to_string(src->id) +
                           " 'wave',Z)\n";
    // Connector label letters stand before each input's driver.
    std::string line = formatNodeForDump(sum);
    Wart *in1 = getInputWart(sum, 1);
    // A label goes right after the opening bracket for input 1 and right after the comma for input
    // 2. Each position is searched afresh, so the first insertion does not upset the second.
    if (in1->label) expected.insert(expected.find('(') + 1, 1, in1->label);
    Wart *in2 = getInputWart(sum, 2);
    if (in2->label) expected.insert(expected.find(",") + 1, 1, in2->label);
    EXPECT_EQ(line, expected);
}

TEST_F(OrderTest, DebugLevelTwoDumpsTheListAroundTheConditionalSort) {
    Node *src = block("sinusoid");
    Node *g = block("gain");
    Node *out = block("display");
    wire(src, g);
    wire(g, out);
    simSettings.debugLevel = 2;

    // The dump is written to stderr, so capturing must start before the ordering runs.
    testing::internal::CaptureStderr();
    buildExecutionOrder(0);
    std::string dump = testing::internal::GetCapturedStderr();

    // The main list is {src, g}, so g is entry 1 and its line carries that index before the usual
    // dump text.
    std::string graph1 = "graph[1]=" + std::string(formatNodeForDump(g));
    size_t before = dump.find("Before Cond'l sort\n");
    size_t after = dump.find("After Cond'l sort\n");
    ASSERT_NE(before, std::string::npos);
    ASSERT_NE(after, std::string::npos);
    EXPECT_NE(dump.find(graph1, before), std::string::npos);
    // Searching from the "After" heading passes over the first listing, so this match proves that
    // the list was printed a second time.
    EXPECT_NE(dump.find(graph1, after), std::string::npos);
    // The walk's own trace is for level 3.
    EXPECT_EQ(dump.find("**** Sort Graph ****"), std::string::npos);
}

// ---- Loops ------------------------------------------------------------------------

TEST_F(OrderTest, FeedbackThroughAnIntegratorIsNoLoop) {
    Node *integ = block("integrator");
    Node *gain = block("gain");
    Node *out = block("display");
    wire(integ, gain);
    wire(gain, integ);
    wire(integ, out);

    buildExecutionOrder(0);

    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(algebraicLoopList.count, 0u);
    // The integrator is filed in the state list and not in the main list. Its output is a state
    // that is known before the step, so the gain can run without waiting for it and the wire back
    // closes no loop.
    EXPECT_EQ(items(stateList), (std::vector<Node *>{integ}));
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{gain}));
    EXPECT_EQ(items(sinkExecList), (std::vector<Node *>{out}));
    EXPECT_TRUE(diagramHasStates());
}

TEST_F(OrderTest, IntegratorsTakeStateIndicesInSortOrder) {
    // Static, so that the lambda can reach it without a capture. It outlives the test body and
    // must therefore be emptied first, or a repeated run would find the old pairs.
    static std::vector<std::pair<Node *, int>> indices;
    indices.clear();
    orderingHooks().setStateIndex = [](Node *node, int index) { indices.push_back({node, index}); };
    Node *a = block("integrator");
    Node *b = block("integrator");
    Node *out = block("display");
    wire(a, b);
    wire(b, out);

    buildExecutionOrder(0);

    // Drivers are filed first.
    EXPECT_EQ(items(stateList), (std::vector<Node *>{a, b}));
    // ASSERT ends the test here if a pair is missing, before the vector is indexed past its end.
    ASSERT_EQ(indices.size(), 2u);
    // a drives b, so a is filed first and takes state index 0, and b takes 1.
    EXPECT_EQ(indices[0], std::make_pair(a, 0));
    EXPECT_EQ(indices[1], std::make_pair(b, 1));
}

TEST_F(OrderTest, FeedbackThroughAUnitDelayDataInputIsNoLoop) {
    Node *delay = block("unitDelay");
    Node *gain = block("gain");
    Node *out = block("display");
    wire(delay, gain);
    // Input 1, the clock, stays open. That raises no box because SetUp turned the warning for open
    // inputs off.
    wire(gain, delay, 2); // the data input
    wire(delay, out);

    buildExecutionOrder(0);

    EXPECT_TRUE(services.boxes.empty());
    // Unlike an integrator, the delay appears twice: in the delay list and, as checked next, in
    // the main list as well.
    EXPECT_EQ(items(delayList), (std::vector<Node *>{delay}));
    // The delay's held value comes first; what computes its next input after.
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{delay, gain}));
}

TEST_F(OrderTest, FeedbackThroughASampleHoldIsNoLoop) {
    Node *hold = block("sampleHold");
    Node *gain = block("gain");
    Node *clock = block("pulseTrain");
    Node *out = block("display");
    // Input 1 is the clock and input 2 the value to hold; the loop runs through input 2.
    wire(clock, hold, 1);
    wire(hold, gain);
    wire(gain, hold, 2);
    wire(gain, out);

    buildExecutionOrder(0);

    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(algebraicLoopList.count, 0u);
    // The walk did come back to the hold and marked it, yet the loop list stays empty: a loop cut
    // at a hold is noted on the block and not reported.
    EXPECT_TRUE(hold->flags2 & NF2_LOOP_SEEN);
    // The loop is cut at the hold: what feeds it reads its held value.
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{clock, gain, hold}));
}

TEST_F(OrderTest, AlgebraicLoopIsReportedOnceWithItsBlocks) {
    Node *src = block("sinusoid");
    Node *sum = block("summingJunction");
    Node *gain = block("gain");
    Node *out = block("display");
    // The loop is sum to gain and back into input 2 of sum. Neither block holds a value between
    // steps, so neither can run before the other.
    wire(src, sum, 1);
    wire(sum, gain);
    wire(gain, sum, 2);
    wire(gain, out);

    buildExecutionOrder(0);

    ASSERT_EQ(services.boxes.size(), 1u);
    // The first line names the block on which the loop was found, and the second lists the path
    // until it returns to that block. With sum 2 and gain 3 it reads "Loop: gain-3 ->
    // summingJunction-2 -> gain-3".
    std::string first = "Algebraic loop on gain-" + std::to_string(gain->id) + " detected";
    std::string members = "Loop: gain-" + std::to_string(gain->id) + " -> summingJunction-" +
                          std::to_string(sum->id) + " -> gain-" + std::to_string(gain->id);
    EXPECT_EQ(services.boxes[0], first + "\n" + members);
    EXPECT_EQ(items(&algebraicLoopList), (std::vector<Node *>{gain}));
    EXPECT_TRUE(inError(gain));
    EXPECT_EQ(stopLevel, 0); // OK goes on

    // The block is in error now: the next ordering finds the loop silently.
    buildExecutionOrder(0);
    EXPECT_EQ(services.boxes.size(), 1u);
    // Still a single entry: the second ordering finds the loop again but must not add the gain to
    // the entry from the first.
    EXPECT_EQ(items(&algebraicLoopList), (std::vector<Node *>{gain}));
}

TEST_F(OrderTest, CancelOnTheLoopMessageStopsTheRun) {
    services.answer = IDCANCEL;
    Node *a = block("gain");
    Node *b = block("gain");
    Node *out = block("display");
    wire(a, b);
    wire(b, a);
    wire(b, out);

    buildExecutionOrder(0);

    EXPECT_EQ(services.boxes.size(), 1u);
    // Cancel reaches the stop hook as level 2, while after OK, in the test before, the level
    // stayed 0.
    EXPECT_EQ(stopLevel, 2);
}

TEST_F(OrderTest, ActiveImplicitSolverTakesLoopsSilently) {
    orderingHooks().implicitSolverActive = [] { return true; };
    Node *a = block("gain");
    Node *b = block("gain");
    Node *out = block("display");
    wire(a, b);
    wire(b, a);
    wire(b, out);

    buildExecutionOrder(0);

    EXPECT_TRUE(services.boxes.empty());
    // The loop is still filed in the list; what the active solver suppresses is the message and
    // the error mark on the blocks.
    EXPECT_EQ(algebraicLoopList.count, 1u);
    EXPECT_FALSE(inError(a) || inError(b));
}

// A transfer function cuts a loop only when its output does not follow its
// input directly (numerator order below the denominator's).
TEST_F(OrderTest, TransferFunctionInALoopByFeedThrough) {
    // The two numbers are coefficient counts. With 2 over 2 the orders are equal, so the input
    // acts on the output at once and the loop is real; with 1 over 2 the numerator's order is
    // lower and the loop is cut.
    struct Case {
        int numerator;
        int denominator;
        bool loop;
    };
    for (Case c : {Case{2, 2, true}, Case{1, 2, false}}) {
        SCOPED_TRACE(c.numerator);
        // Both cases share one fixture object, so the box from the first would otherwise be
        // counted in the second.
        services.boxes.clear();
        Node *tf = block("transferFunction");
        auto *record = static_cast<LinearBlockRecord *>(tf->typeRecord);
        setDoubleVecSize(&record->numerator, c.numerator);
        setDoubleVecSize(&record->denominator, c.denominator);
        Node *gain = block("gain");
        Node *out = block("display");
        wire(tf, gain);
        wire(gain, tf);
        wire(gain, out);

        buildExecutionOrder(0);

        EXPECT_EQ(services.boxes.size(), c.loop ? 1u : 0u);
        // Filed as a linear block in both cases: being in that list does not depend on whether the
        // block cuts the loop.
        EXPECT_EQ(findListIndex(&linearBlockList, tf) >= 0, true);
        // Removes this case's blocks, so that the next ordering sees its own loop and not the
        // reported one as well.
        deleteNode(out, 1);
        deleteNode(gain, 1);
        deleteNode(tf, 1);
    }
}

// ---- Unconnected inputs -------------------------------------------------------------

TEST_F(OrderTest, UnconnectedInputsAreReportedOnlyWhenAskedAndNotForPlots) {
    // The gain and the plot both have open inputs, while the display is fed. Of the two, the gain
    // alone may be reported.
    Node *gain = block("gain");
    Node *out = block("display");
    Node *plot = block("plot");
    wire(gain, out);
    (void)plot;

    buildExecutionOrder(0);
    EXPECT_TRUE(services.boxes.empty());

    // The same diagram is ordered again with the setting on, so the box that appears is due to the
    // setting and not to a change in the wiring.
    simSettings.warnUnconnectedInputs = 1;
    buildExecutionOrder(0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Input 1 unconnected on gain");
    EXPECT_TRUE(inError(gain));
}

// ---- Kind lists --------------------------------------------------------------------

TEST_F(OrderTest, UnknownsAreOrderedByTheirParameter) {
    // Made and wired with the larger parameter first, so neither creation nor wiring order can
    // give the expected list by chance.
    Node *three = block("unknown");
    Node *one = block("unknown");
    three->params[0] = 3;
    one->params[0] = 1;
    Node *sum = block("summingJunction");
    Node *out = block("display");
    wire(three, sum, 1);
    wire(one, sum, 2);
    wire(sum, out);

    buildExecutionOrder(0);

    // The unknown list is sorted by params[0], 1 before 3. The main list ignores the parameter and
    // follows the wiring, where three feeds input 1 of the sum.
    EXPECT_EQ(items(&unknownList), (std::vector<Node *>{one, three}));
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{three, one, sum}));
}

TEST_F(OrderTest, StateBlocksAndFoldableBlocksByKind) {
    struct Case {
        const char *type;
        int state;
        int foldable;
    };
    // No row has both marks, since a block with a state cannot be folded. The sinusoid and the
    // display have neither: no state, but not foldable either.
    const Case cases[] = {{"integrator", 1, 0}, {"unitDelay", 1, 0}, {"transferFunction", 1, 0},
                          {"unknown", 1, 0},    {"gain", 0, 1},      {"const", 0, 1},
                          {"sinusoid", 0, 0},   {"display", 0, 0},   {"summingJunction", 0, 1}};
    for (const Case &c : cases) {
        Node *node = block(c.type);
        EXPECT_EQ(isStateBlock(node), c.state) << c.type;
        EXPECT_EQ(isStatelessLocalBlock(node), c.foldable) << c.type;
    }
    Node *stepAtZero = block("step");
    // For a step block the answer depends on params[0] and not on the type alone: 0 is foldable
    // and 0.5 is not. It has to be asked again after the parameter changes.
    stepAtZero->params[0] = 0;
    EXPECT_EQ(isStatelessLocalBlock(stepAtZero), 1);
    stepAtZero->params[0] = 0.5;
    EXPECT_EQ(isStatelessLocalBlock(stepAtZero), 0);
}

// ---- Runs: type check and constant folding -----------------------------------------

TEST_F(OrderTest, ConstantChainsAreFoldedForARun) {
    Node *c = block("const");
    Node *k = block("gain");
    Node *out1 = block("display");
    Node *wave = block("sinusoid");
    Node *g = block("gain");
    Node *sum = block("summingJunction");
    Node *out2 = block("display");
    wire(c, k);
    wire(k, out1);
    wire(wave, g);
    wire(g, sum, 1);
    wire(k, sum, 2);
    wire(sum, out2);

    // The argument 1 orders for a run, which adds the type check and the folding of constants.
    // With 0, constant blocks stay in the main list, as the enable block does in the compound test
    // further down.
    buildExecutionOrder(1);
    // Turns the running flag off, so that TearDown does not delete blocks while a simulation
    // counts as running.
    setSimRunning(0);

    ASSERT_FALSE(orderingFailed());
    // k has a single input, fed by a constant, so it is folded along with c. The sum also reads k,
    // but its other input comes from the sinusoid, and one varying input is enough to keep it in
    // the main list.
    EXPECT_EQ(items(&constExecList), (std::vector<Node *>{c, k}));
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{wave, g, sum}));
    EXPECT_EQ(getConstListIndex(k), 1);
    // The constant list ran once, in its order.
    ASSERT_GE(stepped.size(), 2u);
    // Folding calls the steps in list order, c before k, because k needs the value of c. The check
    // above asks for at least two calls, as later ones do not matter here.
    EXPECT_EQ(stepped[0], c);
    EXPECT_EQ(stepped[1], k);
}

TEST_F(OrderTest, RunOrderingSetsTheTimeVariables) {
    SystemVariableCell *table = getSystemVariableTable();
    // The call returns the mode it replaces, which is put back once the blocks exist. TearDown
    // deletes these blocks through the table.
    int previous = setNodeCreateMode(1);
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
        table[i].block = makeConstNode();
    setNodeCreateMode(previous);
    // Three different values, so a mix-up between the variables would show. All are exact in
    // binary, which lets the checks below compare doubles for equality.
    simSettings.startTime = 2;
    simSettings.timeStep = 0.25;
    simSettings.endTime = 7;

    buildExecutionOrder(1);
    setSimRunning(0);

    EXPECT_EQ(getSysVarValue(SYSVAR_TIME_STEP), 0.25);
    EXPECT_EQ(getSysVarValue(SYSVAR_TIME_START), 2.0);
    EXPECT_EQ(getSysVarValue(SYSVAR_TIME_END), 7.0);
    // The value must also arrive in the first parameter of the variable's block, not just in what
    // getSysVarValue returns.
    EXPECT_EQ(getSysVarNode(SYSVAR_TIME_END)->params[0], 7.0);
}

// ---- Compounds ----------------------------------------------------------------------

TEST_F(OrderTest, EnabledCompoundTakesThePlaceOfItsFirstMember) {
    Node *wave = block("sinusoid");
    Node *inner1 = block("gain");
    Node *inner2 = block("gain");
    Node *out = block("display");
    Node *enable = block("const");
    wire(wave, inner1);
    wire(inner1, inner2);
    wire(inner2, out);
    Node *compound = compoundOf({inner1, inner2});
    addEnableTab(compound);
    // Input 0 is the enable tab that addEnableTab has just numbered.
    nodeConnect(enable, 1, 0, compound, 0, 1);

    buildExecutionOrder(0);

    ASSERT_NE(execOf(compound), nullptr);
    EXPECT_EQ(items(&subsystemList), (std::vector<Node *>{compound}));
    EXPECT_EQ(items(&execOf(compound)->execList), (std::vector<Node *>{inner1, inner2}));
    std::vector<Node *> main = items(mainExecList);
    // The main list holds the compound where inner1 would have stood, and its members appear in
    // the compound's own list instead. The enable block comes before the compound that it
    // controls.
    EXPECT_EQ(main, (std::vector<Node *>{enable, wave, compound}));
    EXPECT_EQ(items(sinkExecList), (std::vector<Node *>{out}));
    // Neither the expected index nor the -1 used for blocks outside a compound, so a result that
    // was not written cannot pass.
    int second = -5;
    // For a member the result is the compound's place in {enable, wave, compound}, which is 2, and
    // the second index is the member's place in {inner1, inner2}, which is 1.
    EXPECT_EQ(getExecOrderIndex(inner2, &second), 2);
    EXPECT_EQ(second, 1);
}

TEST_F(OrderTest, EnableDrivenFromInsideTheGroupIsReported) {
    Node *wave = block("sinusoid");
    Node *inner = block("gain");
    Node *out = block("display");
    wire(wave, inner);
    wire(inner, out);
    Node *compound = compoundOf({inner});
    addEnableTab(compound);
    // The compound's own output drives its enable input.
    nodeConnect(compound, 1, 0, compound, 0, 1);

    buildExecutionOrder(0);

    // Looks through all the boxes rather than counting them, because the ordering may raise other
    // messages about this diagram and the test does not fix their number.
    bool warned = false;
    for (const std::string &box : services.boxes)
        warned |= box == "bad block ordering due to enabled block grouping";
    EXPECT_TRUE(warned);
}

TEST_F(OrderTest, LocallySteppedCompoundKeepsItsOwnStatesAndDelays) {
    Node *wave = block("sinusoid");
    Node *integ = block("integrator");
    Node *delay = block("unitDelay");
    Node *out = block("display");
    wire(wave, integ);
    wire(integ, delay, 2);
    wire(delay, out);
    Node *compound = compoundOf({integ, delay});
    // This flag, and not an enable tab, is what makes the compound a subsystem here.
    static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;

    buildExecutionOrder(0);

    SubsystemExec *rec = execOf(compound);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(items(&rec->stateList), (std::vector<Node *>{integ}));
    EXPECT_EQ(items(&rec->delayList), (std::vector<Node *>{delay}));
    // The states and delays moved to the compound's record, so the main lists must be empty; a
    // block filed in both places would belong to two owners.
    EXPECT_EQ(stateList->count, 0u);
    EXPECT_EQ(delayList->count, 0u);
    EXPECT_EQ(integ->localStepNode, compound);
    std::vector<Node *> main = items(mainExecList);
    // Membership is all that is checked, not the position. The delay, which stands in the main
    // list when it is outside a compound, must be missing from it here.
    EXPECT_NE(std::find(main.begin(), main.end(), compound), main.end());
    EXPECT_EQ(std::find(main.begin(), main.end(), delay), main.end());
}

// Which compound of a nesting is a subsystem may change between runs: each
// ordering answers for the nesting as it stands then.
TEST_F(OrderTest, NestedSubsystemsFollowTheFlagsOfEachOrdering) {
    Node *wave = block("sinusoid");
    Node *integ = block("integrator");
    Node *out = block("display");
    wire(wave, integ);
    wire(integ, out);
    // The integrator ends up two levels deep: outer holds inner, and inner holds the integrator.
    Node *inner = compoundOf({integ});
    Node *outer = compoundOf({inner});
    auto record = [](Node *c) { return static_cast<CompoundRecord *>(c->typeRecord); };
    struct Case {
        bool outerIsSubsystem, innerIsSubsystem;
        Node *owner;
    };
    // The owner is the innermost flagged compound, so with both flags set it is inner, and with
    // none it is null. The last row repeats the first, to show that nothing from the orderings
    // between them sticks.
    const Case cases[] = {{true, false, outer}, {false, true, inner}, {true, true, inner},
                          {false, false, nullptr}, {true, false, outer}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.outerIsSubsystem << c.innerIsSubsystem);
        // Both flags are written on every turn, because the compounds carry over from the case
        // before. Other bits of the flags are kept.
        for (auto [compound, on] : {std::pair{outer, c.outerIsSubsystem}, std::pair{inner, c.innerIsSubsystem}})
            record(compound)->flags = on ? record(compound)->flags | COMPOUND_SUBSYSTEM
                                         : record(compound)->flags & ~COMPOUND_SUBSYSTEM;

        buildExecutionOrder(0);

        EXPECT_EQ(integ->localStepNode, c.owner);
        EXPECT_EQ(getParentSubsystem(integ), c.owner);
        if (c.owner) {
            ASSERT_NE(execOf(c.owner), nullptr);
            EXPECT_EQ(items(&execOf(c.owner)->stateList), (std::vector<Node *>{integ}));
            EXPECT_EQ(stateList->count, 0u);
        } else {
            // With no subsystem around it, the integrator goes back to the main state list.
            EXPECT_EQ(items(stateList), (std::vector<Node *>{integ}));
        }
    }
}

// ---- Renumbering and deep graphs -------------------------------------------------------

TEST_F(OrderTest, RenumberingFollowsExecutionOrderAndKeepsEveryBlock) {
    Node *out = block("display");
    Node *g = block("gain");
    Node *src = block("sinusoid");
    Node *lone = block("const");
    wire(src, g);
    wire(g, out);
    // Taken before the sort, to show that renumbering neither drops nor adds a block.
    unsigned before = getGlobalNodes()->count;

    sortNodesToExecutionOrder();

    EXPECT_EQ(getGlobalNodes()->count, before);
    // The source was made third and the gain second, so ids 1 and 2 show that execution order and
    // not creation order decides.
    EXPECT_EQ(src->id, 1u);
    EXPECT_EQ(g->id, 2u);
    // Looking up each block by its new id must give that block back. Two blocks with the same id
    // would fail here, since one id can lead to one block only. The ids of out and lone are not
    // fixed.
    for (Node *n : {out, g, src, lone})
        EXPECT_EQ(getNodeFromID(int(n->id)), n);
}

TEST_F(OrderTest, VeryLongChainOrdersWithoutRecursion) {
    // Deep enough that a walk using one stack frame for each block could exhaust the stack.
    const int n = 20000;
    Node *previous = block("sinusoid");
    Node *first = previous;
    for (int i = 0; i < n; ++i) {
        Node *g = block("gain");
        wire(previous, g);
        previous = g;
    }
    Node *out = block("display");
    wire(previous, out);

    buildExecutionOrder(0);

    // The sinusoid and 20000 gains make 20001 entries, while the display goes to the sink list.
    // ASSERT keeps the reads of the first and last entry from running on a shorter list.
    ASSERT_EQ(mainExecList->count, unsigned(n + 1));
    EXPECT_EQ(mainExecList->items[0], first);
    EXPECT_EQ(mainExecList->items[n], previous);
}

TEST_F(OrderTest, UndefinedVariableInAParameterTextIsReported) {
    Node *g = block("gain");
    Node *src = block("sinusoid");
    Node *out = block("display");
    wire(src, g);
    wire(g, out);
    g->text = gstrdup("2*nosuchname + sin(pi)");

    buildExecutionOrder(0);

    // One box exactly: the number, the function sin and the constant pi in the same text must not
    // be taken for undefined variables.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Reference to undefined var 'nosuchname'");
}

// ":x" and "::x" in a text name the variables of those names: their writers
// run first, so a parameter reads the value at run start too.
TEST_F(OrderTest, ScopedVariablesInAParameterTextRunBeforeTheirReader) {
    Node *reader = block("gain");
    // No wire leads from the variables to the reader, so the order expected below can come from
    // its parameter text alone.
    wire(block("sinusoid"), reader);
    wire(reader, block("display"));
    reader->text = gstrdup(":a * ::b");
    std::vector<Node *> sources;
    for (const char *name : {":a", "::b"}) {
        Node *writer = block("variable");
        setNodeName(writer, name);
        // Called after the name is set, because the variable is bound under that name.
        bindVariable(writer);
        sources.push_back(block("sinusoid"));
        wire(sources.back(), writer);
    }

    buildExecutionOrder(0);

    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    std::vector<Node *> order = items(mainExecList);
    // Gives the position in the main list, or the list's size for a block that is not there. Once
    // the reader is known to be in the list, a missing source gives a larger position and fails
    // the last check too.
    auto at = [&](Node *n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    ASSERT_LT(at(reader), long(order.size()));
    for (Node *source : sources) EXPECT_LT(at(source), at(reader));
}

TEST_F(OrderTest, IdentifierTokenizerSkipsNumbersAndStrings) {
    std::vector<std::string> tokens;
    // The first call passes the text and later ones pass nullptr to go on in it. 2.5e-3, 1e5 and
    // 0x1F are skipped whole, so their letters do not come out as names, and the quoted text is
    // dropped, while $3 counts as a name.
    for (const char *t = nextCgToken("a1 + 2.5e-3*b_2 - \"str x\" + 1e5 + $3 + 0x1F"); t;
         t = nextCgToken(nullptr))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a1", "b_2", "$3"}));
    tokens.clear();
    // A colon joins a name only when it stands directly before it: ":a" and "::b_1" keep theirs,
    // the colon of the conditional stays apart from e, and ":2" gives nothing because no name
    // follows.
    for (const char *t = nextCgToken(":a*::b_1 + (c ? d : e) + :2"); t; t = nextCgToken(nullptr))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{":a", "::b_1", "c", "d", "e"}));
    resetCgTokenizer();
    EXPECT_EQ(nextCgToken(nullptr), nullptr);
}

} // namespace

namespace {

TEST_F(OrderTest, UnitDelayClockOfAnotherTypeGetsItsConversionInTheMainList) {
    Node *clock = block("sinusoid"); // a double into the delay's integer clock
    Node *data = block("sinusoid");
    Node *delay = block("unitDelay");
    Node *out = block("display");
    wire(clock, delay, 1);
    wire(data, delay, 2);
    wire(delay, out);

    // Ordered for a run, since the conversion comes from the type check, which a plain ordering
    // does not make.
    buildExecutionOrder(1);
    setSimRunning(0);

    ASSERT_FALSE(orderingFailed());
    int conversions = 0;
    // The comparison adds 1 for each block of kind 92, the conversion. One is expected, for the
    // clock; the data input takes the double as it is.
    for (Node *n : items(mainExecList)) conversions += n->kind == 92;
    EXPECT_EQ(conversions, 1);
    // The delay's clock input must now read the conversion's cell and no longer the sinusoid's, or
    // the inserted block would have no effect.
    SIGNAL *cell = getInputSignalCell(delay, 1);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->owner, nullptr);
    EXPECT_EQ(cell->owner->kind, 92);
}

} // namespace

namespace {

TEST_F(OrderTest, DiagramReadFromAFileIsOrdered) {
    std::string path = std::string(TN_TEST_DATA) + "/diagrams/order_feedback.tnx";
    // On failure the first recorded box is added to the report, if there is one, so the loader's
    // own complaint can be read there.
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? std::string() : services.boxes[0]);
    // Checked before the lookups below, which rely on the file's blocks having the ids 1 to 5.
    ASSERT_EQ(getCurrentNodeCount(), 5);
    Node *source = getNodeFromID(1), *sum = getNodeFromID(2), *gain = getNodeFromID(3);
    Node *integ = getNodeFromID(4), *out = getNodeFromID(5);

    buildExecutionOrder(0);

    EXPECT_EQ(algebraicLoopList.count, 0u);
    EXPECT_EQ(items(stateList), (std::vector<Node *>{integ}));
    // The integrator is in the state list and so not here, which lets the sum run before it
    // although the file's diagram feeds back.
    EXPECT_EQ(items(mainExecList), (std::vector<Node *>{source, sum, gain}));
    EXPECT_EQ(items(sinkExecList), (std::vector<Node *>{out}));
}

} // namespace
