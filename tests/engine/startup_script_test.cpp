// The start-up script by its extension, its error message, and the
// permission a start-up program needs for system, execl and exit.
#include "run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/startup_script.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/engine/matrix_language_hooks.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

// Each test works in a directory of its own under the temp path, named by process id and test
// name, so tests and parallel processes do not share scripts or ini files. RunFixture supplies the
// settings and the list of message boxes, so its SetUp runs first here.
class StartupScriptTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installMatrixLanguage();
        dir = fs::temp_directory_path() /
              ("tn_startup_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // An ini with just the section header, so allowStartupCommands is absent unless a test
        // writes it.
        writeIni("");
        forgetStartupPermissions();
    }
    void TearDown() override {
        // Puts the default hooks back, so that countingAsk does not stay installed for the next
        // test.
        startupScriptHooks() = StartupScriptHooks{};
        forgetStartupPermissions();
        cintResetAll();
        setIniPath("");
        RunFixture::TearDown();
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // fail the test.
        fs::remove_all(dir, ec);
    }
    void writeIni(const std::string &lines) {
        // The count gives every call a new file: SetUp writes tarnis1.ini, a later call in the
        // test tarnis2.ini.
        fs::path ini = dir / ("tarnis" + std::to_string(++iniCount) + ".ini");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before its path is set.
        std::ofstream(ini) << "[Tarnis]\n" << lines;
        setIniPath(ini.string());
    }
    // Writes the file and makes it the diagram's start-up script.
    std::string script(const std::string &name, const std::string &text) {
        fs::path path = dir / name;
        std::ofstream(path) << text;
        std::snprintf(simSettings.startupFile, sizeof simSettings.startupFile, "%s",
                      path.string().c_str());
        return path.string();
    }
    double cValue(const char *name) { return C_expression(name); }

    fs::path dir;
    int iniCount = 0;
};

const char *kSetsMarker = "double marker;\nint main() { marker = 5; return 0; }\n";

TEST_F(StartupScriptTest, TheExtensionDecidesWhatRuns) {
    // Letter case does not matter: .TNL runs like .tnl and .H like .c, while .m and .M are both
    // left alone. The texts of the refused files would set marker too, so its absence shows that
    // they did not run.
    const struct {
        const char *name;
        const char *text;
        bool runs;
    } cases[] = {
        {"start.M", "marker = 5\n", false},
        {"start.m", "marker = 5\n", false},
        {"start.txt", kSetsMarker, false},
        {"start.TNL", "marker = 5\n", true},
        {"start.tnl", "x = 2; marker = x + 3\n", true},
        {"start.c", kSetsMarker, true},
        {"start.H", kSetsMarker, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the marker of the case before; otherwise start.tnl would pass on the 5 that
        // start.TNL left.
        cintResetAll();
        script(c.name, c.text);
        runStartupScript();
        EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
        if (c.runs) {
            // A double of a C program and a variable of a matrix script are both read back this
            // way, a scalar as element 0.
            MATRIX *m = cintGetMatrixVar("marker");
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->elements[0], 5.0);
        } else {
            EXPECT_EQ(cintGetMatrixVar("marker"), nullptr);
        }
    }
}

TEST_F(StartupScriptTest, NoFileRunsNothingAndAMissingOneIsReported) {
    // An empty name is no error and shows no box, so the single box counted below comes from the
    // missing file.
    simSettings.startupFile[0] = 0;
    runStartupScript();
    EXPECT_TRUE(services.boxes.empty());
    std::string path = (dir / "missing.c").string();
    std::snprintf(simSettings.startupFile, sizeof simSettings.startupFile, "%s", path.c_str());
    runStartupScript();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0],
              "Error in startup file '" + path + "':\n the file cannot be opened");
}

TEST_F(StartupScriptTest, ACProgramWithASyntaxErrorShowsItsMessage) {
    std::string path = script("broken.c", "int main( { return 0; }\n");
    runStartupScript();
    ASSERT_EQ(services.boxes.size(), 1u);
    const std::string prefix = "Error in startup file '" + path + "':\n ";
    // Only the start of the message is fixed; the interpreter's own text after it must merely not
    // be empty.
    EXPECT_EQ(services.boxes[0].compare(0, prefix.size(), prefix), 0) << services.boxes[0];
    EXPECT_GT(services.boxes[0].size(), prefix.size());
}

// The shell's true exits with 0, so status is 0 when the command ran and -1 when it was refused.
const char *kRunsCommand = "double status;\nint main() { status = system(\"true\"); return 0; }\n";

int asked = 0;
bool answer = false;
bool countingAsk(const char *, const char *function) {
    EXPECT_STREQ(function, "system");
    ++asked;
    return answer;
}

TEST_F(StartupScriptTest, ProcessFunctionsAskOncePerFile) {
    // Each answer gets its own file and two runs. The hook is asked in the first run and the
    // answer holds for the second, so asked ends at 1 while status is 0 (allowed) or -1 (refused)
    // both times.
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        forgetStartupPermissions();
        startupScriptHooks().askPermission = countingAsk;
        asked = 0;
        answer = allow;
        script(allow ? "allowed.c" : "refused.c", kRunsCommand);
        for (int run = 0; run < 2; ++run) {
            runStartupScript();
            // Zeroed so that strstr searches a valid empty string if no error text is written.
            char error[256] = {};
            getCintError(error, sizeof error);
            EXPECT_EQ(std::strstr(error, "'system' refused") != nullptr, !allow) << error;
            EXPECT_EQ(cValue("status"), allow ? 0.0 : -1.0);
        }
        EXPECT_EQ(asked, 1);
    }
    // Outside a start-up program nothing asks.
    asked = 0;
    // The hook is still installed and allowed.c was just permitted, yet a direct call is refused:
    // the permission does not carry over to code outside the start-up program.
    EXPECT_EQ(C_expression("system(\"true\")"), -1.0);
    EXPECT_EQ(asked, 0);
}

// No askPermission hook is set here, so the ini setting alone decides, and the refusal's box names
// both the setting and the function.
TEST_F(StartupScriptTest, ABatchRunAllowsCommandsOnlyByTheSetting) {
    script("batch.c", kRunsCommand);
    runStartupScript();
    EXPECT_EQ(cValue("status"), -1.0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].find("allowStartupCommands"), std::string::npos);
    EXPECT_NE(services.boxes[0].find("system"), std::string::npos);

    // Clears what the first run settled for batch.c, so that the second run is decided by the new
    // ini.
    forgetStartupPermissions();
    writeIni("allowStartupCommands=1\n");
    runStartupScript();
    // status was -1 after the first run, so 0 shows that the program ran again and its command was
    // carried out.
    EXPECT_EQ(cValue("status"), 0.0);
}

} // namespace
