// The status bar of the main frame as the rest of the program drives it:
// single panes, the message line and the progress form.
#pragma once
#include <cstdint>

// Sets one indicator pane's text while the bar shows its normal panes.
void updateStatusPane(int paneId);
// Shows text in the message pane (pane 0).
void statusMsg(const char *text);
// Repaints the status bar at once.
void redrawStatusBar();

// The progress form: the bar switches to the message pane and the progress
// control; reaching the total switches it back.
void startProgress(int64_t total, const char *text);
// The percentage shown, 0 when nothing changed.
int updateProgress(int64_t count);
void extendProgressTotal(int64_t n);
void showProgressBar(bool show);
// The progress arithmetic in use (for inspection).
struct ProgressCounter &statusProgress();
