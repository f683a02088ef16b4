// Copies of blocks and the paste of diagram text: one duplication routine
// for every copy path of the editor (paste, copy drags, the comparison),
// with a table of per-kind copy routines for the per-type records, and the
// block clipboard of detached template blocks that a paste reads the
// clipboard's text into.
#pragma once

#include "tarnis32/model/vector_helpers.h"
#include "tnuser.h"

#include <cstddef>

// ---- Per-kind copy routines -------------------------------------------------------

// Gives copy (made by makeNode, with a fresh record of its kind) its own
// copy of block's per-type record. live: the copy joins the diagram (else it
// is a template). False when it cannot be copied.
using RecordCopyFn = bool (*)(Node *copy, Node *block, int live);
// Families made in other layers register theirs; null removes one.
void setRecordCopyRoutine(int kind, RecordCopyFn fn);
// True when blocks of the kind can be copied: they keep no per-type record,
// or a routine copies it.
bool canCopyKind(const Node *node);
// The first block of the list (or of the compounds in it) that cannot be
// copied, or null.
Node *findUncopyableNode(List *list);

// ---- Copy helpers -------------------------------------------------------------------

// Both halves of the parameter array, and the block text duplicated.
void copyParams(Node *copy, Node *block);
// A {count, values} array of its own.
void copyDoubleVector(DoubleVec *copy, const DoubleVec *source);
// Forgets the samples of a copied sample buffer (they stay the source's).
void clearDList(DList *list);
void setNodeParent(Node *node, Node *compound);
// q is one of the block's enclosing compounds (or the block itself), or
// the copy of one.
bool hasAncestorOrCopy(Node *node, Node *q);
// For a variable that is not removed, the block of its indirect input.
Node *getVariableWriterNode(Node *node);
bool isDefinedVariable(Node *node);

// ---- Duplicating ----------------------------------------------------------------

// A copy of the block (and of everything inside a compound) in the current
// compound, or null when a block of the tree cannot be copied. The copied
// blocks' copy links point at their copies until the next duplicate.
Node *duplicateNode(Node *block, int live);
Node *duplicateNodeTree(Node *block, int live);
// Wires the copy like the block: each input whose source block is detached
// (any source with onlyDetached 0) from the copy of that source.
void reconnectCopies(Node *block, int onlyDetached);
// Copies a block into the current group with its contents and inner wires;
// resolve: colliding variable names are resolved for the new blocks.
Node *copyNodeToGroup(Node *block, int resolve);

// ---- The block clipboard and paste --------------------------------------------------

// Reads diagram text (size bytes, no terminator needed) into detached
// template blocks of the block clipboard. False (the clipboard unchanged)
// when the text does not read; the reader has told why.
bool parsePasteText(const char *text, size_t size);
// The same from slot 0, already opened on the text.
bool parsePasteBuffer();
bool hasClipboardBlocks();
// True while clipboard text is being read (plug-in blocks get no PI call).
bool isPasting();
// Copies of the templates placed with their group's top-left at (x, y) in
// the current compound, wired like the templates, and recorded as Paste.
// "clipboard empty!" when there are none. The number of blocks placed.
int pasteNodesAt(int x, int y);
// The blocks added by the last paste (the new-nodes list).
List *getPastedNodes();
// The new-nodes list becomes the blocks after firstId whose parent is the
// current compound; moveNewNodes places their group's top-left at (x, y).
void collectNewNodes(int firstId);
void moveNewNodes(int x, int y);
// Destroys the templates.
void freeBlockClipboard();
