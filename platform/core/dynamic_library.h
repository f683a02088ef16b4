// Shared libraries loaded at run time: open by path, look up an export,
// close. Handles are opaque; errors come back as a code and a text.
#pragma once

#include <string>

// Why an open failed.
enum class LibraryError : int {
    None = 0,
    NotFound = 2,  // no file at the path
    BadLibrary = 8 // the file is there but is no loadable library (or lacks a symbol)
};

// Opens the library at path, binding every symbol now so that a missing
// host function is reported here and not at its first call. Null on
// failure, with the reason in *error and the system's text in *text (either
// may be null). Opening a library already open gives the same handle again
// and must be matched by its own close.
void *openDynamicLibrary(const char *path, LibraryError *error, std::string *text);
// The address of the export name, or null.
void *findDynamicSymbol(void *handle, const char *name);
// Releases one open of the library; 0 on success.
int closeDynamicLibrary(void *handle);
// The file a handle was opened from, or "" when unknown.
std::string getDynamicLibraryPath(void *handle);
// The directory of the running program ("" when it cannot be found).
std::string getProgramDirectory();
