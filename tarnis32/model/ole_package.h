// An OLE Package: an ordinary file embedded as an object. Its storage holds
// the stream "\1Ole10Native": a size, a label, the file's original path, a
// temporary path, then the file's contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OlePackage {
    std::string label;
    std::string sourcePath;
    std::string tempPath;
    std::vector<uint8_t> contents;
};

// The stream's name inside an object's storage.
extern const char *const kOlePackageStream;

// Reads a package stream. false with the reason in *why when it is short or
// its sizes run past its end, or when it links to a file instead of holding
// one.
bool parseOlePackage(const std::vector<uint8_t> &stream, OlePackage &out, std::string *why);

// A file name safe to create in a folder of our own: the base name of the
// package's original path (else its label, else its temporary path), with
// no folder parts and no control characters; "package" when nothing is left.
std::string packageFileName(const OlePackage &package);
std::string sanitizePackageFileName(const std::string &name);
