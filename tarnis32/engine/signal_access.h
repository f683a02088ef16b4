// How step and initialisation functions read their inputs and parameters
// and write their outputs: numbers from and into signal cells of every data
// type, fixed-point conversion, the working and entered parameter values and
// their evaluation from the block's parameter text, string outputs and the
// one-report-per-run error of a step.
#pragma once

#include "tnuser.h"

extern "C" {
// Stores input n's value (1 <= n <= input count) into *out and returns 1;
// otherwise warns "Block not in execution graph" (marking the block),
// leaves *out alone and returns 0.
TNAPI unsigned char getDoubleSignal(Node *block, unsigned n, double *out);
}

// ---- Signal access --------------------------------------------------------------

// Input n (from 1): its cell, null beyond the inputs; n 0: the cell driving
// the enable tab, null without one.
SIGNAL *getInputSignal(Node *block, int n);
// Input n's value; 0.0 beyond the inputs.
double getInputValue(Node *block, int n);
// Input n as an integer: a scaled integer's raw value, unscaled.
int getInputInt(Node *block, int n);
// A cell's value as getInputInt gives it; null gives 0.
int signalToInt(const SIGNAL *signal);
// A cell's value as a double: null and types without a number give 0.
double signalToDouble(const SIGNAL *signal);
// Stores value into the cell by its type; types without a number are left
// alone. A complex cell gets value in both parts.
void doubleToSignal(SIGNAL *signal, double value);
// The value of the block's first output.
double getNodeOutputDouble(Node *block);

// ---- Fixed point ------------------------------------------------------------------

// value x 2^(wordLength - radixPoint) wrapped to wordLength bits; an
// overflow marks the running block in error (no message), the wrapped value
// still being the result.
int doubleToFixed(double value, int radixPoint, int wordLength);
// 1 when value is representable in the cell's scaled-integer format.
int fitsFixedFormat(double value, const SIGNAL *format);
// Stores value scaled and truncated as the cell's raw value (no wrap).
void toFixedFormat(SIGNAL *format, double value);

// ---- Parameters -------------------------------------------------------------------

// Working value n (from 1) that step functions read.
double *getParamPtr(Node *block, int n);
void setParamValue(Node *block, int n, double value);
// Parameter n from field n-1 of the parameter text evaluated as a C
// expression (0 for a matrix expression), else its entered value, 0 beyond
// the parameters. An expression error marks the block and is shown once.
double getNodeParam(Node *block, int n);
// As getNodeParam, but a matrix field is evaluated like any other text.
double evalNodeParam(Node *block, int n);
// Stores value as entered value n and, when the text has field n-1,
// replaces that field by the value's "%g" text.
void setNodeParam(Node *block, int n, double value);
// Working values := the parameters evaluated (run start).
void loadWorkingParams(Node *block);
// Field k (from 0) of the parameter text in a buffer valid until the next
// call; null without text or field.
char *getNodeParamField(Node *block, int k);
// The ';' ending the field text starts: the first one, or, when a '[' comes
// first, the first one after the first ']'. Null for none.
const char *nextParamSeparator(const char *text);

// Decides whether a parameter field is a matrix expression: the matrix
// type it gives, 0 when it is none. The matrix-expression language installs
// its test; until then a field whose first non-blank character is '['
// counts as a matrix. Returns the previous test (null for that default).
using MatrixExpressionTest = int (*)(const char *text);
MatrixExpressionTest setMatrixExpressionTest(MatrixExpressionTest test);
int isParamMatrixExpression(const char *text);

// The value of a const or unitDelay block from field 0 of its text: none
// makes a const block's output a double again; a quoted text makes it that
// string; a matrix expression gives the block its type (sized during a
// run); any other text sets a const block's type and value from the C
// expression (errors shown during a run only).
void evalConstParam(Node *block);
// The embedded output goes back to a double: a string or matrix it held is
// freed; output tab 1 and the block take T_DOUBLE and the tab is marked
// scalar-only.
void resetOutputToDouble(Node *block);

// ---- Strings ------------------------------------------------------------------------

// Output n's cell (the embedded one when the tab does not exist) holds text
// as a T_STRING; its record grows only when text is longer than its
// capacity. Nothing for a variable block.
void setStringSignal(Node *block, int n, const char *text);
void setStringOutput(Node *block, const char *text);
// Appends src's text to the block's output string.
void catStringValue(Node *block, const SignalText *src);
// Frees the string record a T_STRING cell holds and clears the pointer.
void freeSignalString(SIGNAL *signal);

// ---- Step helpers -------------------------------------------------------------------

// Unless the block is in error already: marks the running block and shows
// message, so that a block reports once per run.
void blockErrorOnce(Node *block, const char *message);
// fmod(a, b) brought to a magnitude of at most |b|/2.
double remainderNearest(double a, double b);
// 1 while $firstPass is above 0.
int isFirstPass();
// $runCount as an int.
int getRunCount();
// 1 when value fits the data type (asked for T_DOUBLE, T_FLOAT, T_LONG,
// T_CHAR and T_SHORT; other types 0).
int valueFitsType(int type, double value);

// ---- Sample storage -------------------------------------------------------------

// What a plot or export block keeps of a run: every interval-th sample, a
// countdown of samples and the number of points asked for.
struct StorageInterval {
    int32_t interval;
    int32_t count;
    int32_t points;
};

// Set by the run commands: the last one was a single step or an abort, so a
// storage countdown under way is kept. Off at start.
void setSteppingFlag(int on);
int getSteppingFlag();

// With points above 0: interval := samples of the run / (points + 1) and
// count := the samples when points is 1, else 0 (count kept while stepping
// or while the run is driven from outside); otherwise interval := 0.
void computeStorageInterval(Node *block, StorageInterval *record);

// ---- Connector probe ----------------------------------------------------------------

// The current value of a tab as the probe shows it, traced through compound
// boundaries, wire positioners, variables and vector splits; *signal (when
// given) gets the cell read. 1 when a value was found, else *out is 0.
int getWartValue(Wart *tab, double *out, SIGNAL **signal);
// The value an output tab carries (a matrix: its first element); 1 when
// found. Outputs that drive nothing give none, a variable's excepted.
int getWartSourceValue(Wart *output, double *out, SIGNAL **signal);
