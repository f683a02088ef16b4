#include "tarnis32/app/node_windows.h"

TnWindow createNodeWindow(Node *) { return nullptr; }
void showNode(Node *) {}
void enableNodeWindow(Node *) {}
void disableNodeWindow(Node *) {}
void hideNode(Node *) {}
void destroyNodeWindow(Node *) {}
void destroyWartWindow(Wart *) {}
void hideNodeWarts(Node *) {}
void showNodeWarts(Node *) {}
void disableAllNodeWindows() {}
void resetCompoundMarks() {}
void showCurrentGroup() {}
void moveNode(Node *, int, int) {}
void redrawNode(Node *) {}
void lowerBezels() {}
