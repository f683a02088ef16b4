#include "tarnis32/model/ole_item_data.h"

#include "tarnis32/model/kept_records.h"

#include <cctype>

int oleBlockHasItem(const Node *block) {
    const std::vector<std::string> *lines = block ? keptRecordLines(block) : nullptr;
    if (!lines) return 0;
    for (const std::string &line : *lines)
        if (line.rfind("Oi", 0) == 0) return 1;
    return 0;
}

std::string oleObjectTypeName(const Node *block) {
    if (const std::vector<std::string> *lines = block ? keptRecordLines(block) : nullptr)
        for (const std::string &line : *lines) {
            std::string lower = line;
            for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find("mathcad") != std::string::npos) return "Mathcad Document";
        }
    return "OLE Object";
}
