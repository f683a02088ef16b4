// Hand-written worlds read into their golden dumps (or their error's line
// and token), and hostile input that must end with a clear error.
#include "scene_dump.h"

#include "scenix/vrml_parser.h"
#include "scenix/vrml_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A missing file
// gives an empty string, which then fails the comparison instead of stopping the run.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each .wrl is checked against the file of the same name beside it: a .err holding "line|token"
// and a line break if the world must fail, otherwise a .dump.
TEST(VrmlWorlds, ReadIntoTheirGoldenDumps) {
    int checked = 0;
    for (auto &entry : fs::directory_iterator(fs::path(TN_TEST_DATA) / "vrml")) {
        const fs::path wrl = entry.path();
        if (wrl.extension() != ".wrl") continue;
        SCOPED_TRACE(wrl.filename().string());
        VrmlReader reader;
        reader.load(wrl.c_str());
        fs::path err = fs::path(wrl).replace_extension(".err");
        fs::path dump = fs::path(wrl).replace_extension(".dump");
        if (fs::exists(err)) {
            EXPECT_FALSE(reader.getResult());
            EXPECT_EQ(std::to_string(reader.getErrorLine()) + "|" + reader.getErrorToken() + "\n",
                      slurp(err))
                << reader.describeError();
        } else {
            EXPECT_TRUE(reader.getResult()) << reader.describeError();
            // With this variable set, the dump is rewritten before it is compared, so the check
            // below passes. The stream is a temporary and closes at the end of the statement, so
            // slurp sees the finished file.
            if (std::getenv("TN_WRITE_GOLDEN"))
                std::ofstream(dump, std::ios::binary) << dumpWorld(reader);
            EXPECT_EQ(dumpWorld(reader), slurp(dump));
        }
        ++checked;
    }
    // Without a lower limit, an empty folder would pass with nothing checked.
    EXPECT_GE(checked, 10);
}

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(VrmlWorlds, HostileInputEndsWithAClearError) {
    struct Case {
        std::string text;
        const char *message;
    };
    // Deep enough to reach the parser's own stack limit, which has to end in an error and not in a
    // crash.
    const size_t deep = 100000;
    Case cases[] = {
        {repeat("Group { children ", deep) + repeat("}", deep), "parser stack overflow"},
        {repeat("Group { children [ ", deep), "parser stack overflow"},
        {"Group { children " + std::string(10 << 20, 'n') + " }", "syntax error: a node expected"},
        {"DEF " + std::string(10 << 20, 'n') + " Group { } Group { x }",
         "syntax error: a field of Group expected"},
        {"PROTO P [ ] { Group { children P { } } }\nP { }", "prototype P is used in its own body"},
        {"PROTO A [ ] { Group { children [ B { } B { } B { } B { } ] } }\n"
         "PROTO B [ ] { Group { children [ C { } C { } C { } C { } ] } }\n" +
             [] {
                 // Each level holds four of the next: the expansions multiply.
                 std::string text;
                 const std::string names = "CDEFGHIJKLMNOPQRSTUVWXYZ";
                 // Makes the prototypes C to Y, and Z below is a plain Group. From A to Z there
                 // are 25 steps of four, so a full expansion would hold 4^25, about 10^15, copies
                 // of Z. The reader has to give up long before that.
                 for (size_t i = 0; i + 1 < names.size(); ++i)
                     text += std::string("PROTO ") + names[i] + " [ ] { Group { children [ " +
                             repeat(std::string(1, names[i + 1]) + " { } ", 4) + "] } }\n";
                 return text + "PROTO Z [ ] { Group { } }\nA { }";
             }(),
         "prototype expansions grow too large"},
        {"DEF Cut Trans", "the file ends inside DEF"},
        {"Group { children [ Shape { geometry Box { size 1 1",
         "syntax error: the file ends too early"},
        {"DEF A Group { } DEF B Group { }\nROUTE A.bboxCenter TO B.", "the file ends inside ROUTE"},
    };
    for (auto &c : cases) {
        VrmlReader reader;
        ReadResult r = readText(reader, c.text);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.message, c.message);
        // Two cases hold a name of 10 MiB, which must not end up whole in the error token.
        EXPECT_LE(r.token.size(), 260u) << "the error token is cut for the message";
        EXPECT_GE(r.line, 1);
    }
}

} // namespace
