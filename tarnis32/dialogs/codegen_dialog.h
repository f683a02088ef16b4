// The Code Generation Properties dialog of the Code Gen... command: the
// target, the result file, the periodic function name and the options;
// Code Gen writes the C file, Compile writes and builds it.
#pragma once

// Runs the dialog for the open diagram (the selected compound, when one is
// selected, is what a user block or simulation object is made of). The
// dialog's result.
int runCodeGenDialog();
