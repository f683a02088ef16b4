/*
 * Blocks are made kind by kind, their per-type records are checked for the values they start with,
 * and then they are deleted to see that everything they hold goes too. A fixture swaps in a
 * service that logs the calls the model makes on the application, so tests can compare the order
 * of release steps as a list of strings. Heap readings taken before a block is made and after it
 * is deleted show whether memory came back. Hooks and defaults are global state, which the fixture
 * saves before each test and restores after it. The later tests cover deletion across blocks:
 * plug-ins, compounds, embedded diagrams, wires and the whole diagram.
 */
#include "test_support.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records what the model asks of the application while blocks go.
class EventRecorder : public RecordingAppServices {
public:
    std::vector<std::string> events;
    std::vector<TnGdiObject> deleted;
    // Borrowed, not copied: a test that points it at a string must keep that string alive while
    // blocks are made.
    const char *path = "Diagram1";

    // Gives "label a" for a block named a, "label ?" for one without a name, and the bare word
    // when there is no block.
    void note(const char *what, const Node *node) {
        std::string event = what;
        if (node) event += std::string(" ") + (node->name ? node->name : "?");
        events.push_back(event);
    }
    void eraseNodeLabel(Node *n) override { note("label", n); }
    void eraseNodeWires(Node *n) override { note("wires", n); }
    void destroyNodeWindow(Node *n) override { note("window", n); }
    // A tab has no name in the log, so the entry carries the name of the block that owns it.
    void destroyWartWindow(Wart *w) override { note("tabWindow", w->owner); }
    void disableAllNodeWindows() override { note("disableAll", nullptr); }
    void invalidateCanvas() override { note("invalidate", nullptr); }
    void updateStatusBar() override { note("statusBar", nullptr); }
    void updateEditMenu() override { note("editMenu", nullptr); }
    void clearUserBlockPopup() override { note("userPopup", nullptr); }
    void treeRemoveCompound(Node *n) override { note("tree", n); }
    const char *getDiagramPath() override { return path; }
    void addToSpecialGroup(Node *n) override { note("ddeList", n); }
    void disconnectDdeBlock(Node *n) override { note("ddeDisconnect", n); }
    void deleteDdeBlockLink(Node *n) override { note("ddeLink", n); }
    void releaseOleItem(Node *n) override { note("oleItem", n); }
    // Test handles are small numbers cast to pointers, so they are only collected here and do not
    // reach a real drawing call. The return value of 1 lets a test tell this answer from the 0
    // given for a null handle.
    int deleteGdiObject(TnGdiObject object) override {
        deleted.push_back(object);
        return 1;
    }
};

// Bytes held from the system; they balance only when the heap hands every
// block to the system allocator.
size_t heapInUse() { return heapCounters().systemBytes; }

// With another allocator the counter says nothing about a single block, so the check is skipped
// and the test rests on its other expectations.
void expectBalanced(size_t before) {
    if (heapUsesSystemAllocator()) {
        EXPECT_EQ(heapInUse(), before);
    }
}

// Gives each test the event log as its services, a copy of the hooks and defaults to return to,
// and type rows that live as long as the fixture.
class NodeRecordsTest : public DiagramTest {
protected:
    void SetUp() override {
        DiagramTest::SetUp();
        savedHooks = modelHooks();
        savedDefaults = modelDefaults();
        // Replaces the recorder that the base class uses, so boxes shown in these tests land in
        // app.boxes, not in services.recorder.
        setAppServices(&app);
        // Room is made up front, because a global list that grew between two heap readings would
        // upset expectBalanced.
        reserveGlobalNodes(256);
    }
    // The base tears down first, so whatever it still calls finds this test's services and hooks.
    // Only then is app, a member about to be destroyed, taken out of use.
    void TearDown() override {
        DiagramTest::TearDown();
        setAppServices(&services.recorder);
        modelHooks() = savedHooks;
        modelDefaults() = savedDefaults;
    }
    // A type row with a name of its own.
    const NodeGenInfo *named(const char *name, int kind, int inputs = 1, int outputs = 1,
                             int paramCount = 0) {
        // Each row is allocated by itself, so the pointer handed out stays good when the vector
        // grows.
        auto row = std::make_unique<NodeGenInfo>();
        row->name = name;
        row->kind = kind;
        row->inputs = uint8_t(inputs);
        row->outputs = uint8_t(outputs);
        row->paramCount = paramCount;
        rows.push_back(std::move(row));
        return rows.back().get();
    }
    // A block labelled with its type's name whatever its kind.
    Node *makeNamed(const char *name, int kind, int inputs = 1, int outputs = 1) {
        Node *node = makeNode(named(name, kind, inputs, outputs), 0, 0, -1, -1);
        // Many kinds are made without a name and would all show as "?" in the event log.
        if (!node->name) setNodeName(node, name);
        // Drops what creation logged, so a test sees only the events of its own steps.
        app.events.clear();
        return node;
    }
    // The cast is unchecked: T must be the record type that belongs to the block's kind.
    template <class T> T *record(Node *node) { return static_cast<T *>(node->typeRecord); }

    EventRecorder app;
    ModelHooks savedHooks;
    ModelDefaults savedDefaults;
    std::vector<std::unique_ptr<NodeGenInfo>> rows;
};

// One row of expectations for a freshly made block; kind and kindAfter differ where creation turns
// one kind into another.
struct KindCase {
    int kind;
    bool record;      // owns a per-type record
    int kindAfter;    // kind once made
    int dataType;
    unsigned imageSlots; // slot count in use; 0: no slot array
};

// Two rows change kind: 2 ends as 1 and 76 as 75. Kind 57 reports 2 slots in use, although its
// array has room for 16, as the image slot test checks.
const KindCase kKindTable[] = {
    {1, true, 1, T_DOUBLE, 0},     {2, true, 1, T_DOUBLE, 0},    {3, true, 3, T_DOUBLE, 0},
    {4, true, 4, T_DOUBLE, 0},     {5, true, 5, T_DOUBLE, 0},    {6, true, 6, T_DOUBLE, 0},
    {7, true, 7, T_DOUBLE, 0},     {8, true, 8, T_DOUBLE, 0},    {9, true, 9, T_DOUBLE, 0},
    {10, true, 10, T_DOUBLE, 0},   {11, true, 11, T_DOUBLE, 0},  {16, true, 16, T_DOUBLE, 0},
    {17, true, 17, T_DOUBLE, 0},   {18, true, 18, T_DOUBLE, 0},  {19, false, 19, T_INT, 0},
    {20, false, 20, T_INT, 0},     {21, true, 21, T_DOUBLE, 0},  {23, true, 23, T_DOUBLE, 0},
    {24, true, 24, T_DOUBLE, 0},   {25, true, 25, T_DOUBLE, 0},  {39, true, 39, T_INT, 0},
    {46, true, 46, T_DOUBLE, 0},   {47, true, 47, T_DOUBLE, 3},  {48, true, 48, T_DOUBLE, 16},
    {50, true, 50, T_DOUBLE, 0},   {51, true, 51, T_DOUBLE, 0},  {52, true, 52, T_STRING, 0},
    {53, true, 53, T_STRING, 0},   {56, true, 56, T_DOUBLE, 0},  {57, true, 57, T_INT, 2},
    {60, false, 60, T_DOUBLE, 0},  {71, false, 71, T_DOUBLE, 0}, {72, true, 72, T_INT, 0},
    {73, true, 73, T_DOUBLE, 0},   {75, true, 75, T_DOUBLE, 0},  {76, true, 75, T_DOUBLE, 0},
    {77, true, 77, T_DOUBLE, 0},   {78, true, 78, T_DOUBLE, 0},  {79, true, 79, T_DOUBLE, 0},
    {82, true, 82, T_DOUBLE, 0},   {83, true, 83, T_DOUBLE, 0},  {92, false, 92, T_DOUBLE, 0},
    {102, true, 102, T_MAT_DOUBLE, 0}, {103, true, 103, T_MAT_DOUBLE, 0},
    {104, true, 104, T_MAT_DOUBLE, 0},
    {105, true, 105, T_DOUBLE, 0}, {106, false, 106, T_DOUBLE, 0}, {108, true, 108, T_DOUBLE, 0},
    {110, true, 110, T_DOUBLE, 0}, {111, true, 111, T_DOUBLE, 0}, {112, false, 112, T_INT, 0},
    {116, true, 116, T_DOUBLE, 0}, {121, true, 121, T_DOUBLE, 0}, {123, false, 123, T_DOUBLE, 0},
    {126, false, 126, T_INT, 0},   {129, false, 129, T_DOUBLE, 0}, {133, false, 133, T_DOUBLE, 0},
    {135, true, 135, T_DOUBLE, 0}, {136, true, 136, T_DOUBLE, 0}, {137, true, 137, T_DOUBLE, 0},
    {255, false, 255, T_DOUBLE, 0}, {30, false, 30, T_DOUBLE, 0},
};

// Each kind goes through a full life within one pass of the loop, so a leak or a wrong start value
// is reported with the kind that caused it.
TEST_F(NodeRecordsTest, EveryKindOwnsItsRecordAndFreesItWithTheBlock) {
    for (const KindCase &c : kKindTable) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        size_t before = heapInUse();
        Node *node = makeNode(named("block", c.kind, 1, 1, 2), 0, 0, -1, -1);
        EXPECT_EQ(node->typeRecord != nullptr, c.record);
        EXPECT_EQ(node->kind, c.kindAfter);
        EXPECT_EQ(node->dataType, c.dataType);
        // The array must be absent, not merely empty, for kinds that use no slots.
        EXPECT_EQ(node->images != nullptr, c.imageSlots != 0);
        EXPECT_EQ(node->imageCount, c.imageSlots);
        EXPECT_EQ(deleteNode(node, 1), 1);
        expectBalanced(before);
    }
    // After the loop no block is left in the global list and no step has raised a message.
    EXPECT_EQ(getCurrentNodeCount(), 0);
    EXPECT_TRUE(app.boxes.empty());
}

// A slider keeps its track window, a sinusoid its flags, in the per-type
// word: neither is heap memory to free with the block.
TEST_F(NodeRecordsTest, PerTypeWordsThatAreNoRecordsAreNotFreed) {
    static int notHeap;
    for (int kind : {35, 74}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        size_t before = heapInUse();
        Node *node = makeNode(named("block", kind, 0, 1, 0), 0, 0, -1, -1);
        // The address of a static stands in for the word: freeing it as heap memory would be an
        // error, so deletion must drop it untouched.
        node->typeRecord = &notHeap;
        EXPECT_EQ(deleteNode(node, 1), 1);
        expectBalanced(before);
    }
}

// The last slot is the one filled. For kind 57 that is index 15 while its count in use starts at
// 2, so deletion has to free pictures and paths over the whole array, not just up to the count.
TEST_F(NodeRecordsTest, ImageSlotsAreHeldByKindAndFreedWithTheirPictures) {
    struct {
        int kind;
        unsigned slots;
    } cases[] = {{47, 3}, {48, 16}, {57, 16}};
    for (auto c : cases) {
        size_t before = heapInUse();
        Node *node = make(c.kind, 1, 1);
        ASSERT_NE(node->images, nullptr);
        // At least, not exactly, since the allocator may round a block up.
        EXPECT_GE(unsigned(gsize(node->images)), c.slots * unsigned(sizeof(NodeImageSlot)));
        auto *slots = static_cast<NodeImageSlot *>(node->images);
        slots[c.slots - 1].picture = galloc(64);
        slots[c.slots - 1].path = gstrdup("lamp.bmp");
        deleteNode(node, 1);
        expectBalanced(before);
    }
    // A kind that holds no pictures still gets 1 from the count function, so the result does not
    // tell whether a block has an array.
    EXPECT_EQ(imageSlotCount(30), 1u);
}

TEST_F(NodeRecordsTest, AStripChartBecomesAPlotWithTheStripOption) {
    // A new plot keeps the setting's plot data count.
    int32_t savedCount = simSettings.plotDataCount;
    simSettings.plotDataCount = 500;
    // The run goes from 2 to 12, a span of 10. The strip chart takes all of it as buffer time and
    // shows a quarter, 2.5.
    modelDefaults().runStart = 2.0;
    modelDefaults().runEnd = 12.0;
    Node *strip = make(2, 2, 0);
    Node *plot = make(KIND_PLOT, 2, 0);
    auto *s = record<PlotRecord>(strip);
    auto *p = record<PlotRecord>(plot);

    EXPECT_EQ(strip->kind, KIND_PLOT);
    EXPECT_EQ(s->plotFlags, PLOT_STRIP | PLOT_TICKS_ONLY);
    // The strip chart sizes itself by the steps of the run, whereas the plain plot below takes the
    // 500 of the setting.
    EXPECT_EQ(s->maxPoints, int32_t(getRunStepCount()));
    EXPECT_EQ(s->stripBufferTime, 10.0);
    EXPECT_EQ(s->stripVisibleTime, 2.5);
    EXPECT_EQ(s->stripScroll[0], 10);
    EXPECT_EQ(s->overPlotCount, 0);

    EXPECT_EQ(p->plotFlags, PLOT_TICKS_ONLY);
    EXPECT_EQ(p->maxPoints, 500);
    // Both plots have copied the setting by now. Only non-fatal checks come before this line, so a
    // failure cannot skip the restore.
    simSettings.plotDataCount = savedCount;
    EXPECT_EQ(p->overPlotCount, 8);
    for (const PlotRecord *r : {s, p}) {
        EXPECT_STREQ(r->xLabel, "Time (sec)");
        EXPECT_EQ(r->runRange.low, 2.0);
        EXPECT_EQ(r->runRange.high, 12.0);
        EXPECT_EQ(r->timeScale, 1.0);
        EXPECT_EQ(r->retraceInterval, 1.0);
        EXPECT_EQ(r->markerCount, -1);
        EXPECT_EQ(r->overPlotIndex, -1);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(r->traceColors[i], i);
            EXPECT_EQ(r->traceMarkers[i], i);
        }
    }
}

// Kind 79 gets a topic built from the diagram's path, while kind 78 starts with an empty one. Both
// join the application's list as they are made, in order of creation.
TEST_F(NodeRecordsTest, DdeBlocksGetTheirItemsAndDdeSendServesTheDiagram) {
    app.path = "/home/u/tank.tnx";
    Node *send = makeNode(named("DDEsend", 79, 1, 0), 0, 0, -1, -1);
    Node *receive = makeNode(named("DDEreceive", 78, 0, 1), 0, 0, -1, -1);
    EXPECT_EQ(app.events, (std::vector<std::string>{"ddeList DDEsend", "ddeList DDEreceive"}));
    auto *s = record<DdeBlockRecord>(send);
    EXPECT_STREQ(s->serverTopic, "Tarnis|/home/u/tank.tnx");
    EXPECT_STREQ(record<DdeBlockRecord>(receive)->serverTopic, "");
    EXPECT_STREQ(s->sendItem, "simDataIn");
    EXPECT_STREQ(s->receiveItem, "simDataOut");
    EXPECT_STREQ(s->item3, "simParamIn");
    EXPECT_STREQ(s->item4, "simParamOut");
    EXPECT_EQ(s->dataTimeout, 2.0);
    EXPECT_EQ(s->spareTime, 10.0);
    EXPECT_STREQ(send->name, "DDEsend");

    // The link the app holds goes; the buffers the record holds go with it.
    s->dataBuffer = galloc(100);
    s->receiveMatrix = matDecl(2, 2);
    app.events.clear();
    deleteNode(send, 1);
    // The conversation is cut before the link is deleted, and both come after the label and wires
    // are erased.
    EXPECT_EQ(app.events, (std::vector<std::string>{"label DDEsend", "wires DDEsend",
                                                    "ddeDisconnect DDEsend", "ddeLink DDEsend"}));
}

// The topic is the 7 character prefix and the path. A path of 56 characters gives 63 and fits with
// its terminator; 57 gives 64, and the field is left empty rather than cut.
TEST_F(NodeRecordsTest, ADdeSendTopicTooLongForTheFieldIsLeftToTheRunTime) {
    struct Case {
        std::string path;
        // Null stands for the prefix and the whole path; an empty string means the topic was not
        // set.
        const char *expected;
    } cases[] = {
        // "Tarnis|" and 56 characters: 63, the field and its terminator.
        {"/" + std::string(55, 'a'), nullptr},
        // One more would be cut to a topic nobody can name.
        {"/" + std::string(56, 'a'), ""},
        {"/home/u/a directory whose name alone is longer than the field/tank.tnx", ""},
    };
    for (const Case &c : cases) {
        app.path = c.path.c_str();
        Node *send = makeNode(named("DDEsend", 79, 1, 0), 0, 0, -1, -1);
        std::string expected = c.expected ? c.expected : "Tarnis|" + c.path;
        EXPECT_EQ(std::string(record<DdeBlockRecord>(send)->serverTopic), expected) << c.path;
        deleteNode(send, 1);
    }
}

// The hook supplies the function name, and a menu block that gets one changes kind to
// KIND_USER_DLL and takes that name. Its parameter size is 3 values of 8 bytes, 24 in all.
TEST_F(NodeRecordsTest, APlugInMenuBlockGetsAZeroFilledRecordOfTheDeclaredSize) {
    modelHooks().getUserBlockDllFuncName = [](const NodeGenInfo *) -> const char * {
        return "blockset.gainBlock";
    };
    Node *node = makeNode(named("Gain", KIND_MENU_DLL, 1, 1, 3), 0, 0, -1, -1);
    EXPECT_EQ(node->kind, KIND_USER_DLL);
    EXPECT_TRUE(node->flags2 & NF2_MENU_DLL);
    EXPECT_STREQ(node->name, "blockset.gainBlock");
    auto *plugin = record<PluginBlockRecord>(node);
    EXPECT_TRUE(plugin->flags & PLUGIN_FROM_MENU);
    EXPECT_EQ(plugin->paramSize, 24);
    ASSERT_NE(node->params, nullptr);
    // 3 x 8 bytes, not the 2 x 3 doubles of a built-in type.
    EXPECT_GE(gsize(node->params), 24);
    EXPECT_LT(gsize(node->params), 48);
    const unsigned char zero[24] = {};
    EXPECT_EQ(std::memcmp(node->params, zero, sizeof zero), 0);

    // Without the hook there is no function name to take, and the block falls back on the name of
    // its type.
    modelHooks().getUserBlockDllFuncName = nullptr;
    EXPECT_STREQ(makeNode(named("Gain", KIND_MENU_DLL), 0, 0, -1, -1)->name, "Gain");
}

// Defaults are read when a block is made, so changing one later affects only blocks made after
// that, as the 14 and then 6 digits show.
TEST_F(NodeRecordsTest, ValuesAtCreationOfOtherKinds) {
    modelDefaults().highPrecisionDisplay = true;
    modelDefaults().conversionType = T_SHORT;
    modelDefaults().runStep = 0.125;
    Node *display = make(46);
    EXPECT_EQ(record<DisplayRecord>(display)->digits, 14);
    EXPECT_EQ(record<DisplayRecord>(display)->roomForExponent, 1);
    modelDefaults().highPrecisionDisplay = false;
    EXPECT_EQ(record<DisplayRecord>(make(46))->digits, 6);

    Node *data = make(8, 3, 0);
    auto *d = record<DataBlockRecord>(data);
    EXPECT_EQ(d->pointCount, 1024);
    EXPECT_EQ(d->precision, 15);
    EXPECT_EQ(d->outputMode, 1);
    EXPECT_EQ(d->separator, '\t');
    ASSERT_NE(data->name, nullptr);
    // The buffer is larger than its empty text needs, so code that replaces the name can rely on
    // at least 64 bytes.
    EXPECT_GE(gsize(data->name), 64);
    EXPECT_STREQ(data->name, "");

    Node *in = make(50, 0, 1);
    EXPECT_EQ(record<RtChannelRecord>(in)->flags & 1, 1);
    // Compares addresses, not text: record and block share one string, which must therefore be
    // freed only once.
    EXPECT_EQ(record<RtChannelRecord>(in)->name, in->name);
    EXPECT_EQ(record<RtChannelRecord>(make(51, 1, 0))->flags & 1, 0);

    Node *tf = make(82);
    auto *linear = record<LinearBlockRecord>(tf);
    EXPECT_EQ(linear->gain, 1.0);
    // The numerator begins with a single coefficient of 0.0, so the arrays are usable before a
    // transfer function is entered.
    ASSERT_EQ(linear->numerator.count, 1);
    EXPECT_EQ(linear->numerator.values[0], 0.0);
    EXPECT_STREQ(tf->name, "vabcd.m");
    EXPECT_FALSE(linear->flags & LINEAR_FROM_FILE);
    // Kinds 82 and 83 share one record type; the flag set at creation tells them apart.
    EXPECT_TRUE(record<LinearBlockRecord>(make(83))->flags & LINEAR_FROM_FILE);

    EXPECT_GE(gsize(record<TimeDelayRecord>(make(24, 2, 1))->ring), 32);
    auto *buffer = record<BufferRecord>(make(102));
    EXPECT_EQ(buffer->count, 16);
    EXPECT_EQ(buffer->timeStep, 0.125);
    EXPECT_EQ(make(92)->dataType, T_SHORT);
    EXPECT_TRUE(make(255)->flags2 & NF2_MENU_DLL);

    auto *meter = record<MeterRecord>(make(KIND_METER));
    // Labels count from 1 and the array from 0, so entry 7 is "Meter 8".
    EXPECT_STREQ(meter->meters[0].label, "Meter 1");
    EXPECT_STREQ(meter->meters[7].label, "Meter 8");
    EXPECT_EQ(meter->meters[3].upper, 1.0);
    EXPECT_EQ(meter->meters[1].color, kColorBlue);
    EXPECT_EQ(meter->meters[3].color, kColorMagenta);

    // Made at a position of its own, because the record copies the block's place at creation.
    Node *animate = makeNode(type(48, 1, 0), 40, 60, -1, -1);
    EXPECT_EQ(record<AnimateRecord>(animate)->x, 40);
    EXPECT_EQ(record<AnimateRecord>(animate)->y, 60);
    EXPECT_EQ(record<ButtonRecord>(make(57, 0, 1))->mode, 2);
    // These kinds take their type's name as a block name; kind 30, checked below, starts with
    // none.
    for (int kind : {60, 71, 73, 75, 77, 110, 116})
        EXPECT_STREQ(makeNode(named("typeName", kind), 0, 0, -1, -1)->name, "typeName") << kind;
    EXPECT_EQ(makeNode(named("typeName", 30), 0, 0, -1, -1)->name, nullptr);
}

// The free hook only counts and leaves the 40 bytes alone, yet the heap must balance. So the hook
// is there for what the record refers to, while deleteNode frees the record itself. Nine kinds
// give nine calls.
TEST_F(NodeRecordsTest, TheDisplaysMakeAndReleaseTheirOwnRecords) {
    static int released;
    // A static keeps its value when the test is repeated in one process, so it starts from 0 by
    // hand.
    released = 0;
    modelHooks().initDisplayRecord = [](Node *) { return galloc(40); };
    modelHooks().freeDisplayRecord = [](Node *) { ++released; };
    for (int kind : {106, 123, 129, 130, 131, 132, 133, 136, 137}) {
        size_t before = heapInUse();
        Node *node = make(kind);
        EXPECT_NE(node->typeRecord, nullptr);
        deleteNode(node, 1);
        expectBalanced(before);
    }
    EXPECT_EQ(released, 9);
}

// Covers handles held directly in a record and handles inside its arrays. The list also fixes the
// order: the font before the brush within one label, then block by block as they are deleted.
TEST_F(NodeRecordsTest, DrawingObjectsOfARecordAreDeleted) {
    auto handle = [](uintptr_t n) { return reinterpret_cast<TnGdiObject>(n); };
    Node *label = make(21, 0, 0);
    record<LabelRecord>(label)->fontHandle = handle(1);
    record<LabelRecord>(label)->brush = handle(2);
    Node *light = make(47, 1, 0);
    record<LightRecord>(light)->brushes[2] = handle(3);
    Node *meter = make(KIND_METER);
    record<MeterRecord>(meter)->meters[5].brush = handle(4);
    deleteNode(label, 1);
    deleteNode(light, 1);
    deleteNode(meter, 1);
    EXPECT_EQ(app.deleted, (std::vector<TnGdiObject>{handle(1), handle(2), handle(3), handle(4)}));
    // The recorder would answer 1, so 0 shows that a null handle is turned away before it reaches
    // the application.
    EXPECT_EQ(deleteGdiObject(nullptr), 0);
}

// Kept outside the test because the hook lambdas capture nothing and need somewhere to write.
struct PluginCalls {
    std::vector<std::string> log;
};
PluginCalls pluginCalls;

TEST_F(NodeRecordsTest, APlugInBlockHearsOfItsEndBeforeItsLibraryGoes) {
    pluginCalls.log.clear();
    // Only the event number and its first argument are logged, which gives entries such as "event
    // 3038,2".
    modelHooks().userBlockEvent = [](Node *, int event, intptr_t w, intptr_t) -> intptr_t {
        pluginCalls.log.push_back("event " + std::to_string(event) + "," + std::to_string(w));
        return 0;
    };
    modelHooks().removeEventBlock = [](Node *) { pluginCalls.log.push_back("unlisted"); };
    modelHooks().releaseUserDll = [](Node *n) {
        pluginCalls.log.push_back(std::string("release ") + n->name);
    };
    Node *node = makeNamed("lib.fn", KIND_USER_DLL);
    // The function is set after the block is made, so its calls are logged only from here on.
    record<PluginBlockRecord>(node)->windowFunction = [](TnWindow, int code, intptr_t,
                                                         intptr_t l) {
        pluginCalls.log.push_back("wf " + std::to_string(code) + "," + std::to_string(l));
        return 0;
    };
    pluginCalls.log.clear(); // the tabs asked for their types

    // Removal for undo tells the block but keeps its library: the second value is 2 here, against
    // 0 at the final deletion.
    preDestroyNode(node); // taken out for undo
    EXPECT_TRUE(node->flags3 & NF3_REMOVED);
    EXPECT_EQ(pluginCalls.log, (std::vector<std::string>{"wf 6,0", "event 3038,2"}));
    pluginCalls.log.clear();
    deleteNode(node, 1);
    // Deletion sends the removal pair again even though the block was already taken out, so a
    // handler must bear hearing it twice. The library is released last, after the final call into
    // the block, and the name must still be readable then.
    EXPECT_EQ(pluginCalls.log,
              (std::vector<std::string>{"wf 6,0", "event 3038,2", "wf 6,0", "event 3038,0",
                                        "unlisted", "release lib.fn"}));
}

// Four blocks are deleted but only two are reported: the plot with the analysis flag and the block
// with the compensator flag.
TEST_F(NodeRecordsTest, AnAnalysisPlotAndTheCompensatorAreReportedOnce) {
    static std::vector<int> analyzed;
    static std::vector<Node *> compensator;
    analyzed.clear();
    compensator.clear();
    modelHooks().analyzeEvent = [](int code, Node *, void *arg) {
        // A non-null argument would be logged as a negative code, so the expected 253 also proves
        // that the argument was null.
        analyzed.push_back(arg ? -code : code);
    };
    modelHooks().setCompensatorBlock = [](Node *n) { compensator.push_back(n); };
    Node *analysis = make(KIND_PLOT, 2, 0);
    record<PlotRecord>(analysis)->axisFlags |= PLOT_AXIS_ANALYSIS;
    Node *ordinary = make(KIND_PLOT, 2, 0);
    Node *chosen = make(82);
    record<LinearBlockRecord>(chosen)->flags |= LINEAR_COMPENSATOR;
    Node *other = make(82);

    // Reports the compensator as gone and clears its flag. The cleared flag is what keeps
    // deleteNode from reporting it a second time.
    preDestroyNode(chosen);
    EXPECT_FALSE(record<LinearBlockRecord>(chosen)->flags & LINEAR_COMPENSATOR);
    for (Node *n : {analysis, ordinary, chosen, other}) deleteNode(n, 1);
    EXPECT_EQ(analyzed, std::vector<int>{253});
    EXPECT_EQ(compensator, std::vector<Node *>{nullptr});
}

// Labels go from the outside in, whereas wires and tree entries go from the inside out, since a
// compound finishes only after its members. The nested compound is taken before a, though it is
// listed after it.
TEST_F(NodeRecordsTest, ACompoundTakesItsMembersAndNestedCompoundsFirst) {
    Node *a = makeNamed("a", 30);
    Node *b = makeNamed("b", 30);
    Node *inner = makeCompound({b});
    setNodeName(inner, "inner");
    Node *outer = makeCompound({a, inner});
    setNodeName(outer, "outer");
    Node *keep = makeNamed("keep", 30);
    List selection{};
    addListMember(&selection, b);
    // Only b is selected, so the single "editMenu" event marks the moment it leaves the selection.
    setSelection(&selection);
    app.events.clear();

    deleteNode(outer, 1);
    EXPECT_EQ(app.events, (std::vector<std::string>{
                              "label outer", "label inner", "label b", "wires b", "editMenu",
                              "wires inner", "tree inner", "label a", "wires a", "wires outer",
                              "tree outer"}));
    EXPECT_EQ(getCurrentNodeCount(), 1);
    // The block kept was the last of five to be made, yet id 1 finds it now. An id must not be
    // held across a deletion.
    EXPECT_EQ(getNodeFromID(1), keep);
    EXPECT_EQ(selection.count, 0u);
    // The selection is a local variable, so the model must let go of it before it leaves scope.
    setSelection(nullptr);
    freeListItems(&selection);
}

TEST_F(NodeRecordsTest, AnEmbeddedDiagramBlockTakesItsLoadedDiagram) {
    Node *inside = makeNamed("inside", 30);
    Node *root = makeCompound({inside});
    Node *embed = makeNamed("embed", KIND_EMBED);
    // This pointer is the only tie between the block and the diagram: root is not its member, and
    // deletion has to follow the record to reach it.
    record<EmbedRecord>(embed)->root = root;
    EXPECT_EQ(record<EmbedRecord>(embed)->flags, 0x2u);
    deleteNode(embed, 1);
    EXPECT_EQ(getCurrentNodeCount(), 0);
    EXPECT_FALSE(isLiveNode(root));
    EXPECT_FALSE(isLiveNode(inside));
}

TEST_F(NodeRecordsTest, ADestroyedBlockIsLeftAlone) {
    Node *node = makeNamed("gone", 30);
    Node *detached = makeNamed("clip", 30);
    // Takes the block out of the global list while it is still live, which shows that deletion
    // does not depend on being listed.
    RmGlbNd(detached);
    detached->flags2 |= NF2_DETACHED;
    EXPECT_EQ(deleteNode(detached, 0), 1);
    EXPECT_EQ(deleteNode(node, 1), 1);
    app.events.clear();
    // Cleared after the deletions that worked, so that a refused one that marked the diagram as
    // changed would show.
    diagramModified = false;
    // Neither pointer is read again: the registry knows they are gone.
    EXPECT_EQ(deleteNode(node, 1), 0);
    EXPECT_EQ(deleteNode(detached, 0), 0);
    // The lower-level call must refuse a dead pointer as well; it returns nothing to check, so the
    // empty log stands for the result.
    destroyNode(node);
    EXPECT_TRUE(app.events.empty());
    EXPECT_FALSE(diagramModified);
}

// Deleting the sink must also take its tab out of the source's fan-out, or the source would keep a
// pointer to freed memory.
TEST_F(NodeRecordsTest, DestroyingABlockReleasesItsWindowsAndWires) {
    auto window = [](uintptr_t n) { return reinterpret_cast<TnWindow>(n); };
    Node *source = makeNamed("source", 30, 0, 1);
    Node *sink = makeNamed("sink", 30, 1, 0);
    auto *out = static_cast<Wart *>(source->outputs.items[0]);
    auto *in = static_cast<Wart *>(sink->inputs.items[0]);
    // A wire is held at both ends: the output lists the input, and the input points back at the
    // output. Both are set by hand here and must agree.
    addListMember(&out->fanOut, in);
    in->source = out;
    // Any value but null makes the block count as having a window; blocks without one log no
    // window events. The tab's window goes before the block's own.
    sink->window = window(1);
    in->window = window(2);
    deleteNode(sink, 1);
    EXPECT_EQ(out->fanOut.count, 0u);
    EXPECT_EQ(app.events, (std::vector<std::string>{"label sink", "wires sink", "tabWindow sink",
                                                    "window sink"}));
}

// Clears the diagram in one sweep and leaves the root as the current compound with an empty member
// list.
TEST_F(NodeRecordsTest, DeleteAllNodesEmptiesTheDiagramButKeepsTheRoot) {
    static int candidatesCleared;
    candidatesCleared = 0;
    modelHooks().clearSortCandidates = [] { ++candidatesCleared; };
    setNodeCreateMode(1);
    Node *root = makeNamed("root", KIND_COMPOUND, 0, 0);
    setNodeCreateMode(0);
    record<CompoundRecord>(root)->members = static_cast<List *>(galloc(sizeof(List)));
    List *members = compoundMembers(root);
    setRootCompound(root);
    setCurrentCompound(root);
    // New blocks join the current group, so the three made below land in the root's list and bring
    // its count to 3.
    setCurrentGroup(members);
    Node *a = makeNamed("a", 30);
    Node *compound = makeNamed("c", KIND_COMPOUND, 0, 0);
    compound->flags |= NF_OPEN;
    Node *plot = makeNamed("p", KIND_PLOT, 2, 0);
    ASSERT_EQ(members->count, 3u);
    // Unset beforehand so that the checks below prove deleteAllNodes puts the root and its list
    // back itself.
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    app.events.clear();
    diagramModified = true;

    deleteAllNodes();
    EXPECT_EQ(getCurrentNodeCount(), 0);
    EXPECT_EQ(getCurrentCompound(), root);
    EXPECT_EQ(getCurrentGroup(), members);
    EXPECT_EQ(members->count, 0u);
    // Looks at the whole capacity, not just the count, so that no slot keeps a pointer to a
    // deleted block.
    for (uint32_t i = 0; i < members->capacity; ++i) EXPECT_EQ(members->items[i], nullptr);
    for (Node *n : {a, compound, plot}) EXPECT_FALSE(isLiveNode(n));
    EXPECT_TRUE(isLiveNode(root));
    EXPECT_EQ(candidatesCleared, 1);
    EXPECT_FALSE(diagramModified);
    // No labels or wires are erased block by block as deleteNode does; the canvas is invalidated
    // once. Only the compound still logs an event of its own, for its tree entry.
    EXPECT_EQ(app.events, (std::vector<std::string>{"disableAll", "tree c", "userPopup",
                                                    "invalidate", "statusBar"}));

    // The root is deleted last, and the three globals must be cleared before that or they would
    // point at freed memory.
    setRootCompound(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    deleteNode(root, 0);
}

} // namespace
