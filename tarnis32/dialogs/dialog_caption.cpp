// The caption of a running dialog, for plug-ins that reuse one template
// under several titles.
#include "tnanalyze.h"

#include "platform/ui/dlg_handle.h"

extern "C" void tnSetDlgCaption(TnWindow dialog, const char *text) {
    if (tn::ui::DlgHandle *handle = tn::ui::findDlgHandle(dialog)) handle->setCaption(text ? text : "");
}
