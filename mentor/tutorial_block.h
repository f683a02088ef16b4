// The tutorial block's parameter record, the default balloon settings and
// the library-wide state the entry points share.
#pragma once

#include "tnuser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTutorial;
class CTutorialFace;
class CMessageBalloon;
class QWidget;
struct TutorialView;

// Bits of TutorialBlockRecord::flags.
enum : uint8_t { TF_SHOW_MESSAGES = 0x1, TF_DESIGN = 0x2, TF_SOUND = 0x4 };
// Bits of TutorialBlockRecord::panelState.
enum : uint8_t { TPS_FIRST_SHOW = 0x1, TPS_PANEL_BIT = 0x2 };

// The first five fields are saved with the diagram ("scIII").
struct TutorialBlockRecord {
    char *fileName; // host heap; null or empty until the tutorial is saved
    uint8_t flags;
    int32_t currentModule;  // 0-based
    int32_t currentPart;    // 0-based
    int32_t currentMessage; // 0-based; -1 none
    void *controlPanel;
    CTutorialFace *faceWindow;
    void *editPanel;
    uint8_t panelState;
    TnWindow windowKey; // the diagram frame the block belongs to
    CTutorial *tutorial;
    TutorialView *viewWindow;
};
static_assert(offsetof(TutorialBlockRecord, flags) == 8 && offsetof(TutorialBlockRecord, currentModule) == 12 &&
                  offsetof(TutorialBlockRecord, currentPart) == 16 &&
                  offsetof(TutorialBlockRecord, currentMessage) == 20,
              "TutorialBlockRecord keeps its saved fields where \"scIII\" puts them");
inline constexpr const char *kTutorialBlockLayout = "scIII";

// New balloons take their layout from it ("IIbIIIIIIIIIsIbbbbbb").
struct BalloonDefaults {
    int32_t width;
    int32_t height;
    uint8_t options; // bit 0 arrow, bit 1 border, bits 2-4 orientation
    int32_t arrowLength;
    int32_t arrowWidth;
    uint32_t textColor;
    uint32_t backgroundColor;
    uint32_t borderColor;
    int32_t fontHeight;
    int32_t fontWidth;
    int32_t escapement;
    int32_t fontOrientation;
    char *faceName; // host heap, 32 bytes; null: "Arial"
    int32_t weight;
    uint8_t attributes; // bit 0 italic, bit 1 underline, bit 2 strike-out
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
};
static_assert(offsetof(BalloonDefaults, options) == 8 && offsetof(BalloonDefaults, arrowLength) == 12 &&
                  offsetof(BalloonDefaults, faceName) == 48 && offsetof(BalloonDefaults, weight) == 56 &&
                  offsetof(BalloonDefaults, pitchAndFamily) == 65 && sizeof(BalloonDefaults) == 72,
              "BalloonDefaults is laid out as \"IIbIIIIIIIIIsIbbbbbb\" places it");
inline constexpr const char *kBalloonDefaultsLayout = "IIbIIIIIIIIIsIbbbbbb";

BalloonDefaults &balloonDefaults();
void resetBalloonDefaults(BalloonDefaults &d);

// Where the windows of tutorial panels plug in (the panels come with their
// own code; until they are there each seam does nothing).
struct TutorialPanelSeams {
    void (*designChanged)(TutorialBlockRecord *record, bool on) = nullptr;
    void (*openOrganize)(TutorialBlockRecord *record) = nullptr;
    void (*openPreferences)() = nullptr;
    void (*faceClicked)(TutorialBlockRecord *record) = nullptr;
    void (*viewActivated)(TutorialBlockRecord *record, bool active) = nullptr;
    void (*itemInserted)(TutorialBlockRecord *record, int level, const std::string &title) = nullptr;
    void (*blockGone)(TutorialBlockRecord *record) = nullptr;
};
TutorialPanelSeams &tutorialPanelSeams();

// Bound tutorial blocks, in binding order.
std::vector<TutorialBlockRecord *> &liveTutorials();
// The first bound tutorial of the active diagram, or null.
TutorialBlockRecord *findActiveTutorial();
// The diagram frame that is active now.
TnWindow activeDiagramKey();
// The widget balloons of the record's diagram are children of, or null.
QWidget *tutorialViewWidget(const TutorialBlockRecord *record);
// Saves the record's tutorial to its file; a failure is shown, naming the
// file, and leaves the tutorial modified. True when written.
bool saveTutorialTo(TutorialBlockRecord *record, const std::string &path);

// Shows a message box captioned "Tarnis Tutor" through the host.
int tutorMessage(unsigned type, const std::string &text);
