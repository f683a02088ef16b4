// The frame every converter is built on, in the real host: registrations
// under several spellings (a line feed matching the model's "\n" escape),
// a converter that cannot make its blocks, the element-wise expansion of a
// vector block and the folder side files go to.
#include "mdl_fixture.h"

#include "mdlport/framework/converter.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/model/compound.h"

#include <cstring>
#include <fstream>

namespace {

using namespace mdl;
using namespace mdltest;

class ConverterFrame : public MdlFixture {
  protected:
    std::vector<Node *> membersOf(Node *compound) {
        std::vector<Node *> out;
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            auto *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->parent == compound) out.push_back(b);
        }
        return out;
    }
    // The block whose parameter text is text.
    Node *withText(const char *text) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            auto *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->text && std::strcmp(b->text, text) == 0) return b;
        }
        return nullptr;
    }
    static std::string typeOf(Node *n) { return n->genInfo && n->genInfo->name ? n->genInfo->name : "?"; }
    static std::string model(const std::string &blocks) {
        return "Model {\n Name \"m\"\n Version 5.0\n System {\n  Name \"m\"\n" + blocks + " }\n}\n";
    }
    static std::string block(const std::string &type, const std::string &name, int x,
                             const std::string &more = "", int y = 40) {
        return "  Block {\n   BlockType " + type + "\n   Name \"" + name + "\"\n   Position [" +
               std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + 30) + ", " +
               std::to_string(y + 30) + "]\n" + more + "  }\n";
    }
};

TEST_F(ConverterFrame, EverySpellingAndTheEscapedLineFeedReachTheConverter) {
    ReadResult r = readText(model(block("TVector", "A", 100, "   Value \"5\"\n") +
                                  block("\"Test\\nVector\"", "B", 200, "   Value \"6\"\n") +
                                  block("SubSystem", "C", 300,
                                        "   MaskType \"Test\\nVector\"\n   Value \"8\"\n"
                                        "   System {\n    Name \"C\"\n   }\n")));
    ASSERT_EQ(r.returned, 1);
    EXPECT_EQ(r.status.converted, 3);
    EXPECT_NE(withText("8"), nullptr);
    EXPECT_EQ(r.status.replaced, 0);
    EXPECT_EQ(r.log.find("dummy block"), std::string::npos) << r.log;
    Node *b = withText("6");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(typeOf(b), "const");
    EXPECT_EQ(b->rect.left, 215);
}

// Below version 2.01 parameters come from the mask's values "@1", "@2", ...;
// later files name them.
TEST_F(ConverterFrame, OldModelsTakeParametersFromTheMaskValues) {
    const std::string body = block("TVector", "A", 100, "   MaskValueString \"9|1\"\n   Value \"3\"\n");
    for (const char *version : {"1.3", "5.0"}) {
        SCOPED_TRACE(version);
        std::string text = model(body);
        text.replace(text.find("5.0"), 3, version);
        ReadResult r = readText(text);
        ASSERT_EQ(r.returned, 1);
        EXPECT_NE(withText(std::string(version) == "1.3" ? "9" : "3"), nullptr);
        TearDown();
        SetUp();
    }
}

TEST_F(ConverterFrame, AFailingConverterIsLoggedAndTheNextBlockStillConverts) {
    ReadResult r = readText(model(block("TFails", "Broken", 100) +
                                  block("TVector", "After", 200, "   Value \"[7 8]\"\n")));
    ASSERT_EQ(r.returned, 1);
    EXPECT_EQ(r.status.partiallyConverted, 1);
    EXPECT_EQ(r.status.converted, 1);
    EXPECT_NE(withText("::_par1_2"), nullptr);
    // What the failing one left half made is no member of the next compound.
    Node *after = named("After");
    ASSERT_NE(after, nullptr);
    for (Node *member : membersOf(after)) EXPECT_STRNE(member->name, "left behind");
    auto *record = static_cast<CompoundRecord *>(after->typeRecord);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->members, nullptr);
    for (uint32_t i = 0; i < record->members->count; ++i) {
        auto *m = static_cast<Node *>(record->members->items[i]);
        EXPECT_TRUE(!m->name || std::strcmp(m->name, "left behind") != 0);
    }
    // The diagram with the half-made blocks still saves and reads back.
    std::string before, saved;
    saveAndReadBack(before, saved);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    EXPECT_NE(saved.find("Compound \"After\""), std::string::npos);
    EXPECT_NE(r.log.find("Fatal error while generating the Failing block block\r\n"), std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("Blocks converted: 1, partially converted: 1, placeholders: 0\r\n"), std::string::npos);
}

// Two vector blocks whose element globals share one parameter number: each
// outer compound defines its own, and each keeps its own values in a run.
TEST_F(ConverterFrame, TwoVectorBlocksWithOneParameterNumberKeepTheirOwnValues) {
    auto line = [](const char *from, const char *to) {
        return std::string("  Line {\n   SrcBlock \"") + from + "\"\n   SrcPort 1\n   DstBlock \"" + to +
               "\"\n   DstPort 1\n  }\n";
    };
    ReadResult r = loadText(model(block("TVector", "Small", 100, "   Value \"[1 2 3]\"\n") +
                                  block("TVector", "Large", 300, "   Value \"[10 20 30]\"\n") +
                                  block("TVector", "One", 500, "   Value \"[4]\"\n") +
                                  block("TVector", "Forty", 700, "   Value \"[1:40]\"\n") +
                                  block("Display", "Show small", 100, "", 200) +
                                  block("Display", "Show large", 300, "", 200) +
                                  line("Small", "Show small") + line("Large", "Show large")));
    ASSERT_EQ(r.returned, 1);
    EXPECT_EQ(r.status.converted, 6);
    Node *small = named("Small"), *large = named("Large");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(typeOf(small), "Compound");
    EXPECT_EQ(small->rect.left, 115);
    EXPECT_EQ(small->outputs.count, 1u);

    struct Expected {
        const char *type;
        const char *text;
        int x, y;
    };
    // Elements, then the parameter's source; the element step is (-5, 40).
    const Expected layout[] = {
        {"const", "::_par1_1", 200, 100}, {"const", "::_par1_2", 195, 140}, {"const", "::_par1_3", 190, 180},
        {"scalarToVec", nullptr, 400, 100},
        {"const", "[1 2 3]", 200, 500},   {"label", nullptr, 200, 520},     {"vecToScalar", nullptr, 500, 500},
        {"variable", "::_par1_1", 650, 500}, {"variable", "::_par1_2", 650, 520},
        {"variable", "::_par1_3", 650, 540},
    };
    std::vector<Node *> inside = membersOf(small);
    ASSERT_EQ(inside.size(), std::size(layout));
    for (size_t i = 0; i < inside.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(typeOf(inside[i]), layout[i].type);
        // Variables are named by their variable; other blocks hold a text.
        if (layout[i].text) {
            EXPECT_STREQ(typeOf(inside[i]) == "variable" ? inside[i]->name : inside[i]->text, layout[i].text);
        }
        EXPECT_EQ(inside[i]->rect.left, layout[i].x);
        EXPECT_EQ(inside[i]->rect.top, layout[i].y);
    }
    // A one-element value needs no expansion: one const at the block's place.
    Node *one = withText("4");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->rect.left, 515);
    EXPECT_EQ(named("One"), nullptr);
    // More elements than a fixed table would hold.
    Node *forty = named("Forty");
    ASSERT_NE(forty, nullptr);
    EXPECT_EQ(forty->outputs.count, 0u);
    EXPECT_NE(withText("::_par1_40"), nullptr);
    // Elements, the source (const, label, vecToScalar) and its variables.
    EXPECT_EQ(membersOf(forty).size(), 40u + 3 + 40);

    simSettings.endTime = 0.2;
    simSettings.notifySimEnd = 0;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    std::vector<Node *> largeInside = membersOf(large);
    ASSERT_EQ(largeInside.size(), inside.size());
    for (size_t e = 0; e < 3; ++e) {
        EXPECT_DOUBLE_EQ(inside[e]->output.v.d, double(e + 1)) << e;
        EXPECT_DOUBLE_EQ(largeInside[e]->output.v.d, 10.0 * double(e + 1)) << e;
    }
}

TEST_F(ConverterFrame, SideFilesStayInTheModelsFolderAndNoNameComesTwice) {
    modelDirectory() = dir.string();
    modelStem() = "pump";
    SideFiles::reset();
    fs::path folder = dir / "pump_files";
    EXPECT_EQ(SideFiles::folder(), folder.string());
    EXPECT_FALSE(fs::exists(folder));
    struct Case {
        const char *base, *extension, *file;
    } cases[] = {
        {"Gain", ".m", "Gain.m"},           {"Gain", "m", "Gain_2.m"},        {"Gain", ".map", "Gain.map"},
        {"../../Gain", ".m", "Gain_3.m"},   {"Look-Up\\nTable", ".map", "Look-Up_Table.map"},
        {"/etc/passwd", "", "etcpasswd"},   {"...", ".m", "block.m"},         {"a b", ".x/../y", "a_b.xy"},
    };
    for (const Case &c : cases) {
        std::string path = SideFiles::reserve(c.base, c.extension, "Table");
        EXPECT_EQ(path, (folder / c.file).string()) << c.base;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    std::string path;
    std::FILE *f = SideFiles::create("Gain", ".m", "Table", path);
    ASSERT_NE(f, nullptr);
    std::fputs("x = 1;\n", f);
    std::fclose(f);
    EXPECT_EQ(path, (folder / "Gain_4.m").string());
    // A link planted in the folder is not followed.
    fs::create_symlink(dir / "outside.txt", folder / "planted.m");
    EXPECT_THROW(SideFiles::open((folder / "planted.m").string(), "Table"), CSyntaxException);
    EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    // A new import hands the names out afresh.
    SideFiles::reset();
    EXPECT_EQ(SideFiles::reserve("Gain", ".m", "Table"), (folder / "Gain.m").string());
    // A file in the folder's place cannot be written through.
    fs::remove_all(folder);
    std::ofstream(folder) << "x";
    EXPECT_THROW(SideFiles::reserve("Gain", ".m", "Table"), CSyntaxException);
}

} // namespace
