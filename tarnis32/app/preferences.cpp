/*
 * Moves the user's preferences between the program profile, the live settings and the defaults for
 * simulation settings, and refreshes the canvas for what changed. The switches are spread over
 * several owners; the flag and option functions hide this, and the word functions pack them all
 * into the single number kept in the profile. applyPreferences ties it together: at start-up it
 * reads the profile, after an edit it writes it. It finds changes by comparing with the snapshot,
 * so savePreferenceSnapshot has to run before the settings are edited.
 */
#include "tarnis32/app/preferences.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QPaintDevice>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kSection[] = "Tarnis";

// The switches no other code reads, and those the preferences own.
bool spareFlags[PF_FLAG_COUNT];
bool colorDisplay = true;
bool boxLabels = false;
// Follows colorDisplay only when applyPreferences sees that switch change; setting the flag alone
// leaves the drawing mode as it was.
int mode = 1; // drawing mode: 1 colour, 2 black and white

// Option bits 14 to 20 and where they are kept in the diagram settings
// (autosave has a byte of its own). The priority request is the run's own
// flag, which the engine reads; bit 17 has a settings bit of its own, as
// the settings' bit 3 is the save-a-checkpoint-during-a-run switch.
struct OptionHome {
    int bit;
    // A pointer to member, so the same table row works on the live settings and on the defaults.
    uint8_t SimSettings::*byte;
    uint8_t mask;
};
const OptionHome optionHomes[] = {
    {PO_RICH_TEXT, &SimSettings::preferenceBits, PREF_RICH_TEXT},
    {PO_RAISE_PRIORITY, &SimSettings::realTimeFlags, RTF_RAISE_PRIORITY},
    {PO_PLOT_OPTION, &SimSettings::preferenceBits, PREF_PLOT_OPTION},
    {PO_WARN_ALIAS_CONFLICT, &SimSettings::preferenceBits, PREF_WARN_ALIAS_CONFLICT},
    {PO_SHOW_PRINTABLE_AREA, &SimSettings::preferenceBits, PREF_SHOW_PRINTABLE_AREA},
    {PO_RELOAD_LAST, &SimSettings::preferenceBits, PREF_RELOAD_LAST},
};

// The values before an edit, limited to those whose change makes applyPreferences repaint
// something.
struct Snapshot {
    bool highPrecision, colorDisplay, boxLabels, trainingLabels, colorCompounds;
    uint8_t frequencyUnits;
};
Snapshot snapshot{};

// A hexadecimal value as the old readers took it: an optional "0x", then
// digits up to the first that is none; 0 for no digits.
unsigned long readHex(const std::string &text) {
    return std::strtoul(text.c_str(), nullptr, 16);
}

// False as well when there is no application object.
bool inBatchRun() {
    return theApp() && theApp()->isBatchRun();
}

} // namespace

bool preferenceFlag(int flag) {
    switch (flag) {
    case PF_HORZ_SCROLL_BAR:
        return canvasState().horzScrollBar != 0;
    case PF_VERT_SCROLL_BAR:
        return canvasState().vertScrollBar != 0;
    case PF_COLOR_COMPOUNDS:
        return blockLabelSettings().colorCompoundBlocks;
    case PF_HIGH_PRECISION:
        return isHighPrecisionDisplay();
    case PF_COLOR_DISPLAY:
        return colorDisplay;
    case PF_SNAP_TO_GRID:
        return canvasState().snapToGrid != 0;
    case PF_BOX_LABELS:
        return boxLabels;
    case PF_CHECK_CONNECTIONS:
        return simSettings.warnUnconnectedInputs != 0;
    case PF_TRAINING_LABELS:
        return blockLabelSettings().trainingModeLabels;
    case PF_NOTIFY_END:
        return simSettings.notifySimEnd != 0;
    case PF_COMPACT_TABS:
        return simSettings.compactTabSpacing != 0;
    default:
        // A flag without an owner above lives in spareFlags, so its bit survives reading and
        // writing the profile. Numbers out of range read as off.
        return flag >= 0 && flag < PF_FLAG_COUNT && spareFlags[flag];
    }
}

void setPreferenceFlag(int flag, bool on) {
    uint8_t byte = on ? 1 : 0;
    switch (flag) {
    case PF_HORZ_SCROLL_BAR:
        canvasState().horzScrollBar = byte;
        break;
    case PF_VERT_SCROLL_BAR:
        canvasState().vertScrollBar = byte;
        break;
    case PF_COLOR_COMPOUNDS:
        blockLabelSettings().colorCompoundBlocks = on;
        break;
    case PF_HIGH_PRECISION:
        setHighPrecisionDisplay(on);
        break;
    case PF_COLOR_DISPLAY:
        colorDisplay = on;
        break;
    case PF_SNAP_TO_GRID:
        canvasState().snapToGrid = byte;
        break;
    case PF_BOX_LABELS:
        boxLabels = on;
        break;
    case PF_CHECK_CONNECTIONS:
        simSettings.warnUnconnectedInputs = byte;
        break;
    case PF_TRAINING_LABELS:
        blockLabelSettings().trainingModeLabels = on;
        break;
    case PF_NOTIFY_END:
        simSettings.notifySimEnd = byte;
        break;
    case PF_COMPACT_TABS:
        simSettings.compactTabSpacing = byte;
        break;
    default:
        if (flag >= 0 && flag < PF_FLAG_COUNT) spareFlags[flag] = on;
    }
}

// Autosave is bit 0 of its own byte and so is handled apart from the table. A bit with no home
// reads as off, and setting one does nothing.
bool preferenceOption(int bit) {
    if (bit == PO_AUTOSAVE) return (simSettings.autosaveOn & 1) != 0;
    for (const OptionHome &home : optionHomes)
        if (home.bit == bit) return (simSettings.*home.byte & home.mask) != 0;
    return false;
}

void setPreferenceOption(int bit, bool on) {
    if (bit == PO_AUTOSAVE) {
        simSettings.autosaveOn =
            uint8_t(on ? (simSettings.autosaveOn | 1) : (simSettings.autosaveOn & ~1));
        return;
    }
    for (const OptionHome &home : optionHomes)
        if (home.bit == bit) {
            uint8_t &byte = simSettings.*home.byte;
            // Changes only the bits in the mask, as the byte also holds other settings.
            byte = uint8_t(on ? (byte | home.mask) : (byte & ~home.mask));
        }
}

// Flag i becomes bit i and an option keeps its own bit number: flags 0 and 3 with option 15 give
// 0x8009, which writePreferences stores as "8009". The flag numbers must stay below the option
// bits, or two switches would share a bit.
uint32_t preferenceWord() {
    uint32_t word = 0;
    for (int i = 0; i < PF_FLAG_COUNT; ++i)
        if (preferenceFlag(i)) word |= 1u << i;
    for (int bit = PO_RICH_TEXT; bit <= PO_AUTOSAVE; ++bit)
        if (preferenceOption(bit)) word |= 1u << bit;
    return word;
}

// Assigns every flag and option, so a zero bit switches its setting off. From 0x8009, flags 0 and
// 3 and option 15 come on and the rest go off.
void setPreferenceWord(uint32_t word) {
    for (int i = 0; i < PF_FLAG_COUNT; ++i)
        setPreferenceFlag(i, (word >> i) & 1);
    for (int bit = PO_RICH_TEXT; bit <= PO_AUTOSAVE; ++bit)
        setPreferenceOption(bit, (word >> bit) & 1);
}

// Returns 0 for a fresh profile, recognized by an empty stateFlags, and 1 when stored values were
// read. In the fresh case the other keys are not looked at. Otherwise a missing key leaves its
// setting as it was, either through the default handed to getInt or through the check for empty
// text.
int readPreferences() {
    IniProfile &ini = programProfile();
    std::string flags = ini.getString(kSection, "stateFlags");
    if (flags.size() > 31) flags.resize(31);
    if (flags.empty()) {
        // A fresh profile starts with both scroll bars, colour and the
        // report at the end of a run.
        setPreferenceFlag(PF_HORZ_SCROLL_BAR, true);
        setPreferenceFlag(PF_VERT_SCROLL_BAR, true);
        setPreferenceFlag(PF_COLOR_DISPLAY, true);
        setPreferenceFlag(PF_NOTIFY_END, true);
        // A batch run leaves the user's profile as it is.
        if (!inBatchRun()) writePreferences();
        return 0;
    }
    setPreferenceWord(uint32_t(readHex(flags)));
    SimSettings &s = simSettings;
    std::string value = ini.getString(kSection, "cxRadius");
    if (!value.empty()) connectRadiusInches() = std::atof(value.c_str());
    s.frequencyUnits = uint8_t(ini.getInt(kSection, "isHertz", s.frequencyUnits));
    isHertz = s.frequencyUnits;
    s.warnNonintegralClock =
        uint8_t(ini.getInt(kSection, "warnNonIntegralClock", s.warnNonintegralClock));
    s.warnNonintegralDelay =
        uint8_t(ini.getInt(kSection, "warnNonIntegralDelay", s.warnNonintegralDelay));
    value = ini.getString(kSection, "defaultPlottedPointMax");
    if (!value.empty()) {
        // The text is hexadecimal: "0x1388" and "1388" both give 5000 points.
        s.plotDataCount = int32_t(readHex(value));
        // One count: the start-up profile shows the same.
        simProfile().plotDataCount = s.plotDataCount;
    }
    // Keys that are read here but not written by writePreferences. Only the lowest bit of the
    // value counts: "1" and "3" set the option, "0" and "2" clear it.
    struct OnlyRead {
        const char *key;
        uint8_t bit;
    };
    for (OnlyRead key : {OnlyRead{"optimizeMatrixUsage", OPT_OPTIMIZE_MATRIX},
                         OnlyRead{"noAudioAutorepeat", OPT_NO_AUDIO_REPEAT},
                         OnlyRead{"ignoreNonNumericData", OPT_IGNORE_NON_NUMERIC}}) {
        value = ini.getString(kSection, key.key);
        if (value.empty()) continue;
        if (readHex(value) & 1)
            s.optionBits |= key.bit;
        else
            s.optionBits &= uint8_t(~key.bit);
    }
    value = ini.getString(kSection, "autoSaveInterval");
    if (!value.empty()) s.autosaveMinutes = uint16_t(readHex(value));
    return 1;
}

// The number formats have to match the readers: the switch word, the autosave interval and the
// point count are hexadecimal, the radius is a decimal fraction and the rest are plain integers.
// An interval of 10 minutes is stored as "0xa".
void writePreferences() {
    IniProfile &ini = programProfile();
    const SimSettings &s = simSettings;
    char text[64];
    std::snprintf(text, sizeof text, "%x", preferenceWord());
    ini.writeString(kSection, "stateFlags", text);
    std::snprintf(text, sizeof text, "%.6g", connectRadiusInches());
    ini.writeString(kSection, "cxRadius", text);
    std::snprintf(text, sizeof text, "%d", s.frequencyUnits);
    ini.writeString(kSection, "isHertz", text);
    std::snprintf(text, sizeof text, "%d", s.warnNonintegralClock);
    ini.writeString(kSection, "warnNonIntegralClock", text);
    std::snprintf(text, sizeof text, "%d", s.warnNonintegralDelay);
    ini.writeString(kSection, "warnNonIntegralDelay", text);
    std::snprintf(text, sizeof text, "0x%x", unsigned(s.autosaveMinutes));
    ini.writeString(kSection, "autoSaveInterval", text);
    std::snprintf(text, sizeof text, "0x%x", unsigned(s.plotDataCount));
    ini.writeString(kSection, "defaultPlottedPointMax", text);
    // The start-up profile's key holds the same count.
    simProfile().plotDataCount = s.plotDataCount;
    std::snprintf(text, sizeof text, "%x", unsigned(s.plotDataCount));
    ini.writeString(kSection, "simProfPlotDataCount", text);
}

void savePreferenceSnapshot() {
    snapshot = {isHighPrecisionDisplay(),
                colorDisplay,
                boxLabels,
                blockLabelSettings().trainingModeLabels,
                blockLabelSettings().colorCompoundBlocks,
                simSettings.frequencyUnits};
}

// The black and white mode counts only for the screen. For a printer or another non-screen device
// the colour depth alone decides, so a device of depth 1 gives 0 and one of depth 24 gives 1. With
// no device, colour is assumed.
void detectColorDevice(tn::ui::DrawContext *dc) {
    DisplayMetrics &display = displayMetrics();
    bool printing = outputToPrinter || (dc && dc->deviceKind() != tn::ui::DeviceKind::Screen);
    if (!printing && mode == 2) {
        display.colorDevice = 0;
        return;
    }
    QPaintDevice *device = dc ? dc->device() : nullptr;
    display.colorDevice = (!device || device->depth() > 1) ? 1 : 0;
}

int drawingMode() {
    return mode;
}

bool boxLabelsPreference() {
    return boxLabels;
}

// With write zero, loads the profile and puts it in force; otherwise takes the settings as edited
// and stores them. Both ways then copy the values to the defaults and repaint what differs from
// the snapshot.
void applyPreferences(int write) {
    if (!write) {
        // Must come before the read: a profile with colour switched off then differs from the
        // initial true, and the drawing mode is changed below.
        savePreferenceSnapshot();
        // A fresh profile's values go on to the defaults as well, so that
        // they stay in force in the first diagram.
        readPreferences();
        // The step unit of the Simulation Properties sheet.
        int unit = programProfile().getInt(kSection, "wantFreqSpec", 0) & 0xF;
        // Replaces the four bits 15 to 18 and keeps the others: a unit of 3 puts 0x18000 there.
        AppOptions = (AppOptions & ~(0xFu << 15)) | (uint32_t(unit) << 15);
    }
    diagramModified = true;
    isHertz = simSettings.frequencyUnits;
    if (SimSettings *d = ensureSimDefaults()) {
        const SimSettings &s = simSettings;
        d->frequencyUnits = s.frequencyUnits;
        d->warnNonintegralClock = s.warnNonintegralClock;
        d->warnNonintegralDelay = s.warnNonintegralDelay;
        d->plotDataCount = s.plotDataCount;
        d->autosaveMinutes = s.autosaveMinutes;
        d->autosaveOn = s.autosaveOn;
        d->warnUnconnectedInputs = s.warnUnconnectedInputs;
        d->notifySimEnd = s.notifySimEnd;
        d->compactTabSpacing = s.compactTabSpacing;
        for (const OptionHome &home : optionHomes) {
            uint8_t &byte = d->*home.byte;
            // Carries over the masked bit alone. With mask 0x04, a default of 0x0B and a setting
            // of 0x0C give 0x0F: bit 2 is copied, the others stay the default's own.
            byte = uint8_t((byte & ~home.mask) | (s.*home.byte & home.mask));
        }
        constexpr uint8_t optMask =
            OPT_OPTIMIZE_MATRIX | OPT_NO_AUDIO_REPEAT | OPT_IGNORE_NON_NUMERIC;
        d->optionBits = uint8_t((d->optionBits & ~optMask) | (s.optionBits & optMask));
    }
    if (write) writePreferences();

    TnWindow canvas = getCanvasWindow();
    if (canvas) updateCanvasScrollBars();
    if (snapshot.highPrecision != isHighPrecisionDisplay())
        for (int kind : {46, 61, 62, 74})
            invalidateNodesOfKind(kind);
    if (snapshot.boxLabels != boxLabels) invalidateNodesOfKind(21);
    if (snapshot.colorCompounds != blockLabelSettings().colorCompoundBlocks)
        invalidateNodesOfKind(16);
    bool redraw = false;
    if (snapshot.colorDisplay != colorDisplay) {
        // Set before detectColorDevice, which reads it to decide whether the screen counts as a
        // colour device.
        mode = colorDisplay ? 1 : 2;
        detectColorDevice(canvasState().canvasDC);
        selectDrawingColors();
        redraw = true;
    }
    // Labels follow the training-mode and frequency-unit settings: the
    // canvas paints them again.
    if (blockLabelSettings().blockLabels &&
        (snapshot.trainingLabels != blockLabelSettings().trainingModeLabels ||
         snapshot.frequencyUnits != simSettings.frequencyUnits))
        redraw = true;
    // Runs on each call while snapping is on, not only when the switch has just changed. Moving a
    // block to its own corner is enough, since moveNode rounds the position to the grid.
    if (canvasState().snapToGrid) {
        List *level = getCurrentGroup();
        if (!level) level = getGlobalNodes();
        for (uint32_t i = 0; level && i < level->count; ++i) {
            auto *node = static_cast<Node *>(level->items[i]);
            if (!node || node == getMaximizedNode()) continue;
            // Without a current group the list is the global one, which also holds blocks nested
            // in compounds. Only those with no parent or with the root compound as parent belong
            // to the shown level.
            if (!getCurrentGroup() && node->parent && node->parent != getRootCompound()) continue;
            moveNode(node, node->rect.left, node->rect.top);
        }
    }
    // One repaint at the end serves both the colour and the label changes, after the new colours
    // have been selected.
    if (redraw && canvas) invalidateWin(canvas);
}
