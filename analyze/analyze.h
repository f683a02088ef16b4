// The add-on's entry points, the Analyze menu and its command dispatch,
// the settings kept in the program's ini profile, and the range,
// preference and about dialogs.
#pragma once

#include "tnanalyze.h"

namespace anl {

// A radio group setting: the checked id of first .. first + count - 1.
struct RadioSetting {
    int current;
    int first;
    int count;
};

struct RangeRecord {
    int steps;
    double start;
    double stop;
};

struct Settings {
    RadioSetting frequencyUnits{211, 210, 2}; // 210 Hertz, 211 rad/s
    RadioSetting phaseUnits{212, 212, 2};     // 212 degrees, 213 radians
    RadioSetting magnitudeUnits{216, 215, 2}; // 215 decibels, 216 log10
    int reusePlots = 0;
    double numeratorZero = 1e-55;
    double denominatorZero = 1e-60;
    RangeRecord frequencyRange{50, 0.1, 100.0};
    RangeRecord gainRange{50, 0.0, 100.0};
    int rootLocusAutoRange = 1;
};
Settings &settings();

// Reads the settings that live in the ini profile; a missing key leaves its
// setting as it is.
void readSettings();
void readRanges();
void writeRanges();

// The plots the add-on made last and may reuse.
enum PlotSlot { BODE_PHASE, BODE_MAGNITUDE, NYQUIST, ROOT_LOCUS, PLOT_SLOTS };
Node *&rememberedPlot(PlotSlot slot);

// The drawing commands of the frequency responses, the root locus and the
// compensator; unset until they are installed.
struct ResponseCommands {
    void (*bode)() = nullptr;
    void (*nyquist)() = nullptr;
    void (*rootLocus)() = nullptr;
    void (*clearCompensatorDesign)() = nullptr;
};
ResponseCommands &responseCommands();

// The compensator block chosen in the program, or null.
Node *compensatorBlock();

// The dialog templates of the add-on, registered with the program's dialog
// layer once.
void registerTemplates();

// Forgets everything the add-on keeps (tests).
void resetAddOn();

} // namespace anl

extern "C" {
TNAPI TnMenu analyzeInit(TnWindow frame);
TNAPI int analyzeCmd(int id);
TNAPI int analyzeEvent(int code, Node *block);
TNAPI intptr_t freqOptionDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
TNAPI intptr_t rootLocOptionDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                intptr_t lParam);
TNAPI intptr_t prefDlgFun(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
TNAPI intptr_t analyzeAbout(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
}
