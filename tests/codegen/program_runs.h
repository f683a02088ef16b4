// Running programs from tests: a saved diagram in a batch run of the
// program (with its step trace if asked), and the C generated from the
// diagram in memory built as a program and run.
#pragma once

#include "codegen/codegen_test_files.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/codegen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace cgtest {

// A program run in dir, each of its steps written to trace.
inline int runWithTrace(const std::string &program, const std::vector<std::string> &args,
                        const std::filesystem::path &dir, const std::filesystem::path &trace,
                        std::string *output) {
    setenv("TARNIS_STEP_TRACE", trace.c_str(), 1);
    int status = runProgramAndWait(program, args, dir.string(), output);
    unsetenv("TARNIS_STEP_TRACE");
    return status;
}

// The saved diagram run by the program in a batch run in dir, its steps
// written to trace when one is given.
inline void runInProgram(const std::filesystem::path &diagram, const std::filesystem::path &dir,
                         const std::filesystem::path &trace = {}) {
    const std::vector<std::string> args = {TN_PROGRAM, "-b", "-re", diagram.string()};
    std::string log;
    int status = trace.empty() ? runProgramAndWait(TN_PROGRAM, args, dir.string(), &log)
                               : runWithTrace(TN_PROGRAM, args, dir, trace, &log);
    ASSERT_EQ(status, 0) << log;
}

// The diagram in memory generated as dir/model.c, built by the program
// script and run in dir; *source gets the C. boxes: the messages shown,
// the first of them given when generation fails.
inline void runGeneratedProgram(const std::filesystem::path &dir, const std::vector<std::string> &boxes,
                                std::string *source) {
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (boxes.empty() ? "" : boxes[0]);
    *source = readText(dir / "model.c");
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0) << log << *source;
    ASSERT_EQ(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0) << log;
}

} // namespace cgtest
