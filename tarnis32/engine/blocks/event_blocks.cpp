// The eventLog block posts an event of its "type" input's severity with its
// "event" input's text; the eventDisplay block clears its diagram's events
// at the first run of a sequence and saves them to its file at each run end.
#include "tarnis32/engine/blocks/event_blocks.h"

#include "tarnis32/engine/requests.h"

#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/node.h"

namespace {

constexpr int KIND_EVENT_DISPLAY = 136;

// The severity a "type" signal gives; false for a type that posts nothing.
bool severityOf(const SIGNAL *s, int *severity) {
    if (!s) return false;
    switch (s->type) {
    case T_DOUBLE: *severity = int(s->v.d); return true;
    case T_FLOAT: *severity = int(*reinterpret_cast<const float *>(&s->v)); return true;
    case T_INT: case T_LONG: case T_CHAR: case T_UCHAR: case T_SHORT: case T_USHORT:
        *severity = signalToInt(s);
        return true;
    default: return false;
    }
}

EventDisplayRecord *displayOf(Node *block) {
    return block && block->kind == KIND_EVENT_DISPLAY ? static_cast<EventDisplayRecord *>(block->typeRecord)
                                                      : nullptr;
}

} // namespace

void execEventLog(Node *block) {
    auto *r = static_cast<EventLogBlockRecord *>(block ? block->typeRecord : nullptr);
    if (!r) return;
    int severity = 0;
    if (!severityOf(getInputSignal(block, 1), &severity) || severity <= 0) return;
    const SIGNAL *event = getInputSignal(block, 2);
    if (!event || event->type != T_STRING || !event->v.s || !event->v.s->text) return;
    if (severity >= EVENT_ERROR) severity = EVENT_ERROR;
    if (!(r->flags & (1u << (severity - 1)))) return;
    addEvent(severity, block->name, event->v.s->text);
}

void clearEventLogAtStart(Node *block) {
    EventDisplayRecord *d = displayOf(block);
    if (d && (d->flags & EVENT_CLEAR_AT_START) && getRunCount() == 1) clearDiagramEvents();
}

void saveEventLogAtEnd(Node *block, int runCount) {
    EventDisplayRecord *d = displayOf(block);
    if (d && (d->flags & EVENT_SAVE_AT_END)) writeEventLogFile(d->logFile, runCount < 2);
}

void registerEventBlocks() {
    bindStepFunction("eventLog", execEventLog);
    KindRunHooks display;
    display.finish = [](Node *block) { saveEventLogAtEnd(block, getRunCount()); };
    setKindRunHooks(KIND_EVENT_DISPLAY, display);
    requestHooks().logInternalEvent = postInternalEvent;
}
