// A compound generated for the target "Simulation Object": subsystem records
// reached through the handles of each instance, their template table, the
// entries, and the object built and run as an application uses it.
#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;
using runtest::RunFixture;

class SimObjectTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        codeGenSettings() = CodeGenSettings{};
        simSettings.startTime = 0;
        simSettings.timeStep = 0.01;
        simSettings.endTime = 0.5;
        simSettings.stepInUse = 0.01;
    }
    void TearDown() override {
        codeGenSettings() = CodeGenSettings{};
        RunFixture::TearDown();
    }

    Node *block(const char *type, double p1 = 0, bool set = false) {
        Node *b = makeCatalogueBlock(type, nullptr);
        if (set) setNodeParam(b, 1, p1);
        return b;
    }

    // The blocks of a subsystem that accumulates its input in a unit delay;
    // its output leaves through sum.
    Node *accumulator(Node *from, Node **sumOut) {
        Node *sum = block("summingJunction");
        Node *delay = block("unitDelay");
        wire(from, sum, 1);
        wire(delay, sum, 2);
        wire(block("const", 1, true), delay, 1);
        wire(sum, delay, 2);
        *sumOut = sum;
        return delay;
    }

    // ramp -> gain 3 -> [ two accumulators -> sum ] -> display; the outer
    // compound is selected. The accumulators run when pulse trains enable
    // them, or at their own steps, twice and three times the run's; the gain
    // may sit inside the outer compound, feeding both. With state blocks the
    // first accumulates the derivative of a sine, the second the gain's
    // crossings of 0.5, each in its subsystem.
    std::vector<Node *> build(bool ownSteps = false, bool gainInside = false,
                              bool stateBlocks = false) {
        Node *ramp = block("ramp");
        Node *gain = block("gain", 3, true);
        wire(ramp, gain);
        Node *derivative = nullptr, *cross = nullptr, *sine = nullptr;
        if (stateBlocks) {
            sine = block("sinusoid");
            setNodeParam(sine, 2, 7.0);
            derivative = block("derivative");
            cross = block("crossDetect", 0.5, true);
            wire(sine, derivative);
            wire(gain, cross);
        }
        Node *sumA = nullptr, *sumB = nullptr;
        Node *delayA = accumulator(stateBlocks ? derivative : gain, &sumA);
        Node *delayB = accumulator(stateBlocks ? cross : gain, &sumB);
        Node *total = block("summingJunction");
        wire(sumA, total, 1);
        wire(sumB, total, 2);
        wire(total, block("display"));
        std::vector<Node *> subsystems, members = {total};
        for (auto [sum, delay, period, state] : {std::tuple{sumA, delayA, 0.03, derivative},
                                                 std::tuple{sumB, delayB, 0.05, cross}}) {
            Node *one = getIndirectInputWart(delay, 1)->owner;
            std::vector<Node *> inside = {sum, delay, one};
            if (state) inside.push_back(state);
            if (state && state == derivative) inside.push_back(sine);
            Node *compound = compoundOf(inside);
            subsystems.push_back(compound);
            members.push_back(compound);
            if (ownSteps) {
                static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
                setCompoundLocalStep(compound, period == 0.03 ? 0.02 : 0.03);
                continue;
            }
            addEnableTab(compound);
            Node *pulse = block("pulseTrain");
            setNodeParam(pulse, 1, period);
            setNodeParam(pulse, 2, 0.07);
            nodeConnect(pulse, 1, 0, compound, 0, 1);
            members.push_back(pulse);
        }
        if (gainInside) members.push_back(gain);
        Node *outer = compoundOf(members);
        setNodeName(outer, "object");
        addToSelection(outer);
        codeGenSettings().simulationObject = 1;
        codeGenSettings().blockInterface = 1;
        std::snprintf(codeGenSettings().targetName, sizeof codeGenSettings().targetName,
                      "Simulation Object");
        return subsystems;
    }
};

TEST_F(SimObjectTest, SubsystemsAreReachedThroughTheInstanceAndItsTemplates) {
    std::vector<Node *> subsystems = build();
    fs::path path = fs::temp_directory_path() / ("tn_simobj_" + std::to_string(::getpid()) + ".c");
    ASSERT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0);
    std::string text = readText(path);
    fs::remove(path);
    for (const char *piece :
         {"#include \"cgendll.h\"\n", "DLL_SIG_DECL(1,1)\n",
          "void cgMainSS(SIM_STATE *pSim, CGLONG *runCount);\n"
          "void cgMainSE(SIM_STATE *pSim, CGLONG *runCount);\n",
          ",cgMainDeriv,0,cgMainSS,cgMainSE,",
          ",0,2,0,.randomSeed=1};\nSIM_STATE *sim;\nDECL_CREATE_SIM(cgMain);\n",
          "static SIM_STATE *_subsystemTemplates[] = {\n",
          "\nvoid cgMainSS(SIM_STATE *pSim, CGLONG *runCount)\n{\n"
          "  cgInitSimObjectSubsystem(pSim, _subsystemTemplates);\n",
          "\nvoid cgMainSE(SIM_STATE *pSim, CGLONG *runCount)\n{\n"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    // No block entries of the program and no handles of the file's own.
    for (const char *piece : {"DLL_FUNC_DEF", "DLL_EVENT_DEF", "cgDllSimInit", "EXPORT32",
                              "static SIM_STATE *hSubsystem", "cgInitSubsystem", "main()"})
        EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    // Each subsystem's row in the table is its handle's number.
    std::set<int> numbers;
    for (Node *c : subsystems) {
        std::string row = "  &tSubsystem" + std::to_string(c->id) + ", // #";
        size_t at = text.find(row);
        ASSERT_NE(at, std::string::npos) << row << "\n" << text;
        int k = std::atoi(text.c_str() + at + row.size());
        numbers.insert(k);
        std::string handle = "sim->hSubsystem[" + std::to_string(k) + "]";
        EXPECT_NE(text.find("    " + handle + "->inSig[0] = "), std::string::npos) << text;
        EXPECT_NE(text.find("    executeSubsystem(" + handle + ");\n"), std::string::npos) << text;
        EXPECT_NE(text.find("static SIM_STATE tSubsystem" + std::to_string(c->id) + "={"),
                  std::string::npos);
    }
    EXPECT_EQ(numbers, (std::set<int>{0, 1}));
    EXPECT_NE(text.find(", // #1\n0};\n"), std::string::npos) << text;
}

// Built by simObjCl.sh and loaded by an application: a lone instance run to
// its end gives the outputs that two instances, stepped in turn, must each
// give; the second is made while the first runs. Every instance is deleted
// and frees all it holds.
TEST_F(SimObjectTest, InstancesRunApart) {
    const struct {
        const char *name;
        bool ownSteps, gainInside, stateBlocks;
    } cases[] = {{"enabled", false, false, false},
                 {"own steps", true, false, false},
                 {"gain inside feeding both", false, true, false},
                 {"own steps, gain inside", true, true, false},
                 // Rows of their own in each instance's subsystem records.
                 {"derivative and crossing detector", true, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.ownSteps, c.gainInside, c.stateBlocks);
        fs::path dir =
            fs::temp_directory_path() / ("tn_simobj_run_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(generateCode((dir / "object.c").c_str(), "cgMain", nullptr), 0);
        // The step counters and enable states keep their names, in the
        // instance's slots.
        std::string text = readText(dir / "object.c");
        if (c.stateBlocks) {
            for (const char *call : {" derivative( 0, ", " crossDetect( 0, "})
                EXPECT_NE(text.find(call), std::string::npos) << call << "\n" << text;
        }
        for (const char *name : {"_pulseCnt", "_subsystemOn"})
            EXPECT_EQ(text.find(std::string("static ") + (c.ownSteps ? "unsigned " : "int ") + name),
                      std::string::npos)
                << text;
        EXPECT_NE(text.find(c.ownSteps ? "(*(unsigned *)&sim->locals[" : "(*(int *)&sim->locals["),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("  cgInitSimObjectSubsystem(pSim, _subsystemTemplates);\n"
                                        "  cgSimObjectLocals(pSim, ") +
                            (c.ownSteps ? "4" : "2") + ");\n"),
                  std::string::npos)
            << text;
        std::string log;
        ASSERT_EQ(runBuildScript("simObjCl.sh", dir.string(), "object", 0, 0, "", &log), 0)
            << log << readText(dir / "object.c");
        std::ofstream(dir / "app.c") << R"(#include <dlfcn.h>
#include <stdio.h>
#include "cgen.h"
int main(void) {
    void *lib = dlopen("./object.so", RTLD_LAZY);
    if (!lib) { puts(dlerror()); return 3; }
    SIM_STATE *(*create)(void) = (SIM_STATE *(*)(void))dlsym(lib, "cgMainCreate");
    int (*step)(SIM_STATE *) = (int (*)(SIM_STATE *))dlsym(lib, "cgMainStep");
    void (*destroy)(SIM_STATE *) = (void (*)(SIM_STATE *))dlsym(lib, "cgMainDelete");
    if (!create || !step || !destroy) return 4;
    double lone[100];
    int n = 0, m = 0, count;
    SIM_STATE *a = create(), *b = 0;
    for (count = 0; count < 100; ++count) {
        a->inSig[0] = a->T;
        if (!step(a)) break;
        lone[count] = a->outSig[0];
        printf("%.17g\n", lone[count]);
    }
    destroy(a);
    a = create();
    for (;;) {
        if (n < 100) a->inSig[0] = a->T;
        if (!step(a)) break;
        if (n >= count || a->outSig[0] != lone[n]) { printf("instance 1 step %d: %.17g\n", n, a->outSig[0]); return 5; }
        if (++n == 10) b = create();
        if (b) {
            b->inSig[0] = b->T;
            if (!step(b)) return 6;
            if (b->outSig[0] != lone[m]) { printf("instance 2 step %d: %.17g\n", m, b->outSig[0]); return 7; }
            ++m;
        }
    }
    destroy(a);
    destroy(b);
    return n == 51 && count == 51 ? 0 : 8;
}
)";
        log.clear();
        // Built with the leak checker: a deleted instance leaves nothing behind.
        ASSERT_EQ(runProgramAndWait("gcc", {"gcc", "-fsanitize=address", "-I" + codeGenRuntimeDir(),
                                            "-o", "app", "app.c", "-ldl"},
                                    dir.string(), &log),
                  0)
            << log;
        log.clear();
        int status = runProgramAndWait((dir / "app").string(), {"app"}, dir.string(), &log);
        EXPECT_EQ(status, 0) << log << readText(dir / "object.c");
        // The accumulators move: the outputs are not all alike.
        std::set<std::string> values;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            values.insert(line);
        EXPECT_GT(values.size(), 10u) << log;
        fs::remove_all(dir);
        TearDown();
        SetUp();
    }
}

// The same compound as a block of the program ("Host"): the gain that feeds
// both subsystems is written once, in the function that calls them.
TEST_F(SimObjectTest, TheHostFormBuildsWithAGainFeedingBothSubsystems) {
    build(false, true);
    codeGenSettings().simulationObject = 0;
    std::snprintf(codeGenSettings().targetName, sizeof codeGenSettings().targetName, "Host");
    fs::path dir = fs::temp_directory_path() / ("tn_simobj_host_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
    std::string text = readText(dir / "model.c");
    std::string log;
    EXPECT_EQ(runBuildScript("tnxdll32.sh", dir.string(), "model", 0, 0, "", &log), 0)
        << log << text;
    size_t first = text.find(" *3.);\n"), body = text.find("\nvoid cgMainDeriv()\n{\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_GT(first, body) << text;
    EXPECT_EQ(text.find(" *3.);\n", first + 1), std::string::npos) << text;
    fs::remove_all(dir);
}

} // namespace
