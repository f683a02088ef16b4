// The view's command states: which Simulate and editing commands are
// offered while a run goes on, in display mode or on a read-only level, and
// the commands the view carries out itself.
#pragma once

// Enabled state of a command with an active diagram: 0 or 1, or -1 when the
// view has no rule for it.
int viewCommandState(int id);
// Checked state of a view command: 0 or 1, -1 when it is not checked.
int viewCommandChecked(int id);
// Commands the view carries out itself (Create Compound Block); the frame
// lists them among its handled ones.
bool isViewOwnCommand(int id);
// Carries one out in the guarded frame; 1 when it was the view's.
int runViewOwnCommand(int id);
// Refreshes the editing commands after a change of the selection or of the
// run state: nothing without an active diagram, without an Edit menu or
// while a diagram is being read.
void updateEditMenu();

// Go, Continue and Single Step from the view: the run happens inside the
// command while the pump keeps the windows answering. Go greys the other
// diagrams' frames for the run and gives them back however it ends; with the
// OPT flag it runs the optimizer. 0 when a run is active already.
int runFromView(int id);

// What the view's runs need of other parts of the program; unset entries
// are not available in this version.
struct ViewRunHooks {
    // Runs the optimizer over the active diagram (Go with the OPT flag).
    void (*runOptimization)() = nullptr;
};
ViewRunHooks &viewRunHooks();
