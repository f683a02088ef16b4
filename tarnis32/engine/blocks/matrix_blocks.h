// The matrix operation blocks and the vector routing blocks (scalarToVec,
// vecToScalar, variable): their step functions and run-start parts.
#pragma once

#include "tnuser.h"

// Run start (clear 1) or a further run of a multi-run (clear 0): the
// buffer's length and interval from its parameter text, no sample taken yet;
// with clear the output row becomes 0.
void bufferInit(Node *block, int clear);
// Run start of vecToScalar: records the input's size in working parameters
// 3 and 4; 1 when input 1 carries no matrix, else 0.
int vecToScalarInit(Node *block);
// Run start of a variable: it and its output cell take input 1's type.
void variableInit(Node *block);

void bufferStep(Node *block);
void diagStep(Node *block);
void dotProductStep(Node *block);
void fftStep(Node *block);
void ifftStep(Node *block);
void indexStep(Node *block);
void indexedAssignStep(Node *block);
void invertStep(Node *block);
void maxElementStep(Node *block);
void minElementStep(Node *block);
void multiplyStep(Node *block);
void psdStep(Node *block);
void reshapeStep(Node *block);
void transposeStep(Node *block);
void vsumStep(Node *block);
void scalarToVecStep(Node *block);
void vecToScalarStep(Node *block);
void variableStep(Node *block);
