// The per-diagram records of the implicit solver ("PC") and of the
// optimizer ("Po"): read and written with the diagram, kept by each diagram
// frame and edited by their settings dialogs.
#pragma once

#include <cstdint>

enum : uint8_t {
    SOLVER_NONE = 0,
    SOLVER_RELAXATION = 1,
    SOLVER_NEWTON_RAPHSON = 2,
    SOLVER_USER = 3,
};
enum : uint8_t { SOLVER_SUPPRESS_WARNINGS = 0x01 };

struct ImplicitSolverSettings {
    uint8_t mode;          // SOLVER_NONE .. SOLVER_USER
    int32_t maxIterations; // 0: the solver does not run
    double errorTolerance;
    double relaxation;    // the relaxation iteration's factor, Newton's step scale
    double perturbation;  // relative step of the sensitivity matrix
    uint8_t warningFlags; // SOLVER_SUPPRESS_WARNINGS (a preference, not saved)
};
ImplicitSolverSettings &implicitSolverSettings();

enum : int32_t {
    OPT_METHOD_NEWTON = 663,
    OPT_METHOD_POWELL = 664,
    OPT_METHOD_POLAK_RIBIERE = 665,
    OPT_METHOD_FLETCHER_REEVES = 666,
    OPT_METHOD_USER = 667,
};

struct OptimizerSettings {
    double errorTolerance; // fractional convergence tolerance, also Brent's
    int32_t maxIterations;
    int32_t method; // OPT_METHOD_*
    uint8_t optimizationOn;
};
OptimizerSettings &optimizerSettings();

// A new diagram's records (the warning preference is kept).
void resetSolverSettings();
