// Scaled integers converted to strings by the run-time library: the texts
// of their values.
#include "engine/run_test_fixture.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/codegen.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

class FixedTextTest : public RunFixture {};

// The value of the integer in its word, with the digits asked for; several
// texts live at once.
TEST_F(FixedTextTest, TheLibraryWritesTheValueOfTheScaledInteger) {
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_fxstr_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "texts.c") << R"(#include "cgen.h"
#include <stdio.h>
int main(void) {
    printf("%s|%s|%s\n", cvtFx16ToStr(2048, 4, 7), cvtFx16ToStr(-1, 4, 7),
           cvtFx16ToStr(64, 10, 7));
    printf("%s|%s|%s\n", cvtFx32ToStr(-4194304, 8, 14), cvtFx32ToStr(1, 8, 14),
           cvtFx32ToStr(2147483647, 1, 14));
    return 0;
}
)";
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "texts", 0, 0, "", &log), 0) << log;
    log.clear();
    ASSERT_EQ(runProgramAndWait((dir / "texts").string(), {"texts"}, dir.string(), &log), 0);
    EXPECT_EQ(log, "0.5|-0.0002441406|1\n-0.25|5.9604644775391e-08|0.99999999953434\n");
    fs::remove_all(dir);
}

} // namespace
