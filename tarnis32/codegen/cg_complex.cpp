// Complex scalars in generated code: C99 complex values (CGCOMPLEX), so the
// arithmetic blocks keep their scalar texts and the operators carry both
// parts; the time delay keeps a ring of complex samples. Blocks whose text
// would drop the imaginary part are marked in error and named.
#include "tarnis32/codegen/cg_context.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"

#include <cstdio>
#include <cstring>

namespace {

bool is(Node *block, const char *name) {
    return std::strcmp(cgTypeName(block), name) == 0;
}

bool complexCell(const SIGNAL *cell) {
    return cell && cell->type == T_COMPLEX_SCALAR;
}

// A complex value reaches the block through one of its inputs.
bool readsComplex(Node *block) {
    for (uint32_t k = 1; k <= block->inputs.count; ++k) {
        Wart *source = getIndirectInputWart(block, int(k));
        Node *from = source ? source->owner : nullptr;
        if (from && cgIsComplexBlock(from)) return true;
    }
    return false;
}

// The kinds whose generated text gives the simulator's complex result.
bool carriesComplex(Node *block) {
    if (block->kind == KIND_CONST || block->kind == KIND_WIRE_POSITIONER) return true;
    // "/" and "1/X" are left out: C's complex division scales its operands,
    // the simulator's does not, and the two differ in the last bits.
    for (const char *kind :
         {"timeDelay", "summingJunction", "gain", "-X", "*", "display", "complexToReIm", "magPhase"})
        if (is(block, kind)) return true;
    return false;
}

} // namespace

bool cgIsComplexBlock(Node *block) {
    return block && (block->dataType == T_COMPLEX_SCALAR || complexCell(&block->output));
}

std::string complexValueText(const SIGNAL *cell) {
    char buffer[96];
    double im = complexCell(cell) ? cell->x.im : 0.0;
    std::snprintf(buffer, sizeof buffer, "CGCPLX(%.17g,%.17g)", cell ? cell->v.d : 0.0, im);
    return buffer;
}

// A time delay keeps scalar samples: a matrix reaching one is refused.
static bool delaysMatrix(Node *block) {
    if (!is(block, "timeDelay")) return false;
    if (block->output.type == T_MAT_DOUBLE) return true;
    for (uint32_t k = 1; k <= block->inputs.count; ++k) {
        Wart *source = getIndirectInputWart(block, int(k));
        if (source && source->owner && cgIsMatrixBlock(source->owner)) return true;
    }
    return false;
}

static void refuse(Node *block, const char *what) {
    CodeGenState &cg = cgContext();
    if (cg.errorBlocks.insert(block).second) {
        setNodeErr(block);
        const NodeGenInfo *type = block->genInfo;
        winMsg("Code generation: the %s block %u carries %s, which generated code does not "
               "support there",
               type && type->name ? type->name : "", block->id, what);
    }
    cg.out.print("<cgerr%u>", block->id);
}

bool cgRefuseComplex(Node *block) {
    if (delaysMatrix(block)) {
        refuse(block, "a matrix");
        return true;
    }
    if (carriesComplex(block)) return false;
    if (!cgIsComplexBlock(block) && !readsComplex(block)) return false;
    refuse(block, "a complex signal");
    return true;
}

bool cgEmitComplexForm(Node *block) {
    CodeGenState &cg = cgContext();
    char buffer[96];
    if (is(block, "complexToReIm") || is(block, "magPhase")) {
        // Written per output: n is the output the consumer reads.
        return false;
    }
    if (!cgIsComplexBlock(block)) return false;
    if (block->kind == KIND_CONST) {
        cg.out.put(complexValueText(&block->output));
        return true;
    }
    if (is(block, "timeDelay")) {
        std::snprintf(buffer, sizeof buffer, " getTimeDelayValC( %d) ", cg.timeDelayIndex[block]);
        cg.out.put(buffer);
        return true;
    }
    return false;
}

bool cgEmitComplexSplit(Node *block, int n) {
    const char *function = nullptr;
    if (is(block, "complexToReIm"))
        function = n == 2 ? "cgImag(" : "cgReal(";
    else if (is(block, "magPhase"))
        function = n == 2 ? "cgPhase(" : "cgMagnitude(";
    if (!function) return false;
    CgWriter &out = cgContext().out;
    out.put(function);
    emitInputExpression(block, 1);
    out.put(")");
    return true;
}
