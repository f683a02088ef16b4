// Opening shared libraries: the reasons a library does not open, and the
// program's own directory.
#include "platform/core/dynamic_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(DynamicLibraryTest, AFailedOpenSaysWhy) {
    LibraryError error = LibraryError::None;
    std::string text;
    EXPECT_EQ(openDynamicLibrary("/nonexistent/lib.so", &error, &text), nullptr);
    EXPECT_EQ(error, LibraryError::NotFound);
    // A null path is reported like a missing file, and the text argument may be null when the
    // reason is not wanted.
    EXPECT_EQ(openDynamicLibrary(nullptr, &error, nullptr), nullptr);
    EXPECT_EQ(error, LibraryError::NotFound);

    // The process id keeps test runs at the same time from sharing the file.
    fs::path junk = fs::temp_directory_path() / ("tn_junk_" + std::to_string(::getpid()) + ".so");
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the open below.
    std::ofstream(junk) << "not a library";
    EXPECT_EQ(openDynamicLibrary(junk.string().c_str(), &error, &text), nullptr);
    EXPECT_EQ(error, LibraryError::BadLibrary);
    EXPECT_FALSE(text.empty());
    fs::remove(junk);
}

TEST(DynamicLibraryTest, ASystemLibraryOpensAndFindsItsExports) {
    // Starts with a failure value, so the check for None proves that a successful open sets it.
    LibraryError error = LibraryError::NotFound;
    const char *libm = "/lib/x86_64-linux-gnu/libm.so.6";
    if (!fs::exists(libm)) GTEST_SKIP() << "no " << libm;
    void *handle = openDynamicLibrary(libm, &error, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, LibraryError::None);
    EXPECT_NE(findDynamicSymbol(handle, "cos"), nullptr);
    EXPECT_EQ(findDynamicSymbol(handle, "noSuchExport"), nullptr);
    // A null handle finds nothing, although dlsym itself would take null as a search through the
    // libraries already loaded.
    EXPECT_EQ(findDynamicSymbol(nullptr, "cos"), nullptr);
    EXPECT_NE(getDynamicLibraryPath(handle).find("libm"), std::string::npos);
    EXPECT_EQ(closeDynamicLibrary(handle), 0);
    EXPECT_FALSE(getProgramDirectory().empty());
}

} // namespace
