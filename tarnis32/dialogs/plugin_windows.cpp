// The window services of tnwindows.h for plug-ins with windows of their own.
#include "tnwindows.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include <cstdio>

namespace {

// The Save dialogs of plug-ins remember their own folder.
constexpr int kPluginSaveSlot = 40;

// A widget that already has a handle keeps it, so repeated calls for one widget agree; className
// counts only when a new handle is attached.
TnWindow handleOf(QWidget *widget, const char *className) {
    if (!widget) return nullptr;
    if (TnWindow handle = tn::ui::windowHandle(widget)) return handle;
    return tn::ui::attachWindow(widget, className, nullptr);
}

} // namespace

// With no active diagram frame the main frame stands in for it, so null comes back only when there
// is no main frame or no handle for the widget.
extern "C" TnWindow tnActiveDiagramWindow(void) {
    CMainFrame *frame = getMainFrame();
    if (!frame) return nullptr;
    // Named as the frame names it when it tells the add-ons of a change.
    if (QMdiSubWindow *diagram = frame->activeDiagramFrame()) return handleOf(diagram, "TarnisDiagramFrame");
    return handleOf(frame, "TarnisMainFrame");
}

extern "C" void *tnWindowWidget(TnWindow window) {
    return window && tn::ui::isWindow(window) ? tn::ui::windowWidget(window) : nullptr;
}

// The pointer must have started out as a QWidget pointer, because a cast from void adjusts
// nothing.
extern "C" TnWindow tnWidgetWindow(void *widget) {
    return handleOf(static_cast<QWidget *>(widget), "PluginWindow");
}

extern "C" TnWindow tnParentWindow(TnWindow window) {
    return window && tn::ui::isWindow(window) ? tn::ui::getParentWindow(window) : nullptr;
}

extern "C" Node *tnWindowBlock(TnWindow window) {
    if (!window || !tn::ui::isWindow(window)) return nullptr;
    if (Node *node = getWindowNode(window)) return node;
    // A plug-in block's own window is known by its block only.
    struct Search {
        TnWindow window;
        Node *found;
    } search{window, nullptr};
    // The callback captures nothing, so the handle sought and the result travel through the data
    // pointer.
    iterateAllNodes(
        [](Node *node, void *data) {
            auto *s = static_cast<Search *>(data);
            // typeRecord is read as a PluginBlockRecord only for KIND_USER_DLL, since the cast is
            // unchecked and the kind alone tells the record's layout.
            auto *plugin = node->kind == KIND_USER_DLL ? static_cast<PluginBlockRecord *>(node->typeRecord) : nullptr;
            if (node->window == s->window || (plugin && plugin->window == s->window)) s->found = node;
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

extern "C" int tnSaveFileDialog(const char *title, const char *filter, const char *defaultExtension,
                                char *out, int size) {
    if (!out || size < 1) return 0;
    // The buffer is emptied first, so a cancelled dialog leaves an empty string.
    out[0] = 0;
    if (!openFileDlg(kPluginSaveSlot, nullptr, filter ? filter : "", defaultExtension, title, 0,
                     OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY))
        return 0;
    // A long path is cut to size - 1 characters: with size 5, "/a/b.txt" arrives as "/a/b" and the
    // result is still 1.
    std::snprintf(out, size_t(size), "%s", getFileDlgPath());
    return out[0] != 0;
}
