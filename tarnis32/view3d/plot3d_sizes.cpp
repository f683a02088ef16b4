/*
 * Works out how many samples a trace keeps and how far apart waterfall curves stand, using plain
 * arithmetic on the arguments.
 */
#include "tarnis32/view3d/plot3d_sizes.h"

#include <cmath>

int plot3DTraceSamples(double startTime, double endTime, double timeStep, int bufferMaximum, int inputs) {
    double n = 1;
    if (bufferMaximum > 0)
        n = double(bufferMaximum) / double(inputs > 0 ? inputs : 1);
    else if (timeStep > 0 && std::isfinite(endTime - startTime))
        n = (endTime - startTime) / timeStep + 1.5;
    // A run whose step count does not fit an int keeps the largest size.
    if (!(n < 2147483647.0)) return 2147483647;
    // The 1.5 counts the first sample and rounds: 0 to 10 in steps of 0.1 gives 101.5, so 101.
    return n < 1 ? 1 : int(n);
}

float plot3DWaterfallSpacing(int samples, int curves) {
    return curves > 0 ? float(samples) / float(curves) * 0.618f : 0.0f;
}

float plot3DWaterfallDepth(int samples, int curves) {
    return curves > 1 ? plot3DWaterfallSpacing(samples, curves) * float(curves - 1) : 0.0f;
}
