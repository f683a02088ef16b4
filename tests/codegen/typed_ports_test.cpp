// A compound whose ports carry integers, scaled integers or matrices,
// generated as a block: its ports are read and written through signal
// records, and the built library, loaded as a block by the program, gives
// the compound's outputs with their types.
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
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/model_hooks.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;
using cgtest::readTrace;

class TypedPortsTest : public cgtest::GeneratedBlockFixture {
  public:
    TypedPortsTest() : GeneratedBlockFixture(0.5) {}


    Node *block(const char *type, double p1 = 0, bool set = false) {
        Node *b = makeCatalogueBlock(type, nullptr);
        if (set) setNodeParam(b, 1, p1);
        return b;
    }
    Node *group(std::vector<Node *> members) { return compoundOf(std::move(members)); }
    Node *converted(Node *from, int type, int radixPoint = 0, int wordLength = 0) {
        Node *c = block("convert");
        setNodeDataType(c, type);
        if (type == T_SCALED_INT) {
            c->output.v.si.radixPoint = uint8_t(radixPoint);
            c->output.v.si.wordLength = uint8_t(wordLength);
        }
        wire(from, c);
        return c;
    }
    // The value of an output held in a unit delay clocked every step, which
    // the run's trace shows.
    void held(Node *from, int output = 1) {
        Node *delay = block("unitDelay");
        wire(block("const", 1, true), delay, 1);
        nodeConnect(from, output, 0, delay, 2, 1);
        wire(delay, block("display"));
    }
    // A matrix output split into its two elements, each held.
    void heldElements(Node *from, int output) {
        Node *split = block("vecToScalar");
        nodeConnect(from, output, 0, split, 1, 1);
        held(split, 1);
        held(split, 2);
    }
    // Hundredths of seconds as an integer.
    Node *counted() {
        Node *hundred = block("gain", 100, true);
        wire(block("ramp"), hundred);
        return converted(hundred, T_INT);
    }
    // A vector of three: the signal twice, and an unconnected element.
    Node *vector(Node *from) {
        Node *v = block("scalarToVec");
        wire(from, v, 1);
        wire(from, v, 2);
        return v;
    }

    // An integer input, a ramp, a sine and a vector; inside, the ramp
    // bundled into a vector and tripled, the sine integrated and quantised
    // to {4,16}, the integer doubled and the vector halved. Each output held outside as the trace shows
    // it.
    struct Mixed {
        Node *compound, *whole, *ramp, *sine, *tripled, *scaled, *twice, *outside, *halved;
    };
    Mixed mixed() {
        Mixed m{};
        m.whole = counted();
        m.ramp = block("ramp");
        m.sine = block("sinusoid");
        Node *vec = vector(m.ramp);
        m.tripled = block("gain", 3, true);
        wire(vec, m.tripled);
        Node *integ = block("integrator");
        wire(m.sine, integ);
        m.scaled = converted(integ, T_SCALED_INT, 4, 16);
        Node *plain = converted(m.whole, T_DOUBLE);
        m.twice = block("gain", 2, true);
        wire(plain, m.twice);
        m.outside = vector(block("sinusoid"));
        m.halved = block("gain", 0.5, true);
        wire(m.outside, m.halved);
        heldElements(m.tripled, 1);
        held(m.scaled);
        held(m.twice);
        heldElements(m.halved, 1);
        m.compound = compoundOf({vec, m.tripled, integ, m.scaled, plain, m.twice, m.halved});
        setNodeName(m.compound, "typed");
        return m;
    }
    // The compound's port (1-based) that the block drives or is driven by.
    static int portOf(const List &ports, Node *block) {
        for (uint32_t k = 0; k < ports.count; ++k) {
            Wart *other = static_cast<Wart *>(ports.items[k])->source;
            if (other && other->owner == block) return int(k) + 1;
        }
        return 0;
    }

    // The test's folder, made empty.
    void useDir(const char *name) {
        dir = fs::temp_directory_path() / ("tn_cgtyped_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
};

// The port's type decides how the block's text reads and writes it; a
// compound of doubles keeps the plain form.
TEST_F(TypedPortsTest, TypedPortsAreReadAndWrittenThroughSignalRecords) {
    struct Case {
        const char *name;
        std::function<Node *(TypedPortsTest &)> build;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"double",
         [](TypedPortsTest &t) {
             Node *gain = t.block("gain", 2, true);
             wire(t.block("ramp"), gain);
             t.held(gain);
             return t.group({gain});
         },
         {"DLL_SIG_DECL(1,1)\nDLL_FUNC_DEF(cgMain)\n", "( sim->inSig[0] *2.)",
          "  sim->outSig[0] = ", ",0,0,.randomSeed=1};\n"},
         {"_M(", "inSigS", "outSigS"}},
        {"int",
         [](TypedPortsTest &t) {
             Node *whole = t.converted(t.block("ramp"), T_INT);
             Node *plain = t.converted(whole, T_DOUBLE);
             Node *again = t.converted(plain, T_INT);
             t.held(again);
             return t.group({plain, again});
         },
         {"DLL_SIG_DECL_M(1,1)\nDLL_FUNC_DEF_M(cgMain)\n", "sim->inSigS[0]->u.Int",
          "  sim->outSigS[0].u.Int = ", "  { T_INT,0,0,0},\n};\nstatic ARG_DESCR inArgInfo",
          "inArgInfo@[]={\n  { T_INT,0,0,0},\n};\n", ",0,1,.randomSeed=1};\n"},
         {"sim->inSig[", "sim->outSig["}},
        {"matrix",
         [](TypedPortsTest &t) {
             Node *vec = t.vector(t.block("ramp"));
             Node *tripled = t.block("gain", 3, true);
             wire(vec, tripled);
             t.heldElements(tripled, 1);
             return t.group({vec, tripled});
         },
         {",1)\nDLL_FUNC_DEF_M(cgMain)\n", "sim->inSigS[0]->u.Double", "  matCopy(sim->outSigS[0].u.m,  vt",
          "outArgInfo@[]={\n  { T_MAT_DOUBLE,0,3,1},\n};\n",
          "inArgInfo@[]={\n  { T_DOUBLE,0,0,0},\n"},
         {"sim->outSig["}},
        {"matrix input",
         [](TypedPortsTest &t) {
             Node *vec = t.vector(t.block("ramp"));
             Node *tripled = t.block("gain", 3, true);
             wire(vec, tripled);
             Node *sum = t.block("summingJunction");
             wire(vec, sum, 1);
             wire(tripled, sum, 2);
             t.heldElements(sum, 1);
             return t.group({tripled, sum});
         },
         {"DLL_SIG_DECL_M(1,1)\nDLL_FUNC_DEF_M(cgMain)\n", ",  sim->inSigS[0]->u.m ,3.);\n",
          // A sum adds the input as a matrix.
          "  matAdd( vt",
          "inArgInfo@[]={\n  { T_MAT_DOUBLE,0,3,1},\n};\n", "  matCopy(sim->outSigS[0].u.m,  vt"},
         // The vector outside is the program's, not the block's.
         {"  MX("}},
        {"mixed",
         [](TypedPortsTest &t) { return t.mixed().compound; },
         // Port numbers follow the compound's own order.
         {",4)\nDLL_FUNC_DEF_M(cgMain)\n", "DLL_SIG_DECL_M(", "]->u.Int ", "]->u.m ", "]->u.Double ",
          "].u.scaledInt.val = ", "].u.Double = ", "  matCopy(sim->outSigS[",
          "{ T_SCALED_INT,0,4,16}"},
         {"sim->outSig[", "sim->inSig["}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *compound = c.build(*this);
        addToSelection(compound);
        codeGenSettings().blockInterface = 1;
        useDir("text");
        int errors = generateCode((dir / "model.c").c_str(), "cgMain", nullptr);
        std::string text = cgtest::generatedText(dir / "model.c", errors);
        fs::remove_all(dir);
        EXPECT_EQ(errors, 0) << (services.boxes.empty() ? "" : services.boxes[0]) << text;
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

// A simulation object's typed ports are its instance's signal records, as
// a generated block's are; a port of text is refused with the port named,
// and nothing is written.
TEST_F(TypedPortsTest, ASimulationObjectReachesTypedPortsThroughRecords) {
    for (int type : {T_INT, T_STRING}) {
        SCOPED_TRACE(type);
        Node *whole = converted(block("ramp"), type);
        held(whole);
        addToSelection(group({whole}));
        codeGenSettings().blockInterface = 1;
        codeGenSettings().simulationObject = 1;
        useDir("object");
        services.boxes.clear();
        int errors = generateCode((dir / "model.c").c_str(), "cgMain", nullptr);
        std::string text = fs::exists(dir / "model.c") ? readText(dir / "model.c") : "";
        fs::remove_all(dir);
        if (type == T_INT) {
            EXPECT_EQ(errors, 0) << (services.boxes.empty() ? "" : services.boxes[0]);
            for (const char *piece : {"DLL_SIG_DECL_M(1,1)\n", "sim->inSigS[0]->u.Double",
                                      "  sim->outSigS[0].u.Int = ", "{ T_INT,0,0,0}"})
                EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        } else {
            EXPECT_EQ(errors, -1);
            EXPECT_TRUE(text.empty()) << text;
            EXPECT_TRUE(sawBox("Code generation: output 1 of the compound carries T_STRING; a "
                               "simulation object carries numbers and double matrices only"))
                << (services.boxes.empty() ? "" : services.boxes[0]);
        }
        TearDown();
        SetUp();
    }
}

// A block build keeps each port's format for the dialog: type, then a
// matrix's rows and columns or a scaled integer's radix point and word
// length.
TEST_F(TypedPortsTest, ABuildKeepsThePortFormats) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    useDir("ini");
    fs::path ini = dir / "tarnis.ini";
    std::ofstream(ini) << "[Tarnis]\n";
    setIniPath(ini.string());
    setCodeGenDirectory(dir.string());
    Mixed m = mixed();
    addToSelection(m.compound);
    codeGenSettings().blockInterface = 1;
    services.boxes.clear();
    ASSERT_EQ(generateAndBuild("model.c", "cgMain", "typed", true, 0, 0), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    IniProfile &profile = programProfile();
    EXPECT_EQ(profile.getString("Tarnis", "cgOutputCount"), "4");
    const char *formats[] = {"11,3,1", "15,4,16", "1,0,0"};
    Node *outputs[] = {m.tripled, m.scaled, m.twice};
    for (int k = 0; k < 3; ++k) {
        int port = portOf(m.compound->outputs, outputs[k]);
        EXPECT_EQ(profile.getString("Tarnis", ("cgOutputType" + std::to_string(port - 1)).c_str()),
                  formats[k]);
    }
    int whole = portOf(m.compound->inputs, m.whole);
    EXPECT_EQ(profile.getString("Tarnis", ("cgInputType" + std::to_string(whole - 1)).c_str()),
              "3,0,0");
    int vector = portOf(m.compound->inputs, m.outside);
    EXPECT_EQ(profile.getString("Tarnis", ("cgInputType" + std::to_string(vector - 1)).c_str()),
              "11,3,1");
    setCodeGenDirectory("");
    fs::remove_all(dir);
}

// The mixed compound generated with the interface, built by the block
// script and loaded by the program as a block in the compound's place,
// gives the compound's outputs over a run: the elements of matrices made
// inside and of one made of a matrix input, a scaled integer and a double
// made of an integer input.
TEST_F(TypedPortsTest, TheBuiltBlockCarriesTheTypedSignals) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    useDir("run");
    Mixed m = mixed();
    Node *compound = m.compound;
    ASSERT_EQ(compound->outputs.count, 4u);
    // Which port is which, as the compound numbered them: the block that
    // drives each input (0 the integer, 1 the ramp, 2 the sine, 3 the
    // vector, -1 none).
    std::vector<int> driver;
    for (uint32_t k = 0; k < compound->inputs.count; ++k) {
        Wart *source = static_cast<Wart *>(compound->inputs.items[k])->source;
        Node *owner = source ? source->owner : nullptr;
        driver.push_back(owner == m.whole     ? 0
                         : owner == m.ramp    ? 1
                         : owner == m.sine    ? 2
                         : owner == m.outside ? 3
                                              : -1);
        ASSERT_TRUE(driver.back() >= 0 || !owner) << "input " << k + 1;
    }
    std::vector<int> order = {portOf(compound->outputs, m.tripled),
                              portOf(compound->outputs, m.scaled),
                              portOf(compound->outputs, m.twice),
                              portOf(compound->outputs, m.halved)};
    for (int n : order) ASSERT_GT(n, 0);

    fs::path original = dir / "original.tnx";
    ASSERT_EQ(saveDiagramFile(original.c_str()), 0);
    std::string log;
    ASSERT_NO_FATAL_FAILURE(cgtest::runInProgram(original, dir, dir / "original.trace"));

    addToSelection(compound);
    codeGenSettings().blockInterface = 1;
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string source = readText(dir / "model.c");
    ASSERT_EQ(runBuildScript("tnxdll32.sh", dir.string(), "model", 0, 0, "", &log), 0)
        << log << source;

    // The copy: the block in the compound's place, fed and held alike.
    TearDown();
    SetUp();
    loadLibrary();
    Node *generated = makeCatalogueBlock("model.cgMain", nullptr);
    ASSERT_TRUE(generated) << (services.boxes.empty() ? "" : services.boxes[0]);
    setNodeName(generated, "model.cgMain");
    ASSERT_EQ(generated->inputs.count, driver.size());
    ASSERT_EQ(generated->outputs.count, 4u);
    Node *drivers[] = {counted(), block("ramp"), block("sinusoid"), vector(block("sinusoid"))};
    for (size_t k = 0; k < driver.size(); ++k)
        if (driver[k] >= 0) nodeConnect(drivers[driver[k]], 1, 0, generated, int(k) + 1, 1);
    heldElements(generated, order[0]);
    held(generated, order[1]);
    held(generated, order[2]);
    heldElements(generated, order[3]);
    fs::path copy = dir / "copy.tnx";
    ASSERT_EQ(saveDiagramFile(copy.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(cgtest::runInProgram(copy, dir, dir / "copy.trace"));

    // The original's integrator state comes first; then both traces list
    // the delays (doubles, then the scaled one as its integer).
    auto before = readTrace(dir / "original.trace");
    auto after = readTrace(dir / "copy.trace");
    ASSERT_GT(before.size(), 40u);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(after[i].size() + 1, before[i].size()) << "instant " << i;
        EXPECT_EQ(after[i][0], before[i][0]) << "instant " << i;
        for (size_t k = 1; k < after[i].size(); ++k) {
            double want = before[i][k + 1];
            EXPECT_NEAR(after[i][k], want, 1e-12 * std::max(1.0, std::fabs(want)))
                << "instant " << i << " column " << k << "\n"
                << source;
        }
    }
    fs::remove_all(dir);
}

} // namespace
