// The test programs' entry: before any test runs, the process gets a
// profile of its own (HOME, the XDG configuration, runtime, cache and data
// folders in a fresh temporary folder), so that neither the user's
// settings nor another test's change a result, and nothing a test writes
// reaches the user's profile. It is the process's temporary folder as
// well. The folder goes when the program ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

class OwnProfile {
  public:
    OwnProfile() {
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error) base = "/tmp";
        std::string pattern = (base / "tn-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data())) {
            std::perror("tn-test: cannot make a profile folder");
            std::exit(2);
        }
        root_ = buffer.data();
        set("HOME", root_);
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_CACHE_HOME", root_ / "cache");
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_RUNTIME_DIR", root_ / "runtime");
        // Temporary files too: what a test leaves there goes with the folder,
        // and two suites run at once never meet in a fixed temporary name.
        set("TMPDIR", root_);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, error);
        // A profile named in the environment would bypass the folders above.
        unsetenv("TARNIS_INI");
    }
    ~OwnProfile() {
        std::error_code error;
        fs::remove_all(root_, error);
    }

  private:
    void set(const char *name, const fs::path &folder) {
        std::error_code error;
        fs::create_directories(folder, error);
        setenv(name, folder.c_str(), 1);
    }
    fs::path root_;
};

} // namespace

int main(int argc, char **argv) {
    OwnProfile profile;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
