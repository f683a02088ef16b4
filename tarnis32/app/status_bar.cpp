/*
 * Passes status texts and progress to the main frame's widgets, and leaves them alone while there
 * is no frame. The progress functions share one ProgressCounter, so a new startProgress replaces
 * the progress under way.
 */
#include "status_bar.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/status_texts.h"

#include <QProgressBar>
#include <QStatusBar>

namespace {
ProgressCounter counter;
}

ProgressCounter &statusProgress() {
    return counter;
}

void updateStatusPane(int paneId) {
    CMainFrame *frame = getMainFrame();
    // Indicator texts are skipped while the progress bar is showing or no diagram frame is active.
    if (!frame || !frame->progressBar()->isHidden() || !frame->activeDiagramFrame()) return;
    frame->setStatusPaneText(paneId, getStatusPaneText(paneId));
}

void statusMsg(const char *text) {
    if (CMainFrame *frame = getMainFrame()) frame->setStatusPaneText(0, text);
}

void redrawStatusBar() {
    if (CMainFrame *frame = getMainFrame()) frame->statusBar()->repaint();
}

void startProgress(int64_t total, const char *text) {
    // The counter starts even without a frame, whereas updateProgress returns early in that case
    // and leaves it unchanged.
    counter.start(total);
    CMainFrame *frame = getMainFrame();
    if (!frame) return;
    frame->showStatusPanes(0);
    frame->setStatusPaneText(0, " ");
    frame->setStatusPaneText(0, text ? text : "");
    QProgressBar *bar = frame->progressBar();
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
}

int updateProgress(int64_t count) {
    CMainFrame *frame = getMainFrame();
    if (!frame) return 0;
    bool reached = false;
    int percent = counter.update(count, &reached);
    if (!percent) return 0;
    // A count beyond the total gives more than 100; the bar is capped, the returned percentage is
    // not.
    frame->progressBar()->setValue(percent > 100 ? 100 : percent);
    if (reached) frame->showStatusPanes(1);
    return percent;
}

void extendProgressTotal(int64_t n) {
    counter.extendTotal(n);
}

void showProgressBar(bool show) {
    if (CMainFrame *frame = getMainFrame()) frame->progressBar()->setVisible(show);
}
