// The numeric value display: digit cells, and a matrix shown as a grid of
// right-aligned values.
#include "tarnis32/app/block_sizes.h"

#include "tarnis32/app/diagram_font.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstring>

using tn::ui::DrawContext;

namespace {

// Limits rows and columns separately when a display is sized, so the largest grid is 64 by 64. The
// layout does not use it and is bound by the rectangle instead.
constexpr int kMaxShownCells = 64;
constexpr uint32_t kGridGrey = 0x7F7F7F;

// Kept from the last measurement so that digitCellsWidth can answer without a context; it is 0
// until a context has been passed once.
int digitWidth = 0;

int margin() {
    return canvasMetrics().charWidth;
}
int lineHeight() {
    return canvasMetrics().lineHeight;
}

// A null matrix counts as 0 by 0, which sizeMatrixDisplay turns into one cell and
// layoutMatrixDisplay into an empty layout.
void matrixDims(MATRIX *matrix, int *rows, int *columns) {
    *rows = *columns = 0;
    if (matrix) matrixDimsOf(matrix, rows, columns);
}

} // namespace

// Adds 2 spare cells to the digits, or 8 when format is nonzero. With digits 10 pixels wide, 6
// digits take 80 pixels, or 140 with a format.
int digitCellsWidth(DrawContext *dc, int digits, int format) {
    if (dc) digitWidth = std::max(getTextWidth(dc, "4"), getTextWidth(dc, "5"));
    return digitWidth * (digits + (format ? 8 : 2));
}

// A positive count in the node's own record wins. The record is read only for kind 46, so a null
// node or another kind gets the default: the caller's high precision count or 6.
int getDisplayDigits(Node *node, int highPrecisionDigits) {
    auto *display =
        node && node->kind == 46 ? static_cast<DisplayRecord *>(node->typeRecord) : nullptr;
    if (display && display->digits > 0) return display->digits;
    return isHighPrecisionDisplay() ? highPrecisionDigits : 6;
}

// Moves only the right and bottom edges, so the top left corner stays put. A 0 by 0 matrix still
// gets room for one cell, and 100 columns are sized as 64.
void sizeMatrixDisplay(int, MATRIX *matrix, RECT *rect, int digits, int format) {
    if (!rect) return;
    int rows, columns;
    matrixDims(matrix, &rows, &columns);
    rows = std::clamp(rows, 1, kMaxShownCells);
    columns = std::clamp(columns, 1, kMaxShownCells);
    rect->right =
        rect->left + digitCellsWidth(getMeasuringContext(), digits, format) * columns + margin();
    rect->bottom = rect->top + rows * lineHeight();
}

// Shows the top left part of the matrix that fits in whole cells and drops the rest. A rectangle
// 250 by 50 with cells of 80 by 16 holds 3 columns and 3 rows.
MatrixDisplayLayout layoutMatrixDisplay(DrawContext *dc, MATRIX *matrix, const RECT *rect,
                                        int digits, int format) {
    MatrixDisplayLayout layout;
    if (!rect) return layout;
    int rows, columns;
    matrixDims(matrix, &rows, &columns);
    const double *values = matrix ? matrixElementsOf(matrix) : nullptr;
    if (!values || rows <= 0 || columns <= 0) return layout;
    int cellWidth = std::max(1, digitCellsWidth(dc ? dc : getMeasuringContext(), digits, format));
    int cellHeight = std::max(1, lineHeight());
    int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // One column is kept even in a rectangle narrower than a cell, while the rows can fall to 0
    // and leave no cells at all.
    layout.columns = std::min(columns, std::max(1, width / cellWidth));
    layout.rows = std::min(rows, std::max(0, height / cellHeight));
    for (int c = 0; c < layout.columns; ++c)
        for (int r = 0; r < layout.rows; ++r) {
            MatrixDisplayCell cell;
            cell.rect.left = rect->left + c * cellWidth;
            cell.rect.top = rect->top + r * cellHeight;
            cell.rect.right = cell.rect.left + cellWidth - margin() / 2;
            cell.rect.bottom = cell.rect.top + cellHeight;
            // Elements are stored column by column, so the stride is the matrix's full row count,
            // not the rows shown. With 3 rows, row 1 of column 2 is element 1 + 2 * 3 = 7.
            cell.text = formatNumber(values[r + c * rows], format, digits, -1, 0);
            layout.cells.push_back(std::move(cell));
        }
    // Lines run only between cells, starting at index 1: three rows give two lines and no outer
    // border.
    for (int r = 1; r < layout.rows; ++r) {
        int y = rect->top + r * cellHeight;
        layout.lines.push_back(RECT{rect->left, y, rect->right, y});
    }
    for (int c = 1; c < layout.columns; ++c) {
        int x = rect->left + c * cellWidth;
        layout.lines.push_back(RECT{x, rect->top, x, rect->bottom});
    }
    return layout;
}

void drawMatrixDisplay(DrawContext *dc, MATRIX *matrix, RECT *rect, int digits, int format) {
    if (!dc) return;
    MatrixDisplayLayout layout = layoutMatrixDisplay(dc, matrix, rect, digits, format);
    for (MatrixDisplayCell &cell : layout.cells)
        dc->drawText(cell.text.c_str(), int(cell.text.size()), &cell.rect.left, &cell.rect.top,
                     &cell.rect.right, &cell.rect.bottom,
                     tn::ui::DT_RIGHT | tn::ui::DT_SINGLELINE | tn::ui::DT_NOPREFIX);
    // A single cell has no lines; returning here comes before the pen is created, so there is
    // nothing to release.
    if (layout.lines.empty()) return;
    TnGdiObject pen = tn::ui::createPen(tn::ui::PS_SOLID, 1, kGridGrey);
    TnGdiObject previous = dc->selectObject(pen);
    for (const RECT &line : layout.lines) {
        dc->moveTo(line.left, line.top);
        dc->lineTo(line.right, line.bottom);
    }
    // The old pen goes back first, so the context is not left holding a deleted one.
    dc->selectObject(previous);
    tn::ui::deleteGdiObject(pen);
}

// Draws the first input's signal if it is a string or a matrix of doubles; other types draw
// nothing here.
void drawDisplayValue(DrawContext *dc, Node *node, RECT *rect) {
    if (!dc || !node || !rect) return;
    SIGNAL *signal =
        node->inSignals.count > 0 ? static_cast<SIGNAL *>(node->inSignals.items[0]) : nullptr;
    if (!signal) return;
    int digits = getDisplayDigits(node, 14);
    auto *display = static_cast<DisplayRecord *>(node->typeRecord);
    if (signal->type == T_STRING) {
        const char *text = signal->v.s && signal->v.s->text ? signal->v.s->text : "";
        // drawText takes the addresses of the edges, so a copy keeps the caller's rectangle out of
        // its reach.
        RECT r = *rect;
        dc->drawText(text, int(std::strlen(text)), &r.left, &r.top, &r.right, &r.bottom,
                     tn::ui::DT_RIGHT | tn::ui::DT_SINGLELINE | tn::ui::DT_NOPREFIX);
    } else if (signal->type == T_MAT_DOUBLE) {
        drawMatrixDisplay(dc, signal->v.m, rect, digits, display ? display->roomForExponent : 0);
    }
}
