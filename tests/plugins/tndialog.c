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

/* The same dialog as a template of the plug-in's own. */
static const DlgControlDesc ownControls[] = {
    {-1, DLG_CTL_STATIC, "Gain:", 4, 4, 40, 10, 0},
    {1000, DLG_CTL_EDIT, "", 50, 4, 60, 12, 0},
    {1001, DLG_CTL_EDIT, "", 50, 18, 60, 12, 0},
    {1002, DLG_CTL_CHECKBOX, "Limit", 4, 32, 60, 10, 0},
    {1003, DLG_CTL_EDIT, "", 50, 44, 60, 12, 0},
    {IDOK, DLG_CTL_BUTTON, "OK", 4, 62, 40, 14, DLG_STYLE_DEFAULT},
    {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 50, 62, 40, 14, 0},
};

static int ownBlockDialog(Node *node, int fromCommand) {
    (void)node;
    (void)fromCommand;
    return dBox("PLUGIN_OWN", tndialogProc);
}

/* Registers the template and, for blocks of typeCode, the dialog that runs it. */
TNAPI int tndialogRegister(int typeCode) {
    int ok = registerDlgTemplate("PLUGIN_OWN", 0, "Gain Setup", 120, 80, ownControls,
                                 (int)(sizeof ownControls / sizeof ownControls[0]));
    registerBlockDlg(typeCode, ownBlockDialog);
    return ok;
}

/* A template whose two edits share one id. */
TNAPI int tndialogRegisterClash(void) {
    static const DlgControlDesc clash[] = {
        {1000, DLG_CTL_EDIT, "", 4, 4, 40, 12, 0},
        {1000, DLG_CTL_EDIT, "", 4, 20, 40, 12, 0},
    };
    return registerDlgTemplate("PLUGIN_CLASH", 0, "", 60, 40, clash, 2);
}
