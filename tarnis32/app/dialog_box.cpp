#include "tarnis32/app/dialog_box.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/text_helpers.h"

#include <cerrno>
#include <exception>

const char *const kDialogOopsFormat =
    "Oops, unexpected condition! (error = %d).\nPlease save your work and restart.";

extern "C" int dBox(const char *templateName, TnDialogProc proc) {
    errno = 0;
    int result = 0;
    bool unexpected = false;
    int systemError = 0;
    {
        // Held for the dialog only: left armed, a later panic outside any
        // command would throw with nobody to catch it.
        CommandFrame busy;
        try {
            result = int(runModalDialog(templateName, proc, 0));
        } catch (const RunAbort &) {
            result = 0;
        } catch (const std::exception &) {
            result = 0;
        } catch (...) {
            unexpected = true;
            systemError = errno;
            result = 0;
        }
    }
    if (unexpected) {
        // Abort on this box panics; the caller may be a plug-in, so the
        // unwinding stops here.
        try {
            debMsg(kDialogOopsFormat, systemError);
        } catch (...) {
        }
    }
    return result;
}
