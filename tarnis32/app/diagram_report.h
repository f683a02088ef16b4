// The diagram report: a plain-text description of the open diagram (title,
// author, size and, by flag, aliases, variables, referenced files, comments
// and connector labels), flat or level by level.
#pragma once

#include "tnuser.h"

#include <string>

// Report flags; other bits are ignored by the writer.
enum : int {
    REPORT_COMMENTS = 0x1,
    REPORT_CONNECTOR_LABELS = 0x2,
    REPORT_FILES = 0x4,
    REPORT_VARIABLES = 0x8,
    REPORT_ALIASES = 0x10,
    REPORT_BY_LEVEL = 0x20,
};

// The flags and file name the last report was made with, kept for the
// program's lifetime ("tnxreport.txt" and 0 at first).
struct ReportOptions {
    int flags = 0;
    std::string fileName = "tnxreport.txt";
};
ReportOptions &reportOptions();

// Writes the report of the open diagram into fileName through file slot 0.
// An empty or null name writes nothing. False when the file could not be
// created (the file layer has told the user).
bool writeDiagramReport(const char *fileName, int flags);

// The text a comment block stores, as the report shows it: rich text as its
// plain text, plain text as it is.
std::string commentReportText(const char *stored);
