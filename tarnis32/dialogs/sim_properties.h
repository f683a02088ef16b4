// The "Simulation Properties" sheet: the active diagram's run settings
// (range, integration method, implicit solver, preferences) and the default
// profile of new diagrams, on five pages.
#pragma once

#include <string>

namespace tn::ui {
class PropertyPage;
}

// The shown step of a step in seconds: unit 0 (seconds) gives the value
// with the label "Time Step:", units 1 to 3 (hertz, kilohertz, megahertz)
// its frequency with "Frequency:" (0 is taken as 1 first); any other unit
// gives 1 and leaves the label. Its own inverse.
double convertStepUnit(double value, int unit, std::string *label);

// The step unit of the sheets: AppOptions bits 15 to 18.
int stepUnit();
void setStepUnit(int unit);

// Opens the sheet on the active diagram, on the page it showed when last
// confirmed; IDOK when confirmed (the values are then in place), else
// IDCANCEL.
int runSimPropertiesSheet();
// The page the sheet opens on next (0 to 4).
int selectedSimPropPage();
void setSelectedSimPropPage(int page);
// While the sheet is open: its page n (0 to 4), else null (tests).
tn::ui::PropertyPage *simPropertiesPage(int n);
