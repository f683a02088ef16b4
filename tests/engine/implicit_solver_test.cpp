// The implicit solver on diagram files: Newton-Raphson and the relaxation
// iteration against known solutions, their warnings, the questions of the
// run start, and a user solver library that works through the requests.
#include "run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/implicit_solver.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/type_records.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

// Loads small diagrams, runs them and checks the values of named blocks, the message boxes and the
// solver settings left behind. Those settings are global and come with the loaded diagram, so
// tests change them between load and run, and the fixture puts the first ones back at the end. The
// diagrams cover the diagram's own solver, a subsystem with a solver of its own, both at once, and
// a solver taken from a library. Each test works in its own temporary folder with its own settings
// file.
class ImplicitSolverTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        // The process id and test name keep test programs that run side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("tn_solver_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        fs::path ini = dir / "tarnis.ini";
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // its path is handed on.
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS << "\n";
        setIniPath(ini.string());
        saved = implicitSolverSettings();
        AppOptions |= AO_NO_END_MESSAGE;
    }
    void TearDown() override {
        releaseIntegrationMethod();
        freeUserSolverLibrary();
        implicitSolverSettings() = saved;
        RunFixture::TearDown();
        setIniPath("");
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A failed ASSERT returns from this helper and not from the test, which then goes on with
    // whatever diagram is there.
    void load(const std::string &name) {
        std::string path = std::string(TN_TEST_DATA) + "/solver/" + name;
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1) << path;
    }
    // Puts the body between a fixed header and the closing line. The body follows the header and
    // may give one of its keys again, as solveWith does with PE.
    void loadText(const std::string &body) {
        fs::path path = dir / "diagram.tnx";
        std::ofstream(path) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.3\n"
                               "PP=0.1\n"
                            << body << "cEOF\n";
        ASSERT_EQ(loadDiagramFile(path.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    }
    void run() {
        // An end message would land among the recorded boxes, which several tests expect to be
        // empty. It is set again here so that it holds whatever happened to the options since
        // SetUp.
        AppOptions |= AO_NO_END_MESSAGE;
        startSimulation();
    }
    // Takes the first block of that name, inside subsystems too, and reads its output as a double.
    // An unknown name fails the test and gives NAN, which no later comparison accepts.
    double value(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::strcmp(b->name, name) == 0) return b->output.v.d;
        }
        ADD_FAILURE() << "no block " << name;
        return NAN;
    }
    // Matches the beginning alone, so messages may end in details that differ from box to box.
    int count(const std::string &prefix) const {
        int n = 0;
        for (const std::string &box : services.boxes)
            n += box.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    // Runs x*x - 9 = 0 from 1 inside a subsystem with the "Mi" record given.
    void solveWith(const std::string &mi) {
        // The constant 1 feeds the unknown as its guess, the unknown feeds the expression, and
        // that feeds the constraint. Blocks 2 to 6 belong to the compound by the G.1 line; display
        // 7 stays outside.
        loadText("PE=0.1\nPc=7\nN.1=\"Compound\"@100x40\nn=\"sub\"\nMc=0.1\n" + mi +
                 "\nN.2=\"const\"(1)@16x16\nn=\"guess\"\nN.3=\"unknown\"@100x16\nn=\"x\"\n"
                 "N.4=\"expression\"@200x16\nn=\"$1*$1-9\"\nN.5=\"constraint\"@300x16\n"
                 "N.6=\"display\"@300x80\nN.7=\"display\"@100x160\nG.0=1,7,\nG.1=2,3,4,5,6,\n"
                 "I.3.i1=2.o1\nI.4.i1=3.o1\nI.5.i1=4.o1\nI.6.i1=3.o1\n");
        run();
    }

    fs::path dir;
    ImplicitSolverSettings saved{};
};

TEST_F(ImplicitSolverTest, NewtonRaphsonFindsTheRootFromTheGuess) {
    load("newton_root.tnx");
    // Mode and limit come from the file; checking them first tells a reading fault from a solver
    // fault.
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_NEWTON_RAPHSON);
    EXPECT_EQ(implicitSolverSettings().maxIterations, 10);
    run();
    EXPECT_NEAR(value("x"), 2.0, 1e-9);
    // What follows << is evaluated only when the check fails, so the first box is read only when
    // there is one.
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
}

// A zero perturbation read from a file still gives a usable sensitivity.
TEST_F(ImplicitSolverTest, AZeroPerturbationStillSolves) {
    load("newton_root.tnx");
    // Set after the load, which brings the file's own value. Used as it stands, a step of 0 would
    // turn the difference quotient into 0/0.
    implicitSolverSettings().perturbation = 0;
    run();
    EXPECT_NEAR(value("x"), 2.0, 1e-9);
}

TEST_F(ImplicitSolverTest, RelaxationReachesTheFixedPointOfTheLoop) {
    load("relaxation_loop.tnx");
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_RELAXATION);
    run();
    EXPECT_NEAR(value("x"), 2.0, 1e-8);
    // A loop that the solver closes must not be reported as an unsolvable one.
    EXPECT_FALSE(sawBox("Algebraic loop"));
    EXPECT_EQ(count("no convergence"), 0);
}

// The loop's last step is not evaluated again: one solve per instant
// 0, 0.1, 0.2 and 0.3.
TEST_F(ImplicitSolverTest, AnUnconvergedSolveWarnsOncePerStepUnlessSuppressed) {
    for (bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed);
        load("newton_root.tnx");
        implicitSolverSettings().maxIterations = 1;
        implicitSolverSettings().errorTolerance = 0; // never reached
        implicitSolverSettings().warningFlags = suppressed ? SOLVER_SUPPRESS_WARNINGS : 0;
        // The recorder keeps boxes from earlier rounds, and the count below is for this run alone.
        services.boxes.clear();
        run();
        EXPECT_EQ(count("no convergence in 1 iterations"), suppressed ? 0 : 4);
    }
}

TEST_F(ImplicitSolverTest, ADivergingLoopWarnsOncePerStepAndKeepsTheSavedRelaxation) {
    load("diverging_loop.tnx");
    implicitSolverSettings().maxIterations = 8;
    run();
    // Up to eight iterations in each of four steps, yet each of the two messages comes once a
    // step.
    EXPECT_EQ(count("Equations diverge at iteration"), 4);
    EXPECT_EQ(count("no convergence in 8 iterations"), 4);
    // The run turned its own copy's sign; the diagram keeps what it saved.
    EXPECT_EQ(implicitSolverSettings().relaxation, 1.0);
    // The same diagram runs a second time without a reload, so the suppress flag is the one
    // setting changed.
    services.boxes.clear();
    implicitSolverSettings().warningFlags = SOLVER_SUPPRESS_WARNINGS;
    run();
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(ImplicitSolverTest, TheRunStartAsksAboutConstraintsWithoutASolver) {
    const struct {
        int answer;
        uint8_t mode;
        int stopLevel;
    } cases[] = {
        {IDYES, SOLVER_NEWTON_RAPHSON, 0}, {IDNO, SOLVER_NONE, 0}, {IDCANCEL, SOLVER_NONE, 2}};
    // Yes switches the solver on and the run goes ahead; No leaves it off and still goes ahead;
    // Cancel leaves it off and raises the stop level to 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        load("newton_root.tnx");
        implicitSolverSettings().mode = SOLVER_NONE;
        services.boxes.clear();
        services.answer = c.answer;
        // Plays just the start of a run: the order is built, then the check is called directly, so
        // the question is the one box to expect.
        buildExecutionOrder(0);
        // Cleared before the check so that each case starts from 0, and again after it so that the
        // level left by Cancel does not reach the next case.
        forgetStoppedRun();
        checkImplicitSolver();
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0], "Constraint block detected. Solve using Newton-Raphson?");
        EXPECT_EQ(implicitSolverSettings().mode, c.mode);
        EXPECT_EQ(getStopLevel(), c.stopLevel);
        forgetStoppedRun();
    }
}

TEST_F(ImplicitSolverTest, ASolverWithoutConstraintsOrUnknownsIsSwitchedOff) {
    // The first diagram has an unknown without a constraint, the second a constraint without an
    // unknown; in both, the PC line selects a solver.
    const struct {
        const char *body;
        const char *message;
    } cases[] = {
        {"PC=2,10,0.0001,1,1e-07\nN.1=\"unknown\"@16x16\nn=\"x\"\nG.0=1,\n",
         "No Constraint block detected but implicit solver is selected.\nSolver has been "
         "deactivated."},
        {"PC=2,10,0.0001,1,1e-07\nN.1=\"const\"(3)@16x16\nN.2=\"constraint\"@100x16\nG.0=1,2,\n"
         "I.2.i1=1.o1\n",
         "No Unknown block detected but implicit solver is selected.\nSolver has been "
         "deactivated."},
    };
    for (const auto &c : cases) {
        loadText(c.body);
        services.boxes.clear();
        run();
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0], c.message);
        // Here the run changes the diagram's own settings, unlike the relaxation of a diverging
        // loop, which it changes in a copy.
        EXPECT_EQ(implicitSolverSettings().mode, SOLVER_NONE);
    }
}

TEST_F(ImplicitSolverTest, AUserSolverLibrarySolvesThroughTheRequests) {
    load("newton_root.tnx");
    // The library is looked for in the plugin folder that SetUp wrote to the settings file.
    implicitSolverSettings().mode = SOLVER_USER;
    run();
    ASSERT_NE(getUserSolverLibrary(), nullptr) << (services.boxes.empty() ? "" : services.boxes[0]);
    // The counter lives inside the library, so it must be read before TearDown frees that.
    auto *calls = static_cast<int *>(findDllProc(getUserSolverLibrary(), "quorvixCalls"));
    ASSERT_NE(calls, nullptr);
    // One call for each of the instants 0, 0.1, 0.2 and 0.3.
    EXPECT_EQ(*calls, 4);
    EXPECT_NEAR(value("x"), 2.0, 1e-6);
}

TEST_F(ImplicitSolverTest, AMissingUserSolverLeavesTheStepsAlone) {
    // Overwrites the settings file so that plugins are sought in the test's own folder, which
    // holds no library.
    std::ofstream(dir / "tarnis.ini") << "[Tarnis]\npluginDirs=" << dir.string() << "\n";
    setIniPath((dir / "tarnis.ini").string());
    load("newton_root.tnx");
    implicitSolverSettings().mode = SOLVER_USER;
    run();
    EXPECT_EQ(getUserSolverLibrary(), nullptr);
    EXPECT_EQ(value("x"), 1.0); // the guess, never solved
}

TEST_F(ImplicitSolverTest, ASubsystemWithItsOwnSolverSolvesItsBlocks) {
    load("subsystem_root.tnx");
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_NONE);
    run();
    EXPECT_NEAR(value("x"), 3.0, 1e-3);
    // Its blocks are its own: the diagram's solver asks nothing.
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_NONE);
    // The subsystem's constraint must not enter the diagram's list.
    EXPECT_EQ(constraintList.count, 0u);
}

// x*x - 9 = 0 solved from 1, y either the constant 2 or solved by
// y*y - 4 - 100 t = 0 in the diagram's own solve (y moves far in every
// step); x + y delayed by 0.2 s. Inside a
// subsystem with its own solver x, the sum and the delay are the
// compound's; at top level the diagram's solver solves them all.
std::string delayDiagram(bool inSubsystem, bool ySolved) {
    // Block 2 is y in both variants, so whatever reads y is wired the same way. Without a solve
    // for y, constants and a display fill numbers 1, 3 and 4, which keeps the later numbers
    // unchanged. The ramp, block 14, exists only when y is solved, hence Pc=14 against 13.
    std::string y = std::string(ySolved ? "Pc=14\n" : "Pc=13\n") + (ySolved ? "N.1=\"const\"(1)@16x16\nN.2=\"unknown\"@60x16\nn=\"y\"\n"
                              "N.3=\"expression\"@100x16#2,1\nn=\"$1*$1-4-$2\"\nN.4=\"constraint\"@140x16\n"
                              "N.14=\"ramp\"(0,100)@60x200\n"
                            : "N.1=\"const\"(0)@16x16\nN.2=\"const\"(2)@60x16\nn=\"y\"\n"
                              "N.3=\"const\"(0)@100x16\nN.4=\"display\"@140x16\n");
    std::string wiresY =
        ySolved ? "I.2.i1=1.o1\nI.3.i1=2.o1\nI.3.i2=14.o1\nI.4.i1=3.o1\n" : "I.4.i1=3.o1\n";
    // The ramp has to be listed in G.0 along with the other top-level blocks.
    std::string topY = ySolved ? "14," : "";
    // The guess 1 leads to x and x to x*x - 9. The delay takes its time, 0.2, at the first input
    // and the sum at the second.
    std::string inner = "N.6=\"const\"(1)@16x80\nN.7=\"unknown\"@60x80\nn=\"x\"\n"
                        "N.8=\"expression\"@100x80\nn=\"$1*$1-9\"\nN.9=\"constraint\"@140x80\n"
                        "N.10=\"summingJunction\"@180x80#2,1\nN.11=\"const\"(0.2)@180x16\n"
                        "N.12=\"timeDelay\"(0,100)@220x80\nn=\"late\"\nN.13=\"display\"@260x80\n";
    std::string wires = "I.7.i1=6.o1\nI.8.i1=7.o1\nI.9.i1=8.o1\nI.10.i1=7.o1\nI.12.i1=11.o1\n"
                        "I.12.i2=10.o1\nI.13.i1=12.o1\n";
    // In the subsystem y passes through the compound's input: block 2 to block 5, then 5.i1 to the
    // sum. At top level block 5 is a display that merely holds the number, and block 2 is wired
    // straight to the sum.
    if (inSubsystem)
        return y + "N.5=\"Compound\"@300x40#1,0\nn=\"sub\"\nMc=0.1\nMi=2,,25,.01\n" + inner +
               "G.0=1,2,3,4,5," + topY + "\nG.5=6,7,8,9,10,11,12,13,\n" + wiresY + wires +
               "I.5.i1=2.o1\nI.10.i2=5.i1\n";
    return y + "N.5=\"display\"@300x40\n" + inner + "G.0=1,2,3,4,5,6,7,8,9,10,11,12,13," + topY + "\n" + wiresY +
           wires + "I.10.i2=2.o1\n";
}

TEST_F(ImplicitSolverTest, ATimeDelayInsideASubsystemWithItsOwnSolverDelaysAsAtTopLevel) {
    struct Case {
        const char *name;
        bool ySolved;
    } cases[] = {
        {"the subsystem's solve alone", false},
        {"the subsystem's solve inside the diagram's", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> seen[2];
        for (int inSubsystem = 0; inSubsystem < 2; ++inSubsystem) {
            // The output is read after the run, so each end time gives one sample of the delayed
            // signal: before the delay has passed, as it passes, and twice later.
            for (double end : {0.1, 0.2, 0.3, 0.5}) {
                // Each run on a diagram of its own.
                TearDown();
                // The pair must end with SetUp, because the framework calls TearDown once more
                // after the test.
                SetUp();
                loadText(delayDiagram(inSubsystem, c.ySolved));
                simSettings.endTime = end;
                ImplicitSolverSettings &solver = implicitSolverSettings();
                // The diagram's solver has work at top level, where x is its own, and whenever y
                // is solved. With a constant y and x in the subsystem nothing is left for it.
                solver.mode = inSubsystem && !c.ySolved ? SOLVER_NONE : SOLVER_NEWTON_RAPHSON;
                // The same limit and tolerance as in the compound's Mi record, so both layouts are
                // solved alike.
                solver.maxIterations = 25;
                solver.errorTolerance = 0.01;
                services.boxes.clear();
                run();
                EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
                seen[inSubsystem].push_back(value("late"));
            }
        }
        ASSERT_EQ(seen[0].size(), seen[1].size());
        // Solves stop at a tolerance of 0.01, so the two layouts may differ by about that much.
        for (size_t i = 0; i < seen[0].size(); ++i) EXPECT_NEAR(seen[1][i], seen[0][i], 1e-2) << i;
        // Before the delay has passed the initial condition, then 3 + y.
        EXPECT_NEAR(seen[0].front(), 0.0, 1e-9);
        // A constant y gives 3 + 2 = 5. A solved y follows sqrt(4 + 100 t), so the value at 0.5 is
        // the sum at 0.3, about 3 + 5.83 = 8.83; the lower bound holds for both.
        EXPECT_GT(seen[0].back(), 4.99);
        if (!c.ySolved) {
            EXPECT_NEAR(seen[0].back(), 5.0, 1e-2);
        }
    }
}

// x of x*x - 9 = 0 solved from 1 by a subsystem with the "Mi" record given.
// The subsystem's own solver takes its iteration limit and tolerance from
// its "Mi" record: x reaches 3 to 1e-9 only with enough iterations and a
// tight tolerance (one test each: a run leaves its solution behind).
TEST_F(ImplicitSolverTest, ASubsystemSolvesToTheToleranceOfItsMiRecord) {
    solveWith("Mi=2,,25,1e-12");
    EXPECT_NEAR(value("x"), 3.0, 1e-9);
}
TEST_F(ImplicitSolverTest, ASubsystemStopsAtTheIterationLimitOfItsMiRecord) {
    solveWith("Mi=2,,1,1e-12");
    // One Newton step from 1 leads to 1 + 8/2 = 5, and another from there to 5 - 16/10 = 3.4,
    // still far from 3.
    EXPECT_GT(std::fabs(value("x") - 3.0), 1e-6);
}
TEST_F(ImplicitSolverTest, ASubsystemStopsAtTheLooseToleranceOfItsMiRecord) {
    solveWith("Mi=2,,25,.01");
    // Newton's iterates from 1 run 5, 3.4, 3.0235, 3.00009: the last is within 0.01 of the root
    // but not within 1e-6. The two bounds together show that the tolerance ended the solve,
    // neither the limit nor a tighter value.
    EXPECT_GT(std::fabs(value("x") - 3.0), 1e-6);
    EXPECT_LT(std::fabs(value("x") - 3.0), 0.01);
}

TEST_F(ImplicitSolverTest, ASubsystemSwapsItsOwnSolverRecordIn) {
    SolverState own = makeSubsystemSolverState();
    EXPECT_EQ(own.mode, SOLVER_NEWTON_RAPHSON);
    EXPECT_EQ(own.maxIterations, 25);
    EXPECT_EQ(own.errorTolerance, 0.01);
    implicitSolverSettings().mode = SOLVER_RELAXATION;
    implicitSolverSettings().maxIterations = 7;
    SolverState global{};
    // The first call puts the subsystem's record in force and keeps the diagram's in the second
    // argument. The next call brings that one back and passes null, as nothing needs keeping.
    // Without the second call the diagram would go on with the subsystem's settings.
    swapSolverState(&own, &global);
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_NEWTON_RAPHSON);
    EXPECT_EQ(implicitSolverSettings().maxIterations, 25);
    swapSolverState(&global, nullptr);
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_RELAXATION);
    EXPECT_EQ(implicitSolverSettings().maxIterations, 7);
}

} // namespace
