// The undo journal: a ring of 1024 records per diagram that editing
// commands fill, walked back by Undo and forward by Redo. Removed blocks are
// detached and kept by the record that removed them, so that Undo can put
// them back where they were; a record that is overwritten or cut off the
// redo branch destroys the blocks only it keeps.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <vector>

enum {
    UNDO_UNDO = 200,
    UNDO_CUT = 201,
    UNDO_COPY = 202,
    UNDO_PASTE = 203,
    UNDO_CLEAR = 204,
    UNDO_ROTATE = 205, // the horizontal flip
    UNDO_FLIP_VERTICAL = 127,
    UNDO_MOVE_SELECTION = 318,
    UNDO_DISCONNECT = 634,
    UNDO_CREATE_BLOCK = 1645,
    UNDO_MAKE_COMPOUND = 1646,
    UNDO_UNMAKE_COMPOUND = 1647,
    UNDO_MOVE_BLOCK = 8000,
    UNDO_CONNECT = 8001,
};
enum { UNDO_RING_SIZE = 1024, CMD_EDIT_UNDO = 57643, CMD_EDIT_REDO = 57644 };

// Where a removed block stood: its place in globalNodes and, for the top of
// a removed tree, in its compound's member list.
struct UndoPlace {
    Node *node;
    int globalIndex;
    List *memberList;
    int memberIndex;
};
// A wire between a removed tree and the rest of the diagram.
struct UndoWire {
    Wart *input;
    Wart *source;
};
// What a dissolved compound's boundary tab joined.
struct UndoBoundary {
    Wart *tab;
    Wart *source;
    std::vector<Wart *> fanOut;
};

struct UndoRecord {
    int32_t code = 0;
    Node *compound = nullptr;       // current compound when recorded
    Node *node = nullptr;           // 1645, 1646, 1647, 8000
    Wart *wart = nullptr;           // 634, 8001
    List *list = nullptr;           // 201-205, 127, 318: a copy of the blocks
    List *group = nullptr;          // current group when recorded (201-205)
    std::vector<int32_t> positions; // 318: left, top of each block
    Wart *other = nullptr;          // 634, 8001
    RECT rect{};                    // 1645-1647, 8000
    bool undone = false;
    // Filled when blocks leave: where they stood, the wires to the rest.
    std::vector<UndoPlace> places;
    std::vector<UndoWire> wires;
    // 1646 and 1647: the parent's member order before the compound was made
    // or dissolved; 1647: the compound's boundary tabs.
    std::vector<Node *> memberOrder;
    std::vector<UndoBoundary> boundary;
    uint8_t savedFlags = 0;
    // The blocks the record names, for undoForgetNode.
    std::vector<Node *> indexed;
};

struct UndoRing {
    UndoRecord records[UNDO_RING_SIZE];
    int32_t current = 0;   // the newest record
    int32_t floor = 0;     // never undone; moves with the oldest record
    int32_t redoLimit = 0; // the newest record that can be redone
};

// The active diagram's ring (null until its first record). Each diagram's
// block list has a ring of its own, so that it follows the diagram.
UndoRing *getUndoRing();
// Frees every record of the active diagram's ring (and the blocks only they
// keep) and the ring itself; deleteAllNodes does it first.
void clearUndoJournal();

// Records an action. Moves record the places before the move: 318 with the
// selection, 8000 with the block. 634 and 8001: object and other are the
// two tabs. 201-205 and 127: object is a block list, which is copied.
void addUndoRecord(int code, void *object, void *other);
UndoRecord *currentUndoRecord();
bool canUndo();
bool canRedo();
// "&Undo %s\tCtrl+Z" with the current record's action name; "" when none.
const char *getUndoMenuText();
// "&Redo %s\tCtrl+Y" with the action Redo would apply; "" when none.
const char *getRedoMenuText();
const char *undoActionName(int code);
void undoAction();
void redoAction();

// Cut (201) or Clear (204): records a copy of the selection, then removes it.
void cutOrClearSelection(int code);
// Removes the selected blocks, kept detached for the journal (Cut copies
// them to the clipboard first).
void removeSelection(int code);
// Removes one block the same way, recorded as Clear.
void deleteNodeUndoable(Node *node);
// Flips every selected block and records 205 or 127.
void flipSelectionHorizontal();
void flipSelectionVertical();
// Swaps one block's input and output sides (horizontal) or its top and
// bottom tabs, not recorded.
void flipNodeSides(Node *node, int horizontal);

// Called by the compound code before it changes a member list, so that Undo
// can put the list back in its order: before a compound is made from the
// selection (list: the current group) and before one is dissolved.
void noteUndoMemberOrder(List *list);
void noteUndoDissolve(Node *compound);

// A block or tab destroyed outside the journal leaves every record naming it.
void undoForgetNode(Node *node);
void undoForgetWart(Wart *wart);

// What the journal asks of the editor; unset entries use the model's own
// operations.
struct UndoHooks {
    bool (*connect)(Wart *a, Wart *b) = nullptr;
    void (*disconnect)(Wart *input) = nullptr;
    // Flips a block's sides (horizontal) or its top and bottom tabs.
    void (*flipNode)(Node *node, int horizontal) = nullptr;
    // Cut puts the selection on the clipboard before it goes.
    void (*copySelectionToClipboard)() = nullptr;
    // The editor goes up out of the compound being shown.
    void (*leaveCompound)() = nullptr;
    // Around a paste, undo or redo of many blocks: the canvas is shown
    // again when all are done.
    void (*beginBulkChange)() = nullptr;
    void (*endBulkChange)() = nullptr;
};
UndoHooks &undoHooks();
