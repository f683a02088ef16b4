// Export files are written like saves: a write that fails part-way (here the
// process's file-size limit, as a full disk would) leaves the previous file
// as it was, whether the file was being replaced or appended to, and leaves
// nothing beside it; a write that succeeds replaces the file and keeps its
// permissions.
#include "tarnis32/model/export_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExportFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tn_export_file_" + std::to_string(getpid()));
        fs::create_directories(dir);
        target = dir / "out.txt";
        std::ofstream(target) << "previous\n";
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, target;
};

// Writes past a 4 KiB limit of the process: the writes fail with EFBIG.
struct SizeLimit {
    SizeLimit() {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

TEST_F(ExportFileTest, FailedWriteKeepsThePreviousFile) {
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "appended" : "replaced");
        ExportFile file;
        ASSERT_TRUE(file.open(target.string(), append));
        std::string rows;
        for (int i = 0; i < 1000; ++i) rows += std::to_string(i) + "\t" + std::to_string(-i) + "\n";
        {
            SizeLimit limit;
            file.write(rows);
            EXPECT_FALSE(file.finish());
        }
        EXPECT_EQ(file.error(), EFBIG);
        EXPECT_EQ(readAll(target), "previous\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

TEST_F(ExportFileTest, WrittenFileReplacesTheOldOneWithItsPermissions) {
    ExportFile file;
    ASSERT_TRUE(file.open(target.string(), false));
    EXPECT_EQ(readAll(target), "previous\n"); // untouched until the end
    ASSERT_TRUE(file.write("new\n"));
    ASSERT_TRUE(file.finish());
    EXPECT_EQ(readAll(target), "new\n");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ExportFile more;
    ASSERT_TRUE(more.open(target.string(), true));
    ASSERT_TRUE(more.write("more\n"));
    ASSERT_TRUE(more.finish());
    EXPECT_EQ(readAll(target), "new\nmore\n");
    // A folder cannot be written as a file.
    ExportFile folder;
    EXPECT_FALSE(folder.open(dir.string(), false));
    EXPECT_EQ(folder.error(), EISDIR);
}

} // namespace
