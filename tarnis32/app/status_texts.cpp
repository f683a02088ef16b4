/*
 * Builds the indicator texts from the simulation settings and the current diagram, and computes
 * progress percentages. The texts share one static buffer, so a caller must use or copy a result
 * before asking for the next. ProgressCounter keeps its own total and last percentage and touches
 * no widget.
 */
#include "status_texts.h"

#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/plot_axes.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/solver_settings.h"

#include <cstdio>

const int statusTextPanes[8] = {263, 267, 271, 266, 268, 6, 269, 7};

namespace {
char paneText[512];
}

const char *implicitSolverName(int selection) {
    static const char *const names[] = {"", "FP", "NR", "USER"};
    // The range test protects the table from a selection outside 0 to 3.
    return selection >= 0 && selection <= 3 ? names[selection] : "";
}

const char *getStatusPaneText(int paneId) {
    switch (paneId) {
    case 263: {
        List *nodes = getGlobalNodes();
        std::snprintf(paneText, sizeof paneText, "%d", nodes ? int(nodes->count) : 0);
        break;
    }
    case 267: {
        // floatToString shares one buffer: copy the start before the end.
        char start[64];
        std::snprintf(start, sizeof start, "%s", floatToString(simSettings.startTime));
        std::snprintf(paneText, sizeof paneText, "%s : %s", start,
                      floatToString(simSettings.endTime));
        break;
    }
    case 271:
        std::snprintf(paneText, sizeof paneText, "%.5g", getNodeTimeStep(getCurrentCompound()));
        break;
    case 266:
        std::snprintf(paneText, sizeof paneText, "%s", floatToString(simSettings.currentTime));
        break;
    case 268:
        std::snprintf(paneText, sizeof paneText, "%s",
                      appServices().isDiagramReadOnly() ? "Read" : "");
        break;
    case 6:
        std::snprintf(paneText, sizeof paneText, "%s", (AppOptions & AO_OPTIMIZE) ? "OPT" : "");
        break;
    case 269:
        std::snprintf(paneText, sizeof paneText, "%s",
                      integrationMethodName(simSettings.integrationMethod));
        break;
    case 7:
        std::snprintf(paneText, sizeof paneText, "%s",
                      implicitSolverName(implicitSolverSettings().mode));
        break;
    default:
        break;
    }
    return paneText;
}

void ProgressCounter::start(int64_t newTotal) {
    total = newTotal;
    lastPercent = 0;
}

// With total 200, count 50 gives 25, and count 51 is still 25 percent, so it gives 0. Count 200
// gives 100, sets *reached and raises the total to 220; count 210 then gives 95.
int ProgressCounter::update(int64_t count, bool *reached) {
    if (reached) *reached = false;
    if (total == 0) return 0;
    int percent = int(count * 100 / total);
    // This comes before the total test, so *reached is set only together with a changed
    // percentage.
    if (percent == lastPercent) return 0;
    if (count >= total) {
        if (reached) *reached = true;
        total = count + count / 10;
    }
    lastPercent = percent;
    return percent;
}

void ProgressCounter::extendTotal(int64_t n) {
    // The total only grows here; a smaller n is ignored.
    if (n > total) total = n;
}
