/*
 * Shows the five-tab Simulation Properties sheet and converts the time step between seconds and a
 * frequency. Each page copies settings into its members in init, and a DlgExchange bound to those
 * members moves them to and from the controls. apply first stores the controls through the
 * exchange and gives up on a refused value; only then does it write simSettings, the solver
 * settings or the profile. Range and Defaults each hold a StepField, which keeps the step in the
 * chosen unit. runSimPropertiesSheet owns the pages for one run and remembers the last page after
 * OK.
 */
#include "tarnis32/dialogs/sim_properties.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/dialog_template.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/settings_page.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/sim_settings.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using tn::ui::ControlClass;
using tn::ui::DlgControl;
using tn::ui::DlgExchange;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// The step unit occupies four bits of AppOptions, 15 to 18; stepUnit and setStepUnit are its
// accessors.
constexpr uint32_t kUnitShift = 15, kUnitMask = 0xFu << kUnitShift;
// The index is the unit number, so the order must match the combo selection and the scale table in
// convertStepUnit.
const char *const kUnits[] = {"Seconds", "Hertz", "Kilohertz", "Megahertz"};

// Index of the tab shown first at the next opening, kept within 0 to 4 by setSelectedSimPropPage.
int startPage = 0;
// Pointers to the local pages of runSimPropertiesSheet, not owned here. The vector is filled only
// while the sheet runs and is empty otherwise.
std::vector<SettingsPage *> openPages;

// Controls of the pages.
enum {
    // Ids need to be unique only within one page. Range and Defaults both use kStart, kStep, kEnd
    // and kUnit, which lets StepField work on either.
    kStart = 109,
    kStep = 110,
    kEnd = 111,
    kRealTime = 114,
    kAutoRestart = 121,
    kRetain = 148,
    kStepLabel = 1581,
    kUnit = 1653,
    kRtScale = 1700,
    kRtScaleLabel = 1701,
    // The radio ids 170 to 178 are also the values of SimSettings::integrationMethod; the pages
    // subtract or add kFirstMethod to change between id and index.
    kFirstMethod = 170,
    kLastMethod = 178,
    kLimit1 = 112,
    kLimit2 = 113,
    kIterations = 115,
    kLimit1Label = 1702,
    kLimit2Label = 1703,
    kSolver = 1676,
    kSolverLabel = 1675,
    kIterationsLabel = 1674,
    kNone = 116,
    kNewton = 117,
    kUser = 118,
    kTolerance = 303,
    kSolverIterations = 300,
    kSuppress = 302,
    kPerturbation = 307,
    kRelaxation = 305,
    kSeed = 425,
    kNotify = 1020,
    kCheckpointState = 499,
    kWarnClock = 1021,
    kWarnDelay = 1022,
    kCheckConnections = 224,
    kWarnOverflow = 225,
    kPropagate = 1184,
    kRadians = 906,
    kHertz = 907,
    kRaisePriority = 1185,
    kStartup = 426,
    kBrowse = 1607,
    kOpenStartup = 1608,
    kCheckpointDuring = 1024,
    kInterval = 427,
    kIntervalLabel = 1704,
    kOptimizeMatrix = 1023,
    kDefaultMethod = 1225,
    // Same number as kLimit1, which is on another page.
    kPlotted = 112,
};

// Places the text two units below the given y, so a caption and an edit field made with the same y
// line up as one row.
DlgControl label(int id, const char *text, int x, int y, int cx = 70) {
    return {id, ControlClass::Static, text, x, y + 2, cx, 10};
}
DlgControl edit(int id, int x, int y, int cx = 70) {
    return {id, ControlClass::Edit, "", x, y, cx, 13};
}
DlgControl check(int id, const char *text, int x, int y, int cx = 120) {
    return {id, ControlClass::CheckBox, text, x, y, cx, 12};
}

// The real-time scale field and its caption start hidden; RangePage::init shows them.
DlgTemplate rangeTemplate() {
    DlgTemplate t;
    t.number = 277;
    t.caption = "Range";
    t.cx = 250;
    t.cy = 150;
    t.controls = {label(-1, "Start Time:", 8, 8),
                  edit(kStart, 90, 8),
                  label(kStepLabel, "Time Step:", 8, 26),
                  edit(kStep, 90, 26),
                  label(-1, "End Time:", 8, 44),
                  edit(kEnd, 90, 44),
                  label(-1, "Units:", 168, 26, 60),
                  {kUnit, ControlClass::ComboList, "", 168, 38, 74, 60},
                  check(kRealTime, "&Run in Real Time", 8, 66),
                  check(kAutoRestart, "&Auto Restart", 8, 82),
                  check(kRetain, "Re&tain State", 8, 98),
                  {kRtScaleLabel, ControlClass::Static, "RT Scale Factor:", 8, 118, 70, 10,
                   tn::ui::CS_HIDDEN},
                  {kRtScale, ControlClass::Edit, "", 90, 116, 70, 13, tn::ui::CS_HIDDEN}};
    return t;
}

const char *const kMethodLabels[9] = {"Eu&ler",
                                      "&Trapezoidal",
                                      "Runge Kutta &2",
                                      "Runge Kutta &4",
                                      "Runge Kutta &5 (adaptive)",
                                      "&Bulirsh Stoer (adaptive)",
                                      "Backward &Euler (stiff)",
                                      "Adaptive &Adams Moulton",
                                      "Adaptive BD&F"};
// Has to keep the order of kMethodLabels: DefaultsPage adds the combo index to kFirstMethod, so
// entry 4 must be the method with id 174.
const char *const kMethodNames[9] = {"Euler",
                                     "Trapezoidal",
                                     "Runge Kutta 2",
                                     "Runge Kutta 4",
                                     "Runge Kutta 5 (adaptive)",
                                     "Bulirsh Stoer (adaptive)",
                                     "Backward Euler (stiff)",
                                     "Adams Moulton (adaptive)",
                                     "BDF (adaptive)"};

DlgTemplate methodTemplate() {
    DlgTemplate t;
    t.number = 278;
    t.caption = "Integration Method";
    t.cx = 250;
    t.cy = 170;
    // Button i takes id 170 + i, which makes the ids continuous as the radio exchange of
    // MethodPage expects.
    for (int i = 0; i < 9; ++i)
        t.controls.push_back(
            {kFirstMethod + i, ControlClass::Radio, kMethodLabels[i], 8, 8 + i * 14, 110, 12});
    t.controls.push_back(label(kLimit1Label, "Min Step Size:", 124, 8, 110));
    t.controls.push_back(edit(kLimit1, 124, 20, 110));
    t.controls.push_back(label(kLimit2Label, "Max Truncation Error:", 124, 38, 110));
    t.controls.push_back(edit(kLimit2, 124, 50, 110));
    t.controls.push_back(label(kIterationsLabel, "Max Iteration Count:", 124, 68, 110));
    t.controls.push_back(edit(kIterations, 124, 80, 110));
    t.controls.push_back(label(kSolverLabel, "Nonlinear Solver:", 124, 98, 110));
    t.controls.push_back({kSolver, ControlClass::ComboList, "", 124, 110, 110, 40});
    return t;
}

DlgTemplate solverTemplate() {
    DlgTemplate t;
    t.number = 279;
    t.caption = "Implicit Solver";
    t.cx = 250;
    t.cy = 150;
    t.controls = {{kNone, ControlClass::Radio, "&None", 8, 8, 100, 12},
                  {kNewton, ControlClass::Radio, "Newton-&Raphson", 8, 22, 100, 12},
                  {kUser, ControlClass::Radio, "User &Defined", 8, 36, 100, 12},
                  label(-1, "Error Tolerance:", 120, 8, 60),
                  edit(kTolerance, 184, 8, 58),
                  label(-1, "Max Iterations:", 120, 26, 60),
                  edit(kSolverIterations, 184, 26, 58),
                  label(-1, "Perturbation:", 120, 44, 60),
                  edit(kPerturbation, 184, 44, 58),
                  label(-1, "Relaxation:", 120, 62, 60),
                  edit(kRelaxation, 184, 62, 58),
                  check(kSuppress, "&Suppress Converge Warnings", 8, 88, 160)};
    return t;
}

// The three checkpoint controls at the end are created hidden and shown by PreferencesPage::init.
DlgTemplate preferencesTemplate() {
    DlgTemplate t;
    t.number = 280;
    t.caption = "Preferences";
    t.cx = 280;
    t.cy = 200;
    t.controls = {label(-1, "Random Seed:", 8, 8, 60),
                  edit(kSeed, 70, 8, 60),
                  check(kNotify, "&Notify Simulation End", 8, 28),
                  check(kCheckpointState, "&Checkpoint State", 8, 42),
                  check(kWarnClock, "Warn Nonintegral Clock", 8, 56),
                  check(kWarnDelay, "Warn Nonintegral Delay", 8, 70),
                  check(kCheckConnections, "Chec&k Connections", 8, 84),
                  check(kWarnOverflow, "Warn Numeric &Overflow", 144, 28),
                  check(kPropagate, "&Propagate Integer Types", 144, 42),
                  check(kRaisePriority, "Raise Real Time &Priority", 144, 56),
                  check(kOptimizeMatrix, "Optimi&ze Matrix Usage", 144, 70),
                  {kRadians, ControlClass::Radio, "&Radians/sec", 144, 84, 64, 12},
                  {kHertz, ControlClass::Radio, "Hert&z", 210, 84, 60, 12},
                  label(-1, "Startup Script:", 8, 104, 60),
                  edit(kStartup, 70, 104, 150),
                  {kBrowse, ControlClass::Button, "...", 224, 104, 18, 13},
                  {kOpenStartup, ControlClass::Button, "Open...", 244, 104, 30, 13},
                  {kCheckpointDuring, ControlClass::CheckBox, "Checkpoint During Sim", 8, 126, 120,
                   12, tn::ui::CS_HIDDEN},
                  {kIntervalLabel, ControlClass::Static, "Checkpoint Interval:", 8, 144, 70, 10,
                   tn::ui::CS_HIDDEN},
                  {kInterval, ControlClass::Edit, "", 80, 142, 60, 13, tn::ui::CS_HIDDEN}};
    return t;
}

DlgTemplate defaultsTemplate() {
    DlgTemplate t;
    t.number = 1557;
    t.caption = "Defaults";
    t.cx = 250;
    t.cy = 150;
    t.controls = {label(-1, "Integration Method:", 8, 8, 80),
                  {kDefaultMethod, ControlClass::ComboList, "", 90, 8, 120, 80},
                  label(-1, "Start Time:", 8, 28),
                  edit(kStart, 90, 28),
                  label(kStepLabel, "Time Step:", 8, 46),
                  edit(kStep, 90, 46),
                  label(-1, "End Time:", 8, 64),
                  edit(kEnd, 90, 64),
                  label(-1, "Units:", 168, 46, 60),
                  {kUnit, ControlClass::ComboList, "", 168, 58, 74, 60},
                  label(-1, "Max Plotted Points:", 8, 84, 80),
                  edit(kPlotted, 90, 84)};
    return t;
}

// Empties the list first, so filling it again does not double the entries. A unit outside 0 to 3
// selects Seconds.
void fillUnits(DlgHandle &d, int unit) {
    d.comboReset(kUnit);
    for (const char *name : kUnits)
        d.comboAdd(kUnit, name);
    d.comboSetSelection(kUnit, unit >= 0 && unit < 4 ? unit : 0);
}

// Writes only the profile entry; the unit in use changes through setStepUnit.
void writeUnitKey(int unit) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", unit);
    programProfile().writeString("Tarnis", "wantFreqSpec", text);
}

// The step field and its label in a unit; changing the unit converts what
// is shown back to seconds with the old unit, then into the new one.
struct StepField {
    // The step as displayed, measured in unit: seconds for unit 0, otherwise a frequency. Use
    // seconds() wherever a time is needed.
    double shown = 0;
    int unit = 0;
    // Stays true once the unit has been changed, even if the user goes back to the first one,
    // until open resets it.
    bool unitChanged = false;

    // Starts from a step in seconds and sets the label and the unit list. The edit field itself is
    // filled by the page's exchange, which must therefore be loaded after this call.
    void open(DlgHandle &d, double seconds, int u) {
        unit = u;
        unitChanged = false;
        std::string text = "Time Step:";
        shown = convertStepUnit(seconds, unit, &text);
        d.setItemText(kStepLabel, text);
        fillUnits(d, unit);
    }
    // False when the shown value is no number (the exchange says so at OK).
    void unitSelected(DlgHandle &d, const DlgExchange &step) {
        // step must be an exchange bound to this object's shown, since the store below is what
        // brings the typed text into it. No selection, or the same unit again, changes nothing.
        int now = d.comboSelection(kUnit);
        if (now < 0 || now == unit) return;
        std::string message;
        // The typed number still belongs to the old unit. If it is refused, the combo goes back to
        // that unit so that number and unit keep matching.
        if (!step.store(d, &message)) {
            d.comboSetSelection(kUnit, unit);
            appServices().messageBox(message.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // Goes through seconds so that each unit needs only its own factor: 100 Hertz becomes 0.01
        // seconds, and with Kilohertz chosen 1 / (0.01 * 1000) = 0.1 is shown.
        double seconds = convertStepUnit(shown, unit, nullptr);
        std::string text = d.itemText(kStepLabel);
        shown = convertStepUnit(seconds, now, &text);
        unit = now;
        unitChanged = true;
        d.setItemText(kStepLabel, text);
        step.load(d);
    }
    double seconds() const { return convertStepUnit(shown, unit, nullptr); }
};

// ---- Page 1: Range ---------------------------------------------------------------------

class RangePage : public SettingsPage {
  public:
    RangePage() : SettingsPage(rangeTemplate()) {}
    // Read by DefaultsPage to decide which of the two pages writes the unit key.
    bool unitChanged() const { return step.unitChanged; }

    // Fills the working copies from the diagram's settings. enableScale comes last, as it reads
    // the real-time box set here.
    void init(DlgHandle &d) override {
        const SimSettings &s = simSettings;
        start = s.startTime;
        end = s.endTime;
        scale = s.realTimeScale;
        step.open(d, s.timeStep, stepUnit());
        d.checkButton(kRealTime, s.realTimeMode ? 1 : 0);
        d.checkButton(kAutoRestart, s.autoRestart ? 1 : 0);
        d.checkButton(kRetain, s.retainState ? 1 : 0);
        exchange().load(d);
        d.showItem(kRtScale, true);
        d.showItem(kRtScaleLabel, true);
        enableScale(d);
    }
    void command(DlgHandle &d, int id, int code) override {
        if (id == kRealTime && code == BN_CLICKED) enableScale(d);
        if (id == kUnit && code == CBN_SELCHANGE) step.unitSelected(d, stepExchange());
    }
    bool apply(DlgHandle &d) override {
        // Fills the page's members only; a refused value returns before simSettings is touched.
        if (!storeOrSay(exchange(), d)) return false;
        SimSettings &s = simSettings;
        diagramModified = true;
        s.startTime = start;
        s.endTime = end;
        // Settings and profile hold the step in seconds whatever unit is displayed, so a shown 2
        // Kilohertz is stored as 0.0005.
        double seconds = step.seconds();
        s.timeStep = seconds;
        s.stepInUse = seconds;
        // New diagrams start with the step as well.
        simProfile().timeStep = seconds;
        // The defaults may be absent, so the pointer is tested before the step is copied.
        if (SimSettings *defaults = getSimDefaults()) {
            defaults->timeStep = seconds;
            defaults->stepInUse = seconds;
        }
        // Stores the unit twice: in the profile, and in AppOptions, where stepUnit finds it in
        // this run.
        if (step.unitChanged) {
            writeUnitKey(step.unit);
            setStepUnit(step.unit);
        }
        s.realTimeMode = d.buttonState(kRealTime) == 1;
        s.autoRestart = d.buttonState(kAutoRestart) == 1;
        s.retainState = d.buttonState(kRetain) == 1;
        s.realTimeScale = scale;
        appServices().updateStatusBar();
        return true;
    }

  private:
    // Holds the step alone, so that changing the unit does not check or store the other fields of
    // the page.
    DlgExchange stepExchange() {
        DlgExchange e;
        e.number(kStep, &step.shown);
        return e;
    }
    DlgExchange exchange() {
        DlgExchange e;
        e.number(kStart, &start)
            .number(kStep, &step.shown)
            .number(kEnd, &end)
            .number(kRtScale, &scale);
        return e;
    }
    void enableScale(DlgHandle &d) {
        bool on = d.buttonState(kRealTime) == 1;
        d.enableItem(kRtScale, on);
        d.enableItem(kRtScaleLabel, on);
    }

    double start = 0, end = 0, scale = 1;
    StepField step;
};

// ---- Page 2: Integration Method ------------------------------------------------------------

class MethodPage : public SettingsPage {
  public:
    MethodPage() : SettingsPage(methodTemplate()) {}

    void init(DlgHandle &d) override {
        const SimSettings &s = simSettings;
        // Turns the method id into a radio index: 174 gives 4. An id outside 170 to 178 falls back
        // to index 0, Euler.
        method = s.integrationMethod - kFirstMethod;
        if (method < 0 || method > 8) method = 0;
        limit1 = s.minStepSize;
        limit2 = s.maxTruncationError;
        iterations = s.maxIterationCount;
        d.comboReset(kSolver);
        d.comboAdd(kSolver, "Functional Iteration");
        d.comboAdd(kSolver, "Newton");
        solver = s.nonlinearSolver ? 1 : 0;
        exchange().load(d);
        // Has to follow the load, because it finds the method by asking which radio button is
        // checked.
        updateControls(d);
    }
    void command(DlgHandle &d, int id, int code) override {
        if (id >= kFirstMethod && id <= kLastMethod && code == BN_CLICKED) updateControls(d);
    }
    bool apply(DlgHandle &d) override {
        if (!storeOrSay(exchange(), d)) return false;
        SimSettings &s = simSettings;
        // Adds back the offset taken off in init, so index 4 is stored as 174.
        s.integrationMethod = int16_t(kFirstMethod + method);
        s.minStepSize = limit1;
        s.maxTruncationError = limit2;
        s.maxIterationCount = iterations;
        s.nonlinearSolver = uint8_t(solver == 1 ? 1 : 0);
        appServices().updateStatusBar();
        return true;
    }

  private:
    DlgExchange exchange() {
        DlgExchange e;
        // Both limits must lie between 0 and 100, whichever meaning the labels give them at the
        // moment.
        e.radio(kFirstMethod, kLastMethod, &method)
            .number(kLimit1, &limit1, 0, 100)
            .number(kLimit2, &limit2, 0, 100)
            .integer(kIterations, &iterations)
            .combo(kSolver, &solver);
        return e;
    }
    // The limits are tolerances for the CVODE methods: the minimum step
    // field is handed to CVODE as its absolute tolerance, the truncation
    // error as its relative one.
    void updateControls(DlgHandle &d) {
        // Reads the buttons rather than the member method, which is not updated until the exchange
        // is stored at apply. With no button checked it acts as for Euler.
        int shown = 0;
        for (int i = 0; i < 9; ++i)
            if (d.buttonState(kFirstMethod + i) == 1) shown = i;
        int id = kFirstMethod + shown;
        bool cvode = id == METHOD_ADAMS_MOULTON || id == METHOD_BDF;
        d.setItemText(kLimit1Label, cvode ? "Absolute Tolerance:" : "Min Step Size:");
        d.setItemText(kLimit2Label, cvode ? "Relative Tolerance:" : "Max Truncation Error:");
        // The two limits and the iteration count are open to four methods: adaptive Runge Kutta 5,
        // Bulirsch Stoer and the two CVODE ones. The nonlinear solver is enabled for the CVODE
        // methods only.
        bool limits = cvode || id == METHOD_ADAPTIVE_RK5 || id == METHOD_BULIRSCH_STOER;
        for (int control :
             {kLimit1Label, kLimit2Label, kLimit1, kLimit2, kIterations, kIterationsLabel})
            d.enableItem(control, limits);
        d.enableItem(kSolver, cvode);
        d.enableItem(kSolverLabel, cvode);
    }

    int method = 0, solver = 0;
    double limit1 = 0, limit2 = 0;
    int32_t iterations = 0;
};

// ---- Page 3: Implicit Solver ----------------------------------------------------------------

class SolverPage : public SettingsPage {
  public:
    SolverPage() : SettingsPage(solverTemplate()) {}

    void init(DlgHandle &d) override {
        const ImplicitSolverSettings &f = implicitSolverSettings();
        // Selection 1 is no solver.
        selection = f.mode == SOLVER_NEWTON_RAPHSON ? 1 : f.mode == SOLVER_USER ? 2 : 0;
        tolerance = f.errorTolerance;
        relaxation = f.relaxation;
        perturbation = f.perturbation;
        iterations = f.maxIterations;
        suppress = (f.warningFlags & SOLVER_SUPPRESS_WARNINGS) ? 1 : 0;
        exchange().load(d);
    }
    bool apply(DlgHandle &d) override {
        if (!storeOrSay(exchange(), d)) return false;
        ImplicitSolverSettings &f = implicitSolverSettings();
        // Listed in radio order, as the selection is the index; a selection outside 0 to 2 stores
        // SOLVER_NONE.
        const uint8_t methods[3] = {SOLVER_NONE, SOLVER_NEWTON_RAPHSON, SOLVER_USER};
        f.mode = methods[selection >= 0 && selection < 3 ? selection : 0];
        f.errorTolerance = tolerance;
        f.relaxation = relaxation;
        f.perturbation = perturbation;
        f.maxIterations = iterations;
        // Replaces the suppress bit and keeps the other warning flags.
        f.warningFlags = uint8_t((f.warningFlags & ~SOLVER_SUPPRESS_WARNINGS) |
                                 (suppress ? SOLVER_SUPPRESS_WARNINGS : 0));
        return true;
    }

  private:
    DlgExchange exchange() {
        DlgExchange e;
        e.radio(kNone, kUser, &selection)
            .number(kTolerance, &tolerance)
            .integer(kSolverIterations, &iterations)
            .check(kSuppress, &suppress)
            .number(kPerturbation, &perturbation)
            .number(kRelaxation, &relaxation);
        return e;
    }
    int selection = 0, suppress = 0;
    double tolerance = 0, perturbation = 0, relaxation = 0;
    int32_t iterations = 0;
};

// ---- Page 4: Preferences --------------------------------------------------------------------

struct FlagBox {
    // Pairs a check box with the member of SimSettings it edits, so init and apply can walk the
    // same table and a new row serves both.
    int id;
    uint8_t SimSettings::*field;
};
// For settings that have a whole byte as on or off. Options packed as bits into realTimeFlags or
// optionBits are handled one by one in PreferencesPage.
constexpr FlagBox kFlagBoxes[] = {
    {kNotify, &SimSettings::notifySimEnd},
    {kCheckpointState, &SimSettings::saveCheckpoint},
    {kWarnClock, &SimSettings::warnNonintegralClock},
    {kWarnDelay, &SimSettings::warnNonintegralDelay},
    {kCheckConnections, &SimSettings::warnUnconnectedInputs},
    {kWarnOverflow, &SimSettings::warnNumericOverflow},
    {kPropagate, &SimSettings::propagateIntegerTypes},
};

class PreferencesPage : public SettingsPage {
  public:
    PreferencesPage() : SettingsPage(preferencesTemplate()) {}

    void init(DlgHandle &d) override {
        SimSettings &s = simSettings;
        seed = s.randomSeed;
        startup = s.startupFile;
        // An interval below 1 is replaced by 10 in the settings themselves, before the working
        // copy is taken, so the change does not wait for OK.
        if (s.checkpointInterval < 1) s.checkpointInterval = 10;
        interval = s.checkpointInterval;
        for (const FlagBox &box : kFlagBoxes)
            d.checkButton(box.id, s.*box.field ? 1 : 0);
        d.checkRadioButton(kRadians, kHertz, s.frequencyUnits ? kHertz : kRadians);
        d.checkButton(kRaisePriority, (s.realTimeFlags & RTF_RAISE_PRIORITY) ? 1 : 0);
        d.checkButton(kCheckpointDuring, (s.realTimeFlags & RTF_CHECKPOINT) ? 1 : 0);
        d.checkButton(kOptimizeMatrix, (s.optionBits & OPT_OPTIMIZE_MATRIX) ? 1 : 0);
        exchange().load(d);
        for (int id : {kCheckpointDuring, kInterval, kIntervalLabel})
            d.showItem(id, true);
        enableInterval(d);
    }
    void command(DlgHandle &d, int id, int code) override {
        // Lets button clicks through only; notifications with another code, such as those of the
        // edit fields, are ignored.
        if (code != BN_CLICKED) return;
        if (id == kCheckpointDuring) enableInterval(d);
        if (id == kBrowse) browse(d);
        // Opens the path as it stands in the field, before it is applied.
        if (id == kOpenStartup) viewFileInNotepad(d.itemText(kStartup).c_str());
    }
    bool apply(DlgHandle &d) override {
        if (!storeOrSay(exchange(), d)) return false;
        SimSettings &s = simSettings;
        s.randomSeed = seed;
        // The exchange limits the text to SIM_PATH_LENGTH - 1 characters, and the copy is bounded
        // by the array as well.
        std::snprintf(s.startupFile, sizeof s.startupFile, "%s", startup.c_str());
        s.checkpointInterval = interval;
        for (const FlagBox &box : kFlagBoxes)
            s.*box.field = d.buttonState(box.id) == 1;
        s.frequencyUnits = d.buttonState(kHertz) == 1 ? 1 : 0;
        // isHertz repeats the frequency unit, so the two have to be set together.
        isHertz = s.frequencyUnits;
        // Changes one bit of a flag byte and keeps the others: word 5 with bit 4 switched off
        // becomes 1.
        auto setBit = [](uint8_t &word, uint8_t bit, bool on) {
            word = uint8_t(on ? (word | bit) : (word & ~bit));
        };
        // The run reads both from its own flags (the checkpoint one is "Pb").
        setBit(s.realTimeFlags, RTF_RAISE_PRIORITY, d.buttonState(kRaisePriority) == 1);
        setBit(s.realTimeFlags, RTF_CHECKPOINT, d.buttonState(kCheckpointDuring) == 1);
        setBit(s.optionBits, OPT_OPTIMIZE_MATRIX, d.buttonState(kOptimizeMatrix) == 1);
        return true;
    }

  private:
    DlgExchange exchange() {
        DlgExchange e;
        e.number(kSeed, &seed)
            .text(kStartup, &startup, SIM_PATH_LENGTH - 1)
            .number(kInterval, &interval);
        return e;
    }
    void enableInterval(DlgHandle &d) {
        bool on = d.buttonState(kCheckpointDuring) == 1;
        d.enableItem(kInterval, on);
        d.enableItem(kIntervalLabel, on);
    }
    void browse(DlgHandle &d) {
        // Without a chosen file the field keeps its text. A chosen path goes into the edit field
        // only and reaches the settings at apply.
        if (!openFileDlg(0, nullptr, "C files (*.c;*.h)|*.c;*.h|MatLab Script files (*.m)|*.m||",
                         ".c", nullptr, 0, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT))
            return;
        d.setItemText(kStartup, getFileDlgPath());
        d.setFocusItem(kStartup);
    }

    double seed = 0, interval = 10;
    std::string startup;
};

// ---- Page 5: Defaults ------------------------------------------------------------------------

class DefaultsPage : public SettingsPage {
  public:
    // Keeps a reference to the Range page, which must therefore live at least as long as this one.
    explicit DefaultsPage(const RangePage &range)
        : SettingsPage(defaultsTemplate()), range_(range) {}

    void init(DlgHandle &d) override {
        const SimProfile &p = simProfile();
        start = p.startTime;
        end = p.endTime;
        plotted = p.plotDataCount;
        // Every method can be a default: the profile accepts all nine.
        d.comboReset(kDefaultMethod);
        for (const char *name : kMethodNames)
            d.comboAdd(kDefaultMethod, name);
        // The profile holds the method as an id from 170 to 178; anything else is shown as Euler.
        method = p.method - kFirstMethod;
        if (method < 0 || method > 8) method = 0;
        step.open(d, p.timeStep, stepUnit());
        exchange().load(d);
    }
    void command(DlgHandle &d, int id, int code) override {
        if (id == kUnit && code == CBN_SELCHANGE) {
            // Only the step is bound, so a change of unit leaves the other fields unchecked.
            DlgExchange e;
            e.number(kStep, &step.shown);
            step.unitSelected(d, e);
        }
    }
    bool apply(DlgHandle &d) override {
        if (!storeOrSay(exchange(), d)) return false;
        SimProfile &p = simProfile();
        p.startTime = start;
        p.endTime = end;
        p.plotDataCount = plotted;
        p.timeStep = step.seconds();
        p.method = kFirstMethod + method;
        // When the Range page had its unit changed too, its choice is the one written. The unit in
        // AppOptions is not altered from this page.
        if (step.unitChanged && !range_.unitChanged()) writeUnitKey(step.unit);
        // Comes after the assignments so that the saved defaults include them.
        saveSimProfileDefaults();
        appServices().updateStatusBar();
        return true;
    }

  private:
    DlgExchange exchange() {
        DlgExchange e;
        // The number of plotted points is limited to 0 through 50000000.
        e.combo(kDefaultMethod, &method)
            .number(kStart, &start)
            .number(kStep, &step.shown)
            .number(kEnd, &end)
            .integer(kPlotted, &plotted, 0, 50000000);
        return e;
    }

    const RangePage &range_;
    int method = 0;
    double start = 0, end = 0;
    int32_t plotted = 0;
    StepField step;
};

} // namespace

// Converts in both directions with one formula, since the step is the reciprocal of the frequency:
// 0.0005 seconds in unit 2 gives 1 / (0.0005 * 1000) = 2 Kilohertz, and 2 gives back 0.0005. Unit
// 0 returns the value as it is. label may be null when only the number is wanted.
double convertStepUnit(double value, int unit, std::string *label) {
    if (unit == 0) {
        if (label) *label = "Time Step:";
        return value;
    }
    // An unknown unit gives 1 and leaves the label as it was.
    if (unit < 1 || unit > 3) return 1;
    if (label) *label = "Frequency:";
    // Zero has no reciprocal and is taken as 1, so 0 Hertz gives a step of 1 second.
    if (value == 0) value = 1;
    // Indexed by unit; entry 0 only fills the place of Seconds, which has returned above.
    const double scale[] = {1, 1, 1000, 1000000};
    return 1 / (value * scale[unit]);
}

int stepUnit() {
    return int((AppOptions & kUnitMask) >> kUnitShift);
}

// Replaces the four unit bits and keeps the other options: unit 2 puts 0x10000 into the field. The
// final mask stops a larger number from spilling into neighbouring bits.
void setStepUnit(int unit) {
    AppOptions = (AppOptions & ~kUnitMask) | ((uint32_t(unit) << kUnitShift) & kUnitMask);
}

int selectedSimPropPage() {
    return startPage;
}

void setSelectedSimPropPage(int page) {
    startPage = page >= 0 && page < 5 ? page : 0;
}

// Null for an index out of range and whenever no sheet is open. The pointer is good only until the
// sheet closes.
tn::ui::PropertyPage *simPropertiesPage(int n) {
    return n >= 0 && n < int(openPages.size()) ? openPages[size_t(n)] : nullptr;
}

int runSimPropertiesSheet() {
    // range has to be declared before defaults, which refers to it; locals are destroyed in
    // reverse order, so the reference stays valid.
    RangePage range;
    MethodPage method;
    SolverPage solver;
    PreferencesPage preferences;
    DefaultsPage defaults(range);
    QWidget *owner = QApplication::activeWindow();
    tn::ui::PropertySheet sheet("Simulation Properties", owner);
    // The order sets the tab numbers, which startPage and simPropertiesPage use as well.
    openPages = {&range, &method, &solver, &preferences, &defaults};
    for (SettingsPage *page : openPages)
        sheet.addPage(page);
    int result = sheet.run(startPage);
    int shown = sheet.currentPage();
    // The pages are locals, so the pointers are dropped before they go out of scope.
    openPages.clear();
    // Only OK remembers the tab; after Cancel the sheet opens next time where it opened now.
    if (result == IDOK) setSelectedSimPropPage(shown);
    return result;
}

namespace {
// View commands 212 and 233 open the sheet through the frame.
const bool sheetInstalled = (mainFrameHooks().simPropertiesSheet = runSimPropertiesSheet, true);
} // namespace
