/*
 * tnplot.h - the plot block's record, shared by the host and the analysis
 * add-on, which makes plot blocks and fills their records directly.
 *
 * Plain C. The layout is fixed (64-bit, checked below); never reorder a
 * field. Window and bitmap handles are opaque to the add-on.
 */
#ifndef TNPLOT_H
#define TNPLOT_H

#include "tnuser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A colour as 0x00BBGGRR. */
typedef uint32_t COLORREF;

/* A range of an axis. */
typedef struct AxisBounds {
    double low;
    double high;
    double scale; /* pixels per data unit (per decade when logarithmic); 1.0 when never set */
} AxisBounds;

/* One input of a plot: its legend text, data range and samples. */
typedef struct PlotTrace {
    char label[64];       /* at most 63 characters */
    AxisBounds bounds;    /* range of the trace's own data */
    DList samples;        /* owned by the record (or by an over-plot slot) */
    double sampleSpacing; /* X distance between two stored samples */
} PlotTrace;

/* Root-locus data the analysis add-on hangs on its plots. */
typedef struct PlotRootLocus {
    int32_t reserved;       /* not read by the plot code */
    int32_t markedCount;    /* number of marked sample indices */
    double *gains;          /* one gain per sample */
    int32_t *markedIndices; /* the marked sample indices */
} PlotRootLocus;

typedef struct PlotPoint {
    int32_t x;
    int32_t y;
} PlotPoint;

/* Plot and strip-chart blocks (a strip chart is kind 1 with plotFlags bit 3). */
typedef struct PlotRecord {
    uint8_t plotFlags;   /* PLOT_* bits */
    uint8_t axisFlags;   /* PLOT_AXIS_* bits; bits 6-7 the line type */
    uint8_t viewFlags;   /* PLOT_VIEW_* bits */
    uint8_t miscFlags;   /* PLOT_MISC_* bits */
    int32_t markerCount; /* markers drawn per trace; -1 at creation */
    PlotPoint cursorPoint; /* readout cursor, pixels relative to the plot area */
    PlotPoint anchorPoint; /* where the last readout drag started */
    AxisBounds runRange;   /* time range of the data */
    AxisBounds altXBounds; /* second X range (XY and retrace plots; time X while the spectrum shows) */
    AxisBounds altYBounds; /* second Y range */
    AxisBounds xBounds;    /* X axis as drawn */
    AxisBounds yBounds;    /* Y axis as drawn (every sub-plot) */
    AxisBounds zoomX;      /* readout and zoom drags: low the current point, high the anchor */
    AxisBounds zoomY;
    AxisBounds unzoomX;    /* bounds saved when a zoom starts on a time display */
    AxisBounds unzoomY;
    int8_t xTrace;           /* input that supplies X in an XY plot */
    int32_t sampleInterval;  /* with the next two: the point-count group */
    int32_t sampleCountdown; /* that preallocDList reads */
    int32_t maxPoints;       /* most samples a trace keeps */
    char title[180];
    char subtitle[180];
    char xLabel[180];
    char savedXLabel[180]; /* time-domain X label while the spectrum shows */
    char yLabel[180];
    PlotTrace traces[8];
    double stripVisibleTime; /* strip chart: time shown across the window */
    double savedVisibleTime;
    double stripBufferTime;  /* strip chart: time kept in the ring buffers */
    double savedBufferTime;
    int8_t overPlotIndex;      /* -1: no over-plot slot */
    DList *overPlotBuffers[8]; /* per trace, one DList per kept run */
    int32_t overPlotCount;     /* runs kept for over-plotting */
    TnWindow window;           /* the block's plot window */
    TnWindow scrollBar;        /* strip chart: its scroll bar */
    void *stripBitmaps[5];     /* strip chart: off-screen bitmaps */
    int32_t stripRedraw;       /* strip chart: 1 redraw from the data, 2 printed, 0 current */
    int32_t stripScroll[6];    /* first: page step of the scroll bar */
    double stripViewTime;      /* strip chart: time at the left edge of the view */
    double stripBufferOffset;  /* strip chart: time the ring has moved past the start */
    int32_t timeUnit;          /* 0 s, 1 min, 2 h, 3 days, 4 weeks, 5 years, 6 us, 7 ms */
    double timeScale;          /* seconds to the time unit */
    uint32_t ringStart;        /* strip chart: index of the oldest sample of each ring */
    uint32_t savedRingStart;
    int32_t plotArea[4];       /* left, top, right, bottom of the plot area */
    RECT stripArea;            /* strip chart: the rectangle last painted */
    int32_t readoutTrace;      /* first connected input (readouts, point counts) */
    int32_t colorOverride;     /* non-zero: foreground and background are the record's own */
    COLORREF foreground;       /* text, axis and grid colour */
    COLORREF background;
    uint8_t xDivisions;        /* tick counts when the tick count is fixed */
    uint8_t yDivisions;
    double retraceInterval;    /* X width of one retrace sweep */
    double retraceStart;       /* retrace: time range that is drawn */
    double retraceEnd;
    PlotRootLocus *rootLocus;  /* analysis add-on's root-locus data, or null */
    DList spectrumBuffers[8];  /* spare buffers swapped in by the spectrum conversion */
    AxisBounds freqUnzoomX;    /* bounds saved when a zoom starts on the spectrum */
    AxisBounds freqUnzoomY;
    uint8_t subPlotCount;      /* stacked sub-plots minus 1 */
    uint8_t cursorSubPlot;     /* sub-plot of the last readout cursor */
    double readoutX;           /* the last readout */
    double readoutY;
    double readoutX0;          /* readout origin of "Retain Coordinates" */
    double readoutY0;
    uint8_t traceMarkers[8];   /* marker entry of each trace */
    uint8_t traceColors[8];    /* colour index of each trace */
    double triggerInterval;    /* sample spacing with an enable tab; 0 none */
} PlotRecord;

enum {
    PLOT_FIXED_BOUNDS = 0x01,
    PLOT_XY = 0x02,
    PLOT_OVERPLOT = 0x04,
    PLOT_STRIP = 0x08,
    PLOT_LAID_OUT = 0x10,
    PLOT_TICKS_ONLY = 0x20,
    PLOT_READ_COORDINATES = 0x40,
    PLOT_MARKERS = 0x80,
    PLOT_AXIS_LOG_X = 0x01,
    PLOT_AXIS_LOG_Y = 0x02,
    PLOT_AXIS_ANALYSIS = 0x04,
    PLOT_AXIS_FREQUENCY = 0x08,
    PLOT_AXIS_INDEX = 0x10,
    PLOT_AXIS_SAVED_LOG_Y = 0x20,
    PLOT_AXIS_LINE_TYPE = 0xC0,
    PLOT_VIEW_ZOOMED = 0x01,
    PLOT_VIEW_DECIBEL = 0x04,
    PLOT_VIEW_RETRACE = 0x08,
    PLOT_VIEW_SAVED_ZOOM = 0x20,
    PLOT_VIEW_XY_PAIRS = 0x40,
    PLOT_VIEW_FIXED_TICKS = 0x80,
    PLOT_MISC_RETAIN = 0x01,
    PLOT_MISC_KEPT = 0x02,
    PLOT_MISC_SNAP = 0x04,
    PLOT_MISC_TO_FREQUENCY = 0x08
};

/* Line types (axisFlags bits 6-7). */
enum { PLOT_LINES = 0, PLOT_POINTS = 1, PLOT_STEPS = 2, PLOT_NO_LINE = 3 };

/* Puts low and high in order; with logarithmic widens them outward to whole
   powers of ten (a bound at or below 0 becomes 0); a zero scale becomes 1. */
TNAPI void rescaleBounds(AxisBounds *bounds, int logarithmic);
/* Recomputes a plot's automatic axis bounds from its data; with apply
   writes them into xBounds (xTrace >= 0) and yBounds. */
TNAPI void setXYPlotBounds(Node *block, signed char xTrace, char apply);
/* Makes room for runs (0: 2) of over-plot history; 0 when refused. */
TNAPI int allocOverPlotBuffers(Node *block, int runs);
/* The compact number text of the program (a static buffer). */
TNAPI const char *floatToString(double value);

#ifdef __cplusplus
}

static_assert(sizeof(AxisBounds) == 24, "AxisBounds layout");
static_assert(sizeof(PlotTrace) == 112, "PlotTrace layout");
static_assert(offsetof(PlotRecord, runRange) == 24, "PlotRecord layout");
static_assert(offsetof(PlotRecord, xTrace) == 240, "PlotRecord layout");
static_assert(offsetof(PlotRecord, title) == 256, "PlotRecord layout");
static_assert(offsetof(PlotRecord, traces) == 1160, "PlotRecord layout");
static_assert(offsetof(PlotRecord, window) == 2168, "PlotRecord layout");
static_assert(offsetof(PlotRecord, rootLocus) == 2376, "PlotRecord layout");
static_assert(offsetof(PlotRecord, triggerInterval) == 2616, "PlotRecord layout");
static_assert(sizeof(PlotRecord) == 2624, "PlotRecord layout");
#endif

#endif /* TNPLOT_H */
