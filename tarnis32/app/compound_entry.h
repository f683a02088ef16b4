// Entering compounds and the editor's small canvas helpers: the password
// check of locked compounds, the state a shown compound brings with it, the
// flip of a block's sides, boundary variables, animation homes, the cached
// drawing context and menu helpers.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <string>
#include <vector>

class QMenuBar;

// A compound whose Locked bit is set and that was not unlocked since it
// was read.
bool isCompoundLockedNode(const Node *block);
// Asks for the compound's password: 1 when the right one was typed (the
// compound stays unlocked), else 0 ("Wrong Password" for a wrong one).
int unlockCompound(Node *compound);

// Shows a compound's level on the canvas (an embedded diagram block: its
// inner compound). Non-zero when the compound was entered; 0 for a block
// that is no compound, one already open, or a locked one left locked.
int enterCompound(Node *block);
// The compound's scroll position, read-only state and display mode; the
// selection is cleared and the menus re-greyed.
void applyCompoundState(Node *compound);
// True while the shown level lies in a read-only compound or an embedded
// diagram (the diagram's own read-only option is kept apart).
bool isLevelReadOnly();
// Places the variables fed by or feeding the shown compound's boundary
// beside the tab they connect to.
void alignBoundaryVariables();
// Swaps a block's inputs and outputs to the other side.
void flipNodeHorizontal(Node *block);
// Display mode: an animation block's home becomes where it stands; edit
// mode: it goes back there.
void moveAnimateHome(Node *block);
// Marks every tab of the block (flag 0x02) for the diagram reader.
void markNodeWarts(Node *block);

// The drawing context the canvas draws through: the print or metafile
// context while one is set, else the cached canvas context.
tn::ui::DrawContext *acquireCanvasDC();
tn::ui::DrawContext *getDrawDC();
void setCanvasDC(tn::ui::DrawContext *dc);
void releaseCanvasDC();

// 1 when the window's class name is exactly the name.
int isWindowOfClass(TnWindow window, const char *className);
// A main-menu position counted for the plain menu bar, for the menu bar
// whose item texts are given (a maximised child adds a text-less first
// item; add-ons may add items before "&Help").
int adjustMenuPosition(const std::vector<std::string> &itemTexts, int position);
// The same for the main frame's menu bar.
int adjustMenuPosition(int position);
