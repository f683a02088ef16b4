// The background writers of the export block: its filled columns are
// swapped with a second set and a short-lived thread writes them (text and
// ".m" files, or level-4 MAT records) while the run goes on filling the
// first set. The starters run on the user-interface thread: they wait for
// the block's previous writer to end, open the file (asking again there
// when it cannot be opened) and hand the writer copies of everything it
// reads, so that the writer shares nothing with the run but its file and
// the second columns. A writer shows nothing: a failed write is reported
// when the user-interface thread joins it.
#pragma once

#include "tnuser.h"

struct DataBlockRecord;

// Start a writer for the block's collected data. 1 when a writer was
// started (or there was nothing to write), 0 when the file could not be
// opened: the data then stay in the block's columns for the next write.
int startExportTextWriter(Node *block);
int startExportBinaryWriter(Node *block);

// Waits for the block's writer to end (nothing when none runs).
void waitForExportWriter(Node *block);
// Waits for every writer of the program (before it exits, and before a
// batch run tells how it ended). Failed writes are reported then.
void waitForExportWriters();
// Joins the writers that have ended and reports their failed writes (the
// program's idle time).
void reportFinishedExportWriters();
// Waits for the record's writer and frees the second columns and the
// writer's slot (the block goes away).
void freeExportWriter(DataBlockRecord *record);
