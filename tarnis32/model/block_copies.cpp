/*
 * Duplicates diagram blocks, with their records, members and wiring, and pastes blocks from
 * diagram text. duplicateNodeTree makes a copy, enters it in copyMap and lets a routine chosen by
 * kind from copyTable fill its record; reconnectCopies then wires the copies among themselves,
 * which needs the map complete. For a paste, parsePasteBuffer reads the text into template blocks
 * taken out of the diagram and kept as the block clipboard, and pasteNodesAt duplicates these
 * templates. The record routines share one pattern: assign the whole record, then replace or clear
 * what must not be shared.
 */
#include "tarnis32/model/block_copies.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/kept_records.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/ole_item_data.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/undo_journal.h"
#include "tarnis32/model/var_name_list.h"
#include "tarnis32/model/variables.h"

#include "tnplot.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// True just while parsePasteBuffer has the diagram reader running; isPasting reports it to other
// code.
bool pasting = false;
// The top-level copies of the last paste. The list object is allocated by the first paste, then
// emptied and refilled by later ones.
List *pastedList = nullptr;
// The copies made by the copy in progress, by the block copied: wiring and
// the variable rules look only here, never at a stale copy link.
std::unordered_map<Node *, Node *> *copyMap = nullptr;

// While a CopyScope is open the map alone decides, so a block not copied in this operation gives
// null even if its copy field is set. With no scope open, the answer is that field.
Node *copyOf(Node *block) {
    if (!block) return nullptr;
    if (!copyMap) return block->copy;
    auto it = copyMap->find(block);
    return it == copyMap->end() ? nullptr : it->second;
}

// Installs a map for a copy that has none.
struct CopyScope {
    std::unordered_map<Node *, Node *> map;
    bool owner = false;
    CopyScope() {
        // Scopes nest: the outermost one installs its map and the inner ones leave theirs unused.
        // Since duplicateNodeTree opens a scope at every level of its recursion, a whole tree
        // lands in one map. A caller that wires afterwards must open its own scope first, or the
        // map is gone when duplicateNodeTree returns.
        if (!copyMap) {
            copyMap = &map;
            owner = true;
        }
    }
    ~CopyScope() {
        if (owner) copyMap = nullptr;
    }
    std::vector<Node *> copies() const {
        std::vector<Node *> out;
        for (auto &[from, to] : *copyMap)
            out.push_back(to);
        // The map has no useful order; sorting by id makes the later passes over the copies run
        // the same way each time.
        std::sort(out.begin(), out.end(), [](Node *a, Node *b) { return a->id < b->id; });
        return out;
    }
};

Node *nodeAt(const List *list, uint32_t i) {
    return static_cast<Node *>(list->items[i]);
}
Wart *wartAt(const List *list, uint32_t i) {
    return static_cast<Wart *>(list->items[i]);
}

// The cast is unchecked: T must be the record type that belongs to the node's kind. For the record
// routines, the pairing is made in copyTable.
template <class T> T *rec(Node *node) {
    return static_cast<T *>(node->typeRecord);
}

char *dupText(const char *text) {
    return text ? gstrdup(text) : nullptr;
}

// ---- Per-kind routines ----------------------------------------------------------------

// Kinds whose record is plain values: a copy is the record assigned.
template <class T> bool copyPlain(Node *copy, Node *block, int) {
    if (!copy->typeRecord || !block->typeRecord) return false;
    // Has to come before the assignment, which overwrites whatever pointers the copy's new record
    // holds.
    releaseTypeRecordContents(copy);
    *rec<T>(copy) = *rec<T>(block);
    return true;
}

// The record assigned, then fix (copy's record, block's record) gives the
// copy what must be its own and clears what must not be shared.
template <class T, class Fix> bool copyWith(Node *copy, Node *block, Fix fix) {
    if (!copy->typeRecord || !block->typeRecord) return false;
    releaseTypeRecordContents(copy);
    T *dst = rec<T>(copy);
    *dst = *rec<T>(block);
    // At this point both records hold the same pointers. Whatever the block owns must be
    // duplicated or cleared by fix, or the two blocks would share it, and releasing one would
    // leave the other with a dead pointer.
    fix(dst, rec<T>(block));
    return true;
}

// The sample lists, buffers and window handles are dropped, not freed, because after the
// assignment they are still the block's. The copy starts with no over-plots (count 0, index -1)
// and with its strip redraw flag set.
bool copyPlot(Node *copy, Node *block, int) {
    return copyWith<PlotRecord>(copy, block, [](PlotRecord *p, const PlotRecord *) {
        for (PlotTrace &trace : p->traces)
            clearDList(&trace.samples);
        for (DList *&buffers : p->overPlotBuffers)
            buffers = nullptr;
        p->overPlotCount = 0;
        p->overPlotIndex = -1;
        p->window = nullptr;
        p->scrollBar = nullptr;
        for (void *&bitmap : p->stripBitmaps)
            bitmap = nullptr;
        p->rootLocus = nullptr;
        for (DList &buffer : p->spectrumBuffers)
            clearDList(&buffer);
        p->stripRedraw = 1;
    });
}

bool copyMeter(Node *copy, Node *block, int) {
    return copyWith<MeterRecord>(copy, block, [](MeterRecord *m, const MeterRecord *) {
        m->window = nullptr;
        for (SubMeter &sub : m->meters)
            sub.brush = nullptr;
    });
}

bool copyComment(Node *copy, Node *block, int) {
    return copyWith<CommentRecord>(copy, block, [](CommentRecord *c, const CommentRecord *from) {
        c->extraText = dupText(from->extraText);
        c->textWindow = nullptr;
    });
}

bool copyBezel(Node *copy, Node *block, int) {
    return copyWith<BezelRecord>(copy, block, [](BezelRecord *b, const BezelRecord *) {
        b->window = nullptr;
        b->brush = nullptr;
    });
}

bool copyHistogram(Node *copy, Node *block, int) {
    return copyWith<HistogramRecord>(copy, block, [](HistogramRecord *h, const HistogramRecord *) {
        clearDList(&h->counts);
        clearDList(&h->drawnCounts);
        h->window = nullptr;
    });
}

bool copyEmbed(Node *copy, Node *block, int live) {
    bool ok = copyWith<EmbedRecord>(copy, block,
                                    [](EmbedRecord *e, const EmbedRecord *) { e->root = nullptr; });
    // The hook is given nothing but the copy, so the record must be filled in before it runs. A
    // copy that is not live keeps a null root.
    if (ok && live)
        if (auto load = modelHooks().loadEmbeddedDiagram) load(copy);
    return ok;
}

bool copyLineDraw(Node *copy, Node *block, int) {
    return copyWith<LineDrawRecord>(copy, block, [](LineDrawRecord *l, const LineDrawRecord *) {
        l->pen = nullptr;
        l->drawn = 0;
    });
}

bool copyLabel(Node *copy, Node *block, int) {
    return copyWith<LabelRecord>(copy, block, [](LabelRecord *l, const LabelRecord *) {
        l->brush = nullptr;
        l->fontHandle = nullptr;
    });
}

bool copyUnitDelay(Node *copy, Node *block, int) {
    return copyWith<UnitDelayRecord>(
        copy, block, [](UnitDelayRecord *u, const UnitDelayRecord *) { u->heldMatrix = nullptr; });
}

bool copyTimeDelay(Node *copy, Node *block, int) {
    return copyWith<TimeDelayRecord>(copy, block, [](TimeDelayRecord *t, const TimeDelayRecord *) {
        // The ring is run-time storage: the copy starts with its own empty one.
        t->ring = galloc(32);
        t->ringIndex = t->ringLength = t->ringCapacity = 0;
        t->pending = SIGNAL{};
    });
}

bool copyLight(Node *copy, Node *block, int) {
    return copyWith<LightRecord>(copy, block, [](LightRecord *l, const LightRecord *) {
        for (TnGdiObject &brush : l->brushes)
            brush = nullptr;
    });
}

// The record's name is taken from the copy's node instead of the block's. This relies on
// duplicateNodeTree naming the copy before it calls the record routine.
bool copyRtChannel(Node *copy, Node *block, int) {
    return copyWith<RtChannelRecord>(
        copy, block, [copy](RtChannelRecord *r, const RtChannelRecord *) { r->name = copy->name; });
}

bool copyButton(Node *copy, Node *block, int) {
    return copyWith<ButtonRecord>(copy, block, [](ButtonRecord *b, const ButtonRecord *from) {
        for (int i = 0; i < 16; ++i)
            b->stateTexts[i] = dupText(from->stateTexts[i]);
    });
}

// A value takes two doubles, so 3 values need 3 * 2 * 8 = 48 bytes. The old values pointer is
// overwritten without being freed, which is right after a record assignment, when it still points
// at the source's storage.
void copyComplexVector(ComplexVec *copy, const ComplexVec *source) {
    copy->count = source->count;
    copy->values = nullptr;
    if (source->values && source->count > 0) {
        unsigned bytes = unsigned(source->count) * 2u * unsigned(sizeof(double));
        copy->values = static_cast<double *>(galloc(bytes));
        std::memcpy(copy->values, source->values, bytes);
    }
}

bool copyLinear(Node *copy, Node *block, int) {
    return copyWith<LinearBlockRecord>(
        copy, block, [](LinearBlockRecord *l, const LinearBlockRecord *from) {
            copyDoubleVector(&l->numerator, &from->numerator);
            copyDoubleVector(&l->denominator, &from->denominator);
            copyDoubleVector(&l->initial, &from->initial);
            copyDoubleVector(&l->checkpoint, &from->checkpoint);
            copyComplexVector(&l->zeros, &from->zeros);
            copyComplexVector(&l->poles, &from->poles);
            l->analysisTable = nullptr;
            if (from->analysisTable && from->analysisRows > 0) {
                // A row of the table is 4 doubles: 5 rows take 5 * 4 * 8 = 160 bytes.
                unsigned bytes = unsigned(from->analysisRows) * 4u * unsigned(sizeof(double));
                l->analysisTable = static_cast<double *>(galloc(bytes));
                std::memcpy(l->analysisTable, from->analysisTable, bytes);
            }
            // There is one compensator: the copy is not it.
            l->flags &= uint8_t(~LINEAR_COMPENSATOR);
        });
}

bool copyVideo(Node *copy, Node *block, int) {
    return copyWith<VideoRecord>(copy, block, [](VideoRecord *v, const VideoRecord *) {
        v->window = nullptr;
        v->bitmapHeader = nullptr;
    });
}

bool copyDialogTable(Node *copy, Node *block, int) {
    return copyWith<DialogTableRecord>(copy, block, [](DialogTableRecord *d, const DialogTableRecord *from) {
        // The table gets a matrix of its own; without this both blocks would refer to the same
        // one.
        d->table = from->table ? matDup(from->table) : nullptr;
        d->rowName = dupText(from->rowName);
        d->caption = dupText(from->caption);
        d->foundPath = dupText(from->foundPath);
    });
}

bool copyDialogConstant(Node *copy, Node *block, int) {
    return copyWith<DialogConstantRecord>(
        copy, block, [](DialogConstantRecord *d, const DialogConstantRecord *from) {
            d->listItems = dupText(from->listItems);
        });
}

// import, export and map: the settings and texts; what a run or a load
// collected stays the block's, and the copy loads its file afresh.
bool copyDataBlock(Node *copy, Node *block, int) {
    return copyWith<DataBlockRecord>(copy, block,
                                     [](DataBlockRecord *d, const DataBlockRecord *from) {
                                         d->writer = DataWriterParams{};
                                         d->comment = dupText(from->comment);
                                         d->stampFormat = dupText(from->stampFormat);
                                         d->stamps = DataStamps{};
                                         d->table = d->rowVector = nullptr;
                                         for (DoubleVec &axis : d->axes)
                                             axis = DoubleVec{};
                                         clearDList(&d->timeValues.samples);
                                         for (DataColumn &column : d->columns)
                                             clearDList(&column.samples);
                                         // Cleared together with the counters below, so that the
                                         // copy does not take over the block's progress in writing
                                         // its file.
                                         d->optionsB &= uint8_t(~DBB_HEADER_WRITTEN);
                                         d->fileTime = 0;
                                         d->sampleCount = d->writtenUpTo = d->columnCount = 0;
                                         d->nextFlush = 0;
                                     });
}

// A plug-in block: its record with the library's entry points, a parameter
// record of the size the library declares copied byte for byte, and the
// texts and matrices its layout names made the copy's own.
bool copyPluginBlock(Node *copy, Node *block, int live) {
    if (!copy->typeRecord || !block->typeRecord) return false;
    auto *dst = rec<PluginBlockRecord>(copy);
    const auto *src = rec<PluginBlockRecord>(block);
    *dst = *src;
    dst->window = nullptr;
    // The layout may cover only the record's first fields: the copy gets
    // the whole record the library declared.
    int size = std::max(getParamRecordSize(block), src->paramSize);
    // Frees the parameters the copy has held so far, including any that copyParams has just filled
    // in, because their size need not match the library's record.
    gfreeIfSet(copy->params);
    copy->params = nullptr;
    if (size > 0) {
        copy->params = static_cast<double *>(galloc(unsigned(size)));
        if (block->params) {
            // Bounded by what the block really holds: with size 96 and a 64-byte source, 64 bytes
            // are copied.
            size_t have = std::min(size_t(size), size_t(gsize(block->params)));
            std::memcpy(copy->params, block->params, have);
            // Must follow the byte copy, which leaves the copy's text and matrix fields pointing
            // at the block's.
            if (const char *layout = getBlockLayout(block))
                copyRecordByLayout(layout, copy->params, block->params);
        }
    }
    dst->paramSize = size;
    // The module was assigned along with the record, so binding is needed just for a live copy
    // whose source had none.
    if (live && !dst->module)
        if (auto bind = modelHooks().bindDllBlockFunctions) bind(copy);
    if (auto infer = modelHooks().inferNodeMatrixType) infer(copy);
    return true;
}

// DDE blocks: the server, topic and items; the conversation and the data
// received are the block's.
bool copyDde(Node *copy, Node *block, int) {
    return copyWith<DdeBlockRecord>(copy, block, [](DdeBlockRecord *d, const DdeBlockRecord *from) {
        d->conversation = d->application = d->topic = nullptr;
        for (void *&item : d->items)
            item = nullptr;
        d->dataBuffer = nullptr;
        d->receiveMatrix = d->receiveVector = nullptr;
        d->text6 = dupText(from->text6);
        d->lastUpdate = 0;
    });
}

// An OLE object block: the object's data travel in its kept records; the
// container item is the block's own.
bool copyOleObject(Node *copy, Node *block, int) {
    return copyWith<OleObjectRecord>(
        copy, block, [](OleObjectRecord *o, const OleObjectRecord *) { o->item = nullptr; });
}

bool copySpectrumDisplay(Node *copy, Node *block, int) {
    return copyWith<SpectrumDisplayRecord>(
        copy, block, [](SpectrumDisplayRecord *s, const SpectrumDisplayRecord *) {
            s->window = nullptr;
            s->peaks = nullptr;
        });
}

// The compound's record is copied by duplicateNodeTree with its members.
bool copyCompoundRecord(Node *, Node *, int) {
    // Does nothing on purpose, but must stay in the table: canCopyKind looks for an entry, and
    // without one it would refuse every compound that has a record.
    return true;
}

// The display's flags and its own copy of the file name; its list, widths
// and diagram are the copy's own.
bool copyEventDisplay(Node *copy, Node *block, int) {
    if (!copy->typeRecord || !block->typeRecord) return false;
    copyEventDisplayRecord(rec<EventDisplayRecord>(copy), rec<EventDisplayRecord>(block));
    std::copy(rec<EventDisplayRecord>(block)->widths, rec<EventDisplayRecord>(block)->widths + 4,
              rec<EventDisplayRecord>(copy)->widths);
    return true;
}

// Built at the first call and kept for the life of the program; setRecordCopyRoutine changes this
// same table. Kinds that use the same record type share a routine, such as 1 and 2. A kind that
// has a record but no entry here cannot be copied.
std::unordered_map<int, RecordCopyFn> &copyTable() {
    static std::unordered_map<int, RecordCopyFn> table = [] {
        std::unordered_map<int, RecordCopyFn> t;
        t[1] = t[2] = copyPlot;
        t[3] = copyMeter;
        t[4] = copyComment;
        t[5] = copyBezel;
        t[6] = copyHistogram;
        t[7] = t[8] = t[56] = copyDataBlock;
        t[9] = t[10] = t[11] = copyPlain<IntegratorRecord>;
        t[KIND_COMPOUND] = copyCompoundRecord;
        t[KIND_EMBED] = copyEmbed;
        t[18] = copyLineDraw;
        t[21] = copyLabel;
        t[23] = copyUnitDelay;
        t[24] = copyTimeDelay;
        t[25] = copyPlain<SampleHoldRecord>;
        t[39] = copyPlain<PulseTrainRecord>;
        t[46] = copyPlain<DisplayRecord>;
        t[47] = copyLight;
        t[48] = copyPlain<AnimateRecord>;
        t[50] = t[51] = copyRtChannel;
        t[52] = t[53] = copyPlain<StringBlockRecord>;
        t[57] = copyButton;
        t[72] = copyPlain<CrossDetectRecord>;
        t[73] = copyPlain<NeuralNetRecord>;
        t[KIND_USER_DLL] = t[KIND_MENU_DLL] = copyPluginBlock;
        t[77] = t[78] = t[79] = copyDde;
        t[82] = t[83] = copyLinear;
        t[102] = copyPlain<BufferRecord>;
        t[103] = t[104] = copyPlain<FftRecord>;
        t[105] = copyPlain<UnitConversionRecord>;
        t[108] = copyVideo;
        t[111] = copyOleObject;
        t[110] = copyDialogConstant;
        t[116] = copyDialogTable;
        t[123] = copySpectrumDisplay;
        t[121] = copyPlain<DerivativeRecord>;
        t[135] = copyPlain<TimeStampRecord>;
        t[136] = copyEventDisplay;
        t[137] = copyPlain<EventLogBlockRecord>;
        return t;
    }();
    return table;
}

RecordCopyFn copyRoutineOf(int kind) {
    auto &table = copyTable();
    auto it = table.find(kind);
    return it == table.end() ? nullptr : it->second;
}

// Kinds whose per-type word holds flags rather than a record.
bool keepsRecordWord(int kind) {
    // For these kinds duplicateNodeTree copies the word as a value. Treating it as a pointer to a
    // record would follow flag bits as an address.
    return kind == 35 || kind == 74;
}

// The copy loads its images again from their paths instead of sharing the block's. A slot without
// a path loads nothing, though its geometry and flags still carry over if the copy has that slot.
void copyImages(Node *copy, Node *block) {
    if (!block->images) return;
    copy->imageSlot = block->imageSlot;
    unsigned n = heldImageSlots(block);
    auto *slots = static_cast<NodeImageSlot *>(block->images);
    for (unsigned i = 0; i < n; ++i) {
        if (slots[i].path && slots[i].path[0]) loadImageSlot(copy, int(i), slots[i].path);
        // Asked for again after each load, so that no slot pointer is held across loadImageSlot.
        if (NodeImageSlot *mine = getNodeImageSlots(copy, copy->kind);
            mine && i < heldImageSlots(copy)) {
            std::memcpy(mine[i].geometry, slots[i].geometry, sizeof slots[i].geometry);
            mine[i].flags = slots[i].flags;
        }
    }
    copy->imageCount = block->imageCount;
}

// Pairs the tabs by position, inputs first, and stops at the shorter list. Labels and types come
// over here, while connections are left to reconnectCopies.
void copyTabs(Node *copy, Node *block) {
    for (int input = 1; input >= 0; --input) {
        List &from = input ? block->inputs : block->outputs;
        List &to = input ? copy->inputs : copy->outputs;
        for (uint32_t i = 0; i < from.count && i < to.count; ++i) {
            Wart *a = wartAt(&from, i);
            Wart *b = wartAt(&to, i);
            if (a->labelText)
                setConnectorLabel(b, a->labelText, a->labelBits & WL_PLUGIN_LABEL ? 1 : 0,
                                  a->labelBits & WL_AUX_LABEL ? 1 : 0);
            b->label = a->label;
            b->labelBits = a->labelBits;
            b->connClass = a->connClass;
            b->dataType = a->dataType;
            // Two bits come from the block and the rest stay as they are on the copy, among them
            // the WF_SWAPPED that duplicateNodeTree sets beforehand. A copy's tab with WF_SWAPPED
            // and WF_SCALAR_ONLY, facing a block's tab with WF_MATRIX, ends with WF_SWAPPED and
            // WF_MATRIX.
            b->flags = uint8_t((b->flags & ~(WF_MATRIX | WF_SCALAR_ONLY)) |
                               (a->flags & (WF_MATRIX | WF_SCALAR_ONLY)));
        }
    }
    // duplicateNodeTree carries over just the type of the output; a scaled integer of this kind
    // also needs the details held in v.si.
    if (block->kind == 82 && block->outputs.count && copy->outputs.count &&
        block->output.type == T_SCALED_INT) {
        copy->output.type = block->output.type;
        copy->output.v.si = block->output.v.si;
    }
}

void copyKeptLines(Node *copy, Node *block) {
    if (const std::vector<std::string> *lines = keptRecordLines(block))
        for (const std::string &line : *lines)
            keepRecordLine(copy, line);
    copyOleItemData(copy, block);
}

} // namespace

// ---- Table and helpers ----------------------------------------------------------------

void setRecordCopyRoutine(int kind, RecordCopyFn fn) {
    if (fn)
        copyTable()[kind] = fn;
    else
        copyTable().erase(kind);
}

// The two DLL kinds need a routine even while they have no record. Other kinds pass when they have
// no record or keep flags in its place, since there is then nothing that needs a routine.
bool canCopyKind(const Node *node) {
    if (!node) return false;
    if (node->kind == KIND_USER_DLL || node->kind == KIND_MENU_DLL)
        return copyRoutineOf(node->kind) != nullptr;
    if (!node->typeRecord || keepsRecordWord(node->kind)) return true;
    return copyRoutineOf(node->kind) != nullptr;
}

// Searches depth first and returns the first block that cannot be copied, which may lie deep
// inside a compound; null means the whole list can be copied. Callers run it before making any
// copies, so that a refusal leaves nothing half done.
Node *findUncopyableNode(List *list) {
    for (uint32_t i = 0; i < listCount(list); ++i) {
        Node *n = nodeAt(list, i);
        if (!n) continue;
        if (!canCopyKind(n)) return n;
        if (n->kind == KIND_COMPOUND)
            if (Node *inner = findUncopyableNode(compoundMembers(n))) return inner;
    }
    return nullptr;
}

void copyParams(Node *copy, Node *block) {
    int n = block->genInfo ? block->genInfo->paramCount : 0;
    // A parameter takes two doubles: a paramCount of 3 gives 2 * 3 * 8 = 48 bytes, cut to what the
    // copy has room for. KIND_MENU_DLL is left out because its record has the library's size and
    // is handled by copyPluginBlock.
    if (n > 0 && block->params && copy->params && block->kind != KIND_MENU_DLL) {
        unsigned have = unsigned(gsize(copy->params)), want = unsigned(2 * n) * sizeof(double);
        std::memcpy(copy->params, block->params, std::min(have, want));
    }
    if (block->text) {
        gfreeIfSet(copy->text);
        copy->text = gstrdup(block->text);
    }
}

// Like copyComplexVector, this overwrites the old pointer without freeing it. Pass a copy that
// owns no values, or one whose pointer still belongs to the source.
void copyDoubleVector(DoubleVec *copy, const DoubleVec *source) {
    copy->count = source->count;
    copy->values = nullptr;
    if (source->values && source->count > 0) {
        unsigned bytes = unsigned(source->count) * unsigned(sizeof(double));
        copy->values = static_cast<double *>(galloc(bytes));
        std::memcpy(copy->values, source->values, bytes);
    }
}

// Forgets the storage and frees nothing. That suits a record just assigned from another block,
// whose lists still belong to that block; a list that owns its values would lose them here.
void clearDList(DList *list) {
    list->values = nullptr;
    list->count = list->capacity = 0;
}

// NF_EMBEDDED follows the compound both ways, being set or cleared to match it. With a null
// compound the flag stays as it was. The node is not added to the compound's member list; callers
// see to that.
void setNodeParent(Node *node, Node *compound) {
    node->parent = compound;
    if (compound)
        node->flags = uint8_t((node->flags & ~NF_EMBEDDED) | (compound->flags & NF_EMBEDDED));
}

// The walk starts at node itself, so a node counts as its own ancestor. Each step also accepts q
// when it is the copy of the block reached. A null q gives false.
bool hasAncestorOrCopy(Node *node, Node *q) {
    for (Node *p = node; p; p = p->parent)
        if (p == q || (p->copy && p->copy == q)) return true;
    return false;
}

Node *getVariableWriterNode(Node *node) {
    if (!isVariableNode(node) || (node->flags3 & NF3_REMOVED)) return nullptr;
    Wart *writer = getIndirectInputWart(node, 1);
    return writer ? writer->owner : nullptr;
}

bool isDefinedVariable(Node *node) {
    return isVariableNode(node) && getVariableWriter(node) != nullptr;
}

// ---- Duplicating ------------------------------------------------------------------

Node *duplicateNode(Node *block, int live) {
    if (!block || !canCopyKind(block)) return nullptr;
    if (block->kind == KIND_COMPOUND) {
        // The compound is put in a temporary list so that findUncopyableNode checks it along with
        // its members at all depths. duplicateNodeTree makes no such check and would leave a
        // member's record uncopied.
        List wrap{};
        addListMember(&wrap, block);
        Node *bad = findUncopyableNode(&wrap);
        freeListItems(&wrap);
        if (bad) return nullptr;
    }
    return duplicateNodeTree(block, live);
}

// Copies one block and, for a compound, its members by recursion. The caller must already have
// established that the whole tree can be copied. The copy comes back unwired; reconnectCopies does
// that once all the copies exist. With live 0 the copy is marked NF3_REMOVED and the variable step
// is skipped.
Node *duplicateNodeTree(Node *block, int live) {
    AppServices &app = appServices();
    CopyScope scope;
    // For a member of a compound being copied this finds the compound's copy, which is entered in
    // the map before the recursion starts. A block whose parent is not being copied goes into the
    // current compound.
    Node *parent = copyOf(block->parent);
    if (!parent) parent = getCurrentCompound();
    Node *savedCompound = getCurrentCompound();
    List *savedGroup = getCurrentGroup();
    // makeNode takes no parent, so the current compound and group are switched around the call and
    // put back straight after it.
    setCurrentCompound(parent);
    setCurrentGroup(parent == savedCompound ? savedGroup : compoundMembers(parent));
    Node *copy = makeNode(block->genInfo, block->rect.left, block->rect.top,
                          int(block->inputs.count), int(block->outputs.count));
    setCurrentCompound(savedCompound);
    setCurrentGroup(savedGroup);
    (*copyMap)[block] = copy;
    block->copy = copy;
    setNodeRect(copy, block->rect.left, block->rect.top, block->rect.right - block->rect.left,
                block->rect.bottom - block->rect.top);
    if (!live) copy->flags3 |= NF3_REMOVED;
    if (block->name) setNodeName(copy, block->name);
    copy->flags = uint8_t((copy->flags & ~NF_IN_COMPOUND) | (block->flags & NF_IN_COMPOUND));
    copy->dataType = block->dataType;
    copy->output.type = block->output.type;
    setNodeParent(copy, parent);
    // Done before copyTabs, which keeps this bit when it merges the flags.
    if (block->flags & NF_SIDES_SWAPPED) {
        copy->flags |= NF_SIDES_SWAPPED;
        for (int input = 0; input < 2; ++input) {
            List &tabs = input ? copy->inputs : copy->outputs;
            for (uint32_t i = 0; i < tabs.count; ++i)
                wartAt(&tabs, i)->flags |= WF_SWAPPED;
        }
    }
    copyTabs(copy, block);
    copyParams(copy, block);
    copyKeptLines(copy, block);

    if (block->kind == KIND_COMPOUND) {
        auto *from = rec<CompoundRecord>(block);
        auto *to = rec<CompoundRecord>(copy);
        // The copy's own member list has to survive the assignment below, so it is set aside here
        // and put back afterwards. The texts and title are freed first because the assignment
        // overwrites their pointers.
        List *members = to->members ? to->members : static_cast<List *>(galloc(sizeof(List)));
        for (char *text : to->texts)
            gfreeIfSet(text);
        gfreeIfSet(to->title);
        *to = *from;
        to->members = members;
        to->treeItem = nullptr; // the copy gets an item of its own
        members->count = 0;
        to->title = dupText(from->title);
        for (int i = 0; i < 3; ++i)
            to->texts[i] = dupText(from->texts[i]);
        // NF_OPEN is cleared so that the copy starts closed even if the block is open.
        copy->flags &= uint8_t(~NF_OPEN);
        // The boundary tabs pass their connections through like the block's.
        for (int input = 1; input >= 0; --input) {
            List &a = input ? block->inputs : block->outputs;
            List &b = input ? copy->inputs : copy->outputs;
            for (uint32_t i = 0; i < a.count && i < b.count; ++i)
                wartAt(&b, i)->flags |= wartAt(&a, i)->flags & WF_PASS_THROUGH;
        }
        List *source = compoundMembers(block);
        for (uint32_t i = 0; i < listCount(source); ++i)
            if (Node *member = nodeAt(source, i)) {
                Node *inner = duplicateNodeTree(member, live);
                // While the member was being made this list was the current group, so the member
                // may be in it already; the test keeps it from being listed twice.
                if (findListIndex(members, inner) < 0) addListMember(members, inner);
                inner->parent = copy;
                inner->flags |= NF_IN_COMPOUND;
            }
    } else if (block->typeRecord && !keepsRecordWord(block->kind)) {
        if (RecordCopyFn fn = copyRoutineOf(block->kind)) fn(copy, block, live);
    } else if (keepsRecordWord(block->kind)) {
        copy->typeRecord = block->typeRecord;
    }
    copyImages(copy, block);
    if (live && (isVariableNode(copy) || needsSharedOutput(copy))) {
        // Templates are removed blocks: the writer is the block on input 1.
        Node *writer = isVariableNode(block) ? getInputNode(block, 1) : nullptr;
        // If the writer has been copied already, the variable waits for resolvePendingVariables,
        // because the wire between the two copies does not exist yet. Otherwise it is bound now,
        // and pasteNodesAt and copyNodeToGroup bind the variables again once the wiring is done.
        if (writer && copyOf(writer))
            addPendingVariable(copy);
        else
            rebindVariable(copy);
    }
    updateNodeSize(copy);
    (void)app;
    return copy;
}

// Repeats the block's connections on its copy, provided the source block was copied too; an input
// fed from outside the copied set stays open. Tabs that already have a source are left alone, so a
// second call does not link them twice. Compounds are followed into their members.
void reconnectCopies(Node *block, int onlyDetached) {
    Node *copy = copyOf(block);
    if (!copy) return;
    // A variable that already has a writer must not be given another connection.
    if (isVariableNode(copy) && isDefinedVariable(copy)) return;
    auto fromSource = [&](Wart *input, Wart *target) {
        Wart *source = input->source;
        if (!source || !source->owner || !target || target->source) return;
        Node *from = source->owner;
        Node *fromCopy = copyOf(from);
        if (onlyDetached && !(from->flags2 & NF2_DETACHED) && !fromCopy) return;
        if (!fromCopy) return;
        // Inputs and outputs are numbered separately, so the side has to go along with the number.
        // The source can be an input tab when a compound's boundary tab feeds a member inside.
        bool isInputSide = source->flags & WF_INPUT;
        Wart *sourceCopy = getWart(fromCopy, source->number, isInputSide ? 1 : 0);
        if (!sourceCopy) return;
        linkWarts(sourceCopy, target);
    };
    if (block->enableWart) {
        if (!copy->enableWart) {
            Wart *enable = makeWart(copy, 1);
            // makeWart puts the new tab among the inputs. The enable tab is kept apart in
            // enableWart with number 0, and left in the list it would add to the input count.
            removeListMember(&copy->inputs, enable);
            enable->flags |= WF_ENABLE;
            enable->number = 0;
            copy->enableWart = enable;
        }
        fromSource(block->enableWart, copy->enableWart);
    }
    for (uint32_t i = 0; i < block->inputs.count && i < copy->inputs.count; ++i)
        fromSource(wartAt(&block->inputs, i), wartAt(&copy->inputs, i));
    // A compound's output tabs have sources as well, namely the blocks inside that drive them.
    if (block->kind == KIND_COMPOUND) {
        for (uint32_t i = 0; i < block->outputs.count && i < copy->outputs.count; ++i)
            fromSource(wartAt(&block->outputs, i), wartAt(&copy->outputs, i));
        List *members = compoundMembers(block);
        for (uint32_t i = 0; i < listCount(members); ++i)
            reconnectCopies(nodeAt(members, i), 0);
    }
}

// Copies one block into the current compound, live. The scope opened here keeps the map until
// reconnectCopies has run. Variables are bound again and matrix types inferred after the wiring,
// since both depend on the connections. Null means that the block cannot be copied.
Node *copyNodeToGroup(Node *block, int resolve) {
    CopyScope scope;
    int first = getCurrentNodeCount();
    setCollectingMode(1, 0);
    Node *copy = duplicateNode(block, 1);
    if (copy && resolve) resolvePendingVariables(first, getCurrentNodeCount());
    setCollectingMode(0, 0);
    if (copy) {
        reconnectCopies(block, 1);
        std::vector<Node *> copies = scope.copies();
        for (Node *n : copies)
            if (isVariableNode(n)) rebindVariable(n);
        if (auto infer = modelHooks().inferNodeMatrixType)
            for (Node *n : copies)
                infer(n);
        if (copy->kind == KIND_COMPOUND) appServices().treeAddCompound(copy);
    }
    return copy;
}

// ---- Paste ------------------------------------------------------------------------

bool isPasting() {
    return pasting;
}

bool hasClipboardBlocks() {
    return listCount(getBlockClipboard()) > 0;
}

List *getPastedNodes() {
    return pastedList;
}

void freeBlockClipboard() {
    List *clip = getBlockClipboard();
    if (!clip) return;
    // The clipboard is unset before the deletions, so code that runs during them does not find a
    // list of blocks that are half gone.
    setBlockClipboard(nullptr);
    for (uint32_t i = 0; i < clip->count; ++i)
        if (Node *n = nodeAt(clip, i); n && isLiveNode(n)) deleteNode(n, 1);
    freeListItems(clip);
    gfree(clip);
}

// Reads the paste text as if it belonged to the current diagram, then lifts the new blocks out
// again as templates. The blocks read are those with ids above the count taken at the start. The
// old clipboard is freed after a successful read, so a failed one leaves it in place.
bool parsePasteBuffer() {
    int first = getCurrentNodeCount();
    pasting = true;
    int ok = loadDiagramFile(nullptr, READ_PASTE, nullptr, nullptr);
    pasting = false;
    if (!ok) return false;
    int end = getCurrentNodeCount();
    freeBlockClipboard();
    auto *clip = static_cast<List *>(galloc(sizeof(List)));
    Node *current = getCurrentCompound();
    Node *root = getRootCompound();
    std::vector<Node *> read;
    for (int id = first + 1; id <= end; ++id)
        if (Node *n = getNodeFromID(id)) read.push_back(n);
    for (Node *n : read) {
        Node *parent = n->parent ? n->parent : root;
        // Blocks at the top level alone go on the clipboard; the others are reached through their
        // compounds. Reading one compound with 3 members and one plain block gives 5 blocks read
        // and 2 templates.
        if (parent == current || (!current && parent == root)) addListMember(clip, n);
    }
    // The templates leave the diagram: detached, out of globalNodes and of
    // the member list they were read into.
    std::unordered_set<void *> templates(clip->items, clip->items + clip->count);
    List *members = compoundMembers(current ? current : root);
    // Closes the gaps in place: a list of 5 with 2 templates keeps 3 entries in their order,
    // clears the last 2 places and gets count 3. The loop ends early when the member list is
    // itself the current group.
    for (List *list : {members, getCurrentGroup()}) {
        if (!list) continue;
        uint32_t w = 0;
        for (uint32_t i = 0; i < list->count; ++i)
            if (!templates.count(list->items[i])) list->items[w++] = list->items[i];
        for (uint32_t i = w; i < list->count; ++i)
            list->items[i] = nullptr;
        list->count = w;
        if (list == getCurrentGroup()) break;
    }
    // This covers the nested blocks too. Ids start at 1, so a block sits at id - 1 in globalNodes.
    // The new detached ids may be given out only after this loop, because it still finds blocks by
    // their old ids.
    for (Node *n : read) {
        n->flags2 |= NF2_DETACHED;
        n->flags3 |= NF3_REMOVED;
        releaseSharedOutput(n);
        if (globalNodes->items[n->id - 1] == n) globalNodes->items[n->id - 1] = nullptr;
    }
    compactGlobalNodes(first + 1);
    resetDetachedIds();
    for (Node *n : read)
        assignDetachedId(n);
    setBlockClipboard(clip);
    appServices().updateStatusPane(PANE_BLOCK_COUNT);
    return true;
}

bool parsePasteText(const char *text, size_t size) {
    // The reader wants the text ended; the data need not be.
    GlobalHandle memory = globalAlloc(size + 1);
    if (!memory) {
        winMsg("Clipboard too large");
        return false;
    }
    auto *bytes = static_cast<char *>(globalLock(memory));
    // With size 0 the text pointer may be null, which memcpy must not be given.
    if (size) std::memcpy(bytes, text, size);
    bytes[size] = 0;
    globalUnlock(memory);
    bool ok = false;
    if (stringOpen(memory)) {
        ok = parsePasteBuffer();
        stringClose();
    }
    globalFree(memory);
    return ok;
}

// Pastes the clipboard with the top left corner of its bounds at x, y and returns the number of
// top-level copies, or 0 if nothing was pasted. The templates stay on the clipboard, so the same
// blocks can be pasted again.
int pasteNodesAt(int x, int y) {
    List *clip = getBlockClipboard();
    if (listCount(clip) == 0) {
        winMsg("clipboard empty!");
        return 0;
    }
    // Checked for the whole clipboard before the diagram is touched, so a paste is either refused
    // complete or carried out.
    if (Node *bad = findUncopyableNode(clip)) {
        char text[160];
        std::snprintf(text, sizeof text, "Blocks of type \"%s\" (kind %d) cannot be pasted yet",
                      bad->genInfo && bad->genInfo->name ? bad->genInfo->name : "?",
                      int(bad->kind));
        winMsg("%s", text);
        return 0;
    }
    AppServices &app = appServices();
    app.setWaitCursor(true);
    UndoHooks &hooks = undoHooks();
    bool bulk = clip->count >= 50 && hooks.beginBulkChange && hooks.endBulkChange;
    if (bulk) hooks.beginBulkChange();
    RECT bounds;
    getListBounds(clip, &bounds);
    // One offset for all blocks keeps their layout: with bounds.left 40 and x 100, dx is 60, and a
    // block at 55 lands at 115.
    int dx = x - bounds.left, dy = y - bounds.top;
    buildVarNameList(nullptr);
    List *savedGroup = getCurrentGroup();
    List *members =
        compoundMembers(getCurrentCompound() ? getCurrentCompound() : getRootCompound());
    setCurrentGroup(members);
    if (pastedList) {
        freeListItems(pastedList);
    } else {
        pastedList = static_cast<List *>(galloc(sizeof(List)));
    }
    // Must stay open through both loops below, because the wiring looks up the copies made in the
    // first one.
    CopyScope scope;
    int first = getCurrentNodeCount();
    setCollectingMode(1, 0);
    for (uint32_t i = 0; i < clip->count; ++i) {
        Node *tpl = nodeAt(clip, i);
        Node *copy = duplicateNodeTree(tpl, 1);
        if (!copy) continue;
        setNodeParent(copy, getCurrentCompound() ? getCurrentCompound() : getRootCompound());
        copy->flags |= NF_IN_COMPOUND;
        setNodeRect(copy, copy->rect.left + dx, copy->rect.top + dy, 0, 0);
        app.showNode(copy);
        if (copy->kind == KIND_COMPOUND) app.treeAddCompound(copy);
        userBlockEvent(copy, 3039, 0, 0);
        addListMember(pastedList, copy);
    }
    resolvePendingVariables(first, getCurrentNodeCount());
    setCollectingMode(0, 0);
    // Wiring needs a pass of its own: the first block on the clipboard may take its input from the
    // third, whose copy did not exist when the first was made.
    for (uint32_t i = 0; i < clip->count; ++i)
        reconnectCopies(nodeAt(clip, i), 1);
    std::vector<Node *> copies = scope.copies();
    // Goes over nested copies as well as the top-level ones, and comes after the wiring, which can
    // change what a variable is written by.
    for (Node *n : copies)
        if (isVariableNode(n)) rebindVariable(n);
    if (auto infer = modelHooks().inferNodeMatrixType)
        for (Node *n : copies)
            infer(n);
    setCurrentGroup(savedGroup);
    setNewNodes(pastedList);
    if (bulk) hooks.endBulkChange();
    app.invalidateCanvas();
    app.setWaitCursor(false);
    addUndoRecord(UNDO_PASTE, pastedList, nullptr);
    diagramModified = true;
    return int(pastedList->count);
}

// Refills the new-nodes list with blocks whose id is above firstId: with firstId 20 and a count of
// 23, ids 21 to 23 are looked at. Blocks inside other compounds are left out, and a block without
// a parent counts as lying in the root.
void collectNewNodes(int firstId) {
    List *list = getNewNodes();
    if (!list) {
        list = static_cast<List *>(galloc(sizeof(List)));
        setNewNodes(list);
    } else {
        freeListItems(list);
    }
    Node *current = getCurrentCompound() ? getCurrentCompound() : getRootCompound();
    for (int id = firstId + 1; id <= getCurrentNodeCount(); ++id)
        if (Node *n = getNodeFromID(id);
            n && (n->parent ? n->parent : getRootCompound()) == current)
            addListMember(list, n);
}

void moveNewNodes(int x, int y) {
    List *list = getNewNodes();
    if (listCount(list) == 0) return;
    RECT bounds;
    // Measured once before the loop, so the blocks move together: with bounds.left 30 and x 100, a
    // block at 50 goes to 120.
    getListBounds(list, &bounds);
    AppServices &app = appServices();
    for (uint32_t i = 0; i < list->count; ++i) {
        Node *n = nodeAt(list, i);
        setNodeRect(n, n->rect.left + x - bounds.left, n->rect.top + y - bounds.top, 0, 0);
        app.showNode(n);
        userBlockEvent(n, 3039, 0, 0);
        if (n->kind == KIND_COMPOUND) app.treeAddCompound(n);
    }
    app.invalidateCanvas();
}
