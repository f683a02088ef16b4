/*
 * Exercises the engine's typing and sizing rules on small block graphs: which signal types a block
 * takes, how types and matrix mode spread along wires, and how large the resulting output matrices
 * are. Each test builds nodes, links them, calls the engine functions directly and reads back the
 * block type, the output cell and the tab flags. Typing comes before binding, and binding before
 * sizing, since a block that is not bound is skipped by sizing. Plugin callbacks and parameter
 * sizes are faked through hook functions that read maps shared by the whole file, so a test has to
 * set or clear those maps before relying on them.
 */
#include "engine_block_fixture.h"

#include "tarnis32/model/mat.h"

#include <map>

namespace {

// Adds to the base fixture a typed signal source and a way to read a cell's matrix size. The
// sizing tests further down derive from it and add parameter matrices.
class SignalKindsTest : public EngineBlockTest {
  protected:
    // The defaulted comparison lets a test check both dimensions in one expectation. In the macros
    // a Dims value stands in parentheses, as in (Dims{3, 2}), because the preprocessor would
    // otherwise split it at the comma inside the braces.
    struct Dims {
        int rows;
        int cols;
        bool operator==(const Dims &) const = default;
    };
    // The signal type is held in three places, the node, its output cell and its output tab, and
    // all three are set alike so that a reader of any of them sees the same type. Neither a matrix
    // nor the WF_MATRIX flag is set up here, so a matrix source needs more than this helper.
    Node *source(int type) {
        Node *node = make("const");
        node->dataType = uint8_t(type);
        node->output.type = uint8_t(type);
        outTab(node)->dataType = uint32_t(type);
        return node;
    }
    // Gives {-1, -1} for a null cell, for a cell that is not T_MAT_DOUBLE and for a matrix cell
    // that has no matrix yet. No real matrix has that size, so a missing matrix cannot be mistaken
    // for an empty one such as 4x0.
    static Dims dims(const SIGNAL *cell) {
        if (!cell || cell->type != T_MAT_DOUBLE || !cell->v.m) return {-1, -1};
        return {cell->v.m->rows, cell->v.m->cols};
    }
};

// ---- Kinds ----------------------------------------------------------------------

TEST_F(SignalKindsTest, BlockKindsAcceptTheirSignalKinds) {
    struct Case {
        const char *type;
        int dataType;
        bool accepted;
    };
    // The rows pair accepted and refused types of the same block where they can, so a rule that is
    // too wide fails as well as one that is too narrow. For example sign takes T_SCALED_INT while
    // gain refuses it, and gain takes T_COMPLEX_SCALAR while limit refuses it.
    const Case cases[] = {
        {"gain", T_DOUBLE, true},
        {"gain", T_STRING, false},
        {"summingJunction", T_STRING, true},
        {"merge", T_STRING, true},
        {"expression", T_STRING, true},
        {"display", T_INT, true},
        {"gain", T_INT, false},
        {"unitDelay", T_USHORT, true},
        {"sign", T_INT, true},
        {"sign", T_SCALED_INT, true},
        {"cos", T_SCALED_INT, false},
        {"limit", T_SCALED_INT, true},
        {"map", T_SCALED_INT, true},
        {"gain", T_SCALED_INT, false},
        {"gain", T_COMPLEX_SCALAR, true},
        {"timeDelay", T_COMPLEX_SCALAR, true},
        {"limit", T_COMPLEX_SCALAR, false},
        {"sin", T_MAT_DOUBLE, true},
        {"exp", T_MAT_DOUBLE, false},
        {"plot", T_MAT_DOUBLE, true},
        {"Compound", T_MAT_DOUBLE, true},
        {"multiply", T_MAT_DOUBLE, false},
        {"diag", T_MAT_DOUBLE, false},
        {"variable", T_FLOAT, false},
        {"variable", T_POINTER, false},
        {"variable", T_MAT_COMPLEX, false},
        {"variable", T_COMBO_ITEM, false},
        {"display", 17, false},
        {"display", T_NULL, false},
        {">", T_DOUBLE, true},
        {"and", T_DOUBLE, false},
    };
    for (const Case &c : cases) {
        Node *node = make(c.type);
        EXPECT_EQ(typeAccepted(node, c.dataType), c.accepted) << c.type << " " << c.dataType;
    }
}

TEST_F(SignalKindsTest, MatrixCapableKindsAndThoseThatTakeBothShapes) {
    struct Case {
        const char *type;
        bool capable;
        bool acceptsBoth;
    };
    // The two answers are independent, and all four combinations occur: gain is capable and takes
    // both shapes, multiply is capable but does not take both, display takes both without being
    // capable, and diag is neither.
    const Case cases[] = {
        {"gain", true, true},
        {"summingJunction", true, true},
        {"sqrt", true, true},
        {"log10", true, true},
        {"ln", false, false},
        {"multiply", true, false},
        {"const", true, false},
        {"buffer", true, false},
        {"diag", false, false},
        {"display", false, true},
        {"wirePositioner", false, true},
        {"OLEobject", true, true},
        {"tan", false, false},
        {"import", true, false},
        {"export", true, true},
    };
    for (const Case &c : cases) {
        Node *node = make(c.type);
        EXPECT_EQ(isMatrixCapable(node), c.capable) << c.type;
        EXPECT_EQ(acceptsMatrixInput(node), c.acceptsBoth) << c.type;
    }
}

// Holds the faked plugin replies under event * 100 + wParam, so wParam has to stay below 100 or
// two events would share a key. The map outlives a test; a test that installs answerEvent assigns
// its replies first.
std::map<int, intptr_t> pluginAnswers;
// A question without a stored reply is answered with 0, which the tests use as the plugin saying
// no or giving no type.
intptr_t answerEvent(Node *, int event, intptr_t wParam, intptr_t) {
    auto found = pluginAnswers.find(event * 100 + int(wParam));
    return found == pluginAnswers.end() ? 0 : found->second;
}

TEST_F(SignalKindsTest, PluginBlocksAnswerThroughTheirFlagsAndEvents) {
    Node *plain = makePlugin(nullptr, 2, 1);
    Node *records = makePlugin(nullptr, 2, 1, PLUGIN_SIGNAL_RECORDS);
    modelHooks().userBlockEvent = answerEvent;
    // Connector questions carry the input number as wParam, counted from 1: input 1 is declared a
    // string and input 2 a matrix connector.
    pluginAnswers = {{WM_TNX_ACCEPTS_TYPE * 100 + T_INT, 1},
                     {WM_TNX_GET_CONNECTOR_TYPE * 100 + 1, T_STRING},
                     {WM_TNX_IS_MATRIX_CONNECTOR * 100 + 2, 1}};
    EXPECT_FALSE(isMatrixCapable(plain));
    EXPECT_FALSE(acceptsMatrixInput(plain));
    // The stored reply for T_INT is 1, so this refusal can only come from the missing record flag
    // and not from the callback.
    EXPECT_FALSE(typeAccepted(plain, T_INT)) << "only blocks with signal records are asked";
    EXPECT_TRUE(isMatrixCapable(records));
    // No reply is stored for T_COMPLEX_SCALAR or T_LONG, so these two are accepted without a yes
    // from the callback. T_STRING has no reply either and is refused.
    EXPECT_TRUE(typeAccepted(records, T_COMPLEX_SCALAR));
    EXPECT_TRUE(typeAccepted(records, T_LONG));
    EXPECT_FALSE(typeAccepted(records, T_STRING));
    // The flag is changed after the block was made, which shows that it is read at each question
    // and not copied when the plugin is created.
    static_cast<PluginBlockRecord *>(plain->typeRecord)->createFlags = TBF_ACCEPTS_MATRIX_INPUT;
    EXPECT_TRUE(acceptsMatrixInput(plain));

    EXPECT_EQ(fixedInputType(in(records, 1)), T_STRING);
    EXPECT_EQ(fixedInputType(in(records, 2)), T_MAT_DOUBLE);
    // With the replies gone the same input has no fixed type any more, so the engine must ask
    // again each time and not remember the earlier T_STRING.
    pluginAnswers.clear();
    EXPECT_EQ(fixedInputType(in(records, 1)), T_NULL);
}

TEST_F(SignalKindsTest, FixedInputTypes) {
    // The tab number counts inputs from 1, and T_NULL in the last field means that the input has
    // no fixed type and follows what is wired to it.
    struct Case {
        const char *type;
        int inputs;
        int tab;
        int fixed;
    };
    // Several kinds mix fixed and free inputs, so the position matters: unitDelay fixes input 1 to
    // T_INT and leaves input 2 free, while resetIntegrator leaves input 1 free and fixes input 2.
    const Case cases[] = {
        {"resetIntegrator", 3, 1, T_NULL},
        {"resetIntegrator", 3, 2, T_INT},
        {"unitDelay", 2, 1, T_INT},
        {"unitDelay", 2, 2, T_NULL},
        {"sampleHold", 2, 1, T_INT},
        {"merge", 3, 1, T_INT},
        {"merge", 3, 3, T_NULL},
        {"case", 4, 1, T_INT},
        {"error", 1, 1, T_INT},
        {"stop", 1, 1, T_INT},
        {"and", 3, 3, T_INT},
        {"delayedSwitch", 1, 1, T_INT},
        {"index", 3, 1, T_INT},
        {"index", 3, 3, T_MAT_DOUBLE},
        {"indexedAssign", 4, 2, T_INT},
        {"indexedAssign", 4, 3, T_MAT_DOUBLE},
        {"indexedAssign", 4, 4, T_NULL},
        {"vecToScalar", 1, 1, T_MAT_DOUBLE},
        {"vsum", 1, 1, T_MAT_DOUBLE},
        {"multiply", 2, 2, T_MAT_DOUBLE},
        {"psd", 1, 1, T_MAT_DOUBLE},
        {"gain", 1, 1, T_NULL},
    };
    for (const Case &c : cases) {
        Node *node = make(c.type, c.inputs, -1);
        EXPECT_EQ(fixedInputType(in(node, c.tab)), c.fixed) << c.type << " input " << c.tab;
    }
    // The inputs of this same kind are fixed to T_INT, so the T_NULL here comes from asking about
    // an output tab and not from the kind of block.
    EXPECT_EQ(fixedInputType(outTab(make("and"))), T_NULL) << "outputs have none";
}

// ---- Type inference ---------------------------------------------------------------

TEST_F(SignalKindsTest, AStringIntoGainIsRefusedButASumTakesIt) {
    Node *text = source(T_STRING);
    Node *gain = make("gain");
    Node *sum = make("summingJunction");
    link(text, gain);
    link(text, sum, 1);
    link(text, sum, 2);
    inferNodeType(gain);
    inferNodeType(sum);
    EXPECT_EQ(in(gain)->dataType, uint32_t(T_DOUBLE));
    EXPECT_EQ(gain->dataType, T_DOUBLE);
    EXPECT_EQ(in(sum, 1)->dataType, uint32_t(T_STRING));
    EXPECT_EQ(in(sum, 2)->dataType, uint32_t(T_STRING));
    EXPECT_EQ(sum->dataType, T_STRING);
    EXPECT_EQ(sum->output.type, T_STRING);
    EXPECT_EQ(outTab(sum)->dataType, uint32_t(T_STRING));
}

// A scalar into the video or spectrum display: the input takes the scalar
// type for the type check and keeps its vector mark (the block itself says
// it wants a matrix); a display that takes both shapes loses the mark.
TEST_F(SignalKindsTest, MatrixDisplaysKeepTheirVectorMarkUnderAScalar) {
    for (const char *kind : {"video", "spectrumDisplay"}) {
        SCOPED_TRACE(kind);
        Node *display = make(kind);
        // The mark is already there when the block is made. The assertion keeps the later checks
        // from passing or failing for the wrong reason.
        ASSERT_TRUE(in(display)->flags & WF_MATRIX);
        Node *feed = source(T_DOUBLE);
        link(feed, display);
        inferNodeType(display);
        EXPECT_EQ(in(display)->dataType, uint32_t(T_DOUBLE));
        EXPECT_TRUE(in(display)->flags & WF_MATRIX);
        // The source becomes a matrix: so does the input again.
        feed->dataType = T_MAT_DOUBLE;
        feed->output.type = T_MAT_DOUBLE;
        outTab(feed)->dataType = uint32_t(T_MAT_DOUBLE);
        // Changing the type alone is not enough to turn the source into a matrix source; its
        // output tab needs the vector mark too, which source() does not set.
        outTab(feed)->flags |= WF_MATRIX;
        inferNodeType(display);
        EXPECT_EQ(in(display)->dataType, uint32_t(T_MAT_DOUBLE));
        EXPECT_TRUE(in(display)->flags & WF_MATRIX);
    }
    Node *histogram = make("histogram");
    // The histogram input is put into matrix state by hand, so that the scalar wired to it next
    // has a mark to remove.
    in(histogram)->flags |= WF_MATRIX;
    in(histogram)->dataType = T_MAT_DOUBLE;
    link(source(T_DOUBLE), histogram);
    inferNodeType(histogram);
    EXPECT_EQ(in(histogram)->dataType, uint32_t(T_DOUBLE));
    EXPECT_FALSE(in(histogram)->flags & WF_MATRIX);
}

TEST_F(SignalKindsTest, InferenceGivesMergedTypesToTheBlockAndItsOutputs) {
    // The variable names do not match the kinds here: sum holds a min block and minimum holds a
    // max block.
    Node *whole = source(T_INT);
    Node *shortOne = source(T_SHORT);
    Node *sum = make("min");
    link(whole, sum, 1);
    link(shortOne, sum, 2);
    Node *minimum = make("max");
    link(source(T_DOUBLE), minimum, 1);
    link(whole, minimum, 2);

    // min takes scaled integers, not integers: refused.
    inferNodeType(sum);
    EXPECT_EQ(sum->dataType, T_DOUBLE);
    // Doubles win over integers.
    inferNodeType(minimum);
    EXPECT_EQ(minimum->dataType, T_DOUBLE);
    // The integer input is raised as well: after merging, both inputs carry the common type
    // T_DOUBLE and not the type of their own source.
    EXPECT_EQ(in(minimum, 2)->dataType, uint32_t(T_DOUBLE));

    Node *display = make("display");
    link(whole, display);
    inferNodeType(display);
    EXPECT_EQ(display->dataType, T_INT) << "a display only records the type";
    EXPECT_EQ(in(display)->dataType, uint32_t(T_INT));

    Node *relational = make(">");
    // The output type is T_INT although the only wired input is a double, because the result of a
    // comparison does not take the type of what is compared.
    link(source(T_DOUBLE), relational, 1);
    inferNodeType(relational);
    EXPECT_EQ(in(relational, 1)->dataType, uint32_t(T_DOUBLE));
    EXPECT_EQ(relational->dataType, T_INT) << "relational blocks keep their outputs";
    EXPECT_EQ(relational->output.type, T_INT);
}

TEST_F(SignalKindsTest, ControlInputsNeitherPropagateNorChange) {
    Node *clock = source(T_DOUBLE);
    Node *data = source(T_SHORT);
    Node *delay = make("unitDelay");
    // The clock is a double on purpose. If the control input took part in merging, the double
    // would win over the short and the delay would not end up as T_SHORT.
    link(clock, delay, 1);
    link(data, delay, 2);
    inferNodeType(delay);
    EXPECT_EQ(in(delay, 1)->dataType, uint32_t(T_INT));
    EXPECT_EQ(in(delay, 2)->dataType, uint32_t(T_SHORT));
    EXPECT_EQ(delay->dataType, T_SHORT);
    EXPECT_EQ(delay->output.type, T_SHORT);

    // A block whose inputs are all fixed and unconnected keeps its type.
    Node *logic = make("and");
    inferNodeType(logic);
    EXPECT_EQ(logic->dataType, T_INT);
    EXPECT_EQ(in(logic, 1)->dataType, uint32_t(T_INT));
}

TEST_F(SignalKindsTest, IndexAndTransferFunctionTabsTakeTheirOwnTypes) {
    Node *index = make("index", 3, 1);
    Node *filter = make("transferFunction");
    Node *text = source(T_STRING);
    link(text, index, 1);
    link(text, filter, 1);
    // Both tabs start with a wrong type, so the checks below pass only if inference really writes
    // them. The text wired to the two first inputs must not get through either: index fixes that
    // input to T_INT, and transferFunction returns to the default type of its tab.
    in(index, 3)->dataType = T_DOUBLE;
    in(filter)->dataType = T_STRING;
    inferNodeType(index);
    inferNodeType(filter);
    EXPECT_EQ(in(index, 1)->dataType, uint32_t(T_INT));
    EXPECT_EQ(in(index, 3)->dataType, uint32_t(T_MAT_DOUBLE));
    EXPECT_TRUE(in(index, 3)->flags & WF_MATRIX);
    EXPECT_EQ(in(filter)->dataType, uint32_t(getWartDefaultType(in(filter))));
}

TEST_F(SignalKindsTest, PluginAndCompoundBlocksDeclareTheirOwnTypes) {
    Node *plugin = makePlugin(nullptr, 1, 1, PLUGIN_SIGNAL_RECORDS);
    Node *whole = source(T_INT);
    link(whole, plugin);
    modelHooks().userBlockEvent = answerEvent;
    pluginAnswers = {{WM_TNX_ACCEPTS_TYPE * 100 + T_INT, 1}};
    inferNodeType(plugin);
    // Inference writes the accepted type to the plugin's input tab only. The block and its output
    // cell stay T_DOUBLE, since what comes out is for the plugin to declare.
    EXPECT_EQ(in(plugin)->dataType, uint32_t(T_INT));
    EXPECT_EQ(plugin->dataType, T_DOUBLE);
    EXPECT_EQ(getOutputSignal(plugin, 1)->type, T_DOUBLE);

    Node *compound = make("Compound", 1, 1);
    link(whole, compound);
    // The type is noted before inference, so the check holds for whatever type a compound's input
    // starts with.
    uint32_t before = in(compound)->dataType;
    inferNodeType(compound);
    EXPECT_EQ(in(compound)->dataType, before);
}

// The model calls these engine functions through pointers, so a hook that is empty or points
// elsewhere would silently change what editing a model does. Comparing the pointers catches this
// without running each function.
TEST_F(SignalKindsTest, TheModelReachesTheEngineThroughItsHooks) {
    ModelHooks &hooks = modelHooks();
    EXPECT_EQ(hooks.acceptsMatrixInput, engineAcceptsMatrixInput);
    EXPECT_EQ(hooks.inferNodeMatrixType, inferNodeMatrixType);
    EXPECT_EQ(hooks.makeNodeMatrix, makeNodeMatrix);
    EXPECT_EQ(hooks.setWartMatrixMode, engineSetWartMatrixMode);
    EXPECT_EQ(hooks.setNodeDataType, engineSetNodeDataType);
    EXPECT_EQ(hooks.sizeSignalMatrix, sizeSignalMatrix);
    EXPECT_EQ(hooks.inferNodeType, inferNodeType);
    EXPECT_EQ(simStateHooks().executeConversions, executeConversionList);

    // A scalarToVec made by the model is a matrix block at once.
    Node *bundle = make("scalarToVec");
    EXPECT_EQ(bundle->dataType, T_MAT_DOUBLE);
    EXPECT_EQ(bundle->output.type, T_MAT_DOUBLE);
}

// ---- Cells --------------------------------------------------------------------------

TEST_F(SignalKindsTest, SignalTypesOwnTheirMatrices) {
    // The cell's value members share storage, so a change of type has to deal with the old
    // contents. Bits of 1.5 left in place would be read as a matrix address, and a matrix left
    // behind by a change to T_INT would have no owner.
    SIGNAL cell{};
    cell.type = T_DOUBLE;
    cell.v.d = 1.5;
    setSignalType(&cell, T_MAT_DOUBLE);
    EXPECT_EQ(cell.type, T_MAT_DOUBLE);
    EXPECT_EQ(cell.v.m, nullptr) << "the double is no matrix pointer";
    declareSignalMatrix(&cell, 2, 3);
    MATRIX *m = cell.v.m;
    ASSERT_NE(m, nullptr);
    setSignalType(&cell, T_MAT_DOUBLE);
    EXPECT_EQ(cell.v.m, m) << "the same type keeps the matrix";
    setSignalType(&cell, T_INT);
    EXPECT_EQ(cell.type, T_INT);
    EXPECT_EQ(cell.v.m, nullptr);

    SIGNAL scaled{};
    setSignalType(&scaled, T_SCALED_INT);
    EXPECT_EQ(scaled.v.si.wordLength, kDefaultWordLength);
    EXPECT_EQ(scaled.v.si.radixPoint, kDefaultRadixPoint);
    // The first two members are the radix point and the word length, so this is radix 3 in a word
    // of 8. Setting the same type again must keep them, whereas a cell that newly becomes scaled
    // gets the two defaults.
    scaled.v.si = {3, 8, {}, 5};
    setSignalType(&scaled, T_SCALED_INT);
    EXPECT_EQ(scaled.v.si.wordLength, 8);
    EXPECT_EQ(scaled.v.si.radixPoint, 3);
}

TEST_F(SignalKindsTest, DeclaringResizesTheCellsOwnMatrix) {
    SIGNAL cell{};
    cell.type = T_DOUBLE;
    // The cell starts with a nonzero double, so declaring must set the type and drop the old bits
    // before it looks for a matrix to resize.
    cell.v.d = 123.0;
    declareSignalMatrix(&cell, 2, 2);
    ASSERT_EQ(cell.type, T_MAT_DOUBLE);
    ASSERT_NE(cell.v.m, nullptr);
    // A size with no columns is valid: the cell keeps a matrix whose dimensions read 4x0, which is
    // different from having none.
    declareSignalMatrix(&cell, 4, 0);
    EXPECT_EQ(cell.v.m->rows, 4);
    EXPECT_EQ(cell.v.m->cols, 0);
    // The cell is a local variable that belongs to no node, so the test has to release the matrix
    // itself.
    gfree(cell.v.m);
}

// ---- Matrix mode while editing -------------------------------------------------------

TEST_F(SignalKindsTest, TabMatrixModes) {
    Node *gain = make("gain");
    Node *multiply = make("multiply");
    Wart *tab = in(multiply, 1);
    // Mode 0 clears the matrix mark but resets the type to the tab's default, so a multiply input
    // can carry T_MAT_DOUBLE without being marked. Mode 1 marks the tab only if that default is a
    // matrix, which is why the gain input below stays scalar.
    engineSetWartMatrixMode(tab, 0);
    EXPECT_FALSE(tab->flags & WF_MATRIX);
    EXPECT_EQ(tab->dataType, uint32_t(T_MAT_DOUBLE)) << "mode 0 gives the default type";
    engineSetWartMatrixMode(tab, 1);
    EXPECT_TRUE(tab->flags & WF_MATRIX) << "mode 1 follows a matrix default";
    engineSetWartMatrixMode(in(gain), 1);
    EXPECT_FALSE(in(gain)->flags & WF_MATRIX);
    EXPECT_EQ(in(gain)->dataType, uint32_t(T_DOUBLE));

    Node *positioner = make("wirePositioner");
    // Mode 2 forces the matrix mark. On a wirePositioner it reaches the output tab and the block
    // type too, so a wire passing through keeps one shape on both sides.
    setWartMatrixMode(in(positioner), 2);
    EXPECT_TRUE(in(positioner)->flags & WF_MATRIX);
    EXPECT_TRUE(outTab(positioner)->flags & WF_MATRIX);
    EXPECT_EQ(positioner->dataType, T_MAT_DOUBLE);
    setWartMatrixMode(in(positioner), 0);
    // The mask tests both flags at once, so this holds only if neither the matrix mark nor the
    // scalar-only mark is left.
    EXPECT_FALSE(in(positioner)->flags & (WF_MATRIX | WF_SCALAR_ONLY));
}

TEST_F(SignalKindsTest, MatrixModeFollowsWiresThroughAChain) {
    Node *matrix = make("const");
    makeNodeMatrix(matrix);
    EXPECT_EQ(matrix->dataType, T_MAT_DOUBLE);
    EXPECT_TRUE(outTab(matrix)->flags & WF_MATRIX);
    Node *gain = make("gain");
    Node *positioner = make("wirePositioner");
    Node *display = make("display");
    link(matrix, gain);
    link(gain, positioner);
    link(positioner, display);
    // The blocks are handled from the source towards the display, so each one finds the output tab
    // of its feeder already settled.
    inferNodeMatrixType(gain);
    inferNodeMatrixType(positioner);
    inferNodeMatrixType(display);
    EXPECT_EQ(gain->dataType, T_MAT_DOUBLE);
    EXPECT_TRUE(in(gain)->flags & WF_MATRIX);
    EXPECT_TRUE(outTab(gain)->flags & WF_MATRIX);
    EXPECT_EQ(gain->output.type, T_MAT_DOUBLE);
    EXPECT_TRUE(outTab(positioner)->flags & WF_MATRIX);
    EXPECT_TRUE(in(display)->flags & WF_MATRIX);

    Node *tan = make("tan");
    link(matrix, tan);
    inferNodeMatrixType(tan);
    EXPECT_FALSE(in(tan)->flags & WF_MATRIX) << "a scalar-only kind stays as it is";
}

TEST_F(SignalKindsTest, ABlockFeedingAMatrixInputBecomesAMatrixBlock) {
    Node *gain = make("gain");
    Node *multiply = make("multiply");
    // Matrix mode also travels against the wire: gain has nothing on its own input, and only the
    // matrix input it feeds makes it a matrix block.
    link(gain, multiply, 1);
    inferNodeMatrixType(gain);
    EXPECT_EQ(gain->dataType, T_MAT_DOUBLE);
    EXPECT_TRUE(outTab(gain)->flags & WF_MATRIX);
}

TEST_F(SignalKindsTest, RemovingTheOnlyMatrixWireIntoADisplayMakesItScalarAgain) {
    Node *matrix = make("const");
    makeNodeMatrix(matrix);
    Node *display = make("display");
    link(matrix, display);
    inferNodeMatrixType(display);
    ASSERT_TRUE(in(display)->flags & WF_MATRIX);
    // The result tells whether the block was turned back, 0 for left alone and 1 for made scalar.
    // Losing the wire is what allows the change.
    EXPECT_EQ(unvectorizeNode(display), 0) << "still fed a matrix";
    EXPECT_TRUE(in(display)->flags & WF_MATRIX);

    disconnectInput(in(display));
    EXPECT_EQ(unvectorizeNode(display), 1);
    EXPECT_FALSE(in(display)->flags & WF_MATRIX);
    EXPECT_EQ(in(display)->dataType, uint32_t(T_DOUBLE));
    EXPECT_EQ(display->dataType, T_DOUBLE);
}

TEST_F(SignalKindsTest, AnUnfedMatrixBlockRevertsAndFreesItsMatrix) {
    Node *gain = make("gain");
    makeNodeMatrix(gain);
    // The output gets a real matrix first, so that turning the block back has something to
    // release. A matrix pointer left in a cell of type T_DOUBLE would be read as a number.
    declareSignalMatrix(&gain->output, 2, 2);
    inferNodeMatrixType(gain);
    EXPECT_EQ(gain->dataType, T_DOUBLE);
    EXPECT_EQ(gain->output.type, T_DOUBLE);
    EXPECT_EQ(gain->output.v.m, nullptr);
    EXPECT_FALSE(outTab(gain)->flags & WF_MATRIX);
}

// ---- Sizing -----------------------------------------------------------------------

std::map<const Node *, std::pair<int, int>> paramMatrices;
// Stands in for the evaluation of a matrix written as parameter text. It knows only field 0 of
// nodes entered in the map, and on false it leaves rows and cols untouched.
bool paramMatrixSize(Node *node, int field, int *rows, int *cols) {
    auto found = paramMatrices.find(node);
    if (field != 0 || found == paramMatrices.end()) return false;
    *rows = found->second.first;
    *cols = found->second.second;
    return true;
}

// Sizes matrices without parsing any parameter text: a test enters the dimensions of a node and
// the engine asks for them through the installed function.
class SizingTest : public SignalKindsTest {
  protected:
    void SetUp() override {
        SignalKindsTest::SetUp();
        // The map is keyed by node address. An entry left by an earlier test could match a new
        // node that happens to get the same address.
        paramMatrices.clear();
        matrixSizingSources().paramTextMatrixSize = paramMatrixSize;
    }
    // A const block whose parameter text is a rows x cols matrix.
    Node *matrixConst(int rows, int cols) {
        Node *node = make("const");
        makeNodeMatrix(node);
        paramMatrices[node] = {rows, cols};
        return node;
    }
    // Binds and sizes the blocks in order, twice as the ordering does: the
    // second pass reports what is still unknown.
    void size(std::vector<Node *> blocks, int report = 1) {
        // All blocks are bound before the first is sized, because sizing passes over a block that
        // is not bound. The first pass runs with report 0 and stays quiet about sizes still
        // unknown. A source sized by an earlier call keeps its matrix and need not be listed
        // again.
        for (Node *node : blocks)
            bindNodeInputs(node);
        for (Node *node : blocks)
            sizeNodeMatrices(node, 0);
        for (Node *node : blocks)
            sizeNodeMatrices(node, report);
    }
    // Parameters are numbered from 1 here, so setParam(node, 1, x) writes params[0].
    void setParam(Node *node, int n, double value) { node->params[n - 1] = value; }
};

TEST_F(SizingTest, MatrixProductsNeedConformingFactors) {
    Node *a = matrixConst(3, 2);
    Node *b = matrixConst(2, 4);
    Node *product = make("multiply");
    link(a, product, 1);
    link(b, product, 2);
    size({a, b, product});
    EXPECT_EQ(dims(&a->output), (Dims{3, 2}));
    // The inner dimensions agree, 3x2 by 2x4, and the outer ones give 3x4. The second product is
    // 3x2 by 3x2, where 2 columns meet 3 rows, so it is reported once, marked as an error and left
    // without a matrix.
    EXPECT_EQ(dims(&product->output), (Dims{3, 4}));
    EXPECT_TRUE(recorder.boxes.empty());

    Node *c = matrixConst(3, 2);
    Node *bad = make("multiply");
    link(a, bad, 1);
    link(c, bad, 2);
    size({c, bad});
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Nonconformable mat mul");
    EXPECT_TRUE(bad->flags & NF_ERROR);
    EXPECT_EQ(bad->output.v.m, nullptr);
}

TEST_F(SizingTest, SizesFollowAChainOfBlocks) {
    Node *a = matrixConst(3, 2);
    Node *gain = make("gain");
    Node *transpose = make("transpose");
    Node *sum = make("summingJunction");
    link(a, gain);
    link(gain, transpose);
    // Only input 2 of the sum is wired, so its size has to come from the first input that has a
    // matrix and not simply from input 1.
    link(transpose, sum, 2);
    inferNodeMatrixType(gain);
    inferNodeMatrixType(sum);
    // The source last: the second pass completes the chain.
    size({gain, transpose, sum, a});
    EXPECT_EQ(dims(&gain->output), (Dims{3, 2}));
    EXPECT_EQ(dims(&transpose->output), (Dims{2, 3}));
    EXPECT_EQ(dims(&sum->output), (Dims{2, 3})) << "the first input that carries a matrix";
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(SizingTest, ShapeChangingBlocks) {
    Node *row = matrixConst(1, 3);
    Node *diag = make("diag");
    link(row, diag);
    // The offset enlarges the square by its absolute value: 3 elements and an offset of -1 need 3
    // + 1 = 4 rows and columns.
    setParam(diag, 1, -1);

    Node *longRow = matrixConst(1, 100);
    Node *psd = make("psd");
    link(longRow, psd);
    Node *column = matrixConst(5, 1);
    Node *psdColumn = make("psd");
    link(column, psdColumn);

    Node *reshape = make("reshape");
    link(row, reshape);
    // The output size comes from the two parameters alone. The source has 3 elements and the
    // result 2 x 6 = 12, so the counts need not match.
    setParam(reshape, 1, 2);
    setParam(reshape, 2, 6);

    Node *bundle = make("scalarToVec", 6, 1);
    // With 2 rows asked for, 6 inputs give 6 / 2 = 3 columns. The block after it sets no parameter
    // and becomes a 6x1 column.
    setParam(bundle, 1, 2);
    Node *column6 = make("scalarToVec", 6, 1);

    Node *buffer = make("buffer");
    buffer->dataType = T_MAT_DOUBLE;
    link(make("const"), buffer);

    size({row, diag, longRow, psd, column, psdColumn, reshape, bundle, column6, buffer});
    EXPECT_EQ(dims(&diag->output), (Dims{4, 4}));
    // The spectrum is a row whichever way its input lies. 100 elements give 64 and 5 give 4, in
    // both cases the largest power of two that does not exceed the input length.
    EXPECT_EQ(dims(&psd->output), (Dims{1, 64}));
    EXPECT_EQ(dims(&psdColumn->output), (Dims{1, 4}));
    EXPECT_EQ(dims(&reshape->output), (Dims{2, 6}));
    EXPECT_EQ(dims(&bundle->output), (Dims{2, 3}));
    EXPECT_EQ(dims(&column6->output), (Dims{6, 1}));
    auto *record = static_cast<BufferRecord *>(buffer->typeRecord);
    EXPECT_EQ(dims(&buffer->output), (Dims{1, record->count}));
    // Reading the last element checks that the storage really reaches record->count and starts out
    // as zero.
    EXPECT_EQ(buffer->output.v.m->elements[record->count - 1], 0.0);
}

TEST_F(SizingTest, AnInitialValueMatrixMustFitTheInput) {
    Node *input = matrixConst(3, 3);
    Node *delay = make("unitDelay");
    link(input, delay, 2);
    makeNodeMatrix(delay);
    paramMatrices[delay] = {2, 2};
    size({input, delay});
    ASSERT_FALSE(recorder.boxes.empty());
    EXPECT_EQ(recorder.boxes[0], "Initial value matrix for unitDelay is 2x2 but input is 3x3");
    EXPECT_TRUE(delay->flags & NF_ERROR);

    Node *hold = make("sampleHold");
    link(input, hold, 2);
    makeNodeMatrix(hold);
    // The hold has no entry in the parameter map, so the size question is answered with false and
    // the 3x3 of its input is used. The input was sized by the call above. The total of one box
    // also shows that the delay was reported only once.
    size({hold});
    EXPECT_EQ(dims(&hold->output), (Dims{3, 3})) << "without a matrix initial value: the input's";
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST_F(SizingTest, MergeInputsMustAgree) {
    Node *a = matrixConst(2, 2);
    Node *b = matrixConst(2, 3);
    // Data starts at input 2, as input 1 is the integer control. The mismatch of 2x2 and 2x3 is
    // reported, yet the output still gets the size of the first data input.
    Node *merge = make("merge");
    link(a, merge, 2);
    link(b, merge, 3);
    makeNodeMatrix(merge);
    size({a, b, merge});
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Dimension mismatch in Matrix Merge");
    EXPECT_EQ(dims(&merge->output), (Dims{2, 2}));

    Node *mixed = make("merge");
    link(a, mixed, 2);
    link(make("const"), mixed, 3);
    makeNodeMatrix(mixed);
    size({mixed});
    // The recorder keeps the box from the first merge, so the new message is the second entry.
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[1], "Matrix/Scalar mismatch in Merge");
}

// A delay or hold comes before its data source in the order and is sized
// at its initialisation, before the source: a computed matrix there is
// sized first. In a loop a matrix initial value sizes the delay; without
// one the loop is reported once and ends.
TEST_F(SizingTest, ADelaySizesTheComputedMatrixItTakes) {
    for (const char *kind : {"unitDelay", "sampleHold"}) {
        SCOPED_TRACE(kind);
        recorder.boxes.clear();
        Node *a = matrixConst(2, 3);
        Node *transpose = make("transpose");
        link(a, transpose);
        inferNodeMatrixType(transpose);
        Node *delay = make(kind);
        link(transpose, delay, 2);
        makeNodeMatrix(delay);
        for (Node *node : {a, transpose, delay})
            bindNodeInputs(node);
        sizeNodeMatrices(a, 1);
        // The transpose is never sized directly. Its 3x2 output below can only come from the delay
        // asking for the size of its input.
        sizeNodeMatrices(delay, 1);
        EXPECT_EQ(dims(&delay->output), (Dims{3, 2}));
        EXPECT_EQ(dims(&transpose->output), (Dims{3, 2}));
        // The message is evaluated only when the check fails, and then the list has at least one
        // entry, so indexing it is valid.
        EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes[0];
    }
    for (bool initialValue : {true, false}) {
        SCOPED_TRACE(initialValue ? "a loop, a matrix initial value" : "a loop");
        recorder.boxes.clear();
        Node *a = matrixConst(2, 2);
        Node *product = make("multiply");
        Node *delay = make("unitDelay");
        link(a, product, 1);
        link(delay, product, 2);
        // This wire closes the loop: the product needs the size of the delay and the delay that of
        // the product. An initial value of 2x1 breaks it, since the delay is then 2x1 and the
        // product 2x2 by 2x1 = 2x1.
        link(product, delay, 2);
        makeNodeMatrix(product);
        makeNodeMatrix(delay);
        if (initialValue) paramMatrices[delay] = {2, 1};
        for (Node *node : {a, product, delay})
            bindNodeInputs(node);
        sizeNodeMatrices(a, 1);
        sizeNodeMatrices(delay, 1);
        sizeNodeMatrices(product, 1);
        if (initialValue) {
            EXPECT_EQ(dims(&delay->output), (Dims{2, 1}));
            EXPECT_EQ(dims(&product->output), (Dims{2, 1}));
            EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes[0];
        } else {
            // Comparing the whole list checks the text and also that neither block reports the
            // same loop a second time.
            EXPECT_EQ(recorder.boxes, std::vector<std::string>{"Matrix size unavailable"});
        }
    }
}

TEST_F(SizingTest, AnOutputOfUnknownSizeIsReportedOnlyWhenAsked) {
    Node *gain = make("gain");
    makeNodeMatrix(gain);
    size({gain}, 0);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(gain->output.v.m, nullptr);
    // The gain has no input to take a size from. Once reporting is on, one box appears and the
    // output falls back to 1x1, so later readers find a matrix; with reporting off the cell stays
    // empty.
    size({gain}, 1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Matrix size unavailable");
    EXPECT_EQ(dims(&gain->output), (Dims{1, 1}));
}

TEST_F(SizingTest, AFlattenedVariableWithoutAMatrixIsUndefined) {
    Node *variable = make("variable");
    setNodeName(variable, "m");
    variable->dataType = T_MAT_DOUBLE;
    // The output cell has its own type, so it is set along with the block's. Otherwise the cell
    // would not count as a matrix cell.
    getOutputSignal(variable, 1)->type = T_MAT_DOUBLE;
    setFlattenCompounds(0); // bound once outside flatten mode
    bindNodeInputs(variable);
    setFlattenCompounds(1);
    sizeNodeMatrices(variable, 1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0], "Undefined matrix variable m");
    EXPECT_TRUE(variable->flags & NF_ERROR);
    EXPECT_EQ(getOutputSignal(variable, 1)->v.m, nullptr);
}

TEST_F(SizingTest, BlocksNotYetBoundAreSkipped) {
    Node *a = matrixConst(2, 2);
    Node *gain = make("gain");
    link(a, gain);
    inferNodeMatrixType(gain);
    // Neither block has been bound. Even with reporting on, sizing them raises no box and leaves
    // the gain without a matrix.
    sizeNodeMatrices(a, 1);
    sizeNodeMatrices(gain, 1);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(gain->output.v.m, nullptr);
    EXPECT_EQ(executingNode, nullptr) << "the sized block is current only while it is sized";
}

std::vector<std::pair<Node *, int>> eventsSent;
// Only notes the event and sizes nothing, so a plugin left to size its own outputs ends up without
// a matrix.
intptr_t recordEvent(Node *node, int event, intptr_t, intptr_t) {
    eventsSent.push_back({node, event});
    return 0;
}

TEST_F(SizingTest, PluginBlocksSizeTheirOwnOutputsUnlessTheHostShould) {
    Node *a = matrixConst(2, 5);
    Node *own = makePlugin(nullptr, 1, 1, PLUGIN_SIGNAL_RECORDS);
    Node *host = makePlugin(nullptr, 1, 2, PLUGIN_SIGNAL_RECORDS | PLUGIN_AUTO_SIZE);
    link(a, own);
    link(a, host);
    own->dataType = host->dataType = T_MAT_DOUBLE;
    modelHooks().userBlockEvent = recordEvent;
    // Cleared right before sizing, so that only events sent from there on are counted.
    eventsSent.clear();
    size({a, own, host});
    // The helper goes over the blocks twice, which leaves room for one event per pass. The host
    // sizes the outputs of the plugin with PLUGIN_AUTO_SIZE from its 2x5 input.
    ASSERT_EQ(eventsSent.size(), 2u);
    EXPECT_EQ(eventsSent[0], std::make_pair(own, int(WM_TNX_SIZE_OUTPUTS)));
    EXPECT_EQ(dims(getOutputSignal(own, 1)), (Dims{-1, -1}));
    EXPECT_EQ(dims(getOutputSignal(host, 1)), (Dims{2, 5}));
    EXPECT_EQ(dims(getOutputSignal(host, 2)), (Dims{2, 5})) << "every shared cell";
}

TEST_F(SizingTest, AMissingMatrixIsSizedOnFirstAccess) {
    Node *a = matrixConst(4, 2);
    Node *gain = make("gain");
    link(a, gain);
    inferNodeMatrixType(gain);
    bindNodeInputs(gain);
    sizeNodeMatrices(a, 1);
    int rows = 0, cols = 0;
    // The gain is bound but never passed to the sizing call, so asking for its dimensions must
    // size it on the spot. The variables start at 0, so a call that wrote nothing would fail the
    // checks.
    getSignalMatDims(&gain->output, &rows, &cols);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(cols, 2);
}

TEST_F(SizingTest, ATinyIndexedAssignWritesIntoItsInputsMatrix) {
    Node *a = matrixConst(1, 1);
    Node *assign = make("indexedAssign");
    link(a, assign, 3);
    size({a, assign});
    ASSERT_NE(a->output.v.m, nullptr);
    // For a 1x1 input the two cells hold the same pointer, so a write through one is seen in the
    // other and the matrix must be released only once. The 2x2 case below gets a matrix of its
    // own.
    EXPECT_EQ(assign->output.v.m, a->output.v.m);

    Node *b = matrixConst(2, 2);
    Node *copy = make("indexedAssign");
    link(b, copy, 3);
    size({b, copy});
    EXPECT_EQ(dims(&copy->output), (Dims{2, 2}));
    EXPECT_NE(copy->output.v.m, b->output.v.m);
}

TEST_F(SizingTest, ScaledBlocksTakeTheirOutputFormat) {
    // Makes a scaled source whose output cell carries the given format, radix point first and word
    // length second.
    auto scaled = [&](int radixPoint, int wordLength) {
        Node *node = source(T_SCALED_INT);
        node->output.v.si = {uint8_t(radixPoint), uint8_t(wordLength), {}, 0};
        return node;
    };
    Node *delay = make("unitDelay");
    link(scaled(6, 20), delay, 2);
    Node *negate = make("-X");
    link(scaled(3, 12), negate);
    Node *root = make("sqrt");
    link(scaled(8, 16), root);
    Node *merge = make("merge");
    link(scaled(4, 16), merge, 2);
    link(source(T_INT), merge, 3);
    Node *choice = make("case");
    link(scaled(7, 16), choice, 2);
    link(scaled(5, 24), choice, 3);
    std::vector<Node *> blocks = {delay, negate, root, merge, choice};
    // The type is set by hand on the block and its output cell, because no inference runs here and
    // sizing has to see scaled blocks.
    for (Node *node : blocks) {
        node->dataType = T_SCALED_INT;
        node->output.type = T_SCALED_INT;
    }
    size(blocks);
    // Converts both fields to int so that the pair has the same type as the expected one from
    // make_pair.
    auto format = [](Node *node) {
        return std::make_pair(int(node->output.v.si.radixPoint), int(node->output.v.si.wordLength));
    };
    EXPECT_EQ(format(delay), std::make_pair(6, 20));
    EXPECT_EQ(format(negate), std::make_pair(3, 12));
    EXPECT_EQ(format(root), std::make_pair(5, 16)) << "(8 + 2) / 2";
    EXPECT_EQ(format(merge), std::make_pair(16, 16)) << "the integer counts with radix 16";
    // Radix point and word length are each the larger of the two inputs, taken separately: 7 from
    // the 7/16 input and 24 from the 5/24 input.
    EXPECT_EQ(format(choice), std::make_pair(7, 24));
}

} // namespace
