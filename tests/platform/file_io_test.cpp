/*
 * Exercises the IoFile calls on real files in a new temporary folder for each test: writing,
 * seeking and reading, the error number kept after a failure, and wrapping a descriptor that the
 * caller opened. Failures show as a null file or a count of 0, and lastIoError is read right after
 * the failing call.
 */
#include "platform/core/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tn_fileio_XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs a writable
        // string, which then holds the folder's path.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // Taking an error code keeps a failed removal from throwing out of the clean-up.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const char *name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(FileIoTest, WriteSeekRead) {
    IoFile *file = openIoFile(path("f").c_str(), IoAccess::ReadWrite, IoCreate::Truncate);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(writeIoFile(file, "hello", 5), 5);
    EXPECT_EQ(seekIoFile(file, 0, IoWhence::End), 5);
    EXPECT_EQ(seekIoFile(file, 1, IoWhence::Begin), 1);
    char buffer[8] = {};
    // From position 1 of 5 bytes, 4 are left, so a short count is no error. The zeroed buffer of 8
    // leaves the text terminated.
    EXPECT_EQ(readIoFile(file, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer), "ello");
    EXPECT_EQ(readIoFile(file, buffer, sizeof buffer), 0);
    EXPECT_TRUE(closeIoFile(file));
}

TEST_F(FileIoTest, FailuresKeepTheSystemError) {
    EXPECT_EQ(openIoFile(path("missing").c_str(), IoAccess::Read, IoCreate::MustExist), nullptr);
    EXPECT_EQ(lastIoError(), ENOENT);
    EXPECT_EQ(ioErrorText(ENOENT), "No such file or directory");
    // The system lets a folder be opened for reading, so the refusal with EISDIR has to come from
    // openIoFile.
    EXPECT_EQ(openIoFile(dir.c_str(), IoAccess::Read, IoCreate::MustExist), nullptr);
    EXPECT_EQ(lastIoError(), EISDIR);
    EXPECT_EQ(openIoFile(path("no/such/dir").c_str(), IoAccess::Write, IoCreate::Truncate),
              nullptr);
    EXPECT_EQ(lastIoError(), ENOENT);

    // OpenOrCreate makes the file even with read access. The write then fails with a count of 0,
    // not -1.
    IoFile *reader = openIoFile(path("r").c_str(), IoAccess::Read, IoCreate::OpenOrCreate);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(writeIoFile(reader, "x", 1), 0);
    EXPECT_EQ(lastIoError(), EBADF);
    closeIoFile(reader);
}

TEST_F(FileIoTest, AttachedDescriptorOutlivesItsWrapper) {
    int fd = ::open(path("a").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    IoFile *file = attachIoFile(fd);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(writeIoFile(file, "ab", 2), 2);
    // Closing the wrapper leaves an attached descriptor open; the caller still writes through it
    // and closes it. The final size of 3 is the two bytes from the wrapper plus this one.
    EXPECT_TRUE(closeIoFile(file));
    EXPECT_EQ(::write(fd, "c", 1), 1) << "the descriptor is still open";
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(fs::file_size(dir / "a"), 3u);
    EXPECT_EQ(attachIoFile(-1), nullptr);
}

} // namespace
