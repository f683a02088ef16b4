// The simulation settings, the defaults record, the public state record and
// the system variables.
#include "tarnis32/model/sim_settings.h"

#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"

#include <climits>
#include <cmath>
#include <cstring>

// A new diagram's values, so that the model behaves before start-up copied
// the defaults record in.
SimSettings simSettings = [] {
    SimSettings s{};
    s.timeStep = 0.01;
    s.endTime = 1.0;
    s.minStepSize = 1e-6;
    s.maxAdaptiveStep = 1.0;
    s.stepInUse = 0.01;
    s.maxTruncationError = 1e-5;
    s.maxIterationCount = 250;
    s.integrationMethod = METHOD_RK2;
    s.hostVersion = 7.0f;
    s.realTimeScale = 1.0;
    return s;
}();

namespace {

// Owned here: made by ensureSimDefaults and freed by freeSimDefaults, which nulls it so that a
// later ensureSimDefaults allocates again.
SimSettings *simDefaults = nullptr;
SimProfile profile{0.0, 0.01, 1.0, METHOD_RK2, 0};
SimStateHooks stateHooks;

// An unset hook answers false, so the settings work before the engine has installed anything.
bool ask(bool (*fn)()) {
    return fn && fn();
}

bool vectorShortcut() {
    return simSettings.optionBits & OPT_VECTOR_SHORTCUT;
}
bool unassignedWarning() {
    return simSettings.optionBits & OPT_UNASSIGNED_VAR_WARNING;
}
unsigned runStepCount() {
    return computeRunStepCount(&simSettings);
}

} // namespace

SimSettings *getSimDefaults() {
    return simDefaults;
}

SimSettings *ensureSimDefaults() {
    if (!simDefaults) simDefaults = static_cast<SimSettings *>(galloc(sizeof(SimSettings)));
    return simDefaults;
}

void freeSimDefaults() {
    if (simDefaults) gfree(simDefaults);
    simDefaults = nullptr;
}

void copySimDefaults() {
    // A plain structure copy: heap pointers in the record, such as comment, are then held by both
    // records, so freeing one side's text leaves the other side's pointer dangling.
    if (simDefaults) simSettings = *simDefaults;
}

SimProfile &simProfile() {
    return profile;
}

void applySimProfileToDefaults(SimSettings *d) {
    if (!d) return;
    d->startTime = profile.startTime;
    d->timeStep = profile.timeStep;
    // The step in use starts equal to the nominal step; it is the one computeRunStepCount divides
    // by.
    d->stepInUse = profile.timeStep;
    d->endTime = profile.endTime;
    d->integrationMethod = int16_t(profile.method);
    d->plotDataCount = profile.plotDataCount;
    d->minStepSize = 1e-6;
    d->maxAdaptiveStep = 5.0;
    d->maxTruncationError = 0.05;
    d->maxIterationCount = 5;
    d->solverTolerance[0] = 1e-6;
    d->solverTolerance[1] = 1e-6;
    d->realTimeScale = 1.0;
    d->hostVersion = 7.0f;
}

void resetSimSettings() {
    if (stateHooks.resetExecLists) stateHooks.resetExecLists();
    SimSettings &s = simSettings;
    // Only the run and solver fields are reset; title, comment, start-up file and preferences keep
    // their values.
    s.startTime = profile.startTime;
    s.timeStep = profile.timeStep;
    s.stepInUse = profile.timeStep;
    s.endTime = profile.endTime;
    s.integrationMethod = int16_t(profile.method);
    s.realTimeMode = 0;
    s.optimizing = 0;
    s.minStepSize = 1e-6;
    s.maxAdaptiveStep = 1.0;
    s.maxTruncationError = 1e-5;
    s.maxIterationCount = 250;
}

unsigned computeRunStepCount(const SimSettings *s) {
    // A zero, negative or non-finite step would make the count meaningless
    // (and its conversion undefined): such a range counts one step.
    double n = (s->endTime - s->startTime) / s->stepInUse + 1.5;
    // From 0 to 1 with step 0.01 the sum is 101.5, cut to 101: both end points count, and the
    // extra half absorbs rounding in the division. A zero step gives infinity or NaN and ends
    // here.
    if (!std::isfinite(n) || n < 1.0) return 1;
    // Converting a double beyond the range of unsigned is undefined, so huge counts stop at the
    // largest value.
    if (n >= double(UINT_MAX)) return UINT_MAX;
    return unsigned(n);
}

void installSimSettingsProviders() {
    setRunStepCountProvider(runStepCount);
    modelHooks().wantVectorShortcut = vectorShortcut;
    modelHooks().wantUnassignedVariableWarning = unassignedWarning;
}

SimStateHooks &simStateHooks() {
    return stateHooks;
}

// ---- Public state record -----------------------------------------------------

void fillSimInfo(SIM_INFO *info) {
    const SimSettings &s = simSettings;
    std::memset(info, 0, sizeof *info);
    info->hostVersion = s.hostVersion;
    info->startTime = s.startTime;
    info->timeStep = s.timeStep;
    info->endTime = s.endTime;
    info->currentTime = s.currentTime;
    // The two view bits are copied without translation, here and in setTarnisState, so
    // SIF_READ_ONLY and SIF_DISPLAY_MODE must keep the values of their VIEW_ counterparts.
    unsigned char bits = s.viewOptions & (SIF_READ_ONLY | SIF_DISPLAY_MODE);
    if (s.retainState) bits |= SIF_RETAIN_STATE;
    if (ask(stateHooks.isGeneratingCode)) bits |= SIF_GENERATING_CODE;
    if (ask(stateHooks.getEmbedMaps)) bits |= SIF_EMBED_MAPS;
    if (s.warnNumericOverflow) bits |= SIF_WARN_OVERFLOW;
    if (s.realTimeMode) bits |= SIF_REAL_TIME;
    info->optionBits = bits;
    info->autoRestart = s.autoRestart;
    info->notifySimEnd = s.notifySimEnd;
    // The public index counts from Euler: METHOD_RK2, 172, becomes 2. An id outside 170 to 178 is
    // reported as 0, and so is any method when the diagram has no states.
    int index = s.integrationMethod - METHOD_EULER;
    bool known = index >= 0 && index <= METHOD_BDF - METHOD_EULER;
    info->integrationMethod = (known && ask(stateHooks.hasStates)) ? (unsigned char)index : 0;
}

int getTarnisState(void *buffer, int size) {
    if (!buffer) return -1;
    // A full local record is filled first and only its leading bytes are copied, so a caller with
    // a shorter buffer gets a valid prefix; a zero or negative size copies nothing and still
    // returns 0.
    SIM_INFO info;
    fillSimInfo(&info);
    size_t n = size <= 0 ? 0 : (size_t(size) < sizeof info ? size_t(size) : sizeof info);
    std::memcpy(buffer, &info, n);
    return 0;
}

int setTarnisState(const SIM_INFO *info) {
    if (!info) return -1;
    SimSettings &s = simSettings;
    s.startTime = info->startTime;
    s.timeStep = info->timeStep;
    s.endTime = info->endTime;
    s.currentTime = info->currentTime;
    unsigned char bits = info->optionBits;
    // Only the two public bits are replaced; VIEW_HIRES_CLOCK and the other view bits stay.
    s.viewOptions = uint8_t((s.viewOptions & ~(VIEW_READ_ONLY | VIEW_DISPLAY_MODE)) |
                            (bits & (SIF_READ_ONLY | SIF_DISPLAY_MODE)));
    s.retainState = (bits & SIF_RETAIN_STATE) ? 1 : 0;
    if (stateHooks.setEmbedMaps) stateHooks.setEmbedMaps(bits & SIF_EMBED_MAPS);
    s.warnNumericOverflow = (bits & SIF_WARN_OVERFLOW) ? 1 : 0;
    s.autoRestart = info->autoRestart;
    s.notifySimEnd = info->notifySimEnd;
    // An index outside the nine methods would leave no method to run.
    if (info->integrationMethod <= METHOD_BDF - METHOD_EULER)
        s.integrationMethod = int16_t(METHOD_EULER + info->integrationMethod);
    return 0;
}

// ---- System variables --------------------------------------------------------

Node *getSysVarNode(int index) {
    if (index < 0 || index >= SYSTEM_VARIABLE_COUNT) return nullptr;
    return getSystemVariableTable()[index].block;
}

double getSysVarValue(int index) {
    Node *block = getSysVarNode(index);
    return block ? block->output.v.d : 0.0;
}

void setSysVarValue(Node *block, double value) {
    if (!block) return;
    block->output.v.d = value;
    int n = getNodeParamCount(block);
    if (block->params && n > 0) {
        // The value goes to index 0 and again to index n, so a block with n parameters needs an
        // array longer than n.
        block->params[0] = value;
        block->params[n] = value;
    }
    // Comes last, because the conversions must find the new value already stored.
    if (ask(stateHooks.isRunning) && stateHooks.executeConversions) stateHooks.executeConversions();
}

void setLastPass(int value) {
    setSysVarValue(getSysVarNode(SYSVAR_LAST_PASS), double(value));
}
