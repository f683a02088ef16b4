// Per-type parameter records of the block kinds. Each record is a
// zero-filled host-heap block owned by its Node (typeRecord). The model
// declares the fields it sets when a block is made and the ones it releases
// when the block is destroyed; the code of each block kind adds the fields
// it keeps, in their place, and new fields start at 0.
#pragma once

#include "tnrtio.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/vector_helpers.h"
#include "tnplot.h"
#include "tnuser.h"

#include <cstdint>


enum : COLORREF {
    kColorBlack = 0x000000,
    kColorRed = 0x0000FF,
    kColorGreen = 0x00FF00,
    kColorBlue = 0xFF0000,
    kColorMagenta = 0xFF00FF,
    kColorWhite = 0xFFFFFF,
};

// A font description: face, height, weight and the rest.
struct LOGFONT {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[32];
};

// ---- Displays -------------------------------------------------------------

// AxisBounds, PlotTrace and PlotRecord: the plot record the analysis
// add-on shares.
struct SubMeter {
    double value;
    double drawnValue;
    double lower;
    double upper;
    double pixelsPerUnit;
    int32_t tickCount;
    char label[180];
    int32_t scaleOffset;
    COLORREF color;
    TnGdiObject brush; // made at the first paint
};

struct MeterRecord {
    uint8_t style; // 0 needle gauges, 1 bars
    TnWindow window;
    int32_t customColor;
    COLORREF textColor;
    COLORREF backColor;
    SubMeter meters[8];
    int32_t meterTop;
    uint8_t callbackSet;  // the two callback values below are set
    int32_t callbackLow;  // "Tl"
    int32_t callbackHigh; // "TL"
};

struct VideoRecord {
    TnWindow window;
    void *bitmapHeader; // host heap: information header and palette
};

// The spectrum display: bars stacked from colour sections over a range.
struct SpectrumSection {
    COLORREF color;
    double fraction; // upper end as a fraction of the range
    double value;    // upper end as a value
    int32_t pixels;  // upper end in pixels above the baseline
};

struct SpectrumDisplayRecord {
    double upper;
    double lower;
    uint8_t sectionCount; // 1 to 8
    SpectrumSection sections[8];
    uint8_t flags; // SPECTRUM_* bits
    COLORREF background;
    double gridStep; // fraction of the range
    COLORREF gridColor;
    TnWindow window;
    MATRIX *peaks; // only while peaks are shown
    int32_t valueCount;
    int32_t barCount;
    int32_t gap;
    int32_t barWidth;
    int32_t width;
    int32_t height;
    int32_t baseline;
    int32_t zeroSection;
};
enum : uint8_t { SPECTRUM_GRID = 0x01, SPECTRUM_PEAKS = 0x02, SPECTRUM_SMOOTH = 0x04 };

struct HistogramRecord {
    uint8_t autoscale;
    uint8_t showOutOfRange;
    int32_t binCount;
    double binLow;
    double binHigh;
    double binsPerUnit;
    double rangeLow;
    double rangeHigh;
    double spare;
    char horizontalLabel[180];
    char verticalLabel[180];
    int32_t customColor;
    COLORREF color;
    int32_t spareWord;
    DList counts;      // underflow, the bins, overflow
    DList drawnCounts; // the counts last drawn
    TnWindow window;
    int32_t barsLeft;
    int32_t drawTop;
};

// The numeric display block.
struct DisplayRecord {
    int32_t digits;
    int32_t overrideColor;
    COLORREF textColor;
    COLORREF backColor;
    int32_t roomForExponent;
    int32_t digitsSet;
    uint8_t flags; // bit 1 hex, bit 2 leading zero, bit 3 fixed fraction, bit 4 own font
    uint8_t fractionDigits;
    LOGFONT font;
    int32_t matrixRows; // the shown matrix's rows and columns (each at least 1)
    int32_t matrixCols;
};
enum : uint8_t { DISPLAY_MATRIX = 0x01 }; // DisplayRecord::flags: shows a matrix

// ---- Decoration blocks ------------------------------------------------------

struct CommentRecord {
    char *extraText;    // host heap, or null
    TnWindow textWindow; // the rich-edit window while the block is shown, else null
};

struct BezelRecord {
    TnWindow window;
    int32_t solidColor;
    COLORREF colors[2];
    TnGdiObject brush;
    int32_t width;
    int32_t height;
    int32_t zoom[2]; // "Zz"
};

struct LineDrawRecord {
    TnGdiObject pen;
    int32_t penStyle; // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    int32_t penWidth;
    COLORREF penColor;
    int32_t count; // 1 at creation
    int32_t x1;    // end points in canvas coordinates
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t drawn; // the line is on the canvas (the painter sets it)
};

// Wire label blocks.
struct LabelRecord {
    int32_t overrideColors;
    COLORREF textColor;
    COLORREF backColor;
    int32_t overrideFont;
    TnGdiObject brush;
    LOGFONT font;
    TnGdiObject fontHandle;
    int32_t pointSize;
    int32_t averageCharWidth;
};

struct LightRecord {
    int32_t beep;
    COLORREF colors[3];
    TnGdiObject brushes[3];
    char sounds[3][64];
};

struct AnimateRecord {
    int32_t x; // the block's position when made
    int32_t y;
    int32_t leaveTrail; // direct redraw: moves repaint the block only, leaving a trail
};

struct ButtonRecord {
    int32_t mode;  // hit test: 0 cycle, 1 pie, 2 vertical, 3 horizontal, 4 push
    int32_t state; // 0-based
    int32_t stateCount;
    char *stateTexts[16]; // host heap texts, or null
};

struct TimeStampRecord {
    uint8_t flags;    // bit 0 stamp on the first pass only; bit 1 on every run, not the first only
    char pattern[64]; // format of the stamp; empty: the ctime text
};

// ---- Signal blocks ----------------------------------------------------------

// The work slots of an integrator block. Its state is the block's output
// value, its latched derivative the output cell's derivative slot.
struct IntegratorRecord {
    int32_t flags;      // bit 0: the state was just set; the next error estimate skips it
    int32_t stateIndex; // position in the state vector, from the ordering
    union {
        double previousDerivative; // trapezoidal (the first stage slot)
        double stage[6];           // per-method stage values, extrapolation table
    };
    double savedState;      // state at the start of an adaptive step (tries restart from it)
    double savedDerivative; // derivative at the start of an adaptive step
    double error;           // RK5 half-step result, then difference; BS extrapolation error
    double x0;              // state at the start of the step or stage group
    double extrapolated;    // BS result
};

struct UnitDelayRecord {
    uint8_t flags;       // bit 0 clock sample pending latch; bit 1 saved bit 0
    double interval;     // since the previous clock sample
    double held;         // the value latched at the last clock sample
    double lastClock;    // time of the last clock sample; -1e300 at run start
    MATRIX *heldMatrix;  // matrix blocks (host heap)
    struct {
        uint8_t radixPoint;
        uint8_t wordLength;
        int32_t value;
    } heldScaled;        // scaled blocks
    double heldComplex[2]; // complex blocks
    uint8_t saveArea[48];  // held to heldComplex, kept over an adaptive trial step
};

struct TimeDelayRecord {
    uint8_t flags; // bit 2 current sample shifted into the ring; bit 3 16-byte slots
    double delay;
    double lastTime;
    SIGNAL pending;
    double slotInterval;
    int32_t ringIndex;
    int32_t ringLength;
    int32_t ringCapacity;
    void *ring; // host heap, 8 bytes a slot (16 for complex blocks)
};

struct SampleHoldRecord {
    double saved;
};

struct DerivativeRecord {
    double previousInput;
    double inputBefore;
    double stepUsed;
    double savedInput; // previousInput kept over an adaptive trial step
};

struct PulseTrainRecord {
    uint32_t flags;
    double lastPulseTime; // start time - time step at run start
};

struct CrossDetectRecord {
    double previousInput;   // input at the latest new time step
    double stepBeforeInput; // input at the step before that
    double lastStepTime;    // time of the latest new step
    double saveArea[3];     // the three above, kept over an adaptive trial step
    int32_t savedOutput;
};

// delayedSwitch: made at run start (the block has no record when created),
// since its parameter array has no room for the state beside the entered
// values.
struct DelayedSwitchRecord {
    double previousControl; // control value of the last step
    double accumulatedTime; // time the control has kept that value
};

// Kinds 52 and 53.
struct StringBlockRecord {
    uint32_t flags;
};

struct BufferRecord {
    int32_t count;     // 16 at creation
    double timeStep;   // sample interval; the run's step when made
    double lastSample; // time of the last sample
    int32_t marker;    // -1 at run start
};

// fft and ifft.
struct FftRecord {
    uint32_t flags;
};

// Saved by the layout "iii".
struct UnitConversionRecord {
    int32_t unitClass; // index of the unit class
    int32_t fromUnit;  // row of the unit converted from
    int32_t toUnit;    // row of the unit converted to
};

struct DialogConstantRecord {
    int32_t mode; // 0 number, 1 check box, 2 list, 3 expression
    int32_t spare;
    char *listItems; // host heap, one item a line
    double value;
};

// Saved by the layout "IIIc[260]"; the rest lives with the block.
struct DialogTableRecord {
    int32_t selectedRow; // 0-based
    uint32_t value2;
    uint32_t value3;
    char tableFile[260];
    int64_t fileTime;  // the table file's modification time at the last read
    MATRIX *table;     // kept columns x rows, or null
    char *rowName;     // the selected row's name (host heap), or null
    char *caption;     // the face text last built (host heap), or null
    char *foundPath;   // where the table file was last read (host heap), or null
};

struct NeuralNetRecord {
    uint8_t readWeightsAtStart;
    uint8_t learn;
    uint8_t saveWeightsAtEnd;
    int32_t inputs;
    int32_t outputs;
    int32_t categories;
    int32_t hiddenLayers;
    int32_t method;
    int32_t neuronsPerLayer;
    double learnRate;
    double momentum;
    double weightRange;
    int32_t maxEpochs;
};

// Real-time I/O channel of rt-DataIn and rt-DataOut: RtChannelRecord of
// the real-time library's interface (tnrtio.h).

struct OleObjectRecord {
    void *item; // the container item, or null
};

// ---- Data blocks --------------------------------------------------------------

struct DataColumn {
    DList samples;
};

enum { kDataColumnCount = 200 };

// DataBlockRecord::optionsA.
enum : uint8_t {
    DBA_NO_HEADER = 0x01,
    DBA_BINARY = 0x02,
    DBA_TIME_COLUMN = 0x04, // import: the file has one; export: time written first
    DBA_TABLE = 0x08,       // the data are one MATRIX
    DBA_3D = 0x10,
    DBA_PERIODIC_FLUSH = 0x20,
    DBA_APPEND = 0x40,
    DBA_TRIGGER = 0x80,
};
// DataBlockRecord::optionsB.
enum : uint8_t {
    DBB_BACKGROUND = 0x01,
    DBB_NO_INTERPOLATION = 0x02,
    DBB_NO_EXTRAPOLATION = 0x04,
    DBB_COMMA = 0x08,
    DBB_STAMPS = 0x10,
    DBB_HEADER_WRITTEN = 0x20, // run-time mark
    DBB_TRAILING_ZEROS = 0x40,
};

struct FileSlot;

// What a background writer works from: copies taken when it is started.
struct DataWriterParams {
    int32_t sampleCount;
    int32_t writtenUpTo;
    int32_t columnCount;
    double interval;     // the decimation, replaced by the sample interval
    FileSlot *slot;      // the writer's own slot
    DataColumn *columns; // the second column array (kDataColumnCount), or null
    void *thread;        // the writer thread, or null
};

// Wall-clock times of the collected samples (grows by 128).
struct DataStamps {
    int32_t capacity;
    int32_t count;
    int64_t *times; // seconds since 1970, host heap
};

// import, export and map.
struct DataBlockRecord {
    uint8_t optionsA; // DBA_ bits
    uint8_t optionsB; // DBB_ bits
    DataWriterParams writer;
    uint8_t precision;   // digits of written numbers (15); bits of a ".wav" export
    double flushPeriod;  // simulated seconds between periodic flushes
    double nextFlush;
    int32_t writtenUpTo; // first sample not yet written
    uint8_t timeColumn;  // 1-based file column holding time (import)
    uint8_t fileColumns; // columns found in the file
    uint8_t startColumn; // leading file columns skipped
    uint8_t stampPosition; // 0: time stamp before a row's data
    int32_t startRow;    // leading lines skipped
    uint32_t fileTime;   // modification time at the last load
    int32_t sampleCount; // samples collected (export)
    int32_t hints[3];    // last interval found on each table axis
    double startTime;
    double endTime;
    double interval;     // time between data points
    int32_t decimation;  // with countdown and pointCount: the sizing group
    int32_t countdown;
    int32_t pointCount;  // data points (1024)
    char *comment;       // header comment (export), host heap
    char *stampFormat;   // time-stamp format (export), host heap
    DataStamps stamps;
    uint8_t separator;   // field separator (tab)
    int32_t outputMode;  // import: 1 one output per column, 2 row vector, 3 whole table
    MATRIX *table;       // with DBA_TABLE
    MATRIX *rowVector;   // output of mode 2
    DoubleVec axes[3];   // breakpoints of a three-dimensional table
    DataColumn timeValues;
    DataColumn columns[kDataColumnCount];
    int32_t columnCount; // columns collected (export)
};

// ---- Linear systems -----------------------------------------------------------

// transferFunction and stateSpace.
struct LinearBlockRecord {
    uint8_t flags;  // bit 0 matrices from a file; bit 7 the selected compensator
    uint8_t flags2;
    double gain;
    DoubleVec numerator;   // highest power first
    DoubleVec denominator;
    double delay;          // with LINEAR_DELAY
    DoubleVec initial;     // initial conditions
    ComplexVec zeros;
    ComplexVec poles;
    DoubleVec checkpoint;  // states of a checkpointed diagram
    uint8_t options;       // "XG" letters c, n, t, h, r: bits 0 to 4
    int32_t analysisInts[4];
    double analysisReals[6];
    int32_t analysisRows;  // rows of four values in analysisTable
    double *analysisTable; // host heap, or null
    // The engine's run form (host heap, owned by the record; the engine's
    // freeLinearBlockParams releases them).
    MATRIX *A, *B, *C, *D;
    MATRIX *backup[4];     // converted A, B, C, D of the dialog's conversions
    MATRIX *u;             // m x 1 captured inputs
    MATRIX *x;             // n x 1 state
    MATRIX *dx;            // n x 1 derivative (analyze mode)
    MATRIX *next;          // n x 1 work vector of the state update
    MATRIX *phi, *gamma;   // zero-order-hold form of a continuous block
    double sampleTime;     // dT of a discrete block, else the simulation step
    double lastUpdate;     // time of the last capture
    double pureGain;       // gain of a block without states
    int8_t coeffRadix;     // fixed-point coefficient format
    uint8_t coeffWord;     // 1-32, 16 by default
    int32_t savedW;        // intermediate value of a scaled block, in that format
    double scaledOutput;   // output of a scaled block that feeds through
    int32_t fileTime;      // modification time of the loaded matrix file
    char *filePath;        // where that file was found (host heap), or null
    int32_t designMarkers[2]; // -1 when a filter-design dialog gave the coefficients
    // The IIR design's choices that "XF"'s ten values do not hold (written
    // after them; iir_filter_settings.h names the ten).
    int32_t iirSpecMethod;   // control id: 710 attenuation, 711 order
    int32_t iirRippleChoice; // control id: 1013 ripple, 1014 epsilon
    uint8_t iirDecibels;     // attenuations and ripple in dB
    double iirEpsilon;
    double iirRipple;
    // Linearization of a block with feed-through: the value that stands for
    // input 1 in analyze mode, and the input the pass really gave it.
    double linInput;
    double linInputGiven;
};
enum : uint8_t {
    LINEAR_FROM_FILE = 0x01,
    LINEAR_DELAY = 0x02, // discrete: "XD" holds the sample time
    LINEAR_DISCRETE = 0x02,
    LINEAR_OUTPUT_DONE = 0x04,
    LINEAR_LIN_OUTPUT = 0x10, // an output of the linearized system (analyze mode)
    LINEAR_DESIGNED = 0x20,   // coefficients from a filter-design dialog
    LINEAR_SHOW_METHOD = 0x40,
    LINEAR_COMPENSATOR = 0x80,
};
// Second flag byte: run bits.
enum : uint8_t {
    LINEAR2_STATE_UPDATED = 0x04,
    LINEAR2_NO_FEEDTHROUGH = 0x10, // D is all zero
    LINEAR2_SCALED = 0x20,
};
// "XG" letters c, n, t, h, r in the options byte.
enum : uint8_t {
    LINEAR_OPT_C = 0x01,          // c: coefficients from a filter-design dialog
    LINEAR_OPT_N = 0x02,          // n: the filter method shown on the block
    LINEAR_OPT_TAPPED = 0x04,     // t: tapped-delay line
    LINEAR_OPT_H = 0x08,          // h: the IIR frequencies are stored in Hz
    LINEAR_OPT_POLES_ZEROS = 0x10, // r: poles and zeros entered as roots
};

// ---- Plug-in blocks -------------------------------------------------------------

typedef void (*PluginStepFn)(void *params, void *inputs, void *outputs);
typedef intptr_t (*PluginEventFn)(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
typedef int (*PluginWindowFn)(TnWindow window, int code, intptr_t wParam, intptr_t lParam);

// userFunction blocks and blocks made from a plug-in's menu.
struct PluginBlockRecord {
    uint8_t flags;  // bit 1 from a menu entry; 2 state; 3 signal records; 5 auto-size; 6 codegen
                    // events; 7 window function paints the whole face
    uint8_t flags2; // bit 0 execute last
    void *module;   // the library, null until loaded
    PluginStepFn step;
    PluginStepFn initialCondition;
    PluginEventFn event;
    int32_t paShort;   // what PA wrote
    int32_t paramSize; // parameter record bytes
    int32_t spare[2];
    int32_t createFlags; // the answer to WM_TNX_CREATE
    PluginWindowFn windowFunction;
    TnWindow window; // the block's own window, or null
};
enum : uint8_t { PLUGIN_FROM_MENU = 0x02 };

// Block event sent when a plug-in block goes into the undo buffer (2) or is
// finally destroyed (0), and the window-function code that precedes it.
// (WM_TNX_DESTROY is declared in tnuser.h.)
enum { kWindowFnDestroy = 6 };

// ---- DDE blocks -------------------------------------------------------------------

struct DdeBlockRecord {
    uint8_t flags;
    void *conversation;
    void *application;
    void *topic;
    void *items[4];
    char serverTopic[64]; // server program, '|', topic
    char sendItem[64];
    char receiveItem[64];
    char item3[64];
    char item4[64];
    int32_t severalColumns;
    int32_t poke;
    void *dataBuffer; // host heap, or null
    double dataTimeout;
    double spareTime;
    double updateInterval;
    double lastUpdate;
    int32_t outputDimension;
    MATRIX *receiveMatrix;
    MATRIX *receiveVector;
    char *text6; // host heap text of 181 bytes ("DDb"), or null
};
