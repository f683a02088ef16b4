/*
 * Handles pending events once while a filter on the application sees them before their receivers
 * do; pumpPendingEvents installs the filter, removes it again and returns what it counted and took
 * out.
 */
#include "platform/ui/pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

namespace tn::ui {
namespace {

class StopFilter : public QObject {
  public:
    // A handler run by the pump may delete the target; the pointer then turns null and the key
    // test is skipped.
    QPointer<QObject> target;
    PumpResult result{0, false, false};

    bool eventFilter(QObject *receiver, QEvent *event) override {
        if (event->type() == QEvent::Quit && receiver == QCoreApplication::instance()) {
            result.quitRequested = true;
            return true;
        }
        if (event->type() == QEvent::KeyPress && target && receiver == target) {
            auto *key = static_cast<QKeyEvent *>(event);
            bool alt = key->modifiers() & Qt::AltModifier;
            if ((key->key() == Qt::Key_F4 && !alt) || key->key() == Qt::Key_F5) {
                result.stopKey = true;
                return true;
            }
        }
        ++result.dispatched;
        return false;
    }
};

}  // namespace

PumpResult pumpPendingEvents(QObject *stopKeyTarget) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return {0, false, false};
    StopFilter filter;
    filter.target = stopKeyTarget;
    app->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&filter);
    // Posted only once the filter is off; a request posted from inside the filter could be caught
    // and consumed again.
    if (filter.result.quitRequested) postQuitRequest();
    return filter.result;
}

void postQuitRequest() {
    if (QCoreApplication *app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
}

}  // namespace tn::ui
