// "Histogram Properties": the bin range and count, the height of the value
// axis, both axis labels, autoscaling, the out-of-range bars and the title.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/model/display_fields.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// Edits a histogram block's settings through its field table. histogramDialog keeps a
// HistogramWork on its stack and passes its address to the dialog, whose procedure holds it as
// user data for later messages. OK reads the controls into a copy of the record, copies the
// accepted values back, names the block after the title and resets the histogram if the binning
// changed. The template and the dialog are both registered during static initialization.
constexpr int KIND_HISTOGRAM = 6;
constexpr int kHelp = 3;
constexpr size_t kTitleMax = 63;

DlgTemplate histogramTemplate() {
    DlgTemplate t;
    t.name = "histogramDlgRes";
    t.caption = "Histogram Properties";
    t.cx = 226;
    t.cy = 150;
    t.controls = {
        {-1, ControlClass::Static, "Title:", 8, 10, 60, 10},
        {HISTOGRAM_TITLE, ControlClass::Edit, "", 72, 8, 146, 12},
        {-1, ControlClass::Static, "Min Bin:", 8, 28, 60, 10},
        {HISTOGRAM_MIN_BIN, ControlClass::Edit, "", 72, 26, 50, 12},
        {-1, ControlClass::Static, "Max Bin:", 130, 28, 36, 10},
        {HISTOGRAM_MAX_BIN, ControlClass::Edit, "", 168, 26, 50, 12},
        {-1, ControlClass::Static, "Bin Count:", 8, 46, 60, 10},
        {HISTOGRAM_BIN_COUNT, ControlClass::Edit, "", 72, 44, 50, 12},
        {-1, ControlClass::Static, "Max Bin Height:", 8, 64, 60, 10},
        {HISTOGRAM_MAX_HEIGHT, ControlClass::Edit, "", 72, 62, 50, 12},
        {HISTOGRAM_AUTOSCALE, ControlClass::CheckBox, "Autoscale", 130, 63, 88, 10},
        {-1, ControlClass::Static, "Horizontal Label:", 8, 82, 60, 10},
        {HISTOGRAM_HORIZONTAL_LABEL, ControlClass::Edit, "", 72, 80, 146, 12},
        {-1, ControlClass::Static, "Vertical Label:", 8, 100, 60, 10},
        {HISTOGRAM_VERTICAL_LABEL, ControlClass::Edit, "", 72, 98, 146, 12},
        {HISTOGRAM_OUT_OF_RANGE, ControlClass::CheckBox, "Show Out-of-Range Data", 8, 116, 120, 10},
    };
    tn::ui::addOkCancelHelp(t, 32, 132, kHelp);
    return t;
}

const bool templateRegistered = (tn::ui::registerDialogTemplate(histogramTemplate()), true);

// What the dialog remembers of the record it opened on.
struct HistogramWork {
    Node *node = nullptr;
    HistogramRecord *record = nullptr;
    // The binning as it was on opening; OK compares the record with it to decide on a reset.
    int32_t binCount = 0;
    double binLow = 0, binHigh = 0;
};

HistogramWork *workOf(DlgHandle &d) {
    return reinterpret_cast<HistogramWork *>(d.userData());
}

} // namespace

extern "C" intptr_t histogramDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // Must come before workOf, which reads this user data. A message that finds no work or no
    // record is answered with 0 just below.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    HistogramWork *w = workOf(*d);
    if (!w || !w->record) return 0;
    HistogramRecord *r = w->record;
    const DlgFieldDesc *table = getHistogramSettings(w->node);
    switch (message) {
    case WM_INITDIALOG:
        setDlgFields(window, table, r);
        d->setItemText(HISTOGRAM_TITLE, w->node->name ? w->node->name : "");
        w->binCount = r->binCount;
        w->binLow = r->binLow;
        w->binHigh = r->binHigh;
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            // Read into a copy: a refused field leaves the block as it was.
            HistogramRecord edited;
            std::memcpy(&edited, r, sizeof edited);
            // A positive result means at least one field was refused; the dialog stays open and r
            // is unchanged.
            if (getDlgFields(window, table, &edited) > 0) return 1;
            copyDlgFieldValues(table, r, &edited);
            // The title is the block's name, not a field of the record, so it is stored apart from
            // the table. Text beyond 63 bytes is cut off.
            std::string title = d->itemText(HISTOGRAM_TITLE).substr(0, kTitleMax);
            setNodeName(w->node, title.c_str());
            // Has to follow the copy, when r holds the new values. Going from 10 to 20 bins resets
            // the histogram; a changed label alone does not.
            if (r->binCount != w->binCount || r->binLow != w->binLow || r->binHigh != w->binHigh)
                resetHistogram(w->node);
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, w->node, kHelp);
}

namespace {

int histogramDialog(Node *node, int) {
    (void)templateRegistered;
    // Without a record or a field table there is nothing to edit, and 0 is returned without
    // opening the dialog.
    auto *record = static_cast<HistogramRecord *>(node->typeRecord);
    if (!record || !getHistogramSettings(node)) return 0;
    // Can live on the stack because runBlockDialog returns the result only once the dialog has
    // ended.
    HistogramWork work;
    work.node = node;
    work.record = record;
    return int(runBlockDialog("histogramDlgRes", histogramDlgProc, reinterpret_cast<intptr_t>(&work)));
}

const bool dialogRegistered = (registerBlockDialog(KIND_HISTOGRAM, histogramDialog), true);

} // namespace

// Does no work when called; a reference to it makes the linker take this object from a static
// library, and with it the registrations above.
void registerHistogramDialog() {
    (void)dialogRegistered;
}
