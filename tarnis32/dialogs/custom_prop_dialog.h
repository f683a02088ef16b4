// "Custom Properties", the dialog laid out at run time: a dialogTable
// block's row chooser (its table's columns as fields) and the parameter
// panel of a compound made from the dialogConstant blocks inside it; and
// the dialogTable block's "Dialog Table Properties".
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

// A compound's panel: its dialogConstant blocks as controls; on OK their
// values are stored, each block runs once and so does the main list. The
// dialog's result (IDOK or IDCANCEL).
int runCustomPropDlg(Node *compound);
// The dialogTable block's in-place editors: its table's row chooser (the
// Dialog Table Properties dialog when it names no file or the file is
// missing), and the Dialog Table Properties dialog itself. Their results.
int runDialogTable(Node *block);
int editDialogTableProperties(Node *block);

// The dialogConstant blocks a compound's panel shows, top to bottom: those
// inside a nested compound with a panel of its own stay with that one.
std::vector<Node *> collectDialogConstants(Node *compound);
// A name as a dialog title shows it: without directory and ".bmp", runs of
// blanks as one, at most 25 characters.
std::string dialogDisplayName(const char *name);

// One laid-out control of the panel, in dialog units.
struct CustomControlBox {
    int labelX, labelY, labelW, fieldX, fieldY, fieldW, checkW;
};
// The layout: the dialog's size, its OK and Cancel place, and a box per
// control (two columns when one column would be taller than wide).
struct CustomLayout {
    int width = 128, height = 45;
    int okX = 8, okY = 27, cancelX = 78;
    int columns = 1;
    std::vector<CustomControlBox> boxes;
};
// kinds: 0 number, 1 check box, 2 list, 3 text; widths in dialog units of
// each label (with its colon), each check box's text and each list's widest
// item; titleWidth the title's.
CustomLayout layoutCustomControls(const std::vector<int> &kinds, const std::vector<int> &labelWidths,
                                  const std::vector<int> &textWidths, int titleWidth, int scrollWidth);

void registerDialogTableDialogs();
