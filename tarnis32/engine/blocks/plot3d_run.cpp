#include "tarnis32/engine/blocks/plot3d_run.h"

#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/view3d/plot3d_block.h"
#include "tarnis32/view3d/scene3d_blocks.h"

namespace {

// A repeated run that retains the block states keeps a waterfall going.
int startHook(Node *block, int *answer) {
    startPlot3D(block, getRunCount() >= 2 && simSettings.retainState);
    *answer = 1;
    return int(START_THEN_DEFAULT);
}

} // namespace

void registerPlot3DBlock() {
    installScene3DRecords();
    KindRunHooks hooks;
    hooks.start = startHook;
    setKindRunHooks(kKindPlot3DBlock, hooks);
}
