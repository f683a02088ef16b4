/*
 * Exercises the ini settings through a real file in a temporary directory, and the dispatch of
 * command strings to a poster callback. The fixture points the settings at that file; tests write
 * values with the typed writers, then check the raw text or go back through the typed readers. The
 * ini path and the poster are process-wide state, so the fixture resets both before the directory
 * is removed.
 */
#include "test_support.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/model/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SettingsFileTest : public TempDirTest, public ::testing::Test {
  protected:
    SettingsFileTest() {
        path = (dir / "tarnis.ini").string();
        setIniPath(path);
    }
    // This body runs before the base TempDirTest destructor deletes the directory, so the settings
    // let go of the file while it still exists.
    ~SettingsFileTest() override {
        setIniPath("");
        setMainCommandPoster(nullptr);
    }
    std::string path;
};

TEST_F(SettingsFileTest, ValuesAreWrittenInTheirFormats) {
    EXPECT_EQ(writeIniHex("flagsHex", 255), 1);
    EXPECT_EQ(writeIniInt("fontSize", -12), 1);
    EXPECT_EQ(writeIniDouble("simProfEnd", 0.1), 1);
    EXPECT_EQ(writeIniDouble("simProfStep", 1e-7), 1);
    EXPECT_EQ(writeIniDouble("cxRadius", 1234567.0), 1);
    EXPECT_EQ(writeIniString("font", "Sans Serif"), 1);
    std::string text = readFile(path);
    // Each line is searched for anywhere in the text, so the order of the keys is not fixed.
    // Doubles come out with six significant digits: 1234567.0 is stored as 1.23457e+06.
    for (const char *line : {"[Tarnis]", "flagsHex=0xff", "fontSize=-12", "simProfEnd=0.1",
                             "simProfStep=1e-07", "cxRadius=1.23457e+06", "font=Sans Serif"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(SettingsFileTest, ReadersConvertAndKeepDefaults) {
    writeIniString("hex", "0x10");
    writeIniString("plain", "42");
    writeIniString("real", "2.5e3");
    writeIniString("empty", "");
    int n = 7;
    EXPECT_EQ(readIniInt("missing", &n), 0);
    EXPECT_EQ(n, 7);
    // An empty value counts as missing: the answer is 0 and n keeps its 7.
    EXPECT_EQ(readIniInt("empty", &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(readIniInt("hex", &n), 1);
    EXPECT_EQ(n, 0); // decimal reading stops at the x
    EXPECT_EQ(readIniHex("hex", &n), 1);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(readIniHex("plain", &n), 1);
    EXPECT_EQ(n, 0x42);
    char b = 1;
    EXPECT_EQ(readIniByte("plain", &b), 1);
    EXPECT_EQ(b, 42);
    double d = -1;
    EXPECT_EQ(readIniDouble("missing", &d), 0);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(readIniDouble("real", &d), 1);
    EXPECT_EQ(d, 2500.0);

    // Six bytes hold five characters and the terminator, so abcdefghij comes back as abcde with
    // the answer 5, the length copied rather than the length stored.
    char text[6];
    EXPECT_EQ(readIniString("real", text, sizeof text), 5);
    EXPECT_STREQ(text, "2.5e3");
    EXPECT_EQ(readIniString("missing", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    writeIniString("long", "abcdefghij");
    EXPECT_EQ(readIniString("long", text, sizeof text), 5);
    EXPECT_STREQ(text, "abcde");
}

TEST_F(SettingsFileTest, RoundTripThroughTheFile) {
    writeIniHex("viewMode", 0x1a2b);
    writeIniDouble("simProfStart", -3.25);
    setIniPath("");
    setIniPath(path); // read again from the file
    int v = 0;
    double d = 0;
    EXPECT_EQ(readIniHex("viewMode", &v), 1);
    EXPECT_EQ(v, 0x1a2b);
    EXPECT_EQ(readIniDouble("simProfStart", &d), 1);
    EXPECT_EQ(d, -3.25);
}

std::vector<int> posted;
void recordPost(int command) {
    posted.push_back(command);
}

TEST_F(SettingsFileTest, CommandStringsPostTheirCommands) {
    posted.clear();
    setMainCommandPoster(recordPost);
    struct Case {
        const char *text;
        int command;
    } cases[] = {
        {"File.Exit", 57665},      {"file.save", 57603},          {"FILE.PRINT", 57607},
        {"Simulate.Reset", 1585},  {"Simulate.ResetStates", 610}, {"Simulate.SnapStates", 247},
        {"Simulate.Go", 55},       {"Simulate.Stop", 56},         {"Simulate.Continue", 57},
        {"Simulate.CodeGen", 213}, {"Simulate.Step", 53},         {"View.Status", 59393}};
    for (const Case &c : cases) {
        EXPECT_EQ(execCommandString(c.text), 1) << c.text;
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back(), c.command) << c.text;
    }
    // A name that merely begins like a known one, or an empty string, must answer 0 and post
    // nothing; the size taken here proves it.
    size_t before = posted.size();
    EXPECT_EQ(execCommandString("Simulate.Go2"), 0);
    EXPECT_EQ(execCommandString(""), 0);
    EXPECT_EQ(posted.size(), before);
}

} // namespace
