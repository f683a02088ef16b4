// Arithmetic, Boolean and conversion blocks: step functions of the sums,
// products, quotients, sign and magnitude blocks, powers, data-type
// conversion, complex splitting, comparisons, bitwise logic, min and max,
// and the run start of convert, min and max.
#pragma once

#include "tnuser.h"

// Run start of a convert block: a scaled-integer block's output takes the
// scaled type (radix point 8 of 32 bits when it has no format), a complex
// block's the complex type; any other number output starts at 0.
void convertInit(Node *block);

// Sum of the inputs, each added or subtracted by its tab's label ('-'
// subtracts); text inputs are joined; open scalar tabs add nothing.
void summingStep(Node *block);
// Product of the inputs; matrices multiply element-wise.
void productStep(Node *block);
// Input 1 / input 2; a zero divisor is reported once and keeps the output.
void divideStep(Node *block);
// 1 / input 1; a zero input is reported once, but not on a run's first pass.
void reciprocalStep(Node *block);
// -input 1, |input 1|, gain x input 1, by the input's type.
void negateStep(Node *block);
void absStep(Node *block);
void gainStep(Node *block);
// Input 1 to the power of input 2 (of the Exponent parameter with one
// input); 0^0 is 1 and (-1)^n is exactly +-1 for whole n.
void powStep(Node *block);
// 1, 0 or -1 (NaN gives -1).
void signStep(Node *block);
// Input 1 truncated toward zero.
void intStep(Node *block);
// Input 1 in the block's data type; with the overflow check on, a value
// outside the type's range is warned about once per run.
void convertStep(Node *block);
// Real and imaginary part; magnitude and phase of a complex input.
void complexToReImStep(Node *block);
void magPhaseStep(Node *block);
// 1 when input 1 stands in the relation to input 2, else 0; texts compare
// by their bytes.
void greaterStep(Node *block);
void lessStep(Node *block);
void greaterEqualStep(Node *block);
void lessEqualStep(Node *block);
void equalStep(Node *block);
void notEqualStep(Node *block);
// The bitwise AND, OR, XOR of the inputs' integers; NOT: 1 for 0, else 0.
void andStep(Node *block);
void orStep(Node *block);
void xorStep(Node *block);
void notStep(Node *block);
// The smallest or largest input value; the first of equal values stays.
void minStep(Node *block);
void maxStep(Node *block);
