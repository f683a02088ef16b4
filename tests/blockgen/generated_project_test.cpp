// Generated block projects end to end: written by the generator, their
// step functions filled as a developer would (output = 2 x input), built
// with CMake and the system's compiler, and their libraries loaded by the
// program from a plug-in folder the settings name.
#include "blockgen/block_project.h"

#include "codegen/program_runs.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/type_records.h"

#include <gtest/gtest.h>

#if defined(TN_BLOCKGEN_WIZARD)
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tn::blockgen;

// Gives an empty text if the file cannot be opened, so a missing file shows up as a failed
// comparison in the tests.
std::string readText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProjectCase {
    // Serves as folder, project and library name. Together with the function it forms the name a
    // diagram uses, such as plainblk.plainFn.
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
         // Each label raises its side's count by one, so this block has one input and one output
         // without setting the counts.
         r.addLabel(true, "x"), r.addLabel(false, "y");
         r.customTypes = true;
         r.pin(true, 0) = {6, 1, 1}; // double
         // The step code multiplies by 256 to match this format: input 1 is stored as 2 * 1 * 256
         // = 512, which the program shows as 2.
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
         // The part 0*%d adds nothing to the value. It puts the block's number into the main line,
         // so the test can look for +0*2) and +0*3) in the generated C.
         r.editSection(CG_MAIN, "(2*%%1+0*%d)");
         r.editSection(CG_END, "  /* cgFn ends */\\n");
     },
     "    out[0] = 2 * in[0];\n"},
    // The wizard's default end text (none): its end entry is called with the
    // block's record.
    {"cgnoend", "cgNoEndFn",
     [](BlockWizardRules &r) {
         r.inputCount = 1, r.outputCount = 1, r.wantCodeGen = true;
         r.editSection(CG_INCLUDE, "#include <math.h>");
         r.editSection(CG_DECL, "static struct { double output[1]; } myStruct%d;\\n");
         r.editSection(CG_INIT, "  myStruct%d.output[0] = 0;\\n");
         r.editSection(CG_MAIN, "(2*%%1)");
     },
     "    out[0] = 2 * in[0];\n"},
};

class GeneratedProjectTest : public runtest::RunFixture {
  protected:
    // Static, because one build serves all tests of the suite. SetUpTestSuite fills these, and
    // SetUp only reads them.
    static fs::path root;
    static std::string buildLog;
    static bool built;

    // Every project generated and built once for the whole suite.
    static void SetUpTestSuite() {
        // The process id keeps test programs that run at the same time out of each other's
        // folders. A folder left behind under the same name is cleared first.
        root = fs::temp_directory_path() / ("tn_blockgen_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "plugins");
        // Stays true only if each project gets through all steps. A failure notes its reason in
        // buildLog and stops, and SetUp then reports it for each test of the suite.
        built = true;
        for (const ProjectCase &c : kProjects) {
            BlockWizardRules rules;
            rules.baseFunctionName = c.function;
            c.enter(rules);
            // Called after the case has set its counts, so the default texts fit them. Sections
            // the case has edited are kept as they are.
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
            // The step code goes directly behind the marker line. If the template no longer has
            // that line, the suite fails here with a clear message and does not build a block that
            // does nothing.
            std::string source = readText(project / "cvn.cpp");
            const std::string marker = "    // time step function: your code goes here\n";
            size_t at = source.find(marker);
            if (at == std::string::npos) {
                buildLog += std::string(c.name) + ": no step marker";
                built = false;
                return;
            }
            source.insert(at + marker.size(), c.step);
            // The stream is a temporary and closes at the end of this statement, so the whole
            // source is on disk before CMake starts.
            std::ofstream(project / "cvn.cpp") << source;
            std::string log;
            // The project's own build, as its developer runs it.
            int status = runProgramAndWait("cmake", {"cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release"},
                                           project.string(), &log);
            // Builds only after the configure step has succeeded; a failed configure keeps its own
            // status for the check below.
            if (status == 0)
                status = runProgramAndWait("cmake", {"cmake", "--build", "build"}, project.string(), &log);
            if (status != 0) {
                buildLog += std::string(c.name) + ":\n" + log;
                built = false;
                return;
            }
            // All libraries are gathered in one folder, so a single pluginDirs entry is enough for
            // the tests.
            fs::copy_file(project / "build" / (std::string(c.name) + ".so"),
                          root / "plugins" / (std::string(c.name) + ".so"));
        }
    }

    static void TearDownTestSuite() {
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // fail the suite.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void SetUp() override {
        RunFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
        // libraries that were not built.
        ASSERT_TRUE(built) << buildLog;
    }

    void TearDown() override {
        // Undoes loadGenerated while the base fixture is still up. Tests that only start the
        // program as a separate process have loaded nothing here and skip this part.
        if (loaded) {
            releaseIntegrationMethod();
            freeAddonDlls();
            resetMenus();
            clearAddonEventFuncs();
            setIniPath("");
            unsetenv("TARNIS_INI");
        }
        RunFixture::TearDown();
    }

    // Generated libraries loaded into this process as the program loads
    // its add-ons at start-up.
    void loadGenerated(const char *addons) {
        // The type records and block hooks are in place before the libraries are loaded. The
        // settings file names the folder and the libraries, and both setIniPath and the
        // environment variable point to it.
        installTypeRecords();
        installPluginBlockHooks();
        fs::path ini = root / "inprocess.ini";
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << (root / "plugins").string()
                           << "\naddons70=" << addons << "\n";
        setIniPath(ini.string());
        setenv("TARNIS_INI", ini.c_str(), 1);
        loadAddonDlls();
        // Tells TearDown that there are libraries to free and settings to take back.
        loaded = true;
    }
    bool loaded = false;

    // A batch run of the diagram by the program with the settings in a
    // configuration folder of its own; what it printed.
    std::string runProgram(const std::string &diagram, const std::string &settings, int *status) {
        // Named after the running test. A test that calls this several times uses the same folder,
        // and each call overwrites the settings and the diagram.
        fs::path dir = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir / "config" / "tarnis");
        std::ofstream(dir / "config" / "tarnis" / "tarnis.ini") << "[Tarnis]\n" << settings;
        std::ofstream(dir / "run.tnx") << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.1\n"
                                       << diagram << "cEOF\n";
        // Copied into strings at once, because the pointers from getenv may no longer be good
        // after setenv or unsetenv.
        std::string before = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        std::string ini = std::getenv("TARNIS_INI") ? std::getenv("TARNIS_INI") : "";
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // The child process inherits the environment. With this variable gone it has to find its
        // settings through the configuration folder set above.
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
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    std::string settings = "addons70=plainblk,typedblk,cgblk,cgnoend\npluginDirs=" + (root / "plugins").string() + "\n";
    for (const ProjectCase &c : kProjects) {
        // Library and function joined by a dot, as in cgblk.cgFn. The diagram wires ramp to block
        // to display, with the generated block as number 2.
        std::string block = std::string(c.name) + "." + c.function;
        std::string diagram = "N.1=\"ramp\"(0,1)@16x16\nn=\"time\"\nN.2=\"" + block + "\"@100x16\nn=\"" + block +
                              "\"\nN.3=\"display\"@200x16\nn=\"shown\"\nI.2.i1=1.o1\nI.3.i1=2.o1\n";
        int status = 0;
        std::string out = runProgram(diagram, settings, &status);
        EXPECT_EQ(status, 0) << out;
        // The 2 in angle brackets is the block's number in the diagram, and the value is 2 * 1.
        // For plainblk the line reads plainblk.plainFn<2> = 2.
        EXPECT_NE(out.find(block + "<2> = 2\n"), std::string::npos) << c.name << ":\n" << out;
    }
}

// The block's answers as generated: its labels, its connector types (the
// scaled output with its radix), its face text and the fixed connectors.
TEST_F(GeneratedProjectTest, TheBlockAnswersAsGenerated) {
    loadGenerated("plainblk,typedblk");
    NodeGenInfo *typed = findUserBlockByDllFunc("typedblk.typedFn");
    // If the library did not load, the first message box caught by the fixture is printed, as it
    // may hold the reason.
    ASSERT_NE(typed, nullptr) << (services.boxes.empty() ? "" : services.boxes[0]);
    EXPECT_EQ(typed->inputs, 1);
    EXPECT_EQ(typed->outputs, 1);
    Node *block = makeNode(typed, 0, 0, -1, -1);
    ASSERT_NE(block, nullptr);
    auto b = reinterpret_cast<intptr_t>(block);
    // The answer comes back as a number holding a text pointer. A null one is turned into a
    // visible word, since a std::string must not be built from null.
    auto text = [&](int code, intptr_t w) {
        auto *answer = reinterpret_cast<const char *>(userBlockEvent(block, code, w, b));
        return std::string(answer ? answer : "(null)");
    };
    // Positive numbers ask for inputs and negative ones for outputs, both from 1. There is no
    // second input, so asking for it gives null.
    EXPECT_EQ(text(WM_TNX_CONNECTOR_NAME, 1), "x");
    EXPECT_EQ(text(WM_TNX_CONNECTOR_NAME, -1), "y");
    EXPECT_EQ(text(WM_TNX_CONNECTOR_NAME, 2), "(null)");
    // The rules hold the name with a backslash and an n. Compiled as a C string, that has become a
    // real line break.
    EXPECT_EQ(text(WM_TNX_GET_BLOCK_NAME, 0), "Twice\nthe input");
    EXPECT_EQ(text(WM_TNX_GET_PARAM_DESC, 0), "IFs");
    EXPECT_EQ(userBlockEvent(block, WM_TNX_GET_CONNECTOR_TYPE, 1, b), T_DOUBLE);
    EXPECT_EQ(userBlockEvent(block, WM_TNX_GET_CONNECTOR_TYPE, -1, b), T_SCALED_INT);
    auto *output = reinterpret_cast<SIGNAL *>(tarnisRequest(TRQ_GET_BLOCK_OUTPUT, block, 0));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->type, T_SCALED_INT);
    EXPECT_EQ(output->v.si.radixPoint, 8);
    EXPECT_EQ(output->v.si.wordLength, 16);
    // Custom types make the generated block ask for signal descriptors. The plain block below
    // leaves the flags at 0.
    EXPECT_EQ(getPluginRecord(block)->createFlags, TBF_USE_SIGNAL_DESCRIPTORS);
    EXPECT_EQ(userBlockEvent(block, WM_TNX_ADD_CONNECTOR, 1, 1), 0);
    EXPECT_EQ(userBlockEvent(block, WM_TNX_DEL_CONNECTOR, 1, 1), 0);

    // Without labels and custom types: no names, double arrays.
    Node *plain = makeNode(findUserBlockByDllFunc("plainblk.plainFn"), 0, 0, -1, -1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(userBlockEvent(plain, WM_TNX_CONNECTOR_NAME, 1, reinterpret_cast<intptr_t>(plain)), 0);
    EXPECT_EQ(getPluginRecord(plain)->createFlags, 0);
}

// Generated C of a diagram with the code-generating block: its include line
// once per run, its declaration, start and main-line strings with the
// block's id; the program built from it computes twice the input.
TEST_F(GeneratedProjectTest, GeneratedCHoldsTheBlocksStrings) {
    loadGenerated("cgblk");
    fs::path dir = cgtest::caseFolder("tn_blockgen_cg");
    // The two generated blocks stand in a row: ramp to block 2, block 2 to block 3. The export
    // block records the ramp and the output of block 3, so the last value of a row is 2 * 2 *
    // ramp, which is 4 at the end.
    std::ofstream(dir / "cg.tnx") << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.1\n"
                                     "N.1=\"ramp\"(0,1)@16x16\nN.2=\"cgblk.cgFn\"@100x16\nn=\"cgblk.cgFn\"\n"
                                     "N.3=\"cgblk.cgFn\"@100x80\nn=\"cgblk.cgFn\"\n"
                                     "N.4=\"export\"@200x16#2,0\nn=\"cg_out.txt\"\ndc=1024\ndp=17\ndt=1\ndS=32\n"
                                     "I.2.i1=1.o1\nI.3.i1=2.o1\nI.4.i1=1.o1\nI.4.i2=3.o1\ncEOF\n";
    ASSERT_EQ(loadDiagramFile((dir / "cg.tnx").c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    // The second pass checks that nothing is remembered from the first: the include line must be
    // there again, and still only once although two blocks ask for it.
    for (int run = 0; run < 2; ++run) {
        std::string source;
        ASSERT_NO_FATAL_FAILURE(cgtest::runGeneratedProgram(dir, services.boxes, &source));
        size_t first = source.find("#include <math.h>\n");
        ASSERT_NE(first, std::string::npos) << source;
        EXPECT_EQ(source.find("#include <math.h>\n", first + 1), std::string::npos) << source;
        EXPECT_NE(source.find("  /* cgFn ends */\n"), std::string::npos) << source;
        // The numbers 2 and 3 are those the blocks have in the diagram, filled in for %d. They
        // give each block its own variable, cgKeep2 and cgKeep3.
        for (const char *id : {"2", "3"}) {
            EXPECT_NE(source.find(std::string("static double cgKeep") + id + ";"), std::string::npos) << source;
            EXPECT_NE(source.find(std::string("cgKeep") + id + " = 0;"), std::string::npos) << source;
            EXPECT_NE(source.find(std::string("+0*") + id + ")"), std::string::npos) << source;
        }
        cgtest::Rows rows = cgtest::dataRows(dir / "cg_out.txt");
        ASSERT_FALSE(rows.empty());
        EXPECT_DOUBLE_EQ(rows.back().back(), 4.0) << readText(dir / "cg_out.txt");
    }
    // The working folder is moved to one that stays before this one is deleted.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

// Without an end text of its own, the block's end entry is called with its
// record, which the generated C declares: the program builds and runs.
TEST_F(GeneratedProjectTest, GeneratedCCallsTheEndEntryWithTheBlocksRecord) {
    loadGenerated("cgnoend");
    fs::path dir = cgtest::caseFolder("tn_blockgen_noend");
    // One generated block this time, so the exported value ends at 2 * 1 = 2.
    std::ofstream(dir / "cg.tnx") << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.1\n"
                                     "N.1=\"ramp\"(0,1)@16x16\nN.2=\"cgnoend.cgNoEndFn\"@100x16\nn=\"cgnoend.cgNoEndFn\"\n"
                                     "N.3=\"export\"@200x16#1,0\nn=\"cg_out.txt\"\ndc=1024\ndp=17\ndt=1\ndS=32\n"
                                     "I.2.i1=1.o1\nI.3.i1=2.o1\ncEOF\n";
    ASSERT_EQ(loadDiagramFile((dir / "cg.tnx").c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    std::string source;
    ASSERT_NO_FATAL_FAILURE(cgtest::runGeneratedProgram(dir, services.boxes, &source));
    // The end entry carries the function name followed by SE. Finding the call shows it is there,
    // and the run before it shows that the generated C compiles with it.
    EXPECT_NE(source.find("cgNoEndFnSE("), std::string::npos) << source;
    cgtest::Rows rows = cgtest::dataRows(dir / "cg_out.txt");
    ASSERT_FALSE(rows.empty());
    EXPECT_DOUBLE_EQ(rows.back().back(), 2.0) << readText(dir / "cg_out.txt");
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
}

#if defined(TN_BLOCKGEN_WIZARD)
// The generated properties dialog shows the block's record and, after OK,
// stores the three fields into it, the text in the host's heap.
TEST_F(GeneratedProjectTest, TheBlocksDialogEditsItsRecord) {
    if (!QCoreApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "tn_blockgen_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    loadGenerated("cgblk");
    Node *block = makeNode(findUserBlockByDllFunc("cgblk.cgFn"), 0, 0, -1, -1);
    ASSERT_NE(block, nullptr);
    // Repeats the layout of the record in the generated source. The parameters are reinterpreted
    // as this struct, so fields, types and order have to match.
    struct Info {
        int32_t myInt;
        double myDouble;
        char *myStr;
    } *info = reinterpret_cast<Info *>(block->params);
    ASSERT_NE(info, nullptr);
    // A value other than zero, so the dialog must really read the record to show it.
    info->myInt = 7;
    using SetupFn = const char *(*)(void *, intptr_t);
    auto pc = reinterpret_cast<SetupFn>(getDllNodeProc(block, "PC", 0));
    ASSERT_NE(pc, nullptr);
    std::vector<std::string> shown;
    // Calling pc does not return until its modal dialog is closed, so the answer is queued
    // beforehand and runs inside the dialog's own event loop. accept is captured by value because
    // the parameter is gone by the time the timer fires.
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) return;
            auto edits = dialog->findChildren<QLineEdit *>();
            // Collects the texts as the dialog first shows them, before new ones are typed. They
            // are typed for Cancel too, so that case proves they are thrown away.
            for (QLineEdit *edit : edits) shown.push_back(edit->text().toStdString());
            if (edits.size() == 3) {
                edits[0]->setText("42"), edits[1]->setText("2.5"), edits[2]->setText("a longer text");
            }
            accept ? dialog->accept() : dialog->reject();
        });
    };
    answer(false);
    EXPECT_EQ(pc(info, 0), nullptr);
    // Compared before the second run, which adds three more texts to the same list.
    EXPECT_EQ(shown, (std::vector<std::string>{"7", "0", ""}));
    EXPECT_EQ(info->myInt, 7); // Cancel changes nothing
    answer(true);
    EXPECT_EQ(pc(info, 0), nullptr);
    EXPECT_EQ(info->myInt, 42);
    EXPECT_EQ(info->myDouble, 2.5);
    ASSERT_NE(info->myStr, nullptr);
    EXPECT_STREQ(info->myStr, "a longer text");
    // The text has 13 characters plus the closing zero, so the block must be at least 14 bytes.
    EXPECT_GE(gsize(info->myStr), 14);
    // The block here is never deleted through the program: its text goes
    // with the test.
    gfree(info->myStr);
    // Cleared so that the record no longer points to freed memory.
    info->myStr = nullptr;
}
#endif

// Without the menu macros the source registers no menu.
TEST(GeneratedSourceTest, WithoutATopMenuInitRegistersNothing) {
    BlockWizardRules rules;
    Macros m;
    ASSERT_TRUE(rules.allMacros(m, nullptr));
    setProjectNameMacros(m, "nomenu");
    // allMacros sets this menu name by default, so it is removed by hand to get the case without a
    // top menu.
    m.erase("L1_MENU_NAME");
    std::string source, error;
    ASSERT_TRUE(expandTemplate(*findTemplate("cvn.cpp"), m, &source, &error)) << error;
    EXPECT_EQ(source.find("setUserBlockMenu"), std::string::npos);
    EXPECT_EQ(source.find("um1"), std::string::npos);
    // Putting the macro back shows that the same template does register the menu, so the two
    // searches above did not pass just because the texts are spelled differently.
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
    // One file is enough to make the folder count as in use. It must come through the refusal with
    // its content unchanged.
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
    // Each value would end the literal, name or expression it is placed in and go on with text of
    // its own, or lead out of the project folder.
    const std::pair<const char *, const char *> hostile[] = {
        {"BLOCK_NAME", "x\"; int evil; //"},
        {"BASE_FUNCTION_NAME", "f(); void g"},
        {"INPUT_COUNT", "1]; int evil[1"},
        {"INPUT_LABEL_NAMES", "\"a\"}; int evil = {0"},
        {"WANT_SIGNALS", "TRUE"}, // without descriptors
        {"root", "../escape"},
    };
    for (auto [name, value] : hostile) {
        // A copy of good macros with a single one replaced, so a refusal can only come from that
        // one.
        Macros bad = m;
        bad[name] = value;
        EXPECT_FALSE(generateProject(fresh.string(), bad, TN_BLOCKGEN_INCLUDE_DIR, nullptr, &error)) << name;
        // The check comes before anything is written, so a refused project leaves no folder
        // behind.
        EXPECT_FALSE(fs::exists(fresh)) << name;
    }
    std::vector<std::string> written;
    // The same macros without changes are accepted for the same folder, which shows that neither
    // was the cause of the refusals. The list then names the files written, relative to the
    // project.
    ASSERT_TRUE(generateProject(fresh.string(), m, TN_BLOCKGEN_INCLUDE_DIR, &written, &error)) << error;
    EXPECT_EQ(written, (std::vector<std::string>{"CMakeLists.txt", "cvn.cpp"}));
    fs::remove_all(dir);
}

} // namespace
