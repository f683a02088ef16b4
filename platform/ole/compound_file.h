// Compound files (OLE structured storage): a tree of storages holding named
// streams. The whole file is read into memory and written back from it, so
// storages and streams the program does not understand travel through a
// save unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tn::ole {

using ClassId = std::array<uint8_t, 16>;

// One storage or stream below the root. Paths join names with '/'.
struct StorageEntry {
    std::string path;          // "Contents", "ObjectPool/_1234/Ole10Native"
    bool isStorage = false;    // a storage (folder), else a stream
    std::vector<uint8_t> data; // a stream's bytes
    ClassId classId{};         // a storage's class id (zero when none)
};

// The root storage's entries in file order; a storage comes before what it
// holds.
struct CompoundFile {
    ClassId rootClassId{};
    std::vector<StorageEntry> entries;

    // The stream or storage at path, or null.
    const StorageEntry *find(const std::string &path) const;
    // Sets (or adds, with any missing storages above it) the stream at path.
    void setStream(const std::string &path, const std::vector<uint8_t> &data);
    // Removes the entry at path and everything under it.
    void remove(const std::string &path);
};

// True when the bytes begin with the compound-file signature.
bool hasCompoundSignature(const uint8_t *data, size_t size);

// Parses a compound file held in memory. false with a reason in *error when
// the bytes are no compound file or are damaged.
bool readCompoundFile(const uint8_t *data, size_t size, CompoundFile &out, std::string *error);

// Encodes file as compound-file bytes. false with a reason in *error.
bool writeCompoundFile(const CompoundFile &file, std::vector<uint8_t> &out, std::string *error);

} // namespace tn::ole
