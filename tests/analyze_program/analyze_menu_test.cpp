// The program started as a user starts it, the frequency-analysis add-on
// loaded from the plug-in folder: the Analyze menu stands at position 4
// with its items in order, and its commands reach the add-on.
#include "app/shell_test_env.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <fstream>
#include <memory>
#include <string>

namespace {

using shelltest::Args;

class AnalyzeMenuTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    CMainFrame *start() {
        writeIni(std::string("[Tarnis]\npluginDirs=") + TN_PLUGIN_DIR + "\n");
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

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

} // namespace
