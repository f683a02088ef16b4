/*
 * Keeps one hook record per kind code; codes outside 0 to 255 are ignored or answered empty.
 */
#include "run_hooks.h"

namespace {
KindRunHooks kindHooks[256];
}

void setKindRunHooks(int kind, const KindRunHooks &hooks) {
    if (kind >= 0 && kind < 256) kindHooks[kind] = hooks;
}

const KindRunHooks &getKindRunHooks(int kind) {
    static const KindRunHooks none;
    return kind >= 0 && kind < 256 ? kindHooks[kind] : none;
}
