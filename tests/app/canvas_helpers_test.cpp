/*
 * Checks the canvas helpers that make a block name from a bitmap path, find the locked compound
 * around a block, and bring blocks lying off the canvas back onto it. The name and lock checks
 * call the helpers directly on values built in place. The repositioning checks start the
 * application first, because they depend on a loaded diagram, the canvas extent, the root scroll
 * position and the status bar.
 */
#include "shell_test_env.h"

#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_helpers.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"

#include <cstring>
#include <string>

namespace {

using shelltest::Args;

// The name starts after the last slash or backslash, and the whole double ending .Bmp.txt is
// dropped. A run of blanks and tabs shrinks to one blank. A path ending in a slash, an empty path
// and a null pointer all give an empty string, never null.
TEST(BitmapName, FilePartWithoutEndingAndSingleBlanks) {
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"C:\\pics\\two  words.BMP", "two words"},
        {"/home/u/pics/valve.bmp", "valve"},
        {"dir\\sub/last\t \tpart.Bmp.txt", "last part"},
        {"plain", "plain"},
        {"ends/", ""},
        {"", ""},
        {"/x/caf\xc3\xa9 au lait.bmp", "caf\xc3\xa9 au lait"},
    };
    for (const auto &c : cases) EXPECT_STREQ(bitmapNameFromPath(c.path), c.name) << c.path;
    EXPECT_STREQ(bitmapNameFromPath(nullptr), "");
}

TEST(BitmapName, LongNamesStopAtAWholeCharacter) {
    // 249 ASCII bytes and then two-byte characters: the first would end at
    // byte 251, past the limit, so it is left out whole.
    std::string path = "/d/" + std::string(249, 'a') + "\xc3\xa9\xc3\xa9.bmp";
    std::string name = bitmapNameFromPath(path.c_str());
    EXPECT_EQ(name, std::string(249, 'a'));
    path = "/d/" + std::string(300, 'b');
    // The limit is 250 bytes: one-byte characters fill it exactly.
    EXPECT_EQ(std::strlen(bitmapNameFromPath(path.c_str())), 250u);
}

// Treats a single compound as locked, picked by address, so a test can move the lock along a chain
// of parents.
struct LockingServices : BatchAppServices {
    Node *locked = nullptr;
    bool isCompoundLocked(Node *compound) override { return compound == locked; }
};

// The search starts at the compound asked about and goes outwards through parent. With only inner
// locked, asking about middle finds nothing, since inner lies below it.
TEST(LockedCompound, ItselfOrTheNearestLockedEnclosingOne) {
    LockingServices services;
    setAppServices(&services);
    Node outer{}, middle{}, inner{};
    middle.parent = &outer;
    inner.parent = &middle;
    const struct {
        Node *locked, *asked, *found;
    } cases[] = {
        {&inner, &inner, &inner},   {&middle, &inner, &middle}, {&outer, &inner, &outer},
        {&inner, &middle, nullptr}, {nullptr, &inner, nullptr}, {&outer, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        services.locked = c.locked;
        EXPECT_EQ(findLockedCompound(c.asked), c.found);
    }
    // The services object is a local, so the global pointer to it is dropped before it goes out of
    // scope.
    setAppServices(nullptr);
}

class CanvasHelpersTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        // The application goes first, while what the base fixture set up for it still exists.
        app.reset();
        ShellTest::TearDown();
    }
    bool start(std::vector<std::string> words) {
        // Kept in a member because the application is handed its argv; the words must stay alive
        // as long as the application does.
        args = std::make_unique<Args>(std::move(words));
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        return app->InitInstance();
    }
    static Node *nodeNamed(const char *name) {
        List *nodes = getGlobalNodes();
        for (unsigned i = 0; nodes && i < nodes->count; ++i) {
            Node *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(CanvasHelpersTest, BlockLeftOfTheCanvasLoadsAtItsEdge) {
    ASSERT_TRUE(start({"-nb", std::string(TN_TEST_DATA) + "/app/lost_block.tnx"}));
    Node *lost = nodeNamed("lost");
    Node *shown = nodeNamed("shown");
    ASSERT_TRUE(lost && shown);
    // Only the coordinate that was off the canvas changes: left becomes 0, while top stays at 260.
    EXPECT_EQ(lost->rect.left, 0);
    EXPECT_EQ(lost->rect.top, 260);
    EXPECT_EQ(shown->rect.left, 360);
}

TEST_F(CanvasHelpersTest, LostBlocksMoveOntoTheCanvasWithAMessage) {
    // Without scroll bars, which take their width off the canvas.
    writeIni("[Tarnis]\nstateFlags=20\n");
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    int width = 0, height = 0;
    getCanvasExtent(&width, &height);
    ScrollState *root = getRootScrollState();
    ASSERT_TRUE(root);
    Node block{};
    const struct {
        RECT at;
        int hPos, vPos;
        RECT placed;
        bool moved;
    } cases[] = {
        {{-40, 10, 0, 30}, 0, 0, {0, 10, 40, 30}, true},
        {{10, -50, 30, -20}, 0, 0, {10, 0, 30, 30}, true},
        {{width + 5, 10, width + 45, 30}, 0, 0, {width - 40, 10, width, 30}, true},
        {{10, height - 5, 30, height + 15}, 0, 0, {10, height - 20, 30, height}, true},
        {{10, 10, 30, 30}, 100, 20, {110, 30, 130, 50}, false}, // scrolled: placed at the position
        {{10, 10, 30, 30}, 0, 0, {10, 10, 30, 30}, false},
    };
    // A lost block is shifted, not resized: -40..0 becomes 0..40, and width + 5..width + 45
    // becomes width - 40..width. In the scrolled row the position is added instead, 10 + 100
    // giving 110, and that does not count as a move.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at.left);
        root->hPos = int16_t(c.hPos);
        root->vPos = int16_t(c.vPos);
        block.rect = c.at;
        // A neutral text replaces the message of the row before, so the check below sees only what
        // this call wrote.
        app->mainFrame()->setStatusPaneText(0, "-");
        EXPECT_EQ(repositionLostNode(&block), c.moved ? 1 : 0);
        EXPECT_EQ(block.rect.left, c.placed.left);
        EXPECT_EQ(block.rect.top, c.placed.top);
        EXPECT_EQ(block.rect.right, c.placed.right);
        EXPECT_EQ(block.rect.bottom, c.placed.bottom);
        // Comparing the two truth values checks both directions: a moved block must be announced
        // and an unmoved one must not.
        EXPECT_EQ(app->mainFrame()->statusPaneText(0) == "Lost block repositioned to fit diagram",
                  c.moved);
    }
    // The loader's reset puts the shown level back at its origin.
    root->hPos = 7;
    root->vPos = 9;
    resetCanvasScroll();
    EXPECT_EQ(root->hPos, 0);
    EXPECT_EQ(root->vPos, 0);
}

} // namespace
