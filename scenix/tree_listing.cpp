/*
 * Holds the single shared listing state, built on first use, and tests whole paths against its
 * filter.
 */
#include "scenix/tree_listing.h"

#include <cstring>

TreeListing &treeListing() {
    static TreeListing listing;
    return listing;
}

void resetItemNumbers() {
    treeListing().nextItemNumber = 1;
}

bool nameFilterMatches(const char *path) {
    const std::string &filter = treeListing().filterText;
    if (!path || filter.empty()) return false;
    std::string wanted = std::string(path) + ';';
    // In "Box.size;" the text "size;" stands after '.', so path "size" fails.
    for (size_t at = filter.find(wanted); at != std::string::npos; at = filter.find(wanted, at + 1))
        if (at == 0 || filter[at - 1] == ';') return true;
    return false;
}
