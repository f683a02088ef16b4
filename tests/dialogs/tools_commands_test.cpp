// The frame's tools commands in the started program: the look-up table
// wizard's buttons and the map block it gives the view, Matcom with a
// stand-in compiler, Save As Metafile's SVG files and the commands' states.
#include "app/shell_test_env.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/property_sheet.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/tools_commands.h"
#include "tarnis32/dialogs/tools_wizards.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/settings_file.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QWizard>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using shelltest::Args;

// Binary mode hands the bytes over unchanged. A file that cannot be opened reads as an empty
// string, so a missing file shows up as a failed comparison in the test.
std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the whole program for each test. A test calls start() first, queues what the user does in
// the coming dialog with onModal(), then sends the command through the frame and looks at the
// view, the settings or the files left behind.
class ToolsCommandsTest : public shelltest::ShellTest {
  protected:
    // The responder goes first because the tests' lambdas hold references to their own locals,
    // which are gone by now. The debug level is global and would carry over into the next test.
    // The program is destroyed before the base class takes its environment down.
    void TearDown() override {
        setFileDialogResponder(nullptr);
        simSettings.debugLevel = 0;
        app.reset();
        ShellTest::TearDown();
    }
    // A failed ASSERT here leaves only start(), not the test that called it. The arguments are
    // kept in a member so that the array given to the program lives as long as the program.
    void start() {
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    CMainFrame *frame() { return app->mainFrame(); }
    // The Tools menu item as the user sees it.
    bool enabled(int id) {
        // The states are refreshed first, since the action would otherwise show what held at the
        // last update. An id without an action counts as disabled.
        frame()->updateCommandStates();
        QList<QAction *> actions = frame()->actionsOf(id);
        return !actions.isEmpty() && actions.first()->isEnabled();
    }
    static void onModal(std::function<void(QWidget *)> act) {
        // Must be called before the command that opens the dialog. The command blocks in the
        // dialog's own event loop, and that loop fires the zero timer and so runs act. If no modal
        // window is up by then, the ASSERT ends the lambda and act is not run.
        QTimer::singleShot(0, [act] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            act(modal);
        });
    }
    // Types a data file name into the first page as a user does.
    static void typeDataFile(QWidget *wizard, const std::string &name) {
        auto *edit = wizard->findChild<QLineEdit *>("1589");
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(name));
        // setText() alone emits textChanged but not textEdited, which Qt keeps for the user's
        // typing, so the signal is sent by hand.
        emit edit->textEdited(edit->text());
    }
    static bool nextEnabled(QWizard *wizard) { return wizard->button(QWizard::NextButton)->isEnabled(); }
    // Declared before app: members are destroyed in reverse order, so the arguments outlast the
    // program.
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(ToolsCommandsTest, LookUpTableWizardGivesTheViewAMapBlockWithBothFlags) {
    start();
    // Three kinds of input: a file that exists but holds nothing, one with three rows of pairs,
    // and further down missing.map, which is never created.
    fs::path empty = work / "empty.map", table = work / "table.map";
    std::ofstream(empty).close();
    std::ofstream(table) << "0 0\n1 2\n2 4\n";
    ASSERT_TRUE(enabled(ID_LOOKUP_TABLE));
    // Filled inside the dialog and compared after the command has returned, so one comparison
    // covers all four steps.
    std::vector<bool> nextStates;
    onModal([&](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->windowTitle(), "Fitwright");
        nextStates.push_back(nextEnabled(wizard)); // no file yet
        typeDataFile(wizard, empty.string());
        nextStates.push_back(nextEnabled(wizard)); // a file without data
        typeDataFile(wizard, (work / "missing.map").string());
        nextStates.push_back(nextEnabled(wizard));
        typeDataFile(wizard, table.string());
        nextStates.push_back(nextEnabled(wizard));
        wizard->next();
        // Both boxes start checked; the user clears them.
        for (const char *id : {"1591", "1592"}) {
            auto *box = wizard->currentPage()->findChild<QAbstractButton *>(id);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isChecked());
            // Clearing a box turns the matching DBB_NO_ flag on, so two cleared boxes must give
            // both bits in the record.
            box->click();
        }
        wizard->next();
        wizard->next();
        EXPECT_TRUE(wizard->button(QWizard::FinishButton)->isEnabled());
        wizard->button(QWizard::FinishButton)->click();
    });
    EXPECT_EQ(frame()->OnCommand(ID_LOOKUP_TABLE), 1);
    // Next opens only for the last name, the table with data; no name, an empty file and a missing
    // file each keep it shut.
    EXPECT_EQ(nextStates, (std::vector<bool>{false, false, false, true}));
    CTarnisvcView *view = getCanvasView();
    ASSERT_NE(view, nullptr);
    Node *map = view->m_pPlacingNode;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(view->m_nMouseMode, 1);
    ASSERT_NE(map->name, nullptr);
    EXPECT_EQ(std::string(map->name), table.string());
    auto *record = static_cast<DataBlockRecord *>(map->typeRecord);
    ASSERT_NE(record, nullptr);
    // The mask leaves the other bits of optionsB out of the comparison, and both masked bits must
    // be set.
    EXPECT_EQ(record->optionsB & (DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION),
              DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION);
}

TEST_F(ToolsCommandsTest, CancelMakesNoBlock) {
    start();
    onModal([](QWidget *modal) { qobject_cast<QWizard *>(modal)->reject(); });
    // The command returns 1 after a cancel too, so only the missing node to place tells the two
    // outcomes apart.
    EXPECT_EQ(frame()->OnCommand(ID_LOOKUP_TABLE), 1);
    EXPECT_EQ(getCanvasView()->m_pPlacingNode, nullptr);
}

TEST_F(ToolsCommandsTest, MatcomRunsTheCompilerWithTheModuleAndListsItsLibraryOnce) {
    start();
    // The name is what follows the last '/' or '\\', less its last extension: "my.filter.m" keeps
    // its first point and gives "my.filter". A path that ends in a separator has no name left.
    EXPECT_EQ(matcomModuleName("/home/me/models/my.filter.m"), "my.filter");
    EXPECT_EQ(matcomModuleName("C:\\old\\plant.m"), "plant");
    EXPECT_EQ(matcomModuleName("/home/me/models/"), "");

    // Only the Directories section names the Matcom folder: greyed.
    fs::path tools = work / "matcom tools";
    fs::create_directories(tools);
    programProfile().writeString("Directories", "matcomDir", tools.string().c_str());
    EXPECT_FALSE(enabled(ID_MATCOM));
    writeIniString("matcomDir", tools.string().c_str());
    EXPECT_TRUE(enabled(ID_MATCOM));

    // The stand-in compiler records its arguments and makes the library.
    fs::path log = work / "clmatcom.log";
    {
        // The inner block closes the stream, so the whole script is on disk before it is run.
        std::ofstream script(tools / "clmatcom");
        // Each argument goes to the log on its own line in brackets, so a name split at its spaces
        // would show as several lines. The library is made beside the script, named from the first
        // argument.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '" << log.string()
               << "'; done\ntouch \"$(dirname \"$0\")/lib$1.so\"\n";
    }
    fs::permissions(tools / "clmatcom", fs::perms::owner_all);
    writeIniString("addons70", "first.so");
    // The name holds a space and a ';' to show that it reaches the compiler as one argument and is
    // not read by a shell. Compiling twice gives two log lines but must give one entry in the
    // list.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(compileMatcomModule("my plant; rm -rf x"), 1);
    EXPECT_EQ(readText(log), "[my plant; rm -rf x]\n[my plant; rm -rf x]\n");
    char addons[4097] = {};
    readIniString("addons70", addons, sizeof addons);
    // The new library is added after a comma with its full path, and the entry already there stays
    // first.
    EXPECT_EQ(std::string(addons), "first.so," + (tools / "libmy plant; rm -rf x.so").string());

    // A compilation that makes nothing leaves the list alone.
    fs::remove(tools / "clmatcom");
    // With the compiler gone no library can appear, so the result is 0.
    EXPECT_EQ(compileMatcomModule("other"), 0);
    readIniString("addons70", addons, sizeof addons);
    EXPECT_EQ(std::string(addons), "first.so," + (tools / "libmy plant; rm -rf x.so").string());
}

TEST_F(ToolsCommandsTest, MatcomWithoutAFileSaysSoAndAMissingFileIsNamed) {
    start();
    writeIniString("matcomDir", work.string().c_str());
    fs::path missing = work / "nowhere" / "plant.m";
    // Answers the file dialog at once with a path whose folder was never created.
    setFileDialogResponder([&](const FileDialogRequest &) { return missing.string(); });
    onModal([&](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->windowTitle(), "Matcom compile");
        // "&Select .m File..." with a file that is not there.
        auto *select = wizard->currentPage()->findChild<QAbstractButton *>("1221");
        ASSERT_NE(select, nullptr);
        select->click();
        auto *edit = wizard->currentPage()->findChild<QLineEdit *>("1595");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), missing.string());
        // An empty name does not shut Next; it is reported only later, as the second message.
        edit->clear();
        ASSERT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    // Drops messages from the start of the program. The queued lambda has not run yet, so its
    // messages are all kept.
    boxes.clear();
    EXPECT_EQ(frame()->OnCommand(ID_MATCOM), 1);
    std::vector<std::string> texts;
    for (const auto &box : boxes) texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{missing.string() + " does not exist", "No file specified"}));
}

TEST_F(ToolsCommandsTest, SaveAsMetafileWritesSvgAndNumberedFilesWhenDebugging) {
    start();
    // The number goes before the extension of the last path part. In "/a.b/pic" the point belongs
    // to the folder, so the 2 is simply added at the end.
    EXPECT_EQ(numberedMetafileName("/a/b/pic.svg", 0), "/a/b/pic0.svg");
    EXPECT_EQ(numberedMetafileName("/a.b/pic", 2), "/a.b/pic2");
    std::vector<FileDialogRequest> asked;
    fs::path target = work / "out" / "picture.svg";
    fs::create_directories(target.parent_path());
    setFileDialogResponder([&](const FileDialogRequest &r) {
        // Copied, because the request is looked at after the dialog call is over.
        asked.push_back(r);
        return target.string();
    });
    ASSERT_TRUE(enabled(ID_SAVE_METAFILE));
    EXPECT_EQ(frame()->OnCommand(ID_SAVE_METAFILE), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Tarnis Save To MetaFile");
    EXPECT_EQ(asked[0].initialName, "my model.svg");
    EXPECT_TRUE(asked[0].flags & OFN_OVERWRITEPROMPT);
    std::string svg = readText(target);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // The next save opens in the folder of the last one.
    simSettings.debugLevel = 1;
    EXPECT_EQ(frame()->OnCommand(ID_SAVE_METAFILE), 1);
    ASSERT_EQ(asked.size(), 2u);
    // The slash is added because std::filesystem compares "out" and "out/" as different paths.
    EXPECT_EQ(fs::path(asked[1].directory), fs::path(target.parent_path().string() + "/"));
    // With the debug level at 1 the save also leaves a numbered file, starting at 0, beside the
    // name chosen.
    EXPECT_TRUE(fs::exists(work / "out" / "picture0.svg"));
}

TEST_F(ToolsCommandsTest, ModelFittingReadsTheResultIntoATransferFunctionToPlace) {
    start();
    EXPECT_FALSE(enabled(ID_MODEL_FITTING)); // no fitting program set up
    fs::path program = work / "fit.sh", result = work / "fit result.m";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '[2]\\n[1 3]\\n' > '" << result.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    // A path that is set but leads to no file keeps the command greyed.
    writeIniString("FITWRIGHT_PATH", (work / "missing.sh").string().c_str());
    EXPECT_FALSE(enabled(ID_MODEL_FITTING));
    writeIniString("FITWRIGHT_PATH", program.string().c_str());
    writeIniString("FITWRIGHT_RESULT_FILE", result.string().c_str());
    ASSERT_TRUE(enabled(ID_MODEL_FITTING));
    onModal([&](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        ASSERT_NE(wizard, nullptr);
        typeDataFile(wizard, (work / "measured.dat").string());
        wizard->button(QWizard::FinishButton)->click();
    });
    EXPECT_EQ(frame()->OnCommand(ID_MODEL_FITTING), 1);
    Node *block = getCanvasView()->m_pPlacingNode;
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->genInfo, nullptr);
    EXPECT_EQ(std::string(block->genInfo->name), "transferFunction");
}

} // namespace
