// The tutorial document's inserts, moves, deletes and drag-and-drop rules.
#include "mentor/tutorial.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "A(1,2) B(3)": modules by title, parts by title, messages by title.
std::string outline(const CTutorial &t) {
    // Titles inside brackets run together without a separator, so the tests give messages
    // one-letter titles. A module A with parts P0 and Part 1, the latter holding a and b, becomes
    // "A(P0,Part 1[ab])".
    std::string out;
    for (const auto &m : t.modules) {
        if (!out.empty()) out += ' ';
        out += m.title + "(";
        // The module title is already in the string, so testing for an empty string cannot tell
        // whether a comma is due; each module needs its own flag.
        bool first = true;
        for (const auto &p : m.parts) {
            if (!first) out += ',';
            first = false;
            out += p.title;
            if (!p.messages.empty()) {
                out += '[';
                for (const auto &b : p.messages) out += b->shape.title;
                out += ']';
            }
        }
        out += ')';
    }
    return out;
}

// The caller owns the new balloon until insertMessage takes over the pointer.
std::unique_ptr<CMessageBalloon> message(const char *title) {
    auto b = std::make_unique<CMessageBalloon>();
    b->shape.title = title;
    return b;
}

// Counts its windows' lives, as the shown balloon window would.
struct CountingWindow : BalloonWindow {
    // The counters live in the test, not in the window, because they are read after the window has
    // been destroyed.
    int *saved, *destroyed;
    CountingWindow(int *s, int *d) : saved(s), destroyed(d) {}
    ~CountingWindow() override { ++*destroyed; }
    void saveText() override { ++*saved; }
    void setDesignMode(bool) override {}
    void geometryChanged() override {}
};

} // namespace

TEST(TutorialModel, InsertsPlaceOrAppend) {
    CTutorial t;
    // Places count from 1. Inserting A at 1 pushes B to 2; the later calls use 0 and 8 while three
    // modules exist, and both land at the end. Each module brings its own "Part 1".
    t.insertModule(1, "B");
    t.insertModule(1, "A");
    t.insertModule(0, "C");   // below 1: appended
    t.insertModule(3 + 5, "D"); // beyond count + 1: appended
    EXPECT_EQ(outline(t), "A(Part 1) B(Part 1) C(Part 1) D(Part 1)");

    // Only the place of the new item is forgiving. A container number out of range, here module 0
    // or 5 of four, gives null and inserts nothing, while part place 99 below simply appends.
    EXPECT_EQ(t.insertPart(0, 1, "x"), nullptr);
    EXPECT_EQ(t.insertPart(5, 1, "x"), nullptr);
    ASSERT_NE(t.insertPart(1, 1, "P0"), nullptr);
    ASSERT_NE(t.insertPart(1, 99, "P9"), nullptr);
    EXPECT_EQ(outline(t), "A(P0,Part 1,P9) B(Part 1) C(Part 1) D(Part 1)");

    EXPECT_EQ(t.insertMessage(1, 4, 1, message("m")), nullptr);
    EXPECT_EQ(t.insertMessage(9, 1, 1, message("m")), nullptr);
    // b goes in at 1, a goes in at 1 before it, and c with place 0 is appended, giving abc.
    ASSERT_NE(t.insertMessage(1, 2, 1, message("b")), nullptr);
    ASSERT_NE(t.insertMessage(1, 2, 1, message("a")), nullptr);
    ASSERT_NE(t.insertMessage(1, 2, 0, message("c")), nullptr);
    EXPECT_EQ(outline(t), "A(P0,Part 1[abc],P9) B(Part 1) C(Part 1) D(Part 1)");
    EXPECT_EQ(t.messageCount(), 3);
    EXPECT_EQ(t.messageAt(1, 2, 2)->shape.title, "b");
    // Lookups do not clamp as inserts do: place 4 of three messages is null.
    EXPECT_EQ(t.messageAt(1, 2, 4), nullptr);
}

TEST(TutorialModel, MovesAndDeletes) {
    CTutorial t;
    // These raw pointers are used after later inserts and moves, so the model's containers must
    // keep their elements at fixed addresses. Storage that relocates modules or parts would leave
    // them dangling.
    TutorialModule *a = t.insertModule(1, "A");
    TutorialModule *b = t.insertModule(2, "B");
    TutorialPart *p2 = t.insertPart(2, 2, "P2");
    // True moves towards the front and false towards the end. The first module cannot go up nor
    // the last one down, and both calls report that by returning false.
    EXPECT_FALSE(t.moveModule(a, true));
    EXPECT_FALSE(t.moveModule(b, false));
    EXPECT_TRUE(t.moveModule(b, true));
    EXPECT_EQ(outline(t), "B(Part 1,P2) A(Part 1)");
    EXPECT_EQ(t.moduleIndex(a), 2);
    EXPECT_EQ(t.partIndex(b, p2), 2);
    // A part is looked for only in the module given, so one that belongs elsewhere yields -1; a
    // found one yields its place from 1.
    EXPECT_EQ(t.partIndex(a, p2), -1);
    EXPECT_TRUE(t.movePart(b, p2, true));
    EXPECT_FALSE(t.movePart(b, p2, true));
    // Refused because p2 belongs to b, whichever direction is asked for.
    EXPECT_FALSE(t.movePart(a, p2, false));
    EXPECT_EQ(outline(t), "B(P2,Part 1) A(Part 1)");

    // After the moves, module 1 is b and its part 1 is p2, so the message lands in p2.
    CMessageBalloon *m = t.insertMessage(1, 1, 1, message("m"));
    int saved = 0, destroyed = 0;
    m->window = std::make_unique<CountingWindow>(&saved, &destroyed);
    // The wrong part is refused without touching the window: the counts checked below are 1, not
    // 2, after both calls.
    EXPECT_FALSE(t.deleteMessage(&a->parts.front(), m));
    EXPECT_TRUE(t.deleteMessage(p2, m));
    // A shown message gives its text back before its window goes.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(t.deletePart(a, p2));
    EXPECT_TRUE(t.deletePart(b, p2));
    EXPECT_TRUE(t.deleteModule(b));
    // Modules are recognised by address, so one that was never inserted is refused.
    TutorialModule stranger;
    EXPECT_FALSE(t.deleteModule(&stranger));
    EXPECT_EQ(outline(t), "A(Part 1)");
    t.clear();
    EXPECT_TRUE(t.modules.empty());
    // Clearing a tutorial that is already empty must be harmless.
    t.clear();
    EXPECT_TRUE(t.modules.empty());
}

TEST(TutorialModel, DragAndDropRules) {
    // Each case starts from A(Part 1[xy],a2) B(Part 1[z],b2) C(Part 1); a row whose result equals
    // this expects no change.
    auto build = [](CTutorial &t) {
        t.insertModule(1, "A");
        t.insertModule(2, "B");
        t.insertModule(3, "C");
        t.insertPart(1, 2, "a2");
        t.insertPart(2, 2, "b2");
        t.insertMessage(1, 1, 1, message("x"));
        t.insertMessage(1, 1, 2, message("y"));
        t.insertMessage(2, 1, 1, message("z"));
    };
    struct Case {
        const char *what;
        // Level 0 is a module, 1 a part and 2 a message. The numbers after it name the item
        // together with the containers above it, so 2,1,1,2 is message y.
        int dragLevel, dragModule, dragPart, dragMessage;
        int dropLevel, dropModule, dropPart, dropMessage;
        const char *after;
    };
    // Numbers are 1-based places in the built tutorial; 0 is none.
    const Case cases[] = {
        {"module before another", 0, 3, 0, 0, 0, 1, 0, 0, "C(Part 1) A(Part 1[xy],a2) B(Part 1[z],b2)"},
        {"module onto itself", 0, 1, 0, 0, 0, 1, 0, 0, "A(Part 1[xy],a2) B(Part 1[z],b2) C(Part 1)"},
        {"module onto the next one", 0, 1, 0, 0, 0, 2, 0, 0, "A(Part 1[xy],a2) B(Part 1[z],b2) C(Part 1)"},
        {"module onto a part", 0, 3, 0, 0, 1, 1, 1, 0, "A(Part 1[xy],a2) B(Part 1[z],b2) C(Part 1)"},
        {"part onto another module", 1, 1, 2, 0, 0, 2, 0, 0, "A(Part 1[xy]) B(Part 1[z],b2,a2) C(Part 1)"},
        {"part onto a part of another module", 1, 1, 2, 0, 1, 2, 1, 0,
         "A(Part 1[xy]) B(a2,Part 1[z],b2) C(Part 1)"},
        {"last part onto its own module", 1, 1, 2, 0, 0, 1, 0, 0, "A(Part 1[xy],a2) B(Part 1[z],b2) C(Part 1)"},
        {"part before the previous one", 1, 1, 2, 0, 1, 1, 1, 0, "A(a2,Part 1[xy]) B(Part 1[z],b2) C(Part 1)"},
        {"message onto a part", 2, 1, 1, 1, 1, 2, 2, 0, "A(Part 1[y],a2) B(Part 1[z],b2[x]) C(Part 1)"},
        {"message before a message", 2, 1, 1, 2, 2, 1, 1, 1, "A(Part 1[yx],a2) B(Part 1[z],b2) C(Part 1)"},
        {"message onto the next one", 2, 1, 1, 1, 2, 1, 1, 2, "A(Part 1[xy],a2) B(Part 1[z],b2) C(Part 1)"},
        {"message into another part", 2, 2, 1, 1, 2, 1, 1, 1, "A(Part 1[zxy],a2) B(Part 1,b2) C(Part 1)"},
        {"last message onto its own part", 2, 1, 1, 2, 1, 1, 1, 0, "A(Part 1[xy],a2) B(Part 1[z],b2) C(Part 1)"},
    };
    for (const Case &c : cases) {
        CTutorial t;
        build(t);
        // Message x is remembered by address only and never dereferenced after the move, so the
        // search below stays valid even if the object were gone.
        CMessageBalloon *kept = t.messageAt(1, 1, 1);
        auto mod = [&](int n) { return n ? t.moduleAt(n) : nullptr; };
        auto part = [&](int m, int n) { return n ? t.partAt(m, n) : nullptr; };
        auto msg = [&](int m, int p, int n) { return n ? t.messageAt(m, p, n) : nullptr; };
        // The numbers are turned into pointers before the move starts, since moving an item
        // changes the places of others.
        t.moveItem(c.dragLevel, mod(c.dragModule), part(c.dragModule, c.dragPart),
                   msg(c.dragModule, c.dragPart, c.dragMessage), c.dropLevel, mod(c.dropModule),
                   part(c.dropModule, c.dropPart), msg(c.dropModule, c.dropPart, c.dropMessage));
        EXPECT_EQ(outline(t), c.after) << c.what;
        // Moves relink; the balloon objects stay the same.
        bool found = false;
        for (auto &m : t.modules)
            for (auto &p : m.parts)
                for (auto &b : p.messages) found |= b.get() == kept;
        EXPECT_TRUE(found) << c.what;
    }
}
