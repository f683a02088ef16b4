// What an OLE object block (kind 111) knows of its embedded item here,
// where no object server can run it: whether the block carries the item's
// data (its "Oi" record) and the type name its placeholder shows.
#pragma once
#include "tnuser.h"

#include <string>

// 1 when the block carries an embedded item's data.
int oleBlockHasItem(const Node *block);
// "Mathcad Document" when the item's data name Mathcad, else "OLE Object".
std::string oleObjectTypeName(const Node *block);
