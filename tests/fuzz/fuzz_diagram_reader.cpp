// Reads arbitrary bytes as a diagram: through the loader (with the current
// file opened by the caller, as a paste does) into a fresh model, in each of
// the reader's modes, and takes the model apart again.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/plot_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include "platform/core/ini_profile.h"

#include <cstring>
#include <string>

namespace {

// Boxes go nowhere; every question is answered Ignore (never Abort, Yes or
// OK, so no file named by the input is looked for elsewhere).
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
    resetConnectorClasses();
    newLocalAliasMap();
    resetDiagramFileSettings();
    diagramProtection() = DiagramProtection{};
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
    resetConnectorClasses();
    gfreeIfSet(simSettings.comment);
    simSettings = initialSettings;
}

// Embedded diagrams would be looked for on disk: their records are passed over.
void skipEmbedRecord(int) {
    skipLine();
}

// A plug-in row that blocks named "lib.fn" bind to, so that their layout
// records are stored; like a library, its blocks free what their record
// owns when they go.
constexpr const char *kPluginLayout = "FIifjbc[5]sMF";
NodeGenInfo userRows[2] = {{"lib.fn", 1, 1, 1, nullptr, nullptr, KIND_MENU_DLL, 0, 0}, {}};
const char *userRowName(const NodeGenInfo *row) {
    return row->name;
}
intptr_t pluginEvent(Node *node, int event, intptr_t, intptr_t) {
    if (event == 3024) return reinterpret_cast<intptr_t>(kPluginLayout);
    if (event == WM_TNX_DESTROY && node->params &&
        gsize(node->params) >= getLayoutSize(kPluginLayout))
        freeRecordByLayout(kPluginLayout, node->params);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        setAppServices(&services);
        AppOptions &= ~uint32_t(AO_QUIET);
        setIniPath("/nonexistent/tarnis-fuzz.ini");
        initCatalogue();
        installLayoutRecordReaders();
        installPlotRecordReader();
        installTypeRecords();
        installScene3DRecords();
        setBlockRecordReader('E', skipEmbedRecord);
        setUserBlockTable(userRows);
        setUserBlockNameProvider(userRowName);
        modelHooks().userBlockEvent = pluginEvent;
        // As the program has them, so that '$' variables bind to them.
        makeSystemVariableBlocks();
        return true;
    }();
    (void)ready;
    static const int modes[] = {READ_NEW_DIAGRAM, READ_ADD_FILE, READ_PASTE, READ_INTO_NODE};
    int mode = modes[size > 0 ? data[0] % 4 : 0];
    std::string text(reinterpret_cast<const char *>(data), size);

    size_t liveBefore = liveNodeCount();
    startModel();
    forgetNewerVersionAccepted();
    resetMissingFileWarnings();
    if (mode != READ_NEW_DIAGRAM) {
        makeNode(getNodeGenInfoFromName("const"), 0, 0, -1, -1);
        Node *gain = makeNode(getNodeGenInfoFromName("gain"), 10, 0, -1, -1);
        if (mode == READ_INTO_NODE) setReadNode(gain);
    }
    if (ffileOpen(text.c_str(), -2, getFileSlot(0))) {
        if (mode == READ_INTO_NODE)
            readDiagram(mode, nullptr, nullptr);
        else
            loadDiagramFile(nullptr, mode, nullptr, nullptr);
        ffileClose(getFileSlot(0));
        releaseFileSlot(getFileSlot(0));
    }
    setReadNode(nullptr);
    endModel();
    // Every block this input made is gone again; one left over is a leak
    // that would otherwise only show when the program ends.
    if (liveNodeCount() != liveBefore) __builtin_trap();
    return 0;
}
