/*
 * Loads a diagram file into the global block list and, from there, the files its embed blocks
 * name. loadDiagramFile opens the file, lets a filter or the reader create blocks, then repairs
 * them, binds variables and calls loadEmbeddedDiagram, which calls loadDiagramFile again for each
 * embedded file. A LoadScope on each level restores the shared state and removes the new blocks of
 * a failed read. New blocks are recognised by position: those from the block count taken before
 * the read onwards. The remaining functions read a title without loading and place blocks on the
 * grid.
 */
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/plot_records.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/model/var_name_list.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

DiagramLoaderHooks loaderHooks;
// Set by a yes in findFileToOpen and then used for later missing files without asking again.
bool useCurrentDirForMissing = false;
// Limits the questions and messages about missing files; resetMissingFileWarnings starts the count
// afresh.
int missingFiles = 0;
bool loading = false;
// Canonical paths of the files being loaded, outermost first.
std::vector<std::string> loadingFiles;

// Takes a zero-based position, one less than the block's id. The result can also be null for an
// empty place within the list, so callers test it.
Node *nodeAt(uint32_t position) {
    List *nodes = getGlobalNodes();
    return nodes && position < nodes->count ? static_cast<Node *>(nodes->items[position]) : nullptr;
}

int nodeCount() {
    return getCurrentNodeCount();
}

// The path as this system names it, canonical (the file need not exist);
// "" when it cannot be made.
std::string canonicalPath(const char *name) {
    // Macros and old path forms are resolved first, so that different spellings of one file
    // compare equal in isEmbedCycle: "sub/../a.tnx" and "a.tnx" give the same text.
    if (!name || !name[0]) return {};
    std::string path = mapOldPath(expandPathMacros(name).c_str());
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error) return {};
    return canonical.string();
}

const char *fileNamePart(const char *path) {
    const char *part = path;
    // Both separators count, as diagrams may carry paths written on another system.
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') part = p + 1;
    return part;
}

// Files of another kind than diagrams, sounds and MAT files are offered to
// the diagram filters first; everything else goes to the reader.
bool isForeignFileName(const char *path) {
    std::string expanded = expandPathMacros(path);
    for (const char *extension : {"tnx", "wav", "mat"})
        if (hasFileExtension(expanded.c_str(), extension)) return false;
    return true;
}

// ---- Taking a failed load apart -----------------------------------------------------

// Takes a block out of every member list that holds it at the top of the
// tree, so that deleting it leaves no list pointing at it.
void detachFromLists(Node *node) {
    if (List *group = getCurrentGroup()) removeListMember(group, node);
    if (List *root = compoundMembers(getRootCompound())) removeListMember(root, node);
    if (node->parent)
        if (List *members = compoundMembers(node->parent)) removeListMember(members, node);
}

// Deletes every block made after baseId, with its contents, the highest id
// first.
void discardBlocksFrom(int baseId) {
    // baseId is a count of blocks, so the first block to go has the id baseId + 1.
    compactGlobalNodes(baseId + 1);
    // The count is read anew on each pass, because deleting a block with its contents can remove
    // more than one.
    while (nodeCount() > baseId) {
        List *nodes = getGlobalNodes();
        Node *node = static_cast<Node *>(nodes->items[nodes->count - 1]);
        // An empty place has no block to delete; it must be dropped from the list or the loop
        // would never get past it.
        if (!node) {
            removeLastMember(nodes);
            continue;
        }
        detachFromLists(node);
        deleteNode(node, 1);
    }
}

int bindIfVariable(Node *node) {
    if (node && isVariableNode(node)) bindVariableChecked(node);
    return 0;
}

int listIfVariable(Node *node) {
    if (node && node->kind == KIND_VARIABLE && node->name) insertVarName(node);
    return 0;
}

// ---- Opening ---------------------------------------------------------------------------

// The name to open for path, asking once whether missing files are looked
// for in the current directory. Empty when the file is missing (counted;
// the first two report the slot's open error, the third says the rest will
// be quiet).
std::string findFileToOpen(const char *path) {
    std::string name = mapOldPath(path);
    if (fileExists(name.c_str())) return name;
    if (!useCurrentDirForMissing && missingFiles < 3 &&
        mBox(MB_YESNO | MB_ICONQUESTION,
             "File '%s' does not exist. Use current directory for missing file path?",
             name.c_str()) == IDYES)
        useCurrentDirForMissing = true;
    if (useCurrentDirForMissing) {
        // Only the file name is kept: "models/a.tnx" is looked for as "a.tnx". If that fails too,
        // the messages below use the short name.
        std::string local = fileNamePart(name.c_str());
        if (fileExists(local.c_str())) return local;
        name = local;
    }
    ++missingFiles;
    if (missingFiles < 3) {
        // The slot says why it cannot be opened.
        fileOpen(name.c_str(), FS_TEXT);
    } else if (missingFiles == 3) {
        winMsg("File '%s' does not exist either. Additional warnings are suppressed so you can "
               "load the diagram and fix it.",
               name.c_str());
    }
    return {};
}

// The state a load changes and gives back, on every way out.
struct LoadScope {
    bool wasLoading;
    // A copy of the text, since a nested load sets another name before this one is put back.
    std::string tokenFile;
    bool opened = false;
    bool pushed = false;
    // Block count before the read; blocks from this position on belong to this load.
    int baseId = 0;
    // While false, leaving the scope deletes the blocks from baseId on.
    bool succeeded = false;
    bool topLevel = false;

    LoadScope() : wasLoading(loading), tokenFile(getTokenFileName()) {}
    // Runs on success as well, so that after an embedded load the outer file's name and loading
    // state are in force again.
    ~LoadScope() {
        if (!succeeded) {
            // A failed load leaves none of its blocks behind.
            setCollectingMode(0, 0);
            discardBlocksFrom(baseId);
            // An embedded load leaves the wait cursor on, since the outer load is still running.
            if (topLevel) appServices().setWaitCursor(false);
        }
        if (opened) fileClose();
        // The list works as a stack: this load's path is the last one, because nested loads have
        // already removed theirs.
        if (pushed) loadingFiles.pop_back();
        setTokenFileName(tokenFile.c_str());
        loading = wasLoading;
    }
};

// Step of the load after the read: the file's blocks are compacted, bound
// and repaired, its embedded diagrams loaded.
void repairNewBlocks(int mode, int baseId) {
    compactGlobalNodes(baseId + 1);
    if (mode != READ_NEW_DIAGRAM) return;
    int end = nodeCount();
    if (auto pass = loaderHooks.findLostBlocks)
        applyToNodeRange(baseId, end, pass, "Finding lost blocks...");
    // Counted again so that the second pass covers the list as the first one left it.
    end = nodeCount();
    if (auto pass = loaderHooks.findMoreLostBlocks)
        applyToNodeRange(baseId, end, pass, "Finding more lost blocks...");
    if (auto reset = loaderHooks.resetCanvasScroll) reset();
}

void bindNewVariables(int mode, int baseId, bool innerAsked) {
    int end = nodeCount();
    if (mode != READ_PASTE) {
        // For an embedded file only the new variables are added to the name list; otherwise the
        // whole list is rebuilt. Either way this comes before binding.
        if (innerAsked)
            applyToNodes(baseId, end, listIfVariable);
        else
            buildVarNameList(nullptr);
        if (mode == READ_NEW_DIAGRAM)
            applyToNodeRange(baseId, end, bindIfVariable, "Mapping variables...");
        else
            applyToNodes(baseId, end, bindIfVariable);
    }
    // Collecting was switched on by loadDiagramFile before the read. On the way to success it ends
    // here, before the pending variables are resolved.
    setCollectingMode(0, 0);
    if (mode == READ_ADD_FILE) resolvePendingVariables(baseId, nodeCount());
    // Their writers may come later in the file than their readers.
    if (mode == READ_NEW_DIAGRAM) bindPendingGlobalVariables();
}

void loadEmbeddedBlocks(int mode, int baseId, int end) {
    // The embed blocks are gathered first because loading one adds blocks to the global list.
    // Embeds inside the loaded files are handled by their own loadDiagramFile call.
    std::vector<Node *> embeds;
    for (int i = baseId; i < end; ++i)
        if (Node *node = nodeAt(uint32_t(i)); node && node->kind == KIND_EMBED)
            embeds.push_back(node);
    if (embeds.empty()) return;
    if (mode == READ_NEW_DIAGRAM) appServices().startProgress(nodeCount(), "Reading blocks...");
    if (FileSlot *slot = getFileSlot(0); slot && (slot->flags & FSF_OPEN)) releaseFileSlot(slot);
    for (Node *embed : embeds)
        if (isLiveNode(embed)) loadEmbeddedDiagram(embed);
}

// Gives the embed block as many tabs as its inner compound has.
void matchTabCounts(Node *embed, Node *inner) {
    bool changed = false;
    // The first pass matches the inputs, the second the outputs.
    for (int input = 1; input >= 0; --input) {
        List &mine = input ? embed->inputs : embed->outputs;
        unsigned wanted = (input ? inner->inputs : inner->outputs).count;
        while (mine.count < wanted) {
            makeWart(embed, input);
            changed = true;
        }
        // Surplus tabs go from the end, so the lower-numbered ones keep their places: with three
        // tabs where one is wanted, the last two are freed.
        while (mine.count > wanted) {
            auto *wart = static_cast<Wart *>(removeLastMember(&mine));
            if (wart) freeWart(wart);
            changed = true;
        }
    }
    if (!changed) return;
    // The shared output record was made for the old tabs, so it is released and built again for
    // the new ones.
    if (needsSharedOutput(embed)) {
        embed->flags2 |= NF2_SHARED_OUTPUT;
        releaseSharedOutput(embed);
        makeSharedOutputRecord(embed);
    }
    appServices().placeNodeWarts(embed);
    updateNodeSize(embed);
}

// The inner compound becomes the embed block's content, wired through the
// block's tabs.
void adoptInnerCompound(Node *embed, Node *inner) {
    // The caller must have checked that the block has a type record; loadEmbeddedDiagram does so
    // at its start.
    auto *record = static_cast<EmbedRecord *>(embed->typeRecord);
    record->root = inner;
    inner->flags |= NF_IN_COMPOUND;
    inner->parent = embed;
    record->flags &= ~4u;
    // The reader put the compound among the ordinary top-level blocks. From here on it belongs to
    // the embed block alone.
    if (List *group = getCurrentGroup()) removeListMember(group, inner);
    if (List *root = compoundMembers(getRootCompound())) removeListMember(root, inner);
    matchTabCounts(embed, inner);
    if (inner->enableWart) linkWarts(makeEnableTab(embed), inner->enableWart);
    // Tabs are paired by index, and the smaller count keeps both lists within bounds. Inputs lead
    // from the embed block inwards, outputs from the inner compound outwards.
    uint32_t inputs = std::min(embed->inputs.count, inner->inputs.count);
    for (uint32_t i = 0; i < inputs; ++i)
        linkWarts(static_cast<Wart *>(embed->inputs.items[i]),
                  static_cast<Wart *>(inner->inputs.items[i]));
    uint32_t outputs = std::min(embed->outputs.count, inner->outputs.count);
    for (uint32_t i = 0; i < outputs; ++i)
        linkWarts(static_cast<Wart *>(inner->outputs.items[i]),
                  static_cast<Wart *>(embed->outputs.items[i]));
    updateNodeSize(embed);
}

// Returns 0 so that a caller can report the error and fail in one statement.
int embedError(Node *embed, const char *format, const char *file) {
    appServices().updateStatusBar();
    setNodeErr(embed);
    winMsg(format, file);
    return 0;
}

} // namespace

// ---- Loading ----------------------------------------------------------------------------

int loadDiagramFile(const char *path, int mode, Node *embedBlock, Node **innerCompound) {
    LoadScope scope;
    scope.baseId = nodeCount();
    scope.succeeded = true; // nothing to take apart until the read starts
    // Embedded files keep what was accepted for the outer load; only a load without an embed block
    // starts over.
    if (!embedBlock) forgetNewerVersionAccepted();
    if (innerCompound) *innerCompound = nullptr;

    std::string name;
    if (path) {
        name = findFileToOpen(path);
        if (name.empty()) return 0;
        // A FIFO or a device (an embedded /dev/zero) would be read without end.
        if (!isRegularFile(name.c_str())) {
            winMsg("Can't open %s: it is not a regular file.", name.c_str());
            return 0;
        }
        if (!fileOpen(name.c_str(), FS_TEXT)) return 0;
        scope.opened = true;
        setTokenFileName(name.c_str());
        // The file's time and size are noted before the read, so the record describes the file as
        // it was when opened.
        if (embedBlock && embedBlock->kind == KIND_EMBED && embedBlock->typeRecord) {
            auto *record = static_cast<EmbedRecord *>(embedBlock->typeRecord);
            record->fileTime = getFileModTime(name.c_str());
            record->fileSize = getFileSize(name.c_str());
        }
        // pushed is set only when a path was really added, so that the scope removes exactly what
        // this load put on the list.
        if (std::string canonical = canonicalPath(name.c_str()); !canonical.empty()) {
            loadingFiles.push_back(canonical);
            scope.pushed = true;
        }
    }

    loading = true;
    // Collecting needs a non-zero mode, so mode 0 is passed on as 1.
    setCollectingMode(1, mode ? mode : 1);
    scope.baseId = nodeCount();
    // From here until the read has succeeded, any return makes the scope delete the blocks added
    // so far.
    scope.succeeded = false;
    scope.topLevel = !embedBlock;
    AppServices &app = appServices();
    app.setWaitCursor(true);
    int savedWidth, savedHeight;
    getSavedScreenSize(&savedWidth, &savedHeight);
    setSavedScreenSize(0, savedHeight);
    setReadNode(nullptr);
    if (mode == READ_NEW_DIAGRAM) {
        if (auto clear = loaderHooks.clearEventBlocks) clear();
        simSettings.realTimeMode = 0;
        resetDiagramFileSettings();
        diagramProtection() = DiagramProtection{};
    }

    int hasEmbedded = 0;
    // -1 means nobody has read the file yet. A filter that answers 0 has failed, and the reader is
    // not tried after it.
    int result = -1;
    if (path && isForeignFileName(name.c_str()))
        if (auto filter = loaderHooks.readByFilter) result = filter(name.c_str());
    if (result < 0) result = readDiagram(mode, &hasEmbedded, embedBlock);
    if (!result) return 0;

    int baseId = scope.baseId;
    repairNewBlocks(mode, baseId);
    // Set before the compound is extracted: a refusal there removes the blocks itself, and this
    // function still returns 1 with a null inner compound. loadEmbeddedDiagram tests for that
    // case.
    scope.succeeded = true;
    // Closed before the embedded files are opened. Clearing the flag keeps the scope from closing
    // a second time.
    if (scope.opened) {
        fileClose();
        scope.opened = false;
    }
    if (innerCompound) extractEmbeddedCompound(baseId, embedBlock, innerCompound);
    bindNewVariables(mode, baseId, innerCompound != nullptr);
    // This file is still in loadingFiles and still the token file, so nested loads can detect a
    // cycle back to it and resolve relative names beside it.
    if (hasEmbedded) loadEmbeddedBlocks(mode, baseId, nodeCount());

    if (!embedBlock) {
        if (auto restore = loaderHooks.restoreStatusPanes) restore();
        if (auto broadcast = loaderHooks.broadcastDiagramLoaded) broadcast();
        app.setWaitCursor(false);
    }
    return 1;
}

int loadEmbeddedDiagram(Node *embed) {
    if (!embed || embed->kind != KIND_EMBED || !embed->typeRecord) return 0;
    auto *record = static_cast<EmbedRecord *>(embed->typeRecord);
    std::string file = record->fileName;
    // An embed block whose file was never chosen has nothing to read.
    if (file.empty()) return 0;
    if (isEmbedCycle(embed, file.c_str()))
        return embedError(embed, "Cycle detected in embedded blocks: cannot open file %s",
                          file.c_str());
    // A relative name is the diagram's own: looked up beside the file that
    // holds the embed block, then (as older files may expect) as it stands.
    if (const char *holder = getTokenFileName(); holder && holder[0]) {
        std::filesystem::path named(mapOldPath(file.c_str()));
        // With "/m/main.tnx" as the holder, "sub/a.tnx" is tried as "/m/sub/a.tnx". If that does
        // not exist, the name stays as written.
        if (named.is_relative()) {
            std::filesystem::path beside = std::filesystem::path(holder).parent_path() / named;
            if (fileExists(beside.string().c_str())) file = beside.string();
        }
    }
    Node *inner = nullptr;
    if (!loadDiagramFile(file.c_str(), READ_ADD_FILE, embed, &inner)) {
        appServices().updateStatusBar();
        setNodeErr(embed);
        if (missingFiles <= 2) debMsg("Error reading file %s", file.c_str());
        return 0;
    }
    // The file was read, but extractEmbeddedCompound refused its contents and has already removed
    // them.
    if (!inner)
        return embedError(embed, "File %s must contain a single compound at the top level",
                          file.c_str());
    adoptInnerCompound(embed, inner);
    return 1;
}

int extractEmbeddedCompound(int baseId, Node *embedBlock, Node **out) {
    if (out) *out = nullptr;
    int end = nodeCount();
    if (end <= baseId) {
        const char *file = getTokenFileName();
        winMsg("%s%sEmbedded diagram must have one compound block at top layer", file ? file : "",
               file && *file ? ": " : "");
        return 0;
    }
    // The reader gives top-level blocks this compound as parent, which is how they are told from
    // blocks nested deeper.
    Node *top = getCurrentCompound() ? getCurrentCompound() : getRootCompound();
    std::vector<Node *> topLevel;
    for (int i = baseId; i < end; ++i) {
        Node *node = nodeAt(uint32_t(i));
        if (!node) continue;
        // Every new block gets the mark, at any depth, not just the top one.
        node->flags |= NF_EMBEDDED;
        if (node->parent == top) topLevel.push_back(node);
    }
    const char *refusal = nullptr;
    if (topLevel.size() != 1)
        refusal = "Error: embedded file contains multiple blocks at the top level.";
    else if (topLevel[0]->kind != KIND_COMPOUND)
        refusal = "Error: embedded file does not have a compound as the top level.";
    if (refusal) {
        // Named after the embedded file being read.
        const char *file = getTokenFileName();
        if (file && *file)
            winMsg("%s: %s", file, refusal);
        else
            winMsg("%s", refusal);
        // A refused file leaves nothing behind, so the count is back at baseId and the caller
        // finds no new variables or embeds to process.
        discardBlocksFrom(baseId);
        return 0;
    }
    Node *compound = topLevel[0];
    // Set before nested embeds are loaded, so that isEmbedCycle can climb from them through this
    // compound to the embed block.
    if (embedBlock) compound->parent = embedBlock;
    if (out) *out = compound;
    return 1;
}

int isEmbedCycle(Node *embed, const char *fileName) {
    std::string target = canonicalPath(fileName);
    // A name that can't be made canonical is not reported as a cycle.
    if (target.empty()) return 0;
    if (target == canonicalPath(appServices().getDiagramPath())) return 1;
    // The list covers files whose load is still under way; the walk up the parents below covers
    // embed blocks that enclose this one.
    for (const std::string &file : loadingFiles)
        if (file == target) return 1;
    for (Node *node = embed ? embed->parent : nullptr; node; node = node->parent)
        if (node->kind == KIND_EMBED && node->typeRecord &&
            canonicalPath(static_cast<EmbedRecord *>(node->typeRecord)->fileName) == target)
            return 1;
    return 0;
}

// ---- Title probe -----------------------------------------------------------------------

namespace {

void skipSlotLine(FileSlot *slot) {
    for (int c = fgetC(slot); c != -1 && c != '\n'; c = fgetC(slot)) {
    }
}

// A quoted text of the slot, escapes undone, at most n characters kept.
bool readSlotQuoted(FileSlot *slot, char *out, int n) {
    if (fgetC(slot) != '"') return false;
    // out needs room for n + 1 characters. Text beyond n is still read up to the closing quote but
    // dropped.
    int kept = 0;
    for (int c = fgetC(slot); c != -1 && c != '"'; c = fgetC(slot)) {
        // A backslash is removed only before a quote or another backslash; in front of anything
        // else it is kept as text.
        if (c == '\\') {
            int next = fpeekC(slot);
            if (next == '"' || next == '\\') c = fgetC(slot);
        }
        if (kept < n) out[kept++] = char(c);
    }
    out[kept] = 0;
    return true;
}

} // namespace

int readDiagramTitle(const char *path, char *out, int n) {
    if (!path || !out || n < 0) return 0;
    out[0] = 0;
    // The caller's setting is saved and put back right after the open, so only this probe is
    // silent about a file it can't open.
    bool quiet = openQuietly;
    openQuietly = true;
    FileSlot *slot = ffileOpen(mapOldPath(path).c_str(), FS_TEXT, nullptr);
    openQuietly = quiet;
    if (!slot) return 0;
    int found = 0;
    for (;;) {
        int c = fgetC(slot);
        if (c == '\n' || c == '\r') continue;
        if (c == ';') {
            skipSlotLine(slot);
            continue;
        }
        // Only blank lines, lines starting with ';' and P lines are passed over. Any other start,
        // or the end of the file, stops the search with no title found.
        if (c != 'P') break;
        if (fpeekC(slot) == 'O') {
            fgetC(slot);
            int key = fgetC(slot);
            // Accepts PO= and POt=, each followed by a quoted text: PO="Pump" gives Pump.
            if (key == '=' || (key == 't' && fgetC(slot) == '=')) {
                found = readSlotQuoted(slot, out, n) ? 1 : 0;
                break;
            }
        }
        skipSlotLine(slot);
    }
    ffileClose(slot);
    return found;
}

// ---- Placement -------------------------------------------------------------------------

void snapNodeRect(Node *node, int *x, int *y, int width, int height) {
    if (getGridPositions()) {
        // At least 1, since the cell size is a divisor below. With cells 10 wide, an x of 37 moves
        // to 30.
        int cellWidth = std::max(gridCellWidth(), 1);
        int cellHeight = std::max(gridCellHeight(), 1);
        *x -= std::abs(*x) % cellWidth;
        *y -= std::abs(*y) % cellHeight;
    }
    node->rect = RECT{*x, *y, *x + width, *y + height};
}

void placeNode(Node *node, int x, int y) {
    // The size is taken first because snapNodeRect overwrites the rectangle. It also writes the
    // snapped corner back into x and y for setNodeRect.
    int width = node->rect.right - node->rect.left;
    int height = node->rect.bottom - node->rect.top;
    snapNodeRect(node, &x, &y, width, height);
    setNodeRect(node, x, y, width, height);
}

void setNodeSize(Node *node, int width, int height) {
    setNodeRect(node, node->rect.left, node->rect.top, width, height);
}

void resetMissingFileWarnings() {
    missingFiles = 0;
}

bool isDiagramLoading() {
    return loading;
}

void installDiagramLoader() {
    // Gives the model code its way to the embed loader through a hook.
    modelHooks().loadEmbeddedDiagram = loadEmbeddedDiagram;
    installPlotRecordReader();
    // The layout reader first: the family readers pass it the D records they do not read.
    installLayoutRecordReaders();
    installTypeRecords();
}

DiagramLoaderHooks &diagramLoaderHooks() {
    // Returned by reference so that others can set single hooks, as installDiagramFilters does
    // with readByFilter. A hook left empty is skipped during a load.
    return loaderHooks;
}
