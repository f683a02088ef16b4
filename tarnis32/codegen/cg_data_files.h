// The data-file table of generated code and the import and export blocks'
// texts that name its rows.
#pragma once

#include "tnuser.h"

#include <string>

// The embedded import data and "importBuf" (file level); the slots of the
// blocks are fixed here.
void emitDataFileTables();
// Whether the table has rows.
bool cgHasDataFiles();
// The start calls of the exports and imports, or the close calls of the
// exports.
void emitDataFileCalls(bool closing);
// A generated block's run start (its files opened and read unless this
// run opened them already) or run end (its exports closed).
void emitBlockDataFiles(bool closing);
// A simulation object's start entry: the instance's own rows made, its
// files opened and read.
void emitSimObjectDataFiles();
// " import(slot, n-1)" for output n of an import block; false for others.
bool cgEmitImport(Node *block, int n);
// A map of one input on a column list: its first column the breakpoints.
bool cgIsColumnMap(Node *block);
// " map1d( slot, n, in1)" for output n of a written map; false for others.
bool cgEmitMap(Node *block, int n);
// The export block's statement; false for other blocks.
bool cgEmitExport(Node *block);
// An import whose output is a matrix (the row at the time or the table).
bool cgIsMatrixImport(Node *block);
// The columns of an import's table as the run start loaded it.
int cgImportTableWidth(Node *block);
// The option bits of an import's row: 1 its matrix output is the whole table.
int cgImportOptionBits(Node *block);
// The statements of a matrix import ("matImport") and of an export with a
// matrix input (one "exportMat"/"exportScalar" an input, "exportEndLine");
// false for other blocks.
bool cgEmitMatrixDataFile(Node *block);

// Maps (cg_maps.cpp): 1 a map of one input on a column list, 2 a map of a
// matrix table, 3 a three-dimensional map; 0 a map the generator does not
// write (and any other block).
int cgMapForm(Node *block);
// A map without data (the run start refused its file): the simulator's
// map keeps its starting 0.
bool cgMapWithoutTable(Node *block);
// A map of a scaled-integer output whose inputs are all scaled integers,
// of one input or a matrix table: its table is always embedded, in the
// formats of its inputs and output.
bool cgIsFixedMap(Node *block);
// A map of a scaled-integer output that looks up its inputs' values in a
// table of values, as the simulator does (three inputs, or inputs of other
// widths than its output).
bool cgMapTakesValues(Node *block);
// The embedded table of a matrix-table or three-dimensional map (its
// breakpoint vectors first); false for other blocks.
bool cgEmitMapTableData(Node *block);
// The breakpoint vectors of a three-dimensional map's row (owner's data);
// empty for others.
std::string cgMapVectorsText(Node *block, Node *owner);
// " map<form>d( slot, n, inputs)"; false for a map not written.
bool cgEmitMapCall(Node *block, int slot, int n);

// Export options and files the library cannot read (cg_export_options.cpp).
// An import or map whose file is not a text table (a MAT file, a matrix
// expression, a bitmap, a sound): its data are embedded whatever the
// settings say.
bool cgNeedsEmbedding(Node *block);
// The option bits of an export's row: 1 decimal comma, 2 time stamps, 4
// stamps after the values, 8 trailing zeros.
int cgExportOptionBits(Node *block);
// The time-stamp format of an export with stamps and a format of its own
// as a field after the map vectors (written as zero vectors unless
// vectorsWritten); empty otherwise.
std::string cgStampFormatText(Node *block, bool vectorsWritten);
// An export's interval and decimation as the run's start sets them.
void cgPrepareExport(Node *block);
