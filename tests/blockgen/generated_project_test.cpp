// Generated block projects end to end: written by the generator, their
// step functions filled as a developer would (output = 2 x input), built
// with CMake and the system's compiler, and their libraries loaded by the
// program from a plug-in folder the settings name.
#include "blockgen/block_project.h"

#include "platform/core/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tn::blockgen;

std::string readText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProjectCase {
    const char *name;
    const char *function;
    std::function<void(BlockWizardRules &)> enter;
    const char *step; // the developer's step code
};

const ProjectCase kProjects[] = {
    {"plainblk", "plainFn",
     [](BlockWizardRules &r) { r.inputCount = 1, r.outputCount = 1; },
     "    out[0] = 2 * in[0];\n"},
    {"typedblk", "typedFn",
     [](BlockWizardRules &r) {
         r.addLabel(true, "x"), r.addLabel(false, "y");
         r.customTypes = true;
         r.pin(true, 0) = {6, 1, 1}; // double
         r.pin(false, 0) = {kScaledIntItem, 8, 16};
         r.blockName = "Twice\\nthe input";
         r.menu2 = "";
     },
     "    out[0].type = T_SCALED_INT;\n    out[0].v.si.radixPoint = 8;\n    out[0].v.si.wordLength = 16;\n"
     "    out[0].v.si.value = (int32_t)(2 * in[0]->v.d * 256);\n"},
    {"cgblk", "cgFn",
     [](BlockWizardRules &r) {
         r.inputCount = 1, r.outputCount = 1, r.wantCodeGen = true, r.wantDialog = true;
         r.editSection(CG_INCLUDE, "#include <math.h>");
         r.editSection(CG_DECL, "static double cgKeep%d;\\n");
         r.editSection(CG_INIT, "  cgKeep%d = 0;\\n");
         r.editSection(CG_MAIN, "(2*%%1+0*%d)");
     },
     "    out[0] = 2 * in[0];\n"},
};

class GeneratedProjectTest : public ::testing::Test {
  protected:
    static fs::path root;
    static std::string buildLog;
    static bool built;

    // Every project generated and built once for the whole suite.
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("tn_blockgen_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "plugins");
        built = true;
        for (const ProjectCase &c : kProjects) {
            BlockWizardRules rules;
            rules.baseFunctionName = c.function;
            c.enter(rules);
            rules.openCodeGenPage();
            Macros m;
            std::string error;
            if (!rules.allMacros(m, &error)) {
                buildLog += std::string(c.name) + ": " + error;
                built = false;
                return;
            }
            setProjectNameMacros(m, c.name);
            fs::path project = root / c.name;
            if (!generateProject(project.string(), m, TN_BLOCKGEN_INCLUDE_DIR, nullptr, &error)) {
                buildLog += std::string(c.name) + ": " + error;
                built = false;
                return;
            }
            std::string source = readText(project / "cvn.cpp");
            const std::string marker = "    // time step function: your code goes here\n";
            size_t at = source.find(marker);
            if (at == std::string::npos) {
                buildLog += std::string(c.name) + ": no step marker";
                built = false;
                return;
            }
            source.insert(at + marker.size(), c.step);
            std::ofstream(project / "cvn.cpp") << source;
            std::string log;
            // The project's own build, as its developer runs it.
            int status = runProgramAndWait("cmake", {"cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release"},
                                           project.string(), &log);
            if (status == 0)
                status = runProgramAndWait("cmake", {"cmake", "--build", "build"}, project.string(), &log);
            if (status != 0) {
                buildLog += std::string(c.name) + ":\n" + log;
                built = false;
                return;
            }
            fs::copy_file(project / "build" / (std::string(c.name) + ".so"),
                          root / "plugins" / (std::string(c.name) + ".so"));
        }
    }

    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void SetUp() override {
        if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
        ASSERT_TRUE(built) << buildLog;
    }

    // A batch run of the diagram by the program with the settings in a
    // configuration folder of its own; what it printed.
    std::string runProgram(const std::string &diagram, const std::string &settings, int *status) {
        fs::path dir = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir / "config" / "tarnis");
        std::ofstream(dir / "config" / "tarnis" / "tarnis.ini") << "[Tarnis]\n" << settings;
        std::ofstream(dir / "run.tnx") << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.1\n"
                                       << diagram << "cEOF\n";
        std::string before = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        std::string ini = std::getenv("TARNIS_INI") ? std::getenv("TARNIS_INI") : "";
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        unsetenv("TARNIS_INI");
        std::string out;
        *status = runProgramAndWait(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", "run.tnx"}, dir.string(), &out);
        setenv("XDG_CONFIG_HOME", before.c_str(), 1);
        if (!ini.empty()) setenv("TARNIS_INI", ini.c_str(), 1);
        return out;
    }
};

fs::path GeneratedProjectTest::root;
std::string GeneratedProjectTest::buildLog;
bool GeneratedProjectTest::built = false;

// Each generated block, placed by its library and function name, doubles
// the ramp's last value 1.
TEST_F(GeneratedProjectTest, TheProgramRunsEachGeneratedBlock) {
    std::string settings = "addons70=plainblk,typedblk,cgblk\npluginDirs=" + (root / "plugins").string() + "\n";
    for (const ProjectCase &c : kProjects) {
        std::string block = std::string(c.name) + "." + c.function;
        std::string diagram = "N.1=\"ramp\"(0,1)@16x16\nn=\"time\"\nN.2=\"" + block + "\"@100x16\nn=\"" + block +
                              "\"\nN.3=\"display\"@200x16\nn=\"shown\"\nI.2.i1=1.o1\nI.3.i1=2.o1\n";
        int status = 0;
        std::string out = runProgram(diagram, settings, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(block + "<2> = 2\n"), std::string::npos) << c.name << ":\n" << out;
    }
}

// Without the menu macros the source registers no menu.
TEST(GeneratedSourceTest, WithoutATopMenuInitRegistersNothing) {
    BlockWizardRules rules;
    Macros m;
    ASSERT_TRUE(rules.allMacros(m, nullptr));
    setProjectNameMacros(m, "nomenu");
    m.erase("L1_MENU_NAME");
    std::string source, error;
    ASSERT_TRUE(expandTemplate(*findTemplate("cvn.cpp"), m, &source, &error)) << error;
    EXPECT_EQ(source.find("setUserBlockMenu"), std::string::npos);
    EXPECT_EQ(source.find("um1"), std::string::npos);
    m["L1_MENU_NAME"] = "Top";
    ASSERT_TRUE(expandTemplate(*findTemplate("cvn.cpp"), m, &source, &error)) << error;
    EXPECT_NE(source.find("setUserBlockMenu(um1);"), std::string::npos);
    EXPECT_NE(source.find("{\"&Top\", \"nomenu\", -2"), std::string::npos);
}

// The generator writes only into a new or empty folder, and only macros
// that make sound source.
TEST(GeneratedSourceTest, RefusesAFolderInUseAndHostileMacros) {
    fs::path dir = fs::temp_directory_path() / ("tn_blockgen_refuse_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "keep.txt") << "mine";
    BlockWizardRules rules;
    Macros m;
    ASSERT_TRUE(rules.allMacros(m, nullptr));
    setProjectNameMacros(m, "refused");
    std::string error;
    EXPECT_FALSE(generateProject(dir.string(), m, TN_BLOCKGEN_INCLUDE_DIR, nullptr, &error));
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
    EXPECT_EQ(readText(dir / "keep.txt"), "mine");

    fs::path fresh = dir / "fresh";
    const std::pair<const char *, const char *> hostile[] = {
        {"BLOCK_NAME", "x\"; int evil; //"},
        {"BASE_FUNCTION_NAME", "f(); void g"},
        {"INPUT_COUNT", "1]; int evil[1"},
        {"INPUT_LABEL_NAMES", "\"a\"}; int evil = {0"},
        {"WANT_SIGNALS", "TRUE"}, // without descriptors
        {"root", "../escape"},
    };
    for (auto [name, value] : hostile) {
        Macros bad = m;
        bad[name] = value;
        EXPECT_FALSE(generateProject(fresh.string(), bad, TN_BLOCKGEN_INCLUDE_DIR, nullptr, &error)) << name;
        EXPECT_FALSE(fs::exists(fresh)) << name;
    }
    std::vector<std::string> written;
    ASSERT_TRUE(generateProject(fresh.string(), m, TN_BLOCKGEN_INCLUDE_DIR, &written, &error)) << error;
    EXPECT_EQ(written, (std::vector<std::string>{"CMakeLists.txt", "cvn.cpp"}));
    fs::remove_all(dir);
}

} // namespace
