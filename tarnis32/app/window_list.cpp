/*
 * Rebuilds the tail of a menu on each call: actions carrying a marker property are removed, then a
 * separator and one action per MDI subwindow are added with the same mark. The mark leaves the
 * menu's other entries alone and lets a repeated call replace the list instead of doubling it.
 */
#include "tarnis32/app/window_list.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/main_frame.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

namespace {
constexpr char kWindowListProperty[] = "openWindow";
} // namespace

void showOpenWindows(QMenu *window) {
    if (!window) return;
    for (QAction *action : window->actions())
        if (action->property(kWindowListProperty).toBool()) {
            window->removeAction(action);
            action->deleteLater();
        }
    CMainFrame *frame = getMainFrame();
    QMdiArea *area = frame ? frame->mdiArea() : nullptr;
    if (!area) return;
    const QList<QMdiSubWindow *> windows = area->subWindowList();
    if (windows.isEmpty()) return;
    QAction *separator = window->addSeparator();
    separator->setProperty(kWindowListProperty, true);
    QMdiSubWindow *active = area->activeSubWindow();
    for (int i = 0; i < windows.size(); ++i) {
        // Becomes null when the window is destroyed, so an item still in the menu then does
        // nothing.
        QPointer<QMdiSubWindow> sub = windows[i];
        QString title = sub->windowTitle().replace(QLatin1String("[*]"), QString());
        // Only 1 to 9 get a mnemonic, which is a single character; the tenth item reads "10
        // title".
        QString text = i < 9 ? QString("&%1 %2").arg(i + 1).arg(title) : QString("%1 %2").arg(i + 1).arg(title);
        QAction *action = window->addAction(text);
        action->setProperty(kWindowListProperty, true);
        action->setCheckable(true);
        action->setChecked(sub == active);
        QObject::connect(action, &QAction::triggered, frame, [sub] {
            if (!sub) return;
            if (sub->isMinimized()) sub->showNormal();
            if (auto *diagram = qobject_cast<CChildFrame *>(sub.data()))
                diagram->activateFrame(-1);
            else if (QMdiArea *mdi = sub->mdiArea())
                mdi->setActiveSubWindow(sub);
        });
    }
}
