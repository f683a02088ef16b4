// Opening OLE object blocks in the started program: a right click on one
// that carries an embedded object says it cannot be opened here, naming
// its type; on one without asks for a new object, which cannot be made.
#include "shell_test_env.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"

#include <QMouseEvent>
#include <QWidget>

#include <memory>

namespace {

using shelltest::Args;

class OleBlockOpenTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

void rightClick(QWidget *w) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

TEST_F(OleBlockOpenTest, ARightClickSaysWhatCannotBeOpened) {
    args = std::make_unique<Args>(
        std::vector<std::string>{"-nb", std::string(TN_TEST_DATA) + "/records/ole_mathcad_run.tnx"});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    std::vector<Node *> objects;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->kind == 111) objects.push_back(n);
    ASSERT_EQ(objects.size(), 2u);
    const char *expected[] = {
        "This Mathcad Document cannot be opened here: no program on this system serves embedded objects.",
        kFailedToCreateObject};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QWidget *window = tn::ui::windowWidget(objects[i]->window);
        ASSERT_NE(window, nullptr);
        boxes.clear();
        rightClick(window);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, expected[i]);
    }
}

} // namespace
