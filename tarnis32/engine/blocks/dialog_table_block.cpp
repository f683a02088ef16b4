/*
 * Copies the numbers of one selected table row to the block's outputs. Registration binds the step
 * by name and adds a start hook, which refreshes the table before the step reads it.
 */
#include "tarnis32/engine/blocks/dialog_table_block.h"

#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/dialog_table.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"

namespace {

constexpr int KIND_DIALOG_TABLE = 116;

// The table is read again when its file changed; then the step gives the
// outputs their first values.
int dialogTableStart(Node *block, int *) {
    reloadDialogTable(block);
    return START_THEN_TAIL;
}

} // namespace

void dialogTableStep(Node *block) {
    auto *record = static_cast<DialogTableRecord *>(block->typeRecord);
    if (!record || !record->table) return;
    const MATRIX *m = record->table;
    int row = record->selectedRow;
    // A selectable row is stored as one matrix column, hence the test against cols. With 3 matrix
    // rows and row 2, output 3 reads element 2 + 2 * 3 = 8; element 0 of a column goes to no
    // output.
    if (row < 0 || row >= m->cols) return;
    if (SIGNAL *out = getOutputSignal(block, 1)) doubleToSignal(out, double(row));
    int outputs = int(block->outputs.count);
    for (int k = 2; k <= outputs && k - 1 < m->rows; ++k)
        if (SIGNAL *out = getOutputSignal(block, k)) doubleToSignal(out, m->elements[(k - 1) + row * m->rows]);
}

void registerDialogTableBlock() {
    bindStepFunction("dialogTable", dialogTableStep);
    KindRunHooks hooks;
    hooks.start = dialogTableStart;
    setKindRunHooks(KIND_DIALOG_TABLE, hooks);
}
