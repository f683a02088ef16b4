// The "IIR Filter Properties" dialog the transfer-function dialog opens: a
// method, a band type and either the order or the attenuation targets;
// "Calc Filter" checks those targets and designs, "Done" hands a design
// that passed back to the transfer-function dialog.
#include "tarnis32/dialogs/linear_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/engine/iir_design.h"
#include "tarnis32/engine/iir_filter_settings.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 3;
enum : int {
    ID_NUM = 354,
    ID_DEN = 355,
    ID_METHOD = 700,
    ID_BAND = 701,
    ID_CALC = 702,
    // These two ids, like the ripple and epsilon choices below, are the stored setting values
    // themselves. That lets specMethod and rippleChoice be compared with control ids or passed to
    // checkRadioButton without any mapping between the two.
    ID_ATTEN_SPEC = FILTER_SPEC_ATTENUATION,
    ID_ORDER_SPEC = FILTER_SPEC_ORDER,
    ID_ATTEN_LABEL = 725,
    ID_ORDER = 741,
    ID_RIPPLE = 743,
    ID_EPSILON = 745,
    ID_LOW_ATTEN = 810,
    ID_HIGH_ATTEN_FREQ = 816,
    ID_FRAME = 817,
    ID_LOW_CUTOFF = 819,
    ID_HIGH_CUTOFF = 820,
    ID_LOW_ATTEN_FREQ = 821,
    ID_DECIBELS = 910,
    ID_GAIN = 1010,
    ID_HIGH_ATTEN = 1011,
    ID_RIPPLE_CHOICE = FILTER_CHOICE_RIPPLE,
    ID_EPSILON_CHOICE = FILTER_CHOICE_EPSILON,
};

// Builds the layout under the name that runIirFilterDialog passes to runBlockDialog, so the two
// strings must stay equal. Labels whose text changes at run time, such as the frame and the
// attenuation label, carry real ids, while fixed labels use -1. CS_GROUP on "Attenuation" and on
// "Ripple:" starts a new radio group, which keeps the two pairs of radio buttons independent of
// each other.
DlgTemplate iirTemplate() {
    DlgTemplate t;
    t.name = "analogFilterDlg";
    t.caption = "IIR Filter Properties";
    t.cx = 300;
    t.cy = 262;
    t.controls = {
        {-1, ControlClass::Static, "Method:", 8, 10, 34, 10},
        {ID_METHOD, ControlClass::ComboList, "", 44, 8, 96, 100},
        {-1, ControlClass::Static, "Band:", 152, 10, 26, 10},
        {ID_BAND, ControlClass::ComboList, "", 180, 8, 96, 100},
        {ID_ATTEN_SPEC, ControlClass::Radio, "Attenuation", 8, 28, 60, 10, tn::ui::CS_GROUP},
        {ID_ORDER_SPEC, ControlClass::Radio, "Order", 72, 28, 40, 10},
        {-1, ControlClass::Static, "Order:", 120, 28, 28, 10},
        {ID_ORDER, ControlClass::Edit, "", 150, 26, 40, 13},
        {ID_DECIBELS, ControlClass::CheckBox, "Decibels", 204, 28, 60, 10},
        {-1, ControlClass::Static, "Pass-Band Gain:", 8, 46, 60, 10},
        {ID_GAIN, ControlClass::Edit, "", 72, 44, 60, 13},
        {ID_FRAME, ControlClass::GroupBox, "Frequency Specifications (rads/sec)", 4, 62, 292, 72},
        {-1, ControlClass::Static, "Low", 100, 74, 60, 10},
        {-1, ControlClass::Static, "High", 170, 74, 60, 10},
        {-1, ControlClass::Static, "Cutoff Frequency:", 10, 88, 86, 10},
        {ID_LOW_CUTOFF, ControlClass::Edit, "", 100, 86, 64, 13},
        {ID_HIGH_CUTOFF, ControlClass::Edit, "", 170, 86, 64, 13},
        {-1, ControlClass::Static, "Attenuation Frequency:", 10, 104, 86, 10},
        {ID_LOW_ATTEN_FREQ, ControlClass::Edit, "", 100, 102, 64, 13},
        {ID_HIGH_ATTEN_FREQ, ControlClass::Edit, "", 170, 102, 64, 13},
        {ID_ATTEN_LABEL, ControlClass::Static, "Attenuation:", 10, 120, 86, 10},
        {ID_LOW_ATTEN, ControlClass::Edit, "", 100, 118, 64, 13},
        {ID_HIGH_ATTEN, ControlClass::Edit, "", 170, 118, 64, 13},
        {ID_RIPPLE_CHOICE, ControlClass::Radio, "Ripple:", 8, 144, 60, 10, tn::ui::CS_GROUP},
        {ID_EPSILON_CHOICE, ControlClass::Radio, "Epsilon:", 150, 144, 44, 10},
        {ID_RIPPLE, ControlClass::Edit, "", 72, 142, 64, 13},
        {ID_EPSILON, ControlClass::Edit, "", 196, 142, 64, 13},
        {-1, ControlClass::Static, "Num:", 8, 166, 24, 10},
        {ID_NUM, ControlClass::Edit, "", 34, 164, 258, 13, tn::ui::CS_READ_ONLY},
        {-1, ControlClass::Static, "Den:", 8, 182, 24, 10},
        {ID_DEN, ControlClass::Edit, "", 34, 180, 258, 13, tn::ui::CS_READ_ONLY},
        {ID_CALC, ControlClass::Button, "Calc &Filter", 8, 206, 56, 14},
        {IDOK, ControlClass::Button, "&Done", 8, 240, 46, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "&Cancel", 60, 240, 46, 14},
        {kHelp, ControlClass::Button, "&Help", 112, 240, 46, 14},
    };
    return t;
}

// Registers the layout during static initialisation, before any dialog can be asked for.
const bool templateRegistered = tn::ui::registerDialogTemplate(iirTemplate());

// The position in each list is the value stored and compared with the IIR_ constants, as in
// method(d) == IIR_BESSEL, so the order here must match those constants. The nullptr ends the
// list. A new entry also needs the count of 4 raised in the clampIndex calls.
const char *const kMethods[] = {"Butterworth", "Bessel", "Chebyshev", "Inverse Chebyshev", nullptr};
const char *const kBands[] = {"Low Pass", "High Pass", "Band Pass", "Band Stop", nullptr};

// What the dialog edits: the record's filter settings, copied in at opening
// and back only when Done hands a design over (Cancel changes nothing).
struct IirSpec {
    // The field table reaches these members by byte offset, so a member's type has to agree with
    // its field kind: double for DLG_FIELD_DOUBLE, int32_t for the combo and UINT kinds. Changing
    // a type here without its table row would make the transfer read or write the wrong bytes.
    double gain;
    int32_t method;
    int32_t band;
    int32_t specMethod;
    double highCutoff, highAttenFreq, highAtten, lowCutoff, lowAttenFreq, lowAtten;
    double epsilon, ripple;
    int32_t rippleChoice;
};

// Builds one table row from a control id and the member's offset in IirSpec; extra carries the
// string list for a combo and 0 for the other kinds.
#define TN_IIR_FIELD(kind, id, member, extra) \
    {kind, {0, 0, 0}, id, int32_t(offsetof(IirSpec, member)), intptr_t(extra)}
// One table drives both directions: setDlgFields fills the controls from an IirSpec and
// getDlgFields reads them back. The two radio buttons of a pair share one member, which holds the
// id of the chosen button. The order and the decibels box are not listed; they are handled by hand
// because the order is rounded and range-checked as it is read. The all-zero row ends the table.
const DlgFieldDesc kFields[] = {
    TN_IIR_FIELD(DLG_FIELD_COMBO, ID_METHOD, method, kMethods),
    TN_IIR_FIELD(DLG_FIELD_COMBO, ID_BAND, band, kBands),
    TN_IIR_FIELD(DLG_FIELD_UINT, ID_ATTEN_SPEC, specMethod, 0),
    TN_IIR_FIELD(DLG_FIELD_UINT, ID_ORDER_SPEC, specMethod, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_GAIN, gain, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_HIGH_CUTOFF, highCutoff, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_HIGH_ATTEN_FREQ, highAttenFreq, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_HIGH_ATTEN, highAtten, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_LOW_CUTOFF, lowCutoff, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_LOW_ATTEN_FREQ, lowAttenFreq, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_LOW_ATTEN, lowAtten, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_EPSILON, epsilon, 0),
    TN_IIR_FIELD(DLG_FIELD_DOUBLE, ID_RIPPLE, ripple, 0),
    TN_IIR_FIELD(DLG_FIELD_UINT, ID_RIPPLE_CHOICE, rippleChoice, 0),
    TN_IIR_FIELD(DLG_FIELD_UINT, ID_EPSILON_CHOICE, rippleChoice, 0),
    {0, {0, 0, 0}, 0, 0, 0},
};
#undef TN_IIR_FIELD

// State of the open dialog, shared by the functions below. There is one instance for the whole
// file, so two of these dialogs cannot be open at once. The order and the decibels flag live
// beside spec because the field table does not transfer them.
struct Work {
    Node *node = nullptr;
    IirHandoff *handoff = nullptr;
    IirSpec spec{};
    int order = 1;
    bool decibels = false;
    bool designed = false; // a design passed its checks since the dialog opened
    // The last combination checkOrder judged. The -1 values match no corrected order, control id
    // or band index, so the first check after opening is not skipped.
    struct {
        int order = -1, specMethod = -1, band = -1;
    } lastOrderCheck;
};
Work work;

LinearBlockRecord *recordOf(Node *node) {
    return node ? static_cast<LinearBlockRecord *>(node->typeRecord) : nullptr;
}

// Maps anything outside 0..count-1 to 0. With a count of 4, both -1 (no selection) and 4 become 0,
// the first entry, so the result can index the lists above.
int clampIndex(int v, int count) { return v >= 0 && v < count ? v : 0; }

// Copies the record's settings into work and repairs values the dialog could not show: an unknown
// method or band becomes the first entry, an unknown kind of target becomes "Order", an unknown
// ripple choice becomes "Epsilon", and an order below 1 becomes 1.
void loadSpec(const LinearBlockRecord &r) {
    IirSpec &s = work.spec;
    s.gain = r.gain;
    s.method = clampIndex(r.analysisInts[FILTER_INT_METHOD], 4);
    s.band = clampIndex(r.analysisInts[FILTER_INT_BAND], 4);
    s.specMethod = r.iirSpecMethod == FILTER_SPEC_ATTENUATION ? FILTER_SPEC_ATTENUATION : FILTER_SPEC_ORDER;
    s.highCutoff = r.analysisReals[FILTER_HIGH_CUTOFF];
    s.highAttenFreq = r.analysisReals[FILTER_HIGH_ATTEN_FREQ];
    s.highAtten = r.analysisReals[FILTER_HIGH_ATTEN];
    s.lowCutoff = r.analysisReals[FILTER_LOW_CUTOFF];
    s.lowAttenFreq = r.analysisReals[FILTER_LOW_ATTEN_FREQ];
    s.lowAtten = r.analysisReals[FILTER_LOW_ATTEN];
    s.epsilon = r.iirEpsilon;
    s.ripple = r.iirRipple;
    s.rippleChoice = r.iirRippleChoice == FILTER_CHOICE_RIPPLE ? FILTER_CHOICE_RIPPLE : FILTER_CHOICE_EPSILON;
    work.order = std::max(1, int(r.analysisInts[FILTER_INT_ORDER]));
    work.decibels = r.iirDecibels != 0;
}

// The counterpart of loadSpec, called by done after a successful design. The gain is not written
// to the record here; it goes back to the caller as text in the handoff. The hertz flag is stored
// together with the frequencies because their numbers mean nothing without the unit they were
// entered in.
void storeSpec(LinearBlockRecord *r, bool hertz) {
    const IirSpec &s = work.spec;
    r->analysisInts[FILTER_INT_METHOD] = s.method;
    r->analysisInts[FILTER_INT_BAND] = s.band;
    r->analysisInts[FILTER_INT_ORDER] = work.order;
    r->iirSpecMethod = s.specMethod;
    r->analysisReals[FILTER_HIGH_CUTOFF] = s.highCutoff;
    r->analysisReals[FILTER_HIGH_ATTEN_FREQ] = s.highAttenFreq;
    r->analysisReals[FILTER_HIGH_ATTEN] = s.highAtten;
    r->analysisReals[FILTER_LOW_CUTOFF] = s.lowCutoff;
    r->analysisReals[FILTER_LOW_ATTEN_FREQ] = s.lowAttenFreq;
    r->analysisReals[FILTER_LOW_ATTEN] = s.lowAtten;
    r->iirEpsilon = s.epsilon;
    r->iirRipple = s.ripple;
    r->iirRippleChoice = s.rippleChoice;
    r->iirDecibels = work.decibels ? 1 : 0;
    if (hertz)
        r->options |= LINEAR_OPT_H;
    else
        r->options &= uint8_t(~LINEAR_OPT_H);
}

// This and the next three helpers read the controls rather than work.spec, which is not refreshed
// until calculate runs and so can lag behind what the user has just picked.
int method(DlgHandle &d) { return clampIndex(d.comboSelection(ID_METHOD), 4); }
int band(DlgHandle &d) { return clampIndex(d.comboSelection(ID_BAND), 4); }
bool byOrder(DlgHandle &d) { return d.buttonState(ID_ORDER_SPEC) == 1; }
bool twoEdged(int b) { return b == IIR_BAND_PASS || b == IIR_BAND_STOP; }

// Sets the texts that depend on the decibels box, the frequency unit and the method. Inverse
// Chebyshev renames the "Attenuation" target to "Ripple"; the id and the stored value stay the
// same.
void showLabels(DlgHandle &d) {
    bool db = d.buttonState(ID_DECIBELS) == 1;
    d.setItemText(ID_ATTEN_LABEL, db ? "Attenuation (dB):" : "Attenuation:");
    d.setItemText(ID_RIPPLE_CHOICE, db ? "Ripple (dB):" : "Ripple:");
    d.setItemText(ID_FRAME, isHertz ? "Frequency Specifications (Hz)"
                                    : "Frequency Specifications (rads/sec)");
    d.setItemText(ID_ATTEN_SPEC, method(d) == IIR_INVERSE_CHEBYSHEV ? "Ripple" : "Attenuation");
}

// The controls that apply to the chosen method, band and kind of target.
void showEnabled(DlgHandle &d) {
    // Bessel can be designed by order alone, so its radio button is forced before byOrder is read;
    // the enabling below then works from the corrected choice.
    int m = method(d), b = band(d);
    if (m == IIR_BESSEL) d.checkRadioButton(ID_ATTEN_SPEC, ID_ORDER_SPEC, ID_ORDER_SPEC);
    d.enableItem(ID_ATTEN_SPEC, m != IIR_BESSEL);
    bool order = byOrder(d);
    d.enableItem(ID_ORDER, order);
    d.enableItem(ID_DECIBELS, m == IIR_CHEBYSHEV || !order);
    d.enableItem(ID_GAIN, m == IIR_CHEBYSHEV || !order);
    // Low pass uses the low column, high pass the high column, and the two-edged bands use both.
    bool low = b == IIR_LOW_PASS || twoEdged(b), high = b == IIR_HIGH_PASS || twoEdged(b);
    d.enableItem(ID_LOW_CUTOFF, low);
    d.enableItem(ID_HIGH_CUTOFF, high);
    // Inverse Chebyshev needs its attenuation targets even when the order is given; Butterworth
    // and Chebyshev need them only without an order. checkFrequencies and checkSpecification
    // follow the same split, so a change here has to be made there too.
    bool atten = m == IIR_INVERSE_CHEBYSHEV || (!order && (m == IIR_BUTTERWORTH || m == IIR_CHEBYSHEV));
    d.enableItem(ID_LOW_ATTEN_FREQ, atten && low);
    d.enableItem(ID_LOW_ATTEN, atten && low);
    d.enableItem(ID_HIGH_ATTEN_FREQ, atten && high);
    d.enableItem(ID_HIGH_ATTEN, atten && high);
    bool ripple = m == IIR_CHEBYSHEV || (m == IIR_INVERSE_CHEBYSHEV && !order);
    d.enableItem(ID_RIPPLE_CHOICE, ripple);
    d.enableItem(ID_EPSILON_CHOICE, ripple);
    // While ripple does not apply, both buttons are cleared. When it applies again, neither is
    // set, and the last choice comes back from work.spec.rippleChoice. An existing choice is left
    // alone.
    if (ripple) {
        if (d.buttonState(ID_RIPPLE_CHOICE) != 1 && d.buttonState(ID_EPSILON_CHOICE) != 1)
            d.checkRadioButton(ID_RIPPLE_CHOICE, ID_EPSILON_CHOICE, work.spec.rippleChoice);
    } else {
        d.checkButton(ID_RIPPLE_CHOICE, 0);
        d.checkButton(ID_EPSILON_CHOICE, 0);
    }
    // These read the buttons just set above, so they have to come after that block. Only the edit
    // next to the chosen button accepts input.
    d.enableItem(ID_RIPPLE, ripple && d.buttonState(ID_RIPPLE_CHOICE) == 1);
    d.enableItem(ID_EPSILON, ripple && d.buttonState(ID_EPSILON_CHOICE) == 1);
    showLabels(d);
}

// Shows the message, puts the user in the offending field with its text selected, and returns
// false so that a caller can write "return refuse(...)". In checkFrequencies that false converts
// to a width of 0. The text goes through "%s" so that a percent sign in it is not taken as a
// format.
bool refuse(DlgHandle &d, int id, const char *text) {
    sysWarnMsg("%s", text);
    d.setFocusItem(id);
    d.selectAllText(id);
    return false;
}

// The order typed, rounded; 0 when the text is no number.
bool readOrder(DlgHandle &d, int *order) {
    // lround rounds halves away from zero, so 2.5 gives 3. The clamp to -1000..1000 keeps the
    // value well inside int, and an order below 1 is left for the callers to reject.
    double v = 0;
    if (readDlgDouble(d, ID_ORDER, &v) == FieldRead::Refused) return false;
    *order = std::isfinite(v) ? int(std::clamp(std::lround(v), -1000L, 1000L)) : 0;
    return true;
}

// The order rules as the user leaves the field: at least 1, even for the
// two-edged bands given by order. The same combination is judged once.
void checkOrder(DlgHandle &d) {
    int order = 0;
    if (!readOrder(d, &order)) return;
    int spec = byOrder(d) ? ID_ORDER_SPEC : ID_ATTEN_SPEC, b = band(d);
    auto &last = work.lastOrderCheck;
    // The corrected order is what gets remembered below, so leaving the field again after a
    // correction stays silent until the order, the kind of target or the band changes.
    if (last.order == order && last.specMethod == spec && last.band == b) return;
    if (order < 1) {
        sysWarnMsg("Filter Order must be >= 1");
        order = 1;
        d.setItemUInt(ID_ORDER, 1);
    } else if (spec == ID_ORDER_SPEC && twoEdged(b) && order % 2) {
        sysWarnMsg("Filter Order for BandPass/BandStop must be even");
        order = std::max(2, order - 1);
        d.setItemUInt(ID_ORDER, unsigned(order));
    }
    last.order = order;
    last.specMethod = spec;
    last.band = b;
}

void checkGain(DlgHandle &d) {
    double v = 0;
    if (readDlgDouble(d, ID_GAIN, &v) == FieldRead::Refused) return;
    // Written as a negation so that a NaN is refused along with zero and negative values. This
    // check repairs the field as the user leaves it; calculate tests the gain again and refuses
    // instead.
    if (!(v > 0)) {
        sysWarnMsg("Gain must be > 0");
        d.setItemText(ID_GAIN, "1");
        d.setFocusItem(ID_GAIN);
    }
}

// The frequency checks: the transition width, or 0 with the message shown.
double checkFrequencies(DlgHandle &d, double T, bool discrete) {
    // Not a const reference: besides checking, this function may change lowAtten, the attenuation
    // that calculate passes to the design.
    IirSpec &s = work.spec;
    double scale = getFrequencyScale();
    // With a given order, the attenuation frequencies play no part, except for inverse Chebyshev,
    // so the checks can stop after the cutoffs.
    bool early = s.specMethod == ID_ORDER_SPEC && s.method != IIR_INVERSE_CHEBYSHEV;
    // A design of a given order does not use the width; any positive one runs it.
    constexpr double kUnused = 1;
    auto belowNyquist = [&](double f, int id) {
        // f * scale * T is the angle advanced per sample, which must stay below pi. With a scale
        // of 2*pi and T = 0.01, a frequency of 50 gives exactly pi and is refused, matching the 50
        // Hz in the message. Continuous designs skip the test.
        if (discrete && f * scale * T >= M_PI) {
            sysWarnMsg("Frequency must be < Nyquist Frequency (%g Hz)", 1 / (2 * T));
            d.setFocusItem(id);
            return false;
        }
        return true;
    };
    auto positive = [&](double f, int id) {
        return f > 0 || refuse(d, id, "Cutoff Frequency must be > 0");
    };
    switch (s.band) {
    // For low pass the transition runs upwards from the cutoff: a cutoff of 10 and an attenuation
    // frequency of 15 give a width of 5. High pass mirrors this below its cutoff.
    case IIR_LOW_PASS:
        if (!positive(s.lowCutoff, ID_LOW_CUTOFF) || !belowNyquist(s.lowCutoff, ID_LOW_CUTOFF)) return 0;
        if (early) return kUnused;
        if (!(s.lowAttenFreq > s.lowCutoff))
            return refuse(d, ID_LOW_ATTEN_FREQ,
                          "Attenuation Frequency for LowPass must be higher than the Cutoff frequency");
        if (!belowNyquist(s.lowAttenFreq, ID_LOW_ATTEN_FREQ)) return 0;
        return s.lowAttenFreq - s.lowCutoff;
    case IIR_HIGH_PASS:
        if (!positive(s.highCutoff, ID_HIGH_CUTOFF) || !belowNyquist(s.highCutoff, ID_HIGH_CUTOFF))
            return 0;
        if (early) return kUnused;
        if (!(s.highAttenFreq < s.highCutoff))
            return refuse(d, ID_HIGH_ATTEN_FREQ, "Attenuation Frequency for HighPass must be < Cutoff");
        if (!belowNyquist(s.highAttenFreq, ID_HIGH_ATTEN_FREQ)) return 0;
        // The design reads the low attenuation field.
        s.lowAtten = s.highAtten;
        return s.highCutoff - s.highAttenFreq;
    default: {
        // Both two-edged bands come here. The cutoffs are checked for sign, Nyquist limit and
        // order before the early return, so a design by order still gets a valid pair.
        if (!positive(s.lowCutoff, ID_LOW_CUTOFF) || !belowNyquist(s.lowCutoff, ID_LOW_CUTOFF) ||
            !positive(s.highCutoff, ID_HIGH_CUTOFF) || !belowNyquist(s.highCutoff, ID_HIGH_CUTOFF))
            return 0;
        if (!(s.lowCutoff < s.highCutoff))
            return refuse(d, ID_LOW_CUTOFF, "Low Cutoff Frequency must be < high");
        if (early) return kUnused;
        if (!(s.lowAttenFreq < s.highAttenFreq))
            return refuse(d, ID_LOW_ATTEN_FREQ, "Low Attenuation Frequency must be < high");
        double fl = s.lowCutoff, fh = s.highCutoff, al = s.lowAttenFreq, ah = s.highAttenFreq;
        if (s.band == IIR_BAND_PASS && !(al < fl && fh < ah))
            return refuse(d, ID_LOW_ATTEN_FREQ,
                          "Cutoff Frequencies for bandpass lie between Attenuation frequencies");
        if (s.band == IIR_BAND_STOP && !(fl < al && ah < fh))
            return refuse(d, ID_LOW_ATTEN_FREQ,
                          "Attenuation Frequencies for BandStop must be outside Cutoff frequencies");
        if (!belowNyquist(al, ID_LOW_ATTEN_FREQ) || !belowNyquist(ah, ID_HIGH_ATTEN_FREQ)) return 0;
        // The design takes one width and one attenuation, both for the low edge. The upper edge's
        // demand is therefore carried over to the low edge by the ratio of the two relative
        // transition widths.
        double Al = std::fabs(s.lowAtten), Ah = std::fabs(s.highAtten);
        double m = s.band == IIR_BAND_PASS ? (Ah - 1) * (fl / al - 1) / (ah / fh - 1)
                                           : (Ah - 1) * (al / fl - 1) / (fh / ah - 1);
        // Raises the low attenuation when the upper edge asks for more. Band pass with cutoffs 10
        // and 20, attenuation frequencies 5 and 40 and a high attenuation of 11 gives m = 10 * 1 /
        // 1 = 10, so a low attenuation of 6 becomes 11. The isfinite test skips the case of a zero
        // attenuation frequency, where the division gives infinity.
        if (std::isfinite(m) && m > Al - 1) s.lowAtten = m + 1;
        return s.band == IIR_BAND_PASS ? fl - al : al - fl;
    }
    }
}

// The checks of the order, the attenuations and the ripple or epsilon.
bool checkSpecification(DlgHandle &d) {
    const IirSpec &s = work.spec;
    bool order = s.specMethod == ID_ORDER_SPEC;
    // Tested again here because checkOrder runs as the order field loses focus: typing 3 for a low
    // pass and then switching to Band Pass leaves the 3 unjudged.
    if (order && twoEdged(s.band) && work.order % 2)
        return refuse(d, ID_ORDER, "Filter Order for BandPass must be even");
    bool db = work.decibels;
    if (!order || s.method == IIR_INVERSE_CHEBYSHEV) {
        const char *atLeast = db ? "Attenuation must be > 0 dB" : "Attenuation must be > 1";
        // The attenuation is a ratio above 1 in linear form and a positive number in decibels, so
        // "no attenuation" is 1 in one and 0 in the other.
        double floor = db ? 0 : 1;
        bool low = s.band != IIR_HIGH_PASS, high = s.band != IIR_LOW_PASS;
        if (low && !(s.lowAtten > floor)) return refuse(d, ID_LOW_ATTEN, atLeast);
        if (high && !(s.highAtten > floor)) return refuse(d, ID_HIGH_ATTEN, atLeast);
    }
    // Ripple matters for Chebyshev, and for inverse Chebyshev without a given order; other designs
    // are done here.
    if (!(s.method == IIR_CHEBYSHEV || (s.method == IIR_INVERSE_CHEBYSHEV && !order))) return true;
    bool epsilonGiven = s.rippleChoice == ID_EPSILON_CHOICE;
    if (epsilonGiven) {
        if (!(s.epsilon > 0)) return refuse(d, ID_EPSILON, " Epsilon must be > 0 ");
    } else if (db) {
        if (!(s.ripple > 0)) return refuse(d, ID_RIPPLE, "Ripple must be > 0 dB");
    } else {
        if (!(s.ripple > 0)) return refuse(d, ID_RIPPLE, "Ripple must be > 0");
        if (!(s.ripple < s.gain)) return refuse(d, ID_RIPPLE, "Ripple must be < PassBand gain");
    }
    // Chebyshev by order has no attenuation target to compare the ripple with.
    if (s.method == IIR_CHEBYSHEV && order) return true;
    double e = s.epsilon;
    if (!epsilonGiven) {
        // c is the lowest pass-band level relative to the gain, and epsilon follows from 1 /
        // sqrt(1 + e*e) = c. With a gain of 1 and a linear ripple of 0.2, c is 0.8 and e is
        // sqrt(1.5625 - 1) = 0.75. The earlier ripple < gain test keeps c above zero.
        double c = db ? std::pow(10.0, -std::fabs(s.ripple) / 20) : (s.gain - s.ripple) / s.gain;
        e = std::sqrt(1 / (c * c) - 1);
    }
    // For two edges the weaker attenuation is the harder one to keep apart from the ripple, so it
    // is the one compared.
    double A = s.band == IIR_LOW_PASS    ? s.lowAtten
               : s.band == IIR_HIGH_PASS ? s.highAtten
                                         : std::min(s.lowAtten, s.highAtten);
    // The pass-band level must stay above the stop-band level. Continuing with e = 0.75, level is
    // 0.8, so a linear attenuation of 1.25 or less (1 / 1.25 = 0.8) is refused.
    double level = 1 / std::sqrt(1 + e * e);
    bool fails = db ? level <= std::pow(10.0, -A / 20) : 1 / A >= level;
    if (fails) return refuse(d, s.rippleChoice == ID_EPSILON_CHOICE ? ID_EPSILON : ID_RIPPLE,
                             "Ripple must be < Attenuation");
    return true;
}

// Reads the controls, checks and designs; true when the design passed and
// its texts are shown.
bool calculate(DlgHandle &d) {
    // The fields are read into a copy, so a field or an order that cannot be read leaves work as
    // it was.
    IirSpec s = work.spec;
    if (getDlgFields(d.window(), kFields, &s) > 0) return false;
    int order = work.order;
    if (!readOrder(d, &order)) return false;
    work.spec = s;
    work.order = order;
    work.decibels = d.buttonState(ID_DECIBELS) == 1;
    // The order path is also forced here, so the checks below do not depend on the state of the
    // radio buttons for Bessel.
    if (work.spec.method == IIR_BESSEL) work.spec.specMethod = ID_ORDER_SPEC;
    if (work.spec.specMethod == ID_ORDER_SPEC && order < 1) {
        d.setItemUInt(ID_ORDER, 1);
        work.order = 1;
        return refuse(d, ID_ORDER, "Filter Order must be >= 1");
    }
    if (!(work.spec.gain > 0)) return refuse(d, ID_GAIN, "Gain must be > 0");
    bool discrete = work.handoff && work.handoff->discrete;
    // A missing or non-positive sample time falls back to 1, which keeps the Nyquist message free
    // of a division by zero.
    double T = work.handoff && work.handoff->sampleTime > 0 ? work.handoff->sampleTime : 1;
    // Has to run before checkSpecification and before the request is filled, because it may copy
    // or raise lowAtten, which both of them read.
    double width = checkFrequencies(d, T, discrete);
    if (!(width > 0)) return false;
    if (!checkSpecification(d)) return false;

    IirFilterRequest request;
    // Ripple, epsilon and order go to the design by address so that it can replace them. Working
    // on locals means a failed design leaves the values in work.spec and work.order unchanged.
    double ripple = work.spec.ripple, epsilon = work.spec.epsilon;
    int designOrder = work.order;
    request.method = work.spec.method;
    request.bandType = work.spec.band;
    request.lowCutoff = work.spec.lowCutoff;
    request.highCutoff = work.spec.highCutoff;
    request.width = width;
    request.attenuation = work.spec.lowAtten;
    request.ripple = &ripple;
    request.epsilon = &epsilon;
    request.order = &designOrder;
    request.orderGiven = work.spec.specMethod == ID_ORDER_SPEC;
    request.frequencyScale = getFrequencyScale();
    request.epsilonGiven = work.spec.rippleChoice == ID_EPSILON_CHOICE;
    request.decibels = work.decibels;
    // The entered pass-band gain is the reference of a linear ripple; the
    // design itself is normalised and the block's gain scales it.
    request.gain = work.spec.gain;
    request.discrete = discrete;
    request.sampleTime = T;
    const char *text = designIirFilter(request);
    if (!text) return false;
    d.setItemText(ID_NUM, text);
    // The design returns two strings in one buffer, the denominator starting right after the
    // numerator's terminating zero.
    d.setItemText(ID_DEN, text + std::strlen(text) + 1);
    // A value of -1 after the design means there is nothing to show, and the entered value stays.
    // The same holds for the ripple below.
    if (epsilon != -1) {
        work.spec.epsilon = epsilon;
        setDlgItemDouble(d.window(), ID_EPSILON, epsilon);
    }
    if (ripple != -1) {
        work.spec.ripple = ripple;
        setDlgItemDouble(d.window(), ID_RIPPLE, ripple);
    }
    work.order = designOrder;
    d.setItemUInt(ID_ORDER, unsigned(designOrder));
    work.designed = true;
    return true;
}

void openDialog(DlgHandle &d) {
    LinearBlockRecord *r = recordOf(work.node);
    LinearBlockRecord copy = *r;
    // Defaults and unit conversion on a copy: the record changes only on Done.
    applyIirDefaults(&copy, isHertz != 0);
    convertIirUnits(&copy, isHertz != 0);
    loadSpec(copy);
    work.designed = false;
    work.lastOrderCheck = {};
    setDlgFields(d.window(), kFields, &work.spec);
    d.setItemUInt(ID_ORDER, unsigned(work.order));
    d.checkButton(ID_DECIBELS, work.decibels ? 1 : 0);
    // Comes after the fields are filled, since it decides from the controls' current state.
    showEnabled(d);
    d.setFocusItem(ID_ORDER);
    d.selectAllText(ID_ORDER);
}

void done(DlgHandle &d) {
    // Only a design made from what the fields now say is handed over.
    if (!calculate(d)) return;
    if (work.handoff) {
        work.handoff->numerator = d.itemText(ID_NUM);
        work.handoff->denominator = d.itemText(ID_DEN);
        // The trailing blanks of the formatted number are cut so that the caller gets the bare
        // figure.
        std::string gain = formatNumber10(work.spec.gain);
        while (!gain.empty() && gain.back() == ' ')
            gain.pop_back();
        work.handoff->gain = gain;
    }
    storeSpec(recordOf(work.node), isHertz != 0);
    d.end(IDOK);
}

intptr_t iirFilterDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    // Messages are ignored until a block with a record is set, which is why runIirFilterDialog
    // assigns work.node before it opens the dialog.
    if (!d || !recordOf(work.node)) return 0;
    switch (message) {
    case WM_INITDIALOG:
        work.handoff = reinterpret_cast<IirHandoff *>(lParam);
        openDialog(*d);
        // By the Win32 convention, 0 leaves the focus where openDialog put it, on the order field.
        return 0;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam), code = TN_HIWORD(wParam);
        switch (id) {
        case ID_METHOD:
        case ID_BAND:
            if (code == CBN_SELCHANGE) showEnabled(*d);
            return 1;
        case ID_ATTEN_SPEC:
        case ID_ORDER_SPEC:
        case ID_RIPPLE_CHOICE:
        case ID_EPSILON_CHOICE:
            // Remembered at once, because showEnabled clears both buttons when ripple stops
            // applying and restores the choice from here later.
            if (id == ID_RIPPLE_CHOICE || id == ID_EPSILON_CHOICE) work.spec.rippleChoice = id;
            showEnabled(*d);
            return 1;
        case ID_DECIBELS:
            showLabels(*d);
            return 1;
        case ID_ORDER:
            if (code == EN_KILLFOCUS) checkOrder(*d);
            return 1;
        case ID_GAIN:
            if (code == EN_KILLFOCUS) checkGain(*d);
            return 1;
        case ID_CALC:
            calculate(*d);
            return 1;
        case IDOK:
            done(*d);
            return 1;
        }
        break;
    }
    }
    // Commands without a case above, Cancel and Help among them, end up here together with the
    // other messages.
    return blockDialogTail(*d, message, wParam, work.node, kHelp);
}

} // namespace

int runIirFilterDialog(Node *node, IirHandoff *handoff) {
    (void)templateRegistered;
    if (!recordOf(node) || !handoff) return 0;
    // The pointers are borrowed for the duration of the dialog and cleared afterwards, so that no
    // later message reaches a node or handoff the caller has since released.
    work.node = node;
    intptr_t result = runBlockDialog("analogFilterDlg", iirFilterDlg, reinterpret_cast<intptr_t>(handoff));
    work.node = nullptr;
    work.handoff = nullptr;
    return result == IDOK ? 1 : 0;
}
