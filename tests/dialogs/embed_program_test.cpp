// The right click on an embed block and on a plot inside the started
// program: in Display Mode an embed shows the panel of its inner compound,
// in edit mode the inner compound is handled as a compound (its panel, or
// it opens) and an embed with no diagram read offers its Embed Properties;
// a plot's sheet marks the diagram modified only when it was accepted; a
// button's push button goes and comes back with its images.
#include "app/shell_test_env.h"

#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/template_sheet.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <QMouseEvent>
#include <QPushButton>

#include <cstring>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

using shelltest::Args;

class EmbedProgramTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The embedded diagrams sit beside the outer one, named without a
        // folder; the program is started from another folder.
        for (const char *name : {"outer.tnx", "panel_part.tnx", "plain_part.tnx"})
            fs::copy_file(fs::path(TN_TEST_DATA) / "embed" / name, work / name);
        oldDir = fs::current_path();
        fs::create_directories(work / "elsewhere");
        fs::current_path(work / "elsewhere");
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", (work / "outer.tnx").string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        app->mainFrame()->resize(900, 700);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        tn::ui::setDialogDriver(nullptr);
        runSheetsOnFakes({});
        simSettings.viewOptions &= uint8_t(~VIEW_DISPLAY_MODE);
        app.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        fs::current_path(oldDir);
        ShellTest::TearDown();
    }
    static Node *block(int id) { return getNodeFromID(id); }
    static Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (unsigned i = 0; nodes && i < nodes->count; ++i)
            if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->name && std::strcmp(n->name, name) == 0)
                return n;
        return nullptr;
    }
    static void rightClick(Node *node, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QWidget *w = tn::ui::windowWidget(node->window);
        ASSERT_NE(w, nullptr);
        QPoint p(4, 4);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::RightButton,
                          Qt::RightButton, keys);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::RightButton,
                            Qt::NoButton, keys);
        QCoreApplication::sendEvent(w, &release);
        QCoreApplication::processEvents();
    }
    // Every dialog that opens is recorded; the first gets the step.
    void drive(std::function<void(tn::ui::QtDlgHandle &)> step) {
        auto first = std::make_shared<bool>(true);
        tn::ui::setDialogDriver([this, step, first](tn::ui::QtDlgHandle &d) {
            titles.push_back(d.caption());
            if (*first && step) {
                *first = false;
                step(d);
            } else {
                d.end(IDCANCEL);
            }
        });
    }
    // The panel's one dialog constant set to a value and accepted.
    void typeSpeed(const char *value) {
        drive([value](tn::ui::QtDlgHandle &d) {
            EXPECT_EQ(d.itemText(614), "Speed:");
            d.setItemText(1602, value);
            d.command(IDOK);
        });
    }
    static double speed() { return static_cast<DialogConstantRecord *>(named("Speed")->typeRecord)->value; }
    fs::path oldDir;
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    std::vector<std::string> titles;
};

// An embedded diagram named without a folder is the one beside the file
// that names it, at every depth: here one in a subfolder that embeds its
// neighbour.
TEST_F(EmbedProgramTest, EmbeddedFilesAreFoundBesideTheFileThatNamesThem) {
    fs::create_directories(work / "sub");
    fs::copy_file(work / "plain_part.tnx", work / "sub" / "leaf.tnx");
    std::ofstream(work / "sub" / "middle.tnx") << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=2\n"
                                                  "N.1=\"Compound\"@16x16\nn=\"middle part\"\n"
                                                  "N.2=\"embed\"@16x16\nEp=0\nEr=1\nEn=\"leaf.tnx\"\n"
                                                  "G.0=1,\nG.1=2,\ncEOF\n";
    std::ofstream(work / "nested.tnx") << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=1\n"
                                          "N.1=\"embed\"@16x32\nEp=0\nEr=1\nEn=\"sub/middle.tnx\"\n"
                                          "G.0=1,\ncEOF\n";
    app.reset();
    boxes.clear();
    args = std::make_unique<Args>(std::vector<std::string>{"-nb", (work / "nested.tnx").string()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    EXPECT_NE(named("middle part"), nullptr);
    EXPECT_NE(named("inside"), nullptr); // the leaf's constant
}

TEST_F(EmbedProgramTest, InDisplayModeAnEmbedShowsItsInnerPanelOnly) {
    ASSERT_NE(embeddedRoot(block(2)), nullptr);
    ASSERT_EQ(embeddedRoot(block(3)), nullptr);
    ASSERT_NE(embeddedRoot(block(1)), nullptr);
    EXPECT_STREQ(embeddedRoot(block(1))->name, "panel part");
    simSettings.viewOptions |= VIEW_DISPLAY_MODE;
    Node *shown = getCurrentCompound();
    typeSpeed("12.5");
    rightClick(block(1));
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_NE(titles[0].find(" Properties"), std::string::npos);
    EXPECT_EQ(speed(), 12.5);

    // No panel and no diagram read: nothing opens, the level stays.
    titles.clear();
    rightClick(block(2));
    rightClick(block(3));
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(getCurrentCompound(), shown);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EmbedProgramTest, InEditModeTheInnerCompoundIsHandledAsACompound) {
    typeSpeed("3");
    rightClick(block(1));
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(speed(), 3);

    // No diagram read: the Embed Properties, to choose its file.
    titles.clear();
    drive(nullptr);
    rightClick(block(3));
    EXPECT_EQ(titles, std::vector<std::string>{"Embed Properties"});

    // No panel: the inner compound opens.
    titles.clear();
    rightClick(block(2));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(getCurrentCompound(), embeddedRoot(block(2)));
}

TEST_F(EmbedProgramTest, APlotMarksTheDiagramModifiedOnlyWhenItsSheetWasAccepted) {
    Node *plot = block(4);
    for (bool display : {false, true}) {
        SCOPED_TRACE(display ? "Display Mode" : "edit mode");
        if (display) simSettings.viewOptions |= VIEW_DISPLAY_MODE;
        int sheets = 0;
        runSheetsOnFakes([&](FakeSheet &s) {
            ++sheets;
            s.cancel();
        });
        diagramModified = false;
        rightClick(plot);
        EXPECT_EQ(sheets, 1);
        EXPECT_FALSE(diagramModified);

        runSheetsOnFakes([&](FakeSheet &s) {
            ++sheets;
            s.ok();
        });
        rightClick(plot);
        EXPECT_EQ(sheets, 2);
        EXPECT_TRUE(diagramModified);
    }
}

TEST_F(EmbedProgramTest, AButtonGivenImagesDropsItsPushButtonAndGetsItBackWithout) {
    Node *button = block(5);
    QWidget *w = tn::ui::windowWidget(button->window);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->findChild<QPushButton *>(), nullptr);
    const std::string bmp = std::string(TN_TEST_DATA) + "/fuzz/fuzz_bitmap_file/true_24bit.bmp";
    drive([&](tn::ui::QtDlgHandle &d) {
        d.checkButton(1658, BST_CHECKED);
        d.command(1658);
        d.setItemText(1660, bmp);
        d.command(IDOK);
    });
    rightClick(button, Qt::ControlModifier);
    ASSERT_EQ(titles.size(), 1u);
    ASSERT_TRUE(nodeHasImage(button));
    EXPECT_EQ(w->findChild<QPushButton *>(), nullptr);

    drive([](tn::ui::QtDlgHandle &d) {
        d.checkButton(1658, BST_UNCHECKED);
        d.command(1658);
        d.command(IDOK);
    });
    rightClick(button, Qt::ControlModifier);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_FALSE(nodeHasImage(button));
    EXPECT_NE(w->findChild<QPushButton *>(), nullptr);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
