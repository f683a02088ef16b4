// "Diagram Information": the diagram's title, author, comment and
// protection, and the statistics of its file.
#pragma once

#include "tnuser.h"

// Runs it on the active diagram; IDOK after the diagram took the values.
int runDiagramInfoDialog();
extern "C" TNAPI intptr_t fileInfoDlg(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
