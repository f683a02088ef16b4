// The global block list: every block of the open diagram, ids = position + 1.
#pragma once

#include "tnuser.h"

extern "C" {
TNAPI Node *getNodeFromID(int id);
TNAPI int getCurrentNodeCount(void);
}

void addGlobalNode(Node *node);
void RmGlbNd(Node *node);
int moveNodeToId(Node *node, unsigned id);
void compactList(List *list, int fromId);
void compactGlobalNodes(int fromId);
void reserveGlobalNodes(unsigned n);
int setNodeCreateMode(int mode);
int getNodeCreateMode();
void setNodeDetached(Node *node, int detached);
void resetDetachedIds();
int nextDetachedNodeId();
void assignDetachedId(Node *node);
void setNextNodeId(int id);
void renumberNodeTree(List *list);
void renumberList(List *list);
void renumberAllNodes();
void reorderGlobalNodes(List *order);
List *getGlobalNodes();
void setGlobalNodes(List *list);

Node *getRootCompound();
void setRootCompound(Node *root);

// Block event a plug-in block gets when it returns to the diagram.
enum { WM_TNX_ATTACH_DETACH = 3037 };
