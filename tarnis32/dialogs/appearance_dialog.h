// The stand-alone "APPEARANCE" dialog (the Meter Properties dialog's
// "A&ppearance..."): colour override, foreground and background, and the
// picture of the block whose dialog is open.
#pragma once

#include "tnuser.h"

#include <cstdint>

struct AppearanceSpec {
    int32_t colorOverride;
    uint32_t foreground; // 0xBBGGRR
    uint32_t background;
};

// The dialog procedure; the init parameter is the AppearanceSpec.
extern "C" TNAPI intptr_t appearanceDlgProc(TnWindow dialog, unsigned message, uintptr_t wParam,
                                            intptr_t lParam);
struct PictureWork;
// Runs "APPEARANCE" on the colours and picture given, for the dialog block (getDlgNode): IDOK
// stores the override and, when set, both colours, and the picture chosen
// goes into the calling dialog's working picture (which its own OK puts
// into the block), or, without one, into the block; Cancel changes neither.
int runAppearanceDialog(AppearanceSpec *spec, PictureWork *picture = nullptr);
