// Reads arbitrary bytes as a Simulink model file through the filter's
// readFile, the bytes being the host's current file: the model is analysed
// and generated into a fresh scratch diagram (the records of comments read
// as the program reads them) that is taken apart again.
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/type_records.h"

#include "platform/core/ini_profile.h"

#include <cstring>
#include <string>

extern "C" {
int filterEvent(TnWindow, int, void *, const char *);
int readFile(const char *);
}

namespace {

class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned) override { return IDIGNORE; }
};

SilentServices services;
const SimSettings initialSettings = simSettings;

void startModel() {
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setRootCompound(nullptr);
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    makeRootCompound();
}

void endModel() {
    Node *root = getRootCompound();
    if (List *members = compoundMembers(root)) members->count = 0;
    setCurrentGroup(nullptr);
    setCurrentCompound(nullptr);
    List *nodes = getGlobalNodes();
    while (nodes->count > 0)
        if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    deleteNode(root, 0);
    setRootCompound(nullptr);
    simSettings = initialSettings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        setAppServices(&services);
        AppOptions &= ~uint32_t(AO_QUIET);
        setIniPath("/nonexistent/tarnis-fuzz.ini");
        initCatalogue();
        installTypeRecords();
        installEngineHooks();
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char *>(data), size);
    startModel();
    FilterStatus status{};
    // One log, truncated by every import, in the folder the fuzzer runs in.
    std::strcpy(status.logFile, "fuzz-conversion.log");
    filterEvent(nullptr, WM_TNX_FILTER_BEGIN, &status, "fuzz.mdl");
    if (ffileOpen(text.c_str(), -2, getFileSlot(0))) {
        readFile("fuzz.mdl");
        ffileClose(getFileSlot(0));
        releaseFileSlot(getFileSlot(0));
    }
    filterEvent(nullptr, 0, nullptr, nullptr);
    endModel();
    return 0;
}
