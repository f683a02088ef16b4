// The common block entries: one description per block, the Event answers
// every block gives, and the macro that exports a block's entry points.
#pragma once

#include "blocksets/tessera/tessera.h"

namespace tessera {

struct Port {
    const char *name; // null: the block gives no name
    int type;
};

struct BlockInfo {
    const char *menuName;
    const char *layout;
    const char *faceText; // fixed face text; null: faceTextFn
    const char *(*faceTextFn)(void *record);
    int inputs;
    int outputs;
    Port ports[7];        // inputs first, then outputs
    int matrixInputs;     // how many leading inputs are matrices
    // Sizing before a run (the block, its record, inputs and outputs).
    void (*sizeOutputs)(void *record, void *inputs, SIGNAL *outputs);
    // The block goes: free what the record holds (block, record).
    void (*destroy)(Node *block, void *record);
    int allPortsDouble;   // meanSmooth answers 1 for every port's type
};

intptr_t blockEvent(const BlockInfo &info, int code, intptr_t wParam, intptr_t lParam);
// The record, inputs and outputs of a block the host names.
void *blockRecord(Node *block);
void *blockInputs(Node *block);
SIGNAL *blockOutputs(Node *block);

} // namespace tessera

// The entries X, XEvent, XPA, XPI, XPC, XSS and XSE of a block.
#define TESSERA_EXPORTS(base, info, Record, step, pi, pc, ss)                                       \
    extern "C" {                                                                                    \
    TNAPI void base(void *params, void *inputs, void *outputs) {                                    \
        step(static_cast<Record *>(params), inputs, static_cast<SIGNAL *>(outputs));                 \
    }                                                                                               \
    TNAPI intptr_t base##Event(TnWindow, int code, intptr_t wParam, intptr_t lParam) {              \
        return tessera::blockEvent(info, code, wParam, lParam);                                     \
    }                                                                                               \
    TNAPI int32_t base##PA(int16_t *) { return int32_t(sizeof(Record)); }                           \
    TNAPI void base##PI(void *params) { pi(static_cast<Record *>(params)); }                        \
    TNAPI intptr_t base##PC(void *params, intptr_t) { return pc(static_cast<Record *>(params)); }   \
    TNAPI int32_t base##SS(void *params, int32_t *runCount) {                                       \
        return ss(static_cast<Record *>(params), runCount ? *runCount : 0);                         \
    }                                                                                               \
    TNAPI int32_t base##SE(void *, int32_t *) { return 0; }                                         \
    }
