// The help topics the program asks for by number: the dialog topic table
// and the map from help context ids (0x20000 plus a dialog's number) to
// topic context numbers. The help pages are generated from the same tables,
// so every number asked for has its page.
#pragma once

#include <cstdint>
#include <span>

struct HelpContextEntry {
    uint32_t contextId;
    int topic;
};

// Topic context numbers of the dialog topic indexes 0 to 23.
std::span<const int> helpDialogTopics();
// The context map, in no particular order.
std::span<const HelpContextEntry> helpContextMap();
// The topic of a context id, 0 when it is not in the map.
int findHelpContextTopic(uintptr_t contextId);
// The context id a dialog's F1 asks for when its own procedure does not
// answer it: the class library's resource-based id of its number.
inline uint32_t dialogHelpContextId(int dialogNumber) {
    return 0x20000u + uint32_t(dialogNumber);
}

// The keywords the program asks for besides block type names.
std::span<const char *const> helpExtraKeywords();
// The page name of a keyword: "keyword-" and the word in lower case, every
// character other than a letter or digit written as '_' and two hex digits
// (block names such as "*" and "/" stay apart); "noise" is the page of
// "uniform".
void helpKeywordPage(const char *keyword, char *page, int size);
