// The real-time library's reader of the BoardConfig text, which diagrams
// carry; what it read is written back and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtio32/boards.h"

extern "C" int debMsg(const char *, ...) { return 0; }
extern "C" int winMsg(const char *, ...) { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    resetBoards();
    parseBoardConfig(text.c_str());
    std::string written = formatBoardConfig();
    resetBoards();
    parseBoardConfig(written.c_str());
    // A text cut at the size limit may end inside an entry.
    if (written.size() < RT_CONFIG_TEXT_SIZE && formatBoardConfig() != written) __builtin_trap();
    return 0;
}
