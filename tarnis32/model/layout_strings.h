// Parameter layout strings: how a record whose C layout only a plug-in (or a
// built-in block type) knows is written to and read from a diagram file,
// sized and copied.
#pragma once
#include "tnuser.h"

// Writes every layout record of record (prefix 'D' for blocks, 'Q' for
// add-on states).
void writeRecordByLayout(char prefix, const char *layout, const void *record);
// Bytes the layout occupies.
int getLayoutSize(const char *layout);
// A plug-in block's layout records (none when its library gives no layout).
void writeBlockLayoutRecords(Node *block);
