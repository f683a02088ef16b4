#include "tarnis32/engine/step_trace.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::FILE *traceFile = nullptr;
bool traceChecked = false;

void writeValues(const List *list, double (*value)(Node *)) {
    if (!list) return;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = static_cast<Node *>(list->items[i]))
            std::fprintf(traceFile, " %.17g", value(b));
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
    writeValues(delayList, [](Node *b) {
        auto *r = static_cast<UnitDelayRecord *>(b->typeRecord);
        return r ? r->held : 0.0;
    });
    writeValues(&sampleHoldList, [](Node *b) { return b->output.v.d; });
    // A complex delay gives both parts.
    for (uint32_t i = 0; i < timeDelayList.count; ++i)
        if (Node *b = static_cast<Node *>(timeDelayList.items[i])) {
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
