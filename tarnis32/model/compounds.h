// Compounds and the lists around them: the root compound, membership, the
// compound-building interface of importers and plug-ins, the selection,
// making a compound from the selection and dissolving one, automatic wiring,
// alignment helpers, title paths, the per-document set of model globals and
// the refresh of embedded diagrams changed on disk.
#pragma once

#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tnuser.h"

#include <cstdint>

struct TnPoint {
    int32_t x;
    int32_t y;
};

extern "C" {
// Empties the compound group, making an empty one when there is none.
TNAPI void resetCompoundGroup(void);
// Appends a block to the compound group (made when needed); its new count.
TNAPI int addToCompoundGroup(Node *node);
// Makes the block a member of compound (the root compound for null): it
// leaves the current group and is flagged as a compound member.
TNAPI void setParent(Node *node, Node *compound);
// The compound group becomes the compound's member list; members placed
// above the compound's origin (a negative vertical offset) move down by it.
// Collecting ends.
TNAPI void setCompoundGroup(Node *compound);
}

// Calls fn(current compound, data) when there is a current compound; its
// answer, else 0.
int applyToCurrentCompound(NodeDataFn fn, void *data);
// Makes the document's root compound when it has none, and makes it the
// current compound. The root is not registered (id 0), open, unnamed, and
// its member list is the current group.
Node *makeRootCompound();
// Node flags bit 2: the block is a member of a compound's list.
bool nodeHasParent(const Node *node);
void setInCompound(Node *node);

// ---- Selection --------------------------------------------------------------

// List operations only (the selected flag is the caller's); the Edit menu is
// refreshed when the first block joins or the last one leaves.
void addToSelection(Node *node);
void removeFromSelection(Node *node);
// Flips the selected state of the block (of its embedded diagram block when
// it lies inside one), redraws it and puts it on or off the list.
void toggleNodeSelected(Node *node);
// Selects or deselects; nothing when the state is already that.
void setNodeSelected(Node *node, int select);
// Deselects every block and frees the list; the analysis add-on forgets its
// reference points.
void clearSelection();
// Flips the shown selected state of every selected block (undo hides and
// shows a selection with it).
void toggleSelectionMarks();
bool hasSelection();
// The block or one of its enclosing compounds is selected.
bool isSelectedOrInSelected(const Node *node);
// The one selected block when it is a compound (an embedded diagram's
// compound for an embed block); else null.
Node *getSelectedCompound();
// Marks the blocks driving the inputs of the selected compound (flags bit 0
// and flags 3 bit 4) for the code generator.
void markCompoundInputDrivers();

// ---- Bounds and placement -------------------------------------------------------

// Union of the blocks' rectangles, right and bottom + 1; zero for none.
void getListBounds(const List *list, RECT *bounds);
void getSelectionBounds(RECT *bounds);
// The current group's bounds grown by 1 on every side; zero without a group.
void getGroupBounds(RECT *bounds);
// The bounds of the blocks added by the last paste or insertion.
void getNewNodesBounds(RECT *bounds);
// The bounds of the template blocks held by the block clipboard.
void getPasteBufferBounds(RECT *bounds);
// Moves every block so that a group whose top-left is origin starts at
// least 5 units from the canvas corner.
void shiftListIntoView(List *list, TnPoint origin);
// Sorts the selection by top edge (mode 0) or from left to right (mode 1)
// and gives the first block's top-left; false when nothing is selected.
bool getSelectionOrigin(TnPoint *origin, int mode);
bool getStackOrigin(TnPoint *origin);
// First or last place in the current compound's member list.
void moveNodeToFront(Node *node);
void moveNodeToBack(Node *node);
// The next tagged block after the one found last (the root counting before
// the first block), wrapping around once; null when none is tagged.
Node *findNextTaggedNode();
// Clears the error mark of every block in error, so its next error is
// reported again.
void clearAllNodeErrors();

// ---- Making and dissolving compounds ----------------------------------------------

// Makes a compound of the selection (or re-makes existing, for redo): the
// blocks become its members and every wire crossing the selection's edge
// runs through a boundary tab. The compound, or null when nothing was made.
Node *makeCompoundFromSelection(Node *existing);
// Puts the members back into the compound's parent, selected, and joins the
// wires through its boundary tabs again; the compound leaves the diagram but
// is kept (for undo). False for other blocks and locked compounds.
bool dissolveCompound(Node *compound, int recordUndo);
// Wires every unconnected input of the selected blocks to the nearest
// fitting output among them.
void autoConnectSelection();
// Disconnects every input of the selected blocks and every input they drive.
void autoDisconnectSelection();

// Undo action codes recorded here.
enum { UNDO_CREATE_COMPOUND = 1646, UNDO_DISSOLVE_COMPOUND = 1647 };

// ---- Titles ---------------------------------------------------------------

// The diagram title (and " (Read Only)"), then "::" and the names of the
// enclosing compounds and the block, joined by ".".
void getNodeTitlePath(const Node *node, char *buffer, int size);
// The names of the enclosing compounds and the block, joined by ".".
void getNodePath(const Node *node, char *buffer, int size);
// Writes the compound's title path into the title buffer and shows it as the
// canvas caption.
void updateTitle(const Node *compound);
// The 128-byte title buffer ("Tarnis:" at first).
char *getTitleText();
enum { TITLE_TEXT_SIZE = 128, STRING_READ_ONLY = 1000 };

// ---- The per-document model globals ------------------------------------------------

struct DiagramContext {
    List *globalNodes;
    List *selection;
    LOGFONT font;        // default font description
    char directory[260]; // the diagram's directory
    List *blockClipboard;
    intptr_t spare;
    List *currentGroup;
    Node *currentCompound;
    LocalAliasMap aliases;
    int32_t fontHeight;
    int32_t charWidth; // canvas metrics
    int32_t lineHeight;
    List addonStates; // one heap block per add-on, kept by the add-on registry
};

// Copies the active diagram's globals out.
void saveDiagramContext(DiagramContext *context);
// Makes them the active ones again, installing font, directory, aliases,
// font height and metrics through their owners and the add-on states.
void restoreDiagramContext(DiagramContext *context);
// Frees what the context keeps of its own (the add-ons' saved states) as
// its document goes.
void releaseDiagramContext(DiagramContext *context);

// ---- Embedded diagrams --------------------------------------------------------

// Offers to read again every embedded diagram whose file changed on disk
// since it was read; reading restarts the scan.
void checkEmbeddedFiles();
