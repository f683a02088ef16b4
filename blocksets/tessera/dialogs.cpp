/*
 * Registers the dialog templates of the Tessera blocks and runs them to edit values inside a
 * block's record. A run function fills a Running with pointers to the caller's values, runFor
 * places it in the shared variable running, and the dialog procedure loads its controls from there
 * on WM_INITDIALOG. The values are written back only on OK, after the typed numbers pass their
 * range check, so Cancel leaves the record as it was. registerDialogs has to come before the run
 * functions, since they find a template by its name.
 */
#include "blocksets/tessera/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessera {
namespace {

// Every template gives its Help button this id, and commonMessage relies on that to recognise it.
constexpr int kHelpButton = 9;
constexpr intptr_t kHelpByKeyword = 43521;

// The blocks whose dialog has just OK, Cancel and Help. registerDialogs builds a template for each
// entry, and its loop and string arrays are sized by a literal 5 that must follow this list.
const char *const kNoSettings[] = {"eigenvalues", "linearSolve", "matrixSize", "polyRoots", "vectorSort"};

// The dialog that runs (modal: one at a time).
struct Running {
    const char *menuName = nullptr;
    // These pointers lead into the caller's data, which must stay alive while the dialog is open.
    // A run function sets only those its procedure uses and leaves the others null.
    int32_t *number = nullptr;
    int32_t *second = nullptr;
    uint8_t *flags = nullptr;
    bool median = false;
} running;

void showHelp() {
    // A host older than version 70 gets no help request, yet commonMessage still counts the
    // message as handled.
    if (tarnisRequest(TRQ_GET_VERSION, nullptr, 0) >= 70)
        tarnisRequest(TRQ_SHOW_HELP, reinterpret_cast<void *>(kHelpByKeyword),
                      reinterpret_cast<intptr_t>(running.menuName));
}

// Help, F1 and Cancel, which every dialog answers alike; true when handled.
bool commonMessage(TnWindow dialog, unsigned message, uintptr_t wParam) {
    // F1 arrives as WM_HELP and the button as WM_COMMAND, and both lead to the same help topic,
    // chosen by the running block's menu name.
    if (message == WM_HELP || (message == WM_COMMAND && TN_LOWORD(wParam) == kHelpButton)) {
        showHelp();
        return true;
    }
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDCANCEL) {
        // Closing here without touching running's targets is what makes Cancel discard the edits.
        endDlg(dialog, IDCANCEL);
        return true;
    }
    return false;
}

// The integer in an edit box when it lies in low .. high; else a message
// and the focus back on the box.
bool rangedInteger(TnWindow dialog, int id, int low, int high, int32_t *out) {
    char text[64] = {};
    getDlgItemText(dialog, id, text, sizeof text);
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Trailing blanks are skipped so that "12 " is accepted, while "12a" still leaves a character
    // behind and is refused.
    while (end && *end == ' ')
        ++end;
    // A number too large for long comes back from strtol as its limit value and fails the range
    // test. A box with only blanks reads as 0 and is refused by the range too, because low is 1 in
    // every call here. On refusal *out keeps its old value.
    if (end == text || (end && *end) || value < low || value > high) {
        mBox(MB_OK | MB_ICONEXCLAMATION, "Please enter an integer between %d and %d.", low, high);
        setDlgItemFocus(dialog, id);
        selectDlgItemText(dialog, id);
        return false;
    }
    *out = int32_t(value);
    return true;
}

// The result must match a name registered in registerDialogs: "polyRoots" gives
// "TESSERA_polyRoots". The grid size dialogs depend on the same pattern for matrixIn and
// matrixConst.
std::string sharedTemplateName(const char *menuName) { return std::string("TESSERA_") + menuName; }

// Has no values to load or store, so OK merely closes the dialog.
intptr_t sharedProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) return 1;
    if (commonMessage(dialog, message, wParam)) return 1;
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

// Serves both meanSmooth and medianSmooth, whose templates share the control ids 1004 and 1006.
// The median flag decides whether the hint in 1006 shows and whether the typed window is adjusted
// by medianWindow.
intptr_t smoothProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemLong(dialog, 1004, *running.number);
        showDlgItem(dialog, 1006, running.median ? 1 : 0);
        setDlgItemFocus(dialog, 1004);
        selectDlgItemText(dialog, 1004);
        return 1;
    }
    if (commonMessage(dialog, message, wParam)) return 1;
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        int32_t window = 0;
        // Returning 1 without endDlg keeps the dialog open, so the user can correct the entry that
        // rangedInteger has just selected.
        if (!rangedInteger(dialog, 1004, 1, 32535, &window)) return 1;
        *running.number = running.median ? medianWindow(window) : window;
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

intptr_t mergeProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        // Mode 0 is Horizontal and 1 is Vertical. Another stored mode checks neither button, and
        // OK then stores 0 unless Vertical was picked.
        checkDlgButton(dialog, 1019, *running.number == 0 ? BST_CHECKED : BST_UNCHECKED);
        checkDlgButton(dialog, 1010, *running.number == 1 ? BST_CHECKED : BST_UNCHECKED);
        return 1;
    }
    if (commonMessage(dialog, message, wParam)) return 1;
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        *running.number = isDlgButtonChecked(dialog, 1010) ? 1 : 0;
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

// The order goes to number and the "once on startup" choice to bit 0 of flags. Both are stored
// only after the order has passed the check, so a refused entry changes neither.
intptr_t polyFitProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemLong(dialog, 1007, *running.number);
        checkDlgButton(dialog, 1008, (*running.flags & 1) ? BST_CHECKED : BST_UNCHECKED);
        setDlgItemFocus(dialog, 1007);
        selectDlgItemText(dialog, 1007);
        return 1;
    }
    if (commonMessage(dialog, message, wParam)) return 1;
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        int32_t order = 0;
        if (!rangedInteger(dialog, 1007, 1, 256, &order)) return 1;
        *running.number = order;
        *running.flags = uint8_t((*running.flags & ~1u) | (isDlgButtonChecked(dialog, 1008) ? 1u : 0u));
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

intptr_t splineProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        // A stored type outside 0 to 2 is shown as Linear, but the record itself changes only on
        // OK.
        int type = *running.number >= 0 && *running.number <= 2 ? *running.number : 0;
        // The radio ids 1009, 1010 and 1011 follow the types 0, 1 and 2, so type 2 checks 1011,
        // Cubic. Renumbering them would break this loop as well as the reading on OK.
        for (int i = 0; i < 3; ++i)
            checkDlgButton(dialog, 1009 + i, i == type ? BST_CHECKED : BST_UNCHECKED);
        // Only bit 0 of flags belongs to this box. On OK the mask keeps the other bits: flags 6
        // becomes 7 when the box is checked and stays 6 when it is not.
        checkDlgButton(dialog, 1012, (*running.flags & 1) ? BST_CHECKED : BST_UNCHECKED);
        return 1;
    }
    if (commonMessage(dialog, message, wParam)) return 1;
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        *running.number = isDlgButtonChecked(dialog, 1011) ? 2 : isDlgButtonChecked(dialog, 1010) ? 1 : 0;
        *running.flags = uint8_t((*running.flags & ~1u) | (isDlgButtonChecked(dialog, 1012) ? 1u : 0u));
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

intptr_t gridSizeProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemLong(dialog, 1013, *running.number);
        setDlgItemLong(dialog, 1014, *running.second);
        setDlgItemFocus(dialog, 1013);
        selectDlgItemText(dialog, 1013);
        return 1;
    }
    if (commonMessage(dialog, message, wParam)) return 1;
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        int32_t rows = 0, cols = 0;
        // Both counts go to locals first, so a valid row count is not stored when the column count
        // is refused. The || stops at the first bad box, which gives one message at a time.
        if (!rangedInteger(dialog, 1013, 1, 32767, &rows) || !rangedInteger(dialog, 1014, 1, 32767, &cols))
            return 1;
        *running.number = rows;
        *running.second = cols;
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

// Edits bit 0 of flags alone, and the other bits pass through OK unchanged.
intptr_t gridOutProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        checkDlgButton(dialog, 1017, (*running.flags & 1) ? BST_CHECKED : BST_UNCHECKED);
        return 1;
    }
    if (commonMessage(dialog, message, wParam)) return 1;
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        *running.flags = uint8_t((*running.flags & ~1u) | (isDlgButtonChecked(dialog, 1017) ? 1u : 0u));
        endDlg(dialog, IDOK);
        return 1;
    }
    return 0;
}

// running must be set before dBox, because the procedure reads it as soon as WM_INITDIALOG
// arrives. It is reset afterwards so that no pointer into the caller's record outlives the dialog.
// The result is the code given to endDlg, which runGridSizeDialog compares with IDOK.
int runFor(const char *templateName, TnDialogProc proc, Running what) {
    running = what;
    int result = dBox(templateName, proc);
    running = Running{};
    return result;
}

// Drops the button that closed the dialog: callers get 0 after OK and Cancel alike, and learn of a
// change only from their own values.
int run(const char *templateName, TnDialogProc proc, Running what) {
    runFor(templateName, proc, what);
    return 0;
}

// N is deduced from the array, so the row count passed on follows the table when controls are
// added or removed.
template <size_t N> void add(const char *name, const char *caption, int cx, int cy, const DlgControlDesc (&rows)[N]) {
    registerDlgTemplate(name, 0, caption, cx, cy, rows, int(N));
}

} // namespace

int medianWindow(int typed) {
    // An even window goes down to the next odd one, and results below 3 are raised to 3: 8 gives
    // 7, 7 stays 7, and 2 gives 1 and then 3. An odd window has a single middle value once sorted.
    if (typed % 2 == 0) --typed;
    return typed < 3 ? 3 : typed;
}

void registerDialogs() {
    static const DlgControlDesc shared[] = {
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 10, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 10, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 10, 50, 14, 0},
    };
    // Static storage keeps the c_str pointers handed to add valid after this function returns, as
    // it does for the control tables.
    static std::string names[5], captions[5];
    for (size_t i = 0; i < 5; ++i) {
        names[i] = sharedTemplateName(kNoSettings[i]);
        captions[i] = std::string(kNoSettings[i]) + " Block Properties";
        add(names[i].c_str(), captions[i].c_str(), 178, 34, shared);
    }
    // Row 1006 is hidden here and visible in the median table, in line with what smoothProc sets
    // when the dialog opens.
    static const DlgControlDesc mean[] = {
        {-1, DLG_CTL_STATIC, "Averaging Window", 8, 10, 70, 10, 0},
        {1004, DLG_CTL_EDIT, "", 82, 8, 50, 12, 0},
        {1006, DLG_CTL_STATIC, " Odd number greater than 3", 8, 24, 124, 10, DLG_STYLE_HIDDEN},
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 40, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 40, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 40, 50, 14, 0},
    };
    add("TESSERA_meanSmooth", "meanSmooth Block Properties", 178, 62, mean);
    static const DlgControlDesc median[] = {
        {-1, DLG_CTL_STATIC, "Median Window", 8, 10, 70, 10, 0},
        {1004, DLG_CTL_EDIT, "", 82, 8, 50, 12, 0},
        {1006, DLG_CTL_STATIC, " Odd number greater than 3", 8, 24, 124, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 40, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 40, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 40, 50, 14, 0},
    };
    add("TESSERA_medianSmooth", "Median Smooth Block Properties", 178, 62, median);
    // Control ids need to be unique only within one template: 1010 is Vertical here and Parabolic
    // in the spline table.
    static const DlgControlDesc merge[] = {
        {-1, DLG_CTL_GROUPBOX, "Merge Type", 8, 6, 110, 42, 0},
        {1019, DLG_CTL_RADIO, "Horizontal", 16, 18, 90, 10, DLG_STYLE_GROUP},
        {1010, DLG_CTL_RADIO, "Vertical", 16, 32, 90, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 56, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 56, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 56, 50, 14, 0},
    };
    add("TESSERA_matrixMerge", "matrixMerge Block Properties", 178, 78, merge);
    static const DlgControlDesc polyFit[] = {
        {-1, DLG_CTL_STATIC, "Ploynomial Order", 8, 10, 70, 10, 0},
        {1007, DLG_CTL_EDIT, "", 82, 8, 50, 12, 0},
        {1008, DLG_CTL_CHECKBOX, "Calculate coefficients once on startup", 8, 26, 162, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 44, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 44, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 44, 50, 14, 0},
    };
    add("TESSERA_polyFit", "polyFit Block Properties", 178, 66, polyFit);
    static const DlgControlDesc spline[] = {
        {-1, DLG_CTL_GROUPBOX, " Spline Type", 8, 6, 110, 56, 0},
        {1009, DLG_CTL_RADIO, "Linear", 16, 18, 90, 10, DLG_STYLE_GROUP},
        {1010, DLG_CTL_RADIO, "Parabolic", 16, 32, 90, 10, 0},
        {1011, DLG_CTL_RADIO, "Cubic", 16, 46, 90, 10, 0},
        {1012, DLG_CTL_CHECKBOX, "Calculate coefficients once on startup", 8, 68, 162, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 86, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 86, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 86, 50, 14, 0},
    };
    add("TESSERA_splineFit", "splineFit Block Properties", 178, 108, spline);
    static const DlgControlDesc gridSize[] = {
        {-1, DLG_CTL_STATIC, "Rows", 8, 10, 40, 10, 0},
        {1013, DLG_CTL_EDIT, "", 52, 8, 50, 12, 0},
        {-1, DLG_CTL_STATIC, "Columns", 8, 26, 40, 10, 0},
        {1014, DLG_CTL_EDIT, "", 52, 24, 50, 12, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 44, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 44, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 44, 50, 14, 0},
    };
    // One table serves both grid blocks, so a change to it or to gridSizeProc affects matrixIn and
    // matrixConst together.
    add("TESSERA_matrixIn", "matrixIn Block Properties", 178, 66, gridSize);
    add("TESSERA_matrixConst", "matrixConst Block Properties", 178, 66, gridSize);
    static const DlgControlDesc gridOut[] = {
        {1017, DLG_CTL_CHECKBOX, "Auto Resize Grid Columns", 8, 10, 120, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 8, 28, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 64, 28, 50, 14, 0},
        {kHelpButton, DLG_CTL_BUTTON, "Help", 120, 28, 50, 14, 0},
    };
    add("TESSERA_matrixOut", "matrixOut Block Properties", 178, 50, gridOut);
}

bool runGridSizeDialog(const char *menuName, int32_t *rows, int32_t *cols) {
    Running what;
    what.menuName = menuName;
    what.number = rows;
    what.second = cols;
    // The temporary string lives until the end of this full expression, so the template name stays
    // valid while the modal dialog runs.
    return runFor(sharedTemplateName(menuName).c_str(), gridSizeProc, what) == IDOK;
}

int runGridOutDialog(uint8_t *flags) {
    Running what;
    what.menuName = "matrixOut";
    what.flags = flags;
    return run("TESSERA_matrixOut", gridOutProc, what);
}

int runSharedDialog(const char *menuName) {
    Running what;
    what.menuName = menuName;
    return run(sharedTemplateName(menuName).c_str(), sharedProc, what);
}

int runSmoothDialog(int32_t *window, bool median) {
    Running what;
    what.menuName = median ? "medianSmooth" : "meanSmooth";
    what.number = window;
    what.median = median;
    return run(median ? "TESSERA_medianSmooth" : "TESSERA_meanSmooth", smoothProc, what);
}

// The dialog edits mode in place through number, so the record must not move or be freed before
// this returns.
int runMergeDialog(MergeRecord *record) {
    Running what;
    what.menuName = "matrixMerge";
    what.number = &record->mode;
    return run("TESSERA_matrixMerge", mergeProc, what);
}

int runPolyFitDialog(int32_t *order, uint8_t *flags) {
    Running what;
    what.menuName = "polyFit";
    what.number = order;
    what.flags = flags;
    return run("TESSERA_polyFit", polyFitProc, what);
}

int runSplineDialog(int32_t *type, uint8_t *flags) {
    Running what;
    what.menuName = "splineFit";
    what.number = type;
    what.flags = flags;
    return run("TESSERA_splineFit", splineProc, what);
}

} // namespace tessera
