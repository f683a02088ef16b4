// The OLE object block (kind 111) at run time. No object server exists on
// this system: an embedded object (a Mathcad worksheet most often) can be
// neither run nor linked, so the block keeps its item's data, says once per
// run that the link cannot be made, and runs without exchanging data.
#pragma once
#include "tarnis32/model/ole_item_data.h"
#include "tnuser.h"

// The message of a failed link.
extern const char *const kNoMathcadLink;

// Binds the step and the run-start hook.
void registerOleObjectBlock();
