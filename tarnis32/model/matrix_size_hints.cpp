/*
 * Keeps one rows-and-columns pair per output tab in a process-wide map keyed by the tab's address,
 * so an entry has to be forgotten before another tab can take that address.
 */
#include "tarnis32/model/matrix_size_hints.h"

#include <unordered_map>
#include <utility>

namespace {

std::unordered_map<const Wart *, std::pair<int, int>> &sizes() {
    static std::unordered_map<const Wart *, std::pair<int, int>> map;
    return map;
}

} // namespace

void rememberMatrixSize(const Wart *output, int rows, int columns) {
    // Zero is accepted as a size, and a later call for the same tab replaces the pair.
    if (!output || rows < 0 || columns < 0) return;
    sizes()[output] = {rows, columns};
}

bool rememberedMatrixSize(const Wart *output, int *rows, int *columns) {
    auto found = sizes().find(output);
    if (found == sizes().end()) return false;
    *rows = found->second.first;
    *columns = found->second.second;
    return true;
}

void forgetMatrixSize(const Wart *output) {
    if (!sizes().empty()) sizes().erase(output);
}
