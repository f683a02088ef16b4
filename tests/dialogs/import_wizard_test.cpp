// The Simulink import wizard in the started program, the model read through
// the Simulink filter built for the program: its steps and buttons, the
// refusals that keep step 1, the filter's four numbers, Back then Next and
// Cancel leaving no copy behind, and the current directory left alone.
#include "app/shell_test_env.h"

#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/import_wizard.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/sim_settings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWizard>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using shelltest::Args;

// Two blocks no converter makes (placeholders), wired; the stop time comes
// from the workspace script, the solver is stiff.
const char *const kModel = R"mdl(Model {
  Name "pump"
  Version 5.0
  Solver ode23tb
  StopTime "stop"
  System {
    Name "pump"
    Block {
      BlockType Unmade
      Name "Valve"
      Position [20, 40, 50, 70]
    }
    Block {
      BlockType Unmade
      Name "Tank"
      Position [100, 40, 130, 70]
    }
    Line {
      SrcBlock "Valve"
      SrcPort 1
      DstBlock "Tank"
      DstPort 1
    }
  }
}
)mdl";

// Returns the whole file as one string, byte for byte. A file that does not exist or cannot be
// opened gives an empty string, and the polling loop for the viewer's output relies on that.
std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with an import model in the test's own folder. SetUp writes the model and its
// workspace script, start brings the program up with the filter, and runImport issues command 622
// while a callback plays the user in the modal wizard. The message boxes the program raises are
// read from boxes, and answer is what they get back.
class ImportWizardTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        // The base class comes first because work, the folder the three paths lie in, belongs to
        // it.
        ShellTest::SetUp();
        model = work / "pump.mdl";
        script = work / "pump_vars.m";
        // Only the name is set here. As no log exists yet, an import that names it is not asked
        // about overwriting.
        log = work / "pump.log";
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the program reads it.
        std::ofstream(model) << kModel;
        std::ofstream(script) << "stop = 12;\n";
    }
    void TearDown() override {
        // The program goes before the base class takes its surroundings down; left to the member's
        // destructor it would outlive them.
        app.reset();
        ShellTest::TearDown();
    }
    // Writes the ini file first and then starts the program, so the settings stand before
    // InitInstance runs. moreIni lands at the end of the [Tarnis] section and must therefore be
    // complete "key=value" lines.
    void start(const std::string &moreIni = "") {
        // The program's filter, none of its add-ons (this program does not host them).
        writeIni("[Tarnis]\npluginDirs=" TN_PROGRAM_PLUGINS "\naddons70=\n" + moreIni);
        // The arguments are a member so that they outlive this function. They are declared before
        // app, which makes them go after it on destruction.
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        // Command 622 being enabled is the sign that a filter for Simulink models was found;
        // without it the other steps would have no wizard to drive.
        ASSERT_TRUE(app->mainFrame()->isCommandEnabled(622)) << "the filter did not load";
    }
    // Runs the import command; act drives the wizard and the wizard is
    // cancelled afterwards should act leave it open.
    int runImport(std::function<void(QWizard *)> act) {
        // The command does not return while the modal wizard is open, so the driver has to be
        // queued beforehand. The timer fires once the wizard's own event loop runs. act is copied
        // into the lambda and does not depend on the caller's argument.
        QTimer::singleShot(0, [act] {
            auto *wizard = qobject_cast<QWizard *>(QApplication::activeModalWidget());
            if (!wizard) {
                ADD_FAILURE() << "no wizard";
                return;
            }
            act(wizard);
            // A wizard still open here would keep OnCommand from returning and hang the test.
            if (wizard->isVisible()) wizard->reject();
        });
        return app->mainFrame()->OnCommand(622);
    }
    // Fields carry their control id in decimal as object name. The search covers the current page
    // only, so an id of step 2 gives null until next() has got there.
    static QLineEdit *edit(QWizard *wizard, int id) {
        return wizard->currentPage()->findChild<QLineEdit *>(QString::number(id));
    }
    // Types into the three fields of step 1 and must run while that page is current. An empty
    // string leaves the field blank, as for an import without a script.
    void fillStepOne(QWizard *wizard, const std::string &modelPath, const std::string &logPath,
                     const std::string &scriptPath) {
        edit(wizard, 1631)->setText(QString::fromStdString(modelPath));
        edit(wizard, 1632)->setText(QString::fromStdString(logPath));
        edit(wizard, 1638)->setText(QString::fromStdString(scriptPath));
    }
    // A button counts as offered only when it is both visible and enabled; a greyed one does not.
    static bool shown(QWizard *wizard, QWizard::WizardButton which) {
        QAbstractButton *b = wizard->button(which);
        return b->isVisible() && b->isEnabled();
    }

    fs::path model, script, log;
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(ImportWizardTest, StepsShowTheirButtonsAndTheFiltersNumbersAndFinishPlacesTheBlocks) {
    start();
    fs::path viewer = work / "viewer.sh", viewed = work / "viewed.txt";
    // This viewer writes its first argument to a file, which shows afterwards which log the
    // program asked it to open. The single quotes keep a path with blanks in one piece.
    std::ofstream(viewer) << "#!/bin/sh\necho \"$1\" > '" << viewed.string() << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
    const char *oldVisual = std::getenv("VISUAL");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string keepVisual = oldVisual ? oldVisual : "";
    setenv("VISUAL", viewer.c_str(), 1);
    fs::path cwd = fs::current_path();
    int before = getCurrentNodeCount();
    // Cleared so that a set flag at the end can only come from the import.
    diagramModified = false;
    struct Seen {
        std::string title, step1, step2, version, created, partial, unsupported, message;
        bool step1Buttons = false, step2Buttons = false;
    } seen;
    // The callback mostly gathers what the pages show and the comparisons follow once the wizard
    // has closed. The command must answer 1 after Finish.
    EXPECT_EQ(runImport([&](QWizard *wizard) {
                  seen.title = wizard->windowTitle().toStdString();
                  seen.step1 = wizard->currentPage()->title().toStdString();
                  seen.step1Buttons = shown(wizard, QWizard::NextButton) && !shown(wizard, QWizard::BackButton) &&
                                      !wizard->button(QWizard::FinishButton)->isVisible();
                  fillStepOne(wizard, model.string(), log.string(), script.string());
                  // Leaving step 1 is what runs the import, so the numbers on the next page are
                  // already those of the model.
                  wizard->next();
                  seen.step2 = wizard->currentPage()->title().toStdString();
                  seen.step2Buttons = shown(wizard, QWizard::BackButton) && shown(wizard, QWizard::FinishButton) &&
                                      !wizard->button(QWizard::NextButton)->isVisible();
                  seen.version = edit(wizard, 1635)->text().toStdString();
                  seen.created = edit(wizard, 1637)->text().toStdString();
                  seen.partial = edit(wizard, 1634)->text().toStdString();
                  seen.unsupported = edit(wizard, 1633)->text().toStdString();
                  EXPECT_TRUE(edit(wizard, 1633)->isReadOnly());
                  seen.message = wizard->currentPage()->findChild<QLabel *>("1640")->text().toStdString();
                  // Opens the log in the viewer named by VISUAL; this has to come before Finish,
                  // which closes the page.
                  wizard->currentPage()->findChild<QAbstractButton *>("1636")->click();
                  wizard->button(QWizard::FinishButton)->click();
              }),
              1);
    EXPECT_EQ(seen.title, "Simulink Diagram Import Wizard");
    EXPECT_EQ(seen.step1, "Simulink File Import Step 1 of 2: Model Specification");
    EXPECT_EQ(seen.step2, "Simulink File Import Step 2 of 2: Results");
    EXPECT_TRUE(seen.step1Buttons);
    EXPECT_TRUE(seen.step2Buttons);
    EXPECT_EQ(seen.version, "5");
    EXPECT_EQ(seen.created, "0");
    EXPECT_EQ(seen.partial, "0");
    // Valve and Tank are both of type Unmade, hence two unsupported blocks and none created or
    // partly converted.
    EXPECT_EQ(seen.unsupported, "2");
    EXPECT_EQ(seen.message, "The Simulink model pump has been translated to Tarnis. Click on the Finish button "
                            "below to place the translated model into your Tarnis workspace.");
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    // The log named in step 1 is the one written and viewed.
    EXPECT_NE(readText(log).find("Blocks converted: 0, partially converted: 0, placeholders: 2"),
              std::string::npos);
    std::string got;
    // The viewer is a process of its own and may finish later than the wizard. The loop waits up
    // to 200 times 10 ms, two seconds, and stops at the first text it finds.
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = readText(viewed);
    }
    EXPECT_EQ(got, log.string() + "\n");
    if (oldVisual)
        setenv("VISUAL", keepVisual.c_str(), 1);
    else
        unsetenv("VISUAL");
    // The script set the stop time; the two blocks follow the mouse.
    EXPECT_EQ(simSettings.endTime, 12);
    // The workspace script's path must not stay in the program's environment once the import is
    // over.
    EXPECT_EQ(std::getenv(TNX_MDL_WORKSPACE_SCRIPT), nullptr);
    EXPECT_EQ(listCount(getNewNodes()), 2u);
    EXPECT_GT(getCurrentNodeCount(), before);
    EXPECT_TRUE(diagramModified);
    EXPECT_EQ(fs::current_path(), cwd);
}

// Each case fills step 1, presses Next and expects exactly one message box. The accepted overwrite
// stands last because it replaces the log whose old text the other cases check.
TEST_F(ImportWizardTest, AMissingModelOrAKeptLogStaysOnStepOne) {
    start();
    fs::path fresh = work / "fresh.log";
    std::ofstream(log) << "last import\n";
    int before = getCurrentNodeCount();
    struct Case {
        std::string model;
        fs::path log;
        int answer;
        std::string box;
        bool leaves;
    } cases[] = {
        {"", fresh, 0, "File '' does not exist.", false},
        {(work / "absent.mdl").string(), fresh, 0, "File '" + (work / "absent.mdl").string() + "' does not exist.",
         false},
        {model.string(), log, IDCANCEL, "Logfile '" + log.string() + "' exists. Overwrite?", false},
        {model.string(), log, IDOK, "Logfile '" + log.string() + "' exists. Overwrite?", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        boxes.clear();
        answer = c.answer;
        // Starts as true so that the refusing cases fail if the callback never ran.
        bool left = true;
        runImport([&](QWizard *wizard) {
            fillStepOne(wizard, c.model, c.log.string(), "");
            wizard->next();
            left = wizard->currentId() != 0;
        });
        EXPECT_EQ(left, c.leaves);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        // Refused, the old log stays; Cancel afterwards leaves no block.
        EXPECT_EQ(readText(log) == "last import\n", !c.leaves);
        EXPECT_EQ(getCurrentNodeCount(), before);
    }
    // An import refused for its missing model must not create the log either.
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(ImportWizardTest, BackThenNextReadsOneCopyAndCancelTakesItOut) {
    start();
    int before = getCurrentNodeCount();
    diagramModified = false;
    // The end time 3 and this method differ from what the import sets, 12 from the script and
    // METHOD_EULER + 6 for the model's solver, so both taking and restoring them show.
    simSettings.endTime = 3;
    simSettings.integrationMethod = METHOD_EULER + 3;
    std::vector<int> added;
    std::vector<bool> modified;
    std::vector<double> endTimes;
    runImport([&](QWizard *wizard) {
        fillStepOne(wizard, model.string(), log.string(), script.string());
        wizard->next();
        // Recorded after Next, after Back and after the second Next, in that order; the flag and
        // the end time are kept for the first two only.
        added.push_back(getCurrentNodeCount() - before);
        modified.push_back(diagramModified);
        endTimes.push_back(simSettings.endTime);
        EXPECT_EQ(simSettings.integrationMethod, METHOD_EULER + 6);
        wizard->back();
        added.push_back(getCurrentNodeCount() - before);
        modified.push_back(diagramModified);
        endTimes.push_back(simSettings.endTime);
        EXPECT_EQ(wizard->currentId(), 0);
        wizard->next();
        added.push_back(getCurrentNodeCount() - before);
        EXPECT_EQ(wizard->currentId(), 1);
        wizard->button(QWizard::CancelButton)->click();
    });
    ASSERT_EQ(added.size(), 3u);
    EXPECT_GT(added[0], 0);
    EXPECT_EQ(added[1], 0);
    // Equal counts mean that the second Next read the model afresh on an empty place; a copy left
    // by the first would have doubled the number.
    EXPECT_EQ(added[2], added[0]);
    EXPECT_EQ(modified, (std::vector<bool>{true, false}));
    // The model's stop time goes with its blocks.
    EXPECT_EQ(endTimes, (std::vector<double>{12, 3}));
    EXPECT_EQ(getCurrentNodeCount(), before);
    EXPECT_FALSE(diagramModified);
    EXPECT_EQ(simSettings.endTime, 3);
    EXPECT_EQ(simSettings.integrationMethod, METHOD_EULER + 3);
    EXPECT_EQ(getCanvasView()->m_pPlacingNode, nullptr);
    // The next import starts with what was entered.
    std::string shownModel;
    // The callback only looks at the field, so runImport itself cancels this second wizard.
    runImport([&](QWizard *wizard) { shownModel = edit(wizard, 1631)->text().toStdString(); });
    EXPECT_EQ(shownModel, model.string());
}

TEST_F(ImportWizardTest, TheDefaultLogIsInTheInstallDirectory) {
    // The line joins the [Tarnis] section, and the default log name is built from it.
    start("instdir=/opt/tarnis\n");
    EXPECT_EQ(defaultImportLogFile(), "/opt/tarnis/import.log");
}

} // namespace
