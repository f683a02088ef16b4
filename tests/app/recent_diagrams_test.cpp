// The second recent-diagram list through the started program: diagrams
// opened go to its front in the File menu after Close, an entry's prompt is
// the diagram's title, choosing one opens it and moves it to the front, the
// list keeps eight, and a batch run leaves it alone.
#include "shell_test_env.h"

#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/recent_diagrams.h"
#include "tarnis32/model/settings_file.h"

#include <QMenu>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using shelltest::Args;

class RecentDiagramsTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    void start(std::vector<std::string> words) {
        args = std::make_unique<Args>(std::move(words));
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    // A diagram of one block whose title is title.
    std::string diagram(const std::string &name, const std::string &title) {
        fs::path path = work / name;
        std::ofstream(path) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPO=\"" << title
                            << "\"\nN.1=\"const\"(1)@16x16\nG.0=1,\ncEOF\n";
        return path.string();
    }
    // The File popup's items after Close, up to the next separator.
    QStringList recentItems() {
        QMenu *file = app->mainFrame()->popup("&File");
        QStringList texts;
        bool after = false;
        for (QAction *action : file->actions()) {
            if (after && action->isSeparator()) break;
            if (after) texts << QString("%1 %2").arg(action->data().toInt()).arg(action->text());
            if (action->data().toInt() == ID_FILE_CLOSE) after = true;
        }
        return texts;
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(RecentDiagramsTest, OpenedDiagramsFillTheListAndAnEntryOpensAgain) {
    std::string first = diagram("first.tnx", "The first model"), second = diagram("second & co.tnx", "");
    start({"-nb", first});
    EXPECT_EQ(recentDiagrams(), (std::vector<std::string>{first}));
    ASSERT_TRUE(openDocumentByName(second.c_str()));
    EXPECT_EQ(recentDiagrams(), (std::vector<std::string>{second, first}));
    // Numbered items after Close; a long path is shortened in its middle and
    // an '&' of the name shows as itself.
    QStringList items = recentItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].startsWith("80 &1 /")) << items[0].toStdString();
    EXPECT_TRUE(items[0].endsWith("/second && co.tnx")) << items[0].toStdString();
    EXPECT_TRUE(items[1].startsWith("81 &2 /")) << items[1].toStdString();
    EXPECT_TRUE(items[1].endsWith("/first.tnx")) << items[1].toStdString();
    EXPECT_LE(items[0].size(), 6 + 60 + 1); // "80 &1 ", 60 shown, the doubled &
    char key[300] = {};
    readIniString("File2", key, sizeof key);
    EXPECT_EQ(std::string(key), first);
    // The prompt is the diagram's title; a diagram without one a blank.
    QMenu *file = app->mainFrame()->popup("&File");
    for (QAction *action : file->actions()) {
        if (action->data().toInt() == 81) {
            EXPECT_EQ(app->mainFrame()->menuPrompt(action), "The first model");
        }
        if (action->data().toInt() == 80) {
            EXPECT_EQ(app->mainFrame()->menuPrompt(action), " ");
        }
    }
    // Choosing the second entry opens it and puts it first.
    EXPECT_EQ(app->mainFrame()->OnCommand(81), 1);
    EXPECT_EQ(recentDiagrams(), (std::vector<std::string>{first, second}));

    // Eight at most, the oldest going.
    for (int i = 0; i < 8; ++i) addRecentDiagram(diagram("d" + std::to_string(i) + ".tnx", ""));
    std::vector<std::string> list = recentDiagrams();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front(), (work / "d7.tnx").string());
    EXPECT_EQ(list.back(), (work / "d0.tnx").string());
    EXPECT_EQ(recentItems().size(), 8);
    // An empty entry's command has no handler.
    EXPECT_TRUE(app->mainFrame()->hasCommandHandler(87));
}

TEST_F(RecentDiagramsTest, AMissingDiagramIsReportedAndABatchRunLeavesTheListAlone) {
    std::string gone = (work / "gone.tnx").string();
    start({"-nb"});
    addRecentDiagram(gone);
    EXPECT_FALSE(app->mainFrame()->hasCommandHandler(81));
    boxes.clear();
    EXPECT_EQ(app->mainFrame()->OnCommand(80), 1);
    EXPECT_FALSE(boxes.empty()); // the open failed and said so
    app.reset();

    std::string model = diagram("batch.tnx", "");
    start({"-b", "-re", model});
    EXPECT_EQ(recentDiagrams(), (std::vector<std::string>{gone}));
}

} // namespace
