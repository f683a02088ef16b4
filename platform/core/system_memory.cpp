/*
 * Multiplies the page count by the page size, both asked of sysconf, in 64 bits.
 */
#include "platform/core/system_memory.h"

#include <unistd.h>

namespace tn::core {

uint64_t physicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    return uint64_t(pages) * uint64_t(size);
}

} // namespace tn::core
