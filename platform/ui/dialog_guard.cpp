#include "platform/ui/dialog_guard.h"

#include <utility>

namespace tn::ui {

namespace {
ModalLoopGuard *innermost = nullptr;
}

ModalLoopGuard::ModalLoopGuard(std::function<void()> close)
    : close_(std::move(close)), outer_(innermost) {
    innermost = this;
}

ModalLoopGuard::~ModalLoopGuard() { innermost = outer_; }

void ModalLoopGuard::rethrow() {
    if (!kept_) return;
    std::exception_ptr kept = std::exchange(kept_, nullptr);
    std::rethrow_exception(kept);
}

bool keepHandlerException() {
    ModalLoopGuard *guard = innermost;
    if (!guard) return false;
    // The first one counts: what follows while the dialog closes is its echo.
    if (!guard->kept_) {
        guard->kept_ = std::current_exception();
        if (guard->close_) guard->close_();
    }
    return true;
}

} // namespace tn::ui
