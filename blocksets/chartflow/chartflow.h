// The Chartflow library's entry points: the library's own and those of its
// one block, the state chart (export base stateChart).
#pragma once

#include "tnuser.h"

#include <string>

extern "C" {
TNAPI int32_t tnxInit(void);
TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t b);
TNAPI intptr_t aboutEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);

TNAPI void stateChart(void *params, void *inputs, void *outputs);
TNAPI int32_t stateChartPA(int16_t *slot);
TNAPI void stateChartPI(void *params);
TNAPI int32_t stateChartSS(void *params, int32_t *runCount);
TNAPI int32_t stateChartSE(void *params, int32_t *runCount);
TNAPI void stateChartIC(void *params, void *inputs, void *outputs);
TNAPI int32_t stateChartPC(void *params, intptr_t window);
TNAPI intptr_t stateChartEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
}

// The rule editor on text: true when it was closed with OK, text then
// holding the rows as edited. Null in builds without the editor.
using ChartRuleEditor = bool (*)(std::string *text);
void setChartRuleEditor(ChartRuleEditor editor);
