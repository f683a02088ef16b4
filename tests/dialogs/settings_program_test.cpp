// The settings dialogs inside the started program, as a user meets them:
// View > Tool Bars... hides an unchecked bar, and the Simulation Properties
// sheet shows and changes the opened diagram's settings.
#include "app/shell_test_env.h"

#include "platform/ui/property_sheet.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/sim_properties.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/sim_settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

namespace {

using shelltest::Args;

class SettingsProgramTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    bool start() {
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        return app->InitInstance();
    }
    // The user's hand on the next modal window.
    static void onModal(std::function<void(QWidget *)> act) {
        QTimer::singleShot(0, [act] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            act(modal);
        });
    }
    static QPushButton *button(QWidget *window, const QString &text) {
        for (auto *b : window->findChildren<QPushButton *>())
            if (b->text() == text) return b;
        return nullptr;
    }
    std::vector<bool> barsShown() {
        std::vector<bool> shown;
        for (int i = 0; i < 9; ++i)
            shown.push_back(app->mainFrame()->toolBar(i) &&
                            app->mainFrame()->toolBar(i)->isVisible());
        return shown;
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// The start-up reads the preferences; a first start writes the keys, a
// batch run leaves the profile as it is.
TEST_F(SettingsProgramTest, FirstStartWritesThePreferenceKeysButABatchRunDoesNot) {
    std::filesystem::remove(work / "tarnis.ini");
    ASSERT_TRUE(start());
    IniProfile check((work / "tarnis.ini").string());
    EXPECT_EQ(check.getString("Tarnis", "stateFlags"), "823");
    EXPECT_EQ(check.getString("Tarnis", "cxRadius"), "0.5");
    EXPECT_EQ(simSettings.notifySimEnd, 1);
    app.reset();

    setIniPath((work / "batch.ini").string());
    args =
        std::make_unique<Args>(std::vector<std::string>{"-b", "-re", shelltest::fixtureDiagram()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(IniProfile((work / "batch.ini").string()).getString("Tarnis", "stateFlags"), "");
}

TEST_F(SettingsProgramTest, ToolBarsDialogHidesTheUncheckedBarAndCancelKeepsThemAll) {
    ASSERT_TRUE(start());
    CMainFrame *frame = app->mainFrame();
    ASSERT_TRUE(frame->hasCommandHandler(656));
    std::vector<bool> before = barsShown();
    ASSERT_TRUE(before[0]);
    onModal([](QWidget *dialog) {
        for (auto *box : dialog->findChildren<QCheckBox *>())
            if (box->text() == "&Main") box->click();
        button(dialog, "OK")->click();
    });
    EXPECT_EQ(frame->OnCommand(656), 1);
    std::vector<bool> after = barsShown();
    EXPECT_FALSE(after[0]);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << i;

    onModal([](QWidget *dialog) {
        for (auto *box : dialog->findChildren<QCheckBox *>())
            box->click();
        button(dialog, "Cancel")->click();
    });
    frame->OnCommand(656);
    EXPECT_EQ(barsShown(), after);
}

TEST_F(SettingsProgramTest, SimulationPropertiesShowTheOpenDiagramsRange) {
    ASSERT_TRUE(start());
    double end = simSettings.endTime;
    std::string shownEnd;
    onModal([&](QWidget *modal) {
        auto *sheet = dynamic_cast<tn::ui::PropertySheet *>(modal);
        ASSERT_NE(sheet, nullptr);
        sheet->setCurrentPage(0);
        tn::ui::DlgHandle *range = simPropertiesPage(0)->handle();
        shownEnd = range->itemText(111);
        range->setItemText(111, "42");
        button(sheet, "OK")->click();
    });
    EXPECT_EQ(runSimPropertiesSheet(), IDOK);
    char text[32];
    std::snprintf(text, sizeof text, "%g", end);
    EXPECT_EQ(shownEnd, text);
    EXPECT_EQ(simSettings.endTime, 42);
}

// The view's commands open the sheets: Simulation Properties (212) and
// Preferences (233); OK marks the diagram modified, Cancel leaves it as it was.
TEST_F(SettingsProgramTest, TheViewsSettingsCommandsOpenTheSheets) {
    ASSERT_TRUE(start());
    CMainFrame *frame = app->mainFrame();
    for (int id : {212, 233}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(frame->hasCommandHandler(id));
        diagramModified = false;
        QString caption;
        onModal([&](QWidget *modal) {
            caption = modal->windowTitle();
            button(modal, "Cancel")->click();
        });
        EXPECT_EQ(frame->OnCommand(id), 1);
        EXPECT_EQ(caption, id == 212 ? "Simulation Properties" : "Preferences");
        EXPECT_FALSE(diagramModified);
        onModal([&](QWidget *modal) { button(modal, "OK")->click(); });
        EXPECT_EQ(frame->OnCommand(id), 1);
        EXPECT_TRUE(diagramModified);
    }
    // An autosave interval of 0 is shown as 5.
    simSettings.autosaveMinutes = 0;
    onModal([&](QWidget *modal) { button(modal, "Cancel")->click(); });
    frame->OnCommand(233);
    EXPECT_EQ(simSettings.autosaveMinutes, 5);
}

// File > Diagram Information... goes through the frame's command to the
// dialog: the opened diagram's file and block count show, and OK keeps a
// new title and marks the diagram modified.
TEST_F(SettingsProgramTest, DiagramInformationOpensFromTheFileMenuAndKeepsTheTitle) {
    ASSERT_TRUE(start());
    CMainFrame *frame = app->mainFrame();
    ASSERT_TRUE(frame->hasCommandHandler(113));
    diagramModified = false;
    QString caption, file;
    onModal([&](QWidget *modal) {
        caption = modal->windowTitle();
        auto edits = modal->findChildren<QLineEdit *>();
        ASSERT_FALSE(edits.isEmpty());
        edits.front()->setText("Renamed run");
        for (auto *label : modal->findChildren<QLabel *>())
            if (label->text().endsWith(".tnx")) file = label->text();
        button(modal, "OK")->click();
    });
    EXPECT_EQ(frame->OnCommand(113), 1);
    EXPECT_EQ(caption, "Diagram Information");
    EXPECT_FALSE(file.isEmpty()) << "the diagram's file is named";
    EXPECT_STREQ(simSettings.title, "Renamed run");
    EXPECT_TRUE(diagramModified);
}

} // namespace
