// The wiring records of the diagram reader: tab attributes ("f"),
// connections ("I") and compound member lists ("G").
#include "tarnis32/model/matrix_size_hints.h"
#include "tarnis32/model/diagram_reader.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include "platform/core/ini_profile.h"

#include <vector>
#include <unordered_set>
#include <unordered_map>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string nodeText(Node *node) {
    return getNodeText(node);
}

// ---- Tab attributes -------------------------------------------------------------------

void readTabType(Node *node, Wart *wart, int tab) {
    // The text is a type number, optionally followed by '@' and a pair of numbers whose separator
    // says what they mean: "@4.16" is radix point 4 and word length 16, "@4,3" is a matrix size. A
    // lone "@4" sets neither mark, so its number is dropped.
    int type = 0;
    readField(&type);
    int first = 0, second = 0;
    bool scaled = false, sized = false;
    if (peekC() == '@') {
        getC();
        readField(&first);
        int separator = peekC();
        if (separator == '.' || separator == ',') {
            getC();
            readField(&second);
            scaled = separator == '.';
            sized = separator == ',';
        }
    }
    if (type < 0 || type > 23) {
        readerMessage(MB_OK, "Unknown block type (%d) set to double", type);
        type = T_DOUBLE;
    }
    // The vector mark is an attribute of its own ('v').
    wart->dataType = uint32_t(type);
    // An input tab keeps just its data type; the size and the signal fields below are filled in
    // for outputs.
    if (wart->flags & WF_INPUT) return;
    // The size is kept, not made: a run sizes the matrix.
    if (sized && isMatrixType(type)) rememberMatrixSize(wart, first, second);
    if (SIGNAL *signal = getOutputSignal(node, tab)) {
        signal->type = uint8_t(type);
        if (type == T_SCALED_INT && scaled) {
            signal->v.si.radixPoint = uint8_t(first);
            signal->v.si.wordLength = uint8_t(second);
        }
    }
}

void readTabAttributes(Node *node, Wart *wart, int tab) {
    for (;;) {
        int c = getC();
        switch (c) {
        case -1:
        case 0:
        case '\n':
            return;
        case '\r':
        // Taken and ignored rather than treated as the end, so that in a "\r\n" pair it is the
        // '\n' that ends the record.
        case '=':
            break;
        case '-':
            wart->label = '-';
            break;
        case 'v':
            // Attributes apply in the order they stand: a 'T' after this replaces the data type
            // but leaves the matrix flag set, while a 'v' after a 'T' puts the type back to
            // T_MAT_DOUBLE.
            wart->flags |= WF_MATRIX;
            wart->dataType = T_MAT_DOUBLE;
            break;
        case 'f': {
            // Needs 's' and a digit from 0 to 3, as in "fs2" for side 2. The digit is only peeked
            // at until it is known to be good.
            int s = peekC() == 's' ? getC() : 0;
            int digit = s ? peekC() : 0;
            if (digit >= '0' && digit <= '3') {
                getC();
                wart->labelBits |= WL_SIDE_FIXED;
                setWartSide(wart, digit - '0');
                node->flags3 |= NF3_SIDES_FIXED;
            } else {
                reportBadToken("wart flag");
            }
            break;
        }
        case 'l': {
            // Peeked first, so that a line end stays unread for the loop above to stop on; taking
            // it here would run on into the next record.
            int letter = peekC();
            if (isLineEnd(letter)) {
                reportBadToken("wart flag");
            } else {
                getC();
                wart->label = char(letter);
            }
            break;
        }
        case 't': {
            int n = 0;
            readField(&n);
            if (peekC() == ',') getC();
            // A new diagram's class number is used as it stands, in other modes it goes through
            // the mapping. Negative results become 0 before the unsigned conversion, which would
            // turn -1 into a huge class.
            int index = readerState.mode == READ_NEW_DIAGRAM ? n : getMappedConnectorClass(n);
            wart->connClass = uint32_t(std::max(index, 0));
            break;
        }
        case 'T':
            readTabType(node, wart, tab);
            break;
        case 'n': {
            char label[kLabelTextSize] = {};
            // A '0' in place of a quoted string means no label and leaves the tab's label text
            // untouched.
            if (peekC() == '0') {
                getC();
            } else if (readQuotedString(label, int(kLabelTextSize) - 1)) {
                setGString(label, &wart->labelText);
            }
            break;
        }
        default:
            reportBadToken("wart flag");
            break;
        }
    }
}

} // namespace

void readTabRecord() {
    // Cleared before parsing, so a record that fails part way doesn't leave the previous block as
    // the target of later sub-records.
    readerState.current = nullptr;
    int id = 0, tab = 0;
    // The tab number comes before the side here, as in "12.1.i="; connection records put the side
    // first ("12.i1"). A failed expectChar has already skipped the line, whereas the later exits
    // for a missing block or tab must skip it themselves.
    if (!readField(&id) || !expectChar('.') || !readField(&tab) || !expectChar('.')) return;
    int side = getC();
    if (side != 'i' && side != 'o') {
        reportBadInputChar(readerState.recordLine, side);
        return;
    }
    if (!expectChar('=')) return;
    Node *node = findReadNode(id);
    if (!node) {
        skipRestOfLine();
        return;
    }
    setReadNode(node);
    Wart *wart = tab >= 0 ? getWart(node, tab, side == 'i') : nullptr;
    if (!wart) {
        readerDebug("No connector #%d for %s", tab, getNodeTypeName(node));
        skipRestOfLine();
        return;
    }
    readTabAttributes(node, wart, tab);
}

namespace {

// ---- Connections -------------------------------------------------------------------------

struct TabRef {
    // The id in file numbering, before the id base is added.
    int id = 0;
    // The letter read, 'i' or 'o'.
    int side = 0;
    int tab = 0;
};

bool readTabRef(TabRef &ref) {
    if (!readField(&ref.id) || !expectChar('.')) return false;
    ref.side = getC();
    if (ref.side != 'i' && ref.side != 'o') {
        reportBadInputChar(readerState.recordLine, ref.side);
        return false;
    }
    if (!readField(&ref.tab)) {
        reportBadInputChar(readerState.recordLine, getC());
        return false;
    }
    return true;
}

// The tab a connection names; tab 0 is the enable tab, made when missing.
Wart *connectionTab(Node *node, const TabRef &ref) {
    // The side matters only for tabs above 0: tab 0 gives the block's enable tab for either
    // letter. A negative number finds nothing and is reported like a missing tab. On an
    // unavailable block the message is left out, and the connection is dropped quietly.
    bool input = ref.side == 'i';
    Wart *wart = nullptr;
    if (ref.tab == 0)
        wart = makeEnableTab(node);
    else if (ref.tab > 0)
        wart = getWart(node, ref.tab, input);
    if (!wart && node->kind != KIND_UNAVAILABLE)
        readerDebug("%s.%d(%s) is missing %sput tab %d", nodeText(node).c_str(), int(node->id),
                    getNodeTypeName(node), input ? "in" : "out", ref.tab);
    return wart;
}

// The block at one end of a connection; an id inside the limit that names
// no block is reported too, since the connection is lost with it.
Node *connectionNode(int fileId) {
    if (!checkFileId(fileId)) return nullptr;
    // With an id base of 40, file id 3 is model id 43. The sum is made in 64 bits so that it can't
    // overflow an int.
    Node *node = nodeAtId(int64_t(readerState.baseId) + fileId);
    if (!node) readerMessage(MB_OK, "Bad block id %d", fileId);
    return node;
}

} // namespace

void readConnection() {
    TabRef driven, driving;
    // After the 'I' comes text such as ".12.i1=7.o2": the driven tab stands on the left, its
    // source on the right.
    if (!expectChar('.') || !readTabRef(driven) || !expectChar('=') || !readTabRef(driving)) return;
    AppServices &app = appServices();
    if (readerState.mode == READ_NEW_DIAGRAM) {
        if (!readerState.connecting) {
            readerState.connecting = true;
            // The larger of the two is the range, because progress is reported by block id and ids
            // can run past the announced number of blocks.
            app.startProgress(std::max(readerState.announcedBlocks, readerState.highestId),
                              "Connecting blocks...");
        }
        if (driven.id % 50 == 0) app.updateProgress(driven.id);
    }
    // Both ends are looked up before either is tested, so one record with two bad ids gets both
    // reported.
    Node *to = connectionNode(driven.id);
    Node *from = connectionNode(driving.id);
    if (!to || !from) return;
    Wart *input = connectionTab(to, driven);
    // Not looked up once the input is missing; otherwise an enable tab could be made on the source
    // block for a connection that is already lost.
    Wart *output = input ? connectionTab(from, driving) : nullptr;
    // Both ends can be the same tab when each names tab 0 of one block. A repeat of an existing
    // connection changes nothing.
    if (!input || !output || input == output || input->source == output) return;
    // A tab has one source: a second record for it replaces the first.
    if (Wart *old = input->source) {
        // After "7.i1=3.o1", a record "7.i1=4.o1" takes the input off the fan-out list of 3.o1
        // before linking it to 4.o1.
        removeListMember(&old->fanOut, input);
        clearWartSource(input);
    }
    linkWarts(output, input);
}

namespace {

// ---- Compound members ------------------------------------------------------------------------

List *ensureMembers(Node *compound) {
    // The cast holds only for compounds: readMembers passes on either the root compound or a block
    // whose kind it has checked. The list is made on first need, and the result is null without a
    // type record.
    auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
    if (!record) return nullptr;
    if (!record->members) record->members = static_cast<List *>(galloc(sizeof(List)));
    return record->members;
}

// True when member is compound or one of its ancestors, so that making it
// a member would close a loop. The walk up from compound and the walk down
// through member's sub-blocks take turns and the first to end answers: each
// check costs the smaller of the two trees it joins, never the full depth
// of a deep nesting read outer compound first.
bool closesLoop(const Node *compound, const Node *member) {
    // Static so that its storage is reused from call to call; the function must therefore not be
    // entered again while it runs.
    static std::vector<const Node *> pending;
    pending.clear();
    pending.push_back(member);
    const Node *up = compound;
    for (;;) {
        if (up == member) return true;
        if (!up) return false;
        up = up->parent;
        // Everything below member has been visited without meeting compound, so there is no loop.
        // A member without sub-blocks is settled here in the second round, however deep compound
        // lies.
        if (pending.empty()) return false;
        const Node *node = pending.back();
        pending.pop_back();
        if (node == compound) return true;
        if (List *members = compoundMembers(node))
            for (uint32_t i = 0; i < members->count; ++i) {
                auto *child = static_cast<const Node *>(members->items[i]);
                // Moved blocks stay on their old lists until the prune at the end of the read, so
                // a list entry counts as a child only if its parent agrees.
                if (child && child->parent == node) pending.push_back(child);
            }
        if (const Node *inner = embeddedRoot(node); inner && inner->parent == node)
            pending.push_back(inner);
    }
}

void addMember(Node *compound, int memberId) {
    if (memberId == 0) {
        readerMessage(MB_OK, "Compound '%s' tries to contains root", nodeText(compound).c_str());
        return;
    }
    if (memberId < 0 || memberId > idLimit()) {
        readerMessage(MB_OK, "Bad member id %d", memberId);
        return;
    }
    Node *member = nodeAtId(int64_t(readerState.baseId) + memberId);
    if (!member) {
        readerNodeMessage(compound, "Bad member id %d", memberId);
        return;
    }
    // The compound inside the member would make the tree a loop.
    if (closesLoop(compound, member)) {
        readerMessage(MB_OK, "Compound '%s' is child of itself", nodeText(compound).c_str());
        return;
    }
    Node *top = readerState.topLevel;
    // A member may come from nowhere, from the top level, or from this same compound when a record
    // repeats. Otherwise the first compound to claim it keeps it.
    if (member->parent && member->parent != top && member->parent != compound) {
        std::string name = nodeText(member);
        readerMessage(MB_OK | MB_ICONWARNING,
                      "Multi-parent compound member '%s'(id=%d), in %d and %d", name.c_str(),
                      int(member->id), int(member->parent->id), int(compound->id));
        return;
    }
    // Leaving the top-level list is done once at the end of the read
    // (pruneTopLevelLists): removing each member here costs a search of
    // the whole list per member.
    if (compound != top) {
        // Skipped for the top compound itself, since the later prune would take the member off the
        // very list it is being added to.
        if (List *group = getCurrentGroup()) noteMovedMember(group, member);
        if (List *topMembers = compoundMembers(top)) noteMovedMember(topMembers, member);
    }
    // Set at once, although the old lists are pruned later, because the loop and multi-parent
    // checks for the following members rely on it.
    member->parent = compound;
    member->flags |= NF_IN_COMPOUND;
    List *members = ensureMembers(compound);
    // An id given twice for the same compound is listed once.
    if (members && !isListedThisRead(members, member)) {
        addListMember(members, member);
        noteListedThisRead(members, member);
    }
}

} // namespace

namespace {
// Blocks that M records moved into compounds, with the list each leaves.
std::vector<std::pair<List *, Node *>> movedMembers;
// Keyed by the list's address, so an entry must go when its list is emptied or the read ends.
std::unordered_map<List *, std::unordered_set<Node *>> listedThisRead;
int readDepth = 0;
} // namespace

// Blocks of this read and the lists they joined: a block read from the file
// can only be on a list this read put it on, so membership needs no search.
void noteListedThisRead(List *list, Node *node) { listedThisRead[list].insert(node); }

bool isListedThisRead(List *list, Node *node) {
    // Uses find, not the index operator, so that asking about an unknown list doesn't add an empty
    // entry.
    auto it = listedThisRead.find(list);
    return it != listedThisRead.end() && it->second.count(node) != 0;
}

void forgetListedThisRead(List *list) { listedThisRead.erase(list); }

void beginListedThisRead() {
    // Only the outermost read clears the record; nested reads add to the same one. Each begin
    // needs its matching end, or the depth never returns to 0.
    if (readDepth++ == 0) listedThisRead.clear();
}

void endListedThisRead() {
    if (--readDepth == 0) listedThisRead.clear();
}

void noteMovedMember(List *from, Node *member) { movedMembers.emplace_back(from, member); }

std::vector<std::pair<List *, Node *>> takeMovedMembers() {
    // The swap leaves the shared record empty, so a later prune won't handle these moves; they are
    // now the caller's to apply.
    std::vector<std::pair<List *, Node *>> taken;
    taken.swap(movedMembers);
    return taken;
}

void pruneMovedMembers() {
    // Grouping the moves by list lets each list be gone through once, however many blocks leave
    // it, and merges repeated notes.
    std::unordered_map<List *, std::unordered_set<Node *>> byList;
    for (auto &[list, node] : movedMembers) byList[list].insert(node);
    movedMembers.clear();
    for (auto &[list, nodes] : byList) {
        if (auto it = listedThisRead.find(list); it != listedThisRead.end())
            for (Node *node : nodes) it->second.erase(node);
        // Closes the gaps in place and keeps the order: A B C D with B and D moved becomes A C,
        // count 2, and the two freed slots are set to null.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list->count; ++i) {
            auto *node = static_cast<Node *>(list->items[i]);
            if (!nodes.count(node)) list->items[kept++] = node;
        }
        for (uint32_t i = kept; i < list->count; ++i) list->items[i] = nullptr;
        list->count = kept;
    }
}

void readMembers() {
    int id = 0;
    if (!expectChar('.') || !readField(&id) || !expectChar('=')) return;
    Node *compound = nullptr;
    if (id == 0) {
        // Only a new diagram may fill the root's member list; in other modes the record is passed
        // over and the existing root keeps its members.
        if (readerState.mode != READ_NEW_DIAGRAM) {
            skipRestOfLine();
            return;
        }
        compound = getRootCompound();
        if (!compound) {
            skipRestOfLine();
            return;
        }
        if (List *members = ensureMembers(compound)) {
            for (uint32_t i = 0; i < members->count; ++i)
                members->items[i] = nullptr;
            members->count = 0;
            // Without this, blocks listed before the clearing would still count as present and
            // addMember would leave them off the emptied list.
            forgetListedThisRead(members);
        }
    } else {
        compound = findReadNode(id);
        if (!compound) {
            skipRestOfLine();
            return;
        }
        if (compound->kind != KIND_COMPOUND) {
            readerDebug("Bad node for group(%d)", id);
            skipRestOfLine();
            return;
        }
    }
    for (;;) {
        int c = skipBlanks();
        if (c == -1) {
            readerMessage(MB_OK, "Unexpected End of File");
            return;
        }
        if (c == '\n' || c == '\r' || c == 0) return;
        if (c == ',' || c == '|') {
            getC();
            continue;
        }
        // A '-' is let through so that a negative id is read whole and refused by addMember with
        // its value in the message.
        if (c != '-' && (c < '0' || c > '9')) {
            reportBadInputChar(readerState.recordLine, getC());
            return;
        }
        int member = 0;
        readField(&member);
        addMember(compound, member);
        if (readerState.abandoned) return;
    }
}
