// The plot window's mouse: Ctrl and the left button drag a zoom rectangle,
// Ctrl and the right button unzoom, and a readout capture follows the
// cursor until a click ends it. Mouse events go to the content window.
#include "tests/app/block_window_test_env.h"

#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/displays/plot_mouse.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/model/lists.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace blockwintest;

class PlotMouseTest : public BlockWindowFixture {
  protected:
    void SetUp() override {
        BlockWindowFixture::SetUp();
        plot = block("plot", 40, 40, 400, 300);
        p = static_cast<PlotRecord *>(plot->typeRecord);
        showNode(plot);
        content = widget(p->window);
        ASSERT_NE(content, nullptr);
        for (int k = 0; k <= 100; ++k) addDListValue(&p->traces[0].samples, std::sin(k * 0.1));
        p->traces[0].sampleSpacing = 0.1;
        p->runRange = {0, 10, 1};
        p->xBounds = {0, 10, 1};
        p->yBounds = {-1, 1, 1};
        std::snprintf(p->title, sizeof p->title, "Zoom"); // a caption above the plot
        content->grab(); // lays the plot area out and takes the mouse
        ASSERT_GT(p->plotArea[2], p->plotArea[0]);
        client = dynamic_cast<BlockFrameWidget *>(content)->clientRect();
        // The axis and its labels fit the part of the window below the caption.
        EXPECT_LT(p->plotArea[3], client.height());
    }
    void TearDown() override {
        endPlotCapture();
        freeDList(&p->traces[0].samples);
        BlockWindowFixture::TearDown();
    }
    // The window point of data coordinates.
    QPoint at(double x, double y) const {
        double w = p->plotArea[2] - p->plotArea[0], h = p->plotArea[3] - p->plotArea[1];
        return client.topLeft() + QPoint(p->plotArea[0] + int(std::lround((x - p->xBounds.low) / (p->xBounds.high - p->xBounds.low) * w)),
                      p->plotArea[3] - int(std::lround((y - p->yBounds.low) / (p->yBounds.high - p->yBounds.low) * h)));
    }
    void send(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers keys = {}) {
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(point), QPointF(content->mapToGlobal(point)), button, held, keys);
        QApplication::sendEvent(content, &event);
    }

    Node *plot = nullptr;
    PlotRecord *p = nullptr;
    QWidget *content = nullptr;
    QRect client;
};

TEST_F(PlotMouseTest, CtrlDragZoomsAndCtrlRightClickUnzooms) {
    send(QEvent::MouseButtonPress, at(2.2, 0.6), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(plotCaptureNode(), plot);
    EXPECT_EQ(plotCaptureMode(), 5);
    send(QEvent::MouseMove, at(4, 0), Qt::NoButton, Qt::ControlModifier);
    content->grab(); // the rectangle is drawn from the record; nothing changes yet
    EXPECT_EQ(p->xBounds.high, 10);
    send(QEvent::MouseMove, at(6.3, -0.4), Qt::NoButton, Qt::ControlModifier);
    send(QEvent::MouseButtonRelease, at(6.3, -0.4), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(plotCaptureNode(), nullptr);
    // The rectangle, to the pixel, becomes the axes.
    double xPixel = 10.0 / (p->plotArea[2] - p->plotArea[0]), yPixel = 2.0 / (p->plotArea[3] - p->plotArea[1]);
    EXPECT_NEAR(p->xBounds.low, 2.2, xPixel);
    EXPECT_NEAR(p->xBounds.high, 6.3, xPixel);
    EXPECT_NEAR(p->yBounds.low, -0.4, 2 * yPixel);
    EXPECT_NEAR(p->yBounds.high, 0.6, 2 * yPixel);
    EXPECT_TRUE(p->viewFlags & PLOT_VIEW_ZOOMED);
    EXPECT_EQ(p->unzoomX.high, 10);

    send(QEvent::MouseButtonPress, at(5, 0), Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(p->xBounds.low, 0);
    EXPECT_EQ(p->xBounds.high, 10);
    EXPECT_EQ(p->yBounds.low, -1);
    EXPECT_FALSE(p->viewFlags & PLOT_VIEW_ZOOMED);
}

TEST_F(PlotMouseTest, AClickWithoutADragZoomsNothing) {
    send(QEvent::MouseButtonPress, at(3, 0), Qt::LeftButton, Qt::ControlModifier);
    send(QEvent::MouseButtonRelease, at(3, 0), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(p->xBounds.low, 0);
    EXPECT_EQ(p->xBounds.high, 10);
    EXPECT_FALSE(p->viewFlags & PLOT_VIEW_ZOOMED);
}

TEST_F(PlotMouseTest, ReadoutFollowsTheCursorUntilAClick) {
    beginPlotCapture(plot, 4);
    send(QEvent::MouseMove, at(5, 0.5), Qt::NoButton);
    double pixel = 10.0 / (p->plotArea[2] - p->plotArea[0]);
    EXPECT_NEAR(p->readoutX, 5, pixel);
    EXPECT_NEAR(p->readoutY, 0.5, 0.05);
    EXPECT_STREQ(plotReadoutText(p, 4), ("X=" + QString::number(p->readoutX, 'g', 8).toStdString() + "  Y= " +
                                         QString::asprintf("%8.8g", p->readoutY).toStdString())
                                            .c_str());
    // With Snap to Data the readout sits on the trace.
    p->miscFlags |= PLOT_MISC_SNAP;
    send(QEvent::MouseMove, at(2, 0.9), Qt::NoButton);
    EXPECT_NEAR(p->readoutY, std::sin(std::round(p->readoutX / 0.1) * 0.1), 1e-9);
    send(QEvent::MouseButtonPress, at(2, 0.9), Qt::LeftButton);
    EXPECT_EQ(plotCaptureNode(), nullptr);
    EXPECT_FALSE(p->plotFlags & PLOT_READ_COORDINATES);
}

} // namespace
