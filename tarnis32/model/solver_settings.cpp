/*
 * Holds the current implicit solver and optimizer settings, handed out by reference and reset
 * together.
 */
#include "tarnis32/model/solver_settings.h"

namespace {
ImplicitSolverSettings solver{SOLVER_NONE, 10, 1e-4, 1.0, 1e-7, 0};
OptimizerSettings optimizer{1.0, 50, OPT_METHOD_POWELL, 0};
} // namespace

ImplicitSolverSettings &implicitSolverSettings() {
    return solver;
}
OptimizerSettings &optimizerSettings() {
    return optimizer;
}

void resetSolverSettings() {
    // Saved first, because the assignment below replaces the whole record.
    uint8_t warnings = solver.warningFlags;
    solver = ImplicitSolverSettings{SOLVER_NONE, 10, 1e-4, 1.0, 1e-7, warnings};
    optimizer = OptimizerSettings{1.0, 50, OPT_METHOD_POWELL, 0};
}
