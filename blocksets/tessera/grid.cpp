// The grid matrix blocks: matrixConst, matrixIn and matrixOut. Their
// values and column widths live in the record and go into the diagram file.
#include "blocksets/tessera/blocks.h"
#include "blocksets/tessera/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace tessera {
namespace {

// The widths form a single column, so rowsOf on the result gives the number of grid columns. When
// no memory can be had the result is null, and the callers have to allow for that.
MATRIX *widthsMatrix(int cols, double width) {
    MATRIX *w = matrixDecl(cols, 1);
    if (w)
        for (int c = 0; c < cols; ++c)
            w->elements[c] = width;
    return w;
}

// The output shares the record's value matrix: it goes with the record,
// not with the output.
void detachOutput(Node *block, MATRIX *values) {
    SIGNAL *outputs = blockOutputs(block);
    // The type is tested before v.m is read, and the pointer must still be the record's own: an
    // output that has moved on to another matrix is left as it is.
    if (outputs && outputs[0].type == T_MAT_DOUBLE && outputs[0].v.m == values) outputs[0].v.m = nullptr;
}

// New value and width matrices of rows x cols keeping the overlap (new
// columns 30 pixels wide); the block's output follows the values.
void resizeGrid(int32_t &rows, int32_t &cols, MATRIX *&values, MATRIX *&widths, int newRows, int newCols) {
    // An unchanged size returns early only if both matrices exist; a record that lacks one goes on
    // and gets new ones.
    if (newRows == rows && newCols == cols && values && widths) return;
    MATRIX *v = matrixDecl(newRows, newCols);
    MATRIX *w = widthsMatrix(newCols, 30.0);
    // Both matrices are made before the record is touched. If either fails, the other is given
    // back and the record keeps its old grid, size and output.
    if (!v || !w) {
        gfreeIfSet(v);
        gfreeIfSet(w);
        return;
    }
    // Elements are stored column by column, so each matrix is indexed with its own row count.
    // Growing 3 x 3 to 4 x 4 moves row 1, column 2 (from 0) from index 1 + 2 * 3 = 7 to 1 + 2 * 4
    // = 9.
    if (values)
        for (int c = 0; c < std::min(newCols, colsOf(values)); ++c)
            for (int r = 0; r < std::min(newRows, rowsOf(values)); ++r)
                v->elements[r + c * newRows] = values->elements[r + c * rowsOf(values)];
    if (widths)
        for (int c = 0; c < std::min(newCols, rowsOf(widths)); ++c)
            w->elements[c] = widths->elements[c];
    // The output is switched before the old matrix is freed, or it would go on pointing at freed
    // memory. The test recognises the old pointer, so it must run while values still holds it.
    if (Node *block = getDlgNode()) {
        SIGNAL *outputs = blockOutputs(block);
        if (outputs && outputs[0].v.m == values) {
            outputs[0].type = T_MAT_DOUBLE;
            outputs[0].v.m = v;
        }
    }
    gfreeIfSet(values);
    gfreeIfSet(widths);
    // These parameters are references to the record's fields, so the assignments here update the
    // record itself.
    values = v;
    widths = w;
    rows = newRows;
    cols = newCols;
}

// Only the pointer is handed over. The record stays the owner, and a cell changed in the matrix
// shows on the output without a copy; in return the output has to be detached before the matrix is
// freed.
void shareValues(MATRIX *values, SIGNAL *outputs) {
    outputs[0].type = T_MAT_DOUBLE;
    outputs[0].v.m = values;
}

// ---- matrixConst ----

void constPI(ConstMatrixRecord *r) {
    r->rows = r->cols = 3;
    r->values = matrixDecl(3, 3);
    r->widths = widthsMatrix(3, 30.0);
    r->left = r->top = r->right = r->bottom = -1;
}

// The text lives in one static buffer shared by all matrixConst blocks, so the next call
// overwrites it. A fresh record gives "Matrix", a line break and "3 x 3".
const char *constFace(void *record) {
    static char text[48];
    auto *r = static_cast<ConstMatrixRecord *>(record);
    std::snprintf(text, sizeof text, "Matrix\n%d x %d", r->rows, r->cols);
    return text;
}

// The pointer is set again at each step, so the output picks up the current matrix after a resize.
void constStep(ConstMatrixRecord *r, void *, SIGNAL *outputs) { shareValues(r->values, outputs); }

void constSize(void *record, void *, SIGNAL *outputs) {
    shareValues(static_cast<ConstMatrixRecord *>(record)->values, outputs);
}

// The output is detached first because detachOutput recognises the matrix by comparing it with the
// record's pointer, which is freed and cleared right after.
void constDestroy(Node *block, void *record) {
    auto *r = static_cast<ConstMatrixRecord *>(record);
    detachOutput(block, r->values);
    gfreeIfSet(r->values);
    gfreeIfSet(r->widths);
    r->values = r->widths = nullptr;
}

int constPC(ConstMatrixRecord *r) {
    // The dialog works on copies. The record's counts change in resizeGrid, together with the
    // matrices, so counts and matrices do not drift apart when the dialog is cancelled or memory
    // runs out.
    int32_t rows = r->rows, cols = r->cols;
    if (runGridSizeDialog("matrixConst", &rows, &cols)) resizeGrid(r->rows, r->cols, r->values, r->widths, rows, cols);
    return 0;
}
int constSS(ConstMatrixRecord *, int) { return 0; }

const BlockInfo constInfo = {"matrixConst", "IIMFMFIIII", nullptr, constFace, 0, 1,
                             {{nullptr, T_MAT_DOUBLE}}, 0, constSize, constDestroy, 0};

// ---- matrixIn and matrixOut ----

// ---- The grid windows of matrixIn and matrixOut ----

// A block's grid window and what its mouse handling remembers; found by the
// block window it lives in, since the host names only that when painting.
struct GridObject {
    // Null once the block's record is on its way out; the window's callbacks test it before they
    // touch the record.
    GridRecord *record = nullptr;
    TnWindow parent = nullptr;
    TnWindow window = nullptr;
    // Set by a press that belongs to the block, not to the grid, until the mouse moves or the
    // button is released.
    bool pendingDrag = false;
    // Keeps the press that follows a double-click from starting a drag of the block.
    bool justDoubleClicked = false;
    // Where that press happened, in the coordinates of px and py, to be handed back at the first
    // move.
    int dragX = 0, dragY = 0;
};

// It is not heap memory, so dropGrid resets it to its initial state where it deletes the others.
GridObject fallbackGrid; // serves a block when no object can be had
std::vector<GridObject *> liveGrids;

// Objects without a window are passed over, so the callers can use g->window without a test of
// their own.
GridObject *gridOfWindow(TnWindow parent) {
    for (GridObject *g : liveGrids)
        if (g->parent == parent && g->window) return g;
    return nullptr;
}

// The object leaves the list before its window is destroyed, so a lookup made during the
// destruction no longer finds it. The memory goes last, since the window's handlers hold its
// address.
void dropGrid(GridObject *g) {
    liveGrids.erase(std::remove(liveGrids.begin(), liveGrids.end(), g), liveGrids.end());
    // The leading :: picks the grid control's function; the gridDestroy of this namespace is the
    // block's destroy function.
    if (g->window) ::gridDestroy(g->window);
    if (g->record) g->record->grid = nullptr;
    if (g == &fallbackGrid)
        *g = GridObject();
    else
        delete g;
}

// Row and column count from 0 and are not checked here; r->values must exist.
double &cellValue(GridRecord *r, int row, int col) { return r->values->elements[row + col * rowsOf(r->values)]; }

// The widths of the grid columns around col (1-based) into the record.
void keepWidths(GridObject *g, int col) {
    GridRecord *r = g->record;
    if (!r || !r->widths) return;
    // A dragged column border lies between two columns, so the neighbours are read as well. With 3
    // columns, col 3 stores columns 2 and 3, and col 0, the row headers, stores column 1. Column c
    // goes to element c - 1, as the header column has no stored width.
    for (int c = std::max(1, col - 1); c <= std::min(std::min(r->cols, rowsOf(r->widths)), col + 1); ++c)
        r->widths->elements[c - 1] = gridGetColumnWidth(g->window, c);
}

void cellEdited(TnWindow, int row, int col, const char *text, void *user) {
    GridRecord *r = static_cast<GridObject *>(user)->record;
    // Row 0 and column 0 are the headers, and the matrix may have changed size since the grid was
    // filled, so the position is checked against the matrix itself.
    if (!r || !r->values || row < 1 || col < 1 || row > rowsOf(r->values) || col > colsOf(r->values)) return;
    // Text that does not start with a number gives 0. The matrix is shared with the output, so the
    // new value is there at once.
    cellValue(r, row - 1, col - 1) = std::atof(text);
}

// True when the grid itself should deal with the mouse: on a cell or header other than the corner,
// or on a resize border, as long as the block is not selected. The column under the mouse comes
// back through col.
bool gridTakes(GridObject *g, int x, int y, int *col) {
    int row = -1;
    bool onCell = gridHitCell(g->window, x, y, &row, col) && !(row == 0 && *col == 0);
    return (onCell || gridOnResizeBorder(g->window, x, y)) && !(g->record && g->record->selected);
}

// A press outside the grid's share might be a click or the start of a drag of the block. It is
// ignored at first and remembered; the first move then turns it into a press on the parent at the
// old position, while a release without a move cancels it.
int gridMouse(TnWindow, int event, int x, int y, int *px, int *py, void *user) {
    auto *g = static_cast<GridObject *>(user);
    int col = -1;
    switch (event) {
    case GRID_MOUSE_DOWN:
        if (gridTakes(g, x, y, &col)) return GRID_HANDLE;
        // The corner or the selected block: the block itself is pressed.
        gridSetFocusCell(g->window, -1, -1);
        // By the first move px and py hold the new position, so the one of the press has to be
        // stored now.
        g->dragX = *px;
        g->dragY = *py;
        if (g->justDoubleClicked)
            g->justDoubleClicked = false;
        else
            g->pendingDrag = true;
        return GRID_IGNORE;
    case GRID_MOUSE_MOVE:
        if (!g->pendingDrag) return GRID_HANDLE;
        // Cleared at once: one press is passed on to the parent a single time, and later moves go
        // to the grid.
        g->pendingDrag = false;
        *px = g->dragX;
        *py = g->dragY;
        return GRID_PARENT_DOWN;
    case GRID_MOUSE_UP: {
        g->pendingDrag = false;
        int row = -1;
        gridHitCell(g->window, x, y, &row, &col);
        // The release may end the dragging of a column border, so this is where new widths reach
        // the record.
        if (col >= 0) keepWidths(g, col);
        return GRID_HANDLE;
    }
    case GRID_MOUSE_DOUBLE:
        if (gridTakes(g, x, y, &col)) {
            keepWidths(g, col);
            return GRID_HANDLE;
        }
        g->justDoubleClicked = true;
        return GRID_PARENT_DOUBLE;
    case GRID_MOUSE_RIGHT:
        return GRID_PARENT_DOUBLE; // the block's properties
    }
    return GRID_HANDLE;
}

// Columns and rows to the record's counts (headers "%d", new columns as wide
// as the widths say), then every cell's value.
void fillGrid(GridObject *g) {
    GridRecord *r = g->record;
    // A grid without a window, record or matrix is left as it is, so callers need not check.
    if (!g->window || !r || !r->values) return;
    TnWindow w = g->window;
    // The record's counts and the matrix are compared and the smaller wins, which keeps cellValue
    // within the elements.
    int rows = std::min(r->rows, rowsOf(r->values)), cols = std::min(r->cols, colsOf(r->values));
    // One column more than the matrix has, for the row headers. Surplus columns go from the end,
    // so those that stay keep their index and the width the user gave them.
    while (gridGetColumnCount(w) > cols + 1)
        gridDeleteColumn(w, gridGetColumnCount(w) - 1);
    while (gridGetColumnCount(w) < cols + 1) {
        // The count before the insertion is also the index of the new column: a grid with just its
        // header column gets column 1 with the header "1" and the width in element 0.
        int c = gridGetColumnCount(w);
        char header[16];
        std::snprintf(header, sizeof header, "%d", c);
        gridInsertColumn(w, header, -1);
        double width = r->widths && c - 1 < rowsOf(r->widths) ? r->widths->elements[c - 1] : 60.0;
        gridSetColumnWidth(w, c, int(width));
    }
    // Has to be taken before the two loops, which make the counts equal.
    bool rowsChanged = gridGetRowCount(w) != rows + 1;
    while (gridGetRowCount(w) > rows + 1)
        gridDeleteRow(w, gridGetRowCount(w) - 1);
    while (gridGetRowCount(w) < rows + 1) {
        char header[16];
        std::snprintf(header, sizeof header, "%d", gridGetRowCount(w));
        gridInsertRow(w, header, -1);
    }
    if (rowsChanged) gridRefresh(w);
    // "%g" shows six significant digits (0.1234567 appears as 0.123457); the matrix keeps the full
    // value.
    for (int c = 1; c <= cols; ++c)
        for (int row = 1; row <= rows; ++row)
            gridSetItemTextDouble(w, row, c, "%g", cellValue(r, row - 1, c - 1));
    gridRefresh(w);
}

GridObject *findGrid(GridRecord *r) {
    for (GridObject *g : liveGrids)
        if (g->record == r) return g;
    return nullptr;
}

void refreshGrid(GridRecord *r) {
    if (GridObject *g = findGrid(r)) fillGrid(g);
}

int createGrid(TnWindow parent, Node *block, bool output) {
    auto *r = block ? static_cast<GridRecord *>(blockRecord(block)) : nullptr;
    if (!r || !r->values) return 0;
    // A record that already has an object keeps it, so the list holds it once; just its window is
    // replaced.
    GridObject *g = findGrid(r);
    if (!g) {
        g = new (std::nothrow) GridObject;
        if (!g) g = &fallbackGrid;
        liveGrids.push_back(g);
    }
    if (g->window) ::gridDestroy(g->window);
    g->record = r;
    g->parent = parent;
    // The size is provisional; code 3 of gridWF moves the window into place.
    g->window = gridCreate(parent, 0, 0, 10, 10, output ? GRID_BORDER | GRID_CLIENT_EDGE : 0);
    if (!g->window) {
        // The object is already in the list, so it must be taken out again here and not merely
        // freed.
        dropGrid(g);
        return 0;
    }
    r->grid = g;
    TnWindow w = g->window;
    gridSetEditable(w, !output);
    gridSetFixedCounts(w, 1, 1);
    // The grid starts with nothing but headers because fillGrid sets the width of the columns it
    // inserts; columns that already existed would miss their stored widths.
    gridSetRowCount(w, 1);
    gridSetColumnCount(w, 1);
    if (output) gridSetFocusCell(w, -1, -1);
    // The handlers get g itself, so its address must hold as long as the window does. matrixOut
    // takes no edits and passes no edit handler.
    gridSetHandlers(w, gridMouse, output ? nullptr : cellEdited, g);
    fillGrid(g);
    // The colour of the unselected grid; codes 3 and 6 compare with it to see whether code 4 has
    // recoloured the window.
    r->background = gridGetBkColor(w);
    return 1;
}

int gridWF(TnWindow window, int code, intptr_t a, bool output) {
    int unit = output ? 40 : 23;
    switch (code) {
    case 0:
        return int(a) * unit;
    case 1:
        // Two sizes packed in one value: the upper half times 6, the lower half times the unit.
        // For matrixIn, 20 above and 5 below give 120 above and 5 * 23 = 115 below; the mask cuts
        // off what the upper half adds to the product.
        return int((((a >> 16) & 0x7FFF) * 6) << 16 | ((a * unit) & 0xFFFF));
    case 2:
        return createGrid(window, reinterpret_cast<Node *>(a), output);
    case 3: {
        GridObject *g = gridOfWindow(window);
        if (!g || !g->record) return 1;
        GridRecord *r = g->record;
        gridMove(g->window, 0, 0, -1, -1);
        // A different colour means code 4 has marked the block as selected; painting it normally
        // ends that, and the grid takes the mouse again.
        if (gridGetBkColor(g->window) != r->background) {
            gridSetBkColor(g->window, r->background);
            r->selected = 0;
        }
        // Done once for each new window. Without clearing the flag, every later call would undo
        // the user's scrolling.
        if (r->restoreScroll) {
            gridSetScrollPos(g->window, 1, r->vScroll);
            gridSetScrollPos(g->window, 0, r->hScroll);
            r->restoreScroll = 0;
        }
        return 1;
    }
    case 4:
        if (GridObject *g = gridOfWindow(window)) {
            gridSetBkColor(g->window, 0);
            // From here on gridTakes refuses the mouse, so presses go to the block.
            if (g->record) g->record->selected = 1;
        }
        return 1;
    case 5:
        return 1;
    case 6:
        if (GridObject *g = gridOfWindow(window)) {
            // The scroll positions must be read before dropGrid destroys the window. The next
            // window of this record takes them up through restoreScroll.
            if (GridRecord *r = g->record) {
                if (gridGetBkColor(g->window) != r->background) {
                    gridSetBkColor(g->window, r->background);
                    r->selected = 0;
                }
                r->vScroll = gridGetScrollPos(g->window, 1);
                r->hScroll = gridGetScrollPos(g->window, 0);
                r->restoreScroll = 1;
            }
            dropGrid(g);
        }
        return 1;
    case 7:
        if (a) *reinterpret_cast<uint32_t *>(a) &= ~0x00C00000u;
        return 1;
    case 9:
        return output ? 1 : 0;
    default:
        return 0;
    }
}

void gridPI(GridRecord *r, double width) {
    // Clears the pointers without freeing anything, so this is for a new record, not for one that
    // already holds matrices.
    std::memset(r, 0, sizeof *r);
    r->rows = r->cols = 3;
    r->values = matrixDecl(3, 3);
    r->widths = widthsMatrix(3, width);
    r->restoreScroll = 1;
}

void gridDestroy(Node *block, void *record) {
    auto *r = static_cast<GridRecord *>(record);
    detachOutput(block, r->values);
    gfreeIfSet(r->values);
    gfreeIfSet(r->widths);
    r->values = r->widths = nullptr;
    if (GridObject *g = findGrid(r)) {
        // With the record cut off, dropGrid does not write to it, and handlers that run while the
        // window closes find no record. A later code 6 for the same parent finds no grid and does
        // nothing.
        g->record = nullptr;
        dropGrid(g);
    }
    r->grid = nullptr;
}

void inPI(GridRecord *r) { gridPI(r, 30.0); }
void inStep(GridRecord *r, void *, SIGNAL *outputs) { shareValues(r->values, outputs); }
void inSize(void *record, void *, SIGNAL *outputs) { shareValues(static_cast<GridRecord *>(record)->values, outputs); }
int inPC(GridRecord *r) {
    int32_t rows = r->rows, cols = r->cols;
    if (runGridSizeDialog("matrixIn", &rows, &cols)) {
        resizeGrid(r->rows, r->cols, r->values, r->widths, rows, cols);
        // The resize replaced the matrix, so an open grid must get its new counts and values now.
        refreshGrid(r);
    }
    return 0;
}
int inSS(GridRecord *, int) { return 0; }

const BlockInfo inInfo = {"matrixIn", "cIIIIMFMF", "Matrix\nIn", nullptr, 0, 1,
                          {{"Data", T_MAT_DOUBLE}}, 0, inSize, gridDestroy, 0};

void outPI(GridRecord *r) { gridPI(r, 60.0); }

// The record's copy of the input (the grid shows it).
void outCopy(GridRecord *r, const MATRIX *in) {
    if (!r->values || !in) return;
    // outEvent calls this without adapting the record's size first, so the smaller count limits
    // the copy: a 4 x 4 input and a 3 x 3 record copy 9 values.
    size_t n = size_t(rowsOf(in)) * size_t(colsOf(in));
    size_t room = size_t(rowsOf(r->values)) * size_t(colsOf(r->values));
    std::memcpy(r->values->elements, in->elements, std::min(n, room) * sizeof(double));
}

void outStep(GridRecord *r, void *inputs, SIGNAL *) {
    MATRIX *in = inputMatrix(inputs, 1);
    if (!in) return;
    int rows = rowsOf(in), cols = colsOf(in);
    // The size follows the input at each step, but the values are copied further down and only
    // when something is to be shown, which spares the copy on the other steps.
    if (!r->values || r->values->rows != rows || r->values->cols != cols)
        r->values = matrixReDecl(r->values, rows, cols);
    // The width matrix is rebuilt when the number of columns changes; known columns keep their
    // width and new ones get 60. Without memory the widths become null, which fillGrid and
    // keepWidths allow for.
    if (!r->widths || r->widths->rows != cols) {
        MATRIX *w = matrixDecl(cols, 1);
        if (w) {
            int old = r->widths ? r->widths->rows : 0;
            for (int c = 0; c < cols; ++c)
                w->elements[c] = c < old ? r->widths->elements[c] : 60.0;
        }
        gfreeIfSet(r->widths);
        r->widths = w;
    }
    r->rows = rows;
    r->cols = cols;
    if (tarnisRequest(TRQ_IS_DISPLAY_UPDATE, nullptr, 0) > 0 || r->refresh) {
        outCopy(r, in);
        r->refresh = 0;
        GridObject *g = findGrid(r);
        if (g) fillGrid(g);
        // With bit 0 of flags set the columns are fitted to their text. The measured widths go
        // into the record, so a window created later starts with them.
        if (g && g->window && (r->flags & 1) && r->widths) {
            gridAutoSizeColumns(g->window);
            for (int c = 1; c <= std::min(cols, rowsOf(r->widths)); ++c)
                r->widths->elements[c - 1] = gridGetColumnWidth(g->window, c);
        }
    }
}

int outPC(GridRecord *r) { return runGridOutDialog(&r->flags); }
int outSS(GridRecord *r, int runCount) {
    // Makes the first step of run 1 show its values even if no display update is due then.
    if (runCount == 1) r->refresh = 1;
    return 0;
}

intptr_t outEvent(int code, intptr_t wParam, intptr_t lParam);

const BlockInfo outInfo = {"matrixOut", "cIIIIMFMF", "Matrix\nOut", nullptr, 1, 0,
                           {{"Data", T_MAT_DOUBLE}}, 1, nullptr, gridDestroy, 0};

intptr_t outEvent(int code, intptr_t wParam, intptr_t lParam) {
    if (code == WM_TNX_STOP_SIM) {
        // The run's last values are shown, whatever step they came on.
        intptr_t current = tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0);
        // A current block of -1 means there is none; the grid is then refreshed from what the
        // record already holds.
        Node *block = current == -1 ? nullptr : reinterpret_cast<Node *>(current);
        auto *r = reinterpret_cast<GridRecord *>(lParam);
        if (r && block) {
            MATRIX *in = inputMatrix(blockInputs(block), 1);
            if (in) outCopy(r, in);
        }
        if (r) refreshGrid(r);
        return 0;
    }
    return blockEvent(outInfo, code, wParam, lParam);
}

} // namespace
} // namespace tessera

using namespace tessera;
TESSERA_EXPORTS(ConstMatrix, constInfo, ConstMatrixRecord, constStep, constPI, constPC, constSS)
TESSERA_EXPORTS(GridControl, inInfo, GridRecord, inStep, inPI, inPC, inSS)

extern "C" {
// matrixOut has its exports written out because its events go to outEvent, which handles the stop
// of a run before it passes the rest to blockEvent.
TNAPI void GridOut(void *params, void *inputs, void *outputs) {
    outStep(static_cast<GridRecord *>(params), inputs, static_cast<SIGNAL *>(outputs));
}
TNAPI intptr_t GridOutEvent(TnWindow, int code, intptr_t wParam, intptr_t lParam) {
    return outEvent(code, wParam, lParam);
}
TNAPI int32_t GridOutPA(int16_t *) { return int32_t(sizeof(GridRecord)); }
TNAPI void GridOutPI(void *params) { outPI(static_cast<GridRecord *>(params)); }
TNAPI intptr_t GridOutPC(void *params, intptr_t) { return outPC(static_cast<GridRecord *>(params)); }
TNAPI int32_t GridOutSS(void *params, int32_t *runCount) {
    // A missing run count is taken as 0, which does not ask for a refresh.
    return outSS(static_cast<GridRecord *>(params), runCount ? *runCount : 0);
}
TNAPI int32_t GridOutSE(void *, int32_t *) { return 0; }
TNAPI int GridControlWF(TnWindow window, int code, intptr_t a, intptr_t) { return gridWF(window, code, a, false); }
TNAPI int GridOutWF(TnWindow window, int code, intptr_t a, intptr_t) { return gridWF(window, code, a, true); }
}
