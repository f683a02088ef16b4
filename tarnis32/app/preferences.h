// The program's preferences in section "Tarnis" of "tarnis.ini": the flag
// word "stateFlags" (fourteen switches and seven option bits), the
// auto-connect radius, the frequency units, the two warnings, the plotted
// point maximum and the autosave interval. Read at start-up, written when
// the Preferences sheet is confirmed and when the file has none yet.
#pragma once

#include "platform/ui/draw_context.h"

#include <cstdint>

// The fourteen switches of "stateFlags" bits 0 to 13.
enum PreferenceFlag {
    PF_HORZ_SCROLL_BAR = 0,
    PF_VERT_SCROLL_BAR = 1,
    PF_COLOR_COMPOUNDS = 2,
    PF_HIGH_PRECISION = 3,
    PF_SPARE_4 = 4,
    PF_COLOR_DISPLAY = 5,
    PF_SNAP_TO_GRID = 6,
    PF_SPARE_7 = 7,
    PF_BOX_LABELS = 8,
    PF_CHECK_CONNECTIONS = 9,
    PF_TRAINING_LABELS = 10,
    PF_NOTIFY_END = 11,
    PF_COMPACT_TABS = 12,
    PF_SPARE_13 = 13,
    PF_FLAG_COUNT = 14,
};

// The option bits 14 to 20 of "stateFlags".
enum PreferenceOption {
    PO_RICH_TEXT = 14,
    PO_RAISE_PRIORITY = 15,
    PO_PLOT_OPTION = 16,
    PO_WARN_ALIAS_CONFLICT = 17,
    PO_SHOW_PRINTABLE_AREA = 18,
    PO_RELOAD_LAST = 19,
    PO_AUTOSAVE = 20,
};

// A switch or option bit as the program holds it now (the switches live
// with the canvas, the painters and the diagram's settings).
bool preferenceFlag(int flag);
void setPreferenceFlag(int flag, bool on);
bool preferenceOption(int bit);
void setPreferenceOption(int bit, bool on);

// The flag word built from the switches and options.
uint32_t preferenceWord();
// Sets the switches and options from a flag word.
void setPreferenceWord(uint32_t word);

// 1 when "stateFlags" was present (and the keys were read), else 0 after
// writing the values in force.
int readPreferences();
// Writes the keys in the order "stateFlags", "cxRadius", "isHertz",
// "warnNonIntegralClock", "warnNonIntegralDelay", "autoSaveInterval",
// "defaultPlottedPointMax".
void writePreferences();
// 0: the start-up call (reads the file first); 1: after the Preferences
// sheet (the caller took the snapshot; writes the file). Copies the
// preferences into the defaults of new diagrams and refreshes what the
// change touches on screen.
void applyPreferences(int write);
// Remembers the display-related values before a change.
void savePreferenceSnapshot();
// Colour or black and white for a device: a screen is colour unless the
// drawing mode is black and white, a printer follows its own colour mode.
void detectColorDevice(tn::ui::DrawContext *dc);
// 1 colour, 2 black and white.
int drawingMode();
// True when box labels are drawn around wire labels.
bool boxLabelsPreference();
