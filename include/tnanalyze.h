/*
 * tnanalyze.h - what the host offers the frequency-analysis add-on beyond
 * tnuser.h: a menu layer over the main frame, the ini profile, the
 * linearization sub-graph, output cells, tab highlighting and the numeric
 * routines of the host's matrix library.
 *
 * Plain C; the add-on finds these in the program when it is loaded.
 */
#ifndef TNANALYZE_H
#define TNANALYZE_H

#include "tnuser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Menus of the main frame (opaque handles) ---- */
typedef struct TnMenuRec *TnMenu;
/* A new popup menu, not yet in any bar. */
TNAPI TnMenu tnCreatePopupMenu(void);
/* Appends a plain string item; '&' marks the mnemonic. 1 when appended. */
TNAPI int tnAppendMenuString(TnMenu menu, int id, const char *text);
/* Inserts the popup into the frame's menu bar at that position (0 is the
   first menu; past the end appends). 1 when inserted. */
TNAPI int tnInsertMenuPopup(TnWindow frame, int position, TnMenu popup, const char *text);
/* Sets or clears the check mark of item id; the previous state, or -1 when
   the menu has no such item. */
TNAPI int tnCheckMenuItem(TnMenu menu, int id, int check);
/* Shows the menu bar's present state. */
TNAPI void tnDrawMenuBar(TnWindow frame);
/* Sends a menu command to the frame, as a click on its item would. */
TNAPI void tnSendFrameCommand(TnWindow frame, int id);

/* ---- The program's ini profile ("tarnis.ini", section "Tarnis") ---- */
/* The key's text into out (at most size - 1 characters); 0 when missing. */
TNAPI int tnReadIniString(const char *key, char *out, int size);
TNAPI int tnWriteIniString(const char *key, const char *text);

/* ---- Linearization ---- */
/* The marked blocks in execution order (inputs bound), each after the
   unmarked conversion blocks feeding it; the length of out. */
TNAPI int tnCreateExecutionOrderSubGraph(List *out);
/* The value cell of output n (from 1) of a block. */
TNAPI SIGNAL *tnGetOutputSignal(Node *block, int n);
/* Sets or clears a tab's highlight and repaints it. */
TNAPI void tnHighlightWart(Wart *wart, int on);
/* The tab's highlight. */
TNAPI int tnIsWartHighlighted(const Wart *wart);

/* A running dialog's caption. */
TNAPI void tnSetDlgCaption(TnWindow dialog, const char *text);

/* The wait cursor on or off. */
TNAPI void setWaitCursor(int wait);

/* ---- Numbers ---- */
/* The n eigenvalues of the n x n matrix h as (real, imaginary) pairs
   (balancing, Hessenberg reduction, QR iteration); h is left as it is. */
TNAPI void tnMatEigenvalues(double *roots, const MATRIX *h, int n);
/* Inverts the n x n matrix a in place; 0 on success, 1 when singular. */
TNAPI int tnMatInverse(MATRIX *a);

#ifdef __cplusplus
}
#endif

#endif
