// The "FIR Filter Properties" dialog the transfer-function dialog opens: a
// filter kind, a length and a sorted list of bands; "Calc Filter" runs the
// Parks-McClellan design and "Done" hands the coefficient texts back.
#include "tarnis32/dialogs/linear_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/engine/fir_design.h"
#include "tarnis32/engine/iir_filter_settings.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// Lets the user edit filter bands and turns them into coefficient texts. runFirFilterDialog puts
// the node in the file-wide work state, which the dialog procedure, the band helpers and the
// design step share, so one such dialog can run at a time. WM_INITDIALOG loads the bands from the
// block's record, the buttons edit work.bands, and calculate designs the filter and enables Done.
// Bands are in the user's unit while the dialog is open, but in Hz in the record and for the
// design.
constexpr int kHelp = 3;
enum : int {
    ID_LIST = 450,
    ID_START = 451,
    ID_END = 452,
    ID_WEIGHT = 453,
    ID_GAIN = 454,
    ID_ADD = 455,
    ID_DELETE = 456,
    ID_KIND = 457,
    ID_CHANGE = 458,
    ID_CALC = 459,
    ID_NUM = 354,
    ID_DEN = 355,
    ID_ORDER = 741,
    ID_FRAME = 1089,
};

// The band list is a list box, yet the code fills and reads it through the combo calls. The text
// of ID_FRAME is provisional: openDialog replaces it with the unit in use.
DlgTemplate firTemplate() {
    DlgTemplate t;
    t.name = "FIRFILTER";
    t.caption = "FIR Filter Properties";
    t.cx = 300;
    t.cy = 232;
    t.controls = {
        {-1, ControlClass::Static, "Order:", 8, 10, 30, 10},
        {ID_ORDER, ControlClass::Edit, "", 40, 8, 40, 13},
        {ID_KIND, ControlClass::ComboList, "", 90, 8, 100, 100},
        {ID_FRAME, ControlClass::GroupBox, "Band Specification (rad/sec)  ", 4, 26, 292, 114},
        {ID_LIST, ControlClass::ListBox, "", 10, 38, 280, 44},
        {-1, ControlClass::Static, "Start Freq:", 10, 88, 50, 10},
        {ID_START, ControlClass::Edit, "", 62, 86, 70, 13},
        {-1, ControlClass::Static, "End Freq:", 150, 88, 50, 10},
        {ID_END, ControlClass::Edit, "", 202, 86, 70, 13},
        {-1, ControlClass::Static, "Band Weight:", 10, 104, 50, 10},
        {ID_WEIGHT, ControlClass::Edit, "", 62, 102, 70, 13},
        {-1, ControlClass::Static, "Band Gain:", 150, 104, 50, 10},
        {ID_GAIN, ControlClass::Edit, "", 202, 102, 70, 13},
        {ID_ADD, ControlClass::Button, "&Add", 10, 120, 46, 14},
        {ID_DELETE, ControlClass::Button, "&Delete", 62, 120, 46, 14},
        {ID_CHANGE, ControlClass::Button, "Chan&ge", 114, 120, 46, 14},
        {-1, ControlClass::Static, "Num:", 10, 148, 30, 10},
        {ID_NUM, ControlClass::Edit, "", 42, 146, 250, 13, tn::ui::CS_READ_ONLY},
        {-1, ControlClass::Static, "Den:", 10, 164, 30, 10},
        {ID_DEN, ControlClass::Edit, "", 42, 162, 250, 13, tn::ui::CS_READ_ONLY},
        {ID_CALC, ControlClass::Button, "Calc &Filter", 8, 188, 56, 14},
        {IDOK, ControlClass::Button, "&Done", 8, 210, 46, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "&Cancel", 60, 210, 46, 14},
        {kHelp, ControlClass::Button, "&Help", 112, 210, 46, 14},
    };
    return t;
}

// Runs during static initialization, so the template is known by name before runBlockDialog asks
// for it.
const bool templateRegistered = tn::ui::registerDialogTemplate(firTemplate());

// An entry's position is its kind number: the combo selection goes unchanged to designFirFilter
// and into the record. Reordering would change the meaning of stored blocks, and a new entry also
// needs the range check in openDialog widened.
const char *const kKinds[] = {"FIR Filter", "Differentiator", "Hilbert Transform"};

struct Work {
    Node *node = nullptr;
    FirHandoff *handoff = nullptr;
    std::vector<FirBand> bands; // in the user's unit; an end of -1 is "inf"
    bool designed = false;
};
// Outlives the dialog: runFirFilterDialog clears the two pointers afterwards, while bands and
// designed are reset in openDialog.
Work work;

LinearBlockRecord *recordOf(Node *node) {
    return node ? static_cast<LinearBlockRecord *>(node->typeRecord) : nullptr;
}

// Trailing blanks come off so that no padding ends up in the edit fields or the tabbed rows.
std::string number10(double v) {
    std::string text = formatNumber10(v);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string rowText(const FirBand &b) {
    return number10(b.start) + "\t" + (b.end == -1 ? std::string("inf") : number10(b.end)) +
           "\t" + number10(b.weight) + "\t" + number10(b.gain);
}

// Rebuilds the whole list from work.bands, so row index and band index stay equal; the handlers
// index the vector with the list selection. A select out of range, such as -1 for an empty list,
// selects nothing.
void listBands(DlgHandle &d, int select) {
    d.comboReset(ID_LIST);
    for (const FirBand &b : work.bands)
        d.comboAdd(ID_LIST, rowText(b));
    if (select >= 0 && select < int(work.bands.size())) d.comboSetSelection(ID_LIST, select);
}

// An open end is shown as 0, which readBand turns back into -1; a shown -1 would be refused there
// as negative.
void showBand(DlgHandle &d, const FirBand &b) {
    d.setItemText(ID_START, number10(b.start));
    d.setItemText(ID_END, b.end == -1 ? "0" : number10(b.end));
    d.setItemText(ID_WEIGHT, number10(b.weight));
    d.setItemText(ID_GAIN, number10(b.gain));
}

double value(DlgHandle &d, int id) { return C_expression(d.itemText(id).c_str()); }

// The edited band after the checks, or false with the message shown.
bool readBand(DlgHandle &d, FirBand *out) {
    FirBand b;
    b.start = value(d, ID_START);
    b.end = value(d, ID_END);
    b.weight = value(d, ID_WEIGHT);
    b.gain = value(d, ID_GAIN);
    // The negated comparisons also refuse NaN. The test comes before 0 is turned into -1, so a
    // typed -1 is refused and does not pass as an open end.
    if (!(b.end >= 0) || !(b.start >= 0)) {
        sysWarnMsg("Frequencies must be positive");
        return false;
    }
    LinearBlockRecord *r = recordOf(work.node);
    double T = work.handoff && work.handoff->sampleTime > 0 ? work.handoff->sampleTime
                                                             : (r && r->delay > 0 ? r->delay : 1);
    double toHz = isHertz ? 1.0 : 1.0 / (2 * M_PI);
    // Compares cycles per sample with one half. With T = 0.01 the limit is 50 Hz, or about 314.16
    // when the user's unit is rad/sec.
    for (double f : {b.end, b.start})
        if (f * toHz * T > 0.5) {
            sysWarnMsg("Frequency must be < Nyquist Frequency (%g Hz)", 1 / (2 * T));
            return false;
        }
    if (!(b.weight > 0)) {
        sysWarnMsg(" Band Weight must be > 0");
        return false;
    }
    if (!(b.gain >= 0)) {
        sysWarnMsg(" Band Gain must be >= 0");
        return false;
    }
    // From here on -1 means no upper end, so the order test below has to skip it. Start 10 with
    // end 0 gives an open band from 10, while start 10 with end 10 is refused.
    if (b.end == 0) b.end = -1;
    if (b.end != -1 && !(b.end > b.start)) {
        sysWarnMsg("End Frequency must be > start");
        return false;
    }
    *out = b;
    return true;
}

// Keeps the bands ordered by start, which gapsOk relies on when it compares neighbours. A band
// with an equal start goes after the existing one: 10 put into 0, 10, 20 lands at index 2. The
// index is taken before the insert, which invalidates the iterator.
int insertSorted(const FirBand &b) {
    auto at = std::upper_bound(work.bands.begin(), work.bands.end(), b,
                               [](const FirBand &x, const FirBand &y) { return x.start < y.start; });
    int index = int(at - work.bands.begin());
    work.bands.insert(at, b);
    return index;
}

// A negative index, as for no selection, counts as the first kind.
int kindOf(DlgHandle &d) { return std::max(0, d.comboSelection(ID_KIND)); }

// Each band must end strictly before the next one starts: 0 to 10 followed by 10 to 20 is refused.
// An open end is accepted only on the last band.
bool gapsOk() {
    for (size_t i = 0; i < work.bands.size(); ++i) {
        const FirBand &b = work.bands[i];
        bool last = i + 1 == work.bands.size();
        if (last && b.end == -1) return true;
        bool bad = b.end != -1 ? !(b.end > b.start) : false;
        // An open end before the last band counts as 1e300, so an ordinary next start fails the
        // test.
        if (!last && !(work.bands[i + 1].start > (b.end == -1 ? 1e300 : b.end))) bad = true;
        if (bad) {
            sysWarnMsg("Insufficient gap between band %d end and band %d start frequency",
                       int(i + 1), int(i + 2));
            return false;
        }
    }
    return true;
}

void calculate(DlgHandle &d) {
    // The cast drops the fraction: 5.9 gives order 5, and 4.9 is refused as 4.
    int order = int(value(d, ID_ORDER));
    int kind = kindOf(d);
    if (order <= 4) {
        sysWarnMsg("Filter Order must > 4");
        return;
    }
    if (kind == FIR_FILTER && work.bands.size() < 2) {
        sysWarnMsg("Filter requires at least 2 bands");
        return;
    }
    if (kind != FIR_FILTER && work.bands.size() != 1) {
        sysWarnMsg("Only One Band for Differentiator or Hilbert Transform");
        return;
    }
    if (!gapsOk()) return;
    // The design gets a converted copy; scaling work.bands itself would change the listed values,
    // and again on each further calculation.
    std::vector<FirBand> hz = work.bands;
    double toHz = isHertz ? 1.0 : 1.0 / (2 * M_PI);
    for (FirBand &b : hz) {
        b.start *= toHz;
        if (b.end != -1) b.end *= toHz;
    }
    double T = work.handoff && work.handoff->sampleTime > 0 ? work.handoff->sampleTime : 1.0;
    const char *text = designFirFilter(int(hz.size()), order, hz.data(), kind, 1, T);
    // A null result leaves the shown coefficients and work.designed as they were.
    if (!text) return;
    d.setItemText(ID_NUM, text);
    // Both texts come in one buffer: the numerator, its zero byte, then the denominator.
    d.setItemText(ID_DEN, text + std::strlen(text) + 1);
    work.designed = true;
    d.enableItem(IDOK, true);
}

// Writes the table that openDialog reads back: four doubles a row, in the order start, end,
// weight, gain. Without bands the table pointer becomes null and the row count 0.
void storeBands(LinearBlockRecord *r, int order, int kind) {
    r->analysisInts[FILTER_INT_ORDER] = order;
    r->analysisInts[FILTER_INT_FIR_KIND] = kind;
    r->analysisInts[FILTER_INT_BAND] = FILTER_BAND_FIR;
    double *table = nullptr;
    int rows = int(work.bands.size());
    if (rows > 0) {
        table = static_cast<double *>(galloc(unsigned(rows) * 4u * unsigned(sizeof(double))));
        double scale = isHertz ? 1.0 : 1.0 / (2 * M_PI); // kept in Hz
        for (int i = 0; i < rows; ++i) {
            const FirBand &b = work.bands[size_t(i)];
            table[4 * i] = b.start * scale;
            // The -1 mark must not be scaled, or openDialog would not recognise it. A finite end
            // of 10 rad/sec is kept as about 1.5915 Hz.
            table[4 * i + 1] = b.end == -1 ? -1 : b.end * scale;
            table[4 * i + 2] = b.weight;
            table[4 * i + 3] = b.gain;
        }
    }
    gfreeIfSet(r->analysisTable);
    r->analysisTable = table;
    r->analysisRows = rows;
}

void openDialog(DlgHandle &d) {
    LinearBlockRecord *r = recordOf(work.node);
    d.setItemText(ID_FRAME, isHertz ? "Band Specification (Hz)  " : "Band Specification (rad/sec)  ");
    work.bands.clear();
    work.designed = false;
    double scale = isHertz ? 1.0 : 2 * M_PI;
    // Rows are limited by the stored count and by the size of the allocation: a 64-byte table
    // holds two rows of 32 bytes, even if analysisRows says 3.
    int held = r->analysisTable ? int(size_t(gsize(r->analysisTable)) / (4 * sizeof(double))) : 0;
    for (int i = 0; i < std::min(r->analysisRows, held); ++i) {
        const double *row = r->analysisTable + 4 * i;
        FirBand b;
        b.start = row[0] * scale;
        b.end = row[1] == -1 ? -1 : row[1] * scale;
        b.weight = row[2];
        b.gain = row[3];
        work.bands.push_back(b);
    }
    double T = work.handoff && work.handoff->sampleTime > 0 ? work.handoff->sampleTime : 1.0;
    // showBand below needs a first band, so an empty list gets one from 0 to a tenth of the
    // Nyquist frequency: T = 0.01 gives 5 Hz, or about 31.4 rad/sec. Weight and gain keep the
    // defaults of FirBand.
    if (work.bands.empty()) {
        FirBand b;
        b.start = 0;
        b.end = 0.1 / (2 * T) * scale;
        work.bands.push_back(b);
    }
    // At least 5, as calculate refuses 4 and below.
    int order = std::max(5, int(r->analysisInts[0]));
    d.setItemUInt(ID_ORDER, unsigned(order));
    d.comboReset(ID_KIND);
    for (const char *k : kKinds)
        d.comboAdd(ID_KIND, k);
    int kind = r->analysisInts[1];
    d.comboSetSelection(ID_KIND, kind >= 0 && kind <= 2 ? kind : 0);
    listBands(d, 0);
    showBand(d, work.bands[0]);
    d.enableItem(IDOK, false);
}

intptr_t firFilterDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    // openDialog and storeBands use the record without a check of their own, so this test has to
    // come first.
    if (!d || !recordOf(work.node)) return 0;
    switch (message) {
    case WM_INITDIALOG:
        work.handoff = reinterpret_cast<FirHandoff *>(lParam);
        openDialog(*d);
        return 0;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam);
        int selected = d->comboSelection(ID_LIST);
        switch (id) {
        case ID_LIST:
            if (selected >= 0 && selected < int(work.bands.size()))
                showBand(*d, work.bands[size_t(selected)]);
            return 1;
        case ID_ADD: {
            FirBand b;
            if (!readBand(*d, &b)) return 1;
            if (kindOf(*d) != FIR_FILTER && !work.bands.empty()) {
                sysWarnMsg("Only One Band for Differentiator or Hilbert Transform");
                return 1;
            }
            listBands(*d, insertSorted(b));
            return 1;
        }
        case ID_DELETE:
            if (selected >= 0 && selected < int(work.bands.size())) {
                work.bands.erase(work.bands.begin() + selected);
                // Selects the row that moved up into the gap, or else the new last row: deleting
                // index 2 of three selects 1. An emptied list gives -1 and no selection.
                listBands(*d, std::min(selected, int(work.bands.size()) - 1));
            }
            return 1;
        case ID_CHANGE: {
            FirBand b;
            // readBand runs before the erase, so a refused edit leaves the old band in place. The
            // band goes back in through insertSorted because a new start may change its row.
            if (selected < 0 || selected >= int(work.bands.size()) || !readBand(*d, &b)) return 1;
            work.bands.erase(work.bands.begin() + selected);
            listBands(*d, insertSorted(b));
            return 1;
        }
        case ID_CALC:
            calculate(*d);
            return 1;
        case IDOK:
            // Without a design there are no coefficients to hand back; the command is consumed and
            // the dialog stays open.
            if (!work.designed) return 1;
            if (work.handoff) {
                work.handoff->numerator = d->itemText(ID_NUM);
                work.handoff->denominator = d->itemText(ID_DEN);
            }
            storeBands(recordOf(work.node), int(value(*d, ID_ORDER)), kindOf(*d));
            d->end(IDOK);
            return 1;
        }
        break;
    }
    }
    return blockDialogTail(*d, message, wParam, work.node, kHelp);
}

}  // namespace

// Gives 1 only when the dialog ended with IDOK, after the texts were put into the handoff. A
// missing record or handoff gives 0 without opening the dialog.
int runFirFilterDialog(Node *node, FirHandoff *handoff) {
    (void)templateRegistered;
    if (!recordOf(node) || !handoff) return 0;
    work.node = node;
    intptr_t result =
        runBlockDialog("FIRFILTER", firFilterDlg, reinterpret_cast<intptr_t>(handoff));
    work.node = nullptr;
    work.handoff = nullptr;
    return result == IDOK ? 1 : 0;
}
