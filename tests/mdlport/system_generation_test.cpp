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

// A masked library block made from a reference takes the reference's own
// value of a mask variable in place of the library's.
TEST_F(SystemGeneration, AReferencesOwnMaskValueReplacesTheLibrarys) {
    fs::path data = fs::path(TN_TEST_DATA) / "mdl";
    for (const char *library : {"mylib.mdl", "cyclelib.mdl"}) fs::copy_file(data / library, dir / library);
    ReadResult r = loadText(readWhole(data / "library_references.mdl"), "library_references.mdl");
    ASSERT_EQ(r.returned, 1);
    EXPECT_NE(inside("Smooth", "const", "0.25"), nullptr);
    EXPECT_NE(inside("Smooth", "variable", "::tau"), nullptr);
    EXPECT_NE(inside("Smooth", "label", "mask parameter   = 0.25 is assigned to variable '::tau'"), nullptr);
}

// An enabled subsystem with two data inputs: its members in an inner
// compound with an enable tab at (400, 100), inside an outer one at the
// subsystem's place that feeds all three inputs through; while the enable
// port is a block without a converter the log says the input is not wired. An
// action subsystem's last input drives the inner enable tab directly.
TEST_F(SystemGeneration, ControlledSubsystemsWrapTheirMembersInAnEnabledCompound) {
    auto subsystem = [](const char *name, const char *ports, int x, const char *member) {
        return std::string("  Block {\n   BlockType SubSystem\n   Name \"") + name + "\"\n   Ports " + ports +
               "\n   Position [" + std::to_string(x) + ", 40, " + std::to_string(x + 40) +
               ", 80]\n   System {\n    Name \"" + name + "\"\n    Block {\n     BlockType " + member +
               "\n     Name \"" + member + " of " + name + "\"\n     Position [20, 20, 40, 40]\n    }\n   }\n  }\n";
    };
    ReadResult r = loadText("Model {\n Name \"m\"\n Version 5.0\n System {\n  Name \"m\"\n" +
                            subsystem("Enabled", "[2, 1, 1]", 100, "UnconvertedEnablePort") +
                            subsystem("Acting", "[1, 0, 0, 0, 0, 0, 0, 1]", 300, "UnconvertedActionPort") + " }\n}\n");
    ASSERT_EQ(r.returned, 1);
    struct Case {
        const char *name;
        int x, inputs, outputs;
    } cases[] = {{"Enabled", 120, 3, 1}, {"Acting", 320, 2, 0}};
    List *nodes = getGlobalNodes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Node *> compounds;
        for (uint32_t i = 0; i < nodes->count; ++i) {
            auto *b = static_cast<Node *>(nodes->items[i]);
            if (b && same(b->name, c.name)) compounds.push_back(b);
        }
        ASSERT_EQ(compounds.size(), 2u);
        Node *inner = compounds[0], *outer = compounds[1];
        EXPECT_EQ(inner->parent, outer);
        EXPECT_EQ(inner->rect.left, 400);
        EXPECT_EQ(inner->rect.top, 100);
        EXPECT_NE(inner->enableWart, nullptr);
        EXPECT_EQ(outer->rect.left, c.x);
        EXPECT_EQ(int(outer->inputs.count), c.inputs);
        EXPECT_EQ(int(outer->outputs.count), c.outputs);
        EXPECT_EQ(int(inner->inputs.count), c.inputs);
        for (int i = 1; i <= c.inputs; ++i) {
            Wart *w = getInputWart(inner, i);
            ASSERT_NE(w, nullptr);
            ASSERT_NE(w->source, nullptr) << i;
            EXPECT_EQ(w->source->owner, outer) << i;
        }
        for (int j = 1; j <= c.outputs; ++j) {
            auto *w = static_cast<Wart *>(outer->outputs.items[j - 1]);
            ASSERT_NE(w->source, nullptr);
            EXPECT_EQ(w->source->owner, inner);
        }
        // The member is placed inside the inner compound.
        Node *member = named((std::string(c.name == std::string("Enabled") ? "UnconvertedEnablePort" : "UnconvertedActionPort") +
                              " of " + c.name).c_str());
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->parent, inner);
    }
    Node *acting = nullptr;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        if (b && same(b->name, "Acting")) acting = b;
    }
    // Acting is the outer one (made last); its input 2 drives the inner enable tab.
    ASSERT_NE(acting, nullptr);
    EXPECT_NE(r.log.find("   The enable input of Enabled is not wired: its enable port is a placeholder\r\n"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("input of Acting"), std::string::npos);
    Node *actingInner = nullptr;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        if (b && b->parent == acting && same(b->name, "Acting")) actingInner = b;
    }
    ASSERT_NE(actingInner, nullptr);
    ASSERT_NE(actingInner->enableWart, nullptr);
    ASSERT_NE(actingInner->enableWart->source, nullptr);
    EXPECT_EQ(actingInner->enableWart->source->owner, acting);
    EXPECT_EQ(actingInner->enableWart->source->number, 2);
}

// Two data inputs, an enable and a trigger port (n = 4) whose converters
// make adapters: inside, the enable port from input 3 and the trigger port
// from input 4; outside, the adapters from the outer inputs 3 and 4, joined
// by the enable-and-trigger adapter that drives the inner enable tab.
TEST_F(SystemGeneration, EnableAndTriggerPortsAreFedAndJoinedByTheirAdapters) {
    ReadResult r = loadText(
        "Model {\n Name \"m\"\n Version 5.0\n System {\n  Name \"m\"\n"
        "  Block {\n   BlockType SubSystem\n   Name \"Both\"\n   Ports [2, 1, 1, 1]\n"
        "   Position [100, 40, 140, 80]\n   System {\n    Name \"Both\"\n"
        "    Block {\n     BlockType TEnablePort\n     Name \"Enable\"\n     Position [20, 20, 40, 40]\n    }\n"
        "    Block {\n     BlockType TTriggerPort\n     Name \"Trigger\"\n     Position [220, 20, 240, 40]\n    }\n"
        "   }\n  }\n }\n}\n");
    ASSERT_EQ(r.returned, 1);
    EXPECT_EQ(r.log.find("not wired"), std::string::npos) << r.log;
    List *nodes = getGlobalNodes();
    Node *inner = nullptr, *outer = nullptr, *enablePort = nullptr, *triggerPort = nullptr;
    std::vector<Node *> adapters;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *b = static_cast<Node *>(nodes->items[i]);
        if (!b) continue;
        if (same(b->name, "Both")) (inner ? outer : inner) = b;
        else if (b->rect.left == 30) enablePort = b;
        else if (b->rect.left == 230) triggerPort = b;
        else if (b->rect.top == 300 || b->rect.top == 400) adapters.push_back(b);
    }
    ASSERT_TRUE(inner && outer && enablePort && triggerPort);
    ASSERT_EQ(adapters.size(), 3u);
    Node *enableAdapter = adapters[0], *triggerAdapter = adapters[1], *both = adapters[2];
    auto from = [](Node *n, int input) -> Wart * {
        Wart *w = getInputWart(n, input);
        return w ? w->source : nullptr;
    };
    auto fedBy = [&](Node *n, int input, Node *owner, int number) {
        Wart *s = from(n, input);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->owner, owner);
        EXPECT_EQ(s->number, number);
    };
    EXPECT_EQ(enablePort->parent, inner);
    EXPECT_EQ(triggerPort->parent, inner);
    fedBy(enablePort, 1, inner, 3);
    fedBy(triggerPort, 1, inner, 4);
    for (Node *a : adapters) EXPECT_EQ(a->parent, outer);
    fedBy(enableAdapter, 1, outer, 3);
    fedBy(triggerAdapter, 1, outer, 4);
    fedBy(both, 1, enableAdapter, 1);
    fedBy(both, 2, triggerAdapter, 1);
    for (int i = 1; i <= 4; ++i) fedBy(inner, i, outer, i);
    ASSERT_NE(inner->enableWart, nullptr);
    ASSERT_NE(inner->enableWart->source, nullptr);
    EXPECT_EQ(inner->enableWart->source->owner, both);
}

// Blocks standing on one another are pushed right (and down by their
// connector count), as are all blocks right of them.
TEST_F(SystemGeneration, OverlappingBlocksAreSpreadApart) {
    auto display = [](const char *name, int x, int y) {
        return std::string("  Block {\n   BlockType DocBlock\n   Name \"") + name + "\"\n   Position [" +
               std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + 30) + ", " +
               std::to_string(y + 30) + "]\n  }\n";
    };
    auto foo = [](const char *name, int x, int y) {
        return std::string("  Block {\n   BlockType Foo\n   Name \"") + name + "\"\n   Ports [1, 1]\n   Position [" +
               std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + 30) + ", " +
               std::to_string(y + 30) + "]\n  }\n";
    };
    ReadResult r = readText("Model {\n Name \"m\"\n Version 5.0\n System {\n  Name \"m\"\n" +
                            foo("Left", 100, 40) + foo("Right", 110, 40) + foo("Below", 100, 50) +
                            display("Far", 600, 300) + " }\n}\n");
    ASSERT_EQ(r.returned, 1);
    // Right, 10 units right of Left at its height, is put 80 right of it;
    // Below, 10 lower, is pushed down to 15 per connector + 30 below Left,
    // and everything right of Left 80 further right again.
    EXPECT_EQ(named("Left")->rect.left, 115);
    EXPECT_EQ(named("Right")->rect.left, 275);
    EXPECT_EQ(named("Below")->rect.left, 115);
    EXPECT_EQ(named("Below")->rect.top, 85);
    EXPECT_EQ(named(" \nDOC\n ")->rect.left, 615 + 70 + 80);
    EXPECT_EQ(named(" \nDOC\n ")->rect.top, 300 + 35);
}

// More root variables than one compound's rows: the next initialization
// compound 40 units lower, numbered from 2.
TEST_F(SystemGeneration, ManyRootVariablesFillSeveralInitializationCompounds) {
    std::string script;
    for (int i = 1; i <= 200; ++i) script += (i > 1 ? " a" : "a") + std::to_string(i) + " = " + std::to_string(i) + ";";
    ReadResult r = readText("Model {\n Name \"m\"\n Version 5.0\n PreLoadFcn \"" + script +
                            "\"\n System {\n  Name \"m\"\n  Block {\n   BlockType DocBlock\n   Name \"d\"\n"
                            "   Position [0, 0, 10, 10]\n  }\n }\n}\n");
    ASSERT_EQ(r.returned, 1);
    Node *first = named((script + "\n\nInitialization").c_str());
    Node *second = named((script + "\nInitialization 2").c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->rect.top, 400);
    EXPECT_EQ(second->rect.top, 440);
    EXPECT_NE(inside((script + "\nInitialization 2").c_str(), "variable", "a200"), nullptr);
    EXPECT_NE(inside((script + "\n\nInitialization").c_str(), "variable", "a150"), nullptr);
    EXPECT_EQ(inside((script + "\n\nInitialization").c_str(), "variable", "a151"), nullptr);
}

} // namespace
