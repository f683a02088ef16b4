// Transfer functions in generated code: each block's discretised state
// space as initialised tables, the table "xferFunInfo0" the run-time
// library steps, and the block's texts (its output, the call that takes
// its input).
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_tables.h"
#include "tarnis32/codegen/cg_xfer.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/node.h"

#include <map>
#include <vector>

namespace {

struct XferTable {
    std::vector<Node *> blocks; // the top level's row order
    std::map<Node *, int> index; // a block's row in its own record's table
    std::map<Node *, bool> feedsThrough;
    // A subsystem compound's own rows: its record steps them.
    std::map<Node *, std::vector<Node *>> subsystemRows;
    std::vector<Node *> subsystemOrder;
};

XferTable table;

LinearBlockRecord *recordOf(Node *block) {
    return static_cast<LinearBlockRecord *>(block ? block->typeRecord : nullptr);
}

int rows(const MATRIX *m) { return m ? m->rows : 0; }
int cols(const MATRIX *m) { return m ? (m->cols > 0 ? m->cols : 1) : 0; }

bool tapped(const LinearBlockRecord *r) { return r->options & LINEAR_OPT_TAPPED; }

// How the library steps a row, as the simulator steps the block: 0 the
// double form; XFER_FORM_SINGLE outputs summed in floats; XFER_FORM_TAPPED
// a delay line fed by the last row of A and B.
int formOf(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    return (block->dataType == T_FLOAT ? 1 : 0) | (tapped(r) ? 2 : 0);
}

// The matrices a row steps on: a tapped line and a discrete block run on
// A and B, any other on their zero-order-hold pair.
bool onOwnMatrices(const LinearBlockRecord *r) {
    return (r->flags & LINEAR_DISCRETE) || tapped(r);
}

// Double and single precision on their matrices, of any number of ports,
// and tapped-delay lines; fixed point and pure gains are not written by
// this table.
bool writable(Node *block) {
    LinearBlockRecord *r = recordOf(block);
    if (!r || !cgIsLinearBlock(block)) return false;
    if (block->dataType == T_SCALED_INT) return false;
    if (!r->A || !r->B || !r->C || !r->D || !r->x) return false;
    int n = rows(r->A);
    if (n < 1 || rows(r->B) != n || cols(r->C) != n) return false;
    return onOwnMatrices(r) || (r->phi && r->gamma);
}

// The subsystem compound whose record holds the block's row (null: the top
// level's).
Node *rowOwner(Node *block) {
    Node *sub = getParentSubsystem(block);
    return cgIsSubsystem(sub) && sub != cgContext().rootCompound ? sub : nullptr;
}

void emitInfoTable(const std::vector<Node *> &blocks, const std::string &name) {
    CgWriter &out = cgOut();
    out.print("static XFERFUN_INFO %s[]={\n", name.c_str());
    for (size_t i = 0; i < blocks.size(); ++i) {
        Node *b = blocks[i];
        LinearBlockRecord *r = recordOf(b);
        bool discrete = r->flags & LINEAR_DISCRETE;
        out.print("  CG_INIT_XFER(%u,%d,%d,%s,%s", b->id, 0, discrete ? 1 : 0,
                  cgExactDoubleText(discrete ? r->delay : 0.0, 15).c_str(),
                  cgExactDoubleText(r->gain, 15).c_str());
        // The double form's row ends at its gain; another names its form.
        if (int form = formOf(b)) out.print(",%d", form);
        out.print(")%c\n", i + 1 == blocks.size() ? ' ' : ',');
    }
    out.put("};\n");
}

} // namespace

void emitXferTables() {
    table = XferTable{};
    CgWriter &out = cgOut();
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        Node *b = static_cast<Node *>(linearBlockList.items[i]);
        if (!cgIsLinearBlock(b)) continue;
        // Its tables as a run would start from them, at its compound's step.
        reloadStateSpaceFile(b);
        {
            CurrentBlockScope current(b);
            discretizeLinearBlock(b);
        }
        if (!writable(b)) continue;
        LinearBlockRecord *r = recordOf(b);
        bool own = onOwnMatrices(r);
        int id = int(b->id);
        emitMatrixLiteral(b, "matPhi", id, own ? r->A : r->phi, true);
        emitMatrixLiteral(b, "matPsi", id, own ? r->B : r->gamma, true);
        emitMatrixLiteral(b, "matC", id, r->C, true);
        emitMatrixLiteral(b, "matD", id, r->D, true);
        emitMatrixLiteral(b, "matState", id, r->x, false);
        out.print("static CGDOUBLE %s%d[%d];\n", "tu", id, cols(r->B));
        out.print("static CGDOUBLE %s%d[%d];\n", "ty", id, rows(r->C));
        Node *owner = rowOwner(b);
        if (owner && !table.subsystemRows.count(owner)) table.subsystemOrder.push_back(owner);
        std::vector<Node *> &rows = owner ? table.subsystemRows[owner] : table.blocks;
        table.index[b] = int(rows.size());
        table.feedsThrough[b] = linearBlockFeedsThrough(b);
        rows.push_back(b);
    }
    if (!table.blocks.empty()) emitInfoTable(table.blocks, "xferFunInfo0");
    for (Node *compound : table.subsystemOrder)
        emitInfoTable(table.subsystemRows[compound], cgXferTableName(compound));
}

std::string cgXferTableName(Node *compound) {
    if (!compound) return table.blocks.empty() ? "0" : "xferFunInfo0";
    if (!table.subsystemRows.count(compound)) return "0";
    return "xferFunInfo" + std::to_string(compound->id);
}

int cgXferCountOf(Node *compound) {
    auto at = table.subsystemRows.find(compound);
    return at == table.subsystemRows.end() ? 0 : int(at->second.size());
}


int cgXferCount() {
    return int(table.blocks.size());
}

bool cgEmitXferOutput(Node *block, int n) {
    auto at = table.index.find(block);
    if (at == table.index.end()) return false;
    cgOut().print(" sim->xferFunInfo[%d].y[%d] ", at->second, n > 0 ? n - 1 : 0);
    return true;
}

bool cgEmitXferLatch(Node *block) {
    auto at = table.index.find(block);
    if (at == table.index.end()) return false;
    CodeGenState &cg = cgContext();
    if (cg.emitted.count(block)) return true;
    cg.emitted.insert(block);
    CgWriter &out = cg.out;
    if (cgEmitXferPorts(block, at->second, table.feedsThrough[block])) return true;
    // Taken in the pass where the simulator takes it: a block that feeds
    // through shows its new output to the readers after it at once.
    out.print(table.feedsThrough[block] ? "  simXferInline(%d," : "  simLatchXferFuncInput(%d,",
              at->second);
    emitInputExpression(block, 1);
    out.put(");\n");
    return true;
}
