// The windows of the blocks of the shown compound: choosing, creating,
// showing, enabling, hiding, moving (with grid snap) and destroying them.
#pragma once

#include "tnuser.h"

TnWindow createNodeWindow(Node *node);
void showNode(Node *node);
void enableNodeWindow(Node *node);
void disableNodeWindow(Node *node);
void hideNode(Node *node);
void destroyNodeWindow(Node *node);
void destroyWartWindow(Wart *wart);
void hideNodeWarts(Node *node);
void showNodeWarts(Node *node);
void disableAllNodeWindows();
void resetCompoundMarks();
void showCurrentGroup();
void moveNode(Node *node, int x, int y);
void redrawNode(Node *node);
void lowerBezels();
