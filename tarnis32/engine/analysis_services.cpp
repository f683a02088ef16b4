// The host functions of tnanalyze.h that need no window: what the
// frequency-analysis add-on reads and changes of the diagram and the
// profile, and the matrix library's routines it builds on.
#include "tnanalyze.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/settings_file.h"
#include "tarnis32/model/shared_output.h"

namespace {

// Bit 4 of a tab's flag byte: shown highlighted as a reference point.
constexpr uint8_t kWartHighlight = 0x10;

} // namespace

extern "C" int tnReadIniString(const char *key, char *out, int size) {
    if (!key || !out || size <= 0) return 0;
    return readIniString(key, out, size);
}

extern "C" int tnWriteIniString(const char *key, const char *text) {
    if (!key) return 0;
    return writeIniString(key, text);
}

extern "C" int tnCreateExecutionOrderSubGraph(List *out) {
    return out ? createExecutionOrderSubGraph(out) : 0;
}

extern "C" SIGNAL *tnGetOutputSignal(Node *block, int n) {
    return getOutputSignal(block, n);
}

extern "C" void tnHighlightWart(Wart *wart, int on) {
    if (!wart) return;
    if (on)
        wart->flags |= kWartHighlight;
    else
        wart->flags &= uint8_t(~kWartHighlight);
    appServices().invalidateWart(wart);
}

extern "C" int tnIsWartHighlighted(const Wart *wart) {
    return wart && (wart->flags & kWartHighlight) ? 1 : 0;
}

extern "C" void tnMatEigenvalues(double *roots, const MATRIX *h, int n) {
    if (roots && h && n > 0) matEigenvalues(roots, h, n);
}

extern "C" int tnMatInverse(MATRIX *a) {
    return a ? matInverse(a, nullptr) : 1;
}
