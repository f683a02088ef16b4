// MATLAB MAT files: reading level-4 and level-5 arrays into a MATRIX, and
// writing an export block's columns as a level-4 matrix. libmatio does the
// reading and writing; the headers are checked here first so that a damaged
// file never reaches it with sizes it would trust.
#pragma once

#include "tnuser.h"

enum : long long { MAT_DATA_LIMIT = 536870912 }; // bytes of one array's data

// Opens path for reading (one MAT file at a time): 1, or 0 when the file
// cannot be opened. A file that opens but is no level-4 or level-5 file is
// refused by the first read.
int openMatFile(const char *path);
// Reads the next array of the open file into *m (declared with matReDecl,
// *m updated): 1 on success, 0 on failure. An array that is no numeric
// matrix (text, cell, structure, sparse) gives 1 and leaves *m alone.
// Unrecognised or damaged content shows "Unrecognized format in .mat file".
int readMatFile(MATRIX **m);
void closeMatFile();

// Writes the export block's columns that hold data as one level-4 matrix
// named after the file; appends when the block wrote before in this run,
// when its append option is set or in a continued run. 1 when written.
int writeExportMatFile(Node *block);
