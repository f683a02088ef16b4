// String routines and path qualification.
#include "tarnis32/model/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Each row runs through both the counted and the exact comparison, and the two results are checked
// differently: prefix as the precise return value, exactNoCase as a sign only.
struct CompareCase {
    const char *a;
    const char *b;
    int n;
    int prefix;      // compareNoCaseN(a, b, n)
    int exactNoCase; // sign of compareNoCaseExact(a, b)
};

// Reduces a result to -1, 0 or 1, so the table fixes the direction of compareNoCaseExact but not
// its size: for -32 it gives 0 - 1 = -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(TextCompare, PrefixFormsStopAtTheShorterTextExactFormsDoNot) {
    const CompareCase cases[] = {
        {"abc", "ABCD", 4, 0, -1}, // the shorter text ends: still equal
        {".m", ".mat", 4, 0, -1},  {"Name", "nAME", 10, 0, 0}, {"abc", "abd", 3, 'C' - 'D', -1},
        {"abc", "abd", 2, 0, -1}, // n reached before the difference
        {"b", "A", 1, 1, 1},       {"", "x", 1, 0, -1},        {"same", "same", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareNoCaseN(c.a, c.b, c.n), c.prefix);
        EXPECT_EQ(sign(compareNoCaseExact(c.a, c.b)), c.exactNoCase);
        // compareNoCase takes no count, so it can share the expected value only where n lies
        // beyond both texts. In the "abc"/"abd" row with n = 2 an uncounted compare would go on to
        // the difference.
        if (c.n >= 10) {
            EXPECT_EQ(compareNoCase(c.a, c.b), c.prefix);
        }
    }
    EXPECT_EQ(compareNoCase(".m", ".MAT"), 0);
    EXPECT_NE(compareExact(".m", ".mat"), 0);
    EXPECT_EQ(compareExact("abc", "abc"), 0);
}

TEST(TextCompare, CaseMattersOnlyWithoutNoCase) {
    // The result is the character difference itself, 97 - 65 = 32, not just a sign.
    EXPECT_EQ(compareN("abc", "ABC", 3), 'a' - 'A');
    EXPECT_EQ(compareNoCaseN("abc", "ABC", 3), 0);
    EXPECT_LT(compareNoCaseExact("abc", "ABD"), 0);
    EXPECT_NE(compareExact("abc", "ABC"), 0);
}

TEST(TextCompare, DifferenceIsASigned8BitValue) {
    // 0xE9 - 'a' is 136, which as a signed byte is -120.
    EXPECT_EQ(compareN("\xE9", "a", 1), -120);
    // 97 - 233 is -136, which wraps by 256 to 120. Bytes this far apart therefore compare in the
    // opposite order to their unsigned values.
    EXPECT_EQ(compareN("a", "\xE9", 1), 120);
    EXPECT_EQ(compareNoCase("\xE9x", "ax"), int8_t(0xE9 - 'A')); // both upper-cased first
}

TEST(TextCompare, FileExtensionsMatchExactly) {
    // The extension may be given with or without its dot, and case is ignored. Only what follows
    // the last dot of the file name counts: "tar" fails for "archive.tar.gz", and the dot in the
    // folder "a.b" gives "file" no extension. A name without a dot matches the empty extension.
    struct {
        const char *path;
        const char *extension;
        bool match;
    } cases[] = {
        {"data.mat", ".m", false},
        {"data.m", ".m", true},
        {"DATA.M", "m", true},
        {"data.mat", "mat", true},
        {"a.b/file", "b", false},
        {"dir\\x.y\\sig.VEC", ".vec", true},
        {"noext", "", true},
        {"noext", ".m", false},
        {"archive.tar.gz", "gz", true},
        {"archive.tar.gz", "tar", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.extension);
        EXPECT_EQ(hasFileExtension(c.path, c.extension), c.match);
    }
}

TEST(TextSearch, FindsCharactersAndParts) {
    const char *text = "a/b/c.txt";
    // The expected results are positions inside the searched text, whose slashes stand at offsets
    // 1 and 3.
    EXPECT_EQ(findChar(text, '/'), text + 1);
    EXPECT_EQ(findLastChar(text, '/'), text + 3);
    EXPECT_EQ(findChar(text, 'z'), nullptr);
    EXPECT_EQ(findLastChar(text, 'z'), nullptr);
    const char *abc = "abcabc";
    EXPECT_EQ(findSubString(abc, "ca"), abc + 2);
    EXPECT_EQ(findSubString(abc, "CA"), nullptr);

    EXPECT_TRUE(containsStringNoCase("Hello World", "WORLD"));
    EXPECT_TRUE(containsStringNoCase("Hello World", "o w"));
    EXPECT_FALSE(containsStringNoCase("abc", "abcd"));
    // Both letters occur in "abc", but not next to each other, so this is no match.
    EXPECT_FALSE(containsStringNoCase("abc", "bd"));
    EXPECT_TRUE(containsStringNoCase("abc", ""));
}

TEST(TextEdit, LowerStringConvertsInPlace) {
    char text[] = "MiXeD 123 ÄB";
    EXPECT_EQ(lowerString(text), text);
    // Only the ASCII letters change; the bytes of the umlaut come through as they were.
    EXPECT_STREQ(text, "mixed 123 Äb");
}

TEST(TextEdit, CopyStringNStopsAtTheTerminatorOrAtN) {
    char buffer[9];
    std::memset(buffer, 'X', sizeof buffer - 1);
    // This zero ends the string for EXPECT_STREQ, because the first copy below stops at n and
    // writes no terminator of its own.
    buffer[8] = 0;
    copyStringN(buffer, "abc", 2);
    EXPECT_STREQ(buffer, "abXXXXXX"); // no terminator when n is reached
    copyStringN(buffer, "abc", 6);
    EXPECT_STREQ(buffer, "abc");
    // Text and terminator fill bytes 0 to 3. Padding up to n = 6, as strncpy does, would have
    // overwritten bytes 4 and 5.
    EXPECT_EQ(std::memcmp(buffer + 4, "XXXX", 4), 0); // not padded with zeros
    copyStringN(buffer, "zz", 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST(TextEdit, AppendStringNAlwaysTerminatesWithinNPlusOneBytes) {
    char buffer[10];
    std::memset(buffer, 'X', sizeof buffer);
    std::strcpy(buffer, "ab");
    appendStringN(buffer, "cdefgh", 3);
    EXPECT_STREQ(buffer, "abcde");
    // Two old characters and three new ones put the terminator at index 5, so index 6 must still
    // hold the fill.
    EXPECT_EQ(buffer[6], 'X'); // nothing written past n + 1 bytes
    appendStringN(buffer, "Z", 3);
    EXPECT_STREQ(buffer, "abcdeZ");
    appendStringN(buffer, "", 3);
    EXPECT_STREQ(buffer, "abcdeZ");
}

TEST(OldPaths, SeparatorsAndDriveLettersAreMapped) {
    // The mapping works on the text alone: one leading drive letter with its colon goes, and
    // backslashes turn into slashes. "C:" thus becomes empty, while "1:x" stays because a digit is
    // no drive letter.
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"C:\\data\\x.dat", "/data/x.dat"},
        {"c:x.dat", "x.dat"},
        {"dir\\sub\\f.txt", "dir/sub/f.txt"},
        {"/usr/share/x", "/usr/share/x"},
        {"\\\\server\\share\\f", "//server/share/f"},
        {"C:", ""},
        {"1:x", "1:x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mapOldPath(c.in), c.out) << c.in;
}

TEST(QualifyPath, OldAndRelativePathsBecomeAbsolute) {
    // Relative inputs are resolved against the directory the test happens to run in, so the
    // expected texts are built from it.
    std::string cwd = std::filesystem::current_path().string();
    struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"C:\\data\\..\\x.dat", "/x.dat"},
        {"D:\\Tarnis\\examples\\pid.tnd", "/Tarnis/examples/pid.tnd"},
        {"sub\\f.txt", cwd + "/sub/f.txt"},
        {"a/./b/../c.txt", cwd + "/a/c.txt"},
        {"dir\\", cwd + "/dir/"},
        {"c:x.dat", cwd + "/x.dat"},
        {"/", "/"},
        {"/tmp/..", "/"},
    };
    for (const auto &c : cases) {
        // The preset text would show up in the comparison if a call left the buffer unwritten.
        char out[kMaxPathText] = "unchanged";
        EXPECT_TRUE(qualifyPath(out, c.in)) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
}

TEST(QualifyPath, AliasPathsAreCopiedUnchanged) {
    char out[kMaxPathText];
    // False here does not mean that nothing was written: a path starting with "$" is still copied,
    // backslashes included.
    EXPECT_FALSE(qualifyPath(out, "$lib\\filters\\x.dll"));
    EXPECT_STREQ(out, "$lib\\filters\\x.dll");
    char small[5];
    EXPECT_FALSE(qualifyPath(small, "$(data)/f", sizeof small));
    // Five bytes hold four characters and the terminator, so an alias path is cut to fit. An
    // ordinary path that is too long is refused instead, as the next test shows.
    EXPECT_STREQ(small, "$(da");
}

TEST(QualifyPath, FailuresLeaveTheBufferAlone) {
    char out[8] = "keep";
    EXPECT_FALSE(qualifyPath(out, "/a/rather/long/path/name", sizeof out));
    EXPECT_STREQ(out, "keep");
    EXPECT_FALSE(qualifyPath(out, "", sizeof out));
    EXPECT_STREQ(out, "keep");
    // Dropping the drive leaves an empty path, which fails just as the empty input does.
    EXPECT_FALSE(qualifyPath(out, "C:", sizeof out));
    EXPECT_STREQ(out, "keep");
}

} // namespace
