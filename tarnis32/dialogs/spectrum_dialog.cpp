// "Spectrum Display Properties": the range, the colour sections the bars are
// stacked from, the background, the grid, peaks, the enable tab and smooth
// drawing of a spectrumDisplay block.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// Edits the properties of a spectrum display block in a modal dialog that works on a copy of the
// block's settings. The edit function finds the node's record, puts a work struct on its stack and
// passes its address to the dialog procedure, which fills the controls from the record. Section
// ends, colours and the section count change only the copy, while the range, grid step and check
// boxes are read from their controls at OK. The record is written only after every check has
// passed, so Cancel or a refused OK leaves it as it was. Two static initialisers register the
// template and the edit function.
constexpr int KIND_SPECTRUM = 123;
constexpr int kHelp = 9;
enum : int {
    ID_UPPER = 1589,
    ID_LOWER = 1685,
    ID_SECTIONS = 1686,
    ID_SECTION = 1682,
    ID_SECTION_END = 1683,
    ID_SECTION_COLOR = 1684,
    ID_SECTION_SWATCH = 1696,
    ID_BACKGROUND = 1687,
    ID_BACKGROUND_SWATCH = 1688,
    ID_GRID = 1689,
    ID_GRID_STEP = 1690,
    ID_GRID_COLOR = 1691,
    ID_GRID_SWATCH = 1697,
    ID_PEAKS = 1692,
    ID_TRIGGER = 1698,
    ID_SMOOTH = 1699,
};
// Sizes the working array and bounds the section count. The dialog also copies this many entries
// from and to the record, so the record's own array must hold at least as many.
constexpr int kMaxSections = 8;

// Both texts are formatted by the same call, which passes a section number and then a bound. This
// one uses only the number, and the surplus argument is ignored.
const char *const kSectionNegative =
    "Section upper ends must increase and stay between 0 and 1\n Thus, the upper end for the section %d must be non negative";
const char *const kSectionNotBelow =
    "Section upper ends must increase and stay between 0 and 1\n Thus, the upper end for the section %d must be less than %g";
const char *const kBadGridStep = "Grid step must be between 0 and 1";

// Text and decoration controls have the id -1 because nothing looks them up; the others need the
// ids that the dialog procedure switches on.
DlgTemplate spectrumTemplate() {
    DlgTemplate t;
    // The edit function opens the dialog as "#500", so the two numbers must change together.
    t.number = 500;
    t.caption = "Spectrum Display Properties";
    t.cx = 262;
    t.cy = 226;
    t.controls = {
        {-1, ControlClass::Static, "Upper Limit", 8, 10, 66, 10},
        {ID_UPPER, ControlClass::Edit, "", 76, 8, 50, 12},
        {-1, ControlClass::Static, "Lower Limit", 8, 28, 66, 10},
        {ID_LOWER, ControlClass::Edit, "", 76, 26, 50, 12},
        {-1, ControlClass::Static, "Number of Sections", 8, 46, 66, 10},
        {ID_SECTIONS, ControlClass::Edit, "", 76, 44, 50, 12},
        {-1, ControlClass::GroupBox, "Section :", 134, 2, 120, 72},
        {ID_SECTION, ControlClass::ComboList, "", 142, 16, 40, 60},
        {-1, ControlClass::Static, "Upper End", 142, 36, 44, 10},
        {ID_SECTION_END, ControlClass::Edit, "", 190, 34, 56, 12},
        {ID_SECTION_COLOR, ControlClass::Button, "Color...", 142, 54, 50, 14},
        {ID_SECTION_SWATCH, ControlClass::Picture, "", 198, 54, 24, 14},
        {-1, ControlClass::Static,
         "Section upper end has to be provided as a fraction (i.e. value from 0 to 1) of full scale between the upper and "
         "lower limits",
         8, 78, 246, 18},
        {ID_BACKGROUND, ControlClass::Button, "Background Color...", 8, 100, 84, 14},
        {ID_BACKGROUND_SWATCH, ControlClass::Picture, "", 98, 100, 24, 14},
        {-1, ControlClass::GroupBox, "Grid", 4, 120, 254, 56},
        {ID_GRID, ControlClass::CheckBox, "Show", 12, 134, 40, 10},
        {-1, ControlClass::Static, "Step", 60, 134, 20, 10},
        {ID_GRID_STEP, ControlClass::Edit, "", 82, 132, 50, 12},
        {ID_GRID_COLOR, ControlClass::Button, "Color...", 142, 131, 50, 14},
        {ID_GRID_SWATCH, ControlClass::Picture, "", 198, 131, 24, 14},
        {-1, ControlClass::Static, "Grid step is a fraction of full scale between the upper and lower limits", 12, 152,
         240, 18},
        {ID_PEAKS, ControlClass::CheckBox, "Show Peaks", 8, 184, 70, 10},
        {ID_TRIGGER, ControlClass::CheckBox, "External Trigger", 84, 184, 80, 10},
        {ID_SMOOTH, ControlClass::CheckBox, "Smooth Drawing", 170, 184, 80, 10},
        {IDOK, ControlClass::Button, "OK", 48, 204, 50, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 106, 204, 50, 14},
        {kHelp, ControlClass::Button, "&Help", 164, 204, 50, 14},
    };
    return t;
}

// The comma expression runs the registration for its side effect during static initialisation and
// leaves true as the value.
const bool templateRegistered = (tn::ui::registerDialogTemplate(spectrumTemplate()), true);

// What the dialog edits before OK stores it.
struct SpectrumWork {
    Node *node = nullptr;
    SpectrumDisplayRecord *record = nullptr;
    // Stays within 1 to kMaxSections, so index count - 1 can be used without a check.
    int count = 1;
    // Entries from count on are not shown, but they are copied in from the record and written back
    // at OK.
    SpectrumSection sections[kMaxSections] = {};
    // Index from 0 of the section whose end is in the Upper End edit. Storing that edit writes to
    // this entry, so the index and the edit's text have to change together.
    int current = 0;
    COLORREF background = 0, gridColor = 0;
    bool messageUp = false; // a refusal's box is up: leaving a field stores nothing
};

SpectrumWork *workOf(DlgHandle &d) {
    return reinterpret_cast<SpectrumWork *>(d.userData());
}

// Six significant digits are shown: a third appears as 0.333333. Leaving the Upper End edit
// evaluates this shown text, not the number it came from.
std::string gText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Replaces the text of the Upper End edit, so a caller that wants to keep what was typed must
// store it first. An index out of range is clamped: with three sections, 5 shows the third.
void showSection(DlgHandle &d, SpectrumWork &w, int i) {
    w.current = std::clamp(i, 0, w.count - 1);
    d.comboSetSelection(ID_SECTION, w.current);
    d.setItemText(ID_SECTION_END, gText(w.sections[w.current].fraction));
    d.setItemColor(ID_SECTION_SWATCH, w.sections[w.current].color);
}

// Rebuilds the list with numbers from 1, while the selection and the array count from 0. It always
// goes back to the first section, so the current index is valid even after the count has shrunk.
void fillSections(DlgHandle &d, SpectrumWork &w) {
    d.comboReset(ID_SECTION);
    for (int i = 1; i <= w.count; ++i)
        d.comboAdd(ID_SECTION, std::to_string(i));
    showSection(d, w, 0);
}

// The Upper End edit into the shown section; false when it was refused.
bool storeSectionEnd(DlgHandle &d, SpectrumWork &w) {
    if (w.messageUp) return false;
    double v;
    w.messageUp = true;
    // The read can put up a box, which takes the focus from the edit and so brings in a focus
    // message; the flag set around the call makes that message do nothing.
    FieldRead read = readDlgDouble(d, ID_SECTION_END, &v);
    w.messageUp = false;
    if (read == FieldRead::Refused) return false;
    // v has a value to use only when the read reports Stored. Any other result that is not a
    // refusal keeps the old end and counts as success.
    if (read == FieldRead::Stored) w.sections[w.current].fraction = v;
    return true;
}

// Leaving the Upper End edit: a text that evaluates is stored; one that
// does not waits for OK or the next section, which say so (no box while
// the focus moves, Cancel included).
void leaveSectionEnd(DlgHandle &d, SpectrumWork &w) {
    if (w.messageUp) return;
    std::string text = d.itemText(ID_SECTION_END);
    if (text.size() > 63) text.resize(63); // as number fields are read
    if (isParamMatrixExpression(text.c_str())) return;
    // The error state is cleared first so that the test after the evaluation sees only errors from
    // this text.
    resetCintError();
    double v = C_expression(text.c_str());
    if (!cintHasError()) w.sections[w.current].fraction = v;
}

// The Number of Sections edit, clamped to 1..8; sections added take the
// colour and end of the last one before them. A text that is no number
// keeps the count.
void applySectionCount(DlgHandle &d, SpectrumWork &w) {
    std::string text = d.itemText(ID_SECTIONS);
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(text.c_str(), &end, 10);
    bool number = end != text.c_str() && errno == 0;
    // Trailing blanks are skipped, so "3 " counts as 3, while "3x" stops at the x and keeps the
    // old count.
    while (number && (*end == ' ' || *end == '\t'))
        ++end;
    if (!number || *end != 0) n = w.count;
    n = std::clamp<long>(n, 1, kMaxSections);
    // w.count is still the old count here, so each new section copies the old last one. Going from
    // 2 to 4 gives the third and fourth the second's colour and end. A smaller count leaves the
    // loop idle and the cut entries in the array.
    for (int i = w.count; i < int(n); ++i)
        w.sections[i].color = w.sections[w.count - 1].color, w.sections[i].fraction = w.sections[w.count - 1].fraction;
    w.count = int(n);
    // Writes back the count in use, so a typed 12 turns into 8. The text then equals the count,
    // and the callers' comparison does not apply it again.
    d.setItemText(ID_SECTIONS, std::to_string(w.count));
    fillSections(d, w);
}

void enableGrid(DlgHandle &d) {
    bool on = d.buttonState(ID_GRID) != 0;
    for (int id : {ID_GRID_STEP, ID_GRID_COLOR, ID_GRID_SWATCH})
        d.enableItem(id, on);
}

// Shows the message, then brings up the section at index select with its end marked for retyping.
// The number in the text counts from 1, but select counts from 0.
void refuseSection(DlgHandle &d, SpectrumWork &w, int select, const char *format, int number, double bound) {
    char text[256];
    std::snprintf(text, sizeof text, format, number, bound);
    w.messageUp = true;
    appServices().messageBox(text, "", MB_OK | MB_ICONEXCLAMATION);
    w.messageUp = false;
    showSection(d, w, select);
    d.selectAllText(ID_SECTION_END);
}

// The checks of OK; true when the dialog may close.
bool checkSections(DlgHandle &d, SpectrumWork &w) {
    // The last section always reaches full scale, whatever was typed for it. As the loop then goes
    // down from 1 and lets no end exceed the one above it, no separate test against 1 is needed.
    w.sections[w.count - 1].fraction = 1.0;
    for (int i = w.count - 1; i >= 1; --i) {
        const double higher = w.sections[i].fraction, lower = w.sections[i - 1].fraction;
        if (!(higher >= 0)) {
            refuseSection(d, w, i - 1, kSectionNegative, i + 1, 0);
            return false;
        }
        // With ends 0.8, 0.5 and 1, the pair 1 and 0.5 passes, then 0.5 and 0.8 fails: the text
        // names section 1 and the bound 0.5. Equal ends pass. The negated comparisons also refuse
        // a NaN.
        if (!(higher >= lower)) {
            refuseSection(d, w, i - 1, kSectionNotBelow, i, higher);
            return false;
        }
    }
    // The first section's end has no pair below it, but may not be negative either.
    if (!(w.sections[0].fraction >= 0)) {
        refuseSection(d, w, 0, kSectionNegative, 1, 0);
        return false;
    }
    return true;
}

// Picks into a local copy, so any result but 1 leaves both the colour and its swatch alone.
bool pickColour(TnWindow window, DlgHandle &d, COLORREF *colour, int swatch) {
    uint32_t c = *colour;
    if (runDialogColorPicker(window, &c) != 1) return false;
    *colour = c;
    d.setItemColor(swatch, c);
    return true;
}

} // namespace

extern "C" intptr_t spectrumPropDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // The work struct's address arrives with this message and must be stored before it is read
    // back below. Messages that come earlier find no struct and return 0.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    SpectrumWork *w = workOf(*d);
    if (!w || !w->record) return 0;
    SpectrumDisplayRecord *r = w->record;
    switch (message) {
    case WM_INITDIALOG:
        // A stored count of 0 becomes 1 and one above 8 becomes 8, which the indexing by count - 1
        // relies on.
        w->count = std::clamp<int>(r->sectionCount, 1, kMaxSections);
        std::copy(r->sections, r->sections + kMaxSections, w->sections);
        w->background = r->background;
        w->gridColor = r->gridColor;
        d->setItemText(ID_UPPER, gText(r->upper));
        d->setItemText(ID_LOWER, gText(r->lower));
        d->setItemText(ID_SECTIONS, std::to_string(w->count));
        d->setItemText(ID_GRID_STEP, gText(r->gridStep));
        d->checkButton(ID_GRID, (r->flags & SPECTRUM_GRID) ? 1 : 0);
        d->checkButton(ID_PEAKS, (r->flags & SPECTRUM_PEAKS) ? 1 : 0);
        d->checkButton(ID_SMOOTH, (r->flags & SPECTRUM_SMOOTH) ? 1 : 0);
        d->checkButton(ID_TRIGGER, w->node->enableWart ? 1 : 0);
        d->setItemColor(ID_BACKGROUND_SWATCH, w->background);
        d->setItemColor(ID_GRID_SWATCH, w->gridColor);
        // Reads the Show box, so it has to come after the box has been set from the flags.
        enableGrid(*d);
        fillSections(*d, *w);
        return 0;
    case WM_COMMAND: {
        const int id = int(TN_LOWORD(wParam));
        const unsigned code = TN_HIWORD(wParam);
        switch (id) {
        case ID_SECTION:
            if (code == CBN_SELCHANGE) {
                // The list already shows the new choice, while w->current still names the section
                // the edit belongs to.
                int chosen = d->comboSelection(ID_SECTION);
                // The shown section's end first; a refused one stays shown.
                if (chosen < 0 || !storeSectionEnd(*d, *w))
                    d->comboSetSelection(ID_SECTION, w->current);
                else
                    showSection(*d, *w, chosen);
            }
            return 1;
        case ID_SECTION_END:
            if (code == EN_KILLFOCUS) leaveSectionEnd(*d, *w);
            return 1;
        case ID_SECTIONS:
            // The comparison keeps a mere pass through the field from rebuilding the list and
            // jumping back to the first section.
            if (code == EN_KILLFOCUS && !w->messageUp && d->itemText(ID_SECTIONS) != std::to_string(w->count))
                applySectionCount(*d, *w);
            return 1;
        case ID_SECTION_COLOR:
            pickColour(window, *d, &w->sections[w->current].color, ID_SECTION_SWATCH);
            return 1;
        case ID_BACKGROUND:
            pickColour(window, *d, &w->background, ID_BACKGROUND_SWATCH);
            return 1;
        case ID_GRID_COLOR:
            pickColour(window, *d, &w->gridColor, ID_GRID_SWATCH);
            return 1;
        case ID_GRID:
            enableGrid(*d);
            return 1;
        case IDOK: {
            // What was typed and not yet left counts as left.
            if (!storeSectionEnd(*d, *w)) return 1;
            if (d->itemText(ID_SECTIONS) != std::to_string(w->count)) applySectionCount(*d, *w);
            // Starting from the record's values means that a field whose read stores nothing keeps
            // its present setting.
            double upper = r->upper, lower = r->lower, step = r->gridStep;
            w->messageUp = true;
            // The chain stops at the first refusal, so the later fields are not read.
            bool read = readDlgDouble(*d, ID_UPPER, &upper) != FieldRead::Refused &&
                        readDlgDouble(*d, ID_LOWER, &lower) != FieldRead::Refused &&
                        readDlgDouble(*d, ID_GRID_STEP, &step) != FieldRead::Refused;
            w->messageUp = false;
            if (!read) return 1;
            if (!checkSections(*d, *w)) return 1;
            // A grid not shown keeps its step: only a shown grid's is checked.
            const bool gridShown = d->buttonState(ID_GRID) != 0;
            // With the grid off, a typed 3 gives way to the record's step, but a typed 0.2 is
            // still taken over.
            if (!gridShown && !(step >= 0 && step <= 1)) step = r->gridStep;
            if (!(step >= 0 && step <= 1)) {
                w->messageUp = true;
                appServices().messageBox(kBadGridStep, "", MB_OK | MB_ICONEXCLAMATION);
                w->messageUp = false;
                d->selectAllText(ID_GRID_STEP);
                return 1;
            }
            // Limits typed the wrong way round are accepted: upper 0 and lower 10 are stored as
            // upper 10 and lower 0.
            if (lower > upper) std::swap(lower, upper);
            // The first write to the record. Every refusal returns above this point, so the record
            // never holds half of an edit.
            r->upper = upper;
            r->lower = lower;
            r->sectionCount = uint8_t(w->count);
            for (int i = 0; i < kMaxSections; ++i) {
                r->sections[i].color = w->sections[i].color;
                r->sections[i].fraction = w->sections[i].fraction;
            }
            // Clears just the three bits this dialog has boxes for, so other flags in the byte
            // survive.
            uint8_t flags = r->flags & uint8_t(~(SPECTRUM_GRID | SPECTRUM_PEAKS | SPECTRUM_SMOOTH));
            if (d->buttonState(ID_GRID)) flags |= SPECTRUM_GRID;
            if (d->buttonState(ID_PEAKS)) flags |= SPECTRUM_PEAKS;
            if (d->buttonState(ID_SMOOTH)) flags |= SPECTRUM_SMOOTH;
            r->flags = flags;
            r->background = w->background;
            r->gridColor = w->gridColor;
            r->gridStep = step;
            // The enable tab belongs to the node and not to the record's flags, so it is changed
            // through these calls.
            if (d->buttonState(ID_TRIGGER))
                addEnableWart(w->node);
            else
                removeEnableWart(w->node);
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    }
    // Messages and commands not answered above end up here, among them Cancel and the Help button,
    // whose id is passed along.
    return blockDialogTail(*d, message, wParam, w->node, kHelp);
}

namespace {

// The cast relies on being called for a spectrum display node, which registering under that kind
// provides. A node without a record gives 0 and no dialog opens.
int editSpectrumDisplayProperties(Node *node, int) {
    (void)templateRegistered;
    auto *record = static_cast<SpectrumDisplayRecord *>(node->typeRecord);
    if (!record) return 0;
    SpectrumWork work;
    work.node = node;
    work.record = record;
    // The dialog holds a pointer to a local variable, so it must be finished when this call
    // returns.
    int result = int(runBlockDialog("#500", spectrumPropDlgProc, reinterpret_cast<intptr_t>(&work)));
    // Laid out again and repainted whether or not the dialog was accepted.
    restartSpectrumDisplay(node);
    // The update hook is optional and is called only when one is set.
    if (auto update = displayWindowHooks().update) update(node);
    return result;
}

const bool dialogRegistered = (registerBlockDialog(KIND_SPECTRUM, editSpectrumDisplayProperties), true);

} // namespace

// The registrations are done by the static initialisers. Calling this gives other code a reference
// to this object file, which keeps a linker from dropping it out of a static library.
void registerSpectrumDialog() {
    (void)dialogRegistered;
}
