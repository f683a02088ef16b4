// Diagram comparison: a structural walk over two diagrams' compound member
// lists that marks, in a copy of the active diagram, the blocks that differ
// (in error), those found only in it ("added") and copies of those found
// only in the other diagram ("removed"), with a small look-ahead that
// re-aligns the lists after insertions and deletions; and the walk from
// one marked block to the next.
#pragma once

#include "tnuser.h"

#include <string>

// 1 when a difference was found; this block and the blocks under it carry
// the marks.
int compareBlocks(Node *mine, Node *other);
// Kind, tab counts, what drives each input and the kind's own settings.
int blocksDiffer(Node *mine, Node *other);
// Copies a block of the other diagram, with its contents, into this
// compound's member list (the current group) with the "removed" mark.
Node *addRemovedCopy(Node *other, Node *compound);

// The marks: first flag byte bit 3 "removed", third flag byte bit 7 "added".
bool isRemovedMark(const Node *node);
bool isAddedMark(const Node *node);
bool isChangeMarked(const Node *node);

// The next marked block of globalNodes from the cursor, wrapping round
// once; null when none is marked.
Node *findNextChange();
void resetNextChangeCursor();

// "Show Differences..." (636): compares the active diagram with the one the
// Choose Diagram dialog gives; the result is a new read-only diagram. The
// chooser gives the other document's top-level compound and title (null:
// cancelled); without another open diagram the command says so.
struct ChosenDiagram {
    Node *root = nullptr;
    std::string title;
};
using DiagramChooser = ChosenDiagram (*)(const char *activeTitle);
void setDiagramChooser(DiagramChooser chooser);
void showDifferencesCommand();
// "Goto Next Change" (637, Ctrl+F6).
void gotoNextChangeCommand();
// 1 for the two commands (handled), else 0.
int diagramCompareCommand(int id);
