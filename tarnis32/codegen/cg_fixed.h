// Fixed-point formats and the rescaling, coefficient and aligned texts of
// generated code.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <string>

struct CgFixedFormat {
    int radixPoint = 0; // integer bits
    int wordLength = 0;
};
// A real coefficient as a fixed integer with the radix point it needs.
struct CgCoefficient {
    CgFixedFormat format;
    int32_t value = 0;
    double real = 0; // the value it stands for
};

// 16 for int, short and unsigned short; 32 for long, unsigned long and
// pointers; 8 for the characters; 64 otherwise.
int cgTypeBitWidth(int type);
// A scaled integer's own format; an integer cell all integer bits; own: the
// block's own cell, radix point at the word length.
CgFixedFormat cgCellFormat(const SIGNAL *cell, bool own);
CgFixedFormat inputFixedFormat(Node *block, int n);
// The largest radix point and word length over inputs first..last.
CgFixedFormat maxInputFixedFormat(Node *block, int first);
// "" for 0, ">>n" to the right, "<<n" to the left.
std::string shiftText(int n);
// An expression moved from one format to another, with the casts to and
// from 16 bits.
std::string rescaledText(CgFixedFormat from, CgFixedFormat to, const std::string &expression);
// The same for the expression of input n.
void emitRescaled(Node *block, CgFixedFormat from, CgFixedFormat to, int n);
// "MUL_SHIFT16" up to 16 bits, else "MUL_SHIFT32".
std::string mulShiftName(CgFixedFormat format);
CgCoefficient cgFitCoefficient(double value, int wordLength);
// term times the coefficient between the formats (no term: the
// coefficient's arguments and the closing parenthesis only); a coefficient
// whose fixed integer became 0 is reported.
std::string coefficientText(CgFixedFormat from, CgFixedFormat to, const CgCoefficient &c,
                            const char *term);
// MIN or MAX of the inputs from first on, all in their largest format.
void emitFixedMinMax(Node *block, const char *name, int first, bool nested);
// Inputs k and k+1 around op, in a common format when theirs differ.
void emitAlignedBinary(Node *block, const char *op, int k);
