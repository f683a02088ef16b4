/*
 * Tests which pairs of tabs connectWarts joins or refuses, what a successful connection changes on
 * both ends, and how removeWart, the connector class list and the tab setup dialog behave. The
 * base fixture swaps in two model hooks, so type inference is merely recorded and the shape
 * question gets a fixed answer. Refusals run as a table through one parameterised test, which
 * compares the tabs before and after the call. Message boxes collect in services.recorder, and
 * tests compare their texts. The class list is shared by the whole process, so it is reset before
 * and after every fixture test here. Dialog and pen tests put a fake UI in place of the recorder
 * and must take it out again before the fixture goes.
 */
#include "test_support.h"

#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr int kGain = 62;
constexpr int kSine = 35;
constexpr int kMerge = 26;
constexpr int kSum = 44;

// Nodes handed to the inference hook, in call order. The vector outlives a single test, so SetUp
// has to empty it before the next test compares its contents.
std::vector<Node *> inferred;
void recordInference(Node *node) {
    inferred.push_back(node);
}
// As the engine answers for the kinds used here: compounds, wire
// positioners and variables take either shape.
bool acceptsEitherShape(Node *node) {
    // Gains get false here. Tests that want a gain input to take a matrix clear its shape flags
    // with unconstrained() instead.
    return node->kind == KIND_COMPOUND || node->kind == KIND_WIRE_POSITIONER ||
           node->kind == KIND_VARIABLE;
}

// Gives each test an empty recording, a fresh class list and the two replaced hooks. The helpers
// number tabs from 1, as the model functions they call do.
class ConnectionRulesTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        resetConnectorClasses();
        inferred.clear();
        modelHooks().inferNodeType = recordInference;
        modelHooks().acceptsMatrixInput = acceptsEitherShape;
    }
    void TearDown() override {
        // The hooks go back before the base teardown, so cleanup there no longer reaches the
        // replacements made in SetUp.
        modelHooks() = savedHooks;
        resetConnectorClasses();
        DiagramTest::TearDown();
    }

    Wart *in(Node *node, int n = 1) { return getInputWart(node, n); }
    Wart *out(Node *node, int n = 1) { return getOutputWart(node, n); }
    // Wires through nodeConnect and not connectWarts, so a test can build states that the rules
    // under test would refuse, such as a loop. Each end is given as node, tab number and side,
    // where 0 means output and 1 means input.
    void link(Node *from, Node *to, int toTab = 1) { nodeConnect(from, 1, 0, to, toTab, 1); }
    // One input and one output: a node like this writes the variable through its input and reads
    // it through its output. It isn't bound here; tests that need nodes of one name to share a
    // record call bindVariable themselves.
    Node *variable(const char *name) {
        Node *node = make(KIND_VARIABLE, 1, 1);
        setNodeName(node, name);
        return node;
    }
    // Neither matrix nor scalar-only: takes either shape.
    static Wart *unconstrained(Wart *wart) {
        // The complement is computed as int, so the cast brings the mask back to the eight bits of
        // the flags.
        wart->flags &= uint8_t(~(WF_MATRIX | WF_SCALAR_ONLY));
        return wart;
    }
    static Wart *matrix(Wart *wart) {
        // Flag and data type are set together and the scalar-only flag is dropped, since a tab
        // with both shape flags would contradict itself.
        wart->flags = uint8_t((wart->flags | WF_MATRIX) & ~WF_SCALAR_ONLY);
        wart->dataType = T_MAT_DOUBLE;
        return wart;
    }
    // Tests compare this whole list, so an unexpected second message fails them just as a wrong
    // text does.
    std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (auto &box : services.recorder.boxes)
            texts.push_back(box.text);
        return texts;
    }

    // Copied while the fixture object is constructed, which GoogleTest does before it calls SetUp,
    // so this holds the hooks from before the replacement.
    ModelHooks savedHooks = modelHooks();
};

// What a refusal must leave as it was.
struct TabState {
    Wart *source;
    uint32_t fanOut;
    uint8_t flags;
    uint32_t dataType;
    uint32_t connClass;
    // Compares member by member, so a field added here is covered by the refusal test as soon as
    // stateOf fills it.
    bool operator==(const TabState &) const = default;
};
TabState stateOf(const Wart *w) {
    // The values must follow the member order of TabState. The last two have the same type, so
    // swapping them would still compile.
    return {w->source, w->fanOut.count, w->flags, w->dataType, w->connClass};
}

// ---- Refusals ---------------------------------------------------------------------

struct Refusal {
    // Also becomes the suffix of the test name, so it must be unique and made of letters, digits
    // or underscores, as GoogleTest demands.
    const char *name;
    const char *message; // null: refused silently
    // Builds the case inside the running test and returns the two tabs for connectWarts. It takes
    // the base fixture because RefusalTest needs Refusal as its parameter type and so can only be
    // defined afterwards.
    std::function<std::pair<Wart *, Wart *>(ConnectionRulesTest &)> setup;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const Refusal &refusal, std::ostream *os) {
    *os << refusal.name;
}

// The using declarations make protected helpers public. The lambdas in the table are not members
// of the fixture and couldn't call them otherwise.
class RefusalTest : public ConnectionRulesTest, public ::testing::WithParamInterface<Refusal> {
  public:
    using ConnectionRulesTest::in;
    using ConnectionRulesTest::link;
    using ConnectionRulesTest::make;
    using ConnectionRulesTest::matrix;
    using ConnectionRulesTest::out;
    using ConnectionRulesTest::variable;
};

TEST_P(RefusalTest, RefusesAndLeavesBothTabsAlone) {
    const Refusal &refusal = GetParam();
    auto [a, b] = refusal.setup(*this);
    // Building the case may open boxes of its own; just those opened by connectWarts count.
    services.recorder.boxes.clear();
    // Taken after the setup, because the setup itself alters these tabs, for instance their class
    // or source.
    TabState before[2] = {stateOf(a), stateOf(b)};
    EXPECT_FALSE(connectWarts(a, b));
    EXPECT_EQ(stateOf(a), before[0]);
    EXPECT_EQ(stateOf(b), before[1]);
    if (refusal.message) {
        EXPECT_EQ(boxTexts(), std::vector<std::string>{refusal.message});
    } else {
        EXPECT_TRUE(services.recorder.boxes.empty());
    }
    // The list isn't cleared after the setup, so this also requires that the wires made there with
    // link() ran no inference.
    EXPECT_TRUE(inferred.empty());
}

// Each case gives the two tabs in the order the user drags them.
const Refusal kRefusals[] = {
    {"SameBlock", nullptr,
     [](ConnectionRulesTest &t) {
         // The table is used by RefusalTest alone, so the object really is one and the downcast
         // holds. It is needed to reach the names made public there.
         auto &r = static_cast<RefusalTest &>(t);
         Node *g = r.make(kGain);
         // The sides and classes fit, so what rules this pair out is that both tabs belong to one
         // block.
         return std::pair{r.out(g), r.in(g)};
     }},
    {"ClassMismatch", "Connection type mismatch.",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *a = r.make(kGain), *b = r.make(kGain);
         // Only one end joins the members-only class; the other keeps its default. That is enough
         // for a mismatch.
         r.out(a)->connClass = uint32_t(addConnectorClass("bus", 0xFF, CCF_MEMBERS_ONLY));
         return std::pair{r.out(a), r.in(b)};
     }},
    {"TwoOutputs", "You must attach an input to an output.",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *a = r.make(kGain), *b = r.make(kGain);
         return std::pair{r.out(a), r.out(b)};
     }},
    {"TwoInputs", "You must attach an input to an output.",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *a = r.make(kGain), *b = r.make(kGain);
         return std::pair{r.in(a), r.in(b)};
     }},
    {"InputTaken", "Input already connected",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *a = r.make(kGain), *b = r.make(kGain), *c = r.make(kGain);
         // An input holds a single source pointer. With c already fed by a, a wire from b would
         // have to displace it.
         r.link(a, c);
         return std::pair{r.out(b), r.in(c)};
     }},
    {"VariableWritten", "Variable already has input",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *sine = r.make(kSine, 0, 1), *gain = r.make(kGain);
         Node *writer = r.variable("x"), *reader = r.variable("x");
         r.link(sine, writer);
         // After both are bound, writer and reader stand for one variable. The reader's own input
         // is still free, so the refusal must come from looking up the writer of the variable, not
         // from the tab.
         bindVariable(writer);
         bindVariable(reader);
         return std::pair{r.out(gain), r.in(reader)};
     }},
    {"ControlToData", "Can't connect control flow to data flow",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *a = r.make(kGain), *b = r.make(kGain);
         // Set on the input alone, which makes the pair a mixed one: this tab counts as control
         // flow, the unmarked output as data.
         r.in(b)->labelBits |= WL_SIDE_FIXED;
         return std::pair{r.out(a), r.in(b)};
     }},
    {"ConnectLoop", "Connect loop",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *wp1 = r.make(KIND_WIRE_POSITIONER), *wp2 = r.make(KIND_WIRE_POSITIONER);
         Node *gain = r.make(kGain);
         // The positioners feed each other, so a walk back from wp1 in search of a real source
         // would go round without end unless the loop is noticed.
         r.link(wp1, wp2);
         r.link(wp2, wp1);
         return std::pair{r.out(wp1), r.in(gain)};
     }},
    {"VariableToItself", "Variable connected to self",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         // Two separate nodes, but one name on one level, so the wire would feed the variable from
         // itself.
         Node *a = r.variable("x"), *b = r.variable("x");
         return std::pair{r.out(a), r.in(b)};
     }},
    {"VectorToScalar", "Can't connect a vector to a scalar",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *a = r.make(kGain), *b = r.make(kGain);
         // Only the output becomes a matrix. The input keeps the flags of a fresh gain, and the
         // shape hook answers false for gains.
         r.matrix(r.out(a));
         return std::pair{r.out(a), r.in(b)};
     }},
    {"VectorThroughPositioner", "Can't connect a vector to a scalar",
     [](ConnectionRulesTest &t) {
         auto &r = static_cast<RefusalTest &>(t);
         Node *a = r.make(kGain), *wp = r.make(KIND_WIRE_POSITIONER), *b = r.make(kGain);
         r.matrix(r.out(a));
         r.link(a, wp);
         // The input comes first here, and the output belongs to the positioner. The vector is
         // found only by swapping the ends and tracing back through wp to a.
         return std::pair{r.in(b), r.out(wp)};
     }},
};

// The generator turns the case names into test names, so a single case can be picked with a filter
// such as one ending in /InputTaken.
INSTANTIATE_TEST_SUITE_P(ConnectWarts, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// The error mark sits on the nodes, while TabState covers only fields of the tabs, so the refusal
// table can't see it.
TEST_F(ConnectionRulesTest, VariableConnectedToSelfMarksTheSourceToo) {
    Node *a = variable("x");
    Node *b = variable("x");
    EXPECT_FALSE(connectWarts(out(a), in(b)));
    EXPECT_TRUE(a->flags & NF_ERROR);
    EXPECT_TRUE(b->flags & NF_ERROR);
}

TEST_F(ConnectionRulesTest, LocalVariablesOfOtherCompoundsAreNotTheSame) {
    Node *a = variable(":x");
    Node *b = variable(":x");
    // Moving b into a compound gives its :x another scope. The same wire between two nodes called
    // x on one level is refused.
    makeCompound({b});
    EXPECT_TRUE(connectWarts(out(a), in(b)));
}

// ---- Connecting ---------------------------------------------------------------------

TEST_F(ConnectionRulesTest, EitherDragDirectionMakesTheSameWire) {
    Node *a = make(kGain), *b = make(kGain), *c = make(kGain);
    EXPECT_TRUE(connectWarts(out(a), in(b)));
    // Same source, but dragged from the input. The wire must still run from a to c, not the other
    // way round.
    EXPECT_TRUE(connectWarts(in(c), out(a)));
    EXPECT_EQ(in(b)->source, out(a));
    EXPECT_EQ(in(c)->source, out(a));
    ASSERT_EQ(out(a)->fanOut.count, 2u);
    EXPECT_EQ(getWartTarget(out(a), 1), in(b));
    EXPECT_EQ(getWartTarget(out(a), 2), in(c));
    // The source is inferred before the receiver in both calls. The second was given c's tab first
    // and still records a, then c.
    EXPECT_EQ(inferred, (std::vector<Node *>{a, b, a, c}));
    EXPECT_TRUE(services.recorder.boxes.empty());
}

TEST_F(ConnectionRulesTest, AnUnconstrainedInputBecomesAMatrixInput) {
    Node *a = make(kGain), *b = make(kGain);
    matrix(out(a));
    unconstrained(in(b));
    // The input has no fixed shape, so it takes both the matrix flag and the data type from the
    // source, and the output stays as it was.
    EXPECT_TRUE(connectWarts(out(a), in(b)));
    EXPECT_TRUE(in(b)->flags & WF_MATRIX);
    EXPECT_EQ(in(b)->dataType, T_MAT_DOUBLE);
    EXPECT_TRUE(out(a)->flags & WF_MATRIX);
}

TEST_F(ConnectionRulesTest, ScalarWiresStayScalar) {
    Node *a = make(kGain), *b = make(kGain);
    unconstrained(out(a));
    unconstrained(in(b));
    // Neither end carries the matrix flag, so there is no shape to hand on and the input keeps its
    // double type.
    EXPECT_TRUE(connectWarts(out(a), in(b)));
    EXPECT_FALSE(in(b)->flags & WF_MATRIX);
    EXPECT_EQ(in(b)->dataType, T_DOUBLE);
}

TEST_F(ConnectionRulesTest, APositionerStandsForItsRealSource) {
    Node *a = make(kGain), *wp = make(KIND_WIRE_POSITIONER), *b = make(kGain);
    matrix(out(a));
    link(a, wp);
    unconstrained(in(b));
    // The wire starts at the positioner, but the shape is that of a, the real source behind it.
    // Both the positioner's output and b's input end up as matrix tabs.
    EXPECT_TRUE(connectWarts(out(wp), in(b)));
    EXPECT_TRUE(out(wp)->flags & WF_MATRIX);
    EXPECT_EQ(out(wp)->dataType, T_MAT_DOUBLE);
    EXPECT_TRUE(in(b)->flags & WF_MATRIX);
}

TEST_F(ConnectionRulesTest, TabsOfOneMembersOnlyClassConnect) {
    Node *a = make(kGain), *b = make(kGain), *c = make(kGain);
    // Indices continue after the default class at 0, so bus is 1 and plain is 2. The cast is
    // needed because the index is returned signed and stored unsigned.
    uint32_t bus = uint32_t(addConnectorClass("bus", 0xFF, CCF_MEMBERS_ONLY));
    uint32_t plain = uint32_t(addConnectorClass("plain", 0xFF00, 0));
    out(a)->connClass = bus;
    in(b)->connClass = bus;
    in(c)->connClass = plain;
    EXPECT_TRUE(connectWarts(out(a), in(b)));
    // The output already feeds b, but outputs may have several targets, so the class is the only
    // ground for this refusal.
    EXPECT_FALSE(connectWarts(out(a), in(c)));
    // Two classes neither of which is members-only may meet.
    Node *d = make(kGain), *e = make(kGain);
    out(d)->connClass = plain;
    in(e)->connClass = 0;
    EXPECT_TRUE(connectWarts(out(d), in(e)));
}

TEST_F(ConnectionRulesTest, TheOpenCompoundsBoundaryTabsActReversed) {
    Node *inner = make(kGain);
    Node *compound = makeCompound({inner});
    Wart *boundaryIn = makeWart(compound, 1);
    Wart *boundaryOut = makeWart(compound, 0);
    // With the compound open, its tabs are seen from inside: the input tab supplies the inner
    // blocks and the output tab receives from them.
    compound->flags |= NF_OPEN;
    unconstrained(in(inner));
    // By their flags these are two inputs, a pair that is otherwise refused with a message. The
    // next connection joins two outputs in the same way.
    EXPECT_TRUE(connectWarts(boundaryIn, in(inner)));
    EXPECT_EQ(in(inner)->source, boundaryIn);
    EXPECT_TRUE(connectWarts(out(inner), boundaryOut));
    EXPECT_EQ(boundaryOut->source, out(inner));
    EXPECT_TRUE(services.recorder.boxes.empty());
}

TEST_F(ConnectionRulesTest, AGlobalVariableMayBeDefinedAgainBelowItsWriter) {
    Node *sine = make(kSine, 0, 1);
    Node *outer = variable("::g");
    link(sine, outer);
    Node *inner = variable("::g");
    makeCompound({inner});
    bindVariable(outer);
    bindVariable(inner);
    // The test means nothing unless both nodes start out on one record, written by sine from the
    // layer above.
    ASSERT_EQ(sharedOutputOf(inner), sharedOutputOf(outer));
    Node *gain = make(kGain);

    // The recorder returns this as the button pressed. Cancelling must leave the inner node on the
    // shared record; OK must split it off.
    services.recorder.answer = IDCANCEL;
    EXPECT_FALSE(connectWarts(out(gain), in(inner)));
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{
                  "Definition scoped variable is defined in layer above, redefine here?"});
    EXPECT_EQ(services.recorder.boxes[0].type, unsigned(MB_OKCANCEL));
    EXPECT_EQ(sharedOutputOf(inner), sharedOutputOf(outer));

    services.recorder.answer = IDOK;
    EXPECT_TRUE(connectWarts(out(gain), in(inner)));
    // After OK the inner node has a record of its own, driven by gain, while the outer one still
    // gets its value from sine.
    ASSERT_NE(sharedOutputOf(inner), sharedOutputOf(outer));
    EXPECT_EQ(getVariableWriter(inner), out(gain));
    EXPECT_EQ(getVariableWriter(outer), out(sine));
}

TEST_F(ConnectionRulesTest, AGlobalVariableWrittenInItsOwnCompoundRefuses) {
    Node *sine = make(kSine, 0, 1);
    Node *writer = variable("::g");
    Node *reader = variable("::g");
    // Both nodes sit in the same compound, so the writer is not in a layer above and no question
    // about redefining is asked.
    makeCompound({writer, reader});
    link(sine, writer);
    bindVariable(writer);
    bindVariable(reader);
    ASSERT_EQ(getVariableWriter(reader), out(sine));
    EXPECT_FALSE(connectWarts(out(make(kGain)), in(reader)));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Variable already has input"});
}

// ---- Removing tabs -------------------------------------------------------------------

TEST_F(ConnectionRulesTest, RemovingATabRenumbersAndRelabelsTheRest) {
    Node *merge = make(kMerge, 3, 1);
    Node *a = make(kGain), *b = make(kGain);
    link(a, merge, 1);
    link(b, merge, 2);
    ASSERT_EQ(in(merge, 2)->label, 't');
    // The pointers are kept to show that the remaining tabs are moved and renumbered, not made
    // anew.
    Wart *second = in(merge, 2);
    Wart *third = in(merge, 3);
    // Building the diagram may have set this already; cleared, it tells whether removeWart sets
    // it.
    diagramModified = false;

    removeWart(merge, 1, 1);
    ASSERT_EQ(merge->inputs.count, 2u);
    EXPECT_EQ(in(merge, 1), second);
    EXPECT_EQ(in(merge, 2), third);
    EXPECT_EQ(second->number, 1);
    EXPECT_EQ(third->number, 2);
    // Labels of this kind follow the position: the tab that was second had 't' and gets 'b' on
    // becoming first.
    EXPECT_EQ(second->label, 'b');
    EXPECT_EQ(third->label, 't');
    EXPECT_EQ(out(a)->fanOut.count, 0u); // the removed input's wire is gone
    EXPECT_EQ(second->source, out(b));
    EXPECT_TRUE(diagramModified);
}

TEST_F(ConnectionRulesTest, SummingJunctionSignsSurviveARemoval) {
    Node *sum = make(kSum, 3, 1);
    // Here the label is a sign that belongs to the tab. It has to travel from position 3 to
    // position 2 and not be worked out anew from the position.
    in(sum, 3)->label = '-';
    removeWart(sum, 1, 1);
    EXPECT_EQ(in(sum, 1)->label, '+');
    EXPECT_EQ(in(sum, 2)->label, '-');
    EXPECT_EQ(in(sum, 2)->number, 2);
}

TEST_F(ConnectionRulesTest, RemovingAnOutputRemakesTheSharedCells) {
    Node *block = make(kGain, 1, 3);
    ASSERT_TRUE(block->flags2 & NF2_SHARED_OUTPUT);
    Node *down = make(kGain);
    // Wired to the third output. Once the first is removed that tab is number 2, and the wire must
    // have moved along with it.
    nodeConnect(block, 3, 0, down, 1, 1);
    removeWart(block, 1, 0);
    ASSERT_EQ(block->outputs.count, 2u);
    EXPECT_EQ(out(block, 2)->number, 2);
    EXPECT_EQ(in(down)->source, out(block, 2));
    EXPECT_NE(sharedOutputOf(block), nullptr);

    // The last output is now the one carrying the wire, so its removal must also clear the source
    // at the receiving end.
    removeLastWart(block, 0);
    EXPECT_EQ(block->outputs.count, 1u);
    EXPECT_EQ(in(down)->source, nullptr);
}

TEST_F(ConnectionRulesTest, RemovingTheEnableTab) {
    Node *gain = make(kGain);
    auto *enable = static_cast<Wart *>(galloc(sizeof(Wart)));
    enable->owner = gain;
    enable->flags = WF_INPUT | WF_ENABLE;
    gain->enableWart = enable;
    Node *driver = make(kGain);
    linkWarts(out(driver), enable);
    // Number 0 on the input side means the enable tab. Its wire goes as well, and the numbered
    // input is untouched.
    removeWart(gain, 0, 1);
    EXPECT_EQ(gain->enableWart, nullptr);
    EXPECT_EQ(out(driver)->fanOut.count, 0u);
    EXPECT_EQ(gain->inputs.count, 1u);
    removeWart(gain, 5, 1); // nothing there
    EXPECT_EQ(gain->inputs.count, 1u);
}

// ---- Connection classes ------------------------------------------------------------------

TEST_F(ConnectionRulesTest, ClassesAreAddedFoundAndLookedUpInRange) {
    // A fresh list isn't empty: the unnamed default class holds index 0, so the first class added
    // gets 1.
    EXPECT_EQ(getConnectorClassList()->count, 1u);
    ConnectorClass *standard = getConnectorClass(0);
    ASSERT_NE(standard, nullptr);
    EXPECT_STREQ(standard->name, "");
    EXPECT_EQ(standard->colour, -1);
    EXPECT_EQ(addConnectorClass("bus", 0xFF, 1), 1);
    EXPECT_EQ(addConnectorClass("ctl", 0xFF00, 0), 2);
    EXPECT_EQ(findConnectorClass("ctl"), 2);
    // Names are matched with case. A name that isn't found gives 0, the same answer as the default
    // class.
    EXPECT_EQ(findConnectorClass("Ctl"), 0);
    EXPECT_EQ(findConnectorClass("none"), 0);
    EXPECT_STREQ(getConnectorClassName(1), "bus");
    // With three classes the valid indices are 0 to 2, so 3 gives null.
    EXPECT_EQ(getConnectorClassName(3), nullptr);
    EXPECT_EQ(getConnectorClass(3), nullptr);
    EXPECT_EQ(getConnectorClassRecord(-1), nullptr);
    EXPECT_EQ(findFreeConnectorClassSlot(), 0);

    Node *g = make(kGain);
    out(g)->connClass = 1;
    EXPECT_STREQ(getConnectorLabelOrClass(out(g)), "bus");
    setConnectorLabel(out(g), "speed", 0, 0);
    // A label of its own wins over the class name. With no label and a class index out of range,
    // such as 9, the answer is an empty string and not null.
    EXPECT_STREQ(getConnectorLabelOrClass(out(g)), "speed");
    in(g)->connClass = 9;
    EXPECT_STREQ(getConnectorLabelOrClass(in(g)), "");

    EXPECT_EQ(resetConnectorClasses(), 0);
    EXPECT_EQ(getConnectorClassList()->count, 1u);
}

TEST_F(ConnectionRulesTest, RemovingAClassMovesTheTabsOfLaterClassesDown) {
    addConnectorClass("a", 1, 0);
    addConnectorClass("b", 2, 0);
    addConnectorClass("c", 3, 0);
    Node *g = make(kGain, 2, 2);
    Node *inside = make(kGain);
    makeCompound({inside});
    in(g, 1)->connClass = 1;
    in(g, 2)->connClass = 2;
    out(g, 1)->connClass = 3;
    out(g, 2)->connClass = 0;
    in(inside)->connClass = 3;

    // Indices are stored in the tabs, so removing class 2 must rewrite them: 1 stays, 2 falls back
    // to 0 and 3 becomes 2.
    clearConnectorClass(2);
    EXPECT_EQ(getConnectorClassList()->count, 3u);
    EXPECT_STREQ(getConnectorClassName(2), "c");
    EXPECT_EQ(in(g, 1)->connClass, 1u);
    EXPECT_EQ(in(g, 2)->connClass, 0u); // its class is gone
    EXPECT_EQ(out(g, 1)->connClass, 2u);
    EXPECT_EQ(out(g, 2)->connClass, 0u);
    EXPECT_EQ(in(inside)->connClass, 2u); // counted once though inside a compound

    clearConnectorClass(0); // the default class stays
    clearConnectorClass(7);
    EXPECT_EQ(getConnectorClassList()->count, 3u);
    EXPECT_STREQ(getConnectorClassName(0), "");
}

TEST_F(ConnectionRulesTest, AnInstalledListIsTheOneUsed) {
    List documentList{};
    setConnectorClassList(&documentList);
    // The list was installed empty, yet the first class gets index 1, so the default entry has
    // been put in before it.
    EXPECT_EQ(addConnectorClass("doc", 5, 0), 1);
    EXPECT_EQ(documentList.count, 2u);
    // The reset acts on the installed list and leaves it installed, with the default entry alone
    // in it.
    resetConnectorClasses();
    EXPECT_EQ(documentList.count, 1u);
    setConnectorClassList(nullptr);
    EXPECT_EQ(findConnectorClass("doc"), 0);
    setConnectorClassList(&documentList);
    resetConnectorClasses();
    // The list is a local, so its last entry is released by hand: the name first, since it is
    // reached through the record, then the record, then the item array. Uninstalling it comes last
    // but before the function returns, because TearDown resets whichever list is installed.
    gfree(getConnectorClass(0)->name);
    gfree(getConnectorClass(0));
    freeListItems(&documentList);
    setConnectorClassList(nullptr);
}

TEST_F(ConnectionRulesTest, FileClassIndicesAreMapped) {
    addConnectorClass("bus", 0xFF, 1);
    beginConnectorClassMap(2);
    EXPECT_EQ(mapConnectorClass("", 0, 0), 0);
    EXPECT_EQ(mapConnectorClass("bus", 0, 0), 1);
    EXPECT_EQ(mapConnectorClass("new", 0xFF00, 1), 2); // more than the file announced
    EXPECT_EQ(getConnectorClass(2)->colour, 0xFF00);
    EXPECT_EQ(getConnectorClass(2)->flags, 1);
    // The first mapping call answers for file index 1, the second for 2, the third for 3, giving
    // 0, 1 and 2. Indices outside that range, here 0, 4 and -1, give the default class.
    EXPECT_EQ(getMappedConnectorClass(0), 0);
    EXPECT_EQ(getMappedConnectorClass(1), 0);
    EXPECT_EQ(getMappedConnectorClass(2), 1);
    EXPECT_EQ(getMappedConnectorClass(3), 2);
    EXPECT_EQ(getMappedConnectorClass(4), 0);
    EXPECT_EQ(getMappedConnectorClass(-1), 0);
    // Starting a new map drops the old entries, so index 2 no longer leads to class 1.
    beginConnectorClassMap(1);
    EXPECT_EQ(getMappedConnectorClass(2), 0);
}

class ClassFileTest : public ConnectionRulesTest {
  protected:
    // Writes the current class list to a file and returns its text. The file must be closed before
    // it is read back, so that all output has reached it.
    std::string written() {
        FileSlot *slot = fileCreate("classes.txt");
        EXPECT_NE(slot, nullptr);
        writeConnectorClasses();
        fileClose();
        return readFile(temp.dir / "classes.txt");
    }
    TempDirTest temp;
};

TEST_F(ClassFileTest, OnlyTheDefaultClassWritesNothing) {
    EXPECT_EQ(written(), "");
}

TEST_F(ClassFileTest, ClassesAreWrittenFromIndexOne) {
    addConnectorClass("bus \"a\"", 0xFF, 1);
    addConnectorClass("plain", -1, 0);
    // The count of 3 includes the default class, though only two lines follow. Quotes in names are
    // escaped with a backslash, and colours are written as signed decimals, so 0xFF becomes 255.
    EXPECT_EQ(written(), "Pxi=3\nPx=\"bus \\\"a\\\"\",255,1\nPx=\"plain\",-1,0\n");
}

TEST(ColourNames, TableAnswersFirstMatchInBothDirections) {
    EXPECT_STREQ(colourNameOf(0xFFFFFFFFu), "Default");
    EXPECT_STREQ(colourNameOf(0x8000), "Green"); // the second Green, by value only
    EXPECT_STREQ(colourNameOf(0x808000), "Teal");
    EXPECT_EQ(colourNameOf(0x123456), nullptr);
    // Two rows are called Green, and a lookup by name stops at the first. The value 0x8000
    // therefore gives Green, but Green gives back 0xFF00. Unknown names give 0, unknown values
    // null.
    EXPECT_EQ(colourOf("Green"), 0xFF00u);
    EXPECT_EQ(colourOf("Default"), 0xFFFFFFFFu);
    EXPECT_EQ(colourOf("Navy"), 0x800000u);
    EXPECT_EQ(colourOf("Chartreuse"), 0u);
    EXPECT_EQ(colourOf(nullptr), 0u);
}

// ---- Pens and the connector type dialog ---------------------------------------------------------

// Stands in for the canvas and a running dialog: controls are texts by id,
// combo entries are collected, pens are recorded.
class FakeUi : public RecordingAppServices {
  public:
    std::map<int, std::string> texts;
    std::map<int, std::vector<std::string>> combos;
    // Returned as the selection of whichever combo is asked.
    std::string selectedEntry;
    // Starts at a value that is neither IDOK nor IDCANCEL, so a dialog that never ended can't pass
    // for one that did.
    intptr_t endCode = -99;
    std::vector<std::pair<uint32_t, int>> pens;

    TnWindow getDialogItem(TnWindow, int id) override {
        // The handle is the control id itself, which lets addComboString turn it back into the key
        // of its list.
        return reinterpret_cast<TnWindow>(intptr_t(id));
    }
    int addComboString(TnWindow combo, const char *text) override {
        auto &entries = combos[int(reinterpret_cast<intptr_t>(combo))];
        entries.push_back(text);
        return int(entries.size()) - 1;
    }
    void setDialogItemText(TnWindow, int id, const char *text) override { texts[id] = text; }
    int getDialogItemText(TnWindow, int id, char *buffer, int size) override {
        // Cut to size - 1 characters to leave room for the terminating zero. The length returned
        // is that of the cut text.
        std::string text = texts[id].substr(0, size_t(size - 1));
        std::snprintf(buffer, size_t(size), "%s", text.c_str());
        return int(text.size());
    }
    int getComboSelectionText(TnWindow, int, char *buffer, int size) override {
        std::snprintf(buffer, size_t(size), "%s", selectedEntry.c_str());
        return int(std::strlen(buffer));
    }
    void endDialog(TnWindow, intptr_t code) override { endCode = code; }
    // Handle 1 stands for the default pen and 2 for a created one, so tests can tell which they
    // were given.
    TnGdiObject getDefaultWirePen() override { return reinterpret_cast<TnGdiObject>(intptr_t(1)); }
    TnGdiObject createSolidPen(uint32_t colour, int width) override {
        pens.push_back({colour, width});
        return reinterpret_cast<TnGdiObject>(intptr_t(2));
    }
    int getMatrixWireWidth() override { return 3; }
};

class ConnectorUiTest : public ConnectionRulesTest {
  protected:
    void SetUp() override {
        ConnectionRulesTest::SetUp();
        setAppServices(&ui);
    }
    void TearDown() override {
        // The fake is a member of this fixture and dies with it, so the recorder has to be
        // installed again before the teardown goes on.
        setAppServices(&services.recorder);
        ConnectionRulesTest::TearDown();
    }
    intptr_t send(unsigned message, int id, int code = 0, intptr_t lParam = 0) {
        // Packs wParam as Windows does for WM_COMMAND, with the control id in the low word and the
        // notification code in the high word.
        return wartSetupDlg(nullptr, message, uintptr_t(id) | (uintptr_t(code) << 16), lParam);
    }
    FakeUi ui;
};

TEST_F(ConnectorUiTest, PensFollowTheClassColour) {
    Node *g = make(kGain);
    EXPECT_EQ(createConnectorClassPen(out(g)), reinterpret_cast<TnGdiObject>(intptr_t(1)));
    out(g)->connClass = uint32_t(addConnectorClass("red", 0xFF, 0));
    createConnectorClassPen(out(g));
    matrix(out(g));
    createConnectorClassPen(out(g));
    out(g)->connClass = 42;
    EXPECT_EQ(createConnectorClassPen(out(g)), reinterpret_cast<TnGdiObject>(intptr_t(1)));
    // Four calls but two pens: the default class and the unknown index 42 use the default pen. The
    // scalar wire gets width 1, the matrix wire the 3 given by the fake.
    EXPECT_EQ(ui.pens, (std::vector<std::pair<uint32_t, int>>{{0xFF, 1}, {0xFF, 3}}));
}

TEST_F(ConnectorUiTest, DialogShowsTheTabsClassAndColour) {
    addConnectorClass("bus", 0xFF0000, 0);
    addConnectorClass("ctl", 0xFF, 0);
    Node *g = make(kGain);
    out(g)->connClass = 1;
    // The tab is passed only with this message. Later ones carry no pointer, so the dialog has to
    // remember it.
    EXPECT_EQ(wartSetupDlg(nullptr, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(out(g))), 1);
    // The unnamed default class is not offered as an entry.
    EXPECT_EQ(ui.combos[IDC_WART_TYPE], (std::vector<std::string>{"bus", "ctl"}));
    EXPECT_EQ(ui.combos[IDC_WART_COLOUR].size(), 17u);
    EXPECT_EQ(ui.texts[IDC_WART_TYPE], "bus");
    EXPECT_EQ(ui.texts[IDC_WART_COLOUR], "Blue");

    ui.selectedEntry = "ctl";
    send(WM_COMMAND, IDC_WART_TYPE, CBN_SELCHANGE);
    EXPECT_EQ(ui.texts[IDC_WART_COLOUR], "Red");
    send(WM_COMMAND, IDCANCEL);
    EXPECT_EQ(ui.endCode, IDCANCEL);
    // Choosing another type changed just the colour shown; the tab takes a class on OK, not on
    // selection.
    EXPECT_EQ(out(g)->connClass, 1u);
}

TEST_F(ConnectorUiTest, OkWithANewNameAddsAClass) {
    Node *g = make(kGain);
    wartSetupDlg(nullptr, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(out(g)));
    ui.texts[IDC_WART_TYPE] = "signal";
    ui.texts[IDC_WART_COLOUR] = "Olive";
    send(WM_COMMAND, IDOK);
    EXPECT_EQ(ui.endCode, IDOK);
    ASSERT_EQ(out(g)->connClass, 1u);
    EXPECT_STREQ(getConnectorClassName(1), "signal");
    EXPECT_EQ(getConnectorClass(1)->colour, 0x8080);
    EXPECT_EQ(getConnectorClass(1)->flags, 0);

    // An empty type text gives the default class.
    wartSetupDlg(nullptr, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(out(g)));
    ui.texts[IDC_WART_TYPE] = "";
    ui.texts[IDC_WART_COLOUR] = "Default";
    send(WM_COMMAND, IDOK);
    EXPECT_EQ(out(g)->connClass, 0u);
    // The tab goes back to class 0, but the class added before stays in the list beside the
    // default one.
    EXPECT_EQ(getConnectorClassList()->count, 2u);
}

} // namespace
