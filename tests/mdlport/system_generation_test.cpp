// Models generated into native diagrams through the host's loader: the
// compounds of systems with their masks and callbacks, the placeholders and
// markers, each against a committed dump of the diagram and of the whole
// log (TN_UPDATE_EXPECTATIONS=1 rewrites them); saved, read back the same,
// and run.
#include "mdl_fixture.h"

#include "mdlport/framework/model_items.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace mdltest;

std::string readWhole(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string visibleLog(const std::string &log) {
    std::string out;
    for (char c : log)
        if (c == '\r') out += "\\r";
        else out += c;
    return out;
}

class SystemGeneration : public MdlFixture {
  protected:
    // Imports the fixture (and the MAT file its callbacks load) and checks
    // counts, log and diagram against name.native; the three counts add up
    // to the blocks handled, systems included.
    ReadResult importFixture(const std::string &name, int blocksHandled) {
        fs::path data = fs::path(TN_TEST_DATA) / "mdl";
        fs::copy_file(data / "params.mat", dir / "params.mat", fs::copy_options::overwrite_existing);
        ReadResult r = loadText(readWhole(data / (name + ".mdl")), name + ".mdl");
        std::ostringstream text;
        text << "returned " << r.returned << "\n";
        text << "converted " << r.status.converted << " partial " << r.status.partiallyConverted << " placeholders "
             << r.status.replaced << "\n";
        for (const std::string &box : r.boxes) text << "box: " << visibleLog(box) << "\n";
        text << "--- diagram\n" << dumpDiagram() << "--- log\n" << visibleLog(r.log);
        fs::path expected = data / (name + ".native");
        if (std::getenv("TN_UPDATE_EXPECTATIONS"))
            std::ofstream(expected, std::ios::binary) << text.str();
        else
            EXPECT_EQ(text.str(), readWhole(expected)) << name;
        EXPECT_EQ(r.status.converted + r.status.partiallyConverted + r.status.replaced, blocksHandled);
        return r;
    }
    // Texts read back from a diagram file end their lines with CR LF.
    static bool same(const char *text, const char *wanted) {
        if (!text) return false;
        std::string plain;
        for (const char *c = text; *c; ++c)
            if (!(c[0] == '\r' && c[1] == '\n')) plain += *c;
        return plain == wanted;
    }
    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            auto *b = static_cast<Node *>(nodes->items[i]);
            if (b && same(b->name, name)) return b;
        }
        return nullptr;
    }
    // The block of that name (or text) and type inside the compound named parent.
    Node *inside(const char *parent, const char *type, const char *name) {
        Node *compound = named(parent);
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; compound && i < nodes->count; ++i) {
            auto *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->parent == compound && b->genInfo && std::strcmp(b->genInfo->name, type) == 0 &&
                (same(b->name, name) || same(b->text, name)))
                return b;
        }
        return nullptr;
    }
};

// Outer (mask g = 3, o = K, an open function) holds Inner (mask f = g*2);
// the model loads P and Q from a MAT file and sets K = 2.
TEST_F(SystemGeneration, NestedMasksAndCallbacksBecomeVariablesThatRun) {
    ReadResult r = importFixture("masks_callbacks", 6);
    ASSERT_EQ(r.returned, 1);
    EXPECT_TRUE(r.boxes.empty()) << r.boxes.front();

    std::string before, after;
    saveAndReadBack(before, after);
    EXPECT_EQ(after, before);

    // The mask variables and their labels.
    ASSERT_NE(inside("Outer", "variable", "::g"), nullptr);
    ASSERT_NE(inside("Outer", "variable", "::o"), nullptr);
    ASSERT_NE(inside("Inner", "variable", "::f"), nullptr);
    EXPECT_NE(inside("Outer", "label", "mask parameter  Gain = 3 is assigned to variable '::g'"), nullptr);
    EXPECT_NE(inside("Outer", "label", "mask parameter  Offset = K is assigned to variable '::o'"), nullptr);
    EXPECT_NE(inside("Inner", "label", "mask parameter  Factor = g*2 is assigned to variable '::f'"), nullptr);
    EXPECT_NE(inside("Inner", "const", "::g*2"), nullptr);
    EXPECT_NE(inside("Outer", "label", "M"), nullptr);
    // The root's variables in the initialization compound.
    const char *init = "load params\nK = 2;\n\nInitialization";
    for (const char *variable : {"P", "Q", "K"}) EXPECT_NE(inside(init, "variable", variable), nullptr) << variable;
    EXPECT_NE(inside(init, "label", "P = [ 1 2 3]"), nullptr);

    simSettings.endTime = 0.2;
    simSettings.notifySimEnd = 0;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    // f = g*2 with g = 3 of the outer mask.
    Node *factor = inside("Inner", "const", "::f");
    ASSERT_NE(factor, nullptr);
    EXPECT_DOUBLE_EQ(factor->output.v.d, 6.0);
    // P * o: P of the model's MAT file and K of its InitFcn, element by element.
    Node *offset = named("Offset");
    ASSERT_NE(offset, nullptr);
    List *nodes = getGlobalNodes();
    std::vector<double> elements;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        if (b && b->parent == offset && b->text && std::strncmp(b->text, "::_par1_", 8) == 0)
            elements.push_back(b->output.v.d);
    }
    EXPECT_EQ(elements, (std::vector<double>{2, 4, 6}));
}

// Unknown types, a type written with the "\n" escape, Display, DocBlock
// and For Iterator with and without settings.
TEST_F(SystemGeneration, PlaceholdersAndMarkersWithTheirLogLines) {
    ReadResult r = importFixture("placeholders", 6);
    ASSERT_EQ(r.returned, 1);
    EXPECT_EQ(r.status.converted, 2);
    EXPECT_EQ(r.status.replaced, 4);
    std::string before, after;
    saveAndReadBack(before, after);
    EXPECT_EQ(after, before);
}

} // namespace
