// The OLE object block (kind 111) at run time. No object server exists on
// this system: an embedded object (a Mathcad worksheet most often) can be
// neither run nor linked, so the block keeps its item's data, says once per
// run that the link cannot be made, and runs without exchanging data.
#pragma once
#include "tnuser.h"

#include <string>

// The message of a failed link.
extern const char *const kNoMathcadLink;

// 1 when the block carries an embedded item's data (its "Oi" record).
int oleBlockHasItem(const Node *block);
// The type name its placeholder shows: "Mathcad Document" when the item's
// data name Mathcad, else "OLE Object".
std::string oleObjectTypeName(const Node *block);
// Binds the step and the run-start hook.
void registerOleObjectBlock();
