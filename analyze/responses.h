// Frequency responses of the factored transfer function drawn in plot
// blocks: the Bode pair with its gain and phase margins, and the Nyquist
// plot whose contour goes round poles on the imaginary axis.
#pragma once

#include "analyze/analyze.h"
#include "analyze/cmat.h"

#include <string>
#include <vector>

namespace anl {

// Zeros, poles and gain of a transfer function.
struct Factors {
    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    double gain = 1;
};

// |G(s)| and its phase (radians) from the factors; the product of the pole
// distances comes back too (below 1e-99 the point lies on a pole).
struct Response {
    double magnitude;
    double phase;
    double poleDistance;
};
Response evaluate(const Factors &f, Complex s);

struct Margins {
    bool phaseCrossing = false, gainCrossing = false;
    double phaseCrossoverFrequency = 0, gainMargin = 0;
    double gainCrossoverFrequency = 0, phaseMargin = 0;
};

enum class ResponseMode { Bode, Nyquist };

// Draws the response of the factors (null: those of the linearized system)
// over the range: Bode into the phase and magnitude plots with the margins
// shown, Nyquist into the first plot. T is the sample period (0:
// continuous). 0 when nothing was drawn.
int responseDriver(Node *first, Node *magnitude, RangeRecord &range, const Factors *given,
                   int states, ResponseMode mode, double T);

// The margins of the last Bode computation, and the Bode points (phase in
// the phase units, magnitude linear) and the Nyquist points it drew.
const Margins &lastMargins();
struct Curve {
    std::vector<double> frequency; // rad/s
    std::vector<double> first, second;
    std::vector<Complex> contour; // Nyquist: the points s of the contour
};
const Curve &lastCurve();

// The Nyquist infinity radius of the last computation.
double infinityRadius();

// Forgets the title counter and the last results (tests).
void resetResponses();

// Plot set-up and finishing as the responses use them (also the root locus).
void finishPlot(Node *plot, bool logX, bool logY, bool magnitude);
void drawBode();
void drawNyquist();

} // namespace anl

extern "C" {
TNAPI intptr_t displayMarginsDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                 intptr_t lParam);
TNAPI intptr_t nyqustInfinitiDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                 intptr_t lParam);
}
