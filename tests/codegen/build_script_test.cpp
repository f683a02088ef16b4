// The build script of generated programs, started with an argument vector.
#include "tarnis32/codegen/codegen.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the build script on small C sources in a folder named by process id, and checks the
// returned status and the captured output: sources that build, one that fails, an empty name and a
// script that doesn't exist.
TEST(CodeGenBuildScript, ReportsWhatTheCompilerSaysAndItsStatus) {
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_script_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        const char *base;
        const char *source;
        bool builds;
    } cases[] = {
        {"good", "#include \"cgen.h\"\nint main() { return Zed != 0.0; }\n", true},
        {"bad", "int main() { return undeclared; }\n", false},
        // A name that looks like an option stays a file name.
        {"-v", "int main() { return 0; }\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        // The temporary stream closes at the end of this statement, so the source is complete on
        // disk before the script reads it.
        std::ofstream(dir / (std::string(c.base) + ".c")) << c.source;
        std::string output;
        int status = runBuildScript("tnxcg32.sh", dir.string(), c.base, 0, 0, "", &output);
        if (c.builds) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_TRUE(fs::exists(dir / c.base));
        } else {
            EXPECT_NE(status, 0);
            // The source's own identifier is sought, which an error message quotes however the
            // compiler words it.
            EXPECT_NE(output.find("undeclared"), std::string::npos) << output;
        }
    }
    std::string output;
    EXPECT_NE(runBuildScript("tnxcg32.sh", dir.string(), "", 0, 0, "", &output), 0);
    EXPECT_NE(output.find("usage"), std::string::npos) << output;
    // A script that can't be found gives exactly -1, where a failed build is only required to be
    // nonzero.
    EXPECT_EQ(runBuildScript("noSuchScript.sh", dir.string(), "good", 0, 0, ""), -1);
    fs::remove_all(dir);
}

} // namespace
