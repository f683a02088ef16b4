// An export block's file being written, on the user-interface thread or a
// writer thread. A write that replaces the file goes to a temporary file
// beside it, is flushed to the disk and renamed over it, as document saves
// are: a full disk, a read-only folder or a kill leaves the previous file
// whole. An appended write goes to the file itself and, when it fails, cuts
// the file back to where the write began, which is a row boundary (callers
// hand over whole rows). A target that exists and is no regular file (a
// device, a pipe) is written directly. The first error is kept, never
// shown: the user-interface thread reports it (reportExportFailure).
#pragma once

#include "tnuser.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

class ExportFile {
  public:
    ExportFile() = default;
    ~ExportFile();
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    // Opens for a write of path (macros already expanded); false with
    // error() set when it cannot be written at all.
    bool open(const std::string &path, bool append);
    // Writes the bytes; false once a write failed (later ones do nothing).
    bool write(const void *data, size_t size);
    bool write(const std::string &text) { return write(text.data(), text.size()); }
    // Ends the write: the new file replaces the old one, or the appended
    // bytes stay. False with error() set when the data did not reach the
    // file; the previous file is then as it was.
    bool finish();

    // Marks the write failed (a writer of its own that used descriptor()).
    void fail(int error) {
        if (!code) code = error ? error : 5; // EIO
    }
    int descriptor() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    // The errno value of the first failure, 0 while none came.
    int error() const { return code; }
    const std::string &path() const { return target; }

  private:
    void discard();
    int fd = -1;
    bool appending = false;
    off_t start = 0; // the file's size when an appended write began
    int code = 0;
    std::string target, temporary;
};

// Reports, on the user-interface thread, that the export block's data for
// path could not be written (error an errno value): "Export block %d: can't
// write '%s': %s" once per block and run, the block marked in error. Marks
// the process's export data as lost.
void reportExportFailure(Node *block, const std::string &path, int error);
// Forgets that the block reported in this run (its run start).
void forgetExportFailure(Node *block);
// Marks the data as lost without a message (the user declined to retry).
void markExportDataLost();
// True once any export's data were lost (a batch run then exits 2).
bool exportDataLost();
void clearExportDataLost();
