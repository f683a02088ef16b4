// The slider block's track: between its value and the scroll position
// (0 to 1000) or a thumb's pixel place, the value kept inside its bounds,
// the printed track and the Slider Parameters values.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <string>

// Scroll positions of the "SimSlider" scroll bar; the drawn thumb's width.
constexpr int kSliderScrollMax = 1000;
constexpr int kSliderThumbWidth = 7;

// The thumb's pixel place on a track of length pixels.
int sliderValueToPos(Node *block, int length);
// Sets the value from a thumb place; the place used (clamped to the track).
int sliderPosToValue(Node *block, int length, int position);
// The value inside the bounds becomes the current value and the output; a
// run takes it at once. 0.
int setSliderValue(Node *block, double value);
// Sets the scroll position (0 to 1000); with setValue the value follows,
// with redraw the value line of the block window is repainted.
void setSliderScrollPos(Node *block, int position, int setValue, int redraw);
// The last scroll position set for the block.
int getSliderScrollPos(Node *block);
// The current value clamped and stored, the bounds refreshed, the scroll
// position from the value.
void syncSliderFromParams(Node *block);
// The printed track: a line on top, the rail at mid height, the thumb.
void drawSlider(tn::ui::DrawContext *dc, Node *block, const RECT &rect);
void drawSliderThumb(tn::ui::DrawContext *dc, Node *block, const RECT &rect);
// The text of parameter field n (0 current value, 1 upper, 2 lower, 3
// increment, 4 percent flag), or parameter n + 1 formatted; empty beyond.
std::string getSliderParamText(Node *block, int n);

// What the Slider Parameters dialog shows and gives back.
struct SliderParamValues {
    std::string value;
    std::string upper;
    std::string lower;
    double increment = 1;
    bool percent = true;
    std::string name;
};
SliderParamValues getSliderParamValues(Node *block);
// The OK of the dialog: rename and resize, the parameter text of the five
// fields, the three values evaluated, a lower bound not below the upper one
// made upper - 1, the value clamped; a run takes it at once.
void applySliderParamValues(Node *block, const SliderParamValues &values);
// The Slider Parameters dialog ("#1597") on the block; its result.
int editSliderParameters(Node *block);
// Gives the block windows the slider operations (where none are set).
void installSliderTrackHooks();

// Control ids of the Slider Parameters template.
enum : int {
    IDC_SLIDER_VALUE = 1000,
    IDC_SLIDER_UPPER = 1001,
    IDC_SLIDER_LOWER = 1002,
    IDC_SLIDER_INCREMENT = 1003,
    IDC_SLIDER_PERCENT = 1617,
    IDC_SLIDER_NAME = 1004,
    IDC_SLIDER_HELP = 3,
};
extern const char *const kSliderParamTemplate; // "#1597"
// The increments the dialog takes.
constexpr double kSliderIncrementMin = 1e-300;
constexpr double kSliderIncrementMax = 1e300;
