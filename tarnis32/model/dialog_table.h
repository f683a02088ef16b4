// The dialogTable block's table: a text file of a header line and rows of
// tab- or comma-separated fields, read into per-column texts and numbers;
// the block's record keeps the numbers as a MATRIX (one matrix row per
// kept column, one matrix column per data row), the selected row's name
// and the caption drawn on the block.
#pragma once

#include "tnuser.h"

#include <cstdint>
#include <string>
#include <vector>

struct DialogTableRecord;

// What the scan finds: lines with content (the header included), the
// largest number of fields on a line, and each column's kind as the first
// data line decides it.
enum DialogColumnKind : int { COLUMN_NONE = -1, COLUMN_NUMBER = 0, COLUMN_TEXT = 1 };
struct DialogTableScan {
    int lines = 0;
    int columns = 0;
    std::vector<int> kinds; // one per column
};

// A table as read: the kept columns (those with a kind) in file order.
struct DialogTable {
    std::vector<std::string> headers;              // per kept column
    std::vector<int> kinds;                        // per kept column
    std::vector<std::vector<std::string>> texts;   // per kept column, per row ("" for numbers)
    std::vector<std::vector<double>> numbers;      // per kept column, per row (0 for texts)
    int rows = 0;
    int columns() const { return int(headers.size()); }
    // Column 0's text of a row: the row's name ("" out of range).
    std::string rowName(int row) const;
};

// The scan of a file's text: counts lines and columns and decides the
// kinds. A quote left open at the end of a line says "Missing \" in %s
// line %d" (file name, line) and ends the scan there: the lines before it
// are the table. fileName names the file in that message.
void scanDialogTable(const std::string &content, const char *fileName, DialogTableScan *scan);
// The whole read of a file's text; false for an empty table (no line, no
// kept column, no data row) or one too large to hold.
bool parseDialogTable(const std::string &content, const char *fileName, DialogTable *table);
// The file a table name means: path macros expanded; a relative name not
// found from the current directory is looked for beside the diagram.
std::string dialogTablePath(const char *name);
// The file the block's table is read from: its name as dialogTablePath
// finds it, else where it was found last; "" without a name.
std::string dialogTableFile(Node *block);
// Reads the table file (path macros expanded): "Can't find dialog table
// file '%s'" when it does not exist; false when the read fails.
bool readDialogTable(const char *path, DialogTable *table);

// The block's table read again when its file's modification time differs
// from the one seen at the last read: the numbers, the time, the outputs
// (one per kept column, labelled with the headers), the row name and the
// block's size. 1 when it was read.
int reloadDialogTable(Node *block);
// The text on the block's face: "Dialog Table" without a name, a name
// without '%' as it is, else the name with "%r" as the selected row's name
// and every other '%' pair dropped (at most 4095 characters).
const char *dialogTableCaption(Node *block);
// The caption rule on a name and a row name.
std::string expandDialogTableCaption(const char *name, const char *rowName);

// Stores a table in the record (the numbers as its MATRIX) and makes the
// row the selected one (kept inside the table), its name the row name.
void storeDialogTable(Node *block, const DialogTable &table, int row);
// The selected row's name of the record ("" for none).
const char *dialogTableRowName(const DialogTableRecord *record);
// Makes the stored time stale, so that the next reload reads the file.
void forgetDialogTableTime(Node *block);

// How the block's outputs follow the table: the program with block windows
// sets this (the tabs get their windows); unset, the model adds and
// removes the tabs itself.
using DialogTableOutputsFn = void (*)(Node *block, int outputs);
void setDialogTableOutputsHook(DialogTableOutputsFn fn);
