// The plug-in request interface: every code answered as a plug-in relies
// on, bad handles and buffers refused, and the matrix index base kept.
#include "engine_block_fixture.h"

#include "tarnis32/model/solver_settings.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/random.h"
#include "tarnis32/sim/expr/cint.h"

#include <cstring>
#include <string>

namespace {

// The interface takes a plain void pointer, so the cast lets literals and const records be passed.
// Codes that fill a buffer write through the same pointer, so a test must give those a writable
// object. With the defaults, naming just a code sends a null pointer and the value 0.
intptr_t req(int code, const void *p = nullptr, intptr_t value = 0) {
    return tarnisRequest(code, const_cast<void *>(p), value);
}
// Some codes need two addresses, such as the bounds requests with their two arrays. The second one
// travels in the integer argument.
intptr_t reqPtr(int code, const void *p, const void *value) {
    return req(code, p, reinterpret_cast<intptr_t>(value));
}
const char *text(intptr_t answer) {
    return reinterpret_cast<const char *>(answer);
}

// What the stand-in layers were asked.
struct Calls {
    std::vector<std::string> log;
    // Starts at a value other than the 0 that the index base test expects, so a hook that didn't
    // run can't pass for one that saw the right base.
    int indexBaseInside = -2;
};
// The lambdas installed as hooks capture nothing, so they report through this file-level object.
// SetUp replaces it with a fresh one, which keeps one test's log out of the next.
Calls calls;

// Hooks, file settings, counters and kind lists are global state of the engine. SetUp saves what a
// test may replace and zeroes the counters, and TearDown puts the saved values back and empties
// the lists. A new test that touches other globals has to restore them itself.
class RequestTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        savedRequestHooks = requestHooks();
        savedRunHooks = runControlHooks();
        savedOrderingHooks = orderingHooks();
        savedFileSettings = diagramFileSettings();
        // Each test starts with no outside layer attached and installs just the hooks it needs.
        // The table of plain codes relies on this, since it expects the answers given when nothing
        // is there to do the work.
        requestHooks() = RequestHooks{};
        calls = Calls{};
        setSolverIterationCount(0);
        setOptimizerRunCount(0);
        clearSeedSetByRequest();
    }
    void TearDown() override {
        // The tests add their own blocks to these global lists. Without this, the next test would
        // find them there, and its vectors would have extra leading elements.
        for (List *list : {&unknownList, &constraintList, &parameterUnknownList, &costList,
                           &globalConstraintList, &constExecList, &eventBlockList})
            freeListItems(list);
        requestHooks() = savedRequestHooks;
        runControlHooks() = savedRunHooks;
        orderingHooks() = savedOrderingHooks;
        diagramFileSettings() = savedFileSettings;
        EngineBlockTest::TearDown();
    }
    Node *constant(double value) {
        Node *c = make("const");
        // The value is written straight into the output cell, type included, so it can be read
        // without executing the block.
        c->output.type = T_DOUBLE;
        c->output.v.d = value;
        return c;
    }
    // A block of the kind whose input 1 a constant of that value drives.
    Node *fed(const char *type, double input) {
        Node *block = make(type);
        link(constant(input), block);
        // Linking alone isn't enough for the value to be read: the optimizer test leaves a block's
        // inputs unbound, and its input reads 0.
        bindNodeInputs(block);
        return block;
    }
    static void setOutput(Node *block, double value) {
        getOutputSignal(block, 1)->type = T_DOUBLE;
        getOutputSignal(block, 1)->v.d = value;
    }

  private:
    RequestHooks savedRequestHooks;
    RunControlHooks savedRunHooks;
    OrderingHooks savedOrderingHooks;
    DiagramFileSettings savedFileSettings;
};

// ---- Codes that need no diagram ---------------------------------------------------------

TEST_F(RequestTest, PlainCodesAndErrorAnswers) {
    double record[2] = {};
    char buffer[8] = {};
    int bogus = 0; // not a block: its address must never be taken for one
    // Codes 45, 0, -7 and 75 expect the -1 of an unknown request. Codes that answer with a handle,
    // pointer or text expect 0 when refused, while most that fill or take a record expect -1. The
    // 12-byte optimizer buffer is refused outright because it is shorter than the 16-byte record,
    // whereas the state request cuts its copy to fit.
    struct Case {
        int code;
        const void *p;
        intptr_t value;
        intptr_t expected;
    } cases[] = {
        {TRQ_GET_VERSION, nullptr, 0, 70},
        {TRQ_GET_VERSION_LETTER, nullptr, 0, 'A'},
        {45, nullptr, 0, -1},
        {0, nullptr, 0, -1},
        {-7, nullptr, 0, -1},
        {75, nullptr, 0, -1},
        {TRQ_GET_BLOCK_ID, nullptr, 0, 0},
        {TRQ_GET_BLOCK_ID, &bogus, 0, 0},
        {TRQ_GET_BLOCK_PARAMS, &bogus, 0, 0},
        {TRQ_GET_BLOCK_TEXT, nullptr, 0, 0},
        {TRQ_GET_BLOCK_POSITION, nullptr, 0, 0},
        {TRQ_GET_CONNECTOR_COUNT, &bogus, 1, 0},
        {TRQ_GET_CONNECTED_TAB, nullptr, 1, 0},
        {TRQ_SET_BLOCK_NAME, nullptr, 0, 0},
        {TRQ_READ_DIAGRAM_TEXT, nullptr, 0, 0},
        {TRQ_RESIZE_BLOCK_PARAMS, nullptr, 64, 0}, // no current block
        {TRQ_CLEAR_BLOCK_ERROR, nullptr, 0, 0},
        {TRQ_GET_BLOCK_INPUT, &bogus, 0, 0},
        {TRQ_GET_BLOCK_OUTPUT, nullptr, 0, 0},
        {TRQ_GET_OPTIMIZER_SETTINGS, record, 12, -1},
        {TRQ_GET_OPTIMIZER_SETTINGS, nullptr, 16, -1},
        {TRQ_GET_TARNIS_STATE, nullptr, 56, -1},
        {TRQ_SET_TARNIS_STATE, nullptr, 0, -1},
        {TRQ_GET_C_ERROR, nullptr, 8, -1},
        {TRQ_GET_C_ERROR, buffer, 0, -1},
        {TRQ_SET_STARTUP_FILE, nullptr, 0, 0},
        {TRQ_SET_RANDOM_SEED, nullptr, 0, -1},
        {TRQ_GET_UNKNOWNS, nullptr, 0, -1},
        {TRQ_SET_PARAMETERS, nullptr, 0, -1},
        {TRQ_GET_SOLVER_INFO, nullptr, 0, -1},
        // Layers not present: the table's answers for nothing done.
        {TRQ_SET_USER_BLOCK_MENU, nullptr, 1, -1},
        {TRQ_GET_GLOBAL_CONSTRAINT_BOUNDS, nullptr, 0, -1},
        {TRQ_GET_PARAMETER_BOUNDS, nullptr, 0, -1},
        {TRQ_SET_CONNECTOR_LABEL, nullptr, 0, -1},
        {TRQ_SET_CONNECTOR_ATTR, nullptr, 0, -1},
        {TRQ_LOG_MESSAGE, nullptr, 0, -1},
        {TRQ_RUN_SIMULATION, nullptr, 0, -1},
        {TRQ_GENERATE_CODE, nullptr, 0, -1},
        {TRQ_GET_WINDOW_HANDLE, nullptr, 0, 0},
        {TRQ_REMOVE_BLOCK_MENU_ITEM, "x", 0, 0},
        {TRQ_DISABLE_MENU_ITEM, "x", 0, 0},
        {TRQ_ENABLE_MENU_ITEM, "x", 0, 0},
        {TRQ_EXPR_TO_C, nullptr, 0, 0},
        {TRQ_UPDATE_STATE_OUTPUTS, nullptr, 0, 0},
        {TRQ_RESET_REALTIME_CLOCK, nullptr, 0, 0},
        {TRQ_EVALUATE_MODEL, nullptr, 0, 0},
        {TRQ_EXECUTE_ALL, nullptr, 0, 0},
        {TRQ_IS_SIMULATING, nullptr, 0, 0},
        {TRQ_IS_SOLVING, nullptr, 0, 0},
        {TRQ_GET_CODEGEN_MODE, nullptr, 0, 0},
        {TRQ_IS_DISPLAY_UPDATE, nullptr, 0, 0},
        {TRQ_GET_CURRENT_BLOCK, nullptr, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(req(c.code, c.p, c.value), c.expected) << "code " << c.code;
    // Refusals are reported through the answer alone, so none of the cases above may raise a
    // message box.
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(RequestTest, TextAnswers) {
    EXPECT_STREQ(text(req(TRQ_GET_CODEGEN_ENTRY_NAME)), "cgMain");
    EXPECT_STREQ(text(req(TRQ_GET_PRODUCT_NAME)), getProductName());
    EXPECT_STREQ(text(req(TRQ_GET_STARTUP_DIRECTORY)), getStartupDirectory());
    setStartupDirectory("/opt/tarnis");
    // Asking again after the change shows that the answer follows the current directory rather
    // than the one first reported.
    EXPECT_STREQ(text(req(TRQ_GET_STARTUP_DIRECTORY)), "/opt/tarnis");
    std::strcpy(diagramFileSettings().codeGen.targetName, "board");
    EXPECT_STREQ(text(req(TRQ_GET_CODEGEN_TARGET)), "board");
    EXPECT_STREQ(text(req(TRQ_EXPAND_PATH, "plain/file.dat")), "plain/file.dat");

    appServices().setDiagramDir("/home/u/models");
    // A null pointer asks for the bare diagram name. The pointer to a nonzero int further down
    // gets the directory and a slash put in front of it.
    EXPECT_STREQ(text(req(TRQ_GET_DIAGRAM_PATH, nullptr)), "Diagram1");
    int full = 1;
    EXPECT_STREQ(text(req(TRQ_GET_DIAGRAM_PATH, &full)), "/home/u/models/Diagram1");
}

TEST_F(RequestTest, StartupFileIsCutToItsField) {
    EXPECT_EQ(req(TRQ_SET_STARTUP_FILE, "init.c"), 1);
    EXPECT_STREQ(text(req(TRQ_GET_STARTUP_FILE)), "init.c");
    std::string longPath(400, 'p');
    EXPECT_EQ(req(TRQ_SET_STARTUP_FILE, longPath.c_str()), 1);
    // The 400 characters are cut so that the terminator still fits in the field, and the request
    // answers 1 even though it shortened the path.
    EXPECT_EQ(std::strlen(simSettings.startupFile), size_t(SIM_PATH_LENGTH - 1));
}

TEST_F(RequestTest, TarnisStateCopiesAtMostTheRecordAndTheBufferSize) {
    simSettings.startTime = 2;
    simSettings.endTime = 9;
    SIM_INFO expected;
    fillSimInfo(&expected);

    unsigned char buffer[80];
    // The 0xAB fill marks bytes the request must leave alone. The record is 56 bytes, so byte 56
    // keeps the mark for sizes 56 and 80, and byte 16 keeps it when the size is 16.
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(req(TRQ_GET_TARNIS_STATE, buffer, 56), 0);
    EXPECT_EQ(std::memcmp(buffer, &expected, 56), 0);
    EXPECT_EQ(buffer[56], 0xAB);

    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(req(TRQ_GET_TARNIS_STATE, buffer, 80), 0); // a larger buffer gets the record
    EXPECT_EQ(buffer[56], 0xAB);
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(req(TRQ_GET_TARNIS_STATE, buffer, 16), 0);
    EXPECT_EQ(std::memcmp(buffer, &expected, 16), 0);
    EXPECT_EQ(buffer[16], 0xAB);
    EXPECT_EQ(req(TRQ_GET_TARNIS_STATE, buffer, -5), 0);
    EXPECT_EQ(buffer[0], reinterpret_cast<unsigned char *>(&expected)[0]);

    // The set request takes a whole record, so the change starts from a copy of the current one;
    // otherwise the other fields would be overwritten with whatever the record held.
    SIM_INFO changed = expected;
    changed.endTime = 20;
    EXPECT_EQ(req(TRQ_SET_TARNIS_STATE, &changed), 0);
    EXPECT_EQ(simSettings.endTime, 20);
}

TEST_F(RequestTest, OptimizerSettingsRecord) {
    optimizerSettings().errorTolerance = 0.25;
    optimizerSettings().maxIterations = 40;
    setOptimizerRunCount(3);
    unsigned char record[16];
    EXPECT_EQ(req(TRQ_GET_OPTIMIZER_SETTINGS, record, 16), 0);
    double tolerance;
    int32_t iterations, runs;
    // The record is a double at offset 0 followed by 32-bit integers at 8 and 12. It is read with
    // memcpy because a byte array gives no alignment for a double.
    std::memcpy(&tolerance, record, 8);
    std::memcpy(&iterations, record + 8, 4);
    std::memcpy(&runs, record + 12, 4);
    EXPECT_EQ(tolerance, 0.25);
    EXPECT_EQ(iterations, 40);
    EXPECT_EQ(runs, 3);
}

TEST_F(RequestTest, StateQueriesFollowTheEngine) {
    simSettings.integStage = 3;
    EXPECT_EQ(req(TRQ_GET_INTEG_STATE), 3);
    setCodeGenFlags(true, false);
    EXPECT_EQ(req(TRQ_GET_CODEGEN_MODE), 3);
    requestHooks().secondCodeGenMode = [] { return true; };
    // The second mode adds 4 to the answer: 3 from the flags set above becomes 7.
    EXPECT_EQ(req(TRQ_GET_CODEGEN_MODE), 7);
    setCodeGenFlags(false, false);
    setSimRunning(1);
    EXPECT_EQ(req(TRQ_IS_SIMULATING), 1);
    setSimRunning(0);
    Node *block = make("gain");
    setCurrentBlock(block);
    EXPECT_EQ(req(TRQ_GET_CURRENT_BLOCK), reinterpret_cast<intptr_t>(block));
    // The current block is a global pointer, and several codes fall back on it when given null, so
    // it is cleared before the test ends.
    setCurrentBlock(nullptr);
}

// ---- The matrix index base -------------------------------------------------------------

TEST_F(RequestTest, IndexBaseIsOneInsideAndRestoredAfter) {
    requestHooks().updateStateOutputs = [] {
        // matSetIndexBase returns the base it replaces, so the hook reads the base by setting 0
        // and at once putting the old value back.
        int base = matSetIndexBase(0);
        matSetIndexBase(base);
        calls.indexBaseInside = base;
    };
    // Starting from 1 shows that the request really switches the base to 0 for the call; starting
    // from 0 shows that it doesn't simply flip it or leave 1 behind.
    for (int before : {1, 0}) {
        int original = matSetIndexBase(before);
        EXPECT_EQ(req(TRQ_UPDATE_STATE_OUTPUTS), 0);
        EXPECT_EQ(calls.indexBaseInside, 0) << "1-based inside";
        EXPECT_EQ(req(TRQ_GET_VERSION), 70);
        EXPECT_EQ(req(45), -1);
        REQUEST_REC rec{TRQ_GET_VERSION, nullptr, 0};
        EXPECT_EQ(tnxRequest(&rec, nullptr), 70);
        EXPECT_EQ(tnxRequest(nullptr, nullptr), -1);
        // One check covers all the calls above: a code with a hook, a plain code, an unknown code,
        // and the other entry with and without a record. Putting the original base back returns
        // the one in force, which must still be the base set at the top of the loop.
        EXPECT_EQ(matSetIndexBase(original), before);
    }
}

TEST_F(RequestTest, TnxRequestAnswersOnlyItsOwnCodes) {
    struct {
        int code;
        intptr_t expected;
    } cases[] = {{TRQ_GET_VERSION, 70},      {TRQ_GET_VERSION_LETTER, 'A'},
                 {TRQ_GET_TARNIS_STATE, -1}, {TRQ_GET_BLOCK_ID, -1},
                 {TRQ_GET_CODEGEN_MODE, -1}, {TRQ_SET_USER_BLOCK_MENU, -1}};
    for (auto c : cases) {
        // With the same null arguments tarnisRequest answers 0 for the block id and the code
        // generation mode. The -1 expected here therefore shows that this entry refuses those
        // codes itself.
        REQUEST_REC rec{c.code, nullptr, 0};
        EXPECT_EQ(tnxRequest(&rec, nullptr), c.expected) << c.code;
    }
}

// ---- Solver and optimizer vectors ------------------------------------------------------

TEST_F(RequestTest, SolverVectorsFollowTheKindLists) {
    Node *u1 = fed("unknown", 1.5);
    Node *u2 = fed("unknown", -2.5);
    setOutput(u1, 10);
    setOutput(u2, 20);
    // The order in the list decides the position in the vector, so u1 is element 0 and u2 is
    // element 1 in every request below.
    addListMember(&unknownList, u1);
    addListMember(&unknownList, u2);
    addListMember(&constraintList, fed("constraint", -3));
    addListMember(&constraintList, fed("constraint", 4));
    implicitSolverSettings().maxIterations = 12;
    implicitSolverSettings().errorTolerance = 1e-5;

    // The array has one element more than there are unknowns. Its -1 must survive, which shows
    // that without a capacity the request writes one value per listed block and stops.
    double v[3] = {-1, -1, -1};
    EXPECT_EQ(req(TRQ_GET_UNKNOWNS, v), 0);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(v[2], -1);
    EXPECT_EQ(req(TRQ_GET_UNKNOWN_INPUTS, v), 0);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], -2.5);

    double set[2] = {7, 8};
    EXPECT_EQ(req(TRQ_SET_UNKNOWNS, set), 0);
    EXPECT_EQ(getOutputSignal(u1, 1)->v.d, 7);
    EXPECT_EQ(getOutputSignal(u2, 1)->v.d, 8);
    // Setting the unknowns counts as one solver iteration; SetUp zeroed the counter, and the two
    // reads before it added nothing.
    EXPECT_EQ(getSolverIterationCount(), 1);

    EXPECT_EQ(req(TRQ_GET_CONSTRAINT_ERRORS, v), 0);
    EXPECT_EQ(v[0], -3);
    EXPECT_EQ(v[1], 4);
    // Reading the errors also stores the sum of their magnitudes: 3 + 4 = 7, where a signed sum
    // would give 1.
    EXPECT_EQ(getConstraintErrorSum(), 7);

    double info[5];
    EXPECT_EQ(req(TRQ_GET_SOLVER_INFO, info), 0);
    EXPECT_EQ(info[0], 2); // constraints
    EXPECT_EQ(info[1], 2); // unknowns
    EXPECT_EQ(info[2], 1); // relaxation
    EXPECT_EQ(info[3], 12);
    EXPECT_EQ(info[4], 1e-5);

    // A capacity in value keeps the answer inside the caller's array.
    double one[2] = {-1, -1};
    EXPECT_EQ(req(TRQ_GET_UNKNOWNS, one, 1), 0);
    EXPECT_EQ(one[0], 7);
    EXPECT_EQ(one[1], -1);
}

TEST_F(RequestTest, OptimizerVectorsAndBounds) {
    Node *p1 = fed("parameterUnknown", 0.5);
    Node *p2 = fed("parameterUnknown", 0.75);
    setOutput(p1, 1);
    setOutput(p2, 2);
    // Parameter 2 is reported in the array passed as the pointer and parameter 3 in the one passed
    // as the value, so p1 yields 10 and -10 at index 0.
    setParamValue(p1, 2, 10);
    setParamValue(p1, 3, -10);
    setParamValue(p2, 2, 5);
    setParamValue(p2, 3, -5);
    addListMember(&parameterUnknownList, p1);
    addListMember(&parameterUnknownList, p2);
    Node *g = fed("globalConstraint", 6);
    setParamValue(g, 2, 100);
    setParamValue(g, 3, 50);
    addListMember(&globalConstraintList, g);
    Node *unread = make("globalConstraint"); // inputs never bound
    addListMember(&globalConstraintList, unread);
    addListMember(&costList, fed("cost", -9));

    double v[2] = {-1, -1}, w[2] = {-1, -1};
    EXPECT_EQ(req(TRQ_GET_PARAMETERS, v), 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(req(TRQ_GET_PARAMETER_INPUTS, v), 0);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[1], 0.75);
    // The answer is -1 even though both arrays are filled, the same as for null arrays, so a
    // caller can't tell success from the return value and the test has to look at the elements.
    EXPECT_EQ(reqPtr(TRQ_GET_PARAMETER_BOUNDS, v, w), -1);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(w[0], -10);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(w[1], -5);
    double set[2] = {3, 4};
    EXPECT_EQ(req(TRQ_SET_PARAMETERS, set), 0);
    EXPECT_EQ(getOutputSignal(p2, 1)->v.d, 4);
    EXPECT_EQ(getSolverIterationCount(), 1);

    // Element 1 still holds 5 from the bounds request. Resetting it to -1 makes sure that the 0
    // checked below was written by this request.
    v[0] = v[1] = -1;
    EXPECT_EQ(req(TRQ_GET_GLOBAL_CONSTRAINT_INPUTS, v), 0);
    EXPECT_EQ(v[0], 6);
    EXPECT_EQ(v[1], 0); // an unbound input reads the zero cell
    EXPECT_EQ(reqPtr(TRQ_GET_GLOBAL_CONSTRAINT_BOUNDS, v, w), -1);
    EXPECT_EQ(v[0], 100);
    EXPECT_EQ(w[0], 50);
    EXPECT_EQ(req(TRQ_GET_COST_INPUTS, v), 0);
    EXPECT_EQ(v[0], -9);
}

TEST_F(RequestTest, ReadableInputsStopAtTheFirstBlockWithoutOne) {
    Node *first = fed("cost", 2);
    // This block has no input connector at all, which differs from an input that is merely unbound
    // and reads as 0. The walk ends here: the third block's 3 is neither stored at index 2 nor
    // moved up to index 1.
    Node *noInput = make("cost", 0, 0);
    Node *third = fed("cost", 3);
    for (Node *n : {first, noInput, third})
        addListMember(&costList, n);
    double v[3] = {-1, -1, -1};
    EXPECT_EQ(req(TRQ_GET_COST_INPUTS, v), 0);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], -1);
    EXPECT_EQ(v[2], -1);
}

TEST_F(RequestTest, OptimizerRunCountsIntoRunCount) {
    requestHooks().runOptimizerSimulation = [] { return 2; };
    EXPECT_EQ(req(TRQ_RUN_SIMULATION), 2);
    EXPECT_EQ(req(TRQ_RUN_SIMULATION), 2);
    // The hook's 2 is passed back as the answer, but the counter goes up by one per request. Two
    // requests give 2; adding up the answers would give 4.
    EXPECT_EQ(getOptimizerRunCount(), 2);
}

// ---- Block codes -------------------------------------------------------------------------

TEST_F(RequestTest, BlockIdentityTextAndParameters) {
    Node *gain = make("gain");
    gain->text = gstrdup("2.5");
    EXPECT_EQ(req(TRQ_GET_BLOCK_ID, gain), intptr_t(gain->id));
    // The id must not be 0, because 0 is the answer for a pointer that isn't a block.
    EXPECT_NE(gain->id, 0u);
    EXPECT_STREQ(text(req(TRQ_GET_BLOCK_TEXT, gain)), "2.5");
    EXPECT_EQ(req(TRQ_GET_BLOCK_PARAMS, gain), reinterpret_cast<intptr_t>(gain->params));
    EXPECT_EQ(req(TRQ_GET_CONNECTOR_COUNT, gain, 1), 1);
    EXPECT_EQ(req(TRQ_GET_CONNECTOR_COUNT, gain, 0), 1);
    // The value 1 asks for inputs and 0 for outputs. A gain has one of each and can't tell the two
    // apart, so a block with three inputs is needed.
    Node *sum = make("summingJunction", 3, 1);
    EXPECT_EQ(req(TRQ_GET_CONNECTOR_COUNT, sum, 1), 3);
}

TEST_F(RequestTest, ClearBlockErrorTakesTheCurrentBlockForNull) {
    Node *block = make("gain");
    block->flags |= NF_ERROR;
    EXPECT_EQ(req(TRQ_CLEAR_BLOCK_ERROR, block), 0);
    EXPECT_FALSE(block->flags & NF_ERROR);
    block->flags |= NF_ERROR;
    setCurrentBlock(block);
    EXPECT_EQ(req(TRQ_CLEAR_BLOCK_ERROR), 0);
    EXPECT_FALSE(block->flags & NF_ERROR);
    setCurrentBlock(nullptr);
}

TEST_F(RequestTest, BlockPositionInItsCompound) {
    Node *compound = makeNode(getCompoundNodeType(), 0, 0, 0, 0);
    auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
    ASSERT_NE(record, nullptr);
    Node *block = make("gain");
    // The position is packed into one integer with the top in the high 16 bits and the left in the
    // low 16 bits.
    EXPECT_EQ(req(TRQ_SET_BLOCK_POSITION, block, (intptr_t(40) << 16) | 24), 0);
    EXPECT_EQ(block->rect.left, 24);
    EXPECT_EQ(block->rect.top, 40);
    EXPECT_EQ(req(TRQ_GET_BLOCK_POSITION, block), 0) << "no parent";

    Node *savedParent = block->parent;
    block->parent = compound;
    record->scroll.hPos = 5;
    record->scroll.vPos = 7;
    // The compound's scroll offset is added to the stored position: 24 + 5 = 29 for the left and
    // 40 + 7 = 47 for the top.
    EXPECT_EQ(req(TRQ_GET_BLOCK_POSITION, block), (intptr_t(47) << 16) | 29);
    // Negative coordinates travel as signed 16-bit halves.
    EXPECT_EQ(req(TRQ_SET_BLOCK_POSITION, block, (intptr_t(0xFFFE) << 16) | 0xFFFD), 0);
    // The low half 0xFFFD is 65533, which as a signed 16-bit number is 65533 - 65536 = -3;
    // likewise 0xFFFE gives a top of -2.
    EXPECT_EQ(block->rect.left, -3);
    EXPECT_EQ(block->rect.top, -2);
    // Only the parent pointer was changed and the block was not added to the compound, so the old
    // pointer goes back before the fixture cleans up.
    block->parent = savedParent;
}

TEST_F(RequestTest, ConnectedTabs) {
    Node *source = make("gain");
    Node *a = make("summingJunction", 3, 1);
    Node *b = make("gain");
    Node *c = make("gain");
    // This link has to be made first and must use an input other than 1. The first connection then
    // answers 2, while picking b or c by mistake would answer 1.
    link(source, a, 2);
    link(source, b);
    link(source, c);
    // A positive port names an input and a negative one an output, so -1 is output 1. Port 0 names
    // neither and gets -1.
    struct {
        Node *block;
        intptr_t port;
        intptr_t expected;
    } cases[] = {
        {a, 2, 1},                     // input 2 is driven by output 1
        {a, 1, -1},                    // unconnected input
        {a, 9, -1},                    // no such input
        {source, -1, 2},               // an output driving three inputs: the first
        {source, -2, -1}, {b, -1, -1}, // an output driving nothing
        {source, 0, -1},
    };
    for (auto t : cases)
        EXPECT_EQ(req(TRQ_GET_CONNECTED_TAB, t.block, t.port), t.expected) << t.port;
}

TEST_F(RequestTest, ConnectorLabelAndAttribute) {
    Node *block = make("summingJunction", 2, 1);
    // The fields are the connector number, the text, and a flag that is 1 for an input and 0 for
    // an output. The -1 answer is the same for a label that was set and for a connector that
    // doesn't exist, so the wart itself is checked.
    ConnectorLabelRequest label{2, const_cast<char *>("x2"), 1};
    EXPECT_EQ(reqPtr(TRQ_SET_CONNECTOR_LABEL, block, &label), -1);
    EXPECT_STREQ(getInputWart(block, 2)->labelText, "x2");
    ConnectorLabelRequest out{1, const_cast<char *>("y"), 0};
    reqPtr(TRQ_SET_CONNECTOR_LABEL, block, &out);
    EXPECT_STREQ(getOutputWart(block, 1)->labelText, "y");
    ConnectorLabelRequest missing{5, const_cast<char *>("z"), 1};
    EXPECT_EQ(reqPtr(TRQ_SET_CONNECTOR_LABEL, block, &missing), -1);

    // The high half is a signed connector number and the low half the new label. 2 means input 2,
    // and 0xFFFF is -1, meaning output 1. The flag checks show that a new label leaves the
    // connector's direction alone.
    EXPECT_EQ(req(TRQ_SET_CONNECTOR_ATTR, block, (intptr_t(2) << 16) | 0x44), -1);
    EXPECT_EQ(getInputWart(block, 2)->label, 0x44);
    EXPECT_TRUE(getInputWart(block, 2)->flags & WF_INPUT);
    EXPECT_EQ(req(TRQ_SET_CONNECTOR_ATTR, block, (intptr_t(0xFFFF) << 16) | 0x21), -1);
    EXPECT_EQ(getOutputWart(block, 1)->label, 0x21);
    EXPECT_FALSE(getOutputWart(block, 1)->flags & WF_INPUT);
    req(TRQ_SET_CONNECTOR_ATTR, block, (intptr_t(7) << 16) | 0x21); // no such input: nothing
}

TEST_F(RequestTest, ConnectorCountRefusesMoreThanThePluginArraysHold) {
    Node *block = make("summingJunction", 2, 1);
    // The low half is the number of inputs and the high half the number of outputs, here the
    // counts the block already has. The refused 2000 must leave the block at 2 inputs, not at some
    // reduced count.
    EXPECT_EQ(req(TRQ_SET_CONNECTOR_COUNT, block, (intptr_t(1) << 16) | 2), 0);
    EXPECT_EQ(req(TRQ_SET_CONNECTOR_COUNT, block, (intptr_t(1) << 16) | 2000), -1);
    EXPECT_EQ(block->inputs.count, 2u);
}

TEST_F(RequestTest, ResizeParamsOnlyForPluginBlocks) {
    Node *plugin = makePlugin(nullptr, 1, 1);
    intptr_t record = req(TRQ_RESIZE_BLOCK_PARAMS, plugin, 200);
    ASSERT_NE(record, 0);
    // The answer is the block's parameter address after the resize, so a plug-in should take its
    // pointer from the answer instead of keeping one from before the call.
    EXPECT_EQ(record, reinterpret_cast<intptr_t>(plugin->params));
    EXPECT_GE(gsize(plugin->params), 200);
    EXPECT_EQ(static_cast<PluginBlockRecord *>(plugin->typeRecord)->paramSize, 200);
    std::memset(plugin->params, 1, 200); // the whole record is the plug-in's
    setCurrentBlock(plugin);
    EXPECT_NE(req(TRQ_RESIZE_BLOCK_PARAMS, nullptr, 300), 0);
    setCurrentBlock(nullptr);
    EXPECT_EQ(req(TRQ_RESIZE_BLOCK_PARAMS, plugin, -4), 0);

    Node *gain = make("gain");
    double *params = gain->params;
    EXPECT_EQ(req(TRQ_RESIZE_BLOCK_PARAMS, gain, 8), 0);
    // A refused resize must not move the record either, since a built-in block's own parameters
    // live there.
    EXPECT_EQ(gain->params, params);
}

TEST_F(RequestTest, BlockInputsAndOutputsAsValuesOrSignals) {
    Node *plugin = makePlugin(nullptr, 2, 2);
    link(constant(4), plugin, 1);
    link(constant(-1), plugin, 2);
    getOutputSignal(plugin, 1)->v.d = 11;
    getOutputSignal(plugin, 2)->v.d = 12;

    auto *values = reinterpret_cast<const double *>(req(TRQ_GET_BLOCK_INPUT, plugin));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(plugin->inSignals.count, 2u) << "inputs bound outside a run";
    EXPECT_EQ(values[0], 4);
    EXPECT_EQ(values[1], -1);
    auto *outs = reinterpret_cast<const double *>(req(TRQ_GET_BLOCK_OUTPUT, plugin));
    EXPECT_EQ(outs[0], 11);
    EXPECT_EQ(outs[1], 12);

    // A block created with TBF_USE_SIGNAL_DESCRIPTORS gets the cells.
    static_cast<PluginBlockRecord *>(plugin->typeRecord)->createFlags = TBF_USE_SIGNAL_DESCRIPTORS;
    // The same code now returns an array of pointers to the driving cells, not doubles, so the
    // caller must cast by the flag. Outputs differ again: they come back as the cells themselves,
    // one after another, which is why outCells[1] is the second output.
    auto **cells = reinterpret_cast<SIGNAL **>(req(TRQ_GET_BLOCK_INPUT, plugin));
    EXPECT_EQ(cells, reinterpret_cast<SIGNAL **>(plugin->inSignals.items));
    EXPECT_EQ(cells[0]->v.d, 4);
    auto *outCells = reinterpret_cast<SIGNAL *>(req(TRQ_GET_BLOCK_OUTPUT, plugin));
    EXPECT_EQ(outCells, getOutputSignal(plugin, 1));
    EXPECT_EQ(outCells[1].v.d, 12);
}

TEST_F(RequestTest, ValueBuffersHoldAtMost1024) {
    // 1100 inputs are more than the 1024 doubles the buffer holds. None is connected, so the last
    // slot, index 1023, must read 0.
    Node *wide = makePlugin(nullptr, 1100, 1);
    auto *values = reinterpret_cast<const double *>(req(TRQ_GET_BLOCK_INPUT, wide));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[1023], 0); // filled up to the buffer's end, no further
}

TEST_F(RequestTest, SetBlockNameByKind) {
    Node *c = make("const");
    EXPECT_STREQ(text(reqPtr(TRQ_SET_BLOCK_NAME, c, "2*3")), "2*3");
    EXPECT_EQ(c->output.v.d, 6) << "a const block re-evaluates its text";

    Node *gain = make("gain");
    EXPECT_STREQ(text(reqPtr(TRQ_SET_BLOCK_NAME, gain, "4")), "4");

    Node *variable = make("variable");
    reqPtr(TRQ_SET_BLOCK_NAME, variable, "speed");
    // A variable keeps the string as its name, while the const and gain cases above are checked
    // through the text answered.
    EXPECT_STREQ(variable->name, "speed");

    Node *compound = makeNode(getCompoundNodeType(), 0, 0, 0, 0);
    EXPECT_EQ(reqPtr(TRQ_SET_BLOCK_NAME, compound, "ignored"), 0);
    EXPECT_EQ(compound->text, nullptr);

    Node *bundle = make("scalarToVec");
    reqPtr(TRQ_SET_BLOCK_NAME, bundle, "3 2");
    // The text is split into numbers that go into parameters 2 and 3, so changing the name of this
    // kind changes its parameters too.
    EXPECT_EQ(bundle->params[2], 3);
    EXPECT_EQ(bundle->params[3], 2);

    // A null name is refused with 0 and isn't taken as a wish to clear the text.
    EXPECT_EQ(req(TRQ_SET_BLOCK_NAME, gain, 0), 0);
}

TEST_F(RequestTest, ReadDiagramTextRestoresSlotZero) {
    Node *gain = make("gain");
    // A copy of the slot is taken by value, because the pointer from getFileSlot would show any
    // later change and make the comparison pass against itself.
    FileSlot before = *getFileSlot(0);
    EXPECT_EQ(reqPtr(TRQ_READ_DIAGRAM_TEXT, gain, "cEOF\n"), 1);
    EXPECT_EQ(getFileSlot(0)->flags, before.flags);
    EXPECT_EQ(getFileSlot(0)->handle, before.handle);
}

TEST_F(RequestTest, RandomSeedByRequest) {
    int32_t seed = 1234;
    EXPECT_EQ(req(TRQ_SET_RANDOM_SEED, &seed), 1234);
    EXPECT_TRUE(isSeedSetByRequest());
    // The first output is drawn before reseeding directly with the same number. They agree only if
    // the request seeded this same generator with 1234 and drew nothing from it.
    uint32_t first = mtRandom();
    mtSeed(1234);
    EXPECT_EQ(first, mtRandom());
    simSettings.randomSeed = 77;
    // The seed from the settings is expected only when no system variable block for the random
    // seed exists.
    if (!getSysVarNode(SYSVAR_RANDOM_SEED)) {
        EXPECT_EQ(req(TRQ_GET_RANDOM_SEED), 77);
    }
}

// Without a view the request swaps the block's sides in the model.
TEST_F(RequestTest, FlipWithoutAViewSwapsTheSides) {
    // The model is changed here only because no hook is installed. With one, the request is handed
    // over, as the test of the other layers shows.
    ASSERT_EQ(requestHooks().flipNodeHorizontal, nullptr);
    Node *block = make("gain");
    auto *in = static_cast<Wart *>(block->inputs.items[0]);
    int side = wartSide(in);
    EXPECT_EQ(req(TRQ_FLIP_BLOCK, block), 0);
    EXPECT_TRUE(block->flags & NF_SIDES_SWAPPED);
    // Sides are numbered 0 to 3, and adding 2 modulo 4 gives the opposite one: 0 becomes 2, and 3
    // becomes 5 & 3 = 1. A second flip therefore returns to the start.
    EXPECT_EQ(wartSide(in), (side + 2) & 3);
    EXPECT_EQ(req(TRQ_FLIP_BLOCK, block), 0);
    EXPECT_FALSE(block->flags & NF_SIDES_SWAPPED);
    EXPECT_EQ(wartSide(in), side);
}

TEST_F(RequestTest, CProgramAndItsErrorText) {
    EXPECT_EQ(req(TRQ_RUN_C_PROGRAM, "int main() { return 0; }"), 0);
    const char *bad = "int main() { return undefined_name; }";
    intptr_t error = req(TRQ_RUN_C_PROGRAM, bad);
    ASSERT_NE(error, 0);
    // The answer is the address of the error text, or 0 on success. It is copied at once so that
    // the later comparisons don't depend on the engine's own buffer.
    std::string message = text(error);
    EXPECT_FALSE(message.empty());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Error in '" + std::string(bad) + "': " + message);

    char small[8];
    std::memset(small, 'x', sizeof small);
    // The answer is the length of the whole message, not of the part copied. Eight bytes hold
    // seven characters and a terminator, so a caller can compare the answer with its size to
    // notice a cut.
    EXPECT_EQ(req(TRQ_GET_C_ERROR, small, 8), intptr_t(message.size()));
    EXPECT_EQ(small[7], 0);
    EXPECT_EQ(std::string(small), message.substr(0, 7));
    EXPECT_EQ(req(TRQ_RUN_C_PROGRAM, nullptr), 0);
}

// ---- Codes that reach other layers ---------------------------------------------------------

TEST_F(RequestTest, CodesHandedToTheirLayers) {
    RequestHooks &h = requestHooks();
    h.removeBlockMenuItem = [](const char *name) {
        calls.log.push_back(std::string("remove ") + name);
    };
    h.setBlockMenuItemEnabled = [](const char *t, bool on) {
        calls.log.push_back(std::string(on ? "enable " : "grey ") + t);
    };
    h.logInternalEvent = [](const char *source, const char *t) {
        calls.log.push_back(std::string("log ") + source + ":" + t);
    };
    h.generateCode = [](const char *entry, const char *file) {
        calls.log.push_back(std::string("gen ") + entry + " " + file);
        // This 1 is expected back as the answer to the generate request, so the hook's result
        // reaches the plug-in.
        return 1;
    };
    h.showHelp = [](intptr_t command, intptr_t data) {
        calls.log.push_back("help " + std::to_string(command) + " " + text(data));
    };
    h.expressionToC = [](Node *, const char *t) -> const char * {
        calls.log.push_back(std::string("toC ") + t);
        return "cg_x";
    };
    h.flipNodeHorizontal = [](Node *) { calls.log.push_back("flip"); };
    h.setExpressionBlock = [](Node *b) { calls.log.push_back(b ? "expr block" : "expr none"); };
    h.resetRealTimeClock = [] { calls.log.push_back("clock"); };
    Node *block = make("gain");

    // A menu table outside a library's start-up registers nothing.
    USER_MENU_ITEM rows[2] = {};
    int before = getUserBlockCount();
    EXPECT_EQ(req(TRQ_SET_USER_BLOCK_MENU, rows, 1), -1);
    EXPECT_EQ(getUserBlockCount(), before);
    EXPECT_EQ(req(TRQ_REMOVE_BLOCK_MENU_ITEM, "Matrix"), 0);
    EXPECT_EQ(req(TRQ_DISABLE_MENU_ITEM, "inv"), 0);
    EXPECT_EQ(req(TRQ_ENABLE_MENU_ITEM, "inv"), 0);
    EXPECT_EQ(reqPtr(TRQ_LOG_MESSAGE, "lib", "hello"), -1);
    EXPECT_EQ(req(TRQ_LOG_MESSAGE), -1);
    EXPECT_EQ(req(TRQ_GENERATE_CODE), 1);
    // For help the pointer argument carries a plain number, the command, and the integer argument
    // carries the address of the text. Neither must be read as a block.
    EXPECT_EQ(req(TRQ_SHOW_HELP, reinterpret_cast<void *>(intptr_t(43521)),
                  reinterpret_cast<intptr_t>("gain")),
              0);
    EXPECT_STREQ(text(reqPtr(TRQ_EXPR_TO_C, block, "a+b")), "cg_x");
    EXPECT_EQ(req(TRQ_FLIP_BLOCK, block), 0);
    EXPECT_EQ(req(TRQ_SET_EXPRESSION_BLOCK, block), 0);
    EXPECT_EQ(req(TRQ_RESET_REALTIME_CLOCK), 0);
    // The log is compared as a whole, so order and count matter too. The menu table request has no
    // entry because it reaches none of these hooks.
    std::vector<std::string> expected = {"remove Matrix",
                                         "grey inv",
                                         "enable inv",
                                         "log lib:hello",
                                         "log Internal:No Message",
                                         "gen cgMain foo.c",
                                         "help 43521 gain",
                                         "toC a+b",
                                         "flip",
                                         "expr block",
                                         "clock"};
    EXPECT_EQ(calls.log, expected);
}

TEST_F(RequestTest, ViewCodes) {
    struct View : BoxRecorder {
        std::vector<std::string> done;
        void invalidateNode(Node *) override { done.push_back("invalidate"); }
        void enterCompound(Node *) override { done.push_back("enter"); }
        void getCanvasScrollOrigin(int *x, int *y) override {
            *x = 3;
            *y = -1;
        }
    } view;
    setAppServices(&view);
    Node *compound = makeNode(getCompoundNodeType(), 0, 0, 0, 0);
    Node *gain = make("gain");
    // The two coordinates share one integer, y in the high half and x in the low. The -1 must
    // appear as 0xFFFF there, without its sign spreading over the bits above.
    EXPECT_EQ(req(TRQ_GET_SCROLL_ORIGIN), (intptr_t(0xFFFF) << 16) | 3);
    EXPECT_EQ(req(TRQ_OPEN_COMPOUND, gain), 0); // not a compound: nothing
    EXPECT_EQ(req(TRQ_OPEN_COMPOUND, compound), 0);
    EXPECT_EQ(req(TRQ_INVALIDATE_BLOCK, gain), 0);
    EXPECT_EQ(req(TRQ_INVALIDATE_BLOCK), 0); // no current block: nothing
    // Just one entry of each kind is expected: opening the gain and invalidating with no block
    // must not reach the view.
    EXPECT_EQ(view.done, (std::vector<std::string>{"enter", "invalidate"}));
    setCurrentCompound(compound);
    EXPECT_EQ(req(TRQ_GET_CURRENT_COMPOUND), reinterpret_cast<intptr_t>(compound));
    setCurrentCompound(nullptr);
    // Static, because the hook's lambda captures nothing. Only its address matters, as a
    // recognizable window handle.
    static int frame = 0;
    requestHooks().getMainWindow = [] { return reinterpret_cast<TnWindow>(&frame); };
    EXPECT_EQ(req(TRQ_GET_WINDOW_HANDLE), reinterpret_cast<intptr_t>(&frame));
    // The view is a local object, so the services must point back at the fixture's recorder before
    // it goes out of scope.
    setAppServices(&recorder);
}

TEST_F(RequestTest, ExecuteAllRunsTheConstantList) {
    static int runs = 0;
    // The static keeps its value if the test is run again in the same process, so it is zeroed
    // here and not just at its definition.
    runs = 0;
    Node *counter = makeWithStep(
        61, [](Node *) { ++runs; }, 0, 1);
    addListMember(&constExecList, counter);
    EXPECT_EQ(req(TRQ_EXECUTE_ALL), 0);
    EXPECT_EQ(runs, 1);
}

// ---- The analysis add-on's entry ---------------------------------------------------------

TEST_F(RequestTest, InternalRequests) {
    Node *block = make("gain");
    List order{};
    addListMember(&order, block);
    List *previous = setMainExecList(&order);
    // The version 70 equals the answer of TRQ_GET_VERSION and is accepted without a box. 71 is
    // refused with 0, and the message prints it as 7.1, the tens before the point and the units
    // after it.
    EXPECT_EQ(tarnisInternalRequest(1, 70), 1);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(tarnisInternalRequest(1, 71), 0);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Analyze version 7.1 differs from Tarnis version 7.0");
    // The engine holds a pointer to the local list, so the previous list goes back before the
    // items are freed and the local one ends.
    setMainExecList(previous);
    freeListItems(&order);

    int record[32] = {};
    EXPECT_EQ(tarnisInternalRequest(3, reinterpret_cast<intptr_t>(record)),
              reinterpret_cast<intptr_t>(record));
    EXPECT_EQ(tarnisInternalRequest(4, 1234), 0);
    // Request 4 stores the value as it is given and answers 0; the number stands in for an address
    // and is not followed here.
    EXPECT_EQ(getCompensatorDesignRecord(), 1234);
    EXPECT_EQ(tarnisInternalRequest(2, 5), 0);
}

} // namespace
