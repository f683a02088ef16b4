/*
 * Checks reading, changing and locating ini files through IniProfile, on real files in a new
 * temporary folder for each test. Lookups ignore case and take the first copy of a repeated
 * section or key. Writes go to the file at once and are compared byte for byte with the expected
 * text, so comments, order and blank lines count too. The last test covers how the environment
 * picks the default path and how the profile shared by the program follows it.
 */
#include "platform/core/ini_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode hands over line ends as they are stored, which the exact comparisons need. A file
// that cannot be opened reads as an empty string.
std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path &p, const std::string &text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class IniProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tn_ini_XXXXXX").string();
        // mkdtemp fills in the X characters of the string itself, making a folder that no other
        // run shares. The ini file is named here but not created; each test writes what it needs.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ini = dir / "tarnis.ini";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    fs::path ini;
};

// Sets an environment variable for one scope (unset when value is null).
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer from getenv.
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the old value, or removes the variable if there was none. Several of these in one
    // scope are undone in reverse order.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Just the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char *name_;
    // Empty when the variable was not set, which differs from being set to an empty text.
    std::optional<std::string> old_;
};

// Holds the awkward cases together: spaces around keys and values, a semicolon inside a value, a
// key without an equals sign, a key repeated in other case, and a second copy of the section.
const char *kSample = "; settings of the program\r\n"
                      "[Tarnis]\r\n"
                      "  Font = Courier New ; not a comment  \r\n"
                      "cxRadius=0.25\r\n"
                      "; hidden=1\r\n"
                      "empty=\r\n"
                      "bare\r\n"
                      "count=42\r\n"
                      "FONT=second copy\r\n"
                      "[Directories]\r\n"
                      "lib = /opt/lib\r\n"
                      "[tarnis]\r\n"
                      "cxRadius=from the second copy\r\n"
                      "late=1\r\n";

TEST_F(IniProfileTest, ReadsWindowsSemantics) {
    writeFile(ini, kSample);
    IniProfile profile(ini.string());
    struct Case {
        const char *section, *key, *def, *expected;
    } cases[] = {
        {"tarnis", "FONT", "d", "Courier New ; not a comment"}, // first copy, whole line
        {"TARNIS", "cxradius", "d", "0.25"},                    // first section wins
        {"Tarnis", "empty", "d", ""},                           // present but empty
        {"Tarnis", "bare", "d", "d"},                           // no '=': no value
        {"Tarnis", "hidden", "d", "d"},                         // commented out
        {"Tarnis", "; hidden", "d", "d"},
        {"Tarnis", "late", "d", "d"}, // only in the later copy of the section
        {"Tarnis", "lib", "d", "d"},  // belongs to another section
        {"directories", "LIB", "d", "/opt/lib"},
        {"Missing", "font", "d", "d"},
    };
    // The default is "d" throughout, so getting "d" back means that no value was found, while
    // "empty=" gives an empty text and not the default.
    for (const Case &c : cases)
        EXPECT_EQ(profile.getString(c.section, c.key, c.def), c.expected)
            << c.section << "/" << c.key;
}

// Reads a sign and digits and stops at the first other character: 12abc gives 12, and 0x1f gives 0
// because it stops at the x. A value without a number gives 0, but an empty or missing one gives
// the default, -1 here. A number too large for an int stops at 2147483647.
TEST_F(IniProfileTest, GetIntTakesTheLeadingNumber) {
    writeFile(ini, "[S]\n"
                   "plain=42\nneg=-7\nplus=+3\nsuffix=12abc\ntext=abc\nempty=\nspaced=  5  \n"
                   "huge=99999999999\nhex=0x1f\n");
    IniProfile profile(ini.string());
    struct Case {
        const char *key;
        int expected;
    } cases[] = {{"plain", 42}, {"neg", -7},         {"plus", 3},   {"suffix", 12},
                 {"text", 0},   {"empty", -1},       {"spaced", 5}, {"missing", -1},
                 {"hex", 0},    {"huge", 2147483647}};
    for (const Case &c : cases)
        EXPECT_EQ(profile.getInt("s", c.key, -1), c.expected) << c.key;
}

TEST_F(IniProfileTest, SectionKeysInFileOrderOnce) {
    writeFile(ini, kSample);
    IniProfile profile(ini.string());
    // A key without a value is listed although getString finds nothing for it. The second FONT is
    // left out and the first spelling kept; "late" is absent because it stands in the later copy
    // of the section.
    EXPECT_EQ(profile.sectionKeys("TARNIS"),
              (std::vector<std::string>{"Font", "cxRadius", "empty", "bare", "count"}));
    EXPECT_EQ(profile.sectionKeys("Directories"), std::vector<std::string>{"lib"});
    EXPECT_TRUE(profile.sectionKeys("Missing").empty());
}

TEST_F(IniProfileTest, MissingFileIsAnEmptyProfile) {
    IniProfile profile((dir / "none" / "tarnis.ini").string());
    EXPECT_EQ(profile.getString("Tarnis", "font", "d"), "d");
    EXPECT_EQ(profile.getInt("Tarnis", "count", 9), 9);
    EXPECT_TRUE(profile.sectionKeys("Tarnis").empty());
    // Looking things up must not create the folder or the file; the first write does that.
    EXPECT_FALSE(fs::exists(dir / "none"));
    // Writing makes the folder.
    ASSERT_TRUE(profile.writeString("Tarnis", "font", "Arial"));
    EXPECT_EQ(readFile(dir / "none" / "tarnis.ini"), "[Tarnis]\nfont=Arial\n");
}

TEST_F(IniProfileTest, WritingKeepsTheRestOfTheFile) {
    writeFile(ini, "; top comment\r\n"
                   "[Tarnis]\r\n"
                   "Font=Arial\r\n"
                   "; about size\r\n"
                   "size=10\r\n"
                   "\r\n"
                   "; the aliases\r\n"
                   "[Directories]\r\n"
                   "lib=/opt/lib\r\n");
    IniProfile profile(ini.string());
    ASSERT_TRUE(profile.writeString("tarnis", "FONT", "Courier New"));   // existing key
    ASSERT_TRUE(profile.writeString("TARNIS", "viewMode", "3"));         // new key
    // A section that does not exist yet is added at the end of the file, with a blank line before
    // it.
    ASSERT_TRUE(profile.writeString("RealTime", "board0", "simulated")); // new section
    ASSERT_TRUE(profile.writeString("Directories", "lib", ""));          // emptied, kept
    // Saving turns the CR LF line ends into plain LF. The new key goes after the last key of its
    // section, ahead of the blank line and the comment that lead to the next one. Replaced keys
    // keep the spelling found in the file, not the one passed in.
    const char *expected = "; top comment\n"
                           "[Tarnis]\n"
                           "Font=Courier New\n"
                           "; about size\n"
                           "size=10\n"
                           "viewMode=3\n"
                           "\n"
                           "; the aliases\n"
                           "[Directories]\n"
                           "lib=\n"
                           "\n"
                           "[RealTime]\n"
                           "board0=simulated\n";
    EXPECT_EQ(readFile(ini), expected);
    // The cache agrees with a fresh read of the file.
    IniProfile fresh(ini.string());
    // Runs the same lookups on the profile that made the changes and on one that loads the result,
    // so memory and file cannot drift apart unnoticed.
    for (IniProfile *p : {&profile, &fresh}) {
        EXPECT_EQ(p->getString("Tarnis", "font"), "Courier New");
        EXPECT_EQ(p->getInt("Tarnis", "viewmode", 0), 3);
        EXPECT_EQ(p->getString("realtime", "BOARD0"), "simulated");
        // An emptied key is still present, so the default is not used.
        EXPECT_EQ(p->getString("Directories", "lib", "d"), "");
    }
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(IniProfileTest, NullValueDeletesKeyNullKeyDeletesSection) {
    writeFile(ini, "[A]\n"
                   "x=1\n"
                   "y=2\n"
                   "\n"
                   "; about B\n"
                   "[B]\n"
                   "z=3\n"
                   "\n"
                   "; about C\n"
                   "[C]\n"
                   "w=4\n"
                   "[b]\n"
                   "again=5\n");
    IniProfile profile(ini.string());
    ASSERT_TRUE(profile.writeString("a", "X", nullptr));
    // A null key removes both [B] and the later [b], since section names ignore case.
    ASSERT_TRUE(profile.writeString("B", nullptr, nullptr)); // every copy of it
    // The comment lines directly above a header are treated as belonging to that header's
    // surroundings, not to the section before: "; about C" survives the removal of B, while the
    // blank line after z=3 goes with it. "; about B" stays too, as it stands above the removed
    // header.
    EXPECT_EQ(readFile(ini), "[A]\n"
                             "y=2\n"
                             "\n"
                             "; about B\n"
                             "; about C\n"
                             "[C]\n"
                             "w=4\n");
    EXPECT_EQ(profile.getString("A", "x", "gone"), "gone");
    EXPECT_TRUE(profile.sectionKeys("B").empty());
    EXPECT_EQ(profile.getString("C", "w"), "4");

    // Deleting what is not there succeeds and leaves the file alone.
    std::string before = readFile(ini);
    EXPECT_TRUE(profile.writeString("A", "nothing", nullptr));
    EXPECT_TRUE(profile.writeString("Nothing", "x", nullptr));
    EXPECT_TRUE(profile.writeString("Nothing", nullptr, nullptr));
    // A null section names nothing to write to, so this call fails, unlike the deletions above.
    EXPECT_FALSE(profile.writeString(nullptr, "x", "1"));
    EXPECT_EQ(readFile(ini), before);
}

TEST_F(IniProfileTest, FailedSaveChangesNothing) {
    // A plain file stands where the profile's folder would have to be, so the folder cannot be
    // made and the save must fail.
    writeFile(dir / "plain", "not a folder");
    IniProfile profile((dir / "plain" / "tarnis.ini").string());
    EXPECT_FALSE(profile.writeString("Tarnis", "font", "Arial"));
    // The value that could not be saved must not stay in memory either, or lookups would disagree
    // with the file.
    EXPECT_EQ(profile.getString("Tarnis", "font", "d"), "d");
    EXPECT_EQ(readFile(dir / "plain"), "not a folder");

    // A folder where the file should be is neither read nor replaced.
    fs::create_directories(dir / "folder.ini" / "inside");
    IniProfile onFolder((dir / "folder.ini").string());
    EXPECT_TRUE(onFolder.sectionKeys("Tarnis").empty());
    EXPECT_FALSE(onFolder.writeString("Tarnis", "font", "Arial"));
    // The inner folder is still there, which shows that the failed save did not clear the way for
    // itself.
    EXPECT_TRUE(fs::is_directory(dir / "folder.ini" / "inside"));
}

// Putting a new file in place of the link's own name would turn the link into a plain file and
// leave the old content in real.ini. The save has to reach the target instead.
TEST_F(IniProfileTest, WritingThroughALinkKeepsTheLink) {
    writeFile(dir / "real.ini", "[S]\nk=1\n");
    fs::create_symlink(dir / "real.ini", ini);
    IniProfile profile(ini.string());
    ASSERT_TRUE(profile.writeString("S", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(readFile(dir / "real.ini"), "[S]\nk=2\n");
}

TEST_F(IniProfileTest, DefaultLocation) {
    {
        // Unsets the variable for this block, so a value from the machine running the test cannot
        // decide the result.
        ScopedEnv named("TARNIS_INI", nullptr);
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(defaultIniPath(), "/cfg/tarnis/tarnis.ini");
    }
    {
        ScopedEnv named("TARNIS_INI", nullptr);
        ScopedEnv config("XDG_CONFIG_HOME", "relative"); // not allowed by XDG
        // A relative XDG_CONFIG_HOME is passed over, and the path falls back to .config under the
        // home folder.
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(defaultIniPath(), "/home/u/.config/tarnis/tarnis.ini");
    }
    {
        ScopedEnv named("TARNIS_INI", ini.c_str());
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        // TARNIS_INI wins over XDG_CONFIG_HOME and is taken as the whole file path, with no folder
        // or file name added.
        EXPECT_EQ(defaultIniPath(), ini.string());
        // The program's profile follows the environment until a path is set.
        setIniPath("");
        EXPECT_EQ(programProfile().path(), ini.string());
        setIniPath((dir / "other.ini").string());
        // A path set by the program takes precedence over TARNIS_INI, which is still set here. The
        // write below must therefore create other.ini and leave the file named by the environment
        // absent.
        EXPECT_EQ(programProfile().path(), (dir / "other.ini").string());
        ASSERT_TRUE(programProfile().writeString("Tarnis", "k", "v"));
        EXPECT_TRUE(fs::exists(dir / "other.ini"));
        EXPECT_FALSE(fs::exists(ini));
        // Drops the path set above, so the profile shared by the whole process follows the
        // environment again for whatever runs next.
        setIniPath("");
    }
}

} // namespace
