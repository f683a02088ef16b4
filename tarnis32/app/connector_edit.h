// Adding and removing a block's connector tabs from the editor.
#pragma once

#include "tnuser.h"

#include <QPoint>

// 1 when the block has a window, is the open compound, or is an OLE object
// block that is shown: its new tabs then need windows of their own.
int hasNodeWindowOrShown(Node *block);

// The block's enable tab, made when it has none (a T_INT input kept out of
// the input list, number 0), with its window when the block has one.
Wart *addEnableWart(Node *block);
// Frees the enable tab with its wires and window and resizes the block.
void removeEnableWart(Node *block);
// Compounds and embedded diagrams only: removes the enable tab when there
// is one, else adds it.
void toggleEnableWart(Node *block);

// Whether a tab may be added at the 1-based position of a side by the
// block's kind (plug-in blocks are asked).
bool canAddConnector(Node *block, int position, int input);
// Whether the last tab of the tab's side may go (plug-in blocks are asked).
bool canRemoveWart(Wart *tab);
inline bool canRemoveConnector(Wart *tab) { return canRemoveWart(tab); }

// One more input (an index block's at position 1) or output; 0 with a beep
// when the kind refuses (an input also says so).
int addInputConnector(Node *block);
int addOutputConnector(Node *block);
// The last input or output goes; 0 when the kind refuses (outputs beep).
int removeInputConnector(Node *block);
int removeOutputConnector(Node *block);
// Appends a tab with its window; the block's size update's answer.
int appendConnector(Node *block, int input);
// A new tab at the 1-based position of its side; the side is numbered and
// labelled again.
void insertConnectorAt(Node *block, int position, int input);
// Adds or removes tabs at the ends until the block has these counts; the
// output count it ends with.
int setConnectorCounts(Node *block, int inputs, int outputs);

// The Add and Remove Connector commands' action on a clicked block: the
// side right of the block's centre is the outputs (left with swapped
// sides). A refused add keeps the tool armed on the canvas.
int addConnectorAtPoint(Node *block, const QPoint &point);
int removeConnectorAtPoint(Node *block, const QPoint &point);

// What other parts answer for the connector rules; unset entries refuse.
struct ConnectorEditHooks {
    bool (*plot3DCanAddInput)(Node *block) = nullptr;
    bool (*plot3DCanRemoveInput)(Node *block) = nullptr;
    // The block's properties dialog (scalarToVec blocks take their counts
    // there); unset: the block windows' dialog hook.
    void (*openBlockDialog)(Node *block, int mode) = nullptr;
    // The canvas keeps the mouse for the next block (cross cursor).
    void (*rearmOnCanvas)() = nullptr;
};
ConnectorEditHooks &connectorEditHooks();

extern const char *const kCannotAddInputConnector; // "Cannot add input connector to %s"
