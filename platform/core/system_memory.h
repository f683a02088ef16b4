// How much memory the machine has: a request beyond it cannot be met.
#pragma once

#include <cstdint>

namespace tn::core {

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t physicalMemoryBytes();

} // namespace tn::core
