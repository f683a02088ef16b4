// The growable pointer list, the sample array and the walkers over blocks.
#pragma once

#include "tnuser.h"

using ItemFn = int (*)(void *);
using ItemCompare = int (*)(const void *, const void *);

int iterateList(List *list, ItemFn fn);
int findListMember(const List *list, const void *item);  // 1-based, 0 when absent
int findListIndex(const List *list, const void *item);   // 0-based, -1 when absent
int removeListMember(List *list, const void *item);      // 0-based position or -1
void removeListItemAt(List *list, int position);         // 1-based
int moveListMember(List *list, void *item, int index);
void *getListItem(const List *list, int index);
void growList(List *list, int itemSize);
void reserveList(List *list, int itemSize, unsigned n);
List *clearList(List **place);
void freeListItems(List *list);
int appendToList(List **place, void *item);
void copyList(List *destination, const List *source);
int appendList(List *destination, const List *source);
void sortPointers(void **items, int n, ItemCompare compare);
void swapInts(int *a, int *b);

inline unsigned listCount(const List *list) { return list ? list->count : 0; }

// Room for n values (0: the run's step count); a size no memory holds
// leaves the list as it was.
void reserveDList(DList *d, unsigned n);
unsigned getPlotPointCount(const void *plotRecord);
void copyDList(DList *destination, const DList *source);
// Appends value, growing by 128; false, the list unchanged, when it
// cannot grow (no memory, or 2^29 values).
bool addDListValue(DList *d, double value);
void putDListValueWrapped(DList *d, double value);
void freeDList(DList *d);

intptr_t iterateCurrentGroup(NodeIntFn fn, intptr_t data);
void applyToNodeRange(int start, int end, NodeFn fn, const char *message);
void applyToNodes(int start, int end, NodeFn fn);
int countTreeNodes(Node *node);
int countTreeCompounds(Node *node);
int countListTreeNodes(List *list);
int countClipboardTreeNodes();
void deleteNodeList(List *list);
