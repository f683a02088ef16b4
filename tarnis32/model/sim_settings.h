// The simulation settings of the open diagram, the defaults record a new
// diagram starts from, the public state record plug-ins read and write, and
// the system variables through which blocks read the run's time values.
#pragma once

#include "tnuser.h"

#include <cstddef>
#include <cstdint>

// Integration method ids (the radio buttons of the Integration Method page).
enum {
    METHOD_EULER = 170,
    METHOD_TRAPEZOIDAL = 171,
    METHOD_RK2 = 172,
    METHOD_RK4 = 173,
    METHOD_ADAPTIVE_RK5 = 174,
    METHOD_BULIRSCH_STOER = 175,
    METHOD_BACKWARD_EULER = 176,
    METHOD_ADAMS_MOULTON = 177,
    METHOD_BDF = 178,
};

// Bits of SimSettings::viewOptions.
enum {
    VIEW_READ_ONLY = 0x01,    // PW: the diagram may not be edited
    VIEW_DISPLAY_MODE = 0x02, // Pe: the diagram opens in display mode
    VIEW_HIRES_CLOCK = 0x08,  // millisecond clock from the high-resolution counter
};

// Bits of SimSettings::realTimeFlags.
enum {
    RTF_RAISE_PRIORITY = 0x02, // real-time priority class during runs
    RTF_CHECKPOINT = 0x08,     // checkpoint during the run (Pb)
};

// Bits of SimSettings::preferenceBits.
enum {
    PREF_RICH_TEXT = 0x01,
    PREF_RAISE_PRIORITY = 0x02,
    PREF_PLOT_OPTION = 0x04,
    PREF_CHECKPOINT = 0x08,
    PREF_SHOW_PRINTABLE_AREA = 0x10,
    PREF_RELOAD_LAST = 0x20,
    PREF_WARN_ALIAS_CONFLICT = 0x80, // warn of conflicting local alias definitions
};

// Bits of SimSettings::optionBits (preferences copied with the record).
enum {
    OPT_BEEP = 0x01,                   // beep with messages
    OPT_UNASSIGNED_VAR_WARNING = 0x02, // warn of variables without a writer while running
    OPT_VECTOR_SHORTCUT = 0x04,        // trace vecToScalar through scalarToVec
    OPT_IGNORE_NON_NUMERIC = 0x08,     // text data files skip non-numeric lines
    OPT_OPTIMIZE_MATRIX = 0x10,        // optimise matrix usage
    OPT_NO_AUDIO_REPEAT = 0x20,        // no audio auto-repeat
    OPT_SOUND = 0x40,                  // sound option of the displays
    OPT_SAVE_PLOT_DATA = 0x80,         // save plot data with the diagram
};

enum {
    SIM_TITLE_LENGTH = 180,
    SIM_AUTHOR_LENGTH = 80,
    SIM_PATH_LENGTH = 260,
};

// Plain data, copied whole (frame switches, the defaults record, compounds
// that carry their own diagram settings). The engine's fields come first, in
// their fixed order; the preference and display fields follow.
struct SimSettings {
    double startTime;               // PS
    double timeStep;                // PP: nominal step; integrators restore it after adapting
    double endTime;                 // PE
    double currentTime;             // simulated time of the current step; PS second value
    double minStepSize;             // PN; also CVODE's absolute tolerance and minimum step
    double maxAdaptiveStep;         // PX; set to the time step at each run start
    double stepInUse;               // step of the running run; a local subsystem step replaces it
    double maxTruncationError;      // PT; CVODE's relative tolerance
    int32_t maxIterationCount;      // PL (0 in a file reads as 5)
    int16_t integrationMethod;      // PI: METHOD_* (170-178)
    double randomSeed;              // Pd: seed of the run's generator (integer part used)
    float hostVersion;              // PV: 7.0
    char title[SIM_TITLE_LENGTH];   // POt
    char *comment;                  // POc: heap text, may be null
    char author[SIM_AUTHOR_LENGTH]; // POa
    uint8_t retainState;            // PA bit 1: automatic restart keeps the block states
    uint8_t realTimeMode;           // PR: pace the run against the wall clock
    uint8_t saveCheckpoint;         // preference: save the current states with the diagram
    uint8_t checkpointed;           // the loaded diagram carries saved states and a time
    uint8_t viewOptions;            // VIEW_* bits
    uint8_t autoRestart;            // PA bit 0: start a new run after each completed one
    uint8_t warnUnconnectedInputs;  // preference "Check Connections"
    uint8_t notifySimEnd;           // preference "Notify Simulation End"
    Node *topLevelCompound;         // the diagram's root compound block
    uint8_t firstPass;              // 1 during the first step of a fresh run
    uint8_t realTimeOverrun;        // the last paced step ended after its due time
    uint8_t propagateIntegerTypes;  // automatic data-type inference before a run
    uint8_t warnNumericOverflow;    // insert overflow-check blocks
    uint8_t warnNonintegralDelay;   // read by the timeDelay block
    uint8_t warnNonintegralClock;   // read by the pulseTrain block
    uint8_t realTimeFlags;          // RTF_* bits
    uint8_t nonlinearSolver;        // PI second value: 0 functional iteration, 1 Newton
    int32_t integStage;             // 0 outside integration, else the intermediate stage
    double realTimeScale;           // PR value; 1
    double checkpointInterval;      // Pb: simulated seconds between checkpoint saves
    double nextCheckpointTime;
    char startupFile[SIM_PATH_LENGTH]; // PvS: run at the start of a run

    // Preferences and displays, copied with the record.
    int32_t debugLevel;        // diagnostic output: 2 dumps the ordering, 3 traces it
    uint8_t compactTabSpacing; // used when connector tabs are placed
    uint8_t frequencyUnits;    // 0 radians per second, 1 hertz
    uint8_t preferenceBits;    // PREF_* bits
    uint8_t autosaveOn;        // bit 0: autosave
    uint16_t autosaveMinutes;  // 0 means 5
    uint8_t optionBits;        // OPT_* bits
    uint8_t diagramOptions;    // Pf: two option bits of the diagram
    uint8_t truncateFft;       // "Truncate FFT data to 2^n"
    uint8_t ntPlatform;        // the start-up found the NT family
    uint8_t optimizing;        // optimization switched on
    int32_t plotDataCount;     // default maximum of plotted points of new plots
    double solverTolerance[2]; // two further solver tolerances (1e-6 each)
    void *undoRing;            // the diagram's undo ring (freed on a new diagram)
};

// The active diagram's settings.
extern SimSettings simSettings;

// The defaults record of new diagrams: null until ensureSimDefaults made it.
SimSettings *getSimDefaults();
// Allocates the zero-filled defaults record on the first call; returns it.
SimSettings *ensureSimDefaults();
// Frees the defaults record (program end).
void freeSimDefaults();
// Copies the whole defaults record into simSettings (nothing before it
// exists). The comment pointer is copied as it stands.
void copySimDefaults();

// The start-up profile ("simProf*" keys): what resetSimSettings applies.
struct SimProfile {
    double startTime;      // 0
    double timeStep;       // 0.01
    double endTime;        // 1
    int32_t method;        // 172
    int32_t plotDataCount; // 0
};
SimProfile &simProfile();
// Fills the defaults record from the profile with the fixed start-up solver
// values (min step 1e-6, max adaptive step 5, truncation error 0.05, 5
// iterations, real-time scale 1, version 7.0).
void applySimProfileToDefaults(SimSettings *defaults);

// Empties the execution lists and resets start, step, step in use, end and
// method from the profile, switches real-time mode and optimization off and
// sets the solver defaults of a new diagram (1e-6, 1, 1e-5, 250).
void resetSimSettings();

// Number of steps of the run: (end - start) / step in use + 1.5, truncated;
// 1 for an empty or unusable range.
unsigned computeRunStepCount(const SimSettings *settings);
// Installs the settings' answers into the model: the run's step count and
// the vector-shortcut and unassigned-variable options of tracing.
void installSimSettingsProviders();

// What the settings ask of the engine and the code generator; each layer
// installs its functions, unset ones answer 0 and do nothing.
struct SimStateHooks {
    bool (*isGeneratingCode)() = nullptr;
    bool (*getEmbedMaps)() = nullptr; // the code generator's embed-maps option
    void (*setEmbedMaps)(bool on) = nullptr;
    bool (*hasStates)() = nullptr;          // the last ordering found state blocks
    bool (*isRunning)() = nullptr;          // a run is active
    void (*executeConversions)() = nullptr; // re-runs the inserted conversion blocks
    void (*resetExecLists)() = nullptr;     // empties the execution lists
};
SimStateHooks &simStateHooks();

// ---- Public state record -----------------------------------------------------

// Fills info from simSettings (the method index is 0 when the diagram has
// no state blocks).
void fillSimInfo(SIM_INFO *info);
// TRQ_GET_TARNIS_STATE: copies at most size bytes (at most the record) into
// buffer. -1 for a null buffer, 0 otherwise.
int getTarnisState(void *buffer, int size);
// TRQ_SET_TARNIS_STATE: takes the times, option bits 0, 1, 3, 5 and 6, auto
// restart, notify end and the method back; never real-time mode nor the
// code-generation bit. -1 for a null record, 0 otherwise.
int setTarnisState(const SIM_INFO *info);

// ---- System variables --------------------------------------------------------

// Indices in the system-variable table, in its order.
enum {
    SYSVAR_FIRST_PASS = 0, // "$firstPass"
    SYSVAR_LAST_PASS,      // "$lastPass"
    SYSVAR_RUN_COUNT,      // "$runCount"
    SYSVAR_RANDOM_SEED,    // "$randomSeed"
    SYSVAR_TIME_STEP,      // "$timeStep"
    SYSVAR_TIME_START,     // "$timeStart"
    SYSVAR_TIME_END,       // "$timeEnd"
};

// The block of system variable index, or null before start-up made it.
Node *getSysVarNode(int index);
// The value of system variable index (0 when it has no block).
double getSysVarValue(int index);
// Stores value as the block's output value and parameter 1; during a run
// re-executes the conversion blocks so that converted copies follow.
void setSysVarValue(Node *block, double value);
// $lastPass := value.
void setLastPass(int value);
