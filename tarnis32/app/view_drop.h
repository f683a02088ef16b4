// What the diagram view takes dropped on its canvas: a block type dragged
// from the block tree or a palette, placed where it is dropped, and local
// diagram files, added to the diagram.
#pragma once

#include "tnuser.h"

class QMimeData;
class QPoint;

extern const char *const kBlockCommandMime; // "application/x-tarnis-block-command"
// The data a block type is dragged with: its command id as decimal text.
QMimeData *makeBlockCommandMime(int commandId);
// Whether the data holds something the canvas takes.
bool canvasAcceptsDrop(const QMimeData *data);
// Takes the drop at a canvas point; true when something was placed or
// added.
bool dropOnCanvas(const QMimeData *data, const QPoint &point);
// A block type command (built-in or plug-in id): its default block placed
// at (x, y) as a placement click would; a plug-in block may refuse the
// drop (event 273). True when a block was placed.
bool dropPaletteBlock(int id, int x, int y);
