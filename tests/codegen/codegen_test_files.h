// Reading what a generated program or a run wrote: the whole text of a file,
// the numeric rows of an export file (comment and header lines skipped) and
// the rows of a step trace (every line a row).
#pragma once

#include "tarnis32/codegen/cg_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cgtest {

inline std::string readText(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The C a generation answering result wrote to path; for a refused
// diagram, which writes no file, the text built before the refusal.
inline std::string generatedText(const std::filesystem::path &path, int result) {
    if (result > 0) {
        EXPECT_FALSE(std::filesystem::exists(path)) << "a refused diagram wrote " << path;
        return cgContext().out.text();
    }
    return readText(path);
}

inline std::vector<std::vector<double>> dataRows(const std::filesystem::path &path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::vector<double>> readTrace(const std::filesystem::path &path) {
    std::vector<std::vector<double>> trace;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;)
            row.push_back(v);
        trace.push_back(row);
    }
    return trace;
}

} // namespace cgtest
