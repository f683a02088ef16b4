// The Edit commands of the diagram view that change the diagram through
// the journal and the clipboard: Undo and Redo, Cut, Copy, Paste, Delete,
// the flips and File Add, with the states that guard them; and the view's
// placement of pasted, copied and added blocks.
#pragma once

#include "tnuser.h"

class CTarnisvcView;
class QPoint;

enum : int {
    ID_EDIT_CLEAR = 57632,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_PASTE_LINK = 57638,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_EDIT_FLIP_VERTICAL = 127,
    ID_EDIT_FLIP_HORIZONTAL = 205,
    ID_CLOSE_VIEW = 105,
};

bool isEditCommand(int id);
// 1 enabled, 0 greyed, -1 when id is none of these.
int editCommandState(int id);
// 1 checked, 0 not, -1 when the command shows no check.
int editCommandChecked(int id);
// Carries the command out on the active diagram; 1 when it was one.
int runEditCommand(int id);
// The Undo and Redo items name the action they undo or redo.
void refreshUndoMenuTexts();

// Paste: the clipboard's diagram text (or the blocks already in the block
// clipboard) follows the mouse as an outline until a click places it.
// False when there is nothing to paste.
bool beginPastePlacement(CTarnisvcView *view);
// The blocks just added (the new-nodes list) follow the mouse the same way.
void beginAddedBlocksPlacement(CTarnisvcView *view);
// File Add: the diagram file's blocks join the current level and follow
// the mouse until placed. Without a path, or when the file is not there,
// the Add File dialog asks for one. 1 when blocks were added.
int addDiagramFile(const char *path);

// The view's placement clicks and the copy drag reach the model through
// these; called once at start-up.
void installEditCommandHooks();
