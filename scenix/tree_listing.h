// Library-wide state of the tree listing: the running item number given to
// field items and the name filter that marks bound field paths.
#pragma once

#include "scenix/tree_sink.h"

#include <cstdint>
#include <string>
#include <vector>

// One path of the name filter and the item last listed for it.
struct NameFilterRecord {
    std::string text;
    TreeItem item = nullptr;
};

struct TreeListing {
    uint32_t nextItemNumber = 1;
    // Paths each followed by ';'.
    std::string filterText;
    std::vector<NameFilterRecord> records;
};

TreeListing &treeListing();
// The next field item is number 1 again.
void resetItemNumbers();
// True when path followed by ';' stands at the start of the filter text or
// right after a ';'.
bool nameFilterMatches(const char *path);
