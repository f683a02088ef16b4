// Diagram filters: libraries named in the settings ("diagramFilters32")
// that turn a foreign model file into blocks. The host offers their file
// types, tells them an import begins (WM_TNX_FILTER_BEGIN with the
// FilterStatus record) and hands them the file, which is open as the
// current file while their readFile builds blocks through the host API.
#pragma once

#include "tnuser.h"

enum { MAX_DIAGRAM_FILTERS = 4 };

// One file type a filter offers.
struct FilterEntry {
    void *module;
    char *fileType; // "description|pattern" (host heap)
    char ext[4];    // the 3 characters after the pattern's '.'
};

// The window filters get as the main window (null until the application
// sets it).
void setFilterMainWindow(TnWindow window);
// Loads every filter of "diagramFilters32" (at most 255 characters, names
// separated by ','): "(%s) Too many diagram filters" once the table is
// full, "Missing %s filter dll" for a library that does not load.
void loadDiagramFilters();
// The first entry whose extension is the file's (any case), or null.
const FilterEntry *findFilterForFile(const char *path);
// 1 when an entry's file-type text contains text (any case).
int isFilterExtension(const char *text);
// Calls each filter library's filterEvent until one answers non-zero: 1
// then, else 0.
int sendFilterEvent(TnWindow window, int event, void *data, const char *path);
// The entry's readFile on path; without one "No .mab filter installed" and 0.
int readFileByFilter(const char *path, const FilterEntry *entry);
FilterStatus *getFilterStatus();
// Copies at most 259 characters into the record's log file name.
void setFilterLogFile(const char *path);
int getFilterCount();
const FilterEntry *getFilterEntry(int index);
// Frees the filter libraries and entries.
void freeDiagramFilters();
// Makes the diagram loader hand foreign files to the filters.
void installDiagramFilters();
