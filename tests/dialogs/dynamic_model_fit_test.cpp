/*
 * Runs the outside model fitting program with a script in its place, first directly and then
 * through the wizard page. The ini settings name the program and the result file, so a test writes
 * them before it starts a run. The script leaves the arguments it got in fit_args.txt, which the
 * tests read back to see how the data path arrived. The fixture gives each test a fresh folder and
 * ini file and collects message boxes. On the page, a file choice fills dataFile, and leaving the
 * page starts the fitting.
 */
#include "tarnis32/dialogs/dynamic_model_fit.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/settings_file.h"
#include "tnuser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Keeps only the latest text, so an empty said at the end means that no box was shown.
class Answering : public BatchAppServices {
  public:
    std::string said;
    int messageBox(const char *text, const char *, unsigned) override {
        said = text;
        return IDOK;
    }
};

class ModelFitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The blanks in the folder name would break a command line that splits paths at spaces.
        // The process id keeps test processes running side by side apart.
        dir = std::filesystem::temp_directory_path() /
              ("tn_fit_" + std::to_string(getpid()) + " with blanks");
        std::filesystem::create_directories(dir);
        setIniPath((dir / "tarnis.ini").string());
        previous = &appServices();
        setAppServices(&services);
    }
    void TearDown() override {
        // Put back before services is destroyed with the fixture.
        setAppServices(previous);
        setIniPath("");
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    Answering services;
    AppServices *previous = nullptr;
};

TEST_F(ModelFitTest, TheFittingProgramGetsTheDataPathWholeAndTheWizardItsResult) {
    std::string data = (dir / "step data.dat").string();
    std::ofstream(data) << "0 0\n1 1\n";
    std::string result = (dir / "fit_result.m").string();
    ASSERT_EQ(writeIniString("FITWRIGHT_PATH", TN_TEST_DATA "/fit/fake_fit.sh"), 1);
    ASSERT_EQ(writeIniString("FITWRIGHT_RESULT_FILE", result.c_str()), 1);
    std::string got;
    EXPECT_EQ(runModelFittingProgram(data, &got), 1);
    EXPECT_EQ(got, result);
    std::ifstream args(dir / "fit_args.txt");
    std::stringstream text;
    text << args.rdbuf();
    // The whole path on a single line shows that it arrived as one argument, although both the
    // folder and the file name contain blanks.
    EXPECT_EQ(text.str(), data + "\n");
    EXPECT_TRUE(std::filesystem::exists(result));
    EXPECT_EQ(services.said, "");
}

TEST_F(ModelFitTest, AMissingProgramIsNamedWithItsSettingAndEndsTheWizardWithTwo) {
    std::string got = "kept";
    // The fresh ini file has no FITWRIGHT_PATH, so the default program name appears in the
    // message. The result 2 leaves got as it was.
    EXPECT_EQ(runModelFittingProgram((dir / "d.dat").string(), &got), 2);
    EXPECT_EQ(got, "kept");
    EXPECT_NE(services.said.find("'\\tarnis40\\fitwrt.exe'"), std::string::npos);
    EXPECT_NE(services.said.find("FITWRIGHT_PATH"), std::string::npos);

    ASSERT_EQ(writeIniString("FITWRIGHT_PATH", "tarnis-no-such-fitting-program"), 1);
    EXPECT_EQ(runModelFittingProgram((dir / "d.dat").string(), &got), 2);
    EXPECT_NE(services.said.find("tarnis-no-such-fitting-program"), std::string::npos);
}

} // namespace

#include "tarnis32/dialogs/dynamic_model_wizard.h"
#include "tarnis32/dialogs/file_dialogs.h"

#include <QApplication>
#include <QWidget>

namespace {

TEST_F(ModelFitTest, ThePageTakesTheChosenDataFileAndCancelKeepsThePreviousOne) {
    // A process can have only one QApplication, and an earlier test may have made it. argc and
    // argv are static because QApplication keeps referring to them.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tn_dialogs_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    std::string chosen = (dir / "run 2.dat").string();
    std::string answer = chosen;
    // The lambda refers to answer, so changing that string changes what the next file dialog
    // returns; an empty string stands for Cancel. The responder is removed before the function
    // ends, as answer is a local.
    setFileDialogResponder([&](const FileDialogRequest &) { return answer; });
    QWidget owner;
    DynamicModelPage page;
    page.dataFile = "/old/data.dat";
    page.create(&owner);
    EXPECT_EQ(page.handle()->itemText(1589), "/old/data.dat");
    answer.clear();
    page.handle()->send(WM_COMMAND, 1221, 0);
    EXPECT_EQ(page.dataFile, "/old/data.dat");
    EXPECT_EQ(page.handle()->itemText(1589), "/old/data.dat");
    answer = chosen;
    page.handle()->send(WM_COMMAND, 1221, 0);
    EXPECT_EQ(page.handle()->itemText(1589), chosen);
    setFileDialogResponder(nullptr);

    std::ofstream(chosen) << "0 0\n";
    ASSERT_EQ(writeIniString("FITWRIGHT_PATH", TN_TEST_DATA "/fit/fake_fit.sh"), 1);
    ASSERT_EQ(writeIniString("FITWRIGHT_RESULT_FILE", (dir / "fit_result.m").string().c_str()), 1);
    // Leaving the page runs the fitting on the chosen file and stores the outcome in result and
    // resultFile.
    EXPECT_TRUE(page.onKillActive());
    EXPECT_EQ(page.result, 1);
    EXPECT_EQ(page.resultFile, (dir / "fit_result.m").string());
    std::ifstream args(dir / "fit_args.txt");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, chosen);
}

} // namespace
