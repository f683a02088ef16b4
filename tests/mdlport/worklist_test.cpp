// The dimension worklist and the system walk over models read by the real
// parser with the tests' converters.
#include "mdl_fixture.h"
#include "tests/mdlport/test_converters.h"

namespace {

using namespace mdl;
using namespace mdltest;

// A model of one system holding body.
std::string model(const std::string &body) {
    // The body lands inside the System section after its name, so it must consist of complete
    // sections that close their own braces.
    return "Model {\n Name \"m\"\n Version 5.0\n System {\n  Name \"m\"\n" + body + " }\n}\n";
}
// The extra text goes in unchanged before the closing brace, so each parameter in it has to bring
// its own line end.
std::string block(const char *type, const char *name, const char *extra = "") {
    return std::string("  Block {\n   BlockType ") + type + "\n   Name \"" + name + "\"\n" + extra +
           "  }\n";
}
std::string line(const char *from, int fromPort, const char *to, int toPort) {
    return std::string("  Line {\n   SrcBlock \"") + from + "\"\n   SrcPort " +
           std::to_string(fromPort) + "\n   DstBlock \"" + to + "\"\n   DstPort " +
           std::to_string(toPort) + "\n  }\n";
}

// An empty list gives an empty string, which is what the case with nothing to start from expects.
std::string joined(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

class Worklist : public MdlFixture {};

TEST_F(Worklist, AnalysesInTheOrderOfTheRules) {
    struct Case {
        const char *what;
        std::string body;
        // Holds one name per analyse run, so a block that runs again is listed again: two lazy
        // blocks at 9 runs each make 18 names. Sinks appear in none of the orders, because their
        // analyse is not run. In "v d m" the delay runs before its own input from m is known, and
        // that gives m its second size.
        const char *order;
    } cases[] = {
        {"from the sources along the lines",
         block("TPass", "b") + block("TSource", "a", "   Size \"0,3\"\n") + block("TSink", "c") +
             line("a", 1, "b", 1) + line("b", 1, "c", 1),
         "a b"},
        {"a loop without sources starts at the first block with a line end",
         block("TSink", "s") + block("TPass", "p") + block("TPass", "q") + line("p", 1, "q", 1) +
             line("q", 1, "p", 1) + line("q", 1, "s", 1),
         "p q"},
        {"blocks that never complete their outputs run at most 9 times",
         block("TLazy", "p") + block("TLazy", "q") + line("p", 1, "q", 1) + line("q", 1, "p", 1),
         "p q p q p q p q p q p q p q p q p q"},
        {"a vector input makes a block usable with another input unconnected",
         block("TSource", "v", "   Size \"0,3\"\n") + block("TPass", "p", "   Ports [2, 1]\n") +
             line("v", 1, "p", 1),
         "v p"},
        {"a block needing all inputs waits for them",
         block("TSource", "v", "   Size \"0,3\"\n") + block("TMatrix", "m", "   Ports [2, 1]\n") +
             block("TDelay", "d") + line("v", 1, "m", 1) + line("d", 1, "m", 2) + line("m", 1, "d", 1),
         "v d m"},
        {"a stuck system takes a delay, then external sources, then a guess",
         block("TPass", "p") + block("TExternal", "e") + block("TDelay", "d") +
             line("d", 1, "p", 1) + line("p", 1, "d", 1),
         "p d e e e e e e e e e"},
        {"nothing connected and nothing to start from",
         block("TSink", "s", "   Ports [1]\n") + block("TPass", "p", "   Ports [1, 1]\n"), "p"},
        {"nothing to start from at all", block("TPass", "p"), ""},
    };
    for (const Case &c : cases) {
        // The order is shared by all reads in the process; without this the second case would
        // start with the "a b" of the first.
        analysisOrder().clear();
        ReadResult r = readText(model(c.body));
        EXPECT_EQ(r.returned, 1) << c.what;
        // A mismatch does not stop the loop, so the remaining cases still run, and the description
        // tells which one failed.
        EXPECT_EQ(joined(analysisOrder()), c.order) << c.what;
    }
}

TEST_F(Worklist, SizesTravelAlongTheLines) {
    // The dump lists every item's input and output sizes after analysis.
    ReadResult r = readText(model(block("TSource", "a", "   Size \"2,3\"\n") + block("TPass", "b") +
                                  block("TSink", "c") + line("a", 1, "b", 1) + line("b", 1, "c", 1)));
    // The size (2,3) is set by a, copied by b from its only input and handed on to c. The sink
    // shows "runs 0": its input size arrives over the line without its own analyse running.
    EXPECT_NE(r.dump.find("\"c\" depth 3 owner 0\n    ports 1,0,0,0,0,0,0,0 at 0,0 h 0 runs 0 native\n"
                          "    dims in (2,3) out \n"),
              std::string::npos)
        << r.dump;
}

TEST_F(Worklist, TheWalkGivesSubsystemsBeforeTheRoot) {
    // T is written inside the System of S, with a pass block in each, so the walk has two levels
    // to go down below the root.
    std::string inner = "  Block {\n   BlockType SubSystem\n   Name \"S\"\n   System {\n    Name \"S\"\n" +
                        block("TPass", "inS") +
                        "    Block {\n     BlockType SubSystem\n     Name \"T\"\n     System {\n"
                        "      Name \"T\"\n" +
                        block("TPass", "inT") + "     }\n    }\n   }\n  }\n";
    std::string text = model(block("TPass", "first") + inner + block("TPass", "last"));
    ReadResult r = readText(text);
    ASSERT_EQ(r.returned, 1);
    // Each system leaves one such line in the log, so comparing the positions found gives the
    // order of the walk: T, then S, then the root m.
    size_t t = r.log.find("- Compound ------------ T\r\n");
    size_t s = r.log.find("- Compound ------------ S\r\n");
    size_t root = r.log.find("- Compound ------------ m\r\n");
    ASSERT_NE(t, std::string::npos) << r.log;
    EXPECT_LT(t, s);
    EXPECT_LT(s, root);
    // The root's span holds first, S and last; S's holds inS and T.
    Node *compoundS = named("S");
    Node *compoundT = named("T");
    ASSERT_NE(compoundS, nullptr);
    ASSERT_NE(compoundT, nullptr);
    // The log shows the order only. The nesting is checked on the nodes themselves: T must hang
    // below S although its line comes first.
    EXPECT_EQ(compoundT->parent, compoundS);
    EXPECT_NE(compoundS->parent, compoundT);
}

} // namespace
