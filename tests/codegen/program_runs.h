// Running programs from tests: a saved diagram in a batch run of the
// program (with its step trace if asked), the C generated from the diagram
// in memory built as a program and run, and the two runs' exports compared.
#pragma once

#include "codegen/codegen_test_files.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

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

using Rows = std::vector<std::vector<double>>;

// A case's folder, made empty and the working folder.
inline std::filesystem::path caseFolder(const std::string &name) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return dir;
}

// The saved diagram run by the program, then, after restart, loaded afresh
// and run as generated code: the rows each run wrote to file, beside the
// diagram (the program's kept as "sim_" + file).
inline void runBothWays(const std::filesystem::path &diagram, const std::string &file,
                        const std::function<void()> &restart, const std::vector<std::string> &boxes,
                        Rows *simulated, Rows *written, std::string *source) {
    const std::filesystem::path dir = diagram.parent_path();
    ASSERT_NO_FATAL_FAILURE(runInProgram(diagram, dir));
    *simulated = dataRows(dir / file);
    ASSERT_GT(simulated->size(), 10u) << readText(dir / file);
    std::filesystem::rename(dir / file, dir / ("sim_" + file));
    restart();
    std::filesystem::current_path(dir);
    ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    ASSERT_NO_FATAL_FAILURE(runGeneratedProgram(dir, boxes, source));
    *written = dataRows(dir / file);
    ASSERT_EQ(written->size(), simulated->size()) << readText(dir / file) << *source;
}

// The generated rows equal the program's within a relative tolerance
// (exactly at 0); the first difference reported. True when all agree.
inline bool sameRows(const Rows &written, const Rows &simulated, const std::string &source,
                     double tolerance = 1e-12) {
    if (written.size() != simulated.size()) {
        ADD_FAILURE() << written.size() << " rows against " << simulated.size();
        return false;
    }
    for (size_t i = 0; i < simulated.size(); ++i) {
        if (written[i].size() != simulated[i].size()) {
            ADD_FAILURE() << "row " << i << ": " << written[i].size() << " columns against " << simulated[i].size();
            return false;
        }
        for (size_t k = 0; k < simulated[i].size(); ++k)
            if (std::fabs(written[i][k] - simulated[i][k]) > tolerance * std::max(1.0, std::fabs(simulated[i][k]))) {
                ADD_FAILURE() << "row " << i << " column " << k << ": " << written[i][k] << " against "
                              << simulated[i][k] << "\n" << source;
                return false;
            }
    }
    return true;
}

} // namespace cgtest
