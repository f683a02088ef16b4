/*
 * Maps dialog indexes and context ids to help topics, and keywords to page names. The tables are
 * constant and the spans over them stay valid for the whole run, while page names are built from
 * the keyword's characters. No call changes shared state, so order does not matter.
 */
#include "tarnis32/model/help_topics.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The position is the index, so inserting an entry shifts those behind it.
const int dialogTopics[24] = {1361, 1160, 1536, 1593, 1042, 1108, 1083, 1150,
                              3960, 1078, 1594, 1088, 1637, 1632, 1633, 1425,
                              1424, 6065, 3646, 4583, 1599, 6096, 4014, 4024};

const HelpContextEntry contextMap[] = {
    {0x2700B, 1109}, {0x2060F, 3864}, {0x20610, 1573}, {0x20614, 1573}, {0x20612, 3861},
    {0x20670, 4562}, {0x20115, 1112}, {0x20116, 1113}, {0x20117, 1342}, {0x20118, 1114},
    {0x20615, 1115}, {0x201FB, 5560}, {0x201FC, 5561}, {0x201FD, 5562}, {0x20213, 5563},
    {0x20205, 5564}, {0x20206, 5565}, {0x20616, 1451}, {0x20617, 1451}, {0x20618, 1451},
    {0x2063C, 1451}, {0x20645, 5605}, {0x20646, 5605}, {0x2006B, 2543}, {0x20112, 2544},
    {0x20113, 2545}, {0x20114, 2546}, {0x2061D, 2547}, {0x2060B, 2552}, {0x2060C, 2553},
    {0x2060D, 2554}, {0x2060E, 2555},
};

const char *const extraKeywords[] = {"Block Reference", "Generate code", "Find (Edit)"};

} // namespace

std::span<const int> helpDialogTopics() {
    return dialogTopics;
}

std::span<const HelpContextEntry> helpContextMap() {
    return contextMap;
}

// The first match wins, so a duplicate id further down would never be found.
int findHelpContextTopic(uintptr_t contextId) {
    for (const HelpContextEntry &entry : contextMap)
        if (entry.contextId == contextId) return entry.topic;
    return 0;
}

std::span<const char *const> helpExtraKeywords() {
    return extraKeywords;
}

void helpKeywordPage(const char *keyword, char *page, int size) {
    if (!page || size <= 0) return;
    if (!keyword) keyword = "";
    // Compared before lower-casing, so only this exact spelling is redirected.
    if (std::strcmp(keyword, "noise") == 0) keyword = "uniform";
    std::string name = "keyword-";
    // "Find (Edit)" gives keyword-find_20_28edit_29.html.
    for (const char *c = keyword; *c; ++c) {
        // isalnum is undefined for negative char values, and the unsigned value keeps the code at
        // two digits.
        unsigned char ch = static_cast<unsigned char>(*c);
        if (std::isalnum(ch)) {
            name += char(std::tolower(ch));
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "_%02x", ch);
            name += code;
        }
    }
    name += ".html";
    std::snprintf(page, size_t(size), "%s", name.c_str());
}
