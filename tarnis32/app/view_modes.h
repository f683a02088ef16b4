// The view's modes and diagram commands: the "viewMode" toggles, display
// mode, tags, zoom, Reset, Clear Errors, Explode Compound and Web Updates.
#pragma once

#include <Qt>

#include <string>
#include <vector>

bool isViewModeCommand(int id);
// The four "viewMode" toggles (238, 115, 123, 124).
bool isViewModeToggle(int id);
// Carries one out; 1 when it was one of these.
int runViewModeCommand(int id);
// Checked state: 0 or 1, -1 for a command that is not checked.
int viewModeChecked(int id);
// Enabled state with an active diagram: 0 or 1, -1 without a rule.
int viewModeState(int id);

// Flips a bit of the view-mode byte and writes "viewMode" at once, keeping
// the bits that other parts own.
void toggleViewModeBit(int bit);

// How Web Updates starts the browser (tests replace it): the program and
// its argument vector; the process id, -1 when it could not start.
using ProgramStarter = int (*)(const std::string &program, const std::vector<std::string> &args);
void setWebUpdatesStarter(ProgramStarter starter);

// Keyboard control of the mouse cursor: a fresh press of an arrow key
// steps 1 pixel, each auto-repeat 2 more, up to 40. The step to use now.
int nextCursorStep(bool autoRepeat);
// The view's key handling: arrows move the cursor, Enter presses the left
// button where it stands. True when the key was one of those.
bool handleViewKey(int key, bool autoRepeat, Qt::KeyboardModifiers modifiers);
