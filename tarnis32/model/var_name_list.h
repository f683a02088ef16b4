// The program-wide list of variable blocks sorted by name (strcmp order),
// one entry per name: the variables visible from one compound, rebuilt
// before each use.
#pragma once

#include "tnuser.h"

List *getVarNameList();
// Binary search of name between positions low and high (inclusive): its
// position, or the ones' complement of where it would be inserted.
int findVarNameIndex(const List *list, const char *name, int low, int high);
// The list's block with the same name as node, or null.
Node *findVarListEntry(const Node *node);
// Adds a variable (or a constant named with '$') when it is visible from
// compound (the top level for null) and its name is not listed yet.
void collectVarName(Node *node, Node *compound);
// Empties the list and collects every block of the diagram and the system
// variables as seen from compound.
void buildVarNameList(Node *compound);
// True when a variable of that name is listed.
bool isVarNameListed(const char *name);
// Lists node under its name when the name is not listed yet.
void insertVarName(Node *node);
// A block going away leaves the list (the list must never name a freed block).
void forgetVarName(const Node *node);
// The same for every block of a list about to be deleted, in one pass over
// the name list rather than a search of it per block.
void forgetVarNamesOf(const List *nodes);
