#include "tarnis32/model/node.h"

double *matrixElementsOf(MATRIX *m) { return m->elements; }

void matrixDimsOf(const MATRIX *m, int *rows, int *columns) {
    *rows = m->rows;
    *columns = m->cols == 0 ? 1 : m->cols; // a plain vector has one column
}
