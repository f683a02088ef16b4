// Every diagram of the test data and the examples that the simulator runs
// with a fixed-step method, run by the program in a batch run and as
// generated code: the step traces and every file the run wrote agree bit
// for bit, or the generator refuses the diagram naming a block. The table
// lists what is expected otherwise and why; the diagrams are split over
// several tests so that they run side by side.
#include "codegen/codegen_test_files.h"
#include "codegen/program_runs.h"
#include "engine/run_test_fixture.h"

#include "platform/audio/wav_io.h"
#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/mat_file.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/view3d/scene3d_run.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// How far check() takes a diagram. NotRun returns before anything is copied; Refused ends once the
// generator has turned the diagram down; Endless skips the simulator's run and ends once the
// generated code is built; Equal goes through to the comparison of traces and files.
enum class Expect {
    Equal,   // the program's exports and trace are the simulator's
    Refused, // the generator refuses it, naming a block
    NotRun,  // the simulator's batch run does not run it
    Endless, // automatic restart without a stop: runs on, as the simulator's
};

// The reason is printed only when a diagram listed as Refused is generated without errors; for the
// other kinds it serves the reader of the table.
struct Expected {
    Expect expect;
    const char *why;
};

// Diagrams expected otherwise than equal, by path below the data folder
// (examples by "examples/...").
const std::map<std::string, Expected> &table() {
    // A key must equal the whole name that diagrams() builds: the path below the data folder, with
    // forward slashes and the extension. A diagram that is moved or renamed needs its key changed
    // too, or check() finds no entry and expects it to be Equal.
    static const std::map<std::string, Expected> t = {
        {"app/newer_version.tnx", {Expect::NotRun, "written by a newer version"}},
        {"app/rt_start.tnx", {Expect::NotRun, "needs a real-time board"}},
        {"hostile/empty.tnx", {Expect::NotRun, "no diagram"}},
        {"rtio32/damaged_channel.tnx", {Expect::NotRun, "a damaged real-time channel"}},
        {"rtio32/loopback.tnx", {Expect::NotRun, "needs the simulated real-time board"}},
        {"rtio32/paced.tnx", {Expect::NotRun, "needs the simulated real-time board"}},
        {"hostile/random_bytes.tnx", {Expect::NotRun, "no diagram"}},
        {"hostile/utf16.tnx", {Expect::NotRun, "no diagram"}},
        {"hostile/long_run.tnx", {Expect::NotRun, "runs longer than a test waits"}},
        {"hostile/nul_line_ends.tnx", {Expect::NotRun, "no diagram"}},
        {"hostile/paced_forever.tnx", {Expect::NotRun, "runs until a signal stops it"}},
        {"hostile/startup_loop.tnx", {Expect::NotRun, "runs until a signal stops it"}},
        {"hostile/times_end_before_start.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_end_inf.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_end_nan.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_factor_negative.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_start_inf.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_start_nan.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_step_denormal.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_step_inf.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/times_step_tiny.tnx", {Expect::NotRun, "time settings the run refuses"}},
        {"hostile/restart_1.tnx", {Expect::Endless, "automatic restart and no stop"}},
        {"hostile/restart_3.tnx", {Expect::Endless, "automatic restart and no stop"}},
        {"plot3d/plot3d_one_row.tnx", {Expect::NotRun, "the batch run stops with a message"}},
        {"chartflow/five_states.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"chartflow/idle_run.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"plugins/addon_blocks.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"plugins/probe.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"numbridge/error.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"numbridge/product.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"numbridge/startup.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"varlink/pool_full.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"varlink/speed.tnx", {Expect::NotRun, "its plug-in library is not loaded"}},
        {"run/zero_step.tnx", {Expect::NotRun, "a time step of 0"}},
        {"scene3d/arm_world.tnx", {Expect::NotRun, "its scene library is not loaded"}},
        {"tessera/changing_sizes.tnx", {Expect::NotRun, "Tessera blocks have no generated-code form"}},
        {"tessera/merge_incompatible.tnx", {Expect::NotRun, "Tessera blocks have no generated-code form"}},
        {"tessera/numeric.tnx", {Expect::NotRun, "Tessera blocks have no generated-code form"}},
        {"tessera/shaping.tnx", {Expect::NotRun, "Tessera blocks have no generated-code form"}},
        {"dde/dde_blocks.tnx", {Expect::NotRun, "waits for a DDE peer"}},
        {"codegen/fixed_sinks.tnx", {Expect::Refused, "a constraint: no implicit solver"}},
        {"dde/poke_sender.tnx", {Expect::Refused, "a DDE block"}},
        {"optimizer/bounded.tnx", {Expect::Refused, "no optimizer"}},
        {"optimizer/newton_constraint.tnx", {Expect::Refused, "no implicit solver"}},
        {"optimizer/quadratic.tnx", {Expect::Refused, "no optimizer"}},
        {"optimizer/rosenbrock.tnx", {Expect::Refused, "no optimizer"}},
        {"optimizer/user_method.tnx", {Expect::Refused, "no optimizer"}},
        {"run/event_log.tnx", {Expect::Refused, "an event log whose events reach a file"}},
        {"run/matrix_const.tnx", {Expect::Refused, "a matrix sample-and-hold: no form"}},
        {"solver/diverging_loop.tnx", {Expect::Refused, "an algebraic loop"}},
        {"solver/relaxation_loop.tnx", {Expect::Refused, "an algebraic loop"}},
        {"solver/newton_root.tnx", {Expect::Refused, "no implicit solver"}},
        {"solver/subsystem_root.tnx", {Expect::Refused, "no implicit solver"}},
        {"solver/user_solver_root.tnx", {Expect::Refused, "no implicit solver"}},
    };
    return t;
}

// Must equal the number of Part tests at the end. Each takes the diagrams whose index leaves its
// own remainder when divided by 6, so a larger number without a further test would leave diagrams
// out.
constexpr int kShards = 6;

// Two levels above the data folder, then down: data at /src/tests/data gives /src/examples. A
// trailing slash on TN_TEST_DATA would count as one of the two levels.
fs::path examplesDir() {
    return fs::path(TN_TEST_DATA).parent_path().parent_path() / "examples";
}

// The first number of the diagram's method line; 0 without one.
int methodOf(const fs::path &diagram) {
    std::ifstream in(diagram);
    std::string line;
    // Only a line that begins with the three characters counts, and the first one decides. atoi
    // stops at the first character that is no digit, so "PI=3,0.1" gives 3.
    while (std::getline(in, line))
        if (line.rfind("PI=", 0) == 0) return std::atoi(line.c_str() + 3);
    // A file that cannot be opened also ends here, since the loop then reads no line.
    return 0;
}

// Every fixed-step diagram, by its name in the table, in a stable order.
std::vector<std::pair<std::string, fs::path>> diagrams() {
    // Each Part test builds this list for itself, so the tests divide the diagrams without gap or
    // overlap only if every call gives the same order.
    std::vector<std::pair<std::string, fs::path>> all;
    for (const auto &[root, prefix] :
         {std::pair{fs::path(TN_TEST_DATA), std::string()}, std::pair{examplesDir(), std::string("examples/")}}) {
        // A root that is missing is passed over; runShard() checks that enough diagrams were found
        // in all.
        if (!fs::exists(root)) continue;
        for (const auto &entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".tnx") continue;
            int method = methodOf(entry.path());
            // Methods numbered above METHOD_RK4 are left out here, so they need no entry in the
            // table.
            if (method > METHOD_RK4) continue;
            all.emplace_back(prefix + fs::relative(entry.path(), root).generic_string(), entry.path());
        }
    }
    // The order of a directory iteration is unspecified. Sorting the pairs orders them by table
    // name.
    std::sort(all.begin(), all.end());
    return all;
}

// Names of one level only, folders included. check() takes one listing before the run and one
// after it, and the difference is what the run wrote.
std::set<std::string> listing(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// SetUp() and TearDown() are called by the test framework and also by hand: in the middle of
// check() and after each diagram in runShard(). Both must therefore stand being repeated within
// one test, and the calls by hand come as a TearDown() followed by a SetUp(), so that the
// framework's own last TearDown() finds a fixture that is set up.
class EquivalenceTableTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        // The records the program reads, plots' settings too, and the 3D
        // blocks' run hooks.
        installDiagramLoader();
        registerView3DBlocks();
        // The settings are shared by the whole process, so they go back to their defaults here and
        // again in TearDown(); a changed value would otherwise reach the next diagram's code.
        codeGenSettings() = CodeGenSettings{};
    }
    void TearDown() override {
        codeGenSettings() = CodeGenSettings{};
        releaseIntegrationMethod();
        RunFixture::TearDown();
        // check() works inside its temporary folder. Leaving it here keeps the process from
        // standing in a folder that is about to be removed.
        fs::current_path(fs::temp_directory_path());
    }
    void runShard(int shard);
    void check(const std::string &name, const fs::path &source);
};

static std::string lowerExtension(const fs::path &path) {
    std::string ext = path.extension().string();
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Text files row by row; MAT and WAV files, which rows cannot show, byte for byte.
static bool sameDataFile(const fs::path &simulated, const fs::path &written) {
    // The simulated file's extension serves for both, since the copy kept aside differs only by
    // the "sim_" in front of its name.
    std::string ext = lowerExtension(simulated);
    if (ext == ".mat" || ext == ".wav") return cgtest::readText(simulated) == cgtest::readText(written);
    return cgtest::dataRows(simulated) == cgtest::dataRows(written);
}

void EquivalenceTableTest::check(const std::string &name, const fs::path &source) {
    auto found = table().find(name);
    Expect expect = found == table().end() ? Expect::Equal : found->second.expect;
    if (expect == Expect::NotRun) return;
    // The process number keeps tests that run side by side as separate processes out of each
    // other's folders. runShard() builds the same name again to remove the folder.
    fs::path dir = fs::temp_directory_path() / ("tn_cg_table_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The diagram's folder beside it: the files it reads.
    fs::copy(source.parent_path(), dir, fs::copy_options::recursive);
    fs::path diagram = dir / source.filename();
    // Taken after the copy, so the diagram's own input files are not counted as written by the
    // run.
    std::set<std::string> before = listing(dir);
    std::string log;
    // An endless diagram has no finished run to compare with, so it gets neither a trace nor a
    // list of written files.
    if (expect != Expect::Endless) {
        // A run over damaged records or a refused data file ends with a status of its own.
        int status = cgtest::runWithTrace("timeout", {"timeout", "60", TN_PROGRAM, "-b", "-re", diagram.string()},
                                          dir, dir / "sim.trace", &log);
        // When the 60 seconds run out, timeout ends with 124, so a run that hangs fails here.
        ASSERT_TRUE(status == 0 || status == 3) << status << "\n" << log;
    }
    // What the run wrote, kept aside for the generated program's; the
    // diagrams a checkpointing run saves are no block's files.
    std::vector<std::string> written;
    for (const std::string &n : listing(dir))
        if (!before.count(n) && n != "sim.trace" && n != "sim.log" && fs::path(n).extension() != ".tnx")
            written.push_back(n);
    // Moving the simulator's files away frees their names: out.txt becomes sim_out.txt. A file the
    // generated program fails to write is then missing, instead of the simulator's file being
    // compared with itself.
    for (const std::string &n : written)
        fs::rename(dir / n, dir / ("sim_" + n));

    // The simulator ran as a process of its own, but the loader and the generator run in this one,
    // so they start from a fresh fixture. The change of folder has to follow, because TearDown()
    // leaves for the temporary directory.
    TearDown();
    SetUp();
    fs::current_path(dir);
    // A diagram without its settings runs with a new diagram's.
    resetSimSettings();
    ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    // Drops messages from before the generator's start, so that those searched and printed below
    // come from generateCode().
    services.boxes.clear();
    int errors = generateCode((dir / "cgtable.c").c_str(), "cgMain", nullptr);
    // Only an entry of the table can make this Refused, so found is valid here. A refusal has
    // three parts: an error count, no C file left behind, and at least one message with the
    // wording that points to a block.
    if (expect == Expect::Refused) {
        EXPECT_NE(errors, 0) << found->second.why;
        EXPECT_FALSE(fs::exists(dir / "cgtable.c"));
        bool named = false;
        for (const std::string &box : services.boxes)
            named |= box.find(" block ") != std::string::npos || box.find(" closes at ") != std::string::npos;
        EXPECT_TRUE(named) << ::testing::PrintToString(services.boxes);
        return;
    }
    ASSERT_EQ(errors, 0) << ::testing::PrintToString(services.boxes);
    std::string source_text = cgtest::readText(dir / "cgtable.c");
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "cgtable", 0, 0, "", &log), 0) << log << source_text;
    // The generated program would not end by itself either, so for an endless diagram it is enough
    // that the code is generated and builds.
    if (expect == Expect::Endless) return;
    // It runs in the diagram's folder, so relative file names lead to the same inputs the
    // simulator read. Unlike the simulator's run, it must end with status 0.
    ASSERT_EQ(cgtest::runWithTrace("timeout", {"timeout", "30", (dir / "cgtable").string()}, dir, dir / "cg.trace",
                                   &log),
              0)
        << log;
    // Differences are collected instead of ending the test at once, so one failure message shows
    // the traces and names each file that differs.
    bool same = cgtest::readTrace(dir / "sim.trace") == cgtest::readTrace(dir / "cg.trace");
    std::string differing;
    for (const std::string &n : written)
        if (!fs::exists(dir / n) || !sameDataFile(dir / ("sim_" + n), dir / n)) {
            same = false;
            // Adds, for example, " out.mat (1200 against 1192 bytes)", the simulator's size first.
            differing += " " + n + " (" + std::to_string(cgtest::readText(dir / ("sim_" + n)).size()) + " against " +
                         std::to_string(cgtest::readText(dir / n).size()) + " bytes)";
        }
    // The program's binary exports read back with the project's own readers.
    for (const std::string &n : written) {
        fs::path file = dir / n;
        // A missing file has already been counted as differing above.
        if (!fs::exists(file)) continue;
        if (lowerExtension(file) == ".mat") {
            // The expectations below do not stop the function, so m is tested again before its
            // rows are read, and the file is closed even when reading failed.
            MATRIX *m = nullptr;
            EXPECT_EQ(openMatFile(file.c_str()), 1) << n;
            EXPECT_EQ(readMatFile(&m), 1) << n;
            EXPECT_TRUE(m && m->rows > 0) << n;
            closeMatFile();
            gfreeIfSet(m);
        } else if (lowerExtension(file) == ".wav") {
            WavSamples samples;
            EXPECT_EQ(readWav(file.c_str(), &samples), WavStatus::Ok) << n;
            EXPECT_FALSE(samples.values.empty()) << n;
        }
    }
    EXPECT_TRUE(same) << "the program's trace or files differ from the simulator's" << differing << "\n"
                      << cgtest::readText(dir / "sim.trace").substr(0, 2000) << "\n---\n"
                      << cgtest::readText(dir / "cg.trace").substr(0, 2000);
}

void EquivalenceTableTest::runShard(int shard) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    std::vector<std::pair<std::string, fs::path>> all = diagrams();
    // Guards against a wrong data path: with an empty list the loop would do nothing and the test
    // would pass.
    ASSERT_GT(all.size(), 50u);
    // Shard 1 takes the diagrams 1, 7, 13 and so on. Neighbours in the sorted list, often of one
    // folder, are thus spread over the tests.
    for (size_t i = size_t(shard); i < all.size(); i += kShards) {
        SCOPED_TRACE(all[i].first);
        // A failed ASSERT in check() returns from check() only, so the loop cleans up and goes on
        // with the next diagram.
        check(all[i].first, all[i].second);
        // The folder is left before it is removed. For a diagram that is not run there is no
        // folder, and remove_all accepts that.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(fs::temp_directory_path() / ("tn_cg_table_" + std::to_string(::getpid())));
        TearDown();
        SetUp();
    }
}

// One test for each shard from 0 to kShards - 1. As separate tests they can be started in separate
// processes.
TEST_F(EquivalenceTableTest, Part1) { runShard(0); }
TEST_F(EquivalenceTableTest, Part2) { runShard(1); }
TEST_F(EquivalenceTableTest, Part3) { runShard(2); }
TEST_F(EquivalenceTableTest, Part4) { runShard(3); }
TEST_F(EquivalenceTableTest, Part5) { runShard(4); }
TEST_F(EquivalenceTableTest, Part6) { runShard(5); }

} // namespace
