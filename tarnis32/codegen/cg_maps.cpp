// Maps in generated code: the one-input map on a column list, the map of a
// matrix table (x breakpoints in its first row, y breakpoints in its first
// column, looked up by one or two inputs) and the three-dimensional map
// (three breakpoint vectors and a table of planes), each a row of the
// data-file table, its data embedded when maps are embedded.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_data_files.h"
#include "tarnis32/codegen/cg_tables.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"

#include <cstdio>
#include <string>

namespace {

DataBlockRecord *recordOf(Node *block) {
    return static_cast<DataBlockRecord *>(block ? block->typeRecord : nullptr);
}

// "static CGDOUBLE _vecDataMapX<id>[] = {...};": a breakpoint vector.
void emitVector(const char *axis, unsigned id, const DoubleVec &v) {
    CgWriter &out = cgOut();
    out.print("static CGDOUBLE _vecData%s%u[] = {", axis, id);
    if (v.count < 1 || !v.values) out.put("0");
    for (int i = 0; i < v.count && v.values; ++i) {
        out.print(i ? ",%#.15g" : "%#.15g", v.values[i]);
        out.checkLineLength();
    }
    out.put("};\n");
}

// The cell of the map's first output.
const SIGNAL *mapOutput(Node *block) {
    const SIGNAL *cell = block->outputs.count > 0 ? getOutputSignal(block, 1) : nullptr;
    return cell ? cell : &block->output;
}

} // namespace

bool cgIsFixedMap(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!block || block->kind != KIND_MAP || !r || mapOutput(block)->type != T_SCALED_INT)
        return false;
    // The three-dimensional map keeps its breakpoints as doubles.
    if (r->optionsA & DBA_3D) return false;
    if (block->inputs.count < 1) return false;
    // One table holds breakpoints and values: integers of one width.
    bool wide = int8_t(mapOutput(block)->v.si.wordLength) > 16;
    for (uint32_t k = 1; k <= block->inputs.count; ++k) {
        const SIGNAL *in = getInputSignalCell(block, int(k));
        if (!in || in->type != T_SCALED_INT || (int8_t(in->v.si.wordLength) > 16) != wide)
            return false;
    }
    return true;
}

bool cgMapTakesValues(Node *block) {
    DataBlockRecord *r = recordOf(block);
    return block && block->kind == KIND_MAP && r && mapOutput(block)->type == T_SCALED_INT &&
           !cgIsFixedMap(block);
}

int cgMapForm(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!block || block->kind != KIND_MAP || !r) return 0;
    // Its output cell says what the simulator gives: a map of a double
    // input gives doubles whatever the block's type.
    if (mapOutput(block)->type != T_DOUBLE && !cgIsFixedMap(block) && !cgMapTakesValues(block))
        return 0;
    if (r->optionsA & DBA_3D)
        return block->inputs.count >= 3 && r->table && r->table->dim3 > 0 ? 3 : 0;
    if (r->optionsA & DBA_TABLE) return block->inputs.count <= 2 && r->table ? 2 : 0;
    return cgIsColumnMap(block) ? 1 : 0;
}

bool cgMapWithoutTable(Node *block) {
    DataBlockRecord *r = recordOf(block);
    if (!block || block->kind != KIND_MAP || !r || cgMapForm(block)) return false;
    return !r->table && r->columns[0].samples.count < 1;
}

bool cgEmitMapTableData(Node *block) {
    int form = cgMapForm(block);
    if (form < 2) return false;
    DataBlockRecord *r = recordOf(block);
    if (form == 3) {
        emitVector("MapX", block->id, r->axes[0]);
        emitVector("MapY", block->id, r->axes[1]);
        emitVector("MapZ", block->id, r->axes[2]);
    }
    // The table as the program holds it: rows, columns and planes.
    emitMatrixLiteral(block, "_mat", int(block->id), r->table, true);
    return true;
}

std::string cgMapVectorsText(Node *block, Node *owner) {
    if (cgMapForm(block) != 3) return "";
    DataBlockRecord *r = recordOf(owner);
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "\n  ,{%d,_vecDataMapX%u},{%d,_vecDataMapY%u},{%d,_vecDataMapZ%u}\n",
                  r->axes[0].count, owner->id, r->axes[1].count, owner->id, r->axes[2].count,
                  owner->id);
    return buffer;
}

bool cgEmitMapCall(Node *block, int slot, int n) {
    int form = cgMapForm(block);
    if (!form) return false;
    CgWriter &out = cgOut();
    if (cgMapTakesValues(block)) {
        // The simulator's lookup: the inputs' values in a table of values,
        // the result held in the output's format.
        const SIGNAL *cell = block->outputs.count >= uint32_t(n > 0 ? n : 1)
                                 ? getOutputSignal(block, n > 0 ? n : 1)
                                 : nullptr;
        if (!cell) cell = mapOutput(block);
        bool scaled = cell->type == T_SCALED_INT;
        out.print(scaled ? " cgFxOfValue(map%dd( %d, %d," : " map%dd( %d, %d,", form, slot,
                  n > 0 ? n : 1);
        for (int k = 1; k <= form; ++k) {
            if (k > 1) out.put(", ");
            const SIGNAL *in =
                k <= int(block->inputs.count) ? getInputSignalCell(block, k) : nullptr;
            if (k > int(block->inputs.count)) {
                out.put("Zed");
            } else if (in && in->type == T_SCALED_INT) {
                out.put("cgFxValue(");
                emitInputExpression(block, k);
                out.print(",%d)", int8_t(in->v.si.wordLength) - int8_t(in->v.si.radixPoint));
            } else {
                emitInputExpression(block, k);
            }
        }
        if (scaled)
            out.print("),%d)", int8_t(cell->v.si.wordLength) - int8_t(cell->v.si.radixPoint));
        else
            out.put(")");
        return true;
    }
    // Named by the form: a table looked up by one input reads y as 0. A
    // fixed-point map is named by the width of its table's integers.
    const char *prefix = "";
    if (cgIsFixedMap(block)) prefix = int8_t(mapOutput(block)->v.si.wordLength) > 16 ? "i32" : "i";
    out.print(" %smap%dd( %d, %d,", prefix, form, slot, n > 0 ? n : 1);
    for (int k = 1; k <= form; ++k) {
        if (k > 1) out.put(", ");
        if (k <= int(block->inputs.count))
            emitInputExpression(block, k);
        else
            out.put(prefix[0] ? "0" : "Zed");
    }
    out.put(")");
    return true;
}
