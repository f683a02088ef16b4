// Unbuffered files: what the program's buffered text streams stand on. Opens
// with the access and creation choices of the Windows file calls, reads and
// writes whole requests, seeks, and describes failures. Every failing call
// records the system's error code for the calling thread (lastIoError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open file. Its address is its handle; it is never 1 or -1.
struct IoFile;

enum class IoAccess {
    Read,      // read only
    Write,     // write only
    ReadWrite, // both
};

enum class IoCreate {
    MustExist,    // fails when the file is missing
    OpenOrCreate, // creates a missing file, keeps an existing one as it is
    Truncate,     // creates a missing file, empties an existing one
};

enum class IoWhence { Begin, Current, End };

// Opens path; null when it cannot be opened (a directory cannot either).
IoFile *openIoFile(const char *path, IoAccess access, IoCreate create);
// Wraps a descriptor opened elsewhere. Closing the result frees the wrapper
// and leaves the descriptor open; its owner closes it.
IoFile *attachIoFile(int descriptor);
// Reads up to size bytes: the count read, 0 at the end, -1 on an error.
long readIoFile(IoFile *file, void *data, size_t size);
// Writes size bytes: the count written, short only when an error stopped it.
long writeIoFile(IoFile *file, const void *data, size_t size);
// Moves the file position: the new position, or -1 on an error.
int64_t seekIoFile(IoFile *file, int64_t offset, IoWhence whence);
// Closes the file and frees its object; false when closing reported an error
// (the object is freed all the same). Null is ignored.
bool closeIoFile(IoFile *file);

// Puts the file's data on the disk (before a rename makes it the real
// file); false when the file cannot be opened or the flush fails.
bool syncFileToDisk(const char *path);

// The error code (errno value) of the calling thread's last failed call.
int lastIoError();
// The system's text for an error code.
std::string ioErrorText(int error);
