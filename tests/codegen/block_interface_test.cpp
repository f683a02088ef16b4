// A compound generated as a block the program loads back: the text of its
// heads, entries and port assignments, and the built library standing in
// for the compound in a run of the program.
#include "codegen/codegen_test_files.h"
#include "codegen/program_runs.h"
#include "codegen/generated_block_fixture.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_targets.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_writer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;
using cgtest::readTrace;

// What the compound holds and gives.
enum class Inside { Integrator, StraightAndIntegrator, NoOutputs, SampleHold };

class BlockInterfaceTest : public cgtest::GeneratedBlockFixture {
  protected:
    BlockInterfaceTest() : GeneratedBlockFixture(0.5) {}


    Node *block(const char *type, double p1 = 0, bool set = false) {
        Node *b = makeCatalogueBlock(type, nullptr);
        if (set) setNodeParam(b, 1, p1);
        return b;
    }
    // A unit delay clocked every step, whose buffer the traces show, shown
    // so that it is run.
    Node *heldBy(Node *from, int output = 1) {
        Node *held = block("unitDelay");
        wire(block("const", 1, true), held, 1);
        nodeConnect(from, output, 0, held, 2, 1);
        wire(held, block("display"));
        return held;
    }

    // A ramp into the compound; each of its outputs held at the top level.
    Node *build(Inside inside) {
        Node *ramp = block("ramp");
        Node *gain = block("gain", 3, true);
        wire(ramp, gain);
        std::vector<Node *> members = {gain};
        Node *integ = nullptr;
        if (inside == Inside::SampleHold) {
            Node *pulse = block("pulseTrain");
            setNodeParam(pulse, 1, 0.05);
            Node *hold = block("sampleHold");
            wire(pulse, hold, 1);
            wire(gain, hold, 2);
            heldBy(hold);
            members = {gain, pulse, hold};
        } else if (inside != Inside::NoOutputs) {
            integ = block("integrator");
            wire(gain, integ);
            heldBy(integ);
            members.push_back(integ);
            if (inside == Inside::StraightAndIntegrator) heldBy(gain);
        } else {
            Node *display = block("display");
            wire(gain, display);
            members.push_back(display);
        }
        Node *compound = compoundOf(members);
        setNodeName(compound, "tripled area");
        return compound;
    }

    std::string generate(const fs::path &path, int *result = nullptr) {
        int answer = generateCode(path.c_str(), "cgMain", nullptr);
        if (result) *result = answer;
        std::string text = cgtest::generatedText(path, answer);
        fs::remove(path);
        return text;
    }
    fs::path tempFile(const char *name) {
        return fs::temp_directory_path() /
               ("tn_cgblock_" + std::to_string(::getpid()) + "_" + name);
    }
};

TEST_F(BlockInterfaceTest, ACompoundBecomesTheTextOfABlock) {
    struct Case {
        const char *name;
        Inside inside;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"output from a state",
         Inside::Integrator,
         {"#include \"cgen.h\"\n#include \"cgendll.h\"\n", "DLL_SIG_DECL(1,1)\nDLL_FUNC_DEF(cgMain)\n",
          "DLL_EVENT_DEF(cgMain,\"tripled area\",model)\n",
          "CGLONG userBlockCreateFlag=TBF_HAS_STATE;\n", "\nvoid cgMainDeriv();\n",
          "static ARG_DESCR outArgInfo@[]={\n  { T_DOUBLE,0,0,0},\n};\n"
          "static ARG_DESCR inArgInfo@[]={\n  { T_DOUBLE,0,0,0},\n};\n",
          ",outArgInfo@, inArgInfo@,1,1,1,0,0,cgMainDeriv,limitIntegOutput0,",
          "\nvoid cgMainDeriv()\n{\n", "  sim->derivIn[0] = ( sim->inSig[0] *3.)",
          "  sim->outSig[0] =  sim->integOut[0] ;\n",
          // The block's own record, made from tSim; a continued run keeps it.
          "\nEXPORT32 void PASCAL EXPORT cgMainSS(SIM_STATE *pSim, CGLONG *runCount)\n{\n"
          "  sim = pSim = cgDllInstance(&tSim);\n"
          "  if (cgDllContinued(pSim, *runCount)) return;\n"
          "  cgDllSimInit( 0, pSim, *runCount);\n}\n"
          "\nEXPORT32 void PASCAL EXPORT cgMainSE(SIM_STATE *pSim, CGLONG *runCount)\n{\n"
          "  sim = pSim = cgDllInstance(&tSim);\n}\n"},
         // Nothing of the blocks outside, no program of its own.
         {"static void cgMainDeriv", "main()", "startSim", "return 0;", "(sim->T)", "delayIC0"}},
        {"an input passed straight out",
         Inside::StraightAndIntegrator,
         {"DLL_SIG_DECL(1,2)\n", "  sim->outSig[1] = ", ",outArgInfo@, inArgInfo@,1,2,"},
         {"userBlockCreateFlag"}},
        {"no outputs",
         Inside::NoOutputs,
         {"DLL_SIG_DECL(1,0)\n", "static ARG_DESCR outArgInfo@[]={\n0};\n"},
         {"userBlockCreateFlag", "sim->outSig["}},
        // Stage passes of the program's method leave the hold alone.
        {"sample and hold",
         Inside::SampleHold,
         {"  && !sim->integState) "},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *compound = build(c.inside);
        addToSelection(compound);
        codeGenSettings().blockInterface = 1;
        int errors = -1;
        // The library is named after the file.
        fs::path dir = tempFile("text");
        fs::create_directories(dir);
        std::string text = generate(dir / "model.c", &errors);
        fs::remove_all(dir);
        EXPECT_EQ(errors, 0) << text;
        auto withId = [&](std::string piece) {
            for (size_t at; (at = piece.find('@')) != std::string::npos;)
                piece.replace(at, 1, std::to_string(compound->id));
            return piece;
        };
        for (const std::string &piece : c.present)
            EXPECT_NE(text.find(withId(piece)), std::string::npos) << withId(piece) << "\n" << text;
        for (const std::string &piece : c.absent)
            EXPECT_EQ(text.find(withId(piece)), std::string::npos) << withId(piece) << "\n" << text;
        TearDown();
        SetUp();
    }
}

// Without a selected compound nothing is written; the model is left as it
// was, so that the whole diagram generates after it.
TEST_F(BlockInterfaceTest, NoSelectedCompoundWritesNothing) {
    build(Inside::Integrator);
    codeGenSettings().blockInterface = 1;
    fs::path path = tempFile("none.c");
    fs::remove(path);
    EXPECT_EQ(generateCode(path.c_str(), "cgMain", nullptr), -1);
    EXPECT_FALSE(fs::exists(path)) << readText(path);
    codeGenSettings().blockInterface = 0;
    std::string text = generate(path);
    EXPECT_NE(text.find("int main()"), std::string::npos) << text;
    EXPECT_EQ(text.find("cgendll.h"), std::string::npos) << text;
}

// The compound generated as a block, built by the block script and loaded
// by the program, stands in for the compound: the values its outputs give
// over a run equal the compound's.
TEST_F(BlockInterfaceTest, TheBuiltBlockGivesTheCompoundsOutputs) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    for (Inside inside : {Inside::Integrator, Inside::StraightAndIntegrator}) {
        bool straight = inside == Inside::StraightAndIntegrator;
        SCOPED_TRACE(straight ? "straight" : "state");
        dir = tempFile(straight ? "straight" : "state");
        fs::remove_all(dir);
        fs::create_directories(dir);
        Node *compound = build(inside);
        // The output the integrator drives: its delay comes first, as in
        // the original.
        int fromState = 1;
        for (uint32_t k = 0; k < compound->outputs.count; ++k) {
            auto *port = static_cast<Wart *>(compound->outputs.items[k]);
            if (port->source && port->source->owner && port->source->owner->kind == KIND_INTEGRATOR)
                fromState = int(k) + 1;
        }
        fs::path original = dir / "original.tnx";
        ASSERT_EQ(saveDiagramFile(original.c_str()), 0);
        std::string log;
        ASSERT_NO_FATAL_FAILURE(cgtest::runInProgram(original, dir, dir / "original.trace"));

        addToSelection(compound);
        codeGenSettings().blockInterface = 1;
        ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
        std::string source = readText(dir / "model.c");
        ASSERT_EQ(runBuildScript("tnxdll32.sh", dir.string(), "model", 0, 0, "", &log), 0)
            << log << source;
        ASSERT_TRUE(fs::exists(dir / "model.so"));

        // The copy: the block in the compound's place.
        TearDown();
        SetUp();
        loadLibrary();
        Node *generated = makeCatalogueBlock("model.cgMain", nullptr);
        ASSERT_TRUE(generated) << (services.boxes.empty() ? "" : services.boxes[0]);
        setNodeName(generated, "model.cgMain");
        ASSERT_EQ(generated->inputs.count, 1u);
        ASSERT_EQ(generated->outputs.count, straight ? 2u : 1u);
        wire(block("ramp"), generated);
        heldBy(generated, fromState);
        if (straight) heldBy(generated, 3 - fromState);
        fs::path copy = dir / "copy.tnx";
        ASSERT_EQ(saveDiagramFile(copy.c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(cgtest::runInProgram(copy, dir, dir / "copy.trace"));

        // Time and the held outputs: the last columns of the original (its
        // integrator's state comes first), all of the copy's.
        auto before = readTrace(dir / "original.trace");
        auto after = readTrace(dir / "copy.trace");
        ASSERT_GT(before.size(), 40u);
        ASSERT_EQ(after.size(), before.size());
        size_t held = straight ? 2 : 1;
        for (size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(after[i].size(), 1 + held) << "instant " << i;
            ASSERT_GE(before[i].size(), 1 + held) << "instant " << i;
            EXPECT_EQ(after[i][0], before[i][0]) << "instant " << i;
            for (size_t k = 1; k <= held; ++k) {
                double want = before[i][before[i].size() - held + k - 1];
                EXPECT_NEAR(after[i][k], want, 1e-12 * std::max(1.0, std::fabs(want)))
                    << "instant " << i << " output " << k << "\n"
                    << source;
            }
        }
        fs::remove_all(dir);
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

// The build of a generated block through the command's own path: the
// library is made and loaded; a failed build is reported with what the
// script wrote and leaves the old library unloaded; a script that is not
// there is named; the diagram stays unmodified throughout.
TEST_F(BlockInterfaceTest, ABlockBuildLoadsTheLibraryOrSaysWhyNot) {
    fs::path dir = tempFile("build");
    fs::remove_all(dir);
    fs::create_directories(dir / "broken");
    fs::create_directories(dir / "empty");
    {
        std::ofstream script(dir / "broken" / "tnxdll32.sh");
        script << "#!/bin/sh\necho broken build\nexit 3\n";
    }
    fs::permissions(dir / "broken" / "tnxdll32.sh", fs::perms::owner_all);
    fs::path ini = dir / "tarnis.ini";
    std::ofstream(ini) << "[Tarnis]\n";
    setIniPath(ini.string());
    setCodeGenDirectory(dir.string());

    Node *compound = build(Inside::Integrator);
    addToSelection(compound);
    codeGenSettings().blockInterface = 1;
    diagramModified = false;
    services.boxes.clear();
    ASSERT_EQ(generateAndBuild("model.c", "cgMain", "tripled area", true, 0, 0), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    EXPECT_NE(findAddonModule("model.dll"), nullptr);
    EXPECT_FALSE(diagramModified);
    EXPECT_EQ(programProfile().getString("Tarnis", "cgInputCount"), "1");
    EXPECT_EQ(programProfile().getString("Tarnis", "cgOutputType0"), "1,0,0");

    setenv("TARNIS_CGEN_DIR", (dir / "broken").c_str(), 1);
    EXPECT_EQ(generateAndBuild("model.c", "cgMain", "tripled area", true, 0, 0), -1);
    EXPECT_TRUE(sawBox("tnxdll32.sh failed with exit status 3; the block's library was not "
                       "loaded again\nbroken build"))
        << (services.boxes.empty() ? "" : services.boxes.back());
    EXPECT_EQ(findAddonModule("model.dll"), nullptr);

    // A simulation object is written from the same selection.
    services.boxes.clear();
    fs::remove(dir / "model.c");
    std::snprintf(codeGenSettings().targetName, sizeof codeGenSettings().targetName,
                  "Simulation Object");
    EXPECT_EQ(generateAndBuild("model.c", "cgMain", "tripled area", false, 0, 0), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    ASSERT_TRUE(fs::exists(dir / "model.c"));
    std::ifstream object(dir / "model.c");
    std::string objectText((std::istreambuf_iterator<char>(object)), std::istreambuf_iterator<char>());
    EXPECT_NE(objectText.find("DECL_CREATE_SIM(cgMain);\n"), std::string::npos) << objectText;
    std::snprintf(codeGenSettings().targetName, sizeof codeGenSettings().targetName, "Host");
    codeGenSettings().simulationObject = 0;

    services.boxes.clear();
    setenv("TARNIS_CGEN_DIR", (dir / "empty").c_str(), 1);
    EXPECT_EQ(generateAndBuild("model.c", "cgMain", "tripled area", true, 0, 0), -1);
    EXPECT_TRUE(sawBox("Can't find " + (dir / "empty" / "tnxdll32.sh").string()))
        << (services.boxes.empty() ? "" : services.boxes.back());
    unsetenv("TARNIS_CGEN_DIR");
    EXPECT_FALSE(diagramModified);
    setCodeGenDirectory("");
    fs::remove_all(dir);
}

// The script and its arguments for each kind of build, as one vector that
// no command interpreter reads; names with control characters build nothing.
TEST_F(BlockInterfaceTest, BuildCommandsAreArgumentVectors) {
    struct Case {
        const char *name;
        const char *target;
        bool interface, flash, onChip, minimize;
        const char *base;
        const char *script;
        std::vector<std::string> args;
    } cases[] = {
        {"program", "Host", false, false, false, false, "model", "tnxcg32.sh",
         {"model", "4096", "8192", "s"}},
        // The compile example: heap 4096, stack 8192, an empty options argument.
        {"user block", "Host", true, false, false, false, "model", "tnxdll32.sh",
         {"model", "4096", "8192", ""}},
        {"memory options", "Host", true, true, true, false, "model", "tnxdll32.sh",
         {"model", "4096", "8192", "fo"}},
        {"compact record", "Host", false, false, true, true, "model", "tnxcg32.sh",
         {"model", "4096", "8192", "so", "sr"}},
        {"simulation object", "Simulation Object", true, false, false, false, "obj",
         "simObjCl.sh", {"obj", "4096", "8192", ""}},
        // A name that would run a command in a command interpreter is one argument.
        {"quoted name", "Host", false, false, false, false, "a\" & rm -rf x", "tnxcg32.sh",
         {"a\" & rm -rf x", "4096", "8192", "s"}},
        {"control character", "Host", false, false, false, false, "a\nb", nullptr, {}},
        {"target path", "../x", false, false, false, false, "model", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CodeGenSettings &s = codeGenSettings();
        std::snprintf(s.targetName, sizeof s.targetName, "%s", c.target);
        s.blockInterface = c.interface;
        s.targetFlash = c.flash;
        s.onChipRamOnly = c.onChip;
        s.modeBits = c.minimize ? 2 : 0;
        CgBuildCommand command;
        std::string error;
        bool made = makeBuildCommand(c.base, 4096, 8192, &command, &error);
        ASSERT_EQ(made, c.script != nullptr) << error;
        if (!made) {
            EXPECT_NE(error.find("nothing is built"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(command.script, c.script);
        EXPECT_EQ(command.args, c.args);
        EXPECT_EQ(command.userBlock, std::string(c.script) == "tnxdll32.sh");
    }
}

} // namespace

namespace {

// The plug-in blocks inside the compound that take events in generated
// code are listed with their event entries and records; one outside is not.
TEST_F(BlockInterfaceTest, PluginBlocksInsideGetTheEventTable) {
    fs::path ini = tempFile("events.ini");
    std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS << "\naddons70=tncgblock\n";
    setIniPath(ini.string());
    loadAddonDlls();
    std::vector<Node *> blends;
    for (int i = 0; i < 2; ++i) {
        Node *blend = makeCatalogueBlock("tncgblock.tcgBlend", nullptr);
        ASSERT_NE(blend, nullptr) << (services.boxes.empty() ? "" : services.boxes[0]);
        setNodeName(blend, "tncgblock.tcgBlend");
        wire(block("ramp"), blend, 1);
        wire(block("step"), blend, 2);
        wire(blend, block("display"));
        blends.push_back(blend);
    }
    Node *compound = compoundOf({blends[0]});
    addToSelection(compound);
    codeGenSettings().blockInterface = 1;
    fs::path dir = tempFile("events");
    fs::create_directories(dir);
    std::string text = generate(dir / "model.c");
    fs::remove_all(dir);
    fs::remove(ini);
    std::string id = std::to_string(blends[0]->id);
    EXPECT_NE(text.find("DLL_EVENT_DEF(cgMain,\"Compound\",model)\n"
                        "static EVENT_FUNC_TAB cgUserDllEventFuncTabV[]={\n"
                        "  {tcgBlendEvent, &tup" + id + "}\n,{0}};\n"
                        "extern EVENT_FUNC_TAB *cgUserDllEventFuncTab=cgUserDllEventFuncTabV;\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("&tup" + std::to_string(blends[1]->id)), std::string::npos) << text;
}

} // namespace
