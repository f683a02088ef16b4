// The numeric-engine blocks in the program, loaded from its plug-in folder,
// over the octave-cli of this machine.
#include "support/batch_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class NumbridgeProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        work = fs::temp_directory_path() /
               ("tn_numbridge_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::copy(fs::path(TN_TEST_DATA) / "numbridge", work, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(work); }
    batchrun::Result run(const char *diagram, const std::string &settings = {}) {
        return batchrun::run(TN_PROGRAM, work, diagram, "addons70=numbridge\n" + settings);
    }
    fs::path work;
};

// Every number of a text of numbers separated by commas or line ends.
std::vector<double> numbers(const std::string &text) {
    std::vector<double> out;
    std::string cell;
    std::istringstream in(text);
    while (std::getline(in, cell, ','))
        for (std::istringstream line(cell); std::getline(line, cell);)
            if (!cell.empty()) out.push_back(std::strtod(cell.c_str(), nullptr));
    return out;
}

// What octave-cli itself prints for an expression, 17 digits a line.
std::vector<double> octaveSays(const std::string &expression) {
    std::string command = "octave-cli --quiet --norc --eval \"printf('%.17g\\n', " + expression + ")\"";
    std::string text;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            text.append(buffer, n);
        ::pclose(p);
    }
    return numbers(text);
}

} // namespace

// $1*$2' on two 2 x 3 matrices gives what the engine gives, bit for bit,
// through the block's output into the next block.
TEST_F(NumbridgeProgram, ExpressionOfInputsEqualsTheEnginesOwnResult) {
    batchrun::Result r = run("product.tnx");
    ASSERT_EQ(r.status, 0) << r.report();
    std::vector<double> got = numbers(batchrun::readAll(work / "product.txt"));
    std::vector<double> want = octaveSays("[1 2 3; 4 5 6]*[0.1 -2 3.5; 7 1e-3 -6]'");
    ASSERT_EQ(want.size(), 4u);
    // dlmwrite writes row by row, printf column by column.
    ASSERT_EQ(got.size(), 4u) << r.report();
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[2]);
    EXPECT_EQ(got[2], want[1]);
    EXPECT_EQ(got[3], want[3]);
}

// The start-up file scripts/setup.m runs in its own directory; a read
// block of a 2 x 3 variable outputs it, one of a text variable takes its
// shape; Write Variable Once at Sim End writes only the last input.
TEST_F(NumbridgeProgram, StartupScriptReadBlocksAndWriteOnceAtEnd) {
    batchrun::Result r = run("startup.tnx");
    ASSERT_EQ(r.status, 0) << r.report();
    EXPECT_TRUE(fs::exists(work / "scripts" / "ran_here.txt")) << r.report();
    EXPECT_EQ(numbers(batchrun::readAll(work / "scripts" / "read.txt")),
              (std::vector<double>{2, 3, 1, 4, 2, 5, 3, 6}))
        << r.report();
    EXPECT_EQ(numbers(batchrun::readAll(work / "scripts" / "char.txt")), (std::vector<double>{1, 5}))
        << r.report();
    // Not written while the run went on; the last input when it ended.
    std::vector<double> during = numbers(batchrun::readAll(work / "scripts" / "w_during.txt"));
    ASSERT_FALSE(during.empty()) << r.report();
    for (double seen : during)
        EXPECT_EQ(seen, 0.0);
    std::vector<double> written = numbers(batchrun::readAll(work / "scripts" / "written.txt"));
    ASSERT_EQ(written.size(), 1u) << r.report();
    EXPECT_NEAR(written[0], 0.3, 1e-12);
}

// An engine error is reported and marks the block; setup.tnl is no engine
// script, so the setup.m beside it does not run.
TEST_F(NumbridgeProgram, EngineErrorIsReported) {
    batchrun::Result r = run("error.tnx");
    EXPECT_NE((r.output + r.log).find("MatLab expression error: "), std::string::npos) << r.report();
    EXPECT_NE((r.output + r.log).find("no_such_function_here"), std::string::npos) << r.report();
    EXPECT_FALSE(fs::exists(work / "wrongly_ran.txt")) << r.report();
}

// Without the engine program the run goes on: one line says so, and the
// blocks do nothing.
TEST_F(NumbridgeProgram, WithoutTheEngineTheBlocksDoNothing) {
    batchrun::Result r = run("product.tnx", "octaveProgram=/nonexistent/octave-cli\n");
    EXPECT_EQ(r.status, 0) << r.report();
    std::string all = r.output + r.log;
    size_t first = all.find("could not be started");
    ASSERT_NE(first, std::string::npos) << r.report();
    EXPECT_EQ(all.find("could not be started", first + 1), std::string::npos) << r.report();
    EXPECT_FALSE(fs::exists(work / "product.txt"));
}
