// Small canvas helpers the loader and the editor share: blocks read outside
// the canvas, the canvas's scroll reset and display names of bitmap files.
#pragma once

#include "tnuser.h"

// Moves a block read outside the canvas back onto it (the status bar says
// so); the blocks of a scrolled compound are placed at their scrolled
// position. 1 when the block was moved.
int repositionLostNode(Node *block);
// Zeroes the scroll positions of a compound (and the canvas's bars when it
// is the one shown). Always 0, so a loader pass goes on.
int resetCompoundScroll(Node *compound);
// Zeroes the shown level's scroll positions and the canvas's scroll bars.
void resetCanvasScroll();
// Scrolls the canvas so that a block outside the visible client area comes
// into view, a third of the client size from the edge it crossed.
void scrollToNode(Node *block);
// The compound itself when it is locked, else its nearest locked enclosing
// compound, else null.
Node *findLockedCompound(Node *compound);
// Gives the diagram loader the three helpers above.
void installCanvasHelperHooks();

// The display name of a bitmap path: the file part ('/' or '\' separated),
// without a ".bmp" ending in any letter case, each run of white space one
// blank, at most 250 bytes and never a cut UTF-8 character. One static
// buffer, overwritten by each call.
const char *bitmapNameFromPath(const char *path);
