/*
 * Fills the model's hook tables with engine functions, then calls the installers of the engine's
 * parts. The execution ordering installs its own list reset on the way, and the code here wraps
 * it, so a new diagram clears the lists and also forgets the stopped run. That wrapping has to
 * follow installExecutionOrderHooks, which writes the same hook.
 */
#include "tarnis32/engine/engine_hooks.h"

#include "tarnis32/engine/path_variables.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/builtin_blocks.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/implicit_solver.h"
#include "tarnis32/engine/optimizer.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/engine/startup_script.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/engine/matrix_language_hooks.h"
#include "tarnis32/sim/expr/mat_expression.h"

namespace {
void (*clearExecutionListsHook)() = nullptr;

// Settings reset for a new diagram: no lists, and no stopped run of the
// diagram before to step on from.
void resetRunForNewDiagram() {
    if (clearExecutionListsHook) clearExecutionListsHook();
    forgetStoppedRun();
}
}  // namespace

void installEngineHooks() {
    installPathVariables();
    ModelHooks &hooks = modelHooks();
    hooks.acceptsMatrixInput = engineAcceptsMatrixInput;
    hooks.inferNodeMatrixType = inferNodeMatrixType;
    hooks.makeNodeMatrix = makeNodeMatrix;
    hooks.setWartMatrixMode = engineSetWartMatrixMode;
    hooks.setNodeDataType = engineSetNodeDataType;
    hooks.sizeSignalMatrix = sizeSignalMatrix;
    hooks.inferNodeType = inferNodeType;
    // Converted copies of the system variables follow their new values.
    simStateHooks().executeConversions = executeConversionList;
    installExecutionOrderHooks();
    installMatrixLanguage();
    // The test keeps the wrapper from being saved as its own inner function, which would make
    // resetRunForNewDiagram call itself without end. On a repeated install the ordering has just
    // put its plain reset back, so it is saved and wrapped again.
    if (simStateHooks().resetExecLists != resetRunForNewDiagram) {
        clearExecutionListsHook = simStateHooks().resetExecLists;
        simStateHooks().resetExecLists = resetRunForNewDiagram;
    }
    installSimSettingsProviders();
    registerBuiltinBlocks();
    installPluginEventHooks();
    installPluginBlockHooks();
    installImplicitSolverHooks();
    orderingHooks().runStartupFile = runStartupScript;
    installOptimizerHooks();
}
