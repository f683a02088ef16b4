// MAT files a model callback loads: what each leaves in the workspace (the
// fixtures come from tools/make-mdl-mat-fixtures).
#include "mdlport/framework/mat_reader.h"
#include "mdlport/framework/translator.h"
#include "mdlport/framework/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

fs::path fixture(const char *name) {
    return fs::path(TN_TEST_DATA) / "mdl" / "mat" / name;
}

// nextPair moves the cursor itself and returns false at the end. The pairs keep the workspace's
// order, so the comparisons below check order as well as content.
Pairs entries(const mdl::WorkspaceList &w) {
    Pairs out;
    std::string name, value;
    for (int cursor = 0; w.nextPair(cursor, name, value);) out.emplace_back(name, value);
    return out;
}

TEST(MatReader, RealNumericArraysBecomeMatrixTexts) {
    // n is -(2^53 + 1) and u the largest unsigned 64-bit value; neither fits a double exactly, so
    // integers must not pass through one. f is a single-precision 0.1 written with the digits it
    // has as a double. t has three dimensions and leaves an empty text.
    const Pairs octave = {
        {"a", "[ 1 3 5; 2 4 6]"}, {"b", "7"}, {"c", "255"}, {"t", ""}, {"r", "[ 0.1 1e-07]"},
        {"n", "-9007199254740993"}, {"u", "18446744073709551615"}, {"f", "0.10000000149011612"},
        {"L", "[ 1 0]"}, {"e", "[]"},
    };
    const Pairs packed = {{"a", "[ 1 3 5; 2 4 6]"}, {"b", "7"}, {"gain", "2.5"}, {"longname", "[ -3 4]"}};
    // A file cut short still counts as read and keeps the variables before the cut, here a and b.
    // Both byte orders must give the same pairs.
    struct Case {
        const char *file;
        mdl::MatReadResult result;
        Pairs want;
    } cases[] = {
        {"workspace_v6.mat", mdl::MAT_READ, octave},
        {"workspace_v7.mat", mdl::MAT_READ, octave},
        {"workspace_v4.mat", mdl::MAT_READ, {{"a", "[ 1 3 5; 2 4 6]"}, {"r", "[ 0.1 1e-07]"}}},
        {"little_endian.mat", mdl::MAT_READ, packed},
        {"big_endian.mat", mdl::MAT_READ, packed},
        {"truncated.mat", mdl::MAT_READ, {{"a", "[ 1 3 5; 2 4 6]"}, {"b", "7"}}},
        {"oversized.mat", mdl::MAT_READ, {}},
        {"hdf5.mat", mdl::MAT_HDF5, {}},
        {"not_mat.mat", mdl::MAT_NOT_MAT, {}},
        {"missing.mat", mdl::MAT_NOT_OPENED, {}},
    };
    for (const Case &c : cases) {
        mdl::WorkspaceList w;
        EXPECT_EQ(mdl::readMatWorkspace(fixture(c.file).string(), w), c.result) << c.file;
        EXPECT_EQ(entries(w), c.want) << c.file;
    }
}

TEST(MatReader, ArraysOfMoreDimensionsAreLogged) {
    // The process number keeps test runs that go on at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("mat_reader_log_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // This is program-wide state: it is set before the log is created and cleared at the end, so
    // that no later test inherits a deleted folder.
    mdl::modelDirectory() = dir.string();
    mdl::ConversionLog log;
    log.create();
    mdl::WorkspaceList w;
    mdl::readMatWorkspace(fixture("workspace_v7.mat").string(), w);
    // The log object is still alive here, so the line must have reached the file without waiting
    // for its destructor. Binary mode keeps the CR LF for the comparison.
    std::ifstream in(mdl::ConversionLog::path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "The variable t has dimension 2x3x4. The data in column-major order follow.\r\n");
    mdl::modelDirectory().clear();
    fs::remove_all(dir);
}

} // namespace
