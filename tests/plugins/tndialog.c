/* A test plug-in dialog: its own record and binding table in its own data,
   bound through the host's exported field binding. */
#include "tnuser.h"

#include <stddef.h>

TNX_DECLARE_INTERFACE_VERSION;

typedef struct GainSetup {
    double gain;
    int32_t taps;
    uint8_t limit;
    char label[16];
} GainSetup;

TNAPI GainSetup tndialogSetup = {2.5, 4, 1, "first"};

static const DlgFieldDesc fields[] = {
    {DLG_FIELD_DOUBLE, {0}, 1000, offsetof(GainSetup, gain), 0},
    {DLG_FIELD_UINT, {0}, 1001, offsetof(GainSetup, taps), 0},
    {DLG_FIELD_CHECK, {0}, 1002, offsetof(GainSetup, limit), 0},
    {DLG_FIELD_TEXT, {0}, 1003, offsetof(GainSetup, label), sizeof(((GainSetup *)0)->label)},
    {0, {0}, 0, 0, 0},
};

/* The dialog procedure: fields in on WM_INITDIALOG, out on OK; a refused
   field keeps the dialog open. */
TNAPI intptr_t tndialogProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) {
        setDlgFields(dialog, fields, &tndialogSetup);
        return 1;
    }
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDOK) {
        if (getDlgFields(dialog, fields, &tndialogSetup) == 0) endDlg(dialog, IDOK);
        return 1;
    }
    if (message == WM_COMMAND && TN_LOWORD(wParam) == IDCANCEL) {
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    return 0;
}
