// Transfer functions in generated code: each block's discretised state
// space as initialised tables, the table "xferFunInfo0" the run-time
// library steps, and the block's texts (its output, the call that takes
// its input).
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_tables.h"
#include "tarnis32/codegen/cg_xfer.h"

#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/node.h"

#include <map>
#include <vector>

namespace {

struct XferTable {
    std::vector<Node *> blocks;
    std::map<Node *, int> index;
    std::map<Node *, bool> feedsThrough;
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

} // namespace

void emitXferTables() {
    table = XferTable{};
    CgWriter &out = cgOut();
    for (uint32_t i = 0; i < linearBlockList.count; ++i) {
        Node *b = static_cast<Node *>(linearBlockList.items[i]);
        if (!cgIsLinearBlock(b)) continue;
        // Its tables as a run would start from them.
        reloadStateSpaceFile(b);
        discretizeLinearBlock(b);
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
        table.index[b] = int(table.blocks.size());
        table.feedsThrough[b] = linearBlockFeedsThrough(b);
        table.blocks.push_back(b);
    }
    if (table.blocks.empty()) return;
    out.put("static XFERFUN_INFO xferFunInfo0[]={\n");
    for (size_t i = 0; i < table.blocks.size(); ++i) {
        Node *b = table.blocks[i];
        LinearBlockRecord *r = recordOf(b);
        bool discrete = r->flags & LINEAR_DISCRETE;
        out.print("  CG_INIT_XFER(%u,%d,%d,%.15g,%.15g", b->id, 0, discrete ? 1 : 0,
                  discrete ? r->delay : 0.0, r->gain);
        // The double form's row ends at its gain; another names its form.
        if (int form = formOf(b)) out.print(",%d", form);
        out.print(")%c\n", i + 1 == table.blocks.size() ? ' ' : ',');
    }
    out.put("};\n");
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
