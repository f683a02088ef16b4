/* Run-time library of generated C programs: the state record a generated
   step function is described by, the block helpers its expressions call and
   the run loop that drives it. Plain C; a generated file includes only this
   header and "math.h". */
#ifndef TARNIS_CGEN_H
#define TARNIS_CGEN_H

#include <math.h>
#include <stdint.h>
#include <stdlib.h> /* abs and labs of integer blocks */

#ifdef __cplusplus
extern "C" {
#endif

typedef double CGDOUBLE;
/* The 32-bit integer the generated text calls "long". */
typedef int32_t CGLONG;
typedef uint32_t CGULONG;
/* A complex scalar: C's own, so the arithmetic operators carry both parts. */
typedef double _Complex CGCOMPLEX;
#define CGCPLX(re, im) __builtin_complex((double)(re), (double)(im))

#define EXPORT32 __attribute__((visibility("default")))
#define PASCAL
#define EXPORT
#define CONST const

/* Data-type codes, as the program numbers them. */
enum {
    T_NULL = 0, T_DOUBLE = 1, T_FLOAT = 2, T_INT = 3, T_LONG = 4, T_ULONG = 5,
    T_CHAR = 6, T_UCHAR = 7, T_SHORT = 8, T_USHORT = 9, T_STRING = 10,
    T_MAT_DOUBLE = 11, T_MAT_COMPLEX = 12, T_POINTER = 13, T_COMBO_ITEM = 14,
    T_SCALED_INT = 15
};

/* A matrix as the program keeps it: element (r, c) of plane k at
   data[r + (c + k * cols) * rows]. Tables written into the generated file
   have the same head, so a MATRIX_DECL reads as a MATRIX. */
typedef struct MATRIX {
    int32_t kind;
    int32_t rows;
    int32_t cols;   /* 0: a vector of rows elements */
    int32_t planes; /* third dimension; 0 unless declared with three */
    CGDOUBLE data[];
} MATRIX;
#define MATRIX_HEAD int32_t kind; int32_t rows; int32_t cols; int32_t planes
#define MATRIX_DECL(n) struct { MATRIX_HEAD; CGDOUBLE data[n]; }
/* Tables of scaled integers: up to 16 bits, and 32 bits. */
#define MATRIX_DECL_I(n) struct { MATRIX_HEAD; int16_t data[n]; }
#define MATRIX_DECL_I32(n) struct { MATRIX_HEAD; int32_t data[n]; }
#ifndef MAP_TABLE_MEM_SECTION
#define MAP_TABLE_MEM_SECTION
#endif

/* Initial values of the delay and sample-and-hold buffers: a count and the
   values. */
typedef struct VECTOR { int32_t n; CGDOUBLE *v; } VECTOR;
typedef struct IVECTOR { int32_t n; int *v; } IVECTOR;
typedef struct MVECTOR { int32_t n; MATRIX **v; } MVECTOR;

typedef struct TIME_DELAY_INFO {
    int32_t size;    /* Max Buffer Size: the most slots the ring holds */
    int32_t maxSize; /* the same, as written */
    int32_t head;    /* the slot written last */
    CGDOUBLE ic;     /* the output before the first sample leaves the ring */
    CGDOUBLE icIm;   /* its imaginary part (a complex delay) */
    int32_t wide;    /* 1: a complex delay */
    /* The library's own: the ring as the simulator keeps it; a real delay
       leaves the imaginary parts 0. */
    CGCOMPLEX *buf;
    CGCOMPLEX out;
    CGDOUBLE delay;
    CGDOUBLE lastTime;
    CGCOMPLEX pending;
    CGDOUBLE slotInterval;
    int32_t length;
    int32_t capacity; /* slots reserved, kept from run to run */
    int32_t shifted;
} TIME_DELAY_INFO;

/* A transfer function or state-space block as its discretised state
   space: x := Phi x + Psi u, y := C x + D u, at its sample instants (every
   step when continuous); u holds one value per input, y one per output. */
typedef struct XFERFUN_INFO {
    CGDOUBLE *y;
    CGDOUBLE *u;
    const MATRIX *phi, *psi, *c, *d;
    MATRIX *state;
    int32_t sampled, discrete;
    CGDOUBLE period; /* the sample period of a discrete block */
    CGDOUBLE gain;
    int32_t form; /* XFER_FORM_ bits; 0 the double form */
    /* The library's own. */
    CGDOUBLE lastUpdate;
    int32_t updated;
    CGDOUBLE *next;
    int32_t held; /* single precision: outputs moved after the pass, shown from the next */
} XFERFUN_INFO;
/* Single precision: the outputs are summed in floats. Tapped: phi and psi
   are A and B, whose last rows feed a delay line (shifted when discrete,
   integrated by Euler steps when continuous). */
#define XFER_FORM_SINGLE 1
#define XFER_FORM_TAPPED 2
/* A row of the double form ends at its gain; a row of another form names
   its form after it. */
#define CG_INIT_XFER(id, sampled, discrete, period, gain, ...)                              \
    { ty##id, tu##id, (const MATRIX *)&matPhi##id, (const MATRIX *)&matPsi##id,             \
      (const MATRIX *)&matC##id, (const MATRIX *)&matD##id, (MATRIX *)&matState##id,        \
      sampled, discrete, period, gain, (__VA_ARGS__ + 0), 0, 0, 0 }
/* A fixed-point transfer function: its generated code steps the states;
   the library sets them to their initial values at each run start. */
typedef struct XFERFUN_INFO_FX {
    int32_t decimation; /* steps between its sample instants */
    int32_t order;
    int *state;
    int *ic;
} XFERFUN_INFO_FX;
typedef struct ARG_DESCR { int32_t type; const char *label; int32_t a; int32_t b; } ARG_DESCR;
typedef struct INTEG_LIMIT { CGDOUBLE high; CGDOUBLE low; } INTEG_LIMIT;

struct SIM_STATE;
typedef void (*CG_STEP_FUNC)(void);
typedef void (*CG_ENTRY_FUNC)(struct SIM_STATE *, CGLONG *);

/* The state record of one step function. The members up to typedPorts are
   given by the generated initialiser in this order; the rest belong to the
   library and the expressions. */
/* A slot of a simulation object's step-to-step state, wide enough for any
   scalar the generated code keeps. */
typedef union CG_LOCAL {
    CGDOUBLE d;
    CGCOMPLEX c;
    long l;
    void *p;
} CG_LOCAL;

typedef struct SIM_STATE {
    CGDOUBLE startTime;
    CGDOUBLE timeStep;
    CGDOUBLE endTime;
    CGDOUBLE T;        /* the current time */
    CGDOUBLE stepInUse;
    VECTOR *delayIC;
    IVECTOR *iDelayIC;
    MVECTOR *mDelayIC;
    VECTOR *SHBufIC;
    XFERFUN_INFO *xferFunInfo;
    XFERFUN_INFO_FX *xferFunInfoFx;
    TIME_DELAY_INFO *timeDelayInfo;
    CGDOUBLE *integIC;
    ARG_DESCR *outArgInfo;
    ARG_DESCR *inArgInfo;
    int32_t inCount;
    int32_t outCount;
    int32_t stateCount;
    int32_t xferCount;
    int32_t xferFxCount;
    CG_STEP_FUNC stepFunc;
    CG_STEP_FUNC limitFunc;
    CG_ENTRY_FUNC ssFunc;
    CG_ENTRY_FUNC seFunc;
    void *importBuf;
    int32_t method; /* 0 Euler, 1 trapezoidal, 2 Runge-Kutta 2, 3 Runge-Kutta 4 */
    int32_t subsystemCount;
    int32_t typedPorts;

    /* What the expressions name. */
    CGDOUBLE *integOut;
    CGDOUBLE *derivIn;
    INTEG_LIMIT *integLimit;
    int32_t integState; /* the stage of the step being evaluated; 0 at the sample instant */
    CGLONG tickCount;
    int32_t firstPass;
    CGLONG runCount;
    int32_t stopRequested;
    CGDOUBLE *outSig;
    CGDOUBLE *inSig; /* a subsystem's inputs, set by its caller */
    int32_t lastPass; /* the system variables an expression may read */
    CGDOUBLE randomSeed;
    CGDOUBLE timeStart;
    CGDOUBLE timeEnd;

    /* The library's own. */
    CGDOUBLE *x0;
    CGDOUBLE *deriv;    /* the derivatives the methods use, latched from derivIn */
    CGDOUBLE *prevDeriv;
    unsigned char *resetHeld; /* reset integrators whose reset input holds */
    CGDOUBLE *resetValue;
    int32_t resetsHeld; /* reset inputs holding in the pass evaluated last */
    int32_t limitsUsed; /* some state has a finite limit */
    CGDOUBLE *stage;    /* four per state */
    CGDOUBLE *delayOut; /* unit-delay outputs */
    CGDOUBLE *delayHeld;
    CGDOUBLE *delayLastClock;
    unsigned char *delayPending;
    int32_t delayCount;
    CGDOUBLE *shBuf;
    CGDOUBLE *shSaved;
    int32_t shCount;
    int32_t timeDelayCount;
    CGDOUBLE nextSampleTime;
    CGDOUBLE lastCallerTime; /* a subsystem: its caller's time at the last pass */
    int32_t called; /* 1 + the caller's stage at the last pass, 0 before it */
    /* A generated plug-in block: the inputs of the last sample instant, the
       program's time of the run's first step, whether that step came and
       whether the model was evaluated at the current instant. */
    CGDOUBLE *heldIn;
    CGDOUBLE blockStart;
    int32_t blockStarted;
    int32_t blockEvaluated;
    /* Integer and fixed-point unit delays (iDelayIC) and sample-and-holds:
       their values as the simulator holds them, 32-bit integers. */
    CGLONG *iDelayOut;
    CGLONG *iDelayHeld;
    CGDOUBLE *iDelayLastClock;
    unsigned char *iDelayPending;
    int32_t iDelayCount;
    CGLONG *shBufI;
    CGLONG *shSavedI;
    unsigned char *shIsInt; /* the hold is read and written as an integer */
    /* A subsystem: its consumers run after this pass, the last of its
       caller's step (set by the caller). */
    int32_t sinksDue;
    /* A simulation object: its own copies of the subsystems' records, in
       the order of the template table (shared by the copies). */
    struct SIM_STATE **hSubsystem;
    /* A simulation object: what its step functions keep from step to step,
       one set per instance, shared with the copies of its subsystems. */
    union CG_LOCAL *locals;
    int32_t localCount;
    /* A generated block with typed ports (typedPorts set): its inputs and
       outputs as signal records (cgendll.h), the inputs read through
       inSigS from the records of the last sample instant or of the current
       call. */
    struct SIGNAL **inSigS;
    struct SIGNAL *outSigS;
    struct SIGNAL *sigHeld;
    struct SIGNAL *sigNow;
    struct SIGNAL **sigHeldAt;
    struct SIGNAL **sigNowAt;
    /* A simulation object: the instance's own copy of the data-file table
       (its exports first), shared with its subsystems' copies; the
       transfer-function, fixed-point and time-delay tables of each of its
       records are its own copies too (ownTables set). */
    struct DATA_FILE_INFO *dataFiles;
    int32_t dataFileCount;
    int32_t exportCount;
    int32_t ownTables;
    /* Matrix delays: the matrix each holds, made when it first runs. */
    MATRIX **delayMatrices;
    /* A simulation object: the instance's own matrix variables and matrix
       buffers' timing records, shared with its subsystems' copies. */
    MATRIX **matrices;
    int32_t matrixCount;
    struct BUFFER_INFO *bufferInfos;
    int32_t bufferInfoCount;
    /* Derivative and crossing-detector blocks: what each keeps from pass to
       pass, grown to the index a block first runs with. */
    struct CG_DERIVATIVE *derivatives;
    int32_t derivativeCount;
    struct CG_CROSSING *crossings;
    int32_t crossingCount;
    /* Noise and gaussian blocks: the last draw of each, by block. */
    struct CG_RANDOM_ROW *randomRows;
    int32_t randomRowCount;
    /* A subsystem: its passes at sample instants so far in the run (its
       caller's tick count says nothing of them); a transfer function
       sampled every few of its passes counts them. */
    CGLONG passCount;
    /* A subsystem inside another: the time it last became due. */
    CGDOUBLE lastActivation;
    /* A generated block of states asked for its outputs before the
       instant's inputs are known: the pass moves and writes nothing (as a
       stage, integState set too), its unit delays show what their clock
       would give, and its subsystems make no pass. */
    int32_t outputsOnly;
    /* A subsystem: what its outputs show from each run's start until its
       first pass (outCount values), or none for 0. */
    const CGDOUBLE *outIC;
    /* A subsystem: this pass is the last of its caller's step (set by the
       caller); its time delays move after the caller's step, not now. */
    int32_t lastOfStep;
    /* A subsystem: its last pass's integration waits for its next pass, so
       that its readers see its states at the pass's own time. */
    int32_t integPending;
    CGDOUBLE pendingT;
    /* States whose derivative is a time delay's output, wired straight:
       pairs of state and delay index, read again after each shift. */
    int32_t delayFollowerCount;
    int32_t *delayFollowers;
} SIM_STATE;

extern CGDOUBLE Zed;
extern int noIntegrationUsed;

#define _NATURAL_CONSTANT_PI 3.14159265358979323846

/* The arithmetic of expression blocks as the simulator's interpreter does
   it: 32-bit integers that wrap, a division by 0 that leaves the dividend,
   reals truncated toward zero (NaN and huge values to INT32_MIN), and the
   remainder of reals rounded to an integer. */
static inline int32_t cgCintInt(double d) {
    if (!(d > -9.2e18 && d < 9.2e18)) return INT32_MIN;
    return (int32_t)(uint32_t)(uint64_t)(int64_t)d;
}
static inline int32_t cgCintAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static inline int32_t cgCintSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static inline int32_t cgCintMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
static inline int32_t cgCintDiv(int32_t a, int32_t b) {
    if (b == 0) return a;
    if (b == -1) return (int32_t)(0u - (uint32_t)a);
    return a / b;
}
static inline int32_t cgCintMod(int32_t a, int32_t b) {
    if (b == 0) return a;
    if (b == -1) return 0;
    return a % b;
}
static inline int32_t cgCintRealMod(double a, double b) { return cgCintInt(fmod(a, b) + 0.5); }
static inline int32_t cgCintShl(int32_t a, int32_t b) { return (int32_t)((uint32_t)a << (b & 31)); }
static inline int32_t cgCintShr(int32_t a, int32_t b) { return a >> (b & 31); }

/* Start and run. */
void simInit(SIM_STATE *state);
void startSim(void);
/* In place of the run when the simulator's run start stops it (an import
   without a data point interval, a display that cannot keep its data):
   what the run start said goes to stderr, and no run is made, nor any
   restart. */
void cgStopAtStart(const char *messages);
/* An event display's file at a run's end (appended to when keep is set):
   the program posts no events, so it holds none. */
void cgEventLogFile(const char *path, int keep);
/* A program that calls the step function itself: the record made ready
   (handle the record itself). A subsystem's record (handle null) is made
   ready beside the running one; the record is returned. */
SIM_STATE *cgInitSubsystem(SIM_STATE *handle, SIM_STATE *state);
/* One pass of a subsystem's step function with its own record: at the
   caller's time, or a local step later when called again at that time. */
void cgExecuteSubsystem(SIM_STATE **current, SIM_STATE *subsystem);
/* A subsystem with its own step inside another, which need not call it at
   every step of its context: 1 when a local step has passed since it last
   became due at the caller's time now (or again at that time). */
int cgSubsystemDue(SIM_STATE *subsystem, CGDOUBLE now);
#define executeSubsystem(handle) cgExecuteSubsystem(&sim, (handle))
void rtInit(void);
/* Real-time channels: board and channel (and the multiplexer sub-channel,
   thermocouple type and flag byte of the "Mux" forms), then the channel's
   calibration values; a write ends with the value. Without a board driver a
   read gives 0 and a write is accepted. */
CGDOUBLE rtReadAnalogVal(int board, int channel, ...);
CGDOUBLE rtReadDigitalVal(int board, int channel, ...);
CGDOUBLE rtReadFreqVal(int board, int channel, ...);
CGDOUBLE rtReadMuxAnalogVal(int board, int channel, int mux, ...);
CGDOUBLE rtReadMuxDigitalVal(int board, int channel, int mux, ...);
CGDOUBLE rtReadMuxFreqVal(int board, int channel, int mux, ...);
CGDOUBLE rtReadMuxTempVal(int board, int channel, int mux, int type, int flags, ...);
void rtWriteAnalogVal(int board, int channel, ...);
void rtWriteDigitalVal(int board, int channel, ...);
void rtWriteFreqVal(int board, int channel, ...);
void rtWriteMuxAnalogVal(int board, int channel, int mux, ...);
void rtWriteMuxDigitalVal(int board, int channel, int mux, ...);
void rtWriteMuxFreqVal(int board, int channel, int mux, ...);
void rtWriteMuxTempVal(int board, int channel, int mux, int type, int flags, ...);
void stopSimulation(void);
/* The stop block: an input of level 1 or more (truncated) ends the run after
   this step, when nothing stopped it before; level 2 and more also ends an
   automatic restart. The error block: a nonzero input ends it at level 2.
   Both act at sample instants only, as the simulator's consumers do. */
void cgStopBlock(CGDOUBLE level);
void cgErrorBlock(CGDOUBLE value);
/* A board target's forms: the run, then its wait for the board (alone, or
   with the program connected); on the host the run and nothing to wait for. */
void startSimDsp(void);
void dspWait(void);
void dspWaitStandAlone(void);
void tnxHotLinkInit(void);

/* Block helpers. */
#define MIN(a, b) ((a) < (b) ? (a) : (b))
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define ISIGN(a) ((a) > 0 ? 1 : (a) < 0 ? -1 : 0)
#define CG_CAST_TO_INT(a) ((CGDOUBLE)(CGLONG)(a))
/* A double as the simulator reads it as an integer: truncated, a NaN 0, held
   at the 32-bit bounds (a merge's or a case's selector). */
static inline CGLONG cgTruncInt(CGDOUBLE x) {
    return x != x ? 0 : x >= 2147483647.0 ? 2147483647 : x <= -2147483648.0 ? -2147483647 - 1 : (CGLONG)x;
}
/* A double enable input as the simulator reads it: off below 0.5. */
static inline int cgEnableOn(CGDOUBLE x) { return !(x < 0.5); }
#define LIMIT(x, high, low)                                                    \
    do {                                                                       \
        CGDOUBLE *integOut = cgCurrentSim()->integOut;                         \
        INTEG_LIMIT *integLimit = cgCurrentSim()->integLimit;                  \
        (void)integOut;                                                        \
        (void)integLimit;                                                      \
        if ((x) > (high)) (x) = (high);                                        \
        if ((x) < (low)) (x) = (low);                                          \
    } while (0)

/* Nonlinear blocks called by their names, computed as the simulator does. */
CGDOUBLE simAtan2(CGDOUBLE y, CGDOUBLE x);
CGDOUBLE deadband(CGDOUBLE x, CGDOUBLE width);
CGDOUBLE relay(CGDOUBLE x, CGDOUBLE width);
CGDOUBLE quantize(CGDOUBLE x, CGDOUBLE resolution);
CGDOUBLE sign(CGDOUBLE x);
/* Random sources: uniform in (0, 1) from the delay on, and a sum of twelve
   uniforms about the mean; the sequence is the C library's, not the
   simulator's, and a value is drawn at each call. */
/* The square wave of frequency f at s seconds after its start (plus its
   delay): 0 for the first half of each period, 1 for the second. */
CGDOUBLE cgSquareWave(CGDOUBLE s, CGDOUBLE f);
/* The sawtooth and triangle waves of frequency f and amplitude a, as the
   simulator computes them from s. */
CGDOUBLE cgSawtooth(CGDOUBLE s, CGDOUBLE f, CGDOUBLE a);
CGDOUBLE cgTriangleWave(CGDOUBLE s, CGDOUBLE f, CGDOUBLE a);
/* A user block's entry in its library, opened at the entry's first call;
   a library or entry that is not there ends the program with a message. */
typedef void (*CG_USER_ENTRY)(void *params, void *inputs, void *outputs);
typedef void (*CG_USER_RUN_ENTRY)(void *params, CGLONG *runCount);
void *cgUserEntry(const char *library, const char *name);
/* The simulator's generator: seeded at each run's start (the diagram's
   seed, then one drawn for each further run); its values in (0, 1). */
void cgRandomSeed(uint32_t seed);
uint32_t cgRandom32(void);
CGDOUBLE cgRandomUniform(void);
void cgRandomRunStart(SIM_STATE *s);
/* Noise and gaussian blocks draw once a step in use, at sample instants,
   as the simulator's do, and hold their draw in between; noise gives 0
   until its delay has passed. */
CGDOUBLE cgNoise(SIM_STATE *s, int index, CGDOUBLE delay);
CGDOUBLE cgGaussian(SIM_STATE *s, int index, CGDOUBLE mean, CGDOUBLE deviation);
#define noise(index, delay) cgNoise(sim, (index), (delay))
#define gaussian(index, mean, deviation) cgGaussian(sim, (index), (mean), (deviation))
/* The input after the index: the index counts from 0 over the inputs after
   it, and one out of range takes the second; the count comes with the call. */
CGDOUBLE cgSimCase(int count, CGDOUBLE index, ...);
#define CG_COUNT_ARGS(...) CG_COUNT_ARGS_(__VA_ARGS__, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, \
    22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define CG_COUNT_ARGS_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, \
    a17, a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, n, ...) n
#define simCase(...) cgSimCase(CG_COUNT_ARGS(__VA_ARGS__) - 1, __VA_ARGS__)

SIM_STATE *cgCurrentSim(void);
/* The derivative block: the difference quotient over the step in use at
   each sample instant, ic until its second one; the stages of a step keep
   the instant's value. The ID and checkpoint parameters are not used. */
CGDOUBLE cgDerivative(SIM_STATE *s, int index, CGDOUBLE x, CGDOUBLE ic);
#define derivative(index, x, ic, ...) cgDerivative(sim, (index), (x), (ic))
/* The crossing detector: 1 where x rises to the cross point or above it
   from below, -1 where it falls to it or below from above, else 0; an
   evaluation at the time of the last one compares as that one did, and
   the stages of a step keep the instant's value. */
CGDOUBLE cgCrossDetect(SIM_STATE *s, int index, CGDOUBLE x, CGDOUBLE crossPoint);
#define crossDetect(index, x, crossPoint) cgCrossDetect(sim, (index), (x), (crossPoint))
CGDOUBLE cgUnitDelay(SIM_STATE *s, int index, CGDOUBLE clock);
void cgLatchUnitDelay(SIM_STATE *s, int index, CGDOUBLE value);
#define UNIT_DELAY(index, clock, data) cgUnitDelay(sim, (index), (clock))
#define LATCH_UNIT_DELAY(index, clock, data) cgLatchUnitDelay(sim, (index), (data))
#define SAMPLE_HOLD(index) (sim->shBuf[(index)])
/* A delay's output before this step's sample: what a loop back into its
   clock reads. */
#define UNIT_DELAY_OUT(index) (sim->delayOut[(index)])
#define IUNIT_DELAY_OUT(index) (sim->iDelayOut[(index)])
#define IUNIT_DELAY32_OUT(index) (sim->iDelayOut[(index)])
/* Integer and fixed-point forms (a fixed-point word over 16 bits: "32"). */
CGLONG cgIUnitDelay(SIM_STATE *s, int index, CGDOUBLE clock);
void cgILatchUnitDelay(SIM_STATE *s, int index, CGLONG value);
CGLONG *cgIntHold(SIM_STATE *s, int index);
/* A matrix delay: the held matrix into out on a sample, the data into the
   held matrix at the end of the step. */
void cgVUnitDelay(SIM_STATE *s, int index, CGDOUBLE clock, MATRIX *out);
void cgVLatchUnitDelay(SIM_STATE *s, int index, const MATRIX *value);
#define VUNIT_DELAY(index, clock, out) cgVUnitDelay(sim, (index), (clock), (out))
/* A run's start of a delay whose initial value is a matrix: the held
   matrix and the output take its values. */
void cgVUnitDelayStart(SIM_STATE *s, int index, const MATRIX *initial, MATRIX *out);
#define VUNIT_DELAY_START(index, initial, out) cgVUnitDelayStart(sim, (index), (initial), (out))
/* The matrix a delay showed before its sample of the instant. */
MATRIX *cgVUnitDelayShown(SIM_STATE *s, int index);
#define VUNIT_DELAY_SHOWN(index) cgVUnitDelayShown(sim, (index))
#define VLATCH_UNIT_DELAY(index, clock, data) cgVLatchUnitDelay(sim, (index), (data))
#define IUNIT_DELAY(index, clock, data) cgIUnitDelay(sim, (index), (clock))
#define IUNIT_DELAY32(index, clock, data) cgIUnitDelay(sim, (index), (clock))
#define ILATCH_UNIT_DELAY(index, clock, data) cgILatchUnitDelay(sim, (index), (CGLONG)(data))
#define ILATCH_UNIT_DELAY32(index, clock, data) cgILatchUnitDelay(sim, (index), (CGLONG)(data))
#define ISAMPLE_HOLD(index) (*cgIntHold(sim, (index)))
#define ISAMPLE_HOLD32(index) (*cgIntHold(sim, (index)))
CGDOUBLE pulseTrain(CGDOUBLE delay, CGDOUBLE interval);
/* Input 1 the delay in seconds, input 2 the signal. */
void simTimeDelay(int index, CGDOUBLE delay, CGDOUBLE data);
CGDOUBLE getTimeDelayVal(int index);
/* The delay's output as a state's derivative, the state then following it
   as the delay shifts. */
CGDOUBLE simDerivFromTimeDelay(int state, int delay);
/* A complex delay: the signal and the value with both parts. */
void simTimeDelayC(int index, CGDOUBLE delay, CGCOMPLEX data);
CGCOMPLEX getTimeDelayValC(int index);
/* complexToReIm and magPhase as the simulator computes them. */
static inline CGDOUBLE cgReal(CGCOMPLEX z) { return __real__ z; }
static inline CGDOUBLE cgImag(CGCOMPLEX z) { return __imag__ z; }
static inline CGDOUBLE cgMagnitude(CGCOMPLEX z) {
    return sqrt(__real__ z * __real__ z + __imag__ z * __imag__ z);
}
static inline CGDOUBLE cgPhase(CGCOMPLEX z) {
    return __real__ z != 0.0 ? atan2(__imag__ z, __real__ z)
                             : __imag__ z >= 0.0 ? 1.5707963267948966 : -1.5707963267948966;
}
void resetIntegState(int index, CGDOUBLE value);

/* Matrices: elements column by column, (r, c) at r + c * rows; cols 0 is
   a vector of rows elements. */
MATRIX *matDecl(int rows, int cols);
void matCopy(MATRIX *dst, const MATRIX *src);
void matNeg(MATRIX *dst, const MATRIX *src);
void matMulS(MATRIX *dst, const MATRIX *src, CGDOUBLE x);
void matAdd(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matSub(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matAddS(MATRIX *dst, const MATRIX *a, CGDOUBLE x);
void matSubS(MATRIX *dst, const MATRIX *a, CGDOUBLE x);
void matAbs(MATRIX *dst, const MATRIX *src);
/* dst = src'; a dst of another shape than src' is left as it is. */
void matTranspose2(MATRIX *dst, const MATRIX *src);
/* dst = a b, each sum accumulated from 0; operands that do not conform, a
   dst too small or a dst that is an operand leave dst as it is. */
void matMul3(MATRIX *dst, const MATRIX *a, const MATRIX *b);
/* dst = x ./ src, element by element. */
void matDotDivSV(MATRIX *dst, CGDOUBLE x, const MATRIX *src);
/* Element-wise products, quotients and powers: V a matrix operand, S a
   scalar one; matrix operands of different shapes leave dst as it is. */
void matElementMul(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matDotDivVV(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matDotDivVS(MATRIX *dst, const MATRIX *a, CGDOUBLE x);
void matPowVV(MATRIX *dst, const MATRIX *a, const MATRIX *b);
void matPowVS(MATRIX *dst, const MATRIX *a, CGDOUBLE x);
void matPowSV(MATRIX *dst, CGDOUBLE x, const MATRIX *b);
/* matPow( dst, base, exponent ) picks its form by the operands' types. */
#define cgPowOf(b) _Generic((b), MATRIX *: matPowVV, const MATRIX *: matPowVV, default: matPowVS)
#define matPow(dst, a, b)                                                                     \
    _Generic((a), MATRIX *: cgPowOf(b), const MATRIX *: cgPowOf(b), default: matPowSV)(dst, a, b)
/* The sum of all elements. */
CGDOUBLE matSum(const MATRIX *m);
/* dst = the pseudo-inverse of the square src (the inverse when src is
   regular), as the simulator's invert block computes it; dst may be src. */
void matInverse(MATRIX *dst, const MATRIX *src);
/* The dot product of two vectors of one shape (0 for shapes that differ). */
CGDOUBLE matDotProd(const MATRIX *a, const MATRIX *b);
#define MX(m, r, c) ((m)->data[(r) + (c) * (m)->rows])
#define M1X(m, i) ((m)->data[(i)])
/* A matrix buffer: its sample interval, the time of its last sample; the
   library's own links. Written as {interval}. */
typedef struct BUFFER_INFO {
    CGDOUBLE interval;
    CGDOUBLE lastSample;
    int32_t started; /* sampled in this run */
    int32_t listed;
    MATRIX *out;
    struct BUFFER_INFO *next;
} BUFFER_INFO;
/* A sample of in at the run's first instant and every interval after it,
   outside the stages of a step: row 0 moves a column on, in enters column 0. */
void matBuffer(MATRIX *out, CGDOUBLE in, BUFFER_INFO *info);
/* Every buffer empty again, its next sample the first of a run. */
void cgBufferReset(void);
/* The real transforms of the simulator's fft and ifft blocks over rows
   elements (cols for a row vector), the largest power of two not above
   that: forward packs X(0), X(n/2), then re, im of X(1) .. X(n/2 - 1);
   the inverse takes that packing back to the samples. */
void matFft2(MATRIX *dst, const MATRIX *src);
void matInverseFft2(MATRIX *dst, const MATRIX *src);
/* Power spectral density of src zero-padded to N, the next power of two:
   2 |X(k)|^2 / N^2 for k below N/2, then |X(N/2)|^2 / N^2 where dst has
   room. */
void matPSD(MATRIX *dst, const MATRIX *src);

/* Fixed point: term times a coefficient's integer, shifted right by s
   (left when negative), wrapping at 32 bits as the simulator's scaled
   integers do. The shift is arithmetic: bits shifted out on the right
   round down, as in the simulator's fixed-point products. */
static inline CGLONG cgMulShift(int64_t term, int64_t coefficient, int s) {
    uint64_t product = (uint64_t)term * (uint64_t)coefficient;
    int64_t shifted;
    if (s >= 0) {
        int64_t p = (int64_t)product;
        shifted = s > 63 ? (p < 0 ? -1 : 0) : p >> s;
    } else {
        shifted = (int64_t)(product << (-s > 63 ? 63 : -s));
    }
    return (CGLONG)(CGULONG)(uint64_t)shifted;
}
/* A scaled value moved to n fewer fraction bits: the integer part, toward
   zero, as the simulator converts between formats. */
static inline int64_t cgShiftRightTrunc(int64_t v, int n) {
    uint64_t magnitude = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    magnitude = n > 63 ? 0 : magnitude >> n;
    return v < 0 ? -(int64_t)magnitude : (int64_t)magnitude;
}
#define CG_SHR(v, n) cgShiftRightTrunc((v), (n))
#define MUL_SHIFT16(term, coefficient, s) cgMulShift((term), (coefficient), (s))
#define MUL_SHIFT32(term, coefficient, s) cgMulShift((term), (coefficient), (s))

/* Outputs of display blocks: a generated program has no display. */
void display(CGDOUBLE value, ...);
void light(CGDOUBLE value, ...);

/* Square roots of scaled integers of a radix point (integer bits), as the
   simulator takes them: the result has radix point (radix + 2) / 2; 0 gives
   0, a negative value -1. */
int fxSqrt(int value, int radixPoint);
CGLONG fxSqrt32(CGLONG value, int radixPoint);
/* A scaled integer of a 16- or 32-bit word with radixPoint integer bits as
   the text of its value, of digits significant digits; the text lasts
   until eight more have been made. */
char *cvtFx16ToStr(int value, int radixPoint, int digits);
char *cvtFx32ToStr(CGLONG value, int radixPoint, int digits);
/* The windowed displays take their inputs and show nothing either; the
   arguments are still evaluated, as a display's inputs are in a run. */
static inline void cgNoDisplay(int count, ...) { (void)count; }
#define vdisplay(...) cgNoDisplay(0, __VA_ARGS__)
#define plot1(...) cgNoDisplay(1, __VA_ARGS__)
#define plot2(...) cgNoDisplay(2, __VA_ARGS__)
#define plot3(...) cgNoDisplay(3, __VA_ARGS__)
#define plot4(...) cgNoDisplay(4, __VA_ARGS__)
#define plot5(...) cgNoDisplay(5, __VA_ARGS__)
#define plot6(...) cgNoDisplay(6, __VA_ARGS__)
#define plot7(...) cgNoDisplay(7, __VA_ARGS__)
#define plot8(...) cgNoDisplay(8, __VA_ARGS__)
#define meter1(...) cgNoDisplay(1, __VA_ARGS__)
#define video1(...) cgNoDisplay(1, __VA_ARGS__)

/* One row of the data-file table "importBuf": an export, import or map
   block's file and options as the generator found them; the fields from
   file on are the library's. */
typedef struct DATA_FILE_INFO {
    const char *name;    /* the data file; 0 when the table is embedded only */
    CGDOUBLE startTime;
    CGDOUBLE endTime;
    CGDOUBLE interval;   /* time between rows without a time column */
    int32_t columns;     /* import: outputs; export: connected inputs */
    int32_t columnByte;  /* import: 1-based time column (0 none); export: separator */
    int32_t noHeader;
    CGDOUBLE lastTime;
    int32_t embedded;    /* the rows come from table, not from the file */
    int32_t reserved;    /* export: its decimation (rows every reserved + 1 steps) */
    int32_t timeColumn;  /* the file has (import) or gets (export) a time column */
    int32_t periodic;
    int32_t append;
    int32_t flushPeriod;
    MATRIX *table;       /* embedded rows: one matrix column a row */
    int32_t precision;   /* digits of exported numbers */
    int32_t noInterpolation;
    int32_t noExtrapolation;
    void *file;
    MATRIX *loaded;
    CGDOUBLE *held;      /* import: each output's last value */
    int32_t hint;
    int32_t rows;
    int32_t samples;
    int32_t width;
    int32_t spare;       /* export: 1 decimal comma, 2 time stamps, 4 stamps after the
                            values, 8 trailing zeros; import: 1 a matrix output of the
                            whole table */
    CGDOUBLE work[1];
    VECTOR mapX, mapY, mapZ; /* breakpoints of a three-dimensional map */
    const char *stampFormat; /* an export's time-stamp format; 0 the ctime form */
    /* The library's own: a map's search hints, one an axis, and its table
       as the lookups read it; an export's steps to its next row and the
       time of its next flush. */
    int32_t hints[3];
    int32_t mapReady;
    MATRIX *mapTable;
    int32_t countdown;
    CGDOUBLE nextFlush;
    int32_t headerPending;
    /* An instance's export renamed because another instance writes its file. */
    char *ownName;
    /* An export's rows were cut to the simulator's column limit (said once). */
    int32_t columnsCut;
    /* A ".mat" or ".wav" export's values kept, row by row, until written. */
    int32_t binaryKind;
    int32_t binaryColumns;
    CGDOUBLE *binaryValues;
    size_t binaryCount, binaryCapacity;
    /* A ".m" export's rows since its "tnxData = [" line, not yet closed. */
    int32_t matrixOpen;
} DATA_FILE_INFO;

/* Transfer functions: one with direct feed-through gives its output when
   its input is taken; the others take their input here and move after the
   instant's pass. */
CGDOUBLE simXferInline(int index, CGDOUBLE u);
void simLatchXferFuncInput(int index, CGDOUBLE u);
/* The same for a block of several inputs or outputs, on the inputs the
   pass wrote into its u. */
void simXferSample(int index);
void simXferLatch(int index);
/* The step function's call after its pass, before the derivatives. */
void simXferUpdate(void);

/* Data in and out: slots are rows of importBuf, exports first. */
void simExportInit(int slot);
void simExportClose(int slot);
void simInitImport(int slot);
void simInitMap(int slot);
CGDOUBLE map1d(int slot, int n, CGDOUBLE x);
/* A matrix table: x breakpoints in its first row, y breakpoints in its
   first column, the value of x breakpoint j in column j + 1. */
CGDOUBLE map2d(int slot, int n, CGDOUBLE x, CGDOUBLE y);
/* The maps of scaled-integer outputs, of tables of 16-bit ("i") or 32-bit
   ("i32") integers; inputs and result are the scaled integers. */
int imap1d(int slot, int n, CGLONG x);
CGLONG i32map1d(int slot, int n, CGLONG x);
int imap2d(int slot, int n, CGLONG x, CGLONG y);
CGLONG i32map2d(int slot, int n, CGLONG x, CGLONG y);
/* Three breakpoint vectors and a table of planes, x fastest. */
CGDOUBLE map3d(int slot, int n, CGDOUBLE x, CGDOUBLE y, CGDOUBLE z);
/* A scaled integer of f fraction bits as its value, and a value as the
   scaled integer that holds it (cut toward zero, held within 32 bits), as
   the simulator converts them: the maps of three inputs or of inputs of
   other widths than their output look up the values. */
CGDOUBLE cgFxValue(CGLONG x, int f);
CGLONG cgFxOfValue(CGDOUBLE v, int f);
DATA_FILE_INFO *cgDataFileRow(int slot);
/* Matrix rows: an export's values one call an input, then its line; an
   import's matrix output (its row's spare bit 1: the whole table). */
void exportMat(int slot, const MATRIX *m);
void exportScalar(int slot, CGDOUBLE v);
void exportEndLine(int slot);
void matImport(int slot, MATRIX *out);
#ifndef __cplusplus /* "export" is a word of C++ */
void export(int slot, ...);
CGDOUBLE import(int slot, int column);
#endif

#ifdef __cplusplus
}
#endif
#endif
