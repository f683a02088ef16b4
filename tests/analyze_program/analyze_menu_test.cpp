// The program started as a user starts it, the frequency-analysis add-on
// loaded from the plug-in folder: the Analyze menu stands at position 4
// with its items in order, and its commands reach the add-on.
#include "app/shell_test_env.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tnplot.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <fstream>
#include <memory>
#include <string>

namespace {

using shelltest::Args;

class AnalyzeMenuTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        // What the commands left for the event loop (deferred deletes,
        // zero-time timers) runs before the program goes.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellTest::TearDown();
    }
    CMainFrame *start(const std::string &diagram = shelltest::fixtureDiagram(),
                      const std::string &settings = "") {
        // The analysis add-on alone: this program carries the host calls it binds.
        writeIni(std::string("[Tarnis]\naddons70=freqlab32\npluginDirs=") + TN_PLUGIN_DIR + "\n" + settings);
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", diagram});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

Node *blockNamed(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        if (b && b->name && std::string(b->name) == name) return b;
    }
    return nullptr;
}

std::vector<Node *> blocksOfType(const char *type) {
    std::vector<Node *> found;
    NodeGenInfo *info = getNodeGenInfoFromName(type);
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        if (b && b->genInfo == info) found.push_back(b);
    }
    return found;
}

const PlotRecord *plotTitled(const std::string &prefix) {
    for (Node *b : blocksOfType("plot")) {
        auto *rec = static_cast<const PlotRecord *>(b->typeRecord);
        if (rec && std::string(rec->title).rfind(prefix, 0) == 0) return rec;
    }
    return nullptr;
}

Node *plotNodeTitled(const std::string &prefix) {
    for (Node *b : blocksOfType("plot")) {
        auto *rec = static_cast<const PlotRecord *>(b->typeRecord);
        if (rec && std::string(rec->title).rfind(prefix, 0) == 0) return b;
    }
    return nullptr;
}

// Pixels of the plot's picture that are neither white, black nor grey:
// the traces' colours.
int colouredPixels(Node *plot) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    dc.attachPainter(&painter);
    RECT r{0, 0, 400, 300};
    paintPlot(&dc, plot, &r, 0);
    dc.attachPainter(nullptr);
    painter.end();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - c.green()) > 40 || std::abs(c.green() - c.blue()) > 40) ++n;
        }
    return n;
}

TEST_F(AnalyzeMenuTest, TheAnalyzeMenuHoldsItsThirteenItemsAtPositionFour) {
    CMainFrame *frame = start();
    ASSERT_NE(frame, nullptr);
    std::vector<QAction *> shown;
    for (QAction *a : frame->menuBar()->actions())
        if (a->isVisible()) shown.push_back(a);
    ASSERT_GT(shown.size(), 5u);
    EXPECT_EQ(shown[4]->text(), "&Analyze");
    QMenu *menu = shown[4]->menu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::pair<int, QString>> items;
    for (QAction *a : menu->actions()) items.emplace_back(a->data().toInt(), a->text());
    const std::vector<std::pair<int, QString>> want = {
        {206, "&Linearize..."},
        {234, "&Select Input/Output Points"},
        {243, "&Transfer Function Info"},
        {249, "Compensator &Design"},
        {254, "Select &Compensator Block"},
        {240, "&Root Locus"},
        {241, "Root Locus &Options"},
        {250, "&Nyquist Response"},
        {242, "&Frequency Response"},
        {235, "Fre&quency Range"},
        {246, "&Preferences"},
        {1619, "Re&use Plots"},
        {245, "A&bout"},
    };
    EXPECT_EQ(items, want);
    // Reuse Plots reaches the add-on through the frame's routing: checked,
    // and kept in the profile.
    EXPECT_EQ(frame->OnCommand(1619), 1);
    EXPECT_TRUE(menu->actions()[11]->isChecked());
    std::ifstream ini(work / "tarnis.ini");
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("anlReusePlots=1"), std::string::npos) << text;
}

// The user's way through the menu on dx/dt = u - 2 x: the three kinds of
// plot drawn with their traces, and a compensator designed in its dialog
// placed as a transfer-function block by the program's command.
TEST_F(AnalyzeMenuTest, TheMenuDrawsTheResponsesAndPlacesTheDesignedCompensator) {
    CMainFrame *frame = start(std::string(TN_TEST_DATA) + "/analyze/gain_loop.tnx",
                              "rlocAutoRange=0\nrlocStart=0\nrlocStop=20\nrlocSteps=40\n");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(blockNamed("x"), nullptr);
    clearSelection();
    for (const char *name : {"sum", "x", "k"}) addToSelection(blockNamed(name));
    // The margins the Bode command shows are closed as a user closes them.
    std::vector<std::string> seen;
    tn::ui::setDialogDriver([&](tn::ui::QtDlgHandle &dlg) {
        seen.push_back(dlg.caption());
        dlg.command(IDOK);
    });
    EXPECT_EQ(frame->OnCommand(242), 1);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(frame->OnCommand(250), 1);
    EXPECT_EQ(frame->OnCommand(240), 1);
    tn::ui::setDialogDriver(nullptr);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    // 1 / (s + 2): the Bode pair, the Nyquist circle, the root locus from -2.
    for (const char *title : {"Bode-Phase", "Bode-Magnitude", "Nyquist", "Root Locus"}) {
        Node *plot = plotNodeTitled(title);
        ASSERT_NE(plot, nullptr) << title;
        // The root locus marks its points; the others draw lines.
        EXPECT_GT(colouredPixels(plot), std::string(title) == "Root Locus" ? 40 : 200) << title;
    }
    const PlotRecord *locus = plotTitled("Root Locus");
    ASSERT_NE(locus, nullptr);
    ASSERT_NE(locus->rootLocus, nullptr);
    EXPECT_EQ(locus->rootLocus->gains[39], 20);
    // The branch runs left along the real axis: -2 - K.
    ASSERT_EQ(locus->overPlotBuffers[0][0].count, 40u);
    EXPECT_NEAR(locus->overPlotBuffers[0][0].values[39], -22, 1e-9);

    // Compensator Design: a pole at -10, a zero at -1, gain 5, OK.
    seen.clear();
    tn::ui::setDialogDriver([&](tn::ui::QtDlgHandle &dlg) {
        seen.push_back(dlg.caption());
        // Typing: the text, and the edit's change notice.
        dlg.setItemText(1020, "-10");
        dlg.command(1020, EN_CHANGE);
        dlg.command(303);
        dlg.setItemText(1021, "-1");
        dlg.command(1021, EN_CHANGE);
        dlg.command(303);
        dlg.setItemText(1023, "5");
        dlg.command(IDOK);
    });
    size_t before = blocksOfType("transferFunction").size();
    EXPECT_EQ(frame->OnCommand(249), 1);
    tn::ui::setDialogDriver(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    std::vector<Node *> made = blocksOfType("transferFunction");
    ASSERT_EQ(made.size(), before + 1);
    auto *r = static_cast<LinearBlockRecord *>(made.back()->typeRecord);
    ASSERT_EQ(r->numerator.count, 2);
    ASSERT_EQ(r->denominator.count, 2);
    EXPECT_EQ(r->numerator.values[1], 1);
    EXPECT_EQ(r->denominator.values[1], 10);
    EXPECT_EQ(r->gain, 5);
}

} // namespace
