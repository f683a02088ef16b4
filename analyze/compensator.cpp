/*
 * Keeps a series compensator as two lists of root texts and a gain, previews it against the last
 * linearized plant, and hands it to the program. The lists are the working copy while the dialog
 * is open; readDialog turns them and the gain text into the record that outlives the dialog.
 * Replot and OK both go through readDialog, so Cancel leaves the record's roots as the last Replot
 * or the opening left them. For a preview the compensator's roots are joined with the plant's and
 * passed to the response and root locus code.
 */
#include "analyze/compensator.h"

#include "analyze/analyze.h"
#include "analyze/anl_format.h"
#include "analyze/cmat.h"
#include "analyze/responses.h"
#include "analyze/rlocus.h"
#include "analyze/xfer.h"
#include "tnplot.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" Node *makePlotNode(int x, int y);

namespace anl {

namespace {

enum : int {
    ID_PLANT = 1022, ID_ZEROS = 107, ID_POLES = 108, ID_ZERO_EDIT = 1021, ID_POLE_EDIT = 1020,
    ID_GAIN = 1023, ID_CHANGE = 301, ID_REPLOT = 302, ID_ADD = 303, ID_DEL = 304,
};

// The root pointers lead into zeroStore and poleStore below, as (real, imaginary) pairs; the
// counts are pairs, not doubles. A change to either store must go with a new pointer, as
// storeRoots does.
CompensatorDesign record{0, nullptr, 0, nullptr, 1.0};
std::vector<double> zeroStore, poleStore;

// The dialog's lists as the add-on keeps them, with their selections.
struct ListState {
    std::vector<std::string> lines;
    int selected = -1;
};
ListState zeroList, poleList;
// The list that Add, Del and Change work on; a selection in a list or typing in an edit switches
// it.
int currentList = ID_ZEROS;

std::string complexText(Complex c) {
    std::string text = "(";
    text += formatNumber(c.real());
    text += ",";
    text += formatNumber(c.imag());
    text += ")";
    return text;
}

// "(re,im)", "re,im" or "re": leading '(' skipped, the imaginary part after
// the ',' (0 without one); text that is no number reads as 0.
Complex parseComplex(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && text[i] == '(') ++i;
    // For "(-1,2)" the rest is "-1,2)": the real part is read from "-1" and the imaginary part
    // from "2)", closing bracket included.
    std::string rest = text.substr(i);
    size_t comma = rest.find(',');
    double re = parseNumber(rest.substr(0, comma).c_str());
    double im = comma == std::string::npos ? 0 : parseNumber(rest.substr(comma + 1).c_str());
    return Complex(re, im);
}

ListState &listOf(int id) { return id == ID_POLES ? poleList : zeroList; }
int editOf(int list) { return list == ID_POLES ? ID_POLE_EDIT : ID_ZERO_EDIT; }

void showList(TnWindow dialog, int id) {
    ListState &l = listOf(id);
    std::vector<const char *> items;
    for (const std::string &line : l.lines) items.push_back(line.c_str());
    items.push_back(nullptr);
    setDlgComboList(dialog, id, items.data(), l.selected);
}

void storeRoots(const std::vector<Complex> &roots, std::vector<double> &store, int32_t &count,
                double *&pointer) {
    // Roots (-1,0) and (-2,3) become -1, 0, -2, 3 with a count of 2. The pointer is taken after
    // the last push_back, because growth of the vector moves its storage.
    store.clear();
    for (const Complex &r : roots) {
        store.push_back(r.real());
        store.push_back(r.imag());
    }
    count = int32_t(roots.size());
    pointer = store.empty() ? nullptr : store.data();
}

std::vector<Complex> rootsOf(const ListState &l) {
    std::vector<Complex> out;
    for (const std::string &line : l.lines) out.push_back(parseComplex(line));
    return out;
}

// The roots come from the kept lists, not from the controls, so text typed in an edit but not yet
// added or changed into a list does not count.
void readDialog(TnWindow dialog) {
    char text[65] = "";
    getDlgItemText(dialog, ID_GAIN, text, sizeof text);
    record.gain = parseNumber(text);
    storeRoots(rootsOf(zeroList), zeroStore, record.zeroCount, record.zeros);
    storeRoots(rootsOf(poleList), poleStore, record.poleCount, record.poles);
}

// The compensator's roots followed by the plant's.
Factors combined() {
    const TransferFunction &plant = lastTransferFunction();
    Factors f;
    f.zeros = rootsOf(zeroList);
    f.zeros.insert(f.zeros.end(), plant.zeros.begin(), plant.zeros.end());
    f.poles = rootsOf(poleList);
    f.poles.insert(f.poles.end(), plant.poles.begin(), plant.poles.end());
    f.gain = plant.gain * record.gain;
    return f;
}

void replot(TnWindow dialog) {
    Node *&phase = rememberedPlot(BODE_PHASE);
    Node *&magnitude = rememberedPlot(BODE_MAGNITUDE);
    if (!phase) phase = makePlotNode(0, 0);
    // A second position is tried when the first attempt gives no node. The references write the
    // new nodes back into the remembered plots, so the next Replot draws into the same blocks.
    if (!magnitude) {
        magnitude = makePlotNode(0, 150);
        if (!magnitude) magnitude = makePlotNode(20, 200);
    }
    // The gain must be in the record before combined() multiplies it with the plant's.
    readDialog(dialog);
    setWaitCursor(1);
    // The plant's kept gain stays as it is: the product only draws.
    Factors f = combined();
    // The pole count stands for the states, so a product without poles is titled but not drawn.
    // Period 0 puts the evaluation on the imaginary axis.
    responseDriver(phase, magnitude, settings().frequencyRange, &f, int(f.poles.size()),
                   ResponseMode::Bode, 0);
    Node *&locus = rememberedPlot(ROOT_LOCUS);
    if (!locus)
        locus = makeRootLocusPlot(int(f.poles.size()), settings().gainRange.steps);
    else
        allocOverPlotBuffers(locus, int(f.poles.size()));
    std::vector<double> num = polyFromRoots(f.zeros), den = polyFromRoots(f.poles);
    rootLocus(locus, num, den, f.gain, f.zeros, f.poles, settings().gainRange,
              settings().rootLocusAutoRange != 0);
    finishPlot(locus, false, false, false);
    setWaitCursor(0);
}

} // namespace

const CompensatorDesign &compensatorDesign() { return record; }

void clearCompensator() {
    zeroStore.clear();
    poleStore.clear();
    record = CompensatorDesign{0, nullptr, 0, nullptr, 1.0};
    zeroList = ListState{};
    poleList = ListState{};
}

int runCompensatorDesign() {
    int result = dBox("CompensatorDesign", compensatorDlg);
    if (result == IDOK) {
        // The program gets the address of the static record, whose root arrays stay in place until
        // the next storeRoots or clearCompensator.
        tarnisInternalRequest(4, reinterpret_cast<intptr_t>(&record));
        tnSendFrameCommand(nullptr, 255);
    }
    return result;
}

} // namespace anl

using namespace anl;

extern "C" intptr_t compensatorDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        if (record.gain == 0) record.gain = 1.0;
        setDlgItemText(dialog, ID_GAIN, formatNumber(record.gain));
        const TransferFunction &plant = lastTransferFunction();
        std::vector<std::string> lines;
        // One row per plant pole, with a zero before the tab while there are zeros left: one zero
        // and two poles give a full row and a row that starts with the tab.
        for (size_t k = 0; k < plant.poles.size(); ++k)
            lines.push_back((k < plant.zeros.size() ? complexText(plant.zeros[k]) : std::string()) +
                            "\t" + complexText(plant.poles[k]));
        std::vector<const char *> items;
        for (const std::string &line : lines) items.push_back(line.c_str());
        items.push_back(nullptr);
        setDlgComboList(dialog, ID_PLANT, items.data(), -1);
        // The lists are rebuilt from the record, which drops edits that a cancelled dialog did not
        // store.
        zeroList = ListState{};
        poleList = ListState{};
        for (int i = 0; i < record.zeroCount; ++i)
            zeroList.lines.push_back(complexText(Complex(record.zeros[2 * i], record.zeros[2 * i + 1])));
        for (int i = 0; i < record.poleCount; ++i)
            poleList.lines.push_back(complexText(Complex(record.poles[2 * i], record.poles[2 * i + 1])));
        showList(dialog, ID_ZEROS);
        showList(dialog, ID_POLES);
        currentList = ID_ZEROS;
        setDlgItemFocus(dialog, IDOK);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    int id = int(TN_LOWORD(wParam));
    unsigned note = TN_HIWORD(wParam);
    switch (id) {
    case ID_ZERO_EDIT:
    case ID_POLE_EDIT:
        // Typing in an edit makes it and its list the current pair.
        if (note == EN_CHANGE) currentList = id == ID_POLE_EDIT ? ID_POLES : ID_ZEROS;
        return 1;
    case ID_ZEROS:
    case ID_POLES:
        if (note == CBN_SELCHANGE) {
            currentList = id;
            ListState &l = listOf(id);
            l.selected = getDlgComboIndex(dialog, id);
            if (l.selected >= 0 && l.selected < int(l.lines.size()))
                setDlgItemText(dialog, editOf(id), l.lines[size_t(l.selected)].c_str());
        }
        return 1;
    case ID_ADD: {
        char text[4096] = "";
        getDlgItemText(dialog, editOf(currentList), text, sizeof text);
        ListState &l = listOf(currentList);
        // Parsing and formatting again brings the entry to the "(re,im)" form, so "-2" is kept
        // with an imaginary part of 0.
        l.lines.push_back(complexText(parseComplex(text)));
        l.selected = int(l.lines.size()) - 1;
        showList(dialog, currentList);
        return 1;
    }
    case ID_DEL: {
        ListState &l = listOf(currentList);
        if (l.selected >= 0 && l.selected < int(l.lines.size())) {
            l.lines.erase(l.lines.begin() + l.selected);
            // Deleting the last of three lines moves the selection from 2 to 1; deleting a single
            // line leaves -1, no selection.
            if (l.selected >= int(l.lines.size())) l.selected = int(l.lines.size()) - 1;
            showList(dialog, currentList);
        }
        return 1;
    }
    case ID_CHANGE: {
        ListState &l = listOf(currentList);
        if (l.selected >= 0 && l.selected < int(l.lines.size())) {
            char text[4096] = "";
            getDlgItemText(dialog, editOf(currentList), text, sizeof text);
            l.lines[size_t(l.selected)] = text;
            showList(dialog, currentList);
        }
        return 1;
    }
    case ID_REPLOT:
        replot(dialog);
        return 1;
    case IDOK:
        readDialog(dialog);
        endDlg(dialog, IDOK);
        return 1;
    case IDCANCEL:
        endDlg(dialog, IDCANCEL);
        return 1;
    default:
        return 0;
    }
}
