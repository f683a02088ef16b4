/*
 * Connects the engine's request hooks to the program's own functions. The two local adapters look
 * up the main frame at each call instead of keeping a pointer, so the hooks hold no frame of their
 * own.
 */
#include "tarnis32/app/program_requests.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/model/expression_scope.h"

#include "platform/ui/window_registry.h"

namespace {

// Plug-ins get the frame as a window of the registry, registered on first use.
TnWindow mainWindowHandle() {
    CMainFrame *frame = getMainFrame();
    if (!frame) return nullptr;
    // A handle the frame already has is reused, so repeated requests do not attach it again.
    if (TnWindow handle = tn::ui::windowHandle(frame)) return handle;
    return tn::ui::attachWindow(frame, "TarnisMainFrame", nullptr);
}

void showRequestedHelp(intptr_t command, intptr_t data) {
    showHelp(getMainFrame(), int(command), uintptr_t(data));
}

} // namespace

void installProgramRequestHooks() {
    RequestHooks &hooks = requestHooks();
    hooks.getMainWindow = mainWindowHandle;
    hooks.setExpressionBlock = setExpressionNode;
    hooks.showHelp = showRequestedHelp;
}
