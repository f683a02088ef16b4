/*
 * Linearizes the selected blocks around their present values into A, B, C and D, and shows the
 * result or writes it as an m-file. markSelection flags the selection and gathers its state
 * blocks, reference() settles one output and one input tab, and linearize() steps the input value
 * up and down to get B and D before it calls calcACMatrix for A and C. The marks stay set while
 * the tabs are searched and the execution list is built. Reference tabs outlive a command, so they
 * are checked against the live blocks before use. The result stays in sys for the response plots.
 */
#include "analyze/lin.h"

#include "analyze/anl_format.h"
#include "analyze/cmat.h"
#include "tnanalyze.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace anl {

namespace {

enum : int {
    KIND_INTEGRATOR_BLOCK = 9,
    KIND_LIMITED_INTEGRATOR_BLOCK = 10,
    KIND_RESET_INTEGRATOR_BLOCK = 11,
    KIND_UNIT_DELAY_BLOCK = 23,
    KIND_VARIABLE_BLOCK = 71,
    KIND_TRANSFER_FUNCTION_BLOCK = 82,
    KIND_STATE_SPACE_BLOCK = 83,
};

enum : int { ID_TO_FILE = 207, ID_TO_SCREEN = 208, ID_RESULT_FILE = 101, ID_SELECT_POINTS = 234 };

LinearSystem sys;
List outputRefs{}, inputRefs{};
// stateValues and derivValues hold pointers to double cells and run in parallel: entry i of one
// belongs to entry i of the other. stateSpaceBlocks also takes the transfer function blocks.
List integrators{}, stateSpaceBlocks{}, execList{}, stateValues{}, derivValues{};
bool discreteSeen = false;
// Sample time of the first discrete block found in the selection; 0 means a continuous system.
double period = 0;

// The Linearize dialog's state: its mode and the last file name.
int outputMode = ID_TO_SCREEN;
char resultFile[32] = "";
bool dialogOpenedBefore = false;

void emptyList(List &list) { list.count = 0; }

Wart *wartAt(const List &list, uint32_t i) { return static_cast<Wart *>(list.items[i]); }

// A kept tab may have gone with its block or its diagram: it is looked for
// among the live blocks' tabs by address before it is touched.
struct TabSearch {
    const Wart *tab;
    bool found;
};

// Compares addresses and does not read through search->tab, which may point to freed memory. Once
// found is set, further calls return at once.
int hasTab(Node *block, void *data) {
    auto *search = static_cast<TabSearch *>(data);
    if (!block || search->found) return 0;
    for (const List *side : {&block->inputs, &block->outputs})
        for (uint32_t i = 0; i < side->count; ++i)
            if (side->items[i] == search->tab) search->found = true;
    if (block->enableWart == search->tab) search->found = true;
    return 0;
}

bool isLive(Wart *tab) {
    if (!tab) return false;
    TabSearch search{tab, false};
    iterateAllNodes(hasTab, &search);
    return search.found;
}

// Turns off the highlight of the tabs that still exist and just drops the others, since writing to
// a vanished tab would touch freed memory.
void emptyRefs(List &list) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (isLive(wartAt(list, i))) tnHighlightWart(wartAt(list, i), 0);
    emptyList(list);
}

int markOne(Node *block, void *) {
    block->flags |= NF_MARK;
    switch (block->kind) {
    case KIND_INTEGRATOR_BLOCK:
    case KIND_LIMITED_INTEGRATOR_BLOCK:
    case KIND_RESET_INTEGRATOR_BLOCK:
        addListMember(&integrators, block);
        break;
    case KIND_TRANSFER_FUNCTION_BLOCK:
    case KIND_STATE_SPACE_BLOCK: {
        addListMember(&stateSpaceBlocks, block);
        auto *r = static_cast<LinearBlockRecord *>(block->typeRecord);
        if (r && (r->flags & LINEAR_DISCRETE)) {
            // The first discrete block sets the period and later ones are compared with it. With
            // sample times 0.1 and then 0.2 the message appears, the period stays 0.1 and the
            // marking goes on.
            if (!discreteSeen) {
                discreteSeen = true;
                period = r->sampleTime;
            } else if (r->sampleTime != period) {
                debMsg("Attempt to analyze discrete subsystem with differing sampling rates");
            }
        }
        break;
    }
    case KIND_UNIT_DELAY_BLOCK:
        debMsg("Analyze can't handle unit delay");
        break;
    default:
        break;
    }
    return 0;
}

int markTree(Node *block, intptr_t) {
    // The members of a selected compound, depth first, then the block.
    return int(operateNodeTree(block, markOne, nullptr));
}

int unmarkOne(Node *block, void *) {
    block->flags &= uint8_t(~NF_MARK);
    return 0;
}

int unmarkTree(Node *block, intptr_t) { return int(operateNodeTree(block, unmarkOne, nullptr)); }

// Starts from empty lists, so calling it twice does not double the entries. The sort tests pass +
// 1 < count because the count is unsigned and count - 1 would wrap round on an empty list.
void markSelection() {
    emptyList(integrators);
    emptyList(stateSpaceBlocks);
    emptyList(stateValues);
    emptyList(derivValues);
    discreteSeen = false;
    period = 0;
    iterateCandidates(markTree, 0);
    // The states in block-id order; equal ids keep their order.
    for (uint32_t pass = 0; pass + 1 < integrators.count; ++pass)
        for (uint32_t i = 0; i + 1 < integrators.count - pass; ++i) {
            auto *a = static_cast<Node *>(integrators.items[i]);
            auto *b = static_cast<Node *>(integrators.items[i + 1]);
            if (a->id > b->id) std::swap(integrators.items[i], integrators.items[i + 1]);
        }
}

void unmarkSelection() { iterateCandidates(unmarkTree, 0); }

// The automatic reference of each selected block, for the output list or
// the input list.
bool autoOutput = true;
int findRef(Node *block, intptr_t) {
    Wart *tab = autoOutput ? getVisitedOutput(block, 0) : getVisitedInput(block, 0);
    if (tab) addListMember(autoOutput ? &outputRefs : &inputRefs, tab);
    return 0;
}

// A kept tab stays in use while it is live and still qualifies for its role; otherwise the list is
// emptied and the candidates are searched. The second round of the search runs only if the first
// found nothing.
Wart *reference(List &list, bool output) {
    if (list.count > 0) {
        Wart *first = wartAt(list, 0);
        if (isLive(first) && (output ? isLinOutputRef(first) : isLinInputRef(first))) return first;
        emptyRefs(list);
    }
    autoOutput = output;
    for (int attempt = 0; attempt < 2 && list.count == 0; ++attempt) iterateCandidates(findRef, 0);
    return list.count > 0 ? wartAt(list, 0) : nullptr;
}

// The value cell of a reference tab, or null after its message.
double *cellOf(Wart *tab) {
    if (!tab) return nullptr;
    if (!tab->owner) {
        assertFailed("cn", __FILE__, __LINE__);
        return nullptr;
    }
    // An input, a pass-through or a variable block's tab is replaced by the tab getVecConnect
    // finds for it, and the cell is taken from that tab's block. A tab number of 0 or less counts
    // as output 1.
    Wart *driver = tab;
    if ((tab->flags & (WF_INPUT | WF_PASS_THROUGH)) || tab->owner->kind == KIND_VARIABLE_BLOCK)
        driver = getVecConnect(tab, 1);
    if (!driver || !driver->owner) return nullptr;
    SIGNAL *cell = tnGetOutputSignal(driver->owner, driver->number > 0 ? driver->number : 1);
    if (!cell) return nullptr;
    int type = cell->type;
    // Integer and string cells are refused: a small step h would be lost in a cell that holds
    // whole numbers.
    if ((type >= T_INT && type <= T_STRING) || type == T_SCALED_INT) {
        winMsg("Cannot linearize WRT integer function");
        return nullptr;
    }
    if (type == T_MAT_DOUBLE || type == T_MAT_COMPLEX) {
        debMsg("Warning, linearizing with respect to the first matrix element only.");
        MATRIX *m = cell->v.m;
        return m && m->rows > 0 ? &m->elements[0] : nullptr;
    }
    return &cell->v.d;
}

void updateStateOutputs() {
    REQUEST_REC rec{TRQ_UPDATE_STATE_OUTPUTS, nullptr, 0};
    tnxRequest(&rec, nullptr);
}

// With two passes, a block that runs ahead of one of its sources still gets the source's new
// value, on the second pass.
void executeTwice() {
    executeNodeList(&execList);
    executeNodeList(&execList);
}

double *valueAt(const List &list, uint32_t i) { return static_cast<double *>(list.items[i]); }

} // namespace

const LinearSystem &linearSystem() { return sys; }

// Unlike linResetRefPoints it does not switch off highlights. With sys.states at 0 the plant's
// response plots are not drawn until the next linearization, though the matrices stay allocated.
void forgetReferences() {
    emptyList(outputRefs);
    emptyList(inputRefs);
    emptyList(integrators);
    emptyList(stateSpaceBlocks);
    emptyList(execList);
    emptyList(stateValues);
    emptyList(derivValues);
    sys.states = 0;
}

// With reset 0 the block lists of the last markSelection are used again; selLinRefPoint leaves
// such lists, and its marks, behind. The returns before the matrices are redeclared leave the
// previous system as it was.
int linearize(int reset, double *periodOut) {
    if (!tarnisInternalRequest(1, 70)) return 0;
    if (reset) markSelection();
    Wart *out = reference(outputRefs, true);
    Wart *in = reference(inputRefs, false);
    emptyList(execList);
    tnCreateExecutionOrderSubGraph(&execList);
    if (out) tnHighlightWart(out, 1);
    if (in) tnHighlightWart(in, 1);
    double *outCell = cellOf(out);
    double *inCell = cellOf(in);
    // The marks go before the checks below, so none of the error returns that follow leaves the
    // selection marked.
    unmarkSelection();
    if (integrators.count == 0 && stateSpaceBlocks.count == 0) {
        winMsg("No blocks with state in selection");
        return 0;
    }
    if (!outCell) {
        winMsg("No output reference block.");
        return 0;
    }
    if (!inCell) {
        winMsg("No input reference block.");
        return 0;
    }

    double h = 0;
    getLinPerturbation(&h);
    emptyList(stateValues);
    emptyList(derivValues);
    int f = getStateDerivList(&stateValues, &derivValues, &integrators, &stateSpaceBlocks);
    int total = int(stateValues.count);
    // The last f entries of the lists are kept apart from the n states: with 5 entries and f = 2,
    // entries 0 to 2 fill B and entries 3 and 4 fill rows 0 and 1 of E.
    int n = total - f;
    if (n < 0 || int(derivValues.count) != total) return 0;
    sys.A = matReDecl(sys.A, n, n);
    sys.B = matReDecl(sys.B, n, 1);
    sys.C = matReDecl(sys.C, 1, n);
    sys.D = matReDecl(sys.D, 1, 1);
    static MATRIX *E = nullptr;
    // E is kept between calls and has at least one row, so calcACMatrix gets a real matrix even
    // when f is 0.
    E = matReDecl(E, f > 0 ? f : 1, 1);
    if (!sys.A || !sys.B || !sys.C || !sys.D || !E) return 0;
    for (int i = 0; i < n; ++i) {
        matAt(sys.B, i, 0) = 0;
        matAt(sys.C, 0, i) = 0;
        for (int j = 0; j < n; ++j) matAt(sys.A, i, j) = 0;
    }
    std::vector<double> plus(static_cast<size_t>(total)), minus(static_cast<size_t>(total));

    // Central difference: the input is moved to u0 + h and u0 - h and the change divided by 2h.
    // For y = u * u at u0 = 3 and h = 0.1 that is (9.61 - 8.41) / 0.2 = 6.
    double u0 = *inCell;
    *inCell = u0 + h;
    updateStateOutputs();
    executeTwice();
    // Copied out now, because the run for u0 - h overwrites the derivative cells.
    for (int i = 0; i < total; ++i) plus[size_t(i)] = *valueAt(derivValues, uint32_t(i));
    double yPlus = *outCell;
    *inCell = u0 - h;
    updateStateOutputs();
    executeTwice();
    for (int i = 0; i < total; ++i) minus[size_t(i)] = *valueAt(derivValues, uint32_t(i));
    double yMinus = *outCell;
    for (int i = 0; i < total; ++i) {
        double slope = (plus[size_t(i)] - minus[size_t(i)]) / (2 * h);
        if (i < n)
            matAt(sys.B, i, 0) = slope;
        else
            matAt(E, i - n, 0) = slope;
    }
    matAt(sys.D, 0, 0) = (yPlus - yMinus) / (2 * h);
    *inCell = u0;

    calcACMatrix(sys.A, sys.C, outCell, &execList, &stateValues, &derivValues, f, sys.B, sys.D, E);
    updateStateOutputs();
    sys.states = n;
    sys.samplePeriod = period;
    if (periodOut) *periodOut = period;
    return 1;
}

std::string matrixText(const char *label, const MATRIX *m, int rows, int cols) {
    std::string text = label;
    text += "[";
    // The indent puts continuation rows under the bracket: with the label "a = ", the second row
    // of a matrix starts four blanks in. A matrix without rows prints as "a = [];".
    size_t indent = std::min<size_t>(std::strlen(label), 8);
    for (int i = 0; i < rows; ++i) {
        if (i > 0) text += ";\n" + std::string(indent, ' ');
        for (int j = 0; j < cols; ++j) {
            text += formatNumber(m ? matGet(m, unsigned(i), unsigned(j)) : 0);
            text += ' ';
        }
    }
    text += "];\n";
    return text;
}

namespace {

struct MatrixOut {
    const char *label;
    const MATRIX *m;
    int rows, cols;
};

std::vector<MatrixOut> systemMatrices() {
    int n = sys.states;
    return {{"a = ", sys.A, n, n}, {"b = ", sys.B, n, 1}, {"c = ", sys.C, 1, n}, {"d = ", sys.D, 1, 1}};
}

// A relative name lies beside the diagram.
std::string besideDiagram(const char *name) {
    std::filesystem::path file(name);
    if (file.is_absolute()) return file.string();
    char base[1024] = "";
    getVariantOfBaseFile(base, "");
    std::filesystem::path folder = std::filesystem::path(base).parent_path();
    return (folder.empty() ? file : folder / file).string();
}

void writeMFile(const char *name) {
    std::string path = besideDiagram(name);
    std::FILE *out = std::fopen(path.c_str(), "w");
    if (!out) {
        winMsg("Can't open %s", path.c_str());
        return;
    }
    // The function is named after the file: no folder, up to its first '.'.
    std::string function = std::filesystem::path(name).filename().string();
    // "vabcd.m" gives vabcd; a name without a dot is taken whole.
    function = function.substr(0, function.find('.'));
    std::fprintf(out, "function [a,b,c,d] = %s\n", function.c_str());
    for (const MatrixOut &mo : systemMatrices()) {
        std::string text = matrixText(mo.label, mo.m, mo.rows, mo.cols);
        std::fputs(text.c_str(), out);
    }
    // Buffered text may reach the disk only at the close, so a full disk can show up here.
    if (std::fclose(out) != 0) winMsg("Can't open %s", path.c_str());
}

void fillDefaultName(TnWindow dialog, int mode) {
    if (mode == ID_TO_FILE) {
        setDlgItemText(dialog, ID_RESULT_FILE, "vabcd.m");
    } else {
        char name[1024] = "";
        getVariantOfBaseFile(name, ".lin");
        setDlgItemText(dialog, ID_RESULT_FILE, name);
    }
}

} // namespace

void linearizeCommand(TnWindow frame) {
    linearize(1, nullptr);
    intptr_t result = dBox("LINEARIZE", linearizeDlg);
    if (result == IDOK) {
        if (outputMode == ID_TO_FILE) {
            writeMFile(resultFile);
            unmarkSelection();
        } else {
            for (const MatrixOut &mo : systemMatrices())
                winMsg("%s", matrixText(mo.label, mo.m, mo.rows, mo.cols).c_str());
        }
    } else if (result == ID_SELECT_POINTS) {
        tnSendFrameCommand(frame, ID_SELECT_POINTS);
    } else {
        unmarkSelection();
    }
    // The next dialog starts on the screen choice again, while the file name is kept in
    // resultFile.
    outputMode = ID_TO_SCREEN;
}

} // namespace anl

using namespace anl;

extern "C" intptr_t linearizeDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        checkRadioButton(dialog, ID_TO_FILE, ID_TO_SCREEN, outputMode);
        if (dialogOpenedBefore)
            setDlgItemText(dialog, ID_RESULT_FILE, resultFile);
        else
            fillDefaultName(dialog, outputMode);
        dialogOpenedBefore = true;
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    int id = int(TN_LOWORD(wParam));
    switch (id) {
    case ID_TO_FILE:
    case ID_TO_SCREEN:
        // Clicking the button that is already on must not replace a name the user has typed.
        if (id != outputMode) {
            outputMode = id;
            fillDefaultName(dialog, id);
        }
        return 1;
    case IDOK: {
        int mode = isDlgButtonChecked(dialog, ID_TO_FILE) ? ID_TO_FILE : ID_TO_SCREEN;
        char name[32] = "";
        getDlgItemText(dialog, ID_RESULT_FILE, name, sizeof name);
        if (!name[0] && mode == ID_TO_FILE) {
            beep(1);
            return 1;
        }
        outputMode = mode;
        std::snprintf(resultFile, sizeof resultFile, "%s", name);
        endDlg(dialog, IDOK);
        return 1;
    }
    case IDCANCEL:
        endDlg(dialog, IDCANCEL);
        return 1;
    case ID_SELECT_POINTS:
        endDlg(dialog, ID_SELECT_POINTS);
        return 1;
    default:
        return 0;
    }
}

extern "C" void selLinRefPoint(Wart *tab) {
    if (!tab) return;
    markSelection();
    bool output = isLinOutputRef(tab) != 0;
    bool input = isLinInputRef(tab) != 0;
    // Read before emptyRefs, which would switch the highlight off: a click on a highlighted
    // reference then ends with it removed, and a click on another tab moves the reference there.
    bool wasOn = tnIsWartHighlighted(tab) != 0;
    if (output) emptyRefs(outputRefs);
    if (input) emptyRefs(inputRefs);
    if (wasOn && (output || input)) return;
    // A tab that qualifies for both roles empties both lists and becomes the output reference.
    if (output) {
        addListMember(&outputRefs, tab);
        tnHighlightWart(tab, 1);
    } else if (input) {
        addListMember(&inputRefs, tab);
        tnHighlightWart(tab, 1);
    } else {
        beep(1);
    }
}

extern "C" void linResetRefPoints(void) {
    emptyRefs(inputRefs);
    emptyRefs(outputRefs);
}
