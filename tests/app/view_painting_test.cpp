// The view's own painting: the tag marker of a tagged level, and a paint of
// the other diagram's window that leaves the active diagram current.
#include "shell_test_env.h"

#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/view_painting.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

using shelltest::Args;

// Starts a whole application on a diagram file from the test data, then works on the globals the
// active diagram installs: root compound, node list and canvas. Painting is judged by grabbing a
// canvas into an image and reading one pixel near the corner of the tag marker. Add-on events are
// judged by a callback that stores their two arguments. The getters refer to whichever diagram is
// active, so nodes and lists must be fetched again after a document is opened.
class ViewPaintingTest : public shelltest::ShellTest {
  protected:
    // The application has to go before the base fixture takes its environment down. args outlives
    // it as a member, so the argv it was built from stays valid to the end.
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    // A failed assertion here returns only from start; the calling test runs on.
    void start(const std::string &file) {
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", file});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    static std::string data(const char *name) { return std::string(TN_TEST_DATA) + "/app/" + name; }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(ViewPaintingTest, ATaggedLevelShowsTheGreenMarker) {
    start(data("compounds.tnx"));
    QWidget *canvas = getCanvasWidget();
    ASSERT_TRUE(canvas);
    Node *root = getRootCompound();
    QPoint inside = tagMarkerPolygon().boundingRect().topLeft() + QPoint(2, 2);
    // Cleared first, so that the negative check does not depend on the tag state stored in the
    // file.
    root->flags3 &= uint8_t(~NF3_TAGGED);
    EXPECT_NE(canvas->grab().toImage().pixelColor(inside), QColor(0, 255, 0));
    root->flags3 |= NF3_TAGGED;
    EXPECT_EQ(canvas->grab().toImage().pixelColor(inside), QColor(0, 255, 0));
    EXPECT_FALSE(viewHasBackground());
}

TEST_F(ViewPaintingTest, PaintingTheOtherDiagramLeavesTheActiveOneCurrent) {
    start(data("compounds.tnx"));
    QMdiSubWindow *first = app->mainFrame()->activeDiagramFrame();
    // Tagged while the first diagram is still active; after the next open getRootCompound answers
    // with the second diagram's root.
    getRootCompound()->flags3 |= NF3_TAGGED;
    ASSERT_EQ(openDocumentByName(data("lost_block.tnx").c_str()), 1);
    QMdiSubWindow *second = app->mainFrame()->activeDiagramFrame();
    ASSERT_TRUE(first && second && first != second);
    // Remembered before the grab, so the checks at the end show that painting put the second
    // diagram's globals back.
    Node *root = getRootCompound();
    List *nodes = getGlobalNodes();
    auto *frame = qobject_cast<CChildFrame *>(first);
    ASSERT_TRUE(frame && frame->view() && frame->view()->canvas());
    // The first diagram's tagged level paints with its own state swapped in.
    ASSERT_FALSE(root->flags3 & NF3_TAGGED);
    QPoint inside = tagMarkerPolygon().boundingRect().topLeft() + QPoint(2, 2);
    // grab paints synchronously, here a window whose diagram is not active. The second root is
    // untagged, so a green pixel can only come from the first one.
    QImage image = frame->view()->canvas()->grab().toImage();
    EXPECT_EQ(image.pixelColor(inside), QColor(0, 255, 0));
    EXPECT_EQ(getRootCompound(), root);
    EXPECT_EQ(getGlobalNodes(), nodes);
    EXPECT_EQ(app->mainFrame()->activeDiagramFrame(), second);
}

std::vector<std::pair<intptr_t, intptr_t>> viewChanges;
// A plain function pointer carries no state, hence the vector at namespace scope, which a test
// must clear before it records.
intptr_t recordViewChange(int code, intptr_t a, intptr_t b) {
    if (code == TSE_VIEW_CHANGED) viewChanges.push_back({a, b});
    return 0;
}

TEST_F(ViewPaintingTest, AddOnsHearOfEveryViewChange) {
    start(data("lost_block.tnx"));
    viewChanges.clear();
    addAddonEventFunc(recordViewChange);
    ASSERT_EQ(openDocumentByName(data("compounds.tnx").c_str()), 1);
    ASSERT_FALSE(viewChanges.empty()) << "activating the new diagram's view";
    // The first argument is 0 for the top level and the compound's address after entering one, as
    // checked below.
    EXPECT_EQ(viewChanges.back().first, 0);
    EXPECT_NE(viewChanges.back().second, 0);
    size_t seen = viewChanges.size();
    Node *root = getRootCompound();
    List *members = compoundMembers(root);
    Node *compound = nullptr;
    // Takes the last compound in the list; a null list leaves the pointer null and stops the test.
    for (uint32_t i = 0; members && i < members->count; ++i)
        if (auto *n = static_cast<Node *>(members->items[i]); n && n->kind == KIND_COMPOUND) compound = n;
    ASSERT_TRUE(compound);
    ASSERT_NE(enterCompound(compound), 0);
    ASSERT_EQ(viewChanges.size(), seen + 1);
    EXPECT_EQ(viewChanges.back().first, reinterpret_cast<intptr_t>(compound));
    EXPECT_NE(viewChanges.back().second, 0) << "with the main window";
    // Unregistered so that later tests do not go on filling the vector.
    removeAddonEventFunc(recordViewChange);
}

} // namespace
