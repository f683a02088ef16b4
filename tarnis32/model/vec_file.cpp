/*
 * Keeps the cell values of a block's shared output record in a text file named after the block.
 * Marks on the record stop blocks that share it from repeating the work, and readVecFile clears
 * the written mark, which lets the next writeVecFile go through.
 */
#include "tarnis32/model/vec_file.h"

#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"

#include <cctype>
#include <cstddef>
#include <cstdio>

namespace {

enum : uint32_t { VEC_READ = 0x1, VEC_WRITTEN = 0x2 };

// The cells the record has room for.
unsigned cellCount(Node *block, SharedOutputRecord *record) {
    int bytes = gsize(record);
    unsigned room = bytes > int(offsetof(SharedOutputRecord, cells))
                        ? unsigned((size_t(bytes) - offsetof(SharedOutputRecord, cells)) / sizeof(SIGNAL))
                        : 0;
    unsigned inputs = block->inputs.count;
    // The smaller of the two, so neither the read nor the write loop passes the end of the record.
    return inputs < room ? inputs : room;
}

} // namespace

std::string vecFileName(const char *blockName) {
    std::string name = blockName ? blockName : "";
    for (char &c : name)
        if (!std::isalnum((unsigned char)c) && c != '_' && c != '.') c = '_';
    return name + ".vec";
}

std::string legacyVecFileName(const char *blockName) {
    // Cut before cleaning, so pressure_in gives pressure.vec.
    return vecFileName(std::string(blockName ? blockName : "").substr(0, 8).c_str());
}

void readVecFile(Node *block) {
    SharedOutputRecord *record = sharedOutputOf(block);
    if (!record) return;
    record->flags &= ~VEC_WRITTEN;
    if (record->flags & VEC_READ) return;
    // Set before opening, so a missing file is not tried again by the next block sharing the
    // record.
    record->flags |= VEC_READ;
    std::string name = vecFileName(block->name);
    FileSlot *slot = getFileSlot(0);
    bool saved = openQuietly;
    openQuietly = true;
    bool opened = ffileOpen(name.c_str(), FS_TEXT, slot) != nullptr;
    if (!opened) {
        std::string legacy = legacyVecFileName(block->name);
        opened = fileExists(legacy.c_str()) && ffileOpen(legacy.c_str(), FS_TEXT, slot) != nullptr;
    }
    // Restored on success and failure alike, so later opens report as before.
    openQuietly = saved;
    if (!opened) {
        debMsg("Can't open %s", name.c_str());
        return;
    }
    unsigned count = cellCount(block, record);
    for (unsigned i = 0; i < count; ++i) {
        double value = 0;
        // A short or unreadable file ends the loop, and the remaining cells keep their values.
        if (fpeekC(slot) == -1 || !freadDataValue(slot, &value)) break;
        record->cells[i].v.d = value;
    }
    ffileClose(slot);
}

void writeVecFile(Node *block) {
    SharedOutputRecord *record = sharedOutputOf(block);
    if (!record || (record->flags & VEC_WRITTEN)) return;
    // Set before the file is created, so a failure is reported once rather than by each sharing
    // block.
    record->flags |= VEC_WRITTEN;
    std::string name = vecFileName(block->name);
    FileSlot *slot = fileCreate(name.c_str());
    if (!slot) {
        debMsg("Can't create %s", name.c_str());
        return;
    }
    unsigned count = cellCount(block, record);
    for (unsigned i = 0; i < count; ++i) ffilePrint(slot, "\t%.14g", record->cells[i].v.d);
    fputC('\n', slot);
    ffileClose(slot);
}
