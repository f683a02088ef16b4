// The transferFunction and stateSpace blocks: a linear system from
// polynomials, roots or A, B, C, D matrices read from a file, run through its
// zero-order-hold form, as a discrete system, as a tapped-delay line, in
// single precision or in scaled fixed point; the continuous/discrete
// conversions; the compensator link of the frequency-analysis add-on.
#pragma once

#include "tnuser.h"

#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/vector_helpers.h"

#include <cstddef>
#include <string>

extern "C" {
TNAPI void xferCvtContinuousToDiscrete(LinearBlockRecord *record, double T);
TNAPI void xferCvtDiscreteToContinuous(LinearBlockRecord *record, double T);
TNAPI void xferCvtSToZBackEuler(LinearBlockRecord *record);
TNAPI void setAnalyzeMode(int mode);
}

// Binds the step of both blocks and installs their run, ordering, request
// and model hooks. Idempotent.
void registerLinearBlocks();

// Run-start set-up: 1 when the block runs on its matrices, 0 as a pure
// gain (or a text-defined block with a zero numerator).
int discretizeLinearBlock(Node *block);
// The controllable canonical form of the record's polynomials.
void buildXferFuncStateSpace(Node *block);
// A, B, C, D (or num, den) from the block's file; the file is its name.
void loadStateSpaceMatrices(Node *block);
// loadStateSpaceMatrices when the file is newer than the matrices.
void reloadStateSpaceFile(Node *block);
void freeLinearBlockParams(Node *block);
// Coefficients given as one-row or one-column matrices (highest power first).
void setXferFuncCoeffs(Node *block, const MATRIX *numerator, const MATRIX *denominator);

// Snap States, Reset States and the checkpoint of a save: each linear block's
// state vector goes into its initial states or its checkpoint, or its initial
// states are zeroed.
enum class LinearStateCopy { Snap, Reset, Checkpoint };
void copyLinearStates(LinearStateCopy what);

void linearStep(Node *block);
void linearUpdate(Node *block);
// A block moved after the run's integration stages changed its signals (a
// compound's): its inputs are taken after the pass at the sample instant,
// and the update keeps them.
void linearTakeInstantInputs(Node *block);
void linearUpdateTakenInputs(Node *block);
void captureLinearInputs(Node *block);
void linearStateUpdate(Node *block);
void linearOutput(Node *block);
// Whether the output depends directly on the input.
bool linearBlockFeedsThrough(Node *block);

// Coefficient texts.
bool isZeroText(const char *text);
int countPolyCoeffs(const char *text);
// Parses a coefficient list into v; false (block marked in error with
// "Error in %s param: '%s'") when a coefficient is not finite or cannot be
// evaluated. what names the list in the message.
bool parseCoeffExpressions(DoubleVec *v, const char *text, Node *block = nullptr,
                           const char *what = "numerator");
// Field i of a "numerator;denominator;gain;dT" text, trimmed; "" when missing.
std::string coeffText(const char *text, int i);

// Fixed point: a value of a format {radix point, word length}; its number is
// value x 2^(radix point - word length).
struct FixedValue {
    int radix = 0;
    int word = 16;
    int32_t value = 0;
};
double scaledIntValue(const FixedValue &f);
void quantizeToFixed(FixedValue &f, double v);
void fitFixedFormat(FixedValue &f, double v);
double fixedAlign(FixedValue &f, long double v);
void fixedMul(FixedValue &dst, const FixedValue &a, const FixedValue &b);
void fixedAdd(FixedValue &dst, const FixedValue &a, const FixedValue &b);

// Frequency-analysis add-on links.
struct PoleZeroDesign {
    ComplexVec zeros;
    ComplexVec poles;
    double gain;
};
// The add-on hands its design in this layout (tnuser.h).
static_assert(sizeof(PoleZeroDesign) == sizeof(CompensatorDesign) &&
                  offsetof(PoleZeroDesign, poles) == offsetof(CompensatorDesign, poleCount) &&
                  offsetof(PoleZeroDesign, gain) == offsetof(CompensatorDesign, gain),
              "the compensator design's layout");
void setCompensatorBlock(Node *block);
Node *getCompensatorBlock();
// Places the design in the compensator (made, detached, when there is none):
// the new block, or null when an existing compensator was updated.
Node *placeCompensatorBlock(const PoleZeroDesign *design);
// The real parts of the coefficients of the product of (s - r), highest first.
void polyFromRoots(DoubleVec *v, const ComplexVec *roots);
int getAnalyzeMode();

// What the add-on gives when it is loaded (null without it).
struct LinearAddonHooks {
    // Numerator and denominator of a single-input single-output system,
    // lowest power first.
    void (*stateToXferFunc)(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                            DoubleVec *numerator, DoubleVec *denominator) = nullptr;
};
LinearAddonHooks &linearAddonHooks();

// The id of the mode button last chosen in the transfer-function dialog.
int getXferDialogMode();
void setXferDialogMode(int id);

// Numerator and denominator (highest power first) of a single-input
// single-output system: det(sI - A + BC) - det(sI - A) + D det(sI - A) over
// det(sI - A), from the eigenvalues. False (lists untouched) for any other.
bool statePolynomials(const MATRIX *a, const MATRIX *b, const MATRIX *c, const MATRIX *d,
                      DoubleVec *numerator, DoubleVec *denominator);

// The zero-order-hold pair of A, B over T (the scaled 2n x 2n exponential).
void zeroOrderHold(const MATRIX *a, const MATRIX *b, double T, MATRIX **phi, MATRIX **gamma);
