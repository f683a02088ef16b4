/*
 * Links the requests of the Find and Replace dialogs to the model's name search. A request enters
 * at onFindReplaceRequest and goes to findBlockText or replaceAllBlockText, which shorten the
 * texts and let startSearch decide between walking on and starting over; nextMatch then asks the
 * model for the next block. FindState carries the options, the current match and the last renamed
 * block from one request to the next. Because a deleted block can leave its pointer behind, both
 * blocks are read through stillThere before they are used.
 */
#include "tarnis32/app/find_blocks.h"

#include "tarnis32/app/canvas_helpers.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <cstdio>

namespace {

// Null reads as an empty text. A text of 300 characters keeps its first 260, which also bounds
// what onFindReplaceRequest has to fit into its message buffer.
std::string capped(const char *text) {
    std::string s = text ? text : "";
    if (s.size() > kFindTextMax) s.resize(kFindTextMax);
    return s;
}

// A block remembered by pointer and id is still there when its id still
// names it.
Node *stillThere(Node *node, int id) {
    // Ids run from 1 to the node count, so the range is checked before the lookup. The pointer is
    // only compared here, not followed, as it may belong to a deleted block.
    if (!node || id <= 0 || id > getCurrentNodeCount()) return nullptr;
    return getNodeFromID(id) == node ? node : nullptr;
}

// Pointer and id change together. An empty slot gets id -1, which stillThere turns down.
void remember(Node *&slot, int &slotId, Node *node) {
    slot = node;
    slotId = node ? int(node->id) : -1;
}

// The model's search follows the dialog's options.
void applySearchOptions() {
    FindState &state = findState();
    NameSearchState &search = nameSearchState();
    // Starting from a fresh record gives the fields not set below their default values. The two
    // variable options count only for a search by name, so they are masked while byType is on.
    search = NameSearchState{};
    search.byType = state.byType;
    search.type = state.type;
    search.kind = state.type ? state.type->kind : 0;
    search.variablesOnly = !state.byType && state.variablesOnly;
    search.definitionsOnly = !state.byType && state.definitionsOnly;
    search.allNames = true;
}

// The name is set before the size is worked out, so that the size follows the new text.
// Remembering the block as replaced tells the next Replace to move on instead of renaming it
// again.
void replaceName(Node *node, const std::string &text) {
    setNodeName(node, text.c_str());
    updateNodeSize(node);
    // A variable reads under its new name from now on.
    if (isVariableNode(node)) {
        releaseSharedOutput(node);
        rebindVariable(node);
    }
    appServices().redrawNode(node);
    diagramModified = true;
    remember(findState().replaced, findState().replacedId, node);
}

// Starts the search over when the text changed since the last one.
void startSearch(const std::string &text) {
    FindState &state = findState();
    applySearchOptions();
    // A search list made in another diagram (or before its match was
    // deleted) is not walked on.
    bool sameDiagram = state.searchNodes == getGlobalNodes() &&
                       stillThere(state.match, state.matchId) == state.match;
    // With no match held, stillThere also gives null and the comparison holds. A new text, another
    // node list or a match that is gone starts the search over.
    if (text == state.lastSearch && sameDiagram) return;
    if (state.byType) resetFindState();
    setVarSearchScope(nullptr, text.c_str());
    state.lastSearch = text;
    state.searchNodes = getGlobalNodes();
    remember(state.match, state.matchId, nullptr);
}

Node *nextMatch(const std::string &text, unsigned flags) {
    FindState &state = findState();
    if (state.byType && !state.type) return nullptr;
    applySearchOptions();
    return findNodeByName(text.c_str(), (flags & FR_MATCHCASE) != 0, (flags & FR_WHOLEWORD) != 0);
}

} // namespace

FindState &findState() {
    static FindState state;
    return state;
}

void resetFindState() {
    FindState &state = findState();
    state.lastSearch.clear();
    remember(state.match, state.matchId, nullptr);
    remember(state.replaced, state.replacedId, nullptr);
}

Node *currentFindMatch() {
    FindState &state = findState();
    return stillThere(state.match, state.matchId);
}

void showFoundBlock(Node *block) {
    if (!block) return;
    // A block without a parent lies at the top level, so the root compound stands in for it.
    Node *compound = block->parent ? block->parent : getRootCompound();
    if (compound && compound != getCurrentCompound()) enterCompound(compound);
    scrollToNode(block);
    // The call toggles, so without this test a block that is already selected would lose its
    // selection.
    if (!(block->flags & NF_SELECTED)) toggleNodeSelected(block);
}

Node *findNextBlock(const char *text, unsigned flags) {
    FindState &state = findState();
    Node *previous = currentFindMatch();
    Node *found = nextMatch(capped(text), flags);
    // When the search comes back to the same block it stays selected. The flag is tested because
    // the user may have deselected the block since.
    if (previous && previous != found && (previous->flags & NF_SELECTED))
        toggleNodeSelected(previous);
    remember(state.match, state.matchId, found);
    if (found) showFoundBlock(found);
    return found;
}

int findBlockText(const char *findText, const char *replaceText, unsigned flags) {
    FindState &state = findState();
    std::string text = capped(findText);
    state.findText = text;
    startSearch(text);
    bool replacing = (flags & FR_REPLACE) && replaceText;
    if (!replacing) return findNextBlock(text.c_str(), flags) != nullptr;

    std::string replacement = capped(replaceText);
    state.replaceText = replacement;
    Node *match = currentFindMatch();
    // Repeated Replace requests work in steps. The first finds no current match, so it only shows
    // a block; the second renames that block and stays on it; the third sees that the match is
    // already replaced, finds the next block and renames it at once.
    if (match && match != stillThere(state.replaced, state.replacedId)) {
        replaceName(match, replacement);
        return 1;
    }
    Node *found = findNextBlock(text.c_str(), flags);
    if (!found) return 0;
    if (match) replaceName(found, replacement);
    return 1;
}

int replaceAllBlockText(const char *findText, const char *replaceText, unsigned flags) {
    FindState &state = findState();
    std::string text = capped(findText);
    std::string replacement = capped(replaceText);
    state.findText = text;
    state.replaceText = replacement;
    startSearch(text);
    int count = 0;
    // The search has already passed the current match, so the loop below would not count it. It is
    // renamed here unless the last Replace did so.
    if (Node *match = currentFindMatch();
        match && match != stillThere(state.replaced, state.replacedId)) {
        replaceName(match, replacement);
        ++count;
    }
    // nextMatch is used directly instead of findNextBlock, so the canvas does not open, scroll to
    // or select each renamed block.
    while (Node *next = nextMatch(text, flags)) {
        replaceName(next, replacement);
        ++count;
    }
    remember(state.match, state.matchId, nullptr);
    return count;
}

int onFindReplaceRequest(unsigned flags, const char *findText, const char *replaceText) {
    if (flags & FR_DIALOGTERM) return 0;
    // Room for two texts of 260 characters and 64 more for the words around them.
    char message[2 * kFindTextMax + 64];
    if (flags & FR_REPLACEALL) {
        int count = replaceAllBlockText(findText, replaceText, flags);
        std::snprintf(message, sizeof message, "%d occurrences replaced", count);
        appServices().messageBox(message, getProductName(), MB_OK);
        setVarSearchScope(nullptr, capped(findText).c_str());
        return count > 0;
    }
    if (findBlockText(findText, replaceText, flags)) return 1;
    std::string text = capped(findText);
    if (flags & FR_REPLACE)
        std::snprintf(message, sizeof message, "Finished replacing %s with %s", text.c_str(),
                      capped(replaceText).c_str());
    else
        std::snprintf(message, sizeof message, "Done searching for %s", text.c_str());
    appServices().messageBox(message, getProductName(), MB_OK);
    // The same text asked for again does not restart the search in startSearch, so the list is set
    // back to its beginning here.
    setVarSearchScope(nullptr, text.c_str());
    remember(findState().match, findState().matchId, nullptr);
    return 0;
}
