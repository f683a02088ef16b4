// The properties dialog of the transferFunction and stateSpace blocks
// (polynomials, roots or a matrix file; discrete or continuous; the
// tapped-delay, single-precision and fixed-point forms; the continuous /
// discrete conversion) and the Sampling Rate dialog that conversion asks.
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/linear_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// kHelp is passed to blockDialogTail as the id of the Help button. The two kinds are compared with
// node->kind. They choose the dialog's title, and kind 82 alone gets the filter buttons and, in
// polynomial mode, matrices built from its coefficients.
constexpr int kHelp = 3;
constexpr int kKindTransferFunction = 82;
constexpr int kKindStateSpace = 83;

// Control ids.
enum : int {
    // The order of these ids matters. ID_POLYNOMIAL to ID_MAT_FILE is the range of the radio
    // group, and showMode enables ID_NUM_LABEL to ID_GAIN and ID_FILE_LABEL to ID_SELECT_FILE in
    // loops, so an id put inside one of these ranges is switched along with it.
    ID_POLYNOMIAL = 351,
    ID_M_FILE = 352,
    ID_MAT_FILE = 353,
    ID_NUM_LABEL = 354,
    ID_NUMERATOR = 355,
    ID_DEN_LABEL = 356,
    ID_DENOMINATOR = 357,
    ID_GAIN_LABEL = 358,
    ID_GAIN = 359,
    ID_FILE_LABEL = 360,
    ID_FILE = 361,
    ID_SELECT_FILE = 362,
    ID_DISCRETE = 363,
    ID_DT = 364,
    ID_INITIAL = 365,
    ID_GROUP = 366,
    ID_STATES = 380,
    ID_INPUTS = 381,
    ID_OUTPUTS = 382,
    ID_IIR = 383,
    ID_FIR = 384,
    ID_BROWSE_DATA = 162,
    ID_TAPPED = 1053,
    ID_SHOW_METHOD = 1054,
    ID_POLES_ZEROS = 1055,
    ID_FLOAT = 1056,
    ID_SCALED = 1057,
    ID_CONVERT = 1182,
    ID_RADIX = 1621,
    ID_WORD = 1622,
    ID_RATE = 1190,
};

// Both properties dialogs share this layout and differ only in name and caption, which lets
// xferFuncDlg serve both. linearDialog passes the same names to runBlockDialog, so a name changed
// here must change there too.
DlgTemplate linearTemplate(const char *name, const char *caption) {
    DlgTemplate t;
    t.name = name;
    t.caption = caption;
    t.cx = 300;
    t.cy = 244;
    t.controls = {
        {ID_POLYNOMIAL, ControlClass::Radio, "Polynomial", 8, 8, 64, 10, tn::ui::CS_GROUP},
        {ID_M_FILE, ControlClass::Radio, ".m File", 76, 8, 50, 10},
        {ID_MAT_FILE, ControlClass::Radio, ".mat File", 130, 8, 54, 10},
        {ID_POLES_ZEROS, ControlClass::CheckBox, "Poles and Zeros", 190, 8, 100, 10},
        {ID_GROUP, ControlClass::GroupBox, "Polynomial Coefficients", 4, 22, 292, 62},
        {ID_NUM_LABEL, ControlClass::Static, "Numerator:", 10, 36, 56, 10},
        {ID_NUMERATOR, ControlClass::Edit, "", 68, 34, 222, 13},
        {ID_DEN_LABEL, ControlClass::Static, "Denominator:", 10, 52, 56, 10},
        {ID_DENOMINATOR, ControlClass::Edit, "", 68, 50, 222, 13},
        {ID_GAIN_LABEL, ControlClass::Static, "Gain:", 10, 68, 56, 10},
        {ID_GAIN, ControlClass::Edit, "", 68, 66, 80, 13},
        {ID_FILE_LABEL, ControlClass::Static, "File:", 10, 92, 56, 10},
        {ID_FILE, ControlClass::Edit, "", 68, 90, 160, 13, tn::ui::CS_READ_ONLY},
        {ID_SELECT_FILE, ControlClass::Button, "Select File...", 232, 90, 62, 14},
        {-1, ControlClass::Static, "States:", 10, 110, 30, 10},
        {ID_STATES, ControlClass::Static, "0", 42, 110, 24, 10},
        {-1, ControlClass::Static, "Inputs:", 70, 110, 30, 10},
        {ID_INPUTS, ControlClass::Static, "0", 102, 110, 24, 10},
        {-1, ControlClass::Static, "Outputs:", 130, 110, 34, 10},
        {ID_OUTPUTS, ControlClass::Static, "0", 166, 110, 24, 10},
        {ID_BROWSE_DATA, ControlClass::Button, "Browse Data...", 232, 108, 62, 14},
        {ID_DISCRETE, ControlClass::CheckBox, "Discrete", 10, 130, 56, 10},
        {-1, ControlClass::Static, "dT:", 70, 130, 16, 10},
        {ID_DT, ControlClass::Edit, "", 88, 128, 60, 13},
        {ID_CONVERT, ControlClass::Button, "Convert S->Z", 156, 128, 62, 14},
        {-1, ControlClass::Static, "Initial Value:", 10, 148, 56, 10},
        {ID_INITIAL, ControlClass::Edit, "", 68, 146, 222, 13},
        {ID_TAPPED, ControlClass::CheckBox, "Tapped Delay", 10, 166, 70, 10},
        {ID_SHOW_METHOD, ControlClass::CheckBox, "Display Filter Method", 84, 166, 100, 10},
        {ID_FLOAT, ControlClass::CheckBox, "Use 32 bit precision", 10, 180, 100, 10},
        {ID_SCALED, ControlClass::CheckBox, "Use scaled fixed point", 120, 180, 110, 10},
        {1623, ControlClass::Static, "Radix Point:", 10, 196, 50, 10},
        {ID_RADIX, ControlClass::ComboList, "", 62, 194, 40, 100},
        {1624, ControlClass::Static, "Word Size:", 110, 196, 44, 10},
        {ID_WORD, ControlClass::ComboList, "", 156, 194, 40, 100},
        {ID_IIR, ControlClass::Button, "IIR Filter", 204, 194, 44, 14},
        {ID_FIR, ControlClass::Button, "FIR Filter", 250, 194, 44, 14, tn::ui::CS_DISABLED},
        {IDOK, ControlClass::Button, "OK", 8, 222, 46, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 60, 222, 46, 14},
        {kHelp, ControlClass::Button, "&Help", 112, 222, 46, 14},
    };
    return t;
}

DlgTemplate samplingRateTemplate() {
    DlgTemplate t;
    t.name = "Sampling Rate";
    t.caption = "Sampling Rate";
    t.cx = 170;
    t.cy = 50;
    t.controls = {
        {-1, ControlClass::Static, "Discrete Sampling Rate:", 8, 10, 84, 10},
        {ID_RATE, ControlClass::Edit, "", 96, 8, 66, 13},
        {IDOK, ControlClass::Button, "OK", 8, 30, 46, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 60, 30, 46, 14},
    };
    return t;
}

// The comma expression registers the three templates while static objects are initialised. The
// bool has no meaning of its own and only gives the calls a place to run.
const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(
         linearTemplate("Transfer Function Properties", "Transfer Function Properties")),
     tn::ui::registerDialogTemplate(
         linearTemplate("State Space Properties", "State Space Properties")),
     tn::ui::registerDialogTemplate(samplingRateTemplate()), true);

// ---- Helpers ------------------------------------------------------------------------

LinearBlockRecord *recordOf(Node *node) {
    // The cast is unchecked, so the node must be of one of the two kinds registered below.
    // xferFuncDlg turns away a node without a record, which is why the helpers use the result
    // without a test.
    return node ? static_cast<LinearBlockRecord *>(node->typeRecord) : nullptr;
}

// Fourteen significant digits keep binary rounding out of the edits: 0.1 shows as "0.1", where
// seventeen digits would show 0.10000000000000001.
std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.14g", v);
    return text;
}

std::string lowered(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for letters outside ASCII.
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWithMat(const std::string &name) {
    std::string l = lowered(name);
    // The length is tested first because size() - 4 would wrap round for a shorter name.
    // "Plant.MAT" passes after lowering; "mat", with three characters, does not.
    return l.size() >= 4 && l.compare(l.size() - 4, 4, ".mat") == 0;
}

// An empty field counts as plain, since readFields has its own value for an empty gain.
bool plainNumbers(const std::string &text) { return text.empty() || isNumberText(text.c_str()); }

// The node's name doubles as the path of its matrix file; a null name becomes an empty string.
std::string fileName(Node *node) { return node->name ? node->name : ""; }

// One state serves whichever properties dialog is open. xferFuncDlg sets the node again on each
// message it handles, while the mode lasts between messages and is set by initDialog, the radio
// buttons and Select File.
struct DialogState {
    Node *node = nullptr;
    int mode = ID_POLYNOMIAL;
};
DialogState state;

bool fileMode() { return state.mode != ID_POLYNOMIAL; }

void showCounts(DlgHandle &d, LinearBlockRecord *r) {
    auto rows = [](const MATRIX *m) { return m ? m->rows : 0; };
    // A matrix with cols 0 counts as one column. With a 2 by 2 A, a B of cols 0 and no C, the
    // dialog shows 2 states, 1 input and 1 output; without A it shows 0 states.
    auto cols = [](const MATRIX *m) { return m ? (m->cols == 0 ? 1 : m->cols) : 0; };
    d.setItemUInt(ID_STATES, unsigned(rows(r->A)));
    d.setItemUInt(ID_INPUTS, unsigned(r->B ? cols(r->B) : 1));
    d.setItemUInt(ID_OUTPUTS, unsigned(r->C ? rows(r->C) : 1));
}

// The fields of the mode and entry form.
void showMode(DlgHandle &d) {
    Node *node = state.node;
    LinearBlockRecord *r = recordOf(node);
    // The entry form is read from the check box and not from the record, so a caller that changes
    // ID_POLES_ZEROS must do so before it calls this.
    bool roots = d.buttonState(ID_POLES_ZEROS) == 1;
    bool polynomial = !fileMode();
    d.setItemText(ID_GROUP, roots ? "Poles and Zeros" : "Polynomial Coefficients");
    d.setItemText(ID_NUM_LABEL, roots ? "Zeros:" : "Numerator:");
    d.setItemText(ID_DEN_LABEL, roots ? "Poles:" : "Denominator:");
    for (int id = ID_NUM_LABEL; id <= ID_GAIN; ++id)
        d.enableItem(id, polynomial);
    for (int id = ID_FILE_LABEL; id <= ID_SELECT_FILE; ++id)
        d.enableItem(id, !polynomial);
    d.enableItem(ID_BROWSE_DATA, !polynomial);
    d.setItemText(ID_FILE, polynomial ? "" : fileName(node));
    showCounts(d, r);
    // The three fields are always written anew here: from the root lists, else from the expression
    // text kept in node->text, else from the evaluated lists. Typed text not yet read is replaced,
    // so code that puts its own texts into the edits has to do it after this call.
    if (roots) {
        d.setItemText(ID_NUMERATOR, formatPairList(&r->zeros));
        d.setItemText(ID_DENOMINATOR, formatPairList(&r->poles));
        d.setItemText(ID_GAIN, number(r->gain));
    } else if (node->text && *node->text) {
        d.setItemText(ID_NUMERATOR, coeffText(node->text, 0));
        d.setItemText(ID_DENOMINATOR, coeffText(node->text, 1));
        // Part 2 of the text is the gain. When that part is empty, the number in the record is
        // shown instead.
        std::string gain = coeffText(node->text, 2);
        d.setItemText(ID_GAIN, gain.empty() ? number(r->gain) : gain);
    } else {
        d.setItemText(ID_NUMERATOR, formatDoubleList(&r->numerator));
        d.setItemText(ID_DENOMINATOR, formatDoubleList(&r->denominator));
        d.setItemText(ID_GAIN, number(r->gain));
    }
}

void showDiscrete(DlgHandle &d) {
    bool discrete = d.buttonState(ID_DISCRETE) == 1;
    d.enableItem(ID_DT, discrete);
    LinearBlockRecord *r = recordOf(state.node);
    // The sample time comes from part 3 of the expression text, then from the record, then from a
    // default. With no text and a delay of 0 the field shows 0.1.
    if (discrete) {
        std::string text = state.node->text ? coeffText(state.node->text, 3) : "";
        d.setItemText(ID_DT, !text.empty() ? text : number(r->delay > 0 ? r->delay : 0.1));
    } else {
        // A continuous block shows the simulation's time step in the disabled field, for
        // information only.
        d.setItemText(ID_DT, number(simSettings.timeStep));
    }
    // The label names the direction convert will take, as both decide by the same check box.
    d.setItemText(ID_CONVERT, discrete ? "Convert Z->S" : "Convert S->Z");
}

// Scaled fixed point and 32 bit precision exclude each other. The precision box is only disabled
// here and may stay checked, so finishOk tests the scaled box first.
void showFixedPoint(DlgHandle &d) {
    bool scaled = d.buttonState(ID_SCALED) == 1;
    enableScaledIntFields(d.window(), scaled ? T_SCALED_INT : T_DOUBLE);
    d.enableItem(ID_FLOAT, !scaled);
}

// The fields into the record: false (focus on the field) when they cannot
// be taken.
bool readFields(DlgHandle &d) {
    Node *node = state.node;
    LinearBlockRecord *r = recordOf(node);
    bool discrete = d.buttonState(ID_DISCRETE) == 1;
    bool roots = d.buttonState(ID_POLES_ZEROS) == 1;
    std::string num = d.itemText(ID_NUMERATOR), den = d.itemText(ID_DENOMINATOR);
    std::string gain = d.itemText(ID_GAIN), dT = d.itemText(ID_DT);
    // In the file modes the coefficient edits are disabled and their contents are not read; the
    // matrices come from the file further down.
    if (!fileMode()) {
        // A denominator made only of blanks, tabs, commas and brackets holds no coefficient, so "[
        // , ]" is refused like an empty field.
        if (den.find_first_not_of(" \t,[]") == std::string::npos) {
            d.setFocusItem(ID_DENOMINATOR);
            return false;
        }
        // A numerator of higher degree than the denominator has no state-space form: three terms
        // over two are refused. The test counts coefficients and so is not made on lists of roots.
        if (!roots && countPolyCoeffs(num.c_str()) > countPolyCoeffs(den.c_str())) {
            mBox(MB_OK, "Numerator may not contain more terms than denominator");
            d.setFocusItem(ID_NUMERATOR);
            return false;
        }
        // Roots are kept in the record and also multiplied out, so that code working on the
        // polynomials finds them up to date. The expression text is dropped, or it would still
        // describe the earlier coefficients.
        if (roots) {
            parsePairList(num.c_str(), &r->zeros);
            parsePairList(den.c_str(), &r->poles);
            polyFromRoots(&r->numerator, &r->zeros);
            polyFromRoots(&r->denominator, &r->poles);
            r->gain = C_expression(gain.c_str());
            gfreeIfSet(node->text);
            node->text = nullptr;
        } else if (plainNumbers(num) && plainNumbers(den) && plainNumbers(gain) &&
                   (!discrete || plainNumbers(dT))) {
            // When the fields are plain numbers the record alone can reproduce them, so no text is
            // kept. An empty gain means 1.
            parseCoeffExpressions(&r->numerator, num.c_str(), node, "numerator");
            parseCoeffExpressions(&r->denominator, den.c_str(), node, "denominator");
            r->gain = gain.empty() ? 1.0 : std::strtod(gain.c_str(), nullptr);
            gfreeIfSet(node->text);
            node->text = nullptr;
        } else {
            parseCoeffExpressions(&r->numerator, num.c_str(), node, "numerator");
            parseCoeffExpressions(&r->denominator, den.c_str(), node, "denominator");
            // With an expression in a field, the typed texts are kept beside the evaluated lists
            // so that the dialog can show them again. Numerator "K", denominator "1 a", gain "2"
            // and dT "T" give "K;1 a;2;T"; a continuous block gives "K;1 a;2;" with an empty last
            // part. showMode and showDiscrete rely on this order.
            std::string text = num + ";" + den + ";" + gain + ";" + (discrete ? dT : "");
            gfreeIfSet(node->text);
            node->text = gstrdup(text.c_str());
        }
    }
    if (discrete) {
        double v = C_expression(dT.c_str());
        // A sample time that is zero, negative or not finite is not taken, and the record keeps
        // its former delay.
        if (std::isfinite(v) && v > 0) r->delay = v;
    }
    parseCoefficients(d.itemText(ID_INITIAL).c_str(), &r->initial);
    // Only the three bits this dialog decides are cleared and set again. The others, such as
    // LINEAR_DESIGNED set by the filter dialogs, pass through.
    uint8_t flags = r->flags & uint8_t(~(LINEAR_DISCRETE | LINEAR_FROM_FILE | LINEAR_SHOW_METHOD));
    if (discrete) flags |= LINEAR_DISCRETE;
    if (fileMode()) flags |= LINEAR_FROM_FILE;
    if (d.buttonState(ID_SHOW_METHOD) == 1) flags |= LINEAR_SHOW_METHOD;
    r->flags = flags;
    // The options byte is what the diagram file keeps ("XG").
    r->options = uint8_t(r->options & ~(LINEAR_OPT_TAPPED | LINEAR_OPT_POLES_ZEROS | LINEAR_OPT_N));
    if (d.buttonState(ID_TAPPED) == 1) r->options |= LINEAR_OPT_TAPPED;
    if (roots) r->options |= LINEAR_OPT_POLES_ZEROS;
    if (flags & LINEAR_SHOW_METHOD) r->options |= LINEAR_OPT_N;
    // LINEAR_OPT_C is not among the bits cleared above, so once set it stays set here.
    if (flags & LINEAR_DESIGNED) r->options |= LINEAR_OPT_C;
    // The matrices are made last because they depend on the coefficients, gain and flags stored
    // above. A missing file returns false, which keeps the dialog open and stops a conversion.
    if (fileMode()) {
        std::string file = fileName(node);
        if (fileExists(file.c_str())) {
            loadStateSpaceMatrices(node);
        } else {
            mBox(MB_OK, "Can't find %s.", file.c_str());
            return false;
        }
    } else if (node->kind == kKindTransferFunction) {
        buildXferFuncStateSpace(node);
    }
    return true;
}

// The pointers trade places, so nothing is copied or freed, and a second call restores the first
// arrangement.
void swapInBackups(LinearBlockRecord *r) {
    std::swap(r->A, r->backup[0]);
    std::swap(r->B, r->backup[1]);
    std::swap(r->C, r->backup[2]);
    std::swap(r->D, r->backup[3]);
}

// Converts the block between continuous and discrete, the direction given by the Discrete box.
// readFields runs first in both directions so that the matrices match the edits; then the
// polynomials are derived again from the result and the fields are shown anew.
void convert(DlgHandle &d) {
    Node *node = state.node;
    LinearBlockRecord *r = recordOf(node);
    bool discrete = d.buttonState(ID_DISCRETE) == 1;
    double T = 0;
    if (discrete) {
        T = C_expression(d.itemText(ID_DT).c_str());
        // Written as a negation so that a NaN takes the time step too, as do zero and negative
        // values.
        if (!(T > 0)) T = simSettings.timeStep;
        if (!readFields(d)) return;
        // The discrete matrices go to the backup slots, the continuous come back.
        for (int i = 0; i < 4; ++i) {
            // Freeing and clearing the slots first means the swap leaves A to D empty and the old
            // matrices in the backup slots, with no allocation lost.
            if (r->backup[i]) gfree(r->backup[i]);
            r->backup[i] = nullptr;
        }
        swapInBackups(r);
        xferCvtDiscreteToContinuous(r, T);
        swapInBackups(r);
    } else {
        T = r->delay > 0 ? r->delay : 0.1;
        // The question comes before readFields, so cancelling it leaves the record as it was. The
        // proposal is the block's own delay, or 0.1 when it has none.
        if (runSamplingRateDialog(d.window(), &T) != 1) return;
        if (!readFields(d)) return;
        xferCvtContinuousToDiscrete(r, T);
        swapInBackups(r);
        r->delay = T;
    }
    // The kept expressions describe the block before the conversion, and showMode would prefer
    // them to the new polynomials.
    gfreeIfSet(node->text);
    node->text = nullptr;
    bool siso = false;
    // The box is flipped before showDiscrete and showMode are called, as showDiscrete reads it.
    // The local variable keeps the state from before the conversion and still gives the direction
    // below.
    d.checkButton(ID_DISCRETE, discrete ? 0 : 1);
    // The polynomials follow the new matrices, so that the block reads back
    // from its file as converted.
    if (r->A && r->B && r->C && r->D) {
        // An installed hook is preferred to statePolynomials. Its two lists are reversed before
        // the record keeps them, while those of statePolynomials are used as they come.
        if (auto toPolynomials = linearAddonHooks().stateToXferFunc) {
            toPolynomials(r->A, r->B, r->C, r->D, &r->numerator, &r->denominator);
            reverseDoubleList(&r->numerator);
            reverseDoubleList(&r->denominator);
        } else {
            siso = statePolynomials(r->A, r->B, r->C, r->D, &r->numerator, &r->denominator);
        }
    }
    (void)siso;
    // The polynomials have just been derived from the matrices, and a gain left from before would
    // scale them again.
    r->gain = 1;
    if (!discrete) r->flags |= LINEAR_DISCRETE;
    else r->flags &= uint8_t(~LINEAR_DISCRETE);
    showDiscrete(d);
    showMode(d);
}

// FIR designs are discrete tapped-delay lines: the dialog switches to them
// first, then takes the design's texts.
void firFilter(DlgHandle &d) {
    LinearBlockRecord *r = recordOf(state.node);
    if (d.buttonState(ID_DISCRETE) != 1) {
        d.checkButton(ID_DISCRETE, 1);
        showDiscrete(d);
    }
    d.checkButton(ID_TAPPED, 1);
    // Designs arrive as coefficients, so root entry is switched off. showMode has to run before
    // the design's texts are set, because it overwrites the same edits.
    if (d.buttonState(ID_POLES_ZEROS) == 1) {
        d.checkButton(ID_POLES_ZEROS, 0);
        showMode(d);
    }
    FirHandoff handoff;
    double T = C_expression(d.itemText(ID_DT).c_str());
    // The design uses the dT field if it is finite and positive, else the record's delay, else
    // 0.1. A field of "0" with a delay of 0.05 designs for 0.05.
    handoff.sampleTime = std::isfinite(T) && T > 0 ? T : (r->delay > 0 ? r->delay : 0.1);
    // OK is disabled while the design dialog runs, so this dialog cannot be accepted and ended
    // beneath it.
    d.enableItem(IDOK, false);
    int done = runFirFilterDialog(state.node, &handoff);
    d.enableItem(IDOK, true);
    if (!done) return;
    // The design goes into the edits only; readFields moves it into the record on OK or on a
    // conversion. The designed flag is set in the record at once, and readFields carries it over
    // into the options byte.
    d.setItemText(ID_NUMERATOR, handoff.numerator);
    d.setItemText(ID_DENOMINATOR, handoff.denominator);
    d.setItemText(ID_GAIN, "1");
    r->flags |= LINEAR_DESIGNED;
    r->designMarkers[0] = r->designMarkers[1] = -1;
}

// IIR designs take the dialog's Discrete state and sample time as they are.
void iirFilter(DlgHandle &d) {
    LinearBlockRecord *r = recordOf(state.node);
    IirHandoff handoff;
    handoff.discrete = d.buttonState(ID_DISCRETE) == 1;
    double T = C_expression(d.itemText(ID_DT).c_str());
    handoff.sampleTime = std::isfinite(T) && T > 0 ? T : (r->delay > 0 ? r->delay : 0.1);
    d.enableItem(IDOK, false);
    int done = runIirFilterDialog(state.node, &handoff);
    d.enableItem(IDOK, true);
    if (!done) return;
    // Root entry is left only after Done, so a cancelled design changes nothing in this dialog. As
    // in firFilter, showMode comes before the texts.
    if (d.buttonState(ID_POLES_ZEROS) == 1) {
        d.checkButton(ID_POLES_ZEROS, 0);
        showMode(d);
    }
    d.setItemText(ID_NUMERATOR, handoff.numerator);
    d.setItemText(ID_DENOMINATOR, handoff.denominator);
    d.setItemText(ID_GAIN, handoff.gain);
    r->flags |= LINEAR_DESIGNED;
    r->designMarkers[0] = r->designMarkers[1] = -1;
}

void finishOk(DlgHandle &d) {
    Node *node = state.node;
    // When a field is refused the function returns before end, and the dialog stays open with the
    // focus where readFields put it.
    if (!readFields(d)) return;
    LinearBlockRecord *r = recordOf(node);
    int type = T_DOUBLE;
    if (d.buttonState(ID_SCALED) == 1) {
        type = T_SCALED_INT;
        int radix = getDlgComboIndex(d.window(), ID_RADIX);
        int word = getDlgComboIndex(d.window(), ID_WORD);
        // Both combos are filled from 0, so an entry's index is also its value. The radix is held
        // to 0 to 32. A word size of 0, which the list offers, or one outside the list becomes 16.
        r->coeffRadix = int8_t(std::clamp(radix, 0, 32));
        r->coeffWord = uint8_t(word >= 1 && word <= 32 ? word : 16);
    } else if (d.buttonState(ID_FLOAT) == 1) {
        type = T_FLOAT;
    }
    setNodeDataType(node, type);
    // The radix point and word length are written to the output signal only for the scaled type,
    // the only one here that uses the si member. It follows setNodeDataType so that the signal
    // already has its new type.
    if (SIGNAL *out = getOutputSignal(node, 1); out && type == T_SCALED_INT) {
        out->v.si.radixPoint = uint8_t(r->coeffRadix);
        out->v.si.wordLength = r->coeffWord;
    }
    // Discretizing and sizing work from the coefficients, flags and data type stored above, so
    // they come after them, and the redraw follows the new size.
    discretizeLinearBlock(node);
    updateNodeSize(node);
    appServices().redrawNode(node);
    diagramModified = true;
    d.end(IDOK);
}

void initDialog(DlgHandle &d) {
    Node *node = state.node;
    LinearBlockRecord *r = recordOf(node);
    d.setItemText(ID_INITIAL, r->initial.count > 0 ? formatDoubleList(&r->initial) : "0");
    d.checkButton(ID_DISCRETE, (r->flags & LINEAR_DISCRETE) ? 1 : 0);
    d.checkButton(ID_FLOAT, node->dataType == T_FLOAT ? 1 : 0);
    d.checkButton(ID_SCALED, node->dataType == T_SCALED_INT ? 1 : 0);
    // A block that takes its matrices from a file may not have read them yet; loading them now
    // lets showCounts give real numbers.
    if ((r->flags & LINEAR_FROM_FILE) && !r->A && node->name) loadStateSpaceMatrices(node);
    if (!(r->flags & LINEAR_FROM_FILE))
        state.mode = ID_POLYNOMIAL;
    else
        state.mode = endsWithMat(fileName(node)) ? ID_MAT_FILE : ID_M_FILE;
    d.checkRadioButton(ID_POLYNOMIAL, ID_MAT_FILE, state.mode);
    d.checkButton(ID_SHOW_METHOD, (r->flags & LINEAR_SHOW_METHOD) || (r->options & LINEAR_OPT_N) ? 1 : 0);
    d.checkButton(ID_TAPPED, (r->options & LINEAR_OPT_TAPPED) ? 1 : 0);
    d.checkButton(ID_POLES_ZEROS, (r->options & LINEAR_OPT_POLES_ZEROS) ? 1 : 0);
    // The same rule as in finishOk: a stored word size outside 1 to 32 is shown as 16.
    int word = r->coeffWord >= 1 && r->coeffWord <= 32 ? r->coeffWord : 16;
    d.comboReset(ID_RADIX);
    d.comboReset(ID_WORD);
    fillDlgComboNumbers(d.window(), ID_RADIX, 0, 32, std::clamp<int>(r->coeffRadix, 0, 32));
    fillDlgComboNumbers(d.window(), ID_WORD, 0, 32, word);
    d.enableItem(ID_IIR, node->kind == kKindTransferFunction);
    d.enableItem(ID_FIR, node->kind == kKindTransferFunction);
    // These three read the check boxes and state.mode, so they come after all of those are set.
    showDiscrete(d);
    showFixedPoint(d);
    showMode(d);
    d.selectAllText(ID_NUMERATOR);
}

int linearDialog(Node *node, int) {
    (void)templatesRegistered;
    // A node without a record opens no dialog and returns 0.
    if (!recordOf(node)) return 0;
    const char *name = node->kind == kKindStateSpace ? "State Space Properties"
                                                     : "Transfer Function Properties";
    return int(runBlockDialog(name, xferFuncDlg, 0));
}

intptr_t samplingRateDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    switch (message) {
    case WM_INITDIALOG:
        // lParam points at the caller's double. It is kept as user data because later messages do
        // not carry it, and the double is written only after an accepted OK.
        d->setUserData(lParam);
        d->setItemText(ID_RATE, number(*reinterpret_cast<double *>(lParam)));
        d->selectAllText(ID_RATE);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            double v = 0;
            if (readDlgDouble(*d, ID_RATE, &v) == FieldRead::Refused) return 1;
            // The negated test also refuses a NaN, for which both comparisons are false. Returning
            // without end leaves the dialog open for another try.
            if (!(v >= 1e-300 && v <= 1e300)) {
                mBox(MB_OK, "The sampling rate must lie between 1e-300 and 1e300.");
                d->setFocusItem(ID_RATE);
                return 1;
            }
            *reinterpret_cast<double *>(d->userData()) = v;
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

// Both kinds share linearDialog, which picks the title by kind. Like the templates, they are
// registered while static objects are initialised.
const bool dialogsRegistered = (registerBlockDialog(kKindTransferFunction, linearDialog),
                                registerBlockDialog(kKindStateSpace, linearDialog), true);

}  // namespace

extern "C" intptr_t xferFuncDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    Node *node = getDlgNode();
    if (!d || !node || !recordOf(node)) return 0;
    // The node is looked up for each message, so the helpers always work on the one the dialog now
    // belongs to.
    state.node = node;
    switch (message) {
    case WM_INITDIALOG:
        initDialog(*d);
        return 0;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam);
        switch (id) {
        case ID_POLYNOMIAL:
        case ID_M_FILE:
        case ID_MAT_FILE:
            state.mode = id;
            setXferDialogMode(id);
            d->checkRadioButton(ID_POLYNOMIAL, ID_MAT_FILE, id);
            showMode(*d);
            return 1;
        case ID_POLES_ZEROS:
            showMode(*d);
            return 1;
        case ID_SCALED:
            showFixedPoint(*d);
            return 1;
        case ID_DISCRETE:
            showDiscrete(*d);
            return 1;
        case ID_SELECT_FILE:
            if (browseNodeFile(window, node)) {
                // The chosen file's extension sets the mode, whichever file button was checked
                // before. The matrices are loaded at once so that showMode can give their counts.
                state.mode = endsWithMat(fileName(node)) ? ID_MAT_FILE : ID_M_FILE;
                d->checkRadioButton(ID_POLYNOMIAL, ID_MAT_FILE, state.mode);
                if (fileExists(fileName(node).c_str())) loadStateSpaceMatrices(node);
                showMode(*d);
            }
            return 1;
        case ID_BROWSE_DATA:
            viewFileInNotepad(fileName(node).c_str());
            return 1;
        case ID_CONVERT:
            convert(*d);
            return 1;
        case ID_FIR:
            firFilter(*d);
            return 1;
        case ID_IIR:
            iirFilter(*d);
            return 1;
        case IDOK:
            finishOk(*d);
            return 1;
        }
        break;
    }
    }
    // Cancel, Help and the other messages not taken above go to the handling that block dialogs
    // share.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

int runSamplingRateDialog(TnWindow, double *rate) {
    (void)templatesRegistered;
    if (!rate) return 0;
    // The dialog edits a copy, so the caller's rate stays unchanged unless OK is accepted.
    double value = *rate;
    intptr_t result = runBlockDialog("Sampling Rate", samplingRateDlg,
                                     reinterpret_cast<intptr_t>(&value));
    if (result != IDOK) return 0;
    *rate = value;
    return 1;
}

// The body only names the two constants; their initialisers do the registering.
void registerLinearDialogs() {
    (void)dialogsRegistered;
    (void)templatesRegistered;
}
