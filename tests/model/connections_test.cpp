/*
 * Tests how tabs are wired together and how the model traces a wire back to its real source or
 * forward to its receivers. Most tests build a small diagram, then ask several tracing functions
 * about the same wire, since they differ in where they stop. Traces pass through compound
 * boundaries, wire positioners, variables and vector splits, depending on process-wide switches
 * and model hooks. The fixture holds a guard that restores these, so a test may change them
 * freely. Loops and bad accesses are checked through the recorded message boxes. Later tests cover
 * marked blocks, rerouting through boundary tabs and the stops made during code generation.
 */
#include "test_support.h"

#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <string>

namespace {

// Kinds of the catalogue used here.
constexpr int kGain = 62;
constexpr int kSine = 35;
constexpr int kConst = 61;

// Restores the model hooks and the tracing switches a test changes.
struct TraceState {
    // The member initialisers take the snapshot on construction. As a fixture member, the object
    // exists before SetUp or the test body can change anything.
    ModelHooks saved = modelHooks();
    int flatten = getFlattenCompounds();
    int element = getTraceElementSwitch();
    int vector = getTraceVectorSwitch();
    ~TraceState() {
        modelHooks() = saved;
        setFlattenCompounds(flatten);
        setTraceElementSwitch(element);
        setTraceVectorSwitch(vector);
        // This switch has no saved value; it is simply turned off.
        setLocalTrace(0);
    }
};

// Answers yes for whichever yes-or-no hook a test assigns it to.
bool alwaysTrue() {
    return true;
}

class ConnectionsTest : public DiagramTest {
  protected:
    Wart *in(Node *node, int n = 1) { return getInputWart(node, n); }
    Wart *out(Node *node, int n = 1) { return getOutputWart(node, n); }
    // Runs from an output to an input. Wires that start or end at a compound's boundary from
    // inside need nodeConnect with the sides spelled out.
    void link(Node *from, int fromTab, Node *to, int toTab) {
        nodeConnect(from, fromTab, 0, to, toTab, 1);
    }

    Node *variable(const char *name) {
        Node *node = make(KIND_VARIABLE, 1, 1);
        setNodeName(node, name);
        return node;
    }

    // A compound holding the members, with one boundary tab per side.
    Node *compoundWithBoundary(std::vector<Node *> members) {
        Node *compound = makeCompound(members);
        // The second argument is the side: 1 makes the input tab and 0 the output tab, each number
        // 1 on its own side.
        makeWart(compound, 1);
        makeWart(compound, 0);
        return compound;
    }

    // Looks for the text among all boxes, so other messages opened along the way don't matter.
    bool reported(const std::string &text) {
        for (auto &box : services.recorder.boxes)
            if (box.text == text) return true;
        return false;
    }

    static void clearError(std::initializer_list<Node *> nodes) {
        // A reported loop leaves error marks on nodes. Removing them lets the next tracing
        // function meet the same diagram as if for the first time.
        for (Node *n : nodes)
            n->flags &= uint8_t(~NF_ERROR);
    }

    TraceState trace;
};

// ---- Tabs and links -----------------------------------------------------------

TEST_F(ConnectionsTest, GetWartCoversEnableTabAndRange) {
    Node *gain = make(kGain);
    EXPECT_EQ(getWart(gain, 0, 1), nullptr); // no enable tab
    EXPECT_EQ(getWart(gain, 2, 1), nullptr);
    EXPECT_EQ(getWart(gain, 2, 0), nullptr);
    EXPECT_EQ(getWart(nullptr, 1, 1), nullptr);
    EXPECT_EQ(getWart(gain, 1, 1), gain->inputs.items[0]);
    EXPECT_EQ(getWart(gain, 1, 0), gain->outputs.items[0]);

    auto *enable = static_cast<Wart *>(galloc(sizeof(Wart)));
    enable->owner = gain;
    enable->flags = WF_INPUT | WF_ENABLE;
    gain->enableWart = enable;
    EXPECT_EQ(getWart(gain, 0, 1), enable);
    // Numbers below 1 lead to the enable tab, and the side plays no part: -3 on the output side
    // finds it too.
    EXPECT_EQ(getWart(gain, -3, 0), enable);
}

TEST_F(ConnectionsTest, NodeConnectKeepsBothDirectionsOfTheWire) {
    Node *sine = make(kSine, 0, 1);
    Node *a = make(kGain);
    Node *b = make(kGain);
    link(sine, 1, a, 1);
    link(sine, 1, b, 1);
    EXPECT_EQ(in(a)->source, out(sine));
    EXPECT_EQ(in(b)->source, out(sine));
    // Targets are numbered from 1 in the order the wires were made; 0 and 3 lie outside and give
    // null.
    EXPECT_EQ(getWartTarget(out(sine), 1), in(a));
    EXPECT_EQ(getWartTarget(out(sine), 2), in(b));
    EXPECT_EQ(getWartTarget(out(sine), 3), nullptr);
    EXPECT_EQ(getWartTarget(out(sine), 0), nullptr);
    EXPECT_EQ(getWartSource(in(a)), out(sine));
    EXPECT_EQ(getWartSource(nullptr), nullptr);
    EXPECT_EQ(getInputNode(a, 1), sine);
    EXPECT_EQ(getInputNode(a, 2), nullptr);
    EXPECT_EQ(isInputConnected(a, 1), 1);
    EXPECT_EQ(isInputConnected(a, 2), 0);

    // A tab taken away leaves no dangling half of its wires.
    deleteNode(a, 1);
    ASSERT_EQ(out(sine)->fanOut.count, 1u);
    // The list closes the gap, so b's input moves from target 2 to target 1.
    EXPECT_EQ(getWartTarget(out(sine), 1), in(b));
    EXPECT_TRUE(services.recorder.boxes.empty());
}

TEST_F(ConnectionsTest, NodeConnectReportsAMissingTabAndLinksNothing) {
    Node *a = make(kGain);
    Node *b = make(kGain);
    nodeConnect(a, 1, 0, b, 5, 1);
    ASSERT_EQ(services.recorder.boxes.size(), 1u);
    char expected[200];
    // The message contains the node addresses, so the expected text has to be formatted at run
    // time. It names output 1 and the missing input 5.
    std::snprintf(expected, sizeof expected, "nodeConn: test(%p),o.1->test(%p),i.5",
                  static_cast<void *>(a), static_cast<void *>(b));
    EXPECT_EQ(services.recorder.boxes[0].text, expected);
    // The output did exist, so this shows that no half of the wire was attached to it.
    EXPECT_EQ(out(a)->fanOut.count, 0u);
}

TEST_F(ConnectionsTest, LinkingAVariableMakesItTheDefinition) {
    Node *source = make(kGain);
    source->dataType = T_INT;
    Node *x = variable("x");
    // No bindVariable call comes first: linking alone must create the record, set its driver and
    // cached definition, and pass the source's data type to the node.
    linkWarts(out(source), in(x));
    SharedOutputRecord *record = sharedOutputOf(x);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->driver, out(source));
    EXPECT_EQ(cachedDefinition(record), x);
    EXPECT_EQ(x->dataType, T_INT);

    linkWarts(out(source), out(source)); // a tab never drives itself
    EXPECT_EQ(out(source)->fanOut.count, 1u);
}

TEST_F(ConnectionsTest, IterateAllWartsVisitsInputsOutputsThenEnable) {
    Node *node = make(kGain, 2, 1);
    auto *enable = static_cast<Wart *>(galloc(sizeof(Wart)));
    enable->owner = node;
    enable->flags = WF_INPUT | WF_ENABLE;
    node->enableWart = enable;
    std::vector<std::string> seen;
    int result = iterateAllWarts(
        node,
        [](Wart *w, int input, void *data, int index) {
            auto &list = *static_cast<std::vector<std::string> *>(data);
            list.push_back((w->flags & WF_ENABLE ? "e"
                            : input              ? "i"
                                                 : "o") +
                           std::to_string(index));
            // A nonzero result doesn't end the walk, as all four tabs are still seen, and it
            // becomes the result of the whole call.
            return 7;
        },
        &seen);
    // The index starts from 0 in each group, unlike tab numbers, which start from 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"i0", "i1", "o0", "e0"}));
    EXPECT_EQ(result, 7);
}

TEST_F(ConnectionsTest, HasAncestorAndFlattenSwitch) {
    Node *a = make(kGain);
    Node *inner = makeCompound({a});
    Node *outer = makeCompound({inner});
    // A block counts as its own ancestor.
    EXPECT_TRUE(hasAncestor(a, a));
    EXPECT_TRUE(hasAncestor(a, outer));
    EXPECT_FALSE(hasAncestor(outer, inner));
    // The setter returns the previous value, which also shows that flattening is on at the start
    // of the test.
    EXPECT_EQ(setFlattenCompounds(0), 1);
    EXPECT_EQ(getFlattenCompounds(), 0);
    EXPECT_EQ(setFlattenCompounds(1), 0);
}

// ---- Tracing through compounds and wire positioners ------------------------------------

TEST_F(ConnectionsTest, TracesThroughPassThroughTabsAndWirePositioners) {
    Node *gain = make(kGain);
    Node *wp = make(KIND_WIRE_POSITIONER);
    Node *inner = make(kGain);
    Node *after = make(kGain);
    Node *compound = compoundWithBoundary({wp, inner});
    ASSERT_TRUE(in(compound)->flags & WF_PASS_THROUGH);
    link(gain, 1, compound, 1);            // outer source -> input boundary
    // The source is the compound's input tab, hence side 1 for both ends. Seen from inside, that
    // tab drives the inner blocks.
    nodeConnect(compound, 1, 1, wp, 1, 1); // input boundary -> inner wire positioner
    link(wp, 1, inner, 1);
    nodeConnect(inner, 1, 0, compound, 1, 0); // inner output -> output boundary
    link(compound, 1, after, 1);

    // Going back from inner, the trace skips the positioner and the boundary and lands on gain.
    // From after, it passes the output boundary and lands on inner.
    EXPECT_EQ(getIndirectInputWart(inner, 1), out(gain));
    EXPECT_EQ(getIndirectInputWart(after, 1), out(inner));
    EXPECT_EQ(getVecConnect(in(after), 1), out(inner));
    EXPECT_EQ(getVecConnect(in(inner), 1), out(gain));
    EXPECT_EQ(resolveSource(out(wp)), out(gain));
    // This takes one step forward, to the positioner's input, while findDownstreamInput goes on to
    // the first real receiver.
    EXPECT_EQ(getOutWart(in(compound)), in(wp));
    EXPECT_EQ(getOutWart(out(compound)), in(after));
    EXPECT_EQ(findDownstreamInput(out(gain), 0), in(inner));
    EXPECT_EQ(findDownstreamInput(out(inner), 0), in(after));
    // The answer is the address of gain's own output cell, not of a copy held by the tabs between.
    EXPECT_EQ(getIndirectInputSignal(inner, 1), &gain->output);
    EXPECT_TRUE(isRealSource(out(gain)));
    EXPECT_FALSE(isRealSource(out(wp)));
    EXPECT_FALSE(isRealSource(in(compound)));
    EXPECT_TRUE(services.recorder.boxes.empty());
}

TEST_F(ConnectionsTest, UnconnectedInputsTraceToNothing) {
    Node *gain = make(kGain);
    Node *wp = make(KIND_WIRE_POSITIONER);
    link(wp, 1, gain, 1);
    // The positioner has no source, so there is nothing real to return, and null comes back
    // without a message.
    EXPECT_EQ(getIndirectInputWart(gain, 1), nullptr);
    EXPECT_EQ(getIndirectInputWart(gain, 2), nullptr);
    EXPECT_EQ(getVecConnect(in(gain), 1), nullptr);
    EXPECT_EQ(getIndirectInputSignal(gain, 1), nullptr);
    EXPECT_EQ(resolveSource(out(wp)), out(wp)); // nothing behind it: the positioner itself
    EXPECT_EQ(findDownstreamInput(out(gain), 0), nullptr);
}

TEST_F(ConnectionsTest, LoopsOfWirePositionersAreReportedNotFollowed) {
    Node *wp1 = make(KIND_WIRE_POSITIONER);
    Node *wp2 = make(KIND_WIRE_POSITIONER);
    Node *gain = make(kGain);
    // The two positioners feed each other and gain hangs on wp1, so each trace below would run in
    // a circle.
    link(wp2, 1, wp1, 1);
    link(wp1, 1, wp2, 1);
    link(wp1, 1, gain, 1);

    EXPECT_EQ(getIndirectInputWart(gain, 1), nullptr);
    EXPECT_TRUE(reported("Connection loop"));
    clearError({wp1, wp2, gain});
    services.recorder.boxes.clear();

    EXPECT_EQ(getVecConnect(in(gain), 1), nullptr);
    EXPECT_TRUE(reported("Connection loop"));
    clearError({wp1, wp2, gain});
    services.recorder.boxes.clear();

    // The message differs in wording and capitals from one tracing function to the next, and the
    // comparison is exact.
    EXPECT_EQ(resolveSource(out(wp1)), nullptr);
    EXPECT_TRUE(reported("Connect loop"));
    clearError({wp1, wp2, gain});
    services.recorder.boxes.clear();

    EXPECT_EQ(findDownstreamInput(out(wp2), 0), nullptr);
    EXPECT_TRUE(reported("Connection Loop"));
}

// ---- Variables -------------------------------------------------------------------------

TEST_F(ConnectionsTest, VariablesAreTracedToTheirWriterWhileFlattening) {
    Node *sine = make(kSine, 0, 1);
    Node *writer = variable("x");
    Node *reader = variable("x");
    Node *gain = make(kGain);
    link(sine, 1, writer, 1);
    bindVariable(writer);
    bindVariable(reader);
    link(reader, 1, gain, 1);
    // Reader and writer are linked only by this shared record; no wire joins them. The traces
    // below depend on it.
    ASSERT_EQ(sharedOutputOf(reader), sharedOutputOf(writer));

    // From gain the trace reaches the reader, jumps by the shared record to the writer and follows
    // its input to sine.
    EXPECT_EQ(getIndirectInputWart(gain, 1), out(sine));
    EXPECT_EQ(getVecConnect(in(gain), 1), out(sine));
    EXPECT_EQ(getIndirectInputWart(reader, 1), out(sine));
    EXPECT_EQ(getIndirectInputSignal(gain, 1), &sine->output);
    EXPECT_EQ(getIndirectInputSignal(reader, 1), &sine->output);

    // Not flattening, a plain variable is where the trace ends.
    setFlattenCompounds(0);
    EXPECT_EQ(getIndirectInputWart(gain, 1), out(reader));
    EXPECT_EQ(getVecConnect(in(gain), 1), out(reader));
}

TEST_F(ConnectionsTest, LocalVariablesAreTracedWithTheLocalTraceSwitch) {
    Node *sine = make(kSine, 0, 1);
    Node *writer = variable(":v");
    Node *reader = variable(":v");
    Node *gain = make(kGain);
    link(sine, 1, writer, 1);
    bindVariable(writer);
    bindVariable(reader);
    link(reader, 1, gain, 1);

    setFlattenCompounds(0);
    EXPECT_EQ(getIndirectInputWart(gain, 1), out(reader));
    setLocalTrace(1);
    // Flattening is still off, so the local switch alone carries the trace past a variable whose
    // name starts with a colon.
    EXPECT_EQ(getIndirectInputWart(gain, 1), out(sine));
}

TEST_F(ConnectionsTest, VariableCellsTakeTheirFeedsType) {
    Node *sine = make(kSine, 0, 1);
    sine->dataType = T_INT;
    // The node's type and the type of its output cell are separate fields, so both are set.
    sine->output.type = T_INT;
    Node *x = variable("x");
    link(sine, 1, x, 1);
    SIGNAL *cell = getWartSignal(out(x));
    ASSERT_NE(cell, nullptr);
    // A variable's signal lives in the shared record, where all nodes bound to it find it, and
    // takes the type of its feed.
    EXPECT_EQ(cell, &sharedOutputOf(x)->cells[0]);
    EXPECT_EQ(cell->type, T_INT);
    EXPECT_EQ(getWartSignal(out(sine))->owner, sine);
}

TEST_F(ConnectionsTest, ReadersDoNotDisplaceTheCachedDefinition) {
    Node *sine = make(kSine, 0, 1);
    Node *writer = variable("x");
    Node *reader = variable("x");
    link(sine, 1, writer, 1);
    bindVariable(writer);
    bindVariable(reader);
    // Asking for the reader's cell touches the shared record; afterwards the writer must still be
    // the definition.
    getWartSignal(out(reader));
    EXPECT_EQ(getVariableDefinition(reader), writer);
}

TEST_F(ConnectionsTest, UnassignedVariableIsWarnedAboutOnlyDuringARun) {
    Node *y = variable("y");
    Node *gain = make(kGain);
    link(y, 1, gain, 1);
    // Outside a run an unassigned variable gives null without a message. With both hooks answering
    // yes, the result is the same but the user is told.
    EXPECT_EQ(getVecConnect(in(gain), 1), nullptr);
    EXPECT_TRUE(services.recorder.boxes.empty());

    modelHooks().isSimRunning = alwaysTrue;
    modelHooks().wantUnassignedVariableWarning = alwaysTrue;
    EXPECT_EQ(getVecConnect(in(gain), 1), nullptr);
    EXPECT_TRUE(reported("Unassigned variable y in top levels block"));
}

// ---- Vector splits ---------------------------------------------------------------------

class VectorSplitTest : public ConnectionsTest {
  protected:
    // Builds three constants joined into a vector, which a split takes apart again, with gain on
    // the split's second output. The split has four outputs for three elements, so the fourth asks
    // for one that doesn't exist.
    void SetUp() override {
        ConnectionsTest::SetUp();
        for (Node *&c : consts)
            c = make(kConst, 0, 1);
        join = make(KIND_SCALAR_TO_VEC, 3, 1);
        split = make(KIND_VEC_TO_SCALAR, 1, 4);
        gain = make(kGain);
        for (int i = 0; i < 3; ++i)
            link(consts[i], 1, join, i + 1);
        link(join, 1, split, 1);
        link(split, 2, gain, 1);
    }
    Node *consts[3] = {};
    Node *join = nullptr;
    Node *split = nullptr;
    Node *gain = nullptr;
};

TEST_F(VectorSplitTest, WithoutTheShortcutTheSplitComputesItsOwnElements) {
    ASSERT_TRUE(out(join)->flags & WF_MATRIX);
    ASSERT_TRUE(in(split)->flags & WF_MATRIX);
    // The three answers depend on the switches: the split's own input with both off, the split's
    // output with the element switch, and the join's output once the vector switch is on as well.
    EXPECT_EQ(getVecConnect(out(split, 2), 1), in(split));
    EXPECT_EQ(getIndirectInputWart(gain, 1), out(split, 2));
    setTraceElementSwitch(1);
    EXPECT_EQ(getVecConnect(out(split, 2), 1), out(split, 2));
    setTraceVectorSwitch(1);
    EXPECT_EQ(getVecConnect(out(split, 2), 1), out(join));
}

TEST_F(VectorSplitTest, TheShortcutReachesTheJoinedScalar) {
    modelHooks().wantVectorShortcut = alwaysTrue;
    // Element numbers match the join's input numbers, so output 2 leads to input 2, which
    // consts[1] feeds.
    EXPECT_EQ(getVecConnect(out(split, 2), 1), out(consts[1]));
    EXPECT_EQ(getVecConnect(out(split, 3), 1), out(consts[2]));
    EXPECT_EQ(getIndirectInputWart(gain, 1), out(consts[1]));
    EXPECT_TRUE(services.recorder.boxes.empty());
}

TEST_F(VectorSplitTest, AnElementBeyondTheJoinedVectorIsReported) {
    modelHooks().wantVectorShortcut = alwaysTrue;
    setTraceElementSwitch(1);
    EXPECT_EQ(getVecConnect(out(split, 4), 1), nullptr);
    EXPECT_TRUE(reported("Attempt to access element 4 of 3 long vector"));
    // The element switch was turned on above; the failed access leaves it off, so later traces
    // don't inherit it.
    EXPECT_EQ(getTraceElementSwitch(), 0);
}

TEST_F(VectorSplitTest, ResolveSourceWartNotesAMatrixWriter) {
    Node *v = variable("m");
    link(join, 1, v, 1);
    SourceTrace trace{};
    EXPECT_EQ(resolveSourceWart(out(v), &trace), out(join));
    // Set because the trace went through variable m, whose writer delivers a matrix.
    EXPECT_TRUE(trace.viaMatrixVariable);
    join->flags3 |= NF3_REMOVED;
    // The trace argument may be null when the caller doesn't want the details. A source marked as
    // removed no longer counts.
    EXPECT_EQ(resolveSourceWart(out(v), nullptr), nullptr);
    // Taken back so that the teardown meets an ordinary node.
    join->flags3 &= uint8_t(~NF3_REMOVED);
}

// ---- Reference points of the frequency analysis ------------------------------------------------

TEST_F(ConnectionsTest, LinearizationReferencesFollowTheMarks) {
    Node *a = make(kGain);
    Node *b = make(kGain);
    Node *c = make(kGain);
    link(a, 1, b, 1);
    link(b, 1, c, 1);
    // Only the middle block of the chain a, b, c is marked. From a the search forward meets b's
    // input; from c there is nothing ahead.
    b->flags |= NF_MARK;
    EXPECT_EQ(getVisitedOutput(a, 1), in(b));
    EXPECT_EQ(getVisitedOutput(c, 1), nullptr);
    EXPECT_EQ(getVisitedInput(c, 1), in(c));
    EXPECT_EQ(getVisitedInput(b, 1), nullptr);
    // The last argument picks the mark looked for: b is fed by the unmarked a, so 0 finds its
    // input and 1 finds nothing.
    EXPECT_EQ(getVisitedInput(b, 0), in(b));
    EXPECT_TRUE(isLinInputRef(in(a)));
    EXPECT_FALSE(isLinInputRef(in(b)));
    EXPECT_TRUE(isLinOutputRef(in(c)));
    EXPECT_FALSE(isLinOutputRef(in(b)));
}

TEST_F(ConnectionsTest, VisitedOutputOfACompoundLooksInside) {
    Node *inner = make(kGain);
    Node *compound = compoundWithBoundary({inner});
    Node *feed = make(kGain);
    link(feed, 1, compound, 1);
    nodeConnect(compound, 1, 1, inner, 1, 1);
    inner->flags |= NF_MARK;
    // Asked about the compound itself, the search goes inward from its boundary tab; asked about
    // feed, it arrives at the same inner tab from outside.
    EXPECT_EQ(getVisitedOutput(compound, 1), in(inner));
    EXPECT_EQ(getVisitedOutput(feed, 1), in(inner));

    // A boundary tab that leads nowhere ends the search.
    Node *empty = compoundWithBoundary({});
    Node *other = make(kGain);
    link(other, 1, empty, 1);
    EXPECT_EQ(getVisitedOutput(other, 0), nullptr);
}

// ---- Compounds made from a selection ---------------------------------------------------------

TEST_F(ConnectionsTest, RerouteInputThroughBoundary) {
    Node *outer = make(kGain);
    Node *inner = make(kGain);
    Node *compound = makeCompound({inner});
    Wart *boundary = makeWart(compound, 1);
    inner->flags |= NF_SELECTED;
    // The wire runs straight from outside into the compound, past the boundary tab. Rerouting must
    // cut it in two, from outer to the tab and from the tab to inner.
    link(outer, 1, inner, 1);

    rerouteThroughBoundaryTab(boundary, in(inner));
    EXPECT_EQ(in(inner)->source, boundary);
    EXPECT_EQ(boundary->source, out(outer));
    ASSERT_EQ(out(outer)->fanOut.count, 1u);
    EXPECT_EQ(getWartTarget(out(outer), 1), boundary);
    ASSERT_EQ(boundary->fanOut.count, 1u);
    EXPECT_EQ(getWartTarget(boundary, 1), in(inner));
    // The detour doesn't change what a trace finds: the real source is still outer.
    EXPECT_EQ(getIndirectInputWart(inner, 1), out(outer));
}

TEST_F(ConnectionsTest, RerouteOutputMovesOnlyOutsideReceivers) {
    Node *inner = make(kGain);
    Node *outside = make(kGain);
    Node *sibling = make(kGain);
    Node *compound = makeCompound({inner, sibling});
    Wart *boundary = makeWart(compound, 0);
    // Selection tells inside from outside: the selected sibling keeps its direct wire, while the
    // unselected receiver moves to the boundary tab.
    inner->flags |= NF_SELECTED;
    sibling->flags |= NF_SELECTED;
    // Set before rerouting, so that the new boundary tab can take over the matrix shape of its
    // source.
    out(inner)->flags |= WF_MATRIX;
    link(inner, 1, outside, 1);
    link(inner, 1, sibling, 1);

    rerouteThroughBoundaryTab(boundary, out(inner));
    EXPECT_EQ(in(outside)->source, boundary);
    EXPECT_EQ(in(sibling)->source, out(inner));
    EXPECT_EQ(boundary->source, out(inner));
    EXPECT_EQ(out(inner)->fanOut.count, 2u); // the sibling and the boundary
    EXPECT_EQ(boundary->fanOut.count, 1u);
    EXPECT_TRUE(boundary->flags & WF_PASS_THROUGH);
    EXPECT_TRUE(boundary->flags & WF_MATRIX);
    EXPECT_EQ(getIndirectInputWart(outside, 1), out(inner));
}

// ---- Code generation -------------------------------------------------------------------

TEST_F(ConnectionsTest, CodeGenerationStopsAtSubsystemBoundaries) {
    Node *source = make(kGain);
    Node *inner = make(kGain);
    Node *compound = compoundWithBoundary({inner});
    link(source, 1, compound, 1);
    nodeConnect(compound, 1, 1, inner, 1, 1);
    // This bit in the record marks the compound as a subsystem; clearing the flags further down
    // undoes it.
    static_cast<CompoundRecord *>(compound->typeRecord)->flags |= 0x20;

    modelHooks().isGeneratingCode = alwaysTrue;
    modelHooks().getStopAtSubsystems = alwaysTrue;
    // The trace ends at the subsystem's input tab, because the hooks say code is generated per
    // subsystem. getSourceWartAcross and the signal lookups still go through to the real source.
    EXPECT_EQ(getIndirectInputWart(inner, 1), in(compound));
    EXPECT_EQ(getSourceWart(in(inner)), in(compound));
    EXPECT_EQ(getSourceWartAcross(in(inner)), out(source));
    EXPECT_EQ(getIndirectInputSignal(inner, 1), &source->output);
    EXPECT_EQ(getInputSignalCell(inner, 1), &source->output);

    // Not a subsystem: the trace goes through, unless it is the compound
    // being generated.
    static_cast<CompoundRecord *>(compound->typeRecord)->flags = 0;
    EXPECT_EQ(getIndirectInputWart(inner, 1), out(source));
    // An ordinary compound stops the trace too while it is the one being generated, since its
    // input tab is then the edge of the generated code.
    setCodeGenCompound(compound);
    EXPECT_EQ(getIndirectInputWart(inner, 1), in(compound));
    setCodeGenCompound(nullptr);
    // A missing hook counts as no, so even with the subsystem bit set again the trace goes
    // through.
    modelHooks().getStopAtSubsystems = nullptr;
    static_cast<CompoundRecord *>(compound->typeRecord)->flags |= 0x20;
    EXPECT_EQ(getIndirectInputWart(inner, 1), out(source));
}

TEST_F(ConnectionsTest, InputSignalCellPrefersAnInsertedConversion) {
    Node *source = make(kGain);
    Node *block = make(kGain);
    link(source, 1, block, 1);
    EXPECT_EQ(getInputSignalCell(block, 1), &source->output);
    EXPECT_EQ(getInputSignalCell(block, 2), nullptr);
    EXPECT_EQ(getInputSignalCell(block, 0), nullptr);

    Node *convert = make(KIND_CONVERT);
    convert->output.owner = convert;
    // The first entry of inSignals stands for input 1 and takes precedence over the cell of the
    // wired source.
    addListMember(&block->inSignals, &convert->output);
    EXPECT_EQ(getInputSignalCell(block, 1), &convert->output);
    EXPECT_EQ(getSourceWart(out(source)), out(source)); // nothing drives an output
}

} // namespace
