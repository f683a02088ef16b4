/*
 * Takes a command from the Analyze menu to the code that answers it and holds the settings those
 * commands share. analyzeInit comes first: it registers the dialog templates, builds the menu and
 * loads the ini values into state. analyzeCmd then filters the id, checks the host version,
 * rereads the ranges and either opens a dialog or linearizes the model and passes it on to be
 * drawn or converted. The dialog procedures edit state in place and save through the small ini
 * helpers. analyzeEvent keeps the remembered plots and the compensator block in step with the
 * program.
 */
#include "analyze/analyze.h"

#include "analyze/anl_format.h"
#include "analyze/lin.h"
#include "analyze/responses.h"
#include "analyze/rlocus.h"
#include "analyze/compensator.h"
#include "analyze/xfer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace anl {

namespace {

// A new command needs an id here, a row in kMenu, a case in isOwnCommand and a branch in
// analyzeCmd. Without the isOwnCommand case analyzeCmd returns 0 before it reaches its switch.
enum : int {
    ID_LINEARIZE = 206,
    ID_SELECT_POINTS = 234,
    ID_FREQUENCY_RANGE = 235,
    ID_ROOT_LOCUS = 240,
    ID_ROOT_LOCUS_OPTIONS = 241,
    ID_FREQUENCY_RESPONSE = 242,
    ID_TRANSFER_INFO = 243,
    ID_ABOUT = 245,
    ID_PREFERENCES = 246,
    ID_COMPENSATOR_DESIGN = 249,
    ID_NYQUIST = 250,
    ID_SELECT_COMPENSATOR = 254,
    ID_REUSE_PLOTS = 1619,
};

// Range dialog controls.
enum : int { ID_GROUP = 100, ID_START = 102, ID_END = 103, ID_STEPS = 104, ID_AUTO = 1029 };
// The compensator dialog's plant list.
enum : int { ID_PLANT_LIST = 1022 };
// Preference dialog controls.
enum : int { ID_NUM_ZERO = 200, ID_DEN_ZERO = 201, ID_PRECISION = 203 };

// Shown by analyzeAbout only; the version test in analyzeCmd compares against TNX_HOST_VERSION.
constexpr const char *kVersionText = "Version 7.0.1165";

// settings() hands out a reference to this one object, so a change made through it is seen by the
// commands and dialogs here at once.
Settings state;
// Indexed by PlotSlot; null means that no plot is remembered for the slot.
Node *plots[PLOT_SLOTS] = {};
// Set by event 256 in analyzeEvent and cleared by resetAddOn; nothing else writes it.
Node *compensator = nullptr;
// Filled by registerTemplates. responseCommands() lets other code change it, so a pointer is
// tested for null before it is called.
ResponseCommands responses;
// Kept from analyzeInit for linearizeCommand, because analyzeCmd gets no window of its own.
TnWindow frameWindow = nullptr;
// Kept after analyzeInit so that analyzeCmd can switch the check mark of the reuse entry.
TnMenu popup = nullptr;
// Not touched by resetAddOn, so the templates are registered once for the whole run.
bool templatesRegistered = false;
// The range record the open range dialog edits.
RangeRecord *editedRange = nullptr;

struct MenuRow {
    int id;
    const char *text;
};
// The rows are appended in this order, which is the order on screen. The ampersand precedes the
// access key: q in "Fre&quency Range", since F already belongs to "&Frequency Response".
const MenuRow kMenu[] = {
    {ID_LINEARIZE, "&Linearize..."},
    {ID_SELECT_POINTS, "&Select Input/Output Points"},
    {ID_TRANSFER_INFO, "&Transfer Function Info"},
    {ID_COMPENSATOR_DESIGN, "Compensator &Design"},
    {ID_SELECT_COMPENSATOR, "Select &Compensator Block"},
    {ID_ROOT_LOCUS, "&Root Locus"},
    {ID_ROOT_LOCUS_OPTIONS, "Root Locus &Options"},
    {ID_NYQUIST, "&Nyquist Response"},
    {ID_FREQUENCY_RESPONSE, "&Frequency Response"},
    {ID_FREQUENCY_RANGE, "Fre&quency Range"},
    {ID_PREFERENCES, "&Preferences"},
    {ID_REUSE_PLOTS, "Re&use Plots"},
    {ID_ABOUT, "A&bout"},
};

// Separates the add-on's ids from those of other menus, so that analyzeCmd can turn a foreign id
// away before it registers anything or shows a message.
bool isOwnCommand(int id) {
    switch (id) {
    case ID_LINEARIZE:
    case ID_SELECT_POINTS:
    case ID_FREQUENCY_RANGE:
    case ID_ROOT_LOCUS:
    case ID_ROOT_LOCUS_OPTIONS:
    case ID_FREQUENCY_RESPONSE:
    case ID_TRANSFER_INFO:
    case ID_ABOUT:
    case ID_PREFERENCES:
    case ID_COMPENSATOR_DESIGN:
    case ID_NYQUIST:
    case ID_SELECT_COMPENSATOR:
    case ID_REUSE_PLOTS:
        return true;
    default:
        return false;
    }
}

// ---- Ini keys ----

void readInt(const char *key, int &value) {
    // The value is written only when the read returns more than 0. Text that does not begin with a
    // number becomes 0 through atoi.
    char text[33] = "";
    if (tnReadIniString(key, text, sizeof text) > 0) value = std::atoi(text);
}

// Same rule as readInt, but the text goes through parseNumber, which expects a decimal point and
// turns a non-finite value into 0.
void readDouble(const char *key, double &value) {
    char text[65] = "";
    if (tnReadIniString(key, text, sizeof text) > 0) value = parseNumber(text);
}

void writeInt(const char *key, int value) {
    tnWriteIniString(key, std::to_string(value).c_str());
}

// The text has only as many digits as the display precision: at 6 digits 0.12345678 is stored as
// .123457 and is read back as that.
void writeDouble(const char *key, double value) {
    tnWriteIniString(key, formatNumber(value));
}

// A radio id read back only when it belongs to its group.
void readRadio(const char *key, RadioSetting &radio) {
    // Starting from the current id lets a missing key pass the test below without changing
    // anything.
    int id = radio.current;
    readInt(key, id);
    // With first 210 and count 2 only 210 and 211 are accepted. An id of another group, or the 0
    // that unreadable text gives, is ignored, so current stays inside its group.
    if (id >= radio.first && id < radio.first + radio.count) radio.current = id;
}

// ---- Dialog fields ----

double fieldNumber(TnWindow dialog, int id) {
    // Room for 64 characters and the terminator, the length parseNumber reads.
    char text[65] = "";
    getDlgItemText(dialog, id, text, sizeof text);
    return parseNumber(text);
}

// atoi stops at the first character that does not fit an integer: "50.9" gives 50 and an empty
// field gives 0, which the step count tests of the range dialogs refuse.
int fieldInt(TnWindow dialog, int id) {
    char text[65] = "";
    getDlgItemText(dialog, id, text, sizeof text);
    return std::atoi(text);
}

// Takes the first checked button of the group. With none checked the old choice stands, so the
// caller can store the result without a test.
int checkedOf(TnWindow dialog, const RadioSetting &radio) {
    for (int id = radio.first; id < radio.first + radio.count; ++id)
        if (isDlgButtonChecked(dialog, id)) return id;
    return radio.current;
}

// Linearizes first, then hands the state-space matrices to timeToFrequency, where mode selects the
// follow-up: analyzeCmd passes 1 for the transfer function info and 2 for the compensator design.
// Mode 0 stops after linearizing.
void linearizeThen(int mode) {
    double period = 0;
    if (!linearize(1, &period)) return;
    const LinearSystem &s = linearSystem();
    // A model without states ends the command here without a message; drawAfterLinearizing applies
    // the same rule.
    if (s.states < 1) return;
    if (mode == 0) return;
    timeToFrequency(s.A, s.B, s.C, s.D, nullptr, nullptr, nullptr, mode);
}

// The drawing function takes no arguments, so a fresh linearization with at least one state must
// be in place before it runs. A null pointer means nothing is drawn.
void drawAfterLinearizing(void (*draw)()) {
    double period = 0;
    if (!linearize(1, &period) || linearSystem().states < 1) return;
    if (draw) draw();
}

// ---- Templates ----

const DlgControlDesc kRangeControls[] = {
    {ID_GROUP, DLG_CTL_GROUPBOX, "Frequency Range", 7, 5, 150, 66, 0},
    {-1, DLG_CTL_STATIC, "Start:", 14, 19, 50, 10, 0},
    {ID_START, DLG_CTL_EDIT, "", 70, 17, 80, 13, DLG_STYLE_GROUP},
    {-1, DLG_CTL_STATIC, "End:", 14, 35, 50, 10, 0},
    {ID_END, DLG_CTL_EDIT, "", 70, 33, 80, 13, 0},
    {-1, DLG_CTL_STATIC, "Step Count:", 14, 51, 50, 10, 0},
    {ID_STEPS, DLG_CTL_EDIT, "", 70, 49, 80, 13, 0},
    {ID_AUTO, DLG_CTL_CHECKBOX, "Auto Range", 14, 76, 80, 10, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 166, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 166, 26, 50, 14, 0},
};

// Shares the start, end, steps and auto ids with kRangeControls. The fine fields 1026 to 1028 are
// named by number in enableFineRange too, so both places must change together.
const DlgControlDesc kRootLocusRangeControls[] = {
    {ID_GROUP, DLG_CTL_GROUPBOX, "Gain Range", 7, 5, 150, 114, 0},
    {-1, DLG_CTL_STATIC, "Start:", 14, 19, 50, 10, 0},
    {ID_START, DLG_CTL_EDIT, "", 70, 17, 80, 13, DLG_STYLE_GROUP},
    {-1, DLG_CTL_STATIC, "End:", 14, 35, 50, 10, 0},
    {ID_END, DLG_CTL_EDIT, "", 70, 33, 80, 13, 0},
    {-1, DLG_CTL_STATIC, "Step Count:", 14, 51, 50, 10, 0},
    {ID_STEPS, DLG_CTL_EDIT, "", 70, 49, 80, 13, 0},
    {-1, DLG_CTL_STATIC, "Fine Start:", 14, 67, 50, 10, 0},
    {1026, DLG_CTL_EDIT, "", 70, 65, 80, 13, 0},
    {-1, DLG_CTL_STATIC, "Fine End:", 14, 83, 50, 10, 0},
    {1027, DLG_CTL_EDIT, "", 70, 81, 80, 13, 0},
    {-1, DLG_CTL_STATIC, "Fine Steps:", 14, 99, 50, 10, 0},
    {1028, DLG_CTL_EDIT, "", 70, 97, 80, 13, 0},
    {ID_AUTO, DLG_CTL_CHECKBOX, "Auto Range", 14, 124, 80, 10, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 166, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 166, 26, 50, 14, 0},
};

// The radio ids must agree with first and count in Settings: 210 and 211 for frequency, 212 and
// 213 for phase, 215 and 216 for magnitude. DLG_STYLE_GROUP on the first button of each pair keeps
// the three choices independent.
const DlgControlDesc kPreferenceControls[] = {
    {-1, DLG_CTL_STATIC, "Numerator zero threshold:", 10, 10, 110, 10, 0},
    {ID_NUM_ZERO, DLG_CTL_EDIT, "", 124, 8, 70, 13, DLG_STYLE_GROUP},
    {-1, DLG_CTL_STATIC, "Denominator zero threshold:", 10, 26, 110, 10, 0},
    {ID_DEN_ZERO, DLG_CTL_EDIT, "", 124, 24, 70, 13, 0},
    {-1, DLG_CTL_STATIC, "Display precision (digits):", 10, 42, 110, 10, 0},
    {ID_PRECISION, DLG_CTL_EDIT, "", 124, 40, 70, 13, 0},
    {-1, DLG_CTL_GROUPBOX, "Frequency", 7, 60, 62, 40, 0},
    {210, DLG_CTL_RADIO, "Hertz", 12, 72, 54, 10, DLG_STYLE_GROUP},
    {211, DLG_CTL_RADIO, "Rad/Sec", 12, 85, 54, 10, 0},
    {-1, DLG_CTL_GROUPBOX, "Phase", 72, 60, 62, 40, 0},
    {212, DLG_CTL_RADIO, "Degrees", 77, 72, 54, 10, DLG_STYLE_GROUP},
    {213, DLG_CTL_RADIO, "Radians", 77, 85, 54, 10, 0},
    {-1, DLG_CTL_GROUPBOX, "Magnitude", 137, 60, 62, 40, 0},
    {215, DLG_CTL_RADIO, "Decibels", 142, 72, 54, 10, DLG_STYLE_GROUP},
    {216, DLG_CTL_RADIO, "Log10", 142, 85, 54, 10, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 210, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 210, 26, 50, 14, 0},
};

// Control 100 is empty because analyzeAbout puts the version text there when the dialog opens.
const DlgControlDesc kAboutControls[] = {
    {-1, DLG_CTL_STATIC, "Frequency Domain Analysis for Tarnis", 10, 10, 170, 10, 0},
    {100, DLG_CTL_STATIC, "", 10, 26, 170, 10, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 70, 44, 50, 14, DLG_STYLE_DEFAULT},
};

// The button has the same number as the menu command ID_SELECT_POINTS, 234.
const DlgControlDesc kLinearizeControls[] = {
    {207, DLG_CTL_RADIO, "Linearize to .m File", 10, 10, 140, 10, DLG_STYLE_GROUP},
    {208, DLG_CTL_RADIO, "Linearize to Screen Display", 10, 24, 140, 10, 0},
    {-1, DLG_CTL_STATIC, "Result File:", 10, 42, 50, 10, 0},
    {101, DLG_CTL_EDIT, "", 62, 40, 110, 13, DLG_STYLE_GROUP},
    {234, DLG_CTL_BUTTON, "Select Input/Output Points", 10, 60, 110, 14, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 180, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 180, 26, 50, 14, 0},
};

// The heading separates its three columns with tabs. The gain text 109 and the list 106 start
// empty.
const DlgControlDesc kTransferControls[] = {
    {-1, DLG_CTL_STATIC, "Gain:", 10, 10, 30, 10, 0},
    {109, DLG_CTL_STATIC, "", 44, 10, 120, 10, 0},
    {-1, DLG_CTL_STATIC, "Power\tNumerator\tDenominator", 10, 26, 170, 10, 0},
    {106, DLG_CTL_LISTBOX, nullptr, 10, 38, 170, 90, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 190, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 190, 26, 50, 14, 0},
};

// Zeros go to list 107 and poles to list 108, the ids the compensator dialog also uses for its two
// lists.
const DlgControlDesc kPoleZeroControls[] = {
    {-1, DLG_CTL_STATIC, "Zeros:", 10, 8, 80, 10, 0},
    {107, DLG_CTL_LISTBOX, nullptr, 10, 20, 100, 90, 0},
    {-1, DLG_CTL_STATIC, "Poles:", 118, 8, 80, 10, 0},
    {108, DLG_CTL_LISTBOX, nullptr, 118, 20, 100, 90, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 228, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 228, 26, 50, 14, 0},
};

// The ids of the value fields do not run on: 1032, 1033 and 1034 are followed by 105 for the phase
// margin.
const DlgControlDesc kMarginControls[] = {
    {-1, DLG_CTL_STATIC, "Phase crossover frequency:", 10, 10, 110, 10, 0},
    {1032, DLG_CTL_STATIC, "", 124, 10, 80, 10, 0},
    {-1, DLG_CTL_STATIC, "Gain margin:", 10, 24, 110, 10, 0},
    {1033, DLG_CTL_STATIC, "", 124, 24, 80, 10, 0},
    {-1, DLG_CTL_STATIC, "Gain crossover frequency:", 10, 38, 110, 10, 0},
    {1034, DLG_CTL_STATIC, "", 124, 38, 80, 10, 0},
    {-1, DLG_CTL_STATIC, "Phase margin:", 10, 52, 110, 10, 0},
    {105, DLG_CTL_STATIC, "", 124, 52, 80, 10, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 80, 70, 50, 14, DLG_STYLE_DEFAULT},
};

const DlgControlDesc kInfinityControls[] = {
    {-1, DLG_CTL_STATIC, "Radius of the circles at infinity:", 10, 10, 130, 10, 0},
    {901, DLG_CTL_EDIT, "", 10, 24, 80, 13, DLG_STYLE_GROUP},
    {IDOK, DLG_CTL_BUTTON, "OK", 150, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 150, 26, 50, 14, 0},
};

// The edit ids run against the layout: 1021 sits under the zeros list 107 on the left, 1020 under
// the poles list 108 on the right.
const DlgControlDesc kCompensatorControls[] = {
    {109, DLG_CTL_STATIC, "Plant zeros and poles", 10, 6, 150, 10, 0},
    {ID_PLANT_LIST, DLG_CTL_LISTBOX, nullptr, 10, 18, 170, 60, 0},
    {-1, DLG_CTL_STATIC, "Compensator zeros:", 10, 84, 84, 10, 0},
    {107, DLG_CTL_LISTBOX, nullptr, 10, 96, 84, 60, 0},
    {1021, DLG_CTL_EDIT, "", 10, 160, 84, 13, DLG_STYLE_GROUP},
    {-1, DLG_CTL_STATIC, "Compensator poles:", 100, 84, 84, 10, 0},
    {108, DLG_CTL_LISTBOX, nullptr, 100, 96, 84, 60, 0},
    {1020, DLG_CTL_EDIT, "", 100, 160, 84, 13, 0},
    {-1, DLG_CTL_STATIC, "Gain:", 10, 182, 30, 10, 0},
    {1023, DLG_CTL_EDIT, "", 44, 180, 60, 13, 0},
    {303, DLG_CTL_BUTTON, "Add", 194, 96, 50, 14, 0},
    {304, DLG_CTL_BUTTON, "Del", 194, 114, 50, 14, 0},
    {301, DLG_CTL_BUTTON, "Change", 194, 132, 50, 14, 0},
    {302, DLG_CTL_BUTTON, "Replot", 194, 150, 50, 14, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 194, 8, 50, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 194, 26, 50, 14, 0},
};

// Taking the array by reference lets the compiler supply the row count, 3 for kAboutControls, so a
// row can be added to a table without touching the call.
template <size_t N>
void add(const char *name, const char *caption, int cx, int cy, const DlgControlDesc (&rows)[N]) {
    registerDlgTemplate(name, 0, caption, cx, cy, rows, int(N));
}

} // namespace

Settings &settings() { return state; }

// Runs at start-up and again before each command that passes the version test, so a range changed
// in the profile meanwhile takes effect. Each key is read on its own: a profile that has only some
// of them mixes stored and current values.
void readRanges() {
    readInt("freqSteps", state.frequencyRange.steps);
    readDouble("freqStart", state.frequencyRange.start);
    readDouble("freqStop", state.frequencyRange.stop);
    readInt("rlocSteps", state.gainRange.steps);
    readDouble("rlocStart", state.gainRange.start);
    readDouble("rlocStop", state.gainRange.stop);
    readInt("rlocAutoRange", state.rootLocusAutoRange);
}

// Writes both ranges whichever one was edited. The keys must match those in readRanges.
void writeRanges() {
    writeInt("rlocSteps", state.gainRange.steps);
    writeInt("rlocAutoRange", state.rootLocusAutoRange);
    writeDouble("rlocStart", state.gainRange.start);
    writeDouble("rlocStop", state.gainRange.stop);
    writeInt("freqSteps", state.frequencyRange.steps);
    writeDouble("freqStart", state.frequencyRange.start);
    writeDouble("freqStop", state.frequencyRange.stop);
}

// The unit choices, the reuse flag and the ranges come from the profile; the zero thresholds and
// the display precision are not read here.
void readSettings() {
    readRadio("freqUnits", state.frequencyUnits);
    readRadio("phaseUnits", state.phaseUnits);
    readRadio("magUnits", state.magnitudeUnits);
    readInt("anlReusePlots", state.reusePlots);
    readRanges();
}

// Returns the slot itself, so a caller can store a new plot through the result. The slot must be
// below PLOT_SLOTS, as there is no range check.
Node *&rememberedPlot(PlotSlot slot) { return plots[slot]; }

ResponseCommands &responseCommands() { return responses; }

Node *compensatorBlock() { return compensator; }

// Called from both analyzeInit and analyzeCmd, so the order of the two does not matter to the
// dialogs. The first argument of each add is the key that dBox is given later, such as
// "ANL_OPTIONS"; the two must stay equal.
void registerTemplates() {
    if (templatesRegistered) return;
    templatesRegistered = true;
    add("ANL_OPTIONS", "Bode Frequency Range", 224, 92, kRangeControls);
    add("ANL_RLOC_OPTIONS", "Root Locus Gain Range", 224, 140, kRootLocusRangeControls);
    add("ANL_Preferences", "Analyze Preferences", 268, 108, kPreferenceControls);
    add("ANL_BANNER", "About Analyze", 190, 64, kAboutControls);
    add("LINEARIZE", "Linearize", 238, 82, kLinearizeControls);
    add("TRANSFERINFO_BOX", "Transfer Function", 248, 136, kTransferControls);
    add("POLEZERO_BOX", "Zeros and Poles", 286, 118, kPoleZeroControls);
    add("ANL_MARGINS", "Margins", 210, 90, kMarginControls);
    add("NYQUISTINFINITI", "Infinity", 210, 46, kInfinityControls);
    // The pointers are installed in the same one-time pass. That is why resetAddOn leaves
    // responses alone: a later call returns early and would not set them again.
    responses.bode = drawBode;
    responses.nyquist = drawNyquist;
    responses.rootLocus = drawRootLocus;
    responses.clearCompensatorDesign = clearCompensator;
    add("CompensatorDesign", "Compensator Design", 252, 200, kCompensatorControls);
    setCompensatorDesign(runCompensatorDesign);
}

void resetAddOn() {
    state = Settings{};
    for (Node *&p : plots) p = nullptr;
    compensator = nullptr;
    frameWindow = nullptr;
    popup = nullptr;
    editedRange = nullptr;
    // The precision lives in anl_format.cpp and not in Settings, so the fresh Settings above does
    // not bring back its default of 6.
    setDisplayPrecision(6);
    resetResponses();
    resetRootLocus();
    forgetReferences();
    clearCompensator();
}

} // namespace anl

using namespace anl;

// Must run before the commands that use popup or frameWindow, since both are null until then. The
// popup is returned and also kept.
extern "C" TnMenu analyzeInit(TnWindow frame) {
    frameWindow = frame;
    registerTemplates();
    popup = tnCreatePopupMenu();
    tnInsertMenuPopup(frame, 4, popup, "&Analyze");
    for (const MenuRow &row : kMenu) tnAppendMenuString(popup, row.id, row.text);
    tnDrawMenuBar(frame);
    // Has to come before the check mark is set, or the menu would show the built-in 0 instead of
    // the stored choice.
    readSettings();
    if (state.reusePlots) tnCheckMenuItem(popup, ID_REUSE_PLOTS, 1);
    return popup;
}

// Returns 1 once a command is dealt with, even if the user only got the version message, and 0 for
// foreign ids and the two selection modes.
extern "C" int analyzeCmd(int command) {
    // Only the low 16 bits carry the id.
    int id = command & 0xffff;
    intptr_t version = tarnisRequest(TRQ_GET_VERSION, nullptr, 0);
    // The mask keeps the value within 0 to 255, which tolower accepts.
    int letter = std::tolower(int(tarnisRequest(TRQ_GET_VERSION_LETTER, nullptr, 0)) & 0xff);
    if (!isOwnCommand(id)) return 0;
    registerTemplates();
    // Answered ahead of the version test, so the about box opens on a host of another version too.
    if (id == ID_ABOUT) {
        dBox("ANL_BANNER", analyzeAbout);
        return 1;
    }
    // The version counts in tenths: 65 would be reported as 6.5. A letter of 0 is printed as a
    // blank.
    if (version != TNX_HOST_VERSION || letter > 0x7f) {
        winMsg("Analyze requires version 7.0 of Tarnis but you've got version %d.%d%c",
               int(version / 10), int(version % 10), letter > 0 ? letter : ' ');
        return 1;
    }
    readRanges();
    // Each case below leaves by break and not by return, so that the wait cursor is switched off
    // again at the end.
    setWaitCursor(1);
    int handled = 1;
    switch (id) {
    case ID_REUSE_PLOTS:
        // Flag, check mark and ini key change together, so the menu shows the same choice after a
        // restart.
        state.reusePlots = !state.reusePlots;
        tnCheckMenuItem(popup, ID_REUSE_PLOTS, state.reusePlots);
        writeInt("anlReusePlots", state.reusePlots);
        break;
    case ID_PREFERENCES:
        dBox("ANL_Preferences", prefDlgFun);
        break;
    case ID_FREQUENCY_RANGE:
        // freqOptionDlg has no parameter for the record, so the pointer must be set before dBox
        // opens the dialog.
        editedRange = &state.frequencyRange;
        dBox("ANL_OPTIONS", freqOptionDlg);
        break;
    case ID_ROOT_LOCUS_OPTIONS:
        // Same template and procedure as the frequency range; the pointer alone turns it into the
        // gain dialog.
        editedRange = &state.gainRange;
        dBox("ANL_OPTIONS", freqOptionDlg);
        break;
    case ID_LINEARIZE:
        linearizeCommand(frameWindow);
        break;
    case ID_TRANSFER_INFO:
        linearizeThen(1);
        break;
    case ID_COMPENSATOR_DESIGN:
        linearizeThen(2);
        break;
    case ID_FREQUENCY_RESPONSE:
        drawAfterLinearizing(responses.bode);
        break;
    case ID_NYQUIST:
        drawAfterLinearizing(responses.nyquist);
        break;
    case ID_ROOT_LOCUS:
        drawAfterLinearizing(responses.rootLocus);
        break;
    case ID_SELECT_POINTS:
    case ID_SELECT_COMPENSATOR:
        handled = 0; // the program's own selection modes
        break;
    default:
        break;
    }
    setWaitCursor(0);
    return handled;
}

extern "C" int analyzeEvent(int code, Node *block) {
    // The same node may be held in more than one slot, so the loop does not stop at the first
    // match.
    if (code == 253) {
        for (Node *&plot : plots)
            if (plot == block) plot = nullptr;
    } else if (code == 256) {
        compensator = block;
        // The design is cleared only when the choice is withdrawn with a null block; picking
        // another block leaves it in place.
        if (!block && responses.clearCompensatorDesign) responses.clearCompensatorDesign();
    }
    return 0;
}

extern "C" intptr_t freqOptionDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    // Without a chosen record the dialog edits the frequency range. Comparing the address then
    // selects the captions and decides whether the auto box takes part.
    RangeRecord *record = editedRange ? editedRange : &state.frequencyRange;
    bool gains = record == &state.gainRange;
    if (message == WM_INITDIALOG) {
        tnSetDlgCaption(dialog, gains ? "Root Locus Gain Range" : "Bode Frequency Range");
        if (gains) {
            checkDlgButton(dialog, ID_AUTO, state.rootLocusAutoRange ? BST_CHECKED : BST_UNCHECKED);
        } else {
            // Auto range applies to gains only, so the box of the shared template is hidden for
            // frequencies.
            showDlgItem(dialog, ID_AUTO, 0);
        }
        setDlgItemText(dialog, ID_GROUP, gains ? "Gain Range" : "Frequency Range");
        setDlgItemText(dialog, ID_START, formatNumber(record->start));
        setDlgItemText(dialog, ID_END, formatNumber(record->stop));
        setDlgItemText(dialog, ID_STEPS, std::to_string(record->steps).c_str());
        setDlgItemFocus(dialog, ID_START);
        selectDlgItemText(dialog, ID_START);
        // By the Win32 convention 0 from WM_INITDIALOG keeps the focus just set; a nonzero result
        // would let the dialog place it.
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    int id = int(TN_LOWORD(wParam));
    if (id == IDCANCEL) {
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    if (id != IDOK) return 0;
    if (gains) state.rootLocusAutoRange = isDlgButtonChecked(dialog, ID_AUTO) ? 1 : 0;
    record->stop = fieldNumber(dialog, ID_END);
    record->start = fieldNumber(dialog, ID_START);
    // Equal values are refused as well, and so are two empty fields, which both read as 0. The
    // dialog stays open for another try.
    if (!(record->stop > record->start)) {
        winMsg("Start must be less than Stop");
        return 1;
    }
    int steps = fieldInt(dialog, ID_STEPS);
    // Two is the smallest count accepted; record->steps keeps its old value when this test fails.
    if (steps <= 1) {
        winMsg("step count too low");
        return 1;
    }
    record->steps = steps;
    // Saved at once, because the next command rereads the ranges from the profile and would
    // otherwise bring the old values back.
    writeRanges();
    endDlg(dialog, IDOK);
    return 1;
}

namespace {

// Covers the plain start and end fields as well as the three fine ones. The step count stays
// enabled because it is checked and stored in both modes.
void enableFineRange(TnWindow dialog, bool enable) {
    const int ids[] = {ID_START, ID_END, 1026, 1027, 1028};
    for (int id : ids) enableDlgItem(dialog, id, enable ? 1 : 0);
}

} // namespace

// Works on gainRange directly and ignores editedRange. OK reads and tests the fields first and
// stores them last, so refused input leaves the record as it was.
extern "C" intptr_t rootLocOptionDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                     intptr_t) {
    RangeRecord &record = state.gainRange;
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, ID_STEPS, std::to_string(record.steps).c_str());
        // With auto range on, the fields stay blank instead of showing limits that do not apply.
        if (!state.rootLocusAutoRange) {
            setDlgItemText(dialog, ID_START, formatNumber(record.start));
            setDlgItemText(dialog, ID_END, formatNumber(record.stop));
        }
        checkDlgButton(dialog, ID_AUTO, state.rootLocusAutoRange ? BST_CHECKED : BST_UNCHECKED);
        enableFineRange(dialog, !state.rootLocusAutoRange);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    int id = int(TN_LOWORD(wParam));
    unsigned note = TN_HIWORD(wParam);
    if (id == ID_AUTO && note == BN_CLICKED) {
        state.rootLocusAutoRange = isDlgButtonChecked(dialog, ID_AUTO) ? 1 : 0;
        enableFineRange(dialog, !state.rootLocusAutoRange);
        return 1;
    }
    if ((id == ID_START || id == ID_END) && note == EN_KILLFOCUS) {
        // Tested as the focus leaves the field; an empty field reads as 0 and passes.
        if (fieldNumber(dialog, id) < 0) {
            winMsg("Gain value must be >= 0");
            setDlgItemFocus(dialog, id);
        }
        return 1;
    }
    if (id == IDCANCEL) {
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    if (id != IDOK) return 0;
    int steps = fieldInt(dialog, ID_STEPS);
    if (steps <= 1) {
        winMsg("step count too low");
        return 1;
    }
    bool automatic = isDlgButtonChecked(dialog, ID_AUTO) != 0;
    double start = fieldNumber(dialog, ID_START), stop = fieldNumber(dialog, ID_END);
    // With the box checked the two fields are disabled and may be blank, so their order matters
    // only for a manual range.
    if (!automatic && !(stop > start)) {
        winMsg("Start must be less than Stop");
        return 1;
    }
    state.rootLocusAutoRange = automatic ? 1 : 0;
    record.steps = steps;
    // In auto mode the old start and stop are kept for a later return to a manual range.
    if (!automatic) {
        record.start = start;
        record.stop = stop;
    }
    endDlg(dialog, IDOK);
    return 1;
}

// Changes no setting before OK, so Cancel has nothing to undo.
extern "C" intptr_t prefDlgFun(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, ID_NUM_ZERO, formatNumber(state.numeratorZero));
        setDlgItemText(dialog, ID_DEN_ZERO, formatNumber(state.denominatorZero));
        setDlgItemText(dialog, ID_PRECISION, std::to_string(displayPrecision()).c_str());
        // checkRadioButton wants the last id of the group, first + count - 1: 210 with count 2
        // gives 211.
        for (const RadioSetting *radio :
             {&state.frequencyUnits, &state.phaseUnits, &state.magnitudeUnits})
            checkRadioButton(dialog, radio->first, radio->first + radio->count - 1,
                             radio->current);
        setDlgItemFocus(dialog, ID_PRECISION);
        selectDlgItemText(dialog, ID_PRECISION);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    int id = int(TN_LOWORD(wParam));
    if (id == IDCANCEL) {
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    if (id != IDOK) return 0;
    state.numeratorZero = fieldNumber(dialog, ID_NUM_ZERO);
    state.denominatorZero = fieldNumber(dialog, ID_DEN_ZERO);
    // The value is limited to 1 through 17, so an empty field, read as 0, becomes 1.
    setDisplayPrecision(fieldInt(dialog, ID_PRECISION));
    state.frequencyUnits.current = checkedOf(dialog, state.frequencyUnits);
    state.phaseUnits.current = checkedOf(dialog, state.phaseUnits);
    state.magnitudeUnits.current = checkedOf(dialog, state.magnitudeUnits);
    writeInt("phaseUnits", state.phaseUnits.current);
    writeInt("magUnits", state.magnitudeUnits.current);
    writeInt("freqUnits", state.frequencyUnits.current);
    writeInt("anlReusePlots", state.reusePlots);
    endDlg(dialog, IDOK);
    return 1;
}

extern "C" intptr_t analyzeAbout(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, 100, kVersionText);
        return 1;
    }
    // Win32 dialogs send IDCANCEL for Escape, so the box closes that way too although its only
    // button is OK.
    if (message == WM_COMMAND && (TN_LOWORD(wParam) == IDOK || TN_LOWORD(wParam) == IDCANCEL)) {
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}
