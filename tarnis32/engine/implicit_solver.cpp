/*
 * Solves the diagram's implicit equations by repeating the evaluation pass until the error falls
 * below the tolerance. The mode selects relaxation, which blends successive block outputs,
 * Newton-Raphson, which adjusts unknown blocks until the constraint inputs reach zero, or a
 * routine from a user library. The solvers work on the global settings, lists and work vectors;
 * runSubsystemSolver swaps a compound's own settings and lists in and puts the diagram's back
 * afterwards. resetImplicitSolver prepares the work vectors and the relaxation for a run.
 */
#include "tarnis32/engine/implicit_solver.h"

#include "tarnis32/engine/blocks/producer_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/solver_settings.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

using UserSolverFn = void (*)();

// The work vectors: residuals, the two perturbed residual vectors, the
// sensitivity matrix (constraints x unknowns, kept square).
std::vector<double> errors, errorsPlus, errorsMinus;
// Each unknown owns a run of n consecutive entries, one per constraint, where n is the larger of
// the two counts.
std::vector<double> sensitivity;
int workSize = 0;
bool solving = false;
void *userLibrary = nullptr;
UserSolverFn userSolver = nullptr;
// The run's relaxation: the iteration may turn its sign, which must not
// change what the diagram saves.
double runRelaxation = 1.0;
// Set once runRelaxation has been copied from the settings, so that later reads keep the run's own
// value.
bool relaxationTaken = false;
// The records of subsystem compounds with their own solver.
// Lives as long as the process, like the engine's other lists: destroyed
// at exit it would drop the lists it holds before the leak check.
std::unordered_map<Node *, SolverState> &compoundSolvers = *new std::unordered_map<Node *, SolverState>;

// There is no bounds check, so i must be below list.count. The entry itself may be null, as
// moveSolverBlocksIntoSubsystems allows for.
Node *at(const List &list, uint32_t i) {
    return static_cast<Node *>(list.items[i]);
}

bool warningsSuppressed() {
    return (implicitSolverSettings().warningFlags & SOLVER_SUPPRESS_WARNINGS) != 0;
}

// A subsystem's own solve runs inside the passes of the diagram's: the
// flag it found stays set for the rest of the outer solve.
struct SolvingScope {
    SolvingScope() : outer(solving) { solving = true; }
    ~SolvingScope() { solving = outer; }
    bool outer;
};

// Matrix printing at diagnostic level 3 in the library's 1-based form.
struct IndexBaseOne {
    int previous = matSetIndexBase(0);
    ~IndexBaseOne() { matSetIndexBase(previous); }
};

void printVector(const char *caption, const double *values, int n) {
    MATRIX *m = matDecl(n, 1);
    for (int i = 0; i < n; ++i)
        m->elements[i] = values[i];
    matPrint(caption, m, 0);
    gfree(m);
}

// ---- Relaxation -------------------------------------------------------------

bool sharesOutputs(const Node *b) {
    return (b->flags2 & NF2_SHARED_OUTPUT) != 0;
}

// Any type other than the two floating ones counts as an integer, whose output relaxationSolve
// leaves unblended.
bool isIntegerCell(const SIGNAL *s) {
    return s->type != T_DOUBLE && s->type != T_FLOAT;
}

// Reduces a block to one number for the convergence test. A block with shared outputs is
// represented by the sum over them.
double currentValue(Node *b) {
    if (sharesOutputs(b)) {
        double sum = 0;
        for (uint32_t i = 0; i < b->outputs.count; ++i)
            sum += signalToDouble(getOutputSignal(b, int(i) + 1));
        return sum;
    }
    if (isIntegerCell(&b->output)) return double(signalToInt(&b->output));
    return signalToDouble(&b->output);
}

void relaxationSolve() {
    const ImplicitSolverSettings &s = implicitSolverSettings();
    List *list = mainExecList;
    if (!list) return;
    // This first pass only supplies the values that the first iteration is compared with.
    runEvaluationPass();
    std::vector<double> previous(list->count);
    for (uint32_t i = 0; i < list->count; ++i)
        previous[i] = currentValue(at(*list, i));
    double thisErr = 0, lastErr = 0;
    int growths = 0;
    bool warned = false, converged = false;
    for (int k = 1; k <= s.maxIterations; ++k) {
        setSolverIterationCount(k);
        runEvaluationPass();
        // A stop request leaves at once, without the message about missing convergence.
        if (getStopLevel() >= 2) return;
        lastErr = thisErr;
        thisErr = 0;
        for (uint32_t i = 0; i < list->count; ++i) {
            Node *b = at(*list, i);
            double current = currentValue(b);
            double diff = current - previous[i];
            // Only a single floating output is blended and written back; other blocks keep what
            // the pass computed. With a previous value of 2, a new one of 4 and a factor of 0.5,
            // the output becomes 3.
            if (!sharesOutputs(b) && b->outputs.count == 1 && !isIntegerCell(&b->output)) {
                double relaxed = previous[i] + runRelaxation * diff;
                doubleToSignal(&b->output, relaxed);
                previous[i] = relaxed;
            } else {
                previous[i] = current;
            }
            // The full change is summed, not the blended one, so a small factor cannot make the
            // iteration look converged.
            thisErr += std::fabs(diff);
        }
        if (thisErr < s.errorTolerance) {
            converged = true;
            break;
        }
        // When the total change grows, the factor's sign is turned. It stays turned for later
        // solves until resetImplicitSolver reads the setting again. The warning needs four growing
        // iterations in a row and appears once per solve.
        if (k > 1 && thisErr > lastErr) {
            runRelaxation = -runRelaxation;
            if (++growths > 3 && !warned && !warningsSuppressed()) {
                warned = true;
                debMsg("Equations diverge at iteration %d (thisErr=%g lastErr=%g)", k, thisErr,
                       lastErr);
            }
        } else {
            growths = 0;
        }
    }
    if (!converged && !warningsSuppressed())
        debMsg("no convergence in %d iterations (this err = %.12g, last err = %.12g)",
               s.maxIterations, thisErr, lastErr);
}

// ---- Newton-Raphson ---------------------------------------------------------

// The residuals into out and their absolute sum; false when an input could
// not be read.
bool readResiduals(std::vector<double> &out, double *sum) {
    *sum = 0;
    // The residual is input 1 of a constraint block, so a solution drives these inputs to zero. On
    // a failed read, out and sum hold only the constraints before it.
    for (uint32_t j = 0; j < constraintList.count; ++j) {
        double v = 0;
        if (!getDoubleSignal(at(constraintList, j), 1, &v)) return false;
        out[j] = v;
        *sum += std::fabs(v);
    }
    return true;
}

double unknownValue(uint32_t i) {
    return signalToDouble(&at(unknownList, i)->output);
}
void setUnknown(uint32_t i, double v) {
    doubleToSignal(&at(unknownList, i)->output, v);
}

void ensureWorkSize() {
    int n = int(std::max(constraintList.count, unknownList.count));
    // The buffers only grow here, so they can be longer than the current problem;
    // resetImplicitSolver sets workSize to 0 to have them rebuilt.
    if (n <= workSize) return;
    workSize = n;
    errors.assign(size_t(n), 0.0);
    errorsPlus.assign(size_t(n), 0.0);
    errorsMinus.assign(size_t(n), 0.0);
    sensitivity.assign(size_t(n) * size_t(n), 0.0);
}

// dx with S dx = e in the least-squares sense; false when the
// decomposition did not converge.
bool solveSensitivity(int n, std::vector<double> &dx) {
    MATRIX *a = matDecl(n, n);
    MATRIX *v = matDecl(n, n);
    std::copy(sensitivity.begin(), sensitivity.begin() + size_t(n) * size_t(n), a->elements);
    // The singular values are used from index 1, hence the extra entry. The back substitution gets
    // the address of w[1] instead.
    std::vector<double> w(size_t(n) + 1, 0.0);
    bool ok = svdDecompose(a, w.data(), v) != 0;
    if (ok) {
        double wmax = 0;
        // Values below 1e-12 of the largest are set to zero so that the back substitution drops
        // those directions instead of dividing by nearly nothing. With a largest value of 100 the
        // limit is 1e-10. The zero padding of a problem with unequal counts also yields such
        // values.
        for (int j = 1; j <= n; ++j)
            wmax = std::max(wmax, w[size_t(j)]);
        for (int j = 1; j <= n; ++j)
            if (w[size_t(j)] < wmax * 1e-12) w[size_t(j)] = 0;
        svdBackSubst(a, w.data() + 1, v, errors.data(), dx.data());
    }
    gfree(a);
    gfree(v);
    return ok;
}

} // namespace

// Each iteration measures the residuals' slopes by moving one unknown at a time, solves the linear
// system for a correction and applies it to all unknowns. That costs two evaluation passes per
// unknown and one more for the new residuals. For a residual of x^2 - 4 at x = 3, the error is 5
// and the slope 6, so with relaxation 1 the unknown moves to about 2.167.
void newtonSolve() {
    // The destructor puts the former index base back on all the early returns below.
    IndexBaseOne base;
    const ImplicitSolverSettings &s = implicitSolverSettings();
    runEvaluationPass();
    uint32_t nu = unknownList.count, nc = constraintList.count;
    if (nu == 0 || nc == 0) return;
    ensureWorkSize();
    int n = int(std::max(nu, nc));
    // readResiduals writes only the first nc entries. With more unknowns than constraints, the
    // remaining ones must be zero for the padded system.
    std::fill(errors.begin(), errors.end(), 0.0);
    double thisErr = 0, lastErr = 0;
    if (!readResiduals(errors, &thisErr)) return;
    bool warned = false, converged = false;
    std::vector<double> dx(size_t(n), 0.0);
    for (int k = 1; k <= s.maxIterations; ++k) {
        setSolverIterationCount(k);
        double largest = 0;
        // One step size serves all unknowns, scaled by the largest magnitude on their first
        // inputs. A perturbation of 0.0001 and a largest value of 50 give a step of 0.005; if all
        // those inputs are zero, the scale is 1.
        for (uint32_t i = 0; i < nu; ++i)
            largest = std::max(largest, std::fabs(getInputValue(at(unknownList, i), 1)));
        if (largest == 0) largest = 1;
        double delta = s.perturbation * largest;
        // A zero or damaged perturbation would divide by zero.
        if (!(delta > 0) || !std::isfinite(delta)) delta = 1e-7 * largest;
        // Clears the rows and columns that pad the matrix to a square, which the loop below does
        // not write.
        std::fill(sensitivity.begin(), sensitivity.end(), 0.0);
        for (uint32_t i = 0; i < nu; ++i) {
            double x = unknownValue(i);
            double ignored = 0;
            // Central difference: the residuals are taken on both sides of x and divided by the
            // full distance of 2 delta.
            setUnknown(i, x + delta);
            runEvaluationPass();
            bool read = readResiduals(errorsPlus, &ignored);
            setUnknown(i, x - delta);
            runEvaluationPass();
            read = read && readResiduals(errorsMinus, &ignored);
            // The unknown gets its value back before the failure check, so that a failed read does
            // not leave it displaced.
            setUnknown(i, x);
            if (!read) return;
            for (uint32_t j = 0; j < nc; ++j)
                sensitivity[i * size_t(n) + j] = (errorsPlus[j] - errorsMinus[j]) / (2 * delta);
        }
        if (simSettings.debugLevel >= 3) {
            MATRIX *m = matDecl(n, n);
            std::copy(sensitivity.begin(), sensitivity.begin() + size_t(n) * size_t(n),
                      m->elements);
            matPrint("Sensitivity", m, 0);
            gfree(m);
            printVector("Error", errors.data(), n);
        }
        if (!solveSensitivity(n, dx)) {
            winMsg("Newton-Raphson: the sensitivity matrix could not be decomposed at iteration "
                   "%d; the unknowns keep their values",
                   k);
            return;
        }
        // The correction is scaled by the run's relaxation and subtracted, since dx solves S dx =
        // e and the aim is to cancel e.
        double relaxation = getRunRelaxation();
        for (uint32_t i = 0; i < nu; ++i)
            setUnknown(i, unknownValue(i) - relaxation * dx[i]);
        if (simSettings.debugLevel >= 3) printVector("Output delta", dx.data(), int(nu));
        // The signals still reflect the last displaced unknown, so a pass with all the new values
        // is needed before the residuals are read.
        setSolverIterationCount(k + 1);
        runEvaluationPass();
        lastErr = thisErr;
        if (!readResiduals(errors, &thisErr)) return;
        if (thisErr < s.errorTolerance) {
            converged = true;
            break;
        }
        // A rise of more than half is reported once per solve, and not in the first iteration. The
        // iteration goes on regardless.
        if (k >= 2 && thisErr > 1.5 * lastErr && !warned && !warningsSuppressed()) {
            warned = true;
            debMsg("Equations diverge at iteration %d (thisErr=%g lastErr=%g)", k, thisErr,
                   lastErr);
        }
        // Tested after convergence, so a solution already reached is accepted even when a stop is
        // pending.
        if (getStopLevel() >= 2) return;
    }
    if (!converged && !warningsSuppressed())
        debMsg("no convergence in %d iterations (this err = %.12g, last err = %.12g)",
               s.maxIterations, thisErr, lastErr);
}

void checkImplicitSolver() {
    ImplicitSolverSettings &s = implicitSolverSettings();
    // Choosing No leaves the solver off, while Cancel stops the simulation. After Yes, the checks
    // below can still turn the solver off when there is no unknown block.
    if (constraintList.count > 0 && s.mode == SOLVER_NONE) {
        int answer = mBox(MB_ICONQUESTION | MB_YESNOCANCEL,
                          "Constraint block detected. Solve using Newton-Raphson?");
        if (answer == IDYES)
            s.mode = SOLVER_NEWTON_RAPHSON;
        else if (answer == IDCANCEL)
            stopSimulation(2);
    }
    // Switching the mode to none here also keeps the next check from showing a second warning when
    // both lists are empty.
    if (constraintList.count == 0 && s.mode > 0) {
        mBox(MB_ICONWARNING, "No Constraint block detected but implicit solver is selected.\n"
                             "Solver has been deactivated.");
        s.mode = SOLVER_NONE;
    }
    if (unknownList.count == 0 && s.mode > 0) {
        mBox(MB_ICONWARNING, "No Unknown block detected but implicit solver is selected.\n"
                             "Solver has been deactivated.");
        s.mode = SOLVER_NONE;
    }
    appServices().updateStatusBar();
}

void resetImplicitSolver() {
    // Forces ensureWorkSize to allocate and clear the vectors for the present lists, even if they
    // are shorter than in the last run.
    workSize = 0;
    ensureWorkSize();
    setSolverIterationCount(0);
    runRelaxation = implicitSolverSettings().relaxation;
    relaxationTaken = true;
    if (implicitSolverSettings().mode == SOLVER_USER) {
        // The old library is released first, because userLibrary is about to be overwritten and
        // holds the only handle kept here.
        freeUserSolverLibrary();
        userLibrary = loadUserDll("Quorvix.dll", 1);
        // The routine may be missing from the library, so runImplicitSolver tests the pointer
        // before calling it.
        if (userLibrary)
            userSolver = reinterpret_cast<UserSolverFn>(findDllProc(userLibrary, "userSolver"));
    }
}

void runImplicitSolver() {
    // Restores the former flag on every exit, including an exception.
    SolvingScope scope;
    switch (implicitSolverSettings().mode) {
    case SOLVER_RELAXATION:
        relaxationSolve();
        break;
    case SOLVER_NEWTON_RAPHSON:
        newtonSolve();
        break;
    case SOLVER_USER:
        if (userSolver) userSolver();
        break;
    default:
        break;
    }
}

bool implicitSolverOn() {
    const ImplicitSolverSettings &s = implicitSolverSettings();
    // Zero iterations turn the solver off even when a mode is selected.
    return s.mode > 0 && s.maxIterations != 0;
}

bool implicitSolverSolving() {
    return solving;
}

double getRunRelaxation() {
    // Covers a call made before the first reset. After that, a changed setting has no effect until
    // resetImplicitSolver runs.
    if (!relaxationTaken) {
        runRelaxation = implicitSolverSettings().relaxation;
        relaxationTaken = true;
    }
    return runRelaxation;
}

SolverState makeSubsystemSolverState() {
    // Used for a compound that has no solver settings of its own in its record: Newton-Raphson, 25
    // iterations, tolerance 0.01.
    return SolverState{SOLVER_NEWTON_RAPHSON, 25, 0.01, List{}, List{}};
}

// Saves the current state to dst first and then loads src, so one call can do both; either may be
// null. Only mode, iteration limit, tolerance and the two lists are exchanged. Perturbation,
// relaxation and warning flags stay common to the diagram and its subsystems.
void swapSolverState(SolverState *src, SolverState *dst) {
    ImplicitSolverSettings &s = implicitSolverSettings();
    if (dst)
        *dst = SolverState{s.mode, s.maxIterations, s.errorTolerance, constraintList, unknownList};
    if (src) {
        s.mode = src->mode;
        s.maxIterations = src->maxIterations;
        s.errorTolerance = src->errorTolerance;
        constraintList = src->constraintList;
        unknownList = src->unknownList;
    }
}

SolverState *getCompoundSolverState(Node *compound) {
    // The kind is checked before the cast, since typeRecord holds a CompoundRecord only for
    // compounds.
    auto *record = compound && compound->kind == KIND_COMPOUND
                       ? static_cast<CompoundRecord *>(compound->typeRecord)
                       : nullptr;
    if (!record || !(record->flags2 & COMPOUND2_IMPLICIT)) return nullptr;
    auto found = compoundSolvers.find(compound);
    // The state is created on first request, and the record's settings are read only then. Edits
    // to them take effect after moveSolverBlocksIntoSubsystems has cleared the map.
    if (found == compoundSolvers.end()) {
        SolverState state = makeSubsystemSolverState();
        if (record->hasSolver) {
            state.mode = record->solver.method;
            state.maxIterations = record->solver.iterations;
            state.errorTolerance = record->solver.tolerance;
        }
        found = compoundSolvers.emplace(compound, state).first;
    }
    // Later insertions do not move elements of an unordered_map, so the pointer stays valid until
    // the map is cleared.
    return &found->second;
}

void moveSolverBlocksIntoSubsystems() {
    for (auto &[compound, state] : compoundSolvers) {
        // The list items are released by hand before the map drops the states that refer to them.
        freeListItems(&state.constraintList);
        freeListItems(&state.unknownList);
    }
    compoundSolvers.clear();
    for (List *global : {&constraintList, &unknownList}) {
        List kept{};
        for (uint32_t i = 0; i < global->count; ++i) {
            Node *b = at(*global, i);
            // Only the direct parent subsystem counts. A null entry or a parent without its own
            // solver gives null, and the block stays in the diagram's list.
            SolverState *own = getCompoundSolverState(b ? getParentSubsystem(b) : nullptr);
            List *target = !own                        ? &kept
                           : global == &constraintList ? &own->constraintList
                                                       : &own->unknownList;
            addListMember(target, b);
        }
        // The global list is refilled only after the loop has read it completely; the blocks that
        // stay keep their order.
        global->count = 0;
        for (uint32_t i = 0; i < kept.count; ++i)
            addListMember(global, kept.items[i]);
        freeListItems(&kept);
    }
}

bool runSubsystemSolver(Node *compound) {
    auto found = compoundSolvers.find(compound);
    // Returns false when the compound has no state or no unknowns of its own. Otherwise the result
    // is true, even if its mode or iteration limit keeps the solver from running.
    if (found == compoundSolvers.end() || found->second.unknownList.count == 0) return false;
    SolverState global{};
    swapSolverState(&found->second, &global);
    // The diagram's own solve may be part way through its iteration (this
    // step runs inside its evaluation passes): its residuals, sensitivity
    // and iteration count come back afterwards.
    struct OuterWork {
        std::vector<double> e = errors, plus = errorsPlus, minus = errorsMinus, s = sensitivity;
        int size = workSize;
        int iteration = getSolverIterationCount();
        // Vectors and workSize go back together, because ensureWorkSize trusts that number. If the
        // diagram needs 2 entries and the subsystem 5, the size goes from 2 to 5 and back to 2.
        ~OuterWork() {
            errors.swap(e);
            errorsPlus.swap(plus);
            errorsMinus.swap(minus);
            sensitivity.swap(s);
            workSize = size;
            setSolverIterationCount(iteration);
        }
    };
    {
        OuterWork outer;
        try {
            if (implicitSolverOn()) runImplicitSolver();
        } catch (...) {
            // Without this, an exception would leave the diagram working with the subsystem's
            // lists and settings.
            swapSolverState(&global, &found->second);
            throw;
        }
    }
    // Also stores the subsystem's current settings and lists back into its state for the next
    // step.
    swapSolverState(&global, &found->second);
    return true;
}

void *getUserSolverLibrary() {
    return userLibrary;
}

void freeUserSolverLibrary() {
    if (userLibrary) freeUserDll(userLibrary);
    userLibrary = nullptr;
    // The function pointer leads into the released library, so it is cleared along with the
    // handle.
    userSolver = nullptr;
}

// Connects the ordering, request and producer code to this solver through function pointers.
// Calling it again stores the same functions.
void installImplicitSolverHooks() {
    orderingHooks().implicitSolverActive = implicitSolverOn;
    requestHooks().solverRelaxation = getRunRelaxation;
    producerSolverQueries().solverIteration = [] { return getSolverIterationCount(); };
}
