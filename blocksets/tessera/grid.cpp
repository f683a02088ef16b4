// The grid matrix blocks: matrixConst, matrixIn and matrixOut. Their
// values and column widths live in the record and go into the diagram file.
#include "blocksets/tessera/blocks.h"
#include "blocksets/tessera/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tessera {
namespace {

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
    if (outputs && outputs[0].type == T_MAT_DOUBLE && outputs[0].v.m == values) outputs[0].v.m = nullptr;
}

// New value and width matrices of rows x cols keeping the overlap (new
// columns 30 pixels wide); the block's output follows the values.
void resizeGrid(int32_t &rows, int32_t &cols, MATRIX *&values, MATRIX *&widths, int newRows, int newCols) {
    if (newRows == rows && newCols == cols && values && widths) return;
    MATRIX *v = matrixDecl(newRows, newCols);
    MATRIX *w = widthsMatrix(newCols, 30.0);
    if (!v || !w) {
        gfreeIfSet(v);
        gfreeIfSet(w);
        return;
    }
    if (values)
        for (int c = 0; c < std::min(newCols, colsOf(values)); ++c)
            for (int r = 0; r < std::min(newRows, rowsOf(values)); ++r)
                v->elements[r + c * newRows] = values->elements[r + c * rowsOf(values)];
    if (widths)
        for (int c = 0; c < std::min(newCols, rowsOf(widths)); ++c)
            w->elements[c] = widths->elements[c];
    if (Node *block = getDlgNode()) {
        SIGNAL *outputs = blockOutputs(block);
        if (outputs && outputs[0].v.m == values) {
            outputs[0].type = T_MAT_DOUBLE;
            outputs[0].v.m = v;
        }
    }
    gfreeIfSet(values);
    gfreeIfSet(widths);
    values = v;
    widths = w;
    rows = newRows;
    cols = newCols;
}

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

const char *constFace(void *record) {
    static char text[48];
    auto *r = static_cast<ConstMatrixRecord *>(record);
    std::snprintf(text, sizeof text, "Matrix\n%d x %d", r->rows, r->cols);
    return text;
}

void constStep(ConstMatrixRecord *r, void *, SIGNAL *outputs) { shareValues(r->values, outputs); }

void constSize(void *record, void *, SIGNAL *outputs) {
    shareValues(static_cast<ConstMatrixRecord *>(record)->values, outputs);
}

void constDestroy(Node *block, void *record) {
    auto *r = static_cast<ConstMatrixRecord *>(record);
    detachOutput(block, r->values);
    gfreeIfSet(r->values);
    gfreeIfSet(r->widths);
    r->values = r->widths = nullptr;
}

int constPC(ConstMatrixRecord *r) {
    int32_t rows = r->rows, cols = r->cols;
    if (runGridSizeDialog("matrixConst", &rows, &cols)) resizeGrid(r->rows, r->cols, r->values, r->widths, rows, cols);
    return 0;
}
int constSS(ConstMatrixRecord *, int) { return 0; }

const BlockInfo constInfo = {"matrixConst", "IIMFMFIIII", nullptr, constFace, 0, 1,
                             {{nullptr, T_MAT_DOUBLE}}, 0, constSize, constDestroy, 0};

// ---- matrixIn and matrixOut ----

void gridPI(GridRecord *r, double width) {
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
    r->grid = nullptr;
}

void inPI(GridRecord *r) { gridPI(r, 30.0); }
void inStep(GridRecord *r, void *, SIGNAL *outputs) { shareValues(r->values, outputs); }
void inSize(void *record, void *, SIGNAL *outputs) { shareValues(static_cast<GridRecord *>(record)->values, outputs); }
int inPC(GridRecord *r) {
    int32_t rows = r->rows, cols = r->cols;
    if (runGridSizeDialog("matrixIn", &rows, &cols)) resizeGrid(r->rows, r->cols, r->values, r->widths, rows, cols);
    return 0;
}
int inSS(GridRecord *, int) { return 0; }

const BlockInfo inInfo = {"matrixIn", "cIIIIMFMF", "Matrix\nIn", nullptr, 0, 1,
                          {{"Data", T_MAT_DOUBLE}}, 0, inSize, gridDestroy, 0};

void outPI(GridRecord *r) { gridPI(r, 60.0); }

// The record's copy of the input (the grid shows it).
void outCopy(GridRecord *r, const MATRIX *in) {
    if (!r->values || !in) return;
    size_t n = size_t(rowsOf(in)) * size_t(colsOf(in));
    size_t room = size_t(rowsOf(r->values)) * size_t(colsOf(r->values));
    std::memcpy(r->values->elements, in->elements, std::min(n, room) * sizeof(double));
}

void outStep(GridRecord *r, void *inputs, SIGNAL *) {
    MATRIX *in = inputMatrix(inputs, 1);
    if (!in) return;
    int rows = rowsOf(in), cols = colsOf(in);
    if (!r->values || r->values->rows != rows || r->values->cols != cols)
        r->values = matrixReDecl(r->values, rows, cols);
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
    }
}

int outPC(GridRecord *r) { return runGridOutDialog(&r->flags); }
int outSS(GridRecord *r, int runCount) {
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
        Node *block = current == -1 ? nullptr : reinterpret_cast<Node *>(current);
        auto *r = reinterpret_cast<GridRecord *>(lParam);
        if (r && block) {
            MATRIX *in = inputMatrix(blockInputs(block), 1);
            if (in) outCopy(r, in);
        }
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
    return outSS(static_cast<GridRecord *>(params), runCount ? *runCount : 0);
}
TNAPI int32_t GridOutSE(void *, int32_t *) { return 0; }
}
