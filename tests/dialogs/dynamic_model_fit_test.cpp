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
        dir = std::filesystem::temp_directory_path() /
              ("tn_fit_" + std::to_string(getpid()) + " with blanks");
        std::filesystem::create_directories(dir);
        setIniPath((dir / "tarnis.ini").string());
        previous = &appServices();
        setAppServices(&services);
    }
    void TearDown() override {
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
    EXPECT_EQ(text.str(), data + "\n");
    EXPECT_TRUE(std::filesystem::exists(result));
    EXPECT_EQ(services.said, "");
}

TEST_F(ModelFitTest, AMissingProgramIsNamedWithItsSettingAndEndsTheWizardWithTwo) {
    std::string got = "kept";
    EXPECT_EQ(runModelFittingProgram((dir / "d.dat").string(), &got), 2);
    EXPECT_EQ(got, "kept");
    EXPECT_NE(services.said.find("'\\tarnis40\\fitwrt.exe'"), std::string::npos);
    EXPECT_NE(services.said.find("FITWRIGHT_PATH"), std::string::npos);

    ASSERT_EQ(writeIniString("FITWRIGHT_PATH", "tarnis-no-such-fitting-program"), 1);
    EXPECT_EQ(runModelFittingProgram((dir / "d.dat").string(), &got), 2);
    EXPECT_NE(services.said.find("tarnis-no-such-fitting-program"), std::string::npos);
}

} // namespace
