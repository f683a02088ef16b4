// The plot's own window: the record knows it while it exists, the run-time
// asks it to repaint, and the title goes into its caption.
#include "tests/app/block_window_test_env.h"

#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/plot_buffers.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace blockwintest;

class PlotWindowTest : public BlockWindowFixture {};

TEST_F(PlotWindowTest, TheRecordHoldsTheContentWindowWhileItLives) {
    Node *plot = block("plot", 80, 80, 240, 160);
    auto *p = static_cast<PlotRecord *>(plot->typeRecord);
    showNode(plot);
    ASSERT_NE(p->window, nullptr);
    QWidget *content = widget(p->window);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->parentWidget(), widgetOf(plot));
    EXPECT_TRUE(plotWindowHooks().hasWindow(plot));

    // The title reaches the caption at the next paint.
    std::snprintf(p->title, sizeof p->title, "Responses");
    for (int k = 0; k < 5; ++k) addDListValue(&p->traces[0].samples, k);
    p->xBounds = {0, 4, 1};
    p->yBounds = {0, 4, 1};
    content->grab();
    bool captioned = false;
    for (QWidget *w : {content, widgetOf(plot)})
        if (auto *frame = dynamic_cast<BlockFrameWidget *>(w)) captioned |= frame->title() == "Responses";
    EXPECT_TRUE(captioned);
    EXPECT_GT(p->plotArea[2], p->plotArea[0]) << "the content window painted the plot";
    EXPECT_LE(p->plotArea[2], content->width()) << "inside the content window";

    destroyNodeWindow(plot);
    EXPECT_EQ(p->window, nullptr);
    EXPECT_FALSE(plotWindowHooks().hasWindow(plot));
    freeDList(&p->traces[0].samples);
}

} // namespace
