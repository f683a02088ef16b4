// The Find and Replace dialogs (modeless, owned by the main window), the
// rename dialogs of blocks, the variable-name dialogs and Find Block by ID.
#pragma once

#include "tnuser.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>

namespace tn::ui {
class DlgHandle;
}

// Control ids of the Find dialog (template 1594) and of the Replace dialog.
enum {
    IDC_FIND_TEXT = 1152,
    IDC_REPLACE_TEXT = 1153,
    IDC_WHOLE_WORD = 1040,
    IDC_MATCH_CASE = 1041,
    IDC_VARIABLES_ONLY = 1042,
    IDC_DEFINITIONS_ONLY = 1043,
    IDC_BLOCK_TYPE = 1044,
    IDC_REPLACE = 1024,
    IDC_REPLACE_ALL = 1025,
    IDC_FIND_HELP = 9,
};

// The dialog procedures, for tests and pictures that run them on a dialog
// of their own.
intptr_t findDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t replaceDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam);

// The frame's commands: Find (251), Replace (57641) and Find Block (252).
int findFrameCommand(int id);
// The open Find or Replace dialog, else null.
tn::ui::DlgHandle *openFindDialog();
// Forgets the search and closes an open Find or Replace dialog (a new
// diagram starts).
void closeFindDlg();

// Fills a dialog's combo with the variable-name list in its order.
void fillVarNameCombo(tn::ui::DlgHandle &dialog, int comboId);
// Removes trailing blanks and tabs in place.
void trimTrailingBlanks(char *text);
void trimTrailingBlanks(std::string &text);

// Renames a block in the dialog of its type: 1 when renamed, 0 when
// cancelled or refused ("Cannot rename that block.").
int renameBlock(Node *block);
// The plain rename dialog ("BitmapRenameBlock") on a name buffer of 257
// bytes: 1 on OK.
int runRenameDialog(const char *label, char *name);

// The right click on a variable block: "Set Variable Name" with Find Def
// and Find Ref. 1 when the name was set.
int editVariableName(Node *variable);
// Where a window of that size opened at a point goes so that it stays
// inside the available area: shifted left and up as far as needed.
QPoint placeInside(QPoint at, QSize size, const QRect &available);
// Find Block by ID: asks for an id and shows that block.
void gotoBlockById();
