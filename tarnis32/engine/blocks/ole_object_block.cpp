#include "tarnis32/engine/blocks/ole_object_block.h"

#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/messages.h"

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

void registerOleObjectBlock() {
    bindStepFunction("OLEobject", stepOleObject);
    KindRunHooks hooks;
    hooks.start = startOleObject;
    setKindRunHooks(kOleObjectKind, hooks);
}
