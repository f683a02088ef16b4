/*
 * Keeps each running timer as a QTimer in a map under its id, so a timer lives from setThreadTimer
 * until killThreadTimer erases its entry.
 */
#include "platform/ui/ui_timer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <map>
#include <memory>

namespace tn::ui {
namespace {

std::map<uintptr_t, std::unique_ptr<QTimer>> &timers() {
    static std::map<uintptr_t, std::unique_ptr<QTimer>> map;
    return map;
}

// Starts at 1 because 0 reports a failed start.
uintptr_t nextId = 1;

}  // namespace

uintptr_t setThreadTimer(unsigned periodMs, TimerProc proc) {
    if (!proc || !QCoreApplication::instance()) return 0;
    uintptr_t id = nextId++;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(int(periodMs));
    QObject::connect(timer.get(), &QTimer::timeout, [id, proc] {
        proc(id, uint64_t(QDeadlineTimer::current().deadline()));
    });
    timer->start();
    // The map takes over ownership; without it the QTimer would be deleted on return.
    timers()[id] = std::move(timer);
    return id;
}

bool killThreadTimer(uintptr_t id) { return timers().erase(id) > 0; }

bool isThreadTimerActive(uintptr_t id) {
    auto it = timers().find(id);
    return it != timers().end() && it->second->isActive();
}

}  // namespace tn::ui
