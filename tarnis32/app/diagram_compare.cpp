/*
 * Compares two diagrams by walking their compounds' member lists in step, and marks what it finds
 * on the blocks of the first one. showDifferencesCommand builds a new diagram from a copy of the
 * active one and runs compareBlocks on it against the chosen diagram. compareBlocks and
 * compareCompound call each other down the nested compounds, while blocksDiffer judges a single
 * pair of other blocks and marks nothing. The current group and compound are shared global state:
 * they are switched on the way down and put back on the way up, since addRemovedCopy copies into
 * the current group. findNextChange and gotoNextChangeCommand later step through the marks with a
 * cursor.
 */
#include "tarnis32/app/diagram_compare.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/canvas_helpers.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/document.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int KIND_COMMENT = 4, KIND_IMPORT = 7, KIND_EXPORT = 8, KIND_MAP = 56, KIND_LOGIC = 19,
              KIND_RELATIONAL = 20, KIND_FUNCTIONS = 65, KIND_SUM = 44, KIND_DISPLAY = 46,
              KIND_EXPRESSION = 86, KIND_TRANSFER = 82, KIND_UNITS = 105;

// Index in the global node list where the next search begins: one past the last hit, so that the
// next call goes on behind it.
unsigned nextChangeCursor = 0;
// The block selected by the last jump. It may have been deleted since, so it is checked with
// isLiveNode before use.
Node *lastShown = nullptr;
DiagramChooser chooser = nullptr;

Node *nodeAt(const List *list, uint32_t i) {
    return static_cast<Node *>(list->items[i]);
}

// A null text and an empty one count as equal, so a block without a name matches one whose name is
// "".
bool sameText(const char *a, const char *b) {
    if (!a || !b) return a == b || (!a && b && !b[0]) || (!b && a && !a[0]);
    return std::strcmp(a, b) == 0;
}

void tagError(Node *node) {
    node->flags |= NF_ERROR;
}

// Clears the error bit as well, so that the block reads as added and not as changed.
void markAdded(Node *node) {
    node->flags3 |= NF3_DIFFERENT;
    node->flags &= uint8_t(~NF_ERROR);
}

// Looks in a from position start + 1 for the run of b that starts at
// bStart; on success start becomes the run's position in a.
bool realign(const List *a, uint32_t &start, const List *b, uint32_t bStart) {
    uint32_t remaining = a->count > start + 1 ? a->count - (start + 1) : 0;
    // The run to match is 10 members when more than 10 follow start, otherwise half of what
    // follows: with 12 members and start 3, 8 follow and the run is 4 long.
    uint32_t n = remaining > 10 ? 10 : remaining / 2;
    for (uint32_t s = start + 1; s + n <= a->count; ++s) {
        bool match = true;
        for (uint32_t k = 0; k < n && match; ++k) {
            // When b ends inside the run, the part compared so far decides.
            if (bStart + k >= b->count) break;
            match = nodeAt(a, s + k)->kind == nodeAt(b, bStart + k)->kind;
        }
        if (match) {
            start = s;
            return true;
        }
    }
    return false;
}

// Values are compared exactly, without a tolerance. A non-zero count with a missing array counts
// as different.
bool sameVector(const DoubleVec &a, const DoubleVec &b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i)
        if (!a.values || !b.values || a.values[i] != b.values[i]) return false;
    return true;
}

// Walks both lists with one index each, i in mine and j in other, and returns 1 when anything
// differs. It leaves its own list as the current group; compareBlocks, its caller, puts the old
// one back.
int compareCompound(Node *mine, Node *other) {
    List *a = compoundMembers(mine);
    List *b = compoundMembers(other);
    if (!a || !b) return a != b;
    Node *savedCompound = getCurrentCompound();
    setCurrentGroup(a);
    setCurrentCompound(mine);
    int found = 0;
    // The length is taken before the walk because addRemovedCopy puts copies into this same list
    // while it runs. With a live count the loop would go on to compare those copies as well.
    uint32_t length = a->count, i = 0, j = 0;
    // compareBlocks does not tag a compound whose contents differ, so the tag is set here. That
    // way a change deep inside marks each enclosing compound up to the top level's members.
    auto comparePair = [&](uint32_t x, uint32_t y) {
        if (compareBlocks(nodeAt(a, x), nodeAt(b, y))) {
            tagError(nodeAt(a, x));
            found = 1;
        }
    };
    while (i < length) {
        if (j >= b->count) {
            for (; i < length; ++i)
                markAdded(nodeAt(a, i));
            found = 1;
            break;
        }
        if (nodeAt(a, i)->kind == nodeAt(b, j)->kind) {
            comparePair(i, j);
            ++i, ++j;
            continue;
        }
        // realign overwrites its start on success, so it works on copies. Example by kinds: mine 1
        // 2 3 4 5, other 1 9 2 3 4 5. At i = j = 1 the run 2 3 is found in other at 2, so the 9 is
        // copied as removed, 2 is paired with 2, and the walk goes on with i = 2, j = 3.
        uint32_t newJ = j, newI = i;
        if (realign(b, newJ, a, i)) {
            for (uint32_t k = j; k < newJ; ++k)
                addRemovedCopy(nodeAt(b, k), mine);
            found = 1;
            // The re-aligned pair is compared too: a change right after an
            // insertion would be missed otherwise.
            comparePair(i, newJ);
            ++i;
            j = newJ + 1;
        } else if (realign(a, newI, b, j)) {
            for (uint32_t k = i; k < newI; ++k)
                markAdded(nodeAt(a, k));
            found = 1;
            comparePair(newI, j);
            i = newI + 1;
            ++j;
        } else {
            // Neither list can be re-aligned: the two are taken as one changed block, which
            // compareBlocks tags because the kinds differ.
            comparePair(i, j);
            ++i, ++j;
        }
    }
    // What is left in other has no partner in mine.
    for (; j < b->count; ++j) {
        addRemovedCopy(nodeAt(b, j), mine);
        found = 1;
    }
    setCurrentCompound(savedCompound);
    return found;
}

} // namespace

bool isRemovedMark(const Node *node) {
    return node->flags & NF_MARK2;
}
bool isAddedMark(const Node *node) {
    return node->flags3 & NF3_DIFFERENT;
}
// The error bit doubles as the "changed" mark, so a block in error for some other reason is found
// too.
bool isChangeMarked(const Node *node) {
    return isRemovedMark(node) || isAddedMark(node) || (node->flags & NF_ERROR);
}

// For two compounds only their members decide; blocksDiffer is not asked. The current group is the
// same after the call as before it.
int compareBlocks(Node *mine, Node *other) {
    List *savedGroup = getCurrentGroup();
    int found = 0;
    if (mine->kind != other->kind) {
        tagError(mine);
        found = 1;
    } else if (mine->kind == KIND_COMPOUND) {
        found = compareCompound(mine, other);
    } else if (blocksDiffer(mine, other)) {
        tagError(mine);
        found = 1;
    }
    setCurrentGroup(savedGroup);
    return found;
}

int blocksDiffer(Node *mine, Node *other) {
    // Equal tab counts are settled first, because the loops below index both blocks with mine's
    // counts.
    if (mine->kind != other->kind || mine->inputs.count != other->inputs.count ||
        mine->outputs.count != other->outputs.count)
        return 1;
    // Inputs are numbered from 1. The blocks that drive them belong to different diagrams and are
    // different objects, so only their kinds can be compared.
    for (uint32_t n = 1; n <= mine->inputs.count; ++n) {
        Wart *a = getIndirectInputWart(mine, int(n));
        Wart *b = getIndirectInputWart(other, int(n));
        if (!a != !b) return 1;
        if (a && b && a->owner && b->owner && a->owner->kind != b->owner->kind) return 1;
    }
    auto names = [&] { return !sameText(mine->name, other->name); };
    switch (mine->kind) {
    // Neither text nor value counts for these; only the tabs and inputs checked above do.
    case KIND_COMMENT:
    case KIND_DISPLAY:
        return 0;
    // Only an import has a time column and an interval to compare; the other data options are
    // shared with export and map, hence the fall through.
    case KIND_IMPORT: {
        auto *a = static_cast<DataBlockRecord *>(mine->typeRecord);
        auto *b = static_cast<DataBlockRecord *>(other->typeRecord);
        if (a && b &&
            ((a->optionsA & DBA_TIME_COLUMN) != (b->optionsA & DBA_TIME_COLUMN) ||
             a->interval != b->interval))
            return 1;
        [[fallthrough]];
    }
    case KIND_EXPORT:
    case KIND_MAP: {
        auto *a = static_cast<DataBlockRecord *>(mine->typeRecord);
        auto *b = static_cast<DataBlockRecord *>(other->typeRecord);
        constexpr uint8_t bits = DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION;
        if (a && b && (a->optionsB & bits) != (b->optionsB & bits)) return 1;
        return names();
    }
    case KIND_EXPRESSION:
        return names();
    case KIND_EMBED: {
        auto *a = static_cast<EmbedRecord *>(mine->typeRecord);
        auto *b = static_cast<EmbedRecord *>(other->typeRecord);
        return a && b && std::strcmp(a->fileName, b->fileName) != 0;
    }
    case KIND_LOGIC:
    case KIND_RELATIONAL:
    case KIND_FUNCTIONS:
        return !sameText(mine->genInfo ? mine->genInfo->name : nullptr,
                         other->genInfo ? other->genInfo->name : nullptr);
    case KIND_SUM:
        for (uint32_t n = 0; n < mine->inputs.count; ++n)
            if (static_cast<Wart *>(mine->inputs.items[n])->label !=
                static_cast<Wart *>(other->inputs.items[n])->label)
                return 1;
        return 0;
    // Unlike names(), a missing name on either side counts as no difference here.
    case KIND_VARIABLE:
        return mine->name && other->name && std::strcmp(mine->name, other->name) != 0;
    case KIND_TRANSFER: {
        if (names()) return 1;
        auto *a = static_cast<LinearBlockRecord *>(mine->typeRecord);
        auto *b = static_cast<LinearBlockRecord *>(other->typeRecord);
        // Two missing records are equal, one missing record is a difference.
        if (!a || !b) return a != b;
        constexpr uint8_t options = LINEAR_FROM_FILE | LINEAR_DELAY;
        return !sameVector(a->numerator, b->numerator) ||
               !sameVector(a->denominator, b->denominator) || a->gain != b->gain ||
               (a->flags & options) != (b->flags & options);
    }
    case KIND_UNITS: {
        auto *a = static_cast<UnitConversionRecord *>(mine->typeRecord);
        auto *b = static_cast<UnitConversionRecord *>(other->typeRecord);
        return a && b && (a->fromUnit != b->fromUnit || a->toUnit != b->toUnit);
    }
    default: {
        // The kinds are equal by now, so mine's parameter count serves for both. Parameters are
        // numbered from 1.
        int count = getNodeParamCount(mine);
        for (int n = 1; n <= count; ++n)
            if (getNodeParam(mine, n) != getNodeParam(other, n)) return 1;
        return 0;
    }
    }
}

Node *addRemovedCopy(Node *other, Node *compound) {
    Node *copy = copyNodeToGroup(other, 0);
    if (!copy) return nullptr;
    setNodeParent(copy, compound);
    copy->flags |= NF_IN_COMPOUND;
    tagError(copy);
    // Shifted a little so that the copy does not lie exactly on a block standing at the same place
    // in this diagram.
    copy->rect.left += 2;
    copy->rect.top += 2;
    copy->flags |= NF_MARK2;
    copy->flags &= uint8_t(~NF_ERROR);
    // Only top-level members are shown at once; those of inner compounds are not on the canvas
    // when the comparison ends.
    if (compound == getRootCompound()) appServices().showNode(copy);
    return copy;
}

void resetNextChangeCursor() {
    nextChangeCursor = 0;
    lastShown = nullptr;
}

Node *findNextChange() {
    List *nodes = getGlobalNodes();
    unsigned count = listCount(nodes);
    // The list may have become shorter since the last call.
    if (nextChangeCursor > count) nextChangeCursor = 0;
    for (unsigned i = nextChangeCursor; i < count; ++i)
        if (Node *n = nodeAt(nodes, i); n && isChangeMarked(n)) {
            nextChangeCursor = i + 1;
            return n;
        }
    unsigned end = nextChangeCursor;
    nextChangeCursor = 0;
    for (unsigned i = 0; i < end && i < count; ++i)
        if (Node *n = nodeAt(nodes, i); n && isChangeMarked(n)) return n;
    return nullptr;
}

void setDiagramChooser(DiagramChooser fn) {
    chooser = fn;
}

void gotoNextChangeCommand() {
    Node *found = findNextChange();
    AppServices &app = appServices();
    if (!found) {
        app.messageBeep();
        return;
    }
    if (lastShown && isLiveNode(lastShown) && (lastShown->flags & NF_SELECTED))
        setNodeSelected(lastShown, 0);
    // A block without a parent belongs to the top level. Its compound is entered before scrolling,
    // as the block is drawn there.
    Node *compound = found->parent ? found->parent : getRootCompound();
    if (compound && compound != getCurrentCompound()) app.enterCompound(compound);
    scrollToNode(found);
    toggleNodeSelected(found);
    lastShown = found;
}

void showDifferencesCommand() {
    CChildFrame *frame = getActiveDiagramFrame();
    Node *root = getRootCompound();
    CTarnisvcDoc *document = frame ? CTarnisvcDoc::fromFrame(frame) : nullptr;
    if (!frame || !root || !document) return;
    // "[*]" is Qt's placeholder for the modified sign in a window title.
    std::string activeTitle = frame->windowTitle().remove("[*]").toStdString();
    bool others = CTarnisvcDoc::documents().size() > 1;
    if (!others) {
        appServices().messageBox("There is no other open diagram to compare with.",
                                 getProductName(), MB_OK);
        return;
    }
    // Without a chooser the root stays null, which ends the command just as a cancelled dialog
    // does.
    ChosenDiagram chosen = chooser ? chooser(activeTitle.c_str()) : ChosenDiagram{};
    if (!chosen.root) return;

    saveDiagramState();
    // Settings and aliases are copied into locals because runFileNew makes another diagram the
    // active one.
    SimSettings remembered = frame->settings;
    LocalAliasMap aliases = getLocalAliasMap();
    runFileNew();
    CChildFrame *diff = getActiveDiagramFrame();
    CTarnisvcDoc *diffDocument = diff ? CTarnisvcDoc::fromFrame(diff) : nullptr;
    // Unless a new frame really became active, the steps below would fill and mark the user's own
    // diagram.
    if (!diff || diff == frame || !diffDocument) return;
    mergeLocalAliases(aliases);
    char title[600];
    std::snprintf(title, sizeof title, "Diff %s %s", activeTitle.c_str(), chosen.title.c_str());
    diffDocument->SetTitle(title);

    Node *newRoot = getRootCompound();
    Node *copy = nullptr;
    {
        Node *savedParent = root->parent;
        // The new top compound is root's parent only while the copy is made. root still belongs to
        // the first diagram and gets its own parent back at once.
        root->parent = newRoot;
        copy = copyNodeToGroup(root, 0);
        root->parent = savedParent;
    }
    if (copy) {
        copy->parent = newRoot;
        dissolveCompound(copy, 0);
        clearSelection();
        // Nothing brings the dissolved copy back: it goes, its members stay.
        if (List *members = compoundMembers(copy)) {
            // The list is emptied before deleteNode, so that the members, now part of the new
            // diagram, do not go with the copy.
            for (uint32_t i = 0; i < members->count; ++i)
                members->items[i] = nullptr;
            members->count = 0;
        }
        deleteNode(copy, 0);
    }
    simSettings.timeStep = simSettings.stepInUse = remembered.timeStep;
    simSettings.endTime = remembered.endTime;
    simSettings.integrationMethod = remembered.integrationMethod;
    simSettings.viewOptions |= VIEW_READ_ONLY;
    resetNextChangeCursor();
    int differs = compareBlocks(newRoot, chosen.root);
    appServices().showCurrentGroup();
    appServices().invalidateCanvas();
    char text[800];
    if (differs)
        std::snprintf(text, sizeof text, "%s differs from %s", activeTitle.c_str(),
                      chosen.title.c_str());
    else
        std::snprintf(text, sizeof text, "No Differences");
    appServices().messageBox(text, getProductName(), MB_OK);
    // Copying and marking are not the user's edits, so both the global flag and the document's own
    // are cleared at the end.
    diagramModified = false;
    diffDocument->modified = false;
}

int diagramCompareCommand(int id) {
    if (id == 636) {
        showDifferencesCommand();
        return 1;
    }
    if (id == 637) {
        gotoNextChangeCommand();
        return 1;
    }
    return 0;
}
