// The five diagram colours: one table, kept in the ini file and applied to
// the canvas; the colour record every colour button shares (its custom
// colours persist between dialogs); the "Color Selection" dialog.
#pragma once

#include "tnuser.h"

#include <cstdint>

typedef uint32_t COLORREF; // 0xBBGGRR

// System colour ids the rows follow while not customised.
enum : int {
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_WINDOWTEXT = 8,
    COLOR_APPWORKSPACE = 12,
};

struct DiagramColorEntry {
    const char *key;   // ini key and display name
    int colorId;       // system colour index
    COLORREF custom;   // the user's colour
    COLORREF *target;  // the program colour it feeds
    bool customised;
};
constexpr int kDiagramColorCount = 5;
DiagramColorEntry *getDiagramColorTable();

// The shared colour-dialog record: 16 custom colours, all white at first.
struct SharedColorRecord {
    COLORREF initial;
    COLORREF custom[16];
};
SharedColorRecord &sharedColorRecord();
// Fills the shared records (start-up).
extern "C" TNAPI void initCommonDlgRecords(void);
// Runs the colour dialog from *colour with the shared custom colours; 1
// with the chosen colour in *colour, 0 when cancelled.
extern "C" TNAPI int chooseSharedColor(TnWindow owner, COLORREF *colour);

// The system colour of an id, from the platform's palette.
COLORREF getSystemColor(int colorId);

// Reads the rows' ini keys: a key present sets the custom colour and marks
// the row customised.
void loadDiagramColors();
// Loads the colours on the first call, then puts each row's colour in use
// into the program colour it feeds; a changed window background repaints
// the canvas in it.
extern "C" TNAPI void updateDiagramColors(void);
// Sets the row's custom colour and the program colour and writes the key;
// an unknown id changes nothing.
extern "C" TNAPI void setDiagramColor(int colorId, COLORREF colour);
// The colour in use for the id's row; -1 for an unknown id.
extern "C" TNAPI int32_t getDiagramColor(int colorId);
// The plot background colour in use.
COLORREF getPlotBackgroundColor();

// Red and blue exchanged.
extern "C" TNAPI COLORREF swapRedBlue(COLORREF colour);
// Exchanges the contents of two 24-byte axis-bounds records.
extern "C" TNAPI void swapBounds(void *a, void *b);

// The palette of "Color Selection" in button order 401 to 416.
extern const COLORREF kColorSelectionPalette[16];
// The dialog procedure of "COLORSEL".
extern "C" TNAPI intptr_t selectColorDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                         intptr_t lParam);
// The last colour "Color Selection" accepted.
COLORREF getLastSelectedColor();
// For tests: forget the loaded state (the next update reads the ini again).
void resetDiagramColors();
