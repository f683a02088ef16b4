// The data-file table of generated code and the import and export blocks'
// texts that name its rows.
#pragma once

#include "tnuser.h"

// The embedded import data and "importBuf" (file level); the slots of the
// blocks are fixed here.
void emitDataFileTables();
// Whether the table has rows.
bool cgHasDataFiles();
// The start calls of the exports and imports, or the close calls of the
// exports.
void emitDataFileCalls(bool closing);
// " import(slot, n-1)" for output n of an import block; false for others.
bool cgEmitImport(Node *block, int n);
// A map of one input on a column list: its first column the breakpoints.
bool cgIsColumnMap(Node *block);
// " map1d( slot, n, in1)" for output n of a written map; false for others.
bool cgEmitMap(Node *block, int n);
// The export block's statement; false for other blocks.
bool cgEmitExport(Node *block);
