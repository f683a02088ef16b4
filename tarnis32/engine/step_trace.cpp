/*
 * Appends one line of numbers per call to a text file, with 17 significant digits so that each
 * double reads back exactly. The first call looks up the file name and opens the file; later calls
 * rely on that result until closeRunTrace clears it. The next run therefore looks again, and
 * opening for writing replaces an earlier trace of the same name.
 */
#include "tarnis32/engine/step_trace.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::FILE *traceFile = nullptr;
// Set even when no file was opened, so an untraced run does not query the environment at each
// step.
bool traceChecked = false;

// A null entry in the list gets no column, and a null list writes nothing.
void writeValues(const List *list, double (*value)(Node *)) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = static_cast<Node *>(list->items[i]))
            std::fprintf(traceFile, " %.17g", value(b));
}

bool isIntegerCell(int type) {
    return (type >= T_INT && type <= T_USHORT) || type == T_POINTER || type == T_COMBO_ITEM ||
           type == T_SCALED_INT;
}

} // namespace

void traceRunStep() {
    if (!traceChecked) {
        traceChecked = true;
        const char *path = std::getenv("TARNIS_STEP_TRACE");
        if (path && *path) traceFile = std::fopen(path, "w");
    }
    if (!traceFile) return;
    std::fprintf(traceFile, "%.17g", simSettings.currentTime);
    writeValues(stateList, [](Node *b) { return b->output.v.d; });
    // Integer and fixed-point delays after the others, each held as an
    // integer, as generated code keeps them.
    for (bool integer : {false, true})
        for (uint32_t i = 0; delayList && i < delayList->count; ++i) {
            Node *b = static_cast<Node *>(delayList->items[i]);
            if (!b || isIntegerCell(b->output.type) != integer) continue;
            auto *r = static_cast<UnitDelayRecord *>(b->typeRecord);
            // A delay without a record still writes 0, which keeps its column. Truncation goes
            // toward zero: 2.7 gives 2 and -2.7 gives -2.
            double held = !r                                 ? 0.0
                          : b->output.type == T_SCALED_INT ? double(r->heldScaled.value)
                          : integer                          ? std::trunc(r->held)
                                                             : r->held;
            std::fprintf(traceFile, " %.17g", held);
        }
    writeValues(&sampleHoldList, [](Node *b) {
        // Tested first because isIntegerCell is also true for T_SCALED_INT and would read the
        // wrong member.
        if (b->output.type == T_SCALED_INT) return double(b->output.v.si.value);
        if (isIntegerCell(b->output.type)) return double(b->output.v.i);
        return b->output.v.d;
    });
    // A complex delay gives both parts; those of subsystems, which hold
    // their own, are not the top level's.
    for (uint32_t i = 0; i < timeDelayList.count; ++i)
        if (Node *b = static_cast<Node *>(timeDelayList.items[i]); b && !movesWithItsCompound(b)) {
            std::fprintf(traceFile, " %.17g", b->output.v.d);
            if (b->output.type == T_COMPLEX_SCALAR) std::fprintf(traceFile, " %.17g", b->output.x.im);
        }
    std::fputc('\n', traceFile);
}

void closeRunTrace() {
    if (traceFile) std::fclose(traceFile);
    traceFile = nullptr;
    traceChecked = false;
}
