// The texts of the status bar's indicator panes and the arithmetic of its
// progress bar (the frame owns the widgets, status_bar.h drives them).
#pragma once
#include <cstdint>

// The pane ids whose texts getStatusPaneText computes, in the order the
// whole bar is refreshed.
extern const int statusTextPanes[8];

// The text of one indicator pane from the active diagram's state, in one
// shared buffer that the next call overwrites; an unknown id leaves the
// buffer as it was.
const char *getStatusPaneText(int paneId);

// The implicit solver pane's name of a solver selection (0 none, 1 "FP",
// 2 "NR", 3 "USER"); empty for any other.
const char *implicitSolverName(int selection);

// Percentages of a progress against a total, in 64 bits so that large
// counts do not overflow count x 100.
struct ProgressCounter {
    int64_t total = 0;
    int lastPercent = 0;

    void start(int64_t newTotal);
    // The percentage to show, 0 when nothing changes (a total of 0, or the
    // same percentage again). *reached is set when count has reached the
    // total: the caller restores the normal panes; the total is then raised
    // by a tenth so later counts keep moving the hidden bar.
    int update(int64_t count, bool *reached);
    void extendTotal(int64_t n);
};
