// Text data tables: the line-oriented files the import and map blocks read
// and the export block writes (".m" files are the same rows wrapped as a
// matrix assignment). Numbers are read and written in the C form; the
// decimal comma comes from the block's option, never from the process
// locale.
#pragma once

#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class ExportFile;

enum {
    DATA_POINT_LIMIT = 4000000, // text rows, and elements of a table
    TIME_STAMP_SIZE = 64,       // a formatted time stamp, terminator included
};

// The preference "ignoreNonNumericData": lines that do not start with a
// number are comments.
void setIgnoreNonNumericData(bool on);
bool getIgnoreNonNumericData();

// ---- Reading -------------------------------------------------------------

// Reads the table of the file open in slot into block's DataBlockRecord:
// its columns, or one table MATRIX (DBA_TABLE, or outputMode 2 and above),
// or a three-dimensional table after a "#3d" header. 1 when read, 0 when
// the file was refused (the block is then marked in error).
int readTextDataFile(FileSlot *slot, Node *block);
// The counting pass from the slot's position: rows holding at least one
// field, and in *columns the largest field count. The slot is rewound.
int countDataColumns(FileSlot *slot, int *columns, bool commaDecimal);
// The nx x ny x nz values of a three-dimensional table into record->table.
// 1 when all were read.
int read3DTable(FileSlot *slot, DataBlockRecord *record, int nx, int ny, int nz);
// n values into vector (re-sized to n); 1 when all n were read.
int readAxisValues(FileSlot *slot, DoubleVec *vector, int n);

// The pieces of the grammar.
// True when the line starting at c (its first character, taken) is a
// comment; the slot is left where it was after c.
bool isCommentStart(FileSlot *slot, int c);
// True when the next line is empty or a comment; nothing is consumed
// beyond what a peek sees.
bool isCommentLine(FileSlot *slot);
// Skips blanks and tabs; the first other character, not consumed.
int skipBlanks(FileSlot *slot);
// Skips n lines; the last character read (-1 at the end).
int skipDataLines(FileSlot *slot, int n);
// Letters (and digits after the first) into buffer of size bytes, the rest
// of a long word skipped; its length.
int readDataWord(FileSlot *slot, char *buffer, int size);
// "Jan" to "Dec" (any case) 0 to 11; another three-letter word -1; any
// other word 0.
int monthIndex(const char *word);

// ---- Writing -------------------------------------------------------------

// What the header line names: the diagram's path, the program's command
// line and the wall-clock time the run started. Set by the run start.
void setExportRunInfo(const char *diagramPath, const char *commandLine, time_t runStart);
// The program's command line, as the header names it (set at start-up).
void setExportCommandLine(const char *commandLine);
std::string getExportCommandLine();
// Whether the run is a continued one (Continue after a stop), and the
// sequence's $runCount (the comment is written while it is at most 1).
void setExportRunState(bool continued, int runCount);

// Whether the run is a continued one.
bool isContinuedExportRun();
// After an export file could not be opened: "Cannot open `name'. Try
// again?"; Yes opens the block's properties dialog (another name may be
// given there) and gives true. Unattended runs answer No.
bool askExportRetry(Node *block);
// Opens the block's file into file, asking again while the user says so;
// a failure nobody was asked about is reported (reportExportFailure).
bool openExportFile(Node *block, ExportFile &file, bool append);

// Writes the export rows of record to slot. With writer, the background
// writer's copies and second column array are written instead. interval is
// the time between rows; matrixForm wraps the rows as "tnxData = [ ... ]".
void writeExportText(FileSlot *slot, DataBlockRecord *record, const DataWriterParams *writer,
                     double interval, bool matrixForm);
// The same rows handed to put in pieces of whole rows; false when put
// refused one (nothing more is handed over then).
bool writeExportRows(DataBlockRecord *record, const DataWriterParams *writer, double interval, bool matrixForm,
                     const std::function<bool(const char *, size_t)> &put);
// Writes block's collected data to its file (the block's name) now, on the
// calling thread, its rows step (the run's step when 0) times its
// decimation plus 1 apart. 1 when written.
int writeExportTextFile(Node *block, bool matrixForm, double step = 0);

// The wall-clock time in ctime's form (no newline) or in format ("%D" day,
// "%M" month name, "%d" day of month, "%h" "%n" "%s" hour minute second,
// "%y" year, "%m" month number); at most 63 characters. Returns buffer.
char *formatTimeStamp(time_t time, const char *format, char buffer[TIME_STAMP_SIZE]);
