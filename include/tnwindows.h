/*
 * tnwindows.h - what the host offers plug-ins that put windows of their own
 * over a diagram: the window handles of the registry as Qt widgets, the
 * diagram frame that is active, the block a window belongs to and the
 * program's Save dialog.
 *
 * Plain C; the plug-in finds these in the program when it is loaded.
 */
#ifndef TNWINDOWS_H
#define TNWINDOWS_H

#include "tnuser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The active diagram frame's window, the one TSE_VIEW_CHANGED names; the
   main frame's before any diagram frame exists; null without a main frame. */
TNAPI TnWindow tnActiveDiagramWindow(void);
/* The window's QWidget (as void *), or null for a handle that is not live. */
TNAPI void *tnWindowWidget(TnWindow window);
/* The registered window of a widget (registered on first use), or null. */
TNAPI TnWindow tnWidgetWindow(void *widget);
/* The parent window, or null. */
TNAPI TnWindow tnParentWindow(TnWindow window);
/* The block whose window it is, or null. */
TNAPI Node *tnWindowBlock(TnWindow window);
/* The program's Save dialog: filter as "description|pattern|...". 1 with
   the chosen path in out (at most size - 1 characters), 0 when cancelled. */
TNAPI int tnSaveFileDialog(const char *title, const char *filter, const char *defaultExtension,
                           char *out, int size);

#ifdef __cplusplus
}
#endif

#endif /* TNWINDOWS_H */
