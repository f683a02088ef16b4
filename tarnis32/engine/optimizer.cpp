/*
 * Searches for the parameter values that give the lowest cost, where one cost evaluation is a
 * whole simulation run. runOptimization reads the start vector and bounds from the blocks, hands
 * them to the chosen method and finally runs once more with the best vector seen. The built-in
 * searches reach the simulation through cost, which writes the parameters into the blocks, runs
 * and sums the cost inputs; costOfRun records the best result on the way. A stop request sets the
 * shared stopped flag, which the search loops test, so results computed after it are discarded.
 * Vectors are 1-based throughout.
 */
#include "tarnis32/engine/optimizer.h"

#include "tarnis32/engine/blocks/producer_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/implicit_solver.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/solver_settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

using Vec = std::vector<double>; // 1-based: element 0 unused

using OptimizeFn = void (*)(int n, double *p, int np, int costs, int globalConstraints);
using OptimizeEventFn = intptr_t (*)(int code, int zero, intptr_t a, void *data);

constexpr double kGold = 1.618034;
// Equals 2 - kGold, the share of the larger part that a golden step goes into.
constexpr double kGoldenSection = 0.381966;
constexpr double kGrowLimit = 100.0;
// Keeps the parabola's denominator away from 0 when three points lie on a line.
constexpr double kTiny = 1e-10;
// An absolute share of the tolerance, needed when the minimum lies at x = 0 and the relative share
// vanishes.
constexpr double kZeps = 1e-10;
constexpr int kBracketSteps = 100;
constexpr int kBrentIterations = 100;

bool running = false;
// Set by cost and cleared at the start of runOptimization, so it stays set for the rest of the
// optimization.
bool stopped = false;
int n = 0;
Vec upper, lower;
// 1e300 stands for no counted run yet; runOptimization tests for it before it uses best.
double bestCost = 1e300;
Vec best;

void *library = nullptr;
OptimizeEventFn eventFn = nullptr;
// Remembers that the lookup was tried, even if it failed, so that events do not load the library
// again and again.
bool eventResolved = false;

Node *at(const List &list, uint32_t i) {
    return static_cast<Node *>(list.items[i]);
}

// ---- Costs ---------------------------------------------------------------------

// A component within its bounds, when the bounds make an interval.
double clampTo(int i, double v) {
    // Equal or reversed bounds mean no limit. The 0 and 0 that setUp leaves for a block without
    // bound parameters therefore frees that component.
    if (upper[size_t(i)] > lower[size_t(i)])
        return std::clamp(v, lower[size_t(i)], upper[size_t(i)]);
    return v;
}

double cost(const Vec &p) {
    double c = evalOptimizerCost(p.data());
    // A stopped run still returns a cost, but callers check the flag before they rely on it.
    if (getStopLevel() != 0) stopped = true;
    return c;
}

// The cost of p with every component held within its bounds.
double boundedCost(Vec p) {
    for (int i = 1; i <= n; ++i)
        p[size_t(i)] = clampTo(i, p[size_t(i)]);
    return cost(p);
}

// Central differences, each side held within the bounds; p is written back
// into the blocks afterwards.
void gradient(const Vec &p, Vec &g) {
    Vec q = p;
    for (int i = 1; i <= n && !stopped; ++i) {
        double x = p[size_t(i)];
        double delta = x == 0 ? 0.001 : 0.001 * std::fabs(x);
        // Clamping can make the difference one-sided: x = 2 with upper bound 2.001 gives 2.001 and
        // 1.998, and the division is by the real distance 0.003.
        double hi = clampTo(i, x + delta), lo = clampTo(i, x - delta);
        q[size_t(i)] = hi;
        double fHi = cost(q);
        q[size_t(i)] = lo;
        // After a stop the second run is skipped and the equal values give a slope of 0.
        double fLo = stopped ? fHi : cost(q);
        q[size_t(i)] = x;
        // Both sides meet when x lies outside its interval by more than delta; the slope is then
        // taken as 0 instead of dividing by 0.
        g[size_t(i)] = hi != lo ? (fHi - fLo) / (hi - lo) : 0.0;
    }
    // The last run left a shifted parameter in the blocks.
    setUnknownValues(p.data());
}

// ---- Line minimization -------------------------------------------------------

// f(x) = cost(origin + x direction) and its derivative along the direction.
struct Line {
    // References, so the vectors must outlive the Line and stay unchanged while it is in use.
    const Vec &origin;
    const Vec &direction;
    // Each component is clamped on its own, so the path bends along a bound instead of ending
    // there.
    Vec point(double x) const {
        Vec p = origin;
        for (int i = 1; i <= n; ++i)
            p[size_t(i)] = clampTo(i, origin[size_t(i)] + x * direction[size_t(i)]);
        return p;
    }
    double f(double x) const { return cost(point(x)); }
    // Costly: up to two simulation runs for each parameter, so six for three parameters.
    double df(double x) const {
        Vec g(size_t(n) + 1, 0.0);
        gradient(point(x), g);
        double s = 0;
        for (int i = 1; i <= n; ++i)
            s += g[size_t(i)] * direction[size_t(i)];
        return s;
    }
};

// b lies between a and c, but a may be greater than c, as the search may have run towards negative
// x.
struct Bracket {
    double a, b, c, fa, fb, fc;
};

double withSign(double magnitude, double sign) {
    return sign >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Widens [a, b] downhill until the middle point lies below both ends.
Bracket bracketMinimum(const Line &line, double a, double b) {
    Bracket k{a, b, 0, line.f(a), 0, 0};
    k.fb = stopped ? k.fa : line.f(b);
    // Swapped so that going from a to b is downhill; the search then continues beyond b.
    if (k.fb > k.fa) {
        std::swap(k.a, k.b);
        std::swap(k.fa, k.fb);
    }
    // From 0 and 1 the third point is 2.618034.
    k.c = k.b + kGold * (k.b - k.a);
    k.fc = stopped ? k.fb : line.f(k.c);
    for (int step = 0; step < kBracketSteps && k.fb > k.fc && !stopped; ++step) {
        // The vertex of the parabola through the three points.
        double r = (k.b - k.a) * (k.fb - k.fc);
        // For (x - 3)^2 with points 0, 1 and 2.618 the vertex comes out at u = 3. That is beyond c
        // and lower, so the points move on to 2.618, 3 and 3.618, which enclose the minimum.
        double q = (k.b - k.c) * (k.fb - k.fa);
        double denominator = 2 * withSign(std::max(std::fabs(q - r), kTiny), q - r);
        double u = k.b - ((k.b - k.c) * q - (k.b - k.a) * r) / denominator;
        // One step may reach at most 100 times the last distance, so that a nearly flat parabola
        // cannot throw the search far away.
        double limit = k.b + kGrowLimit * (k.c - k.b);
        double fu;
        if ((k.b - u) * (u - k.c) > 0) {
            fu = line.f(u);
            if (fu < k.fc) { // between b and c
                k = {k.b, u, k.c, k.fb, fu, k.fc};
                return k;
            }
            // The cost rises between b and u, so a, b and u already enclose a minimum.
            if (fu > k.fb) {
                k.c = u;
                k.fc = fu;
                return k;
            }
            // The parabola gave nothing useful; go on past c by the golden ratio.
            u = k.c + kGold * (k.c - k.b);
            fu = line.f(u);
        } else if ((k.c - u) * (u - limit) > 0) {
            fu = line.f(u);
            if (fu < k.fc && !stopped) {
                // Still downhill at u, so the points shift once here and once more at the end of
                // the loop.
                k.b = k.c;
                k.c = u;
                u = k.c + kGold * (k.c - k.b);
                k.fb = k.fc;
                k.fc = fu;
                fu = line.f(u);
            }
        } else if ((u - limit) * (limit - k.c) >= 0) {
            u = limit;
            fu = line.f(u);
        } else {
            u = k.c + kGold * (k.c - k.b);
            fu = line.f(u);
        }
        // Drops the oldest point. The loop ends as soon as the middle cost is no higher than the
        // one at c.
        k = {k.b, k.c, u, k.fb, k.fc, fu};
    }
    return k;
}

// Brent's method: golden sections with parabolic steps where they behave.
double brent(const Line &line, const Bracket &k, double tol, double *xmin) {
    // The bracket may run downwards, so its ends are sorted first.
    double a = std::min(k.a, k.c), b = std::max(k.a, k.c);
    // x is the best point so far, w the second best and v the previous w; the three feed the
    // parabola.
    double x = k.b, w = k.b, v = k.b, fx = k.fb, fw = k.fb, fv = k.fb;
    double d = 0, e = 0;
    for (int iter = 0; iter < kBrentIterations; ++iter) {
        double xm = 0.5 * (a + b);
        double tol1 = tol * std::fabs(x) + kZeps, tol2 = 2 * tol1;
        // Equivalent to both ends lying within tol2 of x. A stop request leaves by the same way
        // with the best point so far.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a) || stopped) {
            *xmin = x;
            return fx;
        }
        bool golden = true;
        // e is the step before the last one; if it was already tiny, a parabola through such close
        // points is not tried.
        if (std::fabs(e) > tol1) {
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0) p = -p;
            q = std::fabs(q);
            double previous = e;
            e = d;
            // The parabolic step is accepted if it is less than half the step before the last and
            // lands inside (a, b); otherwise a golden step follows.
            if (std::fabs(p) < std::fabs(0.5 * q * previous) && p > q * (a - x) &&
                p < q * (b - x)) {
                d = p / q;
                double u = x + d;
                if (u - a < tol2 || b - u < tol2) d = withSign(tol1, xm - x);
                golden = false;
            }
        }
        if (golden) {
            // Steps into the larger part: with a = 0, b = 1 and x = 0.4, e is 0.6 and d about
            // 0.229, so u is about 0.629.
            e = x >= xm ? a - x : b - x;
            d = kGoldenSection * e;
        }
        // A point closer to x than tol1 would tell nothing new, so the step is at least that long.
        double u = std::fabs(d) >= tol1 ? x + d : x + withSign(tol1, d);
        double fu = line.f(u);
        // The better of x and u stays inside the interval and the other becomes its new end, so
        // the minimum remains enclosed.
        if (fu <= fx) {
            (u >= x ? a : b) = x;
            v = w, fv = fw;
            w = x, fw = fx;
            x = u, fx = fu;
        } else {
            (u < x ? a : b) = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw;
                w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        }
    }
    debMsg("Brent bracketing exceeded max iterations.");
    *xmin = x;
    return fx;
}

// Brent's method steered by the derivative: secant steps on it, halving
// towards the downhill side where they do not behave.
double derivativeBrent(const Line &line, const Bracket &k, double tol, double *xmin) {
    double a = std::min(k.a, k.c), b = std::max(k.a, k.c);
    double x = k.b, w = k.b, v = k.b, fx = k.fb, fw = k.fb, fv = k.fb;
    double dx = line.df(x), dw = dx, dv = dx;
    double d = 0, e = 0;
    for (int iter = 0; iter < kBrentIterations; ++iter) {
        double xm = 0.5 * (a + b);
        double tol1 = tol * std::fabs(x) + kZeps, tol2 = 2 * tol1;
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a) || stopped) {
            *xmin = x;
            return fx;
        }
        bool bisect = true;
        if (std::fabs(e) > tol1) {
            // The default lies outside the interval and is rejected below unless a secant step
            // replaces it.
            double d1 = 2 * (b - a), d2 = d1;
            // The secant finds where the slope would be 0: for x^2 with x = 1 and w = 2 the slopes
            // are 2 and 4, so d1 = 1 * 2 / (2 - 4) = -1 and u1 = 0.
            if (dw != dx) d1 = (w - x) * dx / (dx - dw);
            if (dv != dx) d2 = (v - x) * dx / (dx - dv);
            double u1 = x + d1, u2 = x + d2;
            // A step counts if it stays inside the interval and goes against the slope at x.
            bool ok1 = (a - u1) * (u1 - b) > 0 && dx * d1 <= 0;
            bool ok2 = (a - u2) * (u2 - b) > 0 && dx * d2 <= 0;
            double previous = e;
            e = d;
            if (ok1 || ok2) {
                double step = ok1 && ok2 ? (std::fabs(d1) < std::fabs(d2) ? d1 : d2)
                              : ok1      ? d1
                                         : d2;
                if (std::fabs(step) <= std::fabs(0.5 * previous)) {
                    d = step;
                    double u = x + d;
                    if (u - a < tol2 || b - u < tol2) d = withSign(tol1, xm - x);
                    bisect = false;
                }
            }
        }
        if (bisect) {
            // The sign of the slope tells which side is downhill; the step goes halfway to that
            // end.
            e = dx >= 0 ? a - x : b - x;
            d = 0.5 * e;
        }
        double u, fu;
        if (std::fabs(d) >= tol1) {
            u = x + d;
            fu = line.f(u);
        } else {
            u = x + withSign(tol1, d);
            fu = line.f(u);
            if (fu > fx) { // the minimal step went uphill: x is the minimum
                *xmin = x;
                return fx;
            }
        }
        // Taken after the early return above, since a slope costs many more runs than a cost.
        double du = line.df(u);
        if (fu <= fx) {
            (u >= x ? a : b) = x;
            v = w, fv = fw, dv = dw;
            w = x, fw = fx, dw = dx;
            x = u, fx = fu, dx = du;
        } else {
            (u < x ? a : b) = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw, dv = dw;
                w = u, fw = fu, dw = du;
            } else if (fu < fv || v == x || v == w) {
                v = u, fv = fu, dv = du;
            }
        }
    }
    debMsg("Derivative Brent bracketing exceeded max iterations.");
    *xmin = x;
    return fx;
}

// Minimizes along xi from p: xi := the step taken, p := p + xi (within the
// bounds). 0 after a stop request.
double lineMinimize(Vec &p, Vec &xi, bool withDerivatives) {
    // Copies, because p and xi are overwritten below while the line still refers to the starting
    // values.
    Vec origin = p, direction = xi;
    Line line{origin, direction};
    Bracket k = bracketMinimum(line, 0.0, 1.0);
    // p and xi are still unchanged on both stop exits.
    if (stopped) return 0;
    double xmin = 0;
    double tol = optimizerSettings().errorTolerance;
    double fmin =
        withDerivatives ? derivativeBrent(line, k, tol, &xmin) : brent(line, k, tol, &xmin);
    if (stopped) return 0;
    // The step is measured from the clamped point: from 0 along 1 with xmin = 5 and upper bound 3,
    // xi becomes 3, not 5.
    Vec moved = line.point(xmin);
    for (int i = 1; i <= n; ++i) {
        xi[size_t(i)] = moved[size_t(i)] - origin[size_t(i)];
        p[size_t(i)] = moved[size_t(i)];
    }
    return fmin;
}

// ---- Methods ------------------------------------------------------------------

void powell(Vec &p) {
    const OptimizerSettings &s = optimizerSettings();
    // Starts with one direction along each parameter; later rounds replace some of them.
    std::vector<Vec> directions(size_t(n) + 1, Vec(size_t(n) + 1, 0.0));
    for (int i = 1; i <= n; ++i)
        directions[size_t(i)][size_t(i)] = 1.0;
    Vec saved = p;
    // A parameter that starts at 0 gets a slightly different reference value, so its displacement
    // in the first round is not 0 even if it did not move.
    for (int i = 1; i <= n; ++i)
        if (saved[size_t(i)] == 0) saved[size_t(i)] = 1e-5;
    double fret = boundedCost(p);
    for (int iter = 1; !stopped; ++iter) {
        double fstart = fret, biggest = 0;
        int big = 0;
        for (int i = 1; i <= n && !stopped; ++i) {
            Vec xi = directions[size_t(i)];
            double before = fret;
            fret = lineMinimize(p, xi, false);
            // Remembers the direction with the largest gain, the candidate for replacement below.
            if (before - fret > biggest) {
                biggest = before - fret;
                big = i;
            }
        }
        if (stopped) return;
        // Relative test on one full round: from 10 to 9.99 with tolerance 0.01, 0.02 is below
        // 0.1999 and the search ends.
        if (2 * std::fabs(fstart - fret) <=
            s.errorTolerance * (std::fabs(fstart) + std::fabs(fret)))
            return;
        if (iter >= s.maxIterations) {
            winMsg("Optimize exceeded max iterations");
            return;
        }
        Vec extrapolated(size_t(n) + 1, 0.0), xi(size_t(n) + 1, 0.0);
        for (int i = 1; i <= n; ++i) {
            // As far again as the whole round moved: from 1 to 3 gives 5.
            extrapolated[size_t(i)] = 2 * p[size_t(i)] - saved[size_t(i)];
            xi[size_t(i)] = p[size_t(i)] - saved[size_t(i)];
            saved[size_t(i)] = p[size_t(i)];
        }
        double fext = boundedCost(extrapolated);
        if (stopped) return;
        // The round's overall direction is adopted if the cost is still lower out there and the
        // test on t shows that the gain was not mainly due to one direction.
        if (fext < fstart) {
            double t = 2 * (fstart - 2 * fret + fext) * (fstart - fret - biggest) *
                           (fstart - fret - biggest) -
                       biggest * (fstart - fext) * (fstart - fext);
            if (t < 0) {
                fret = lineMinimize(p, xi, false);
                if (big > 0) {
                    // The direction of the largest gain gives way to the last one, and the new one
                    // takes the last place. This helps to keep the set from becoming linearly
                    // dependent.
                    directions[size_t(big)] = directions[size_t(n)];
                    directions[size_t(n)] = xi;
                }
            }
        }
    }
}

void conjugateGradient(Vec &p, bool polakRibiere) {
    const OptimizerSettings &s = optimizerSettings();
    Vec g(size_t(n) + 1, 0.0), h(size_t(n) + 1, 0.0), xi(size_t(n) + 1, 0.0);
    double fp = boundedCost(p);
    gradient(p, xi);
    for (int j = 1; j <= n; ++j) {
        // g holds the negative gradient, h the search direction; xi carries the direction into
        // lineMinimize and comes back as the step taken.
        g[size_t(j)] = -xi[size_t(j)];
        xi[size_t(j)] = h[size_t(j)] = g[size_t(j)];
    }
    for (int iter = 1; iter <= s.maxIterations && !stopped; ++iter) {
        double fret = lineMinimize(p, xi, true);
        if (stopped) break;
        // The 1e-8 lets the test succeed when both costs are 0 and the tolerance is positive.
        if (2 * std::fabs(fret - fp) <=
            s.errorTolerance * (std::fabs(fret) + std::fabs(fp) + 1e-8)) {
            setUnknownValues(p.data());
            return;
        }
        fp = fret;
        // xi was overwritten with the step, so it is filled with the new gradient here.
        gradient(p, xi);
        double gg = 0, dgg = 0;
        for (int j = 1; j <= n; ++j) {
            gg += g[size_t(j)] * g[size_t(j)];
            // As g is the old gradient negated, xi + g is the change of the gradient.
            // Fletcher-Reeves uses the plain square of the new gradient instead.
            dgg += polakRibiere ? (xi[size_t(j)] + g[size_t(j)]) * xi[size_t(j)]
                                : xi[size_t(j)] * xi[size_t(j)];
        }
        // A zero gradient leaves no direction to follow and would divide by 0 below.
        if (gg == 0) {
            setUnknownValues(p.data());
            return;
        }
        double gamma = dgg / gg;
        for (int j = 1; j <= n; ++j) {
            g[size_t(j)] = -xi[size_t(j)];
            xi[size_t(j)] = h[size_t(j)] = g[size_t(j)] + gamma * h[size_t(j)];
        }
    }
    if (!stopped) debMsg("Fletcher-Reeves: maximum iterations exceeded");
    // The last run may have used another point of the line, so the blocks get p again.
    setUnknownValues(p.data());
}

void *loadLibrary(int report) {
    // A null result is not cached here, so a later call tries the load again.
    if (library) return library;
    // The load may change the working directory.
    std::error_code ec;
    std::filesystem::path saved = std::filesystem::current_path(ec);
    library = loadUserDll("Pelorin32.dll", report);
    if (!saved.empty()) std::filesystem::current_path(saved, ec);
    return library;
}

void userMethod(Vec &p) {
    if (!loadLibrary(1)) return;
    // Looked up by its exported name at each call; the method receives the 1-based vector, so its
    // first value is in p[1].
    auto optimize = reinterpret_cast<OptimizeFn>(findDllProc(library, "Optimize"));
    if (!optimize) {
        winMsg("Can't find function optimize in Pelorin32.dll");
        return;
    }
    optimize(n, p.data(), n, int(costList.count), int(globalConstraintList.count));
}

// Set-up: the diagram ordered by one single step, the parameters and their
// bounds read from the blocks; false when there is nothing to optimize.
bool setUp(Vec &p) {
    vectorizeDiagram();
    stepSimulation();
    vectorizeDiagram();
    if (Node *runs = getSysVarNode(SYSVAR_RUN_COUNT))
        setSysVarValue(runs, getSysVarValue(SYSVAR_RUN_COUNT) + 1);
    // n is set here for all helpers above; the order of the list fixes the index of each parameter
    // until the end.
    n = int(parameterUnknownList.count);
    if (n == 0 || costList.count == 0) {
        winMsg("Need at least 1 parameterUnknown and a cost block");
        return false;
    }
    p.assign(size_t(n) + 1, 0.0);
    getUnknownValues(p.data());
    upper.assign(size_t(n) + 1, 0.0);
    lower.assign(size_t(n) + 1, 0.0);
    for (int i = 1; i <= n; ++i) {
        Node *b = at(parameterUnknownList, uint32_t(i - 1));
        // Parameter 2 is the upper bound and 3 the lower one; blocks with fewer parameters keep 0
        // for both and are unbounded.
        if (getNodeParamCount(b) >= 3 && b->params) {
            upper[size_t(i)] = *getParamPtr(b, 2);
            lower[size_t(i)] = *getParamPtr(b, 3);
        }
    }
    return true;
}

// Switches the matrix index base to 1 for the lifetime of the object and restores the previous
// base on every way out of the scope.
struct IndexBaseZero {
    int previous = matSetIndexBase(1);
    ~IndexBaseZero() { matSetIndexBase(previous); }
};

} // namespace

bool optimizationRunning() {
    return running;
}

double getBestOptimizerCost() {
    return bestCost;
}

void getUnknownValues(double *p) {
    // p needs room for one element more than the list has, since element 0 is skipped and left
    // untouched.
    if (!p) return;
    for (uint32_t i = 0; i < parameterUnknownList.count; ++i)
        p[i + 1] = signalToDouble(getOutputSignal(at(parameterUnknownList, i), 1));
}

void setUnknownValues(const double *p) {
    if (!p) return;
    for (uint32_t i = 0; i < parameterUnknownList.count; ++i)
        doubleToSignal(getOutputSignal(at(parameterUnknownList, i), 1), p[i + 1]);
}

int runOptimizerSimulation() {
    // Counted up before the run, so the blocks see the new number during it.
    setOptimizerRunCount(getOptimizerRunCount() + 1);
    return runWholeSimulationForOptimizer(getOptimizerRunCount());
}

namespace {

// The summed absolute cost inputs of the last run; a cost below the best
// so far makes p (the parameters of that run) the best vector.
double costOfRun(const double *p) {
    double sum = 0;
    for (uint32_t i = 0; i < costList.count; ++i) {
        double v = 0;
        // Absolute values keep costs of opposite sign from cancelling: 3 and -2 give 5. An input
        // that cannot be read adds nothing.
        if (getDoubleSignal(at(costList, i), 1, &v)) sum += std::fabs(v);
    }
    // best is empty until setUp has finished, so runs during the set-up are not counted as
    // candidates.
    if (running && sum < bestCost && int(best.size()) == n + 1) {
        bestCost = sum;
        std::copy(p, p + n + 1, best.begin());
    }
    return sum;
}

// Request 19: a user method's run counts like the optimizer's own costs.
int runForRequest() {
    // Leaves the run counter alone, unlike runOptimizerSimulation. The parameters are read back
    // from the blocks because the request does not carry them.
    int level = runWholeSimulationForOptimizer(getOptimizerRunCount());
    if (running && int(best.size()) == n + 1) {
        Vec p(size_t(n) + 1, 0.0);
        getUnknownValues(p.data());
        costOfRun(p.data());
    }
    return level;
}

} // namespace

double evalOptimizerCost(const double *p) {
    if (!p) return 0;
    setUnknownValues(p);
    runOptimizerSimulation();
    return costOfRun(p);
}

void runOptimization() {
    // Declared first, so the old index base comes back after everything else here is done.
    IndexBaseZero base;
    OptimizerSettings &s = optimizerSettings();
    uint8_t wasOn = s.optimizationOn;
    s.optimizationOn = 1;
    running = true;
    stopped = false;
    bestCost = 1e300;
    // Emptied so that costOfRun ignores runs until the new start vector is in place.
    best.clear();
    setOptimizerRunCount(1);
    Vec p;
    if (setUp(p)) {
        // Gives best the size n + 1 that costOfRun asks for before it records a run.
        best = p;
        switch (s.method) {
        case OPT_METHOD_NEWTON:
            // The Newton method does not use p; it works through the implicit solver, whose state
            // is reset first.
            resetImplicitSolver();
            newtonSolve();
            break;
        case OPT_METHOD_POWELL:
            powell(p);
            break;
        case OPT_METHOD_POLAK_RIBIERE:
            conjugateGradient(p, true);
            break;
        case OPT_METHOD_FLETCHER_REEVES:
            conjugateGradient(p, false);
            break;
        case OPT_METHOD_USER:
            userMethod(p);
            break;
        default:
            debMsg("Unknown optimization method requested");
            break;
        }
        // The blocks keep the best vector seen, whatever the method ended on.
        if (bestCost < 1e300) {
            // A copy, because costOfRun may write its argument into best and the two must not be
            // the same memory.
            Vec kept = best;
            // Read before the extra run and applied again after it, so that a stop requested
            // during the search is still in force.
            int level = getStopLevel();
            evalOptimizerCost(kept.data());
            if (level) stopSimulation(level);
        }
    }
    running = false;
    s.optimizationOn = wasOn;
    if ((AppOptions & AO_EXIT_AFTER_RUN) && runControlHooks().postFileExit)
        runControlHooks().postFileExit();
}

intptr_t sendOptimizerEvent(int code, intptr_t a, void *data) {
    // Events go to the user library alone; with any other method it is not even loaded.
    if (optimizerSettings().method != OPT_METHOD_USER) return 0;
    if (!eventResolved) {
        eventResolved = true;
        // Loaded with report 0, unlike the call from userMethod, which passes 1.
        if (loadLibrary(0))
            eventFn = reinterpret_cast<OptimizeEventFn>(findDllProc(library, "OptimizeEvent"));
    }
    return eventFn ? eventFn(code, 0, a, data) : 0;
}

void freeOptimizerDll() {
    // The function pointer and the lookup flag are cleared with the handle, since the pointer
    // leads into the freed library; the next event looks it up afresh.
    if (library) freeUserDll(library);
    library = nullptr;
    eventFn = nullptr;
    eventResolved = false;
}

void installOptimizerHooks() {
    requestHooks().runOptimizerSimulation = runForRequest;
    runControlHooks().optimizationRunning = optimizationRunning;
    runControlHooks().notifyOptimizerStop = [] {
        sendOptimizerEvent(WM_TNX_STOP_SIM_CODE, 0, nullptr);
    };
    producerSolverQueries().optimizationRunning = [] { return optimizationRunning() ? 1 : 0; };
    producerSolverQueries().optimizerRunCount = [] { return getOptimizerRunCount(); };
    // The result of the event is taken as a text pointer, which is null when no handler was found.
    diagramWriterHooks().getOptimizerLibraryText = [] {
        return reinterpret_cast<const char *>(
            sendOptimizerEvent(WM_TNX_GET_PARAM_DESC, 0, nullptr));
    };
    // The same event code serves both directions: null data asks for the text, a pointer hands it
    // over.
    diagramReaderHooks().setUserOptimizerText = [](const char *text) {
        sendOptimizerEvent(WM_TNX_GET_PARAM_DESC, 0, const_cast<char *>(text));
    };
}
