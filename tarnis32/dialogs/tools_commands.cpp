/*
 * Carries out the frame's tools commands: two wizards that end in a new block, a compile of an
 * M-file into an add-on library, and a save of the current compound as a picture. The frame
 * reaches them through two hooks set at static initialisation, one to run a command and one to ask
 * whether it is enabled. Running asks the same question first, so a disabled command does nothing.
 * A new block is made at the origin and handed to the view, which finishes the placement after the
 * command has returned.
 */
#include "tarnis32/dialogs/tools_commands.h"

#include "platform/core/ini_profile.h"
#include "platform/core/process.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/dynamic_model_wizard.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/tools_wizards.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/settings_file.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/mat_expression.h"
#include "tnuser.h"

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// The slot of the metafile dialog: it reopens in the last metafile's folder.
constexpr int kMetafileSlot = 7;

bool diagramActive() {
    CMainFrame *frame = getMainFrame();
    return frame && frame->activeDiagramFrame();
}

bool readOnly() {
    return (simSettings.viewOptions & VIEW_READ_ONLY) != 0;
}

// The view takes the block and places it where the user clicks next.
void placeWithMouse(Node *node) {
    CTarnisvcView *view = getCanvasView();
    // Without a view or a node nothing is changed, so callers need not check for a view.
    if (!view || !node) return;
    appServices().updateStatusBar();
    // The node under placement is kept in the view, since the user's click arrives only after this
    // function has returned.
    view->m_pPlacingNode = view->beginNodePlacement(node);
    view->m_nMouseMode = 1;
}

// ---- Look-up table wizard ----------------------------------------------------------

int lookupTableCommand() {
    LookupTableChoice choice;
    if (runLookupTableWizard(getMainWnd(), &choice) != IDOK) return 1;
    NodeGenInfo *map = getNodeGenInfoFromName("map");
    if (!map) return 1;
    Node *node = makeNode(map, 0, 0, 1, 1);
    if (!node) return 1;
    setNodeName(node, choice.dataFile.c_str());
    if (auto *record = static_cast<DataBlockRecord *>(node->typeRecord)) {
        // The record's bits say what is switched off, so a cleared choice sets its bit and a
        // ticked one leaves the record as makeNode filled it.
        if (!choice.interpolate) record->optionsB |= DBB_NO_INTERPOLATION;
        if (!choice.extrapolate) record->optionsB |= DBB_NO_EXTRAPOLATION;
    }
    placeWithMouse(node);
    return 1;
}

// ---- Model fitting -------------------------------------------------------------------

// The last fitted transfer function, reused as the next read's storage.
MATRIX *fittedNumerator = nullptr;
MATRIX *fittedDenominator = nullptr;

// The setting's program: an existing file, or a bare name found on PATH.
bool modelFittingProgramExists() {
    char path[513] = {};
    if (!readIniString("FITWRIGHT_PATH", path, sizeof path)) return false;
    std::string program = path;
    // A name with a slash is tested as a path of its own; only a bare name goes through PATH.
    if (program.find('/') != std::string::npos) return fileExists(program.c_str());
    const char *search = std::getenv("PATH");
    std::string dirs = search ? search : "";
    size_t start = 0;
    // Walks the entries between colons: "/usr/bin::/opt" gives "/usr/bin", an empty entry that is
    // skipped, and "/opt". The last entry has no colon after it, which ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && isRegularFile((fs::path(dir) / program).string().c_str())) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

int modelFittingCommand() {
    std::string dataFile, resultFile;
    if (runDynamicModelWizard(getMainWnd(), &dataFile, &resultFile) != 1) return 1;
    FileSlot *slot = ffileOpen(resultFile.c_str(), FS_TEXT, nullptr);
    if (!slot) return 1;
    // The two reads share one slot, so the file must hold the numerator before the denominator.
    // Each result replaces the pointer passed in, and a null one stops the command below before a
    // block is made.
    fittedNumerator = readMatExpression(slot, fittedNumerator);
    fittedDenominator = readMatExpression(slot, fittedDenominator);
    ffileClose(slot);
    NodeGenInfo *type = getNodeGenInfoFromName("transferFunction");
    if (!type || !fittedNumerator || !fittedDenominator) return 1;
    Node *node = makeNode(type, 0, 0, 1, 1);
    if (!node) return 1;
    setXferFuncCoeffs(node, fittedNumerator, fittedDenominator);
    placeWithMouse(node);
    return 1;
}

// ---- Matcom ----------------------------------------------------------------------------

int matcomCommand() {
    std::string mFile;
    if (runMatcomWizard(getMainWnd(), &mFile) != IDOK) return 1;
    std::string module = matcomModuleName(mFile);
    // Empty for an empty path, a path that ends in a slash, or a bare ".m".
    if (module.empty()) {
        mBox(MB_ICONEXCLAMATION, "No file specified");
        return 1;
    }
    compileMatcomModule(module);
    return 1;
}

// ---- Metafiles -------------------------------------------------------------------------

// The compound and the compounds nested in it, depth first.
void collectCompounds(Node *compound, std::vector<Node *> &out) {
    // The parent goes in before its members, so index 0 is the compound the walk started from. The
    // file numbers of a metafile save follow this order.
    out.push_back(compound);
    List *members = compoundMembers(compound);
    if (!members) return;
    for (uint32_t i = 0; i < members->count; ++i) {
        Node *node = static_cast<Node *>(members->items[i]);
        if (node && node->kind == KIND_COMPOUND) collectCompounds(node, out);
    }
}

int metafileCommand() {
    char proposed[DIAGRAM_NAME_SIZE] = {};
    getVariantOfBaseFile(proposed, ".svg");
    // Only the file part is proposed, which leaves the choice of folder to the dialog's slot.
    std::string name = fs::path(proposed).filename().string();
    if (!openFileDlg(kMetafileSlot, nullptr, "SVG Metafile (*.svg)|*.svg|All Files (*.*)|*.*",
                     "svg", "Tarnis Save To MetaFile", 0, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                     name.c_str()))
        return 1;
    std::string path = getFileDlgPath();
    if (CMainFrame *frame = getMainFrame()) frame->updateCommandStates();
    if (!saveCurrentCompoundMetafile(path))
        mBox(MB_ICONEXCLAMATION, "Cannot write the metafile '%s'", path.c_str());
    return 1;
}

} // namespace

std::string matcomModuleName(const std::string &path) {
    // The directory goes first, so a dot in a folder name is not taken for the extension:
    // "/v1.2/gain" gives "gain". Only the last dot of the name counts, so "my.filter.m" gives
    // "my.filter".
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

int compileMatcomModule(const std::string &module) {
    std::string dir = programProfile().getString("Directories", "matcomDir");
    // Cut to 254 characters so that the directory with its slash stays within 255. An empty
    // setting gets no slash, and the names below are then relative.
    if (dir.size() > 254) dir.resize(254);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // One argument, no shell: a module name is never read as a command.
    runProgramAndWait(dir + "clmatcom", {"clmatcom", module}, "");
    std::string library;
    // Success is judged by the library on disk: for "gain" first gain.so, then libgain.so, and the
    // first one found is used.
    for (const std::string &file : {module + ".so", "lib" + module + ".so"})
        if (fileExists((dir + file).c_str())) {
            library = dir + file;
            break;
        }
    if (library.empty()) return 0;
    char addons[4097] = {};
    readIniString("addons70", addons, sizeof addons);
    std::string list = addons;
    // Already listed: a whole entry of the comma-separated list.
    size_t start = 0;
    // Whole entries are compared because a plain search would find "/m/gain.so" inside
    // "/x/m/gain.so" and leave the new library out.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (list.substr(start, end == std::string::npos ? std::string::npos : end - start) == library)
            return 1;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The comma goes in only after an existing entry, so the list does not start with an empty
    // one.
    list += (list.empty() ? "" : ",") + library;
    writeIniString("addons70", list.c_str());
    return 1;
}

std::string numberedMetafileName(const std::string &name, int n) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder. With n = 3, "out/plot.svg" becomes
    // "out/plot3.svg", while in "v1.2/plot" the dot at 2 lies before the slash at 4 and the result
    // is "v1.2/plot3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + std::to_string(n);
    return name.substr(0, dot) + std::to_string(n) + name.substr(dot);
}

int saveCurrentCompoundMetafile(const std::string &path) {
    Node *current = getCurrentCompound();
    if (!current) return 0;
    // Below debug level 1 a single file is written under the path as given, without a number.
    if (simSettings.debugLevel < 1) return writeNodeMetafile(current, path.c_str(), 0);
    std::vector<Node *> compounds;
    collectCompounds(current, compounds);
    int ok = 1;
    // A failed file does not stop the others; it only turns the result to 0. Numbers start at 0,
    // so "a.svg" gives "a0.svg" for the current compound and "a1.svg" for the first nested one.
    for (size_t i = 0; i < compounds.size(); ++i)
        if (!writeNodeMetafile(compounds[i], numberedMetafileName(path, int(i)).c_str(), 0)) ok = 0;
    return ok;
}

int runToolsCommand(int id) {
    // A disabled command still counts as handled, so its id gives 1 though nothing ran. An unknown
    // id is reported as not enabled too and leaves here with 0.
    if (!toolsCommandEnabled(id)) return id == ID_LOOKUP_TABLE || id == ID_MATCOM ||
                                         id == ID_SAVE_METAFILE || id == ID_MODEL_FITTING;
    switch (id) {
    case ID_LOOKUP_TABLE: return lookupTableCommand();
    case ID_MATCOM: return matcomCommand();
    case ID_SAVE_METAFILE: return metafileCommand();
    case ID_MODEL_FITTING: return modelFittingCommand();
    }
    return 0;
}

int toolsCommandEnabled(int id) {
    bool running = isSimulationActive() != 0;
    switch (id) {
    case ID_LOOKUP_TABLE: return diagramActive() && !readOnly() && !running;
    case ID_SAVE_METAFILE: return diagramActive();
    case ID_MATCOM: {
        char dir[33] = {};
        // Only whether the setting holds text matters here, so a short buffer will do; the compile
        // reads the directory again.
        return readIniString("matcomDir", dir, sizeof dir) > 0;
    }
    // The program is looked for last, so PATH is searched only when the cheaper conditions hold.
    case ID_MODEL_FITTING: return diagramActive() && !readOnly() && !running && modelFittingProgramExists();
    }
    return 0;
}

namespace {
const bool commandsInstalled = (mainFrameHooks().toolsCommand = runToolsCommand,
                                mainFrameHooks().toolsCommandEnabled = toolsCommandEnabled, true);
}
