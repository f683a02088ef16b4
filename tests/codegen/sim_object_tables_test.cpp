// A simulation object holding blocks with run-time tables (transfer
// functions, state space, time delays, fixed-point filters, imports and
// maps, an export): two instances stepped in turn each give a lone
// instance's outputs and files, at the top level and in a subsystem's
// copies, and a deleted instance leaves nothing behind.
#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::dataRows;
using cgtest::readText;
using runtest::RunFixture;

const char *kHeader = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.5\nPP=0.01\nPI=170\n";
// The export inside the object, of the time and its inputs.
const char *kExport = "n=\"obj_out.txt\"\ndc=1024\ndp=15\ndt=1\ndS=32\n";
// Outside the object: the ramp feeding it (the application's input) and the
// display its output goes to, blocks 90 and 91.
const char *kOutside = "N.90=\"ramp\"(0,1)@16x400\nN.91=\"display\"@380x400\n";

// Blocks 1 to lastInner go into the object; their output 1.o1 leaves it.
struct Content {
    const char *name;
    std::string blocks;
    int lastInner;
    std::vector<std::string> files; // beside the diagram
    bool inSubsystem;               // possible for the content
    std::vector<int> ownStep = {};  // in a subsystem of twice the run's step inside the object
};

const Content kLag = {"lag and lead",
                      "N.1=\"transferFunction\"@100x40\nn=\"lag\"\nXg=2\nXn=1 \nXd=1 .5 2 \n"
                      "N.2=\"transferFunction\"@100x120\nn=\"lead\"\nXg=1\nXn=1 1 \nXd=1 3 \n"
                      "N.3=\"export\"@240x40#2,0\n" +
                          std::string(kExport) +
                          "I.1.i1=90.o1\nI.2.i1=90.o1\nI.3.i1=1.o1\nI.3.i2=2.o1\n",
                      3,
                      {},
                      true};

const Content kStateSpace = {"state space",
                             "N.1=\"stateSpace\"@100x40#1,1\nn=\"ss_single.m\"\nXm\n"
                             "N.2=\"stateSpace\"@100x120#1,2\nn=\"ss_discrete.m\"\nXD=0.05\nXm\n"
                             "N.3=\"export\"@240x40#3,0\n" +
                                 std::string(kExport) +
                                 "I.1.i1=90.o1\nI.2.i1=90.o1\nI.3.i1=1.o1\nI.3.i2=2.o1\n"
                                 "I.3.i3=2.o2\n",
                             3,
                             {"ss_single.m", "ss_discrete.m"},
                             true};

// A fixed delay of the input and one growing past its buffer.
const Content kTimeDelay = {"time delays",
                            "N.1=\"timeDelay\"(0.5,100)@100x40\nN.2=\"const\"(0.04)@16x40\n"
                            "N.3=\"ramp\"(0,0.3)@16x140\nN.4=\"timeDelay\"(0,10)@100x140\n"
                            "N.5=\"export\"@240x40#2,0\n" +
                                std::string(kExport) +
                                "I.1.i1=2.o1\nI.1.i2=90.o1\nI.4.i1=3.o1\nI.4.i2=90.o1\n"
                                "I.5.i1=1.o1\nI.5.i2=4.o1\n",
                            5,
                            {},
                            true};

// The input quantised to 12 fraction bits through a discrete filter, a
// lead that feeds through and a filter sampled every fifth step.
const Content kFixed = {"fixed point",
                        "N.1=\"convert\"@180x40<T1>\n"
                        "N.2=\"convert\"@60x40<T15@4.16>\n"
                        "N.3=\"transferFunction\"@100x40<T15@4.16>\nn=\"filter\"\nXD=0.01\nXg=2\n"
                        "Xn=.5 .2 \nXd=1 -.7 \n"
                        "N.4=\"transferFunction\"@100x120<T15@4.16>\nn=\"lead\"\nXg=1\nXn=1 1 \n"
                        "Xd=1 3 \n"
                        "N.5=\"transferFunction\"@100x200<T15@4.16>\nn=\"sampled\"\nXD=0.05\nXg=1\n"
                        "Xn=1 0 -1 \nXd=1 0 .25 \n"
                        "N.6=\"convert\"@180x120<T1>\nN.7=\"convert\"@180x200<T1>\n"
                        "N.8=\"export\"@240x40#3,0\n" +
                            std::string(kExport) +
                            "I.2.i1=90.o1\nI.3.i1=2.o1\nI.4.i1=2.o1\nI.5.i1=2.o1\nI.1.i1=3.o1\n"
                            "I.6.i1=4.o1\nI.7.i1=5.o1\nI.8.i1=1.o1\nI.8.i2=6.o1\nI.8.i3=7.o1\n",
                        8,
                        {},
                        false};

// The same filter and lead in a subsystem (of twice the run's step, so the
// filter is sampled at each of its passes).
const Content kFixedInSubsystem = {
    "fixed point",
    "N.1=\"convert\"@180x40<T1>\n"
    "N.2=\"convert\"@60x40<T15@4.16>\n"
    "N.3=\"transferFunction\"@100x40<T15@4.16>\nn=\"filter\"\nXD=0.01\nXg=2\n"
    "Xn=.5 .2 \nXd=1 -.7 \n"
    "N.4=\"transferFunction\"@100x120<T15@4.16>\nn=\"lead\"\nXg=1\nXn=1 1 \n"
    "Xd=1 3 \n"
    "N.5=\"convert\"@180x120<T1>\n"
    "N.6=\"export\"@240x40#2,0\n" +
        std::string(kExport) +
        "I.2.i1=90.o1\nI.3.i1=2.o1\nI.4.i1=2.o1\nI.1.i1=3.o1\n"
        "I.5.i1=4.o1\nI.6.i1=1.o1\nI.6.i2=5.o1\n",
    6,
    {},
    true};

// In a subsystem of twice the run's step, beside the lead, a filter sampled
// every 0.06 s, at every third of the subsystem's passes, and one without
// feed-through sampled every 0.04 s, every second pass.
const Content kFixedSampledInSubsystem = {
    "fixed point sampled",
    "N.1=\"convert\"@180x40<T1>\n"
    "N.2=\"convert\"@60x40<T15@4.16>\n"
    "N.3=\"transferFunction\"@100x40<T15@4.16>\nn=\"sampled\"\nXD=0.06\nXg=1\n"
    "Xn=1 0 -1 \nXd=1 0 .25 \n"
    "N.4=\"transferFunction\"@100x120<T15@4.16>\nn=\"slow\"\nXD=0.04\nXg=1\n"
    "Xn=.5 \nXd=1 -.5 \n"
    "N.5=\"convert\"@180x120<T1>\nN.6=\"convert\"@180x200<T1>\n"
    "N.7=\"transferFunction\"@100x200<T15@4.16>\nn=\"lead\"\nXg=1\nXn=1 1 \nXd=1 3 \n"
    "N.8=\"export\"@240x40#3,0\n" +
        std::string(kExport) +
        "I.2.i1=90.o1\nI.3.i1=2.o1\nI.4.i1=2.o1\nI.7.i1=2.o1\nI.1.i1=7.o1\n"
        "I.5.i1=3.o1\nI.6.i1=4.o1\nI.8.i1=1.o1\nI.8.i2=5.o1\nI.8.i3=6.o1\n",
    8,
    {},
    true};

// A table with its time column played back, and a map of the input.
const Content kData = {"import and map",
                       "N.1=\"map\"@100x40\nn=\"map_points.txt\"\n"
                       "N.2=\"import\"@16x100\nn=\"timed_table.txt\"\n"
                       "N.3=\"export\"@240x40#3,0\n" +
                           std::string(kExport) +
                           "I.1.i1=90.o1\nI.3.i1=1.o1\nI.3.i2=2.o1\nI.3.i3=2.o2\n",
                       3,
                       {"map_points.txt", "timed_table.txt"},
                       true};

// The input plus a constant matrix held a step by a matrix delay, its
// elements summed: the held matrix is the delay's state.
const Content kMatrixDelay = {"matrix delay",
                              "N.1=\"vsum\"@180x40\nN.2=\"unitDelay\"(0.5)@100x40\n"
                              "N.3=\"const\"<[1 2; 3 4]>@16x40\n"
                              "N.4=\"summingJunction\"@60x40#2,1\nN.5=\"const\"(1)@16x100\n"
                              "N.6=\"export\"@240x40#1,0\n" +
                                  std::string(kExport) +
                                  "I.4.i1=3.o1\nI.4.i2=90.o1\nI.2.i1=5.o1\nI.2.i2=4.o1\n"
                                  "I.1.i1=2.o1\nI.6.i1=1.o1\n",
                              6,
                              {},
                              true};

// The input sampled by a buffer of 3 at twice the run's step, summed: its
// contents and the time of its last sample are its state.
const Content kMatrixBuffer = {"matrix buffer",
                               "N.1=\"vsum\"@180x40\nN.2=\"buffer\"<3;0.02>@100x40\n"
                               "N.3=\"export\"@240x40#1,0\n" +
                                   std::string(kExport) + "I.2.i1=90.o1\nI.1.i1=2.o1\nI.3.i1=1.o1\n",
                               3,
                               {},
                               true};

// A variable written in a subsystem of twice the run's step and read every
// step outside it: between the subsystem's passes it holds the value of its
// last, from step to step.
const Content kVariable = {"variable",
                           "N.1=\"variable\"@180x40\nn=\"acc\"\n"
                           "N.2=\"gain\"(5)@100x40\n"
                           "N.3=\"variable\"@16x120\nn=\"acc\"\n"
                           "N.4=\"gain\"(2)@100x120\n"
                           "N.5=\"export\"@240x40#2,0\n" +
                               std::string(kExport) +
                               "I.2.i1=90.o1\nI.1.i1=2.o1\nI.4.i1=3.o1\nI.5.i1=1.o1\nI.5.i2=4.o1\n",
                           5,
                           {},
                           false,
                           {1, 2}};

// Typed ports: the input, a double, scaled by 3 and quantised to {4,16},
// which leaves the object as a scaled integer, and scaled by 7.3 and cut to
// an integer, both exported.
const Content kTyped = {"typed ports",
                        "N.1=\"convert\"@180x40<T15@4.16>\n"
                        "N.2=\"gain\"(3)@100x40\n"
                        "N.3=\"convert\"@180x120<T3>\n"
                        "N.4=\"gain\"(7.3)@100x120\n"
                        "N.5=\"export\"@240x40#2,0\n" +
                            std::string(kExport) +
                            "I.2.i1=90.o1\nI.1.i1=2.o1\nI.4.i1=90.o1\nI.3.i1=4.o1\n"
                            "I.5.i1=1.o1\nI.5.i2=3.o1\n",
                        5,
                        {},
                        true};

// Built by simObjCl.sh and loaded: a lone instance run to its end, its
// export kept as lone_out.txt; then two instances stepped in turn, the
// second made at the first's tenth step, each run to its end and compared
// step by step with the lone one; both deleted.
const char *kApp = R"(#include <dlfcn.h>
#include <stdio.h>
#include "cgendll.h"
/* With typed ports, through the instance's signal records. */
static void inputs(SIM_STATE *s) {
    int i;
    for (i = 0; i < s->inCount; ++i)
        if (s->typedPorts) s->inSigS[i]->u.Double = s->T;
        else s->inSig[i] = s->T;
}
static double output(SIM_STATE *s) {
    const SIGNAL *c = s->typedPorts ? &s->outSigS[0] : 0;
    if (!c) return s->outSig[0];
    if (c->type == T_DOUBLE) return c->u.Double;
    if (c->type == T_SCALED_INT) return c->u.scaledInt.val;
    return c->u.Int;
}
int main(void) {
    /* Unbuffered: the leak checker ends a failed run before buffers are flushed. */
    setvbuf(stdout, 0, _IONBF, 0);
    void *lib = dlopen("./object.so", RTLD_LAZY);
    if (!lib) { puts(dlerror()); return 3; }
    SIM_STATE *(*create)(void) = (SIM_STATE *(*)(void))dlsym(lib, "cgMainCreate");
    int (*step)(SIM_STATE *) = (int (*)(SIM_STATE *))dlsym(lib, "cgMainStep");
    void (*destroy)(SIM_STATE *) = (void (*)(SIM_STATE *))dlsym(lib, "cgMainDelete");
    if (!create || !step || !destroy) return 4;
    double lone[200];
    int n = 0, m = 0, count, aDone = 0, bDone = 0;
    SIM_STATE *a = create(), *b = 0;
    for (count = 0; count < 200; ++count) {
        inputs(a);
        if (!step(a)) break;
        lone[count] = output(a);
        printf("%.17g\n", lone[count]);
    }
    destroy(a);
    int kept = rename("obj_out.txt", "lone_out.txt") == 0;
    a = create();
    while (!aDone || !bDone) {
        if (!aDone) {
            inputs(a);
            if (!step(a)) aDone = 1;
            else {
                if (n >= count || output(a) != lone[n]) { printf("instance 1 step %d: %.17g\n", n, output(a)); return 5; }
                if (++n == 10) b = create();
            }
        }
        if (!b) continue;
        if (!bDone) {
            inputs(b);
            if (!step(b)) bDone = 1;
            else {
                if (m >= count || output(b) != lone[m]) { printf("instance 2 step %d: %.17g\n", m, output(b)); return 7; }
                ++m;
            }
        }
    }
    destroy(a);
    destroy(b);
    if (n != count || m != count) return 8;
    return kept ? 0 : 9;
}
)";

class SimObjectTablesTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        codeGenSettings() = CodeGenSettings{};
    }
    void TearDown() override {
        codeGenSettings() = CodeGenSettings{};
        releaseIntegrationMethod();
        RunFixture::TearDown();
        fs::current_path(fs::temp_directory_path());
    }

    // The content read and made the object, its blocks in a subsystem of
    // twice the run's step inside it when asked.
    bool prepare(const Content &content, bool inSubsystem, bool embed, const fs::path &dir) {
        // The blocks, the group of all of them, then the wires.
        std::string blocks, wires, group = "G.0=";
        std::istringstream lines(content.blocks);
        for (std::string line; std::getline(lines, line);)
            (line.rfind("I.", 0) == 0 ? wires : blocks) += line + "\n";
        for (int id = 1; id <= content.lastInner; ++id)
            group += std::to_string(id) + ",";
        std::string text = kHeader + blocks + kOutside + group + "90,91,\n" + wires +
                           "I.91.i1=1.o1\ncEOF\n";
        fs::path source = dir / "source.tnx";
        std::ofstream(source) << text;
        for (const std::string &file : content.files)
            fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / file, dir / file,
                          fs::copy_options::overwrite_existing);
        if (loadDiagramFile(source.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) != 1) return false;
        std::vector<Node *> inner;
        const List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->kind != KIND_COMPOUND && int(b->id) >= 1 && int(b->id) <= content.lastInner)
                inner.push_back(b);
        }
        EXPECT_EQ(int(inner.size()), content.lastInner);
        if (!content.ownStep.empty()) {
            std::vector<Node *> members, rest;
            for (Node *b : inner)
                (std::find(content.ownStep.begin(), content.ownStep.end(), int(b->id)) !=
                         content.ownStep.end()
                     ? members
                     : rest)
                    .push_back(b);
            Node *sub = compoundOf(members);
            if (!sub) return false;
            static_cast<CompoundRecord *>(sub->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(sub, 0.02);
            rest.push_back(sub);
            inner = rest;
        }
        Node *compound = compoundOf(inner);
        if (!compound) return false;
        if (inSubsystem) {
            static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_SUBSYSTEM;
            setCompoundLocalStep(compound, 0.02);
            compound = compoundOf({compound});
            if (!compound) return false;
        }
        setNodeName(compound, "object");
        addToSelection(compound);
        CodeGenSettings &settings = codeGenSettings();
        settings.simulationObject = 1;
        settings.blockInterface = 1;
        settings.embedMaps = embed ? 1 : 0;
        std::snprintf(settings.targetName, sizeof settings.targetName, "Simulation Object");
        return true;
    }
};

TEST_F(SimObjectTablesTest, InstancesKeepTheirOwnTables) {
    const struct {
        const Content *content;
        bool inSubsystem, embed;
        bool simulated = false; // the lone instance's file is also the program's
    } cases[] = {
        {&kLag, false, false},        {&kLag, true, false},
        {&kStateSpace, false, false}, {&kStateSpace, true, false},
        {&kTimeDelay, false, false},  {&kTimeDelay, true, false},
        {&kFixed, false, false},      {&kFixedInSubsystem, true, false},
        {&kFixedSampledInSubsystem, true, false, true},
        {&kData, false, false},
        {&kData, false, true},        {&kData, true, false},
        {&kMatrixDelay, false, false}, {&kMatrixDelay, true, false},
        {&kMatrixBuffer, false, false}, {&kMatrixBuffer, true, false},
        {&kVariable, false, false, true},
        {&kTyped, false, false, true},    {&kTyped, true, false, true},
    };
    for (const auto &c : cases) {
        std::string label = std::string(c.content->name) + (c.inSubsystem ? ", in a subsystem" : "") +
                            (c.embed ? ", embedded" : "");
        SCOPED_TRACE(label);
        fs::path dir = fs::temp_directory_path() /
                       ("tn_simobj_tables_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        ASSERT_TRUE(prepare(*c.content, c.inSubsystem, c.embed, dir));
        std::vector<std::vector<double>> simulated;
        if (c.simulated && !std::string(TN_PROGRAM).empty()) {
            // The program's run of the diagram as it stands, the object in it.
            ASSERT_EQ(saveDiagramFile((dir / "object.tnx").c_str()), 0);
            std::string log;
            ASSERT_EQ(runProgramAndWait(TN_PROGRAM,
                                        {TN_PROGRAM, "-b", "-re", (dir / "object.tnx").string()},
                                        dir.string(), &log),
                      0)
                << log;
            simulated = dataRows(dir / "obj_out.txt");
            ASSERT_GT(simulated.size(), 10u) << readText(dir / "obj_out.txt");
            fs::remove(dir / "obj_out.txt");
        }
        ASSERT_EQ(generateCode((dir / "object.c").c_str(), "cgMain", nullptr), 0)
            << (services.boxes.empty() ? "" : services.boxes.back());
        std::string source = readText(dir / "object.c");
        ASSERT_EQ(source.find("<cgerr"), std::string::npos) << source;
        std::string log;
        ASSERT_EQ(runBuildScript("simObjCl.sh", dir.string(), "object", 0, 0, "", &log), 0)
            << log << source;
        std::ofstream(dir / "app.c") << kApp;
        log.clear();
        // Built with the leak checker: a deleted instance leaves nothing behind.
        ASSERT_EQ(runProgramAndWait("gcc", {"gcc", "-fsanitize=address", "-I" + codeGenRuntimeDir(),
                                            "-o", "app", "app.c", "-ldl"},
                                    dir.string(), &log),
                  0)
            << log;
        log.clear();
        int status = runProgramAndWait((dir / "app").string(), {"app"}, dir.string(), &log);
        EXPECT_EQ(status, 0) << log << source;
        // The output moves.
        std::set<std::string> values;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            values.insert(line);
        EXPECT_GT(values.size(), 10u) << log;
        // The first instance wrote the block's file, the second, while the
        // first held it, one named after it; each the lone instance's rows.
        auto lone = dataRows(dir / "lone_out.txt");
        EXPECT_GT(lone.size(), 10u) << readText(dir / "lone_out.txt");
        EXPECT_EQ(dataRows(dir / "obj_out.txt"), lone) << readText(dir / "obj_out.txt");
        EXPECT_EQ(dataRows(dir / "obj_out-2.txt"), lone) << readText(dir / "obj_out-2.txt");
        if (!simulated.empty()) {
            ASSERT_EQ(lone.size(), simulated.size()) << readText(dir / "lone_out.txt");
            for (size_t i = 0; i < lone.size(); ++i) {
                ASSERT_EQ(lone[i].size(), simulated[i].size()) << "row " << i;
                for (size_t k = 0; k < lone[i].size(); ++k)
                    EXPECT_EQ(lone[i][k], simulated[i][k]) << "row " << i << " column " << k;
            }
        }
        EXPECT_NE(log.find("obj_out.txt is written by another instance: this one writes "
                           "obj_out-2.txt\n"),
                  std::string::npos)
            << log;
        fs::current_path(fs::temp_directory_path());
        if (!HasFailure()) fs::remove_all(dir);
        TearDown();
        SetUp();
    }
}

} // namespace
