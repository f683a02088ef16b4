// The alignment commands of the view (Edit > Align and the selection
// menu), Select All, Move To Front and Back of the menus, and the two
// block context menus.
#pragma once

#include "tnuser.h"

#include <QPoint>

enum : int {
    ID_ALIGN_LEFT = 641,
    ID_ALIGN_RIGHT = 642,
    ID_ALIGN_STACK = 643,
    ID_ALIGN_TOP = 644,
    ID_ALIGN_INPUTS = 645,
    ID_ALIGN_OUTPUTS = 646,
    ID_MENU_MOVE_TO_FRONT = 660,
    ID_MENU_MOVE_TO_BACK = 661,
    ID_SELECT_ALL = 57642,
};

bool isAlignmentCommand(int id);
// Whether the command is offered: the alignments only with a selection.
bool alignmentCommandEnabled(int id);
// Carries the command out; 1 when it was one of these.
int alignmentCommand(int id);

void alignSelectionLeft();
void alignSelectionRight();
void alignSelectionTop();
void stackSelection();
void alignSelectionInputs();
// Passes (at most 10) until nothing moves; the number of passes made.
int alignSelectionOutputs();
void selectAllBlocks();

// The selection menu (484) and the bezel menu (485) at a canvas point; the
// chosen command goes to the main frame.
void showSelectionMenu(Node *node, const QPoint &canvasPoint);
void showBezelMenu(Node *node, const QPoint &canvasPoint);
void installBlockMenus();
