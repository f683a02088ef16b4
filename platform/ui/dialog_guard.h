// An exception cannot cross Qt's event loop. While a dialog runs modally,
// an exception that leaves one of its handlers is kept, the dialog is
// closed, and the run throws it again once its loop has returned, where
// the code that opened the dialog can handle it.
#pragma once

#include <exception>
#include <functional>

namespace tn::ui {

class ModalLoopGuard {
  public:
    // close ends the dialog's loop.
    explicit ModalLoopGuard(std::function<void()> close);
    ~ModalLoopGuard();
    ModalLoopGuard(const ModalLoopGuard &) = delete;
    ModalLoopGuard &operator=(const ModalLoopGuard &) = delete;
    // After the loop: throws what a handler left, if anything.
    void rethrow();

  private:
    friend bool keepHandlerException();
    std::function<void()> close_;
    std::exception_ptr kept_;
    ModalLoopGuard *outer_;
};

// Inside a catch block of a handler: hands the exception being handled to
// the innermost guarded loop and closes its dialog. False when no guarded
// loop runs; the caller then throws it on.
bool keepHandlerException();

// Runs a handler of a dialog; what it throws goes to the guarded loop.
template <class F> void runDialogHandler(F &&handler) {
    try {
        handler();
    } catch (...) {
        if (!keepHandlerException()) throw;
    }
}

} // namespace tn::ui
