#include "tarnis32/engine/blocks/ole_object_block.h"

#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/kept_records.h"
#include "tarnis32/model/messages.h"

#include <cctype>

const char *const kNoMathcadLink = "Can't create OLE link to Mathcad";

namespace {

constexpr int kOleObjectKind = 111;

// The link would be made here, at the run's start: it cannot be, which is
// said once; the step then leaves the outputs as the start set them.
int startOleObject(Node *block, int *) {
    if (oleBlockHasItem(block)) showMessageText(MB_OK | MB_ICONEXCLAMATION, kNoMathcadLink);
    return START_THEN_DEFAULT;
}

void stepOleObject(Node *) {}

} // namespace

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

void registerOleObjectBlock() {
    bindStepFunction("OLEobject", stepOleObject);
    KindRunHooks hooks;
    hooks.start = startOleObject;
    setKindRunHooks(kOleObjectKind, hooks);
}
