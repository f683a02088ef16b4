// The Window menu's list of open diagram windows: after a separator, one
// numbered item per window ("&1 pump.tnx"), the active one checked;
// choosing an item brings its window up.
#pragma once

class QMenu;

// Rewrites the list at the end of the Window popup.
void showOpenWindows(QMenu *window);
