// The Simulation Properties sheet on its Qt pages, offscreen: the step in
// its unit, the method page's controls, the implicit solver's selection,
// the defaults and the page the sheet reopens on.
#include "dialog_test_services.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/dlg_exchange.h"
#include "platform/ui/property_sheet.h"
#include "tarnis32/dialogs/sim_properties.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/solver_settings.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace tn::ui;
namespace fs = std::filesystem;

namespace {

// Drives the real sheet through its modal loop. The sheet works on process-wide settings, profile
// and options, so SetUp keeps copies and TearDown puts them back; otherwise one test's OK would
// change what the next one opens with.
class SimPropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        // The process id keeps test processes that run at the same time out of each other's
        // profile.
        dir = fs::temp_directory_path() / ("tn_simprop_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // The profile is redirected before the sheet runs, because OK writes preferences such as
        // wantFreqSpec to it.
        setIniPath((dir / "tarnis.ini").string());
        savedSettings = simSettings;
        savedProfile = simProfile();
        savedOptions = AppOptions;
        // The copies above are taken first, so these defaults and the fixed values below are
        // undone with everything else. The fixed values come last so that the defaults cannot
        // replace them.
        ensureSimDefaults();
        resetDiagramFileSettings();
        simSettings.timeStep = 0.01;
        simSettings.integrationMethod = METHOD_EULER;
        simSettings.checkpointInterval = 10;
        // The last page used outlives a sheet, so without this reset the opening page would depend
        // on which test ran before.
        setSelectedSimPropPage(0);
    }
    void TearDown() override {
        simSettings = savedSettings;
        simProfile() = savedProfile;
        AppOptions = savedOptions;
        resetDiagramFileSettings();
        setIniPath("");
        setAppServices(nullptr);
        fs::remove_all(dir);
    }

    // Runs the sheet with the user's actions in drive; OK when it returns
    // true, else Cancel.
    int run(std::function<bool(PropertySheet &)> drive) {
        // runSimPropertiesSheet blocks until the sheet closes, so the actions are queued first and
        // run from the sheet's own event loop. Tests may capture locals by reference because run
        // does not return before the sheet has closed.
        QTimer::singleShot(0, [drive] {
            auto *sheet = dynamic_cast<PropertySheet *>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            bool ok = drive(*sheet);
            // A refused apply closes the sheet with Cancel, so a test expecting IDOK fails on the
            // result instead of waiting on an open sheet.
            if (ok && !sheet->apply()) ok = false;
            sheet->done(ok ? IDOK : IDCANCEL);
        });
        return runSimPropertiesSheet();
    }
    static DlgHandle &page(PropertySheet &sheet, int n) {
        // This really switches the sheet, so the page asked for last is also the one remembered
        // after OK.
        sheet.setCurrentPage(n);
        return *simPropertiesPage(n)->handle();
    }
    static void choose(DlgHandle &d, int id, int index) {
        // The selection is set and its change notice sent as two steps, so the page's handler runs
        // as it would for a user's choice and dependent fields are updated at once.
        d.comboSetSelection(id, index);
        d.command(id, CBN_SELCHANGE);
    }
    static void clickRadio(DlgHandle &d, int first, int last, int id) {
        // first and last bound the radio group, so the other buttons in it are cleared. The
        // command then tells the page about the click.
        d.checkRadioButton(first, last, id);
        d.command(id);
    }

    DialogTestServices services;
    fs::path dir;
    SimSettings savedSettings{};
    SimProfile savedProfile{};
    uint32_t savedOptions = 0;
};

TEST_F(SimPropertiesTest, StepShownInItsUnitAndStoredInSeconds) {
    simSettings.timeStep = 0.001;
    // Unit 2 shows the step as a frequency in thousands: 0.001 s is 1000 per second, shown as 1.
    // Unit 1 is Hertz and shows the same step as 1000.
    setStepUnit(2);
    std::vector<std::string> shown;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 0);
                  // The label and the number are joined so that one comparison checks both.
                  shown.push_back(d.itemText(1581) + d.itemText(110));
                  choose(d, 1653, 1); // Hertz
                  shown.push_back(d.itemText(1581) + d.itemText(110));
                  return true;
              }),
              IDOK);
    EXPECT_EQ(shown, (std::vector<std::string>{"Frequency:1", "Frequency:1000"}));
    // Changing the unit rewrites the number shown but not the step: 1000 Hertz converts back to
    // 0.001 s.
    EXPECT_DOUBLE_EQ(simSettings.timeStep, 0.001);
    EXPECT_DOUBLE_EQ(simSettings.stepInUse, 0.001);
    // The step is also where new diagrams start.
    EXPECT_DOUBLE_EQ(getSimDefaults()->timeStep, 0.001);
    EXPECT_DOUBLE_EQ(simProfile().timeStep, 0.001);
    // The chosen unit is kept after OK, both in memory and in the profile, so the next sheet opens
    // with it.
    EXPECT_EQ(stepUnit(), 1);
    EXPECT_EQ(programProfile().getInt("Tarnis", "wantFreqSpec", -1), 1);

    // Seconds again; a frequency of 0 is a step of one second.
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 0);
                  // Unit 1 is still in force from the first run, so this 0 is read as a frequency.
                  // It has no reciprocal, and the step becomes 1.
                  d.setItemText(110, "0");
                  return true;
              }),
              IDOK);
    EXPECT_DOUBLE_EQ(simSettings.timeStep, 1.0);
}

TEST_F(SimPropertiesTest, MethodButtonsSetTheLimitsLabelsAndSolverCombo) {
    simSettings.integrationMethod = METHOD_BACKWARD_EULER;
    simSettings.minStepSize = 1e-6;
    simSettings.maxTruncationError = 1e-4;
    struct Seen {
        // limits is true when all three of fields 112, 113 and 115 are enabled; a single disabled
        // one makes it false.
        bool limits, solver;
        std::string first, second;
    };
    std::vector<Seen> seen;
    auto look = [&](DlgHandle &d) {
        seen.push_back({d.isItemEnabled(112) && d.isItemEnabled(113) && d.isItemEnabled(115),
                        d.isItemEnabled(1676), d.itemText(1702), d.itemText(1703)});
    };
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 1);
                  look(d);
                  // Method 177 enables the limits and the solver combo and captions the fields as
                  // tolerances. Method 174 keeps the limits, disables the combo and brings the
                  // step size caption back.
                  clickRadio(d, 170, 178, 177);
                  look(d);
                  clickRadio(d, 170, 178, 174);
                  look(d);
                  clickRadio(d, 170, 178, 178);
                  choose(d, 1676, 1);
                  return true;
              }),
              IDOK);
    // The entries are indexed below, so a script that stopped early must end the test here.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].limits);
    EXPECT_FALSE(seen[0].solver);
    EXPECT_TRUE(seen[1].limits);
    EXPECT_TRUE(seen[1].solver);
    // Field 112 is CVODE's absolute tolerance, 113 its relative one.
    EXPECT_EQ(seen[1].first, "Absolute Tolerance:");
    EXPECT_EQ(seen[1].second, "Relative Tolerance:");
    EXPECT_TRUE(seen[2].limits);
    EXPECT_FALSE(seen[2].solver);
    EXPECT_EQ(seen[2].first, "Min Step Size:");
    EXPECT_EQ(simSettings.integrationMethod, METHOD_BDF);
    EXPECT_EQ(simSettings.nonlinearSolver, 1);
    // Fields change their captions with the method, not their numbers, so the value set at the top
    // comes through three method changes unaltered.
    EXPECT_DOUBLE_EQ(simSettings.minStepSize, 1e-6);
}

TEST_F(SimPropertiesTest, SolverSelectionOneOpensAsNoneAndIsSavedAsZero) {
    // Mode 1 matches none of the three buttons. The page shows it as 116, and OK stores
    // SOLVER_NONE even though no button was touched.
    implicitSolverSettings().mode = 1;
    implicitSolverSettings().relaxation = 0.5;
    int none = -1;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 2);
                  none = d.buttonState(116);
                  d.checkButton(302, 1);
                  d.setItemText(305, "0.75");
                  return true;
              }),
              IDOK);
    EXPECT_EQ(none, 1);
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_NONE);
    // Check box 302 is bit 0 of the flags, so the other bits are masked out of the check.
    EXPECT_EQ(implicitSolverSettings().warningFlags & 1, 1);
    EXPECT_DOUBLE_EQ(implicitSolverSettings().relaxation, 0.75);

    implicitSolverSettings().mode = 3;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 2);
                  EXPECT_EQ(d.buttonState(118), 1);
                  // Buttons and modes are numbered differently: 118 stands for mode 3 and 117 for
                  // SOLVER_NEWTON_RAPHSON.
                  clickRadio(d, 116, 118, 117);
                  return true;
              }),
              IDOK);
    EXPECT_EQ(implicitSolverSettings().mode, SOLVER_NEWTON_RAPHSON);
}

TEST_F(SimPropertiesTest, ReopensOnTheLastPageAfterOkButNotAfterCancel) {
    EXPECT_EQ(run([](PropertySheet &sheet) {
                  EXPECT_EQ(sheet.currentPage(), 0);
                  sheet.setCurrentPage(3);
                  return true;
              }),
              IDOK);
    EXPECT_EQ(selectedSimPropPage(), 3);
    EXPECT_EQ(run([](PropertySheet &sheet) {
                  EXPECT_EQ(sheet.currentPage(), 3);
                  // The sheet moves to page 1 but is cancelled, so page 3 from the OK before must
                  // stay the remembered one.
                  sheet.setCurrentPage(1);
                  return false;
              }),
              IDCANCEL);
    EXPECT_EQ(selectedSimPropPage(), 3);
}

TEST_F(SimPropertiesTest, DefaultsPageKeepsAnyOfTheNineMethods) {
    simProfile() = SimProfile{0, 0.01, 10, METHOD_BDF, 0};
    int shown = -1, count = 0;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 4);
                  // The combo counts from 0, so METHOD_BDF as the last of nine entries is
                  // selection 8.
                  shown = d.comboSelection(1225);
                  count = d.comboCount(1225);
                  // Another field is edited while the combo is left alone, which shows that OK
                  // writes the method back unchanged.
                  d.setItemText(111, "20");
                  return true;
              }),
              IDOK);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(simProfile().method, METHOD_BDF);
    EXPECT_DOUBLE_EQ(simProfile().endTime, 20);
    EXPECT_EQ(programProfile().getInt("Tarnis", "simProfInteg", 0), METHOD_BDF);
}

TEST_F(SimPropertiesTest, RefusedNumberKeepsTheSheetOpenAndChangesNothing) {
    simSettings.startTime = 2;
    bool applied = true;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 0);
                  d.setItemText(109, "soon");
                  // apply is called here and not left to run, so the refusal can be seen while the
                  // sheet is open. Returning false then keeps run from applying again, which would
                  // put up a second message.
                  applied = sheet.apply();
                  return false;
              }),
              IDCANCEL);
    EXPECT_FALSE(applied);
    EXPECT_EQ(simSettings.startTime, 2);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], kExchangeNotNumber);
}

TEST_F(SimPropertiesTest, PreferencesPageWritesItsSwitchesBack) {
    simSettings.checkpointInterval = 0.5; // below 1 opens as 10
    simSettings.notifySimEnd = 0;
    simSettings.frequencyUnits = 0;
    bool intervalEnabled = true;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 3);
                  EXPECT_EQ(d.itemText(427), "10");
                  intervalEnabled = d.isItemEnabled(427);
                  d.checkButton(1020, 1);
                  d.checkButton(1185, 1);
                  d.checkButton(1024, 1);
                  // checkButton alone does not stand for a click, so the command is sent as well.
                  // The page then enables the interval field, which was disabled while the box was
                  // clear.
                  d.command(1024);
                  EXPECT_TRUE(d.isItemEnabled(427));
                  d.checkRadioButton(906, 907, 907);
                  d.setItemText(426, "start.m");
                  return true;
              }),
              IDOK);
    EXPECT_FALSE(intervalEnabled);
    EXPECT_EQ(simSettings.notifySimEnd, 1);
    EXPECT_TRUE(simSettings.realTimeFlags & RTF_CHECKPOINT); // what the run loop reads
    EXPECT_TRUE(simSettings.realTimeFlags & RTF_RAISE_PRIORITY);
    EXPECT_EQ(simSettings.frequencyUnits, 1);
    EXPECT_STREQ(simSettings.startupFile, "start.m");
    // The 10 that replaced 0.5 when the page opened is what OK stores, although the field was
    // never typed in.
    EXPECT_EQ(simSettings.checkpointInterval, 10);
}

} // namespace
