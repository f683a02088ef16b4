/*
 * Gives each diagram block the data its kind number calls for, and takes that data away again when
 * the block dies. Creation tries the kinds up to 57 first and then the higher ones; most get a
 * record on typeRecord, filled with starting values that come partly from modelDefaults. Teardown
 * has stages: preDestroyTypeRecord tells plug-ins, links and views while the record still stands,
 * releaseRecordContents frees what the record points at, and destroyTypeRecord frees the record
 * itself. The kind decides how the untyped typeRecord is cast, so the creation and release
 * switches must agree. The image slot array is a separate allocation with its own release.
 */
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/event_log.h"

#include "tarnis32/model/kept_records.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/export_writers.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <cstdio>
#include <cstring>

namespace {

// Analysis add-on event: a plot it made is being destroyed.
constexpr int kAnalyzePlotDestroyed = 253;

// Attaches the memory to the node at once, replacing the old pointer without freeing what it led
// to. No constructor runs, so default member initialisers in T have no effect, and a field that
// the init function leaves alone keeps what galloc put there.
template <class T> T *newRecord(Node *node) {
    auto *record = static_cast<T *>(galloc(sizeof(T)));
    node->typeRecord = record;
    return record;
}

// The cast is unchecked: the caller must have matched T to node->kind first. A null typeRecord
// comes back as null.
template <class T> T *recordOf(const Node *node) { return static_cast<T *>(node->typeRecord); }

// Text that doesn't fit is cut at size - 1 characters and still terminated. Passing it through
// "%s" keeps percent signs in the text from being read as format directives.
void copyText(char *field, size_t size, const char *text) {
    std::snprintf(field, size, "%s", text);
}

// A type without a name leaves the node's present name alone. The type itself is dereferenced, so
// it must not be null.
void nameAfterType(Node *node, const NodeGenInfo *type) {
    if (type->name) setNodeName(node, type->name);
}

// An empty name text, filled in later (the file name of data blocks).
void giveEmptyName(Node *node) {
    // A name that is already there is kept, whatever the length of its buffer.
    if (!node->name) node->name = static_cast<char *>(galloc(kLabelTextSize));
}

// The slot array is as long as the kind needs; inUse slots count as used.
void makeImageSlots(Node *node, unsigned inUse) {
    // The length comes from the kind at this moment, so a kind that gets rewritten must be
    // rewritten before this call. For a button (57), 16 slots are allocated while imageCount
    // starts at 2.
    unsigned n = imageSlotCount(node->kind);
    node->images = galloc(n * unsigned(sizeof(NodeImageSlot)));
    node->imageCount = uint16_t(inUse);
}

// ---- Creation by kind -------------------------------------------------------

void initPlot(Node *node) {
    const ModelDefaults &d = modelDefaults();
    auto *plot = newRecord<PlotRecord>(node);
    // Read before the kind is overwritten below; afterwards a strip chart can be told from a plot
    // only by PLOT_STRIP.
    bool strip = node->kind == 2;
    plot->plotFlags = PLOT_TICKS_ONLY;
    plot->markerCount = -1;
    plot->overPlotIndex = -1;
    plot->runRange.low = d.runStart;
    plot->runRange.high = d.runEnd;
    copyText(plot->xLabel, sizeof plot->xLabel, "Time (sec)");
    plot->timeScale = 1.0;
    plot->retraceInterval = 1.0;
    // Trace i starts with marker i and colour i, so the eight traces differ from each other from
    // the start.
    for (uint8_t i = 0; i < 8; ++i) plot->traceMarkers[i] = plot->traceColors[i] = i;
    if (strip) {
        // A strip chart is a plot with the strip option from here on.
        node->kind = KIND_PLOT;
        // Added with |= so that PLOT_TICKS_ONLY, set above, stays on.
        plot->plotFlags |= PLOT_STRIP;
        plot->maxPoints = int32_t(getRunStepCount());
        plot->stripBufferTime = d.runEnd - d.runStart;
        // A quarter of the buffered time is in view: a run from 0 to 20 gives a buffer time of 20
        // and a visible time of 5.
        plot->stripVisibleTime = plot->stripBufferTime / 4;
        plot->stripScroll[0] = 10;
    } else {
        // The setting's plot data count ("simProfPlotDataCount").
        plot->maxPoints = simSettings.plotDataCount;
        plot->overPlotCount = 8;
    }
}

void initMeter(Node *node) {
    static const COLORREF colors[] = {kColorRed, kColorBlue, kColorGreen, kColorMagenta};
    auto *meter = newRecord<MeterRecord>(node);
    for (int i = 0; i < 8; ++i) {
        SubMeter &sub = meter->meters[i];
        std::snprintf(sub.label, sizeof sub.label, "Meter %d", i + 1);
        sub.upper = 1.0;
        // The colour table has four entries, so the test also guards the read: meters 1 to 4 take
        // red, blue, green and magenta, 5 to 8 are black.
        sub.color = i < 4 ? colors[i] : kColorBlack;
    }
}

void initBezel(Node *node) {
    auto *bezel = newRecord<BezelRecord>(node);
    bezel->width = bezel->height = 100;
    bezel->zoom[0] = bezel->zoom[1] = 100;
    // Taken over at creation, so a later change of the defaults reaches new bezels but not this
    // one.
    bezel->colors[0] = modelDefaults().bezelColors[0];
    bezel->colors[1] = modelDefaults().bezelColors[1];
}

void initHistogram(Node *node) {
    auto *histogram = newRecord<HistogramRecord>(node);
    histogram->binCount = 10;
    histogram->binHigh = 1.0;
    histogram->rangeHigh = 10.0;
}

void initDataBlock(Node *node) {
    auto *data = newRecord<DataBlockRecord>(node);
    data->pointCount = 1024;
    data->precision = 15;
    data->outputMode = 1;
    data->separator = '\t';
    giveEmptyName(node);
}

void initLabel(Node *node) {
    const ModelDefaults &d = modelDefaults();
    auto *label = newRecord<LabelRecord>(node);
    label->textColor = d.labelTextColor;
    label->backColor = d.labelBackColor;
    label->font = d.font;
}

void initTimeDelay(Node *node) {
    auto *delay = newRecord<TimeDelayRecord>(node);
    // The record owns this buffer; releaseRecordContents frees it under kind 24.
    delay->ring = galloc(32);
}

void initDisplay(Node *node) {
    auto *display = newRecord<DisplayRecord>(node);
    // Decided once, at creation: switching the precision default later doesn't alter existing
    // displays.
    display->digits = modelDefaults().highPrecisionDisplay ? 14 : 6;
    display->roomForExponent = 1;
}

void initLight(Node *node) {
    auto *light = newRecord<LightRecord>(node);
    light->colors[0] = kColorRed;
    light->colors[1] = kColorGreen;
    light->colors[2] = kColorBlue;
    makeImageSlots(node, 3);
}

void initAnimate(Node *node) {
    auto *animate = newRecord<AnimateRecord>(node);
    // The start position is taken from the block's rectangle, which must therefore be set before
    // the record is created.
    animate->x = node->rect.left;
    animate->y = node->rect.top;
    makeImageSlots(node, 16);
}

void initRtChannel(Node *node) {
    auto *channel = newRecord<RtChannelRecord>(node);
    if (node->kind == 50) channel->flags |= 0x01;
    giveEmptyName(node);
    // This is the node's own name pointer, not a copy, so giveEmptyName has to run first. Kinds 50
    // and 51 have no case in releaseRecordContents, so the text isn't freed through the record.
    // Pointing node->name at another buffer doesn't update this field.
    channel->name = node->name;
}

void initButton(Node *node) {
    newRecord<ButtonRecord>(node)->mode = 2;
    makeImageSlots(node, 2);
    node->dataType = T_INT;
}

void initNeuralNet(Node *node, const NodeGenInfo *type) {
    auto *net = newRecord<NeuralNetRecord>(node);
    net->learnRate = 0.5;
    net->momentum = 0.5;
    nameAfterType(node, type);
}

void initPluginBlock(Node *node, const NodeGenInfo *type) {
    auto *plugin = newRecord<PluginBlockRecord>(node);
    // A block that doesn't come from a menu needs no more than its record and its type's name.
    if (node->kind != KIND_MENU_DLL) {
        nameAfterType(node, type);
        return;
    }
    // From here on the block is an ordinary user DLL block, which is why the release switches have
    // no case for KIND_MENU_DLL. The two flags below keep the origin known.
    node->kind = KIND_USER_DLL;
    node->flags2 |= NF2_MENU_DLL;
    plugin->flags |= PLUGIN_FROM_MENU;
    // Eight bytes for each parameter: a type with 3 parameters gets a size of 24.
    plugin->paramSize = type->paramCount * 8;
    auto fullName = modelHooks().getUserBlockDllFuncName;
    const char *name = fullName ? fullName(type) : nullptr;
    // The type's own name is the fallback both when the hook isn't installed and when it returns
    // null.
    if (name)
        setNodeName(node, name);
    else
        nameAfterType(node, type);
}

void initDde(Node *node, const NodeGenInfo *type) {
    auto *dde = newRecord<DdeBlockRecord>(node);
    copyText(dde->sendItem, sizeof dde->sendItem, "simDataIn");
    copyText(dde->receiveItem, sizeof dde->receiveItem, "simDataOut");
    copyText(dde->item3, sizeof dde->item3, "simParamIn");
    copyText(dde->item4, sizeof dde->item4, "simParamOut");
    // DDEsend serves the diagram itself: this program's service, the
    // diagram as topic. A text too long for the field would name another
    // topic: the field stays empty, which on a DDEsend stands for the same
    // topic built from the full path when the block talks.
    if (node->kind == 79) {
        const char *path = appServices().getDiagramPath();
        int length = std::snprintf(dde->serverTopic, sizeof dde->serverTopic, "%s|%s", getProductName(),
                                   path ? path : "");
        // snprintf returns the length the whole text needs, without the terminator, so a length
        // equal to the field size is already too long: a field of 8 bytes holds 7 characters. A
        // negative result is an encoding failure and is treated the same way.
        if (length < 0 || size_t(length) >= sizeof dde->serverTopic)
            std::memset(dde->serverTopic, 0, sizeof dde->serverTopic);
    }
    dde->dataTimeout = 2.0;
    dde->spareTime = 10.0;
    nameAfterType(node, type);
    // Called last, when the record, its item names and the node's name are in place.
    appServices().addToSpecialGroup(node);
}

void initLinearBlock(Node *node) {
    auto *linear = newRecord<LinearBlockRecord>(node);
    linear->gain = 1.0;
    setDoubleVecSize(&linear->numerator, 1); // the list "0"
    setNodeName(node, "vabcd.m");
    if (node->kind == 83) linear->flags |= LINEAR_FROM_FILE;
}

void initBuffer(Node *node) {
    auto *buffer = newRecord<BufferRecord>(node);
    buffer->count = 16;
    buffer->timeStep = modelDefaults().runStep;
}

void initDisplayKind(Node *node) {
    // Without the hook no record is made, and typeRecord stays as it was.
    if (auto init = modelHooks().initDisplayRecord) node->typeRecord = init(node);
}

// Kinds 1 to 57.
bool createLowKindRecord(Node *node) {
    // True means the kind was dealt with, even where no record is made, as for 19 and 20. False
    // sends createTypeRecord on to the higher kinds.
    switch (node->kind) {
    case 1: case 2: initPlot(node); break;
    case 3: initMeter(node); break;
    case 4: newRecord<CommentRecord>(node); break;
    case 5: initBezel(node); break;
    case 6: initHistogram(node); break;
    case 7: case 8: case 56: initDataBlock(node); break;
    case 9: case 10: case 11: newRecord<IntegratorRecord>(node); break;
    case KIND_COMPOUND: {
        // The root compound is the one made while no compound is current.
        auto *record = newRecord<CompoundRecord>(node);
        // The title is duplicated because freeCompoundRecord frees it; a bare literal could not be
        // freed. The parent link must be set before this runs, since it picks the text.
        record->title = gstrdup(node->parent ? "creating" : "");
        break;
    }
    case KIND_EMBED: newRecord<EmbedRecord>(node)->flags = 0x2; break;
    case 18: newRecord<LineDrawRecord>(node)->count = 1; break;
    case 19: case 20: node->dataType = T_INT; break;
    case 21: initLabel(node); break;
    case 23: newRecord<UnitDelayRecord>(node); break;
    case 24: initTimeDelay(node); break;
    case 25: newRecord<SampleHoldRecord>(node); break;
    case 39: newRecord<PulseTrainRecord>(node); node->dataType = T_INT; break;
    case 46: initDisplay(node); break;
    case 47: initLight(node); break;
    case 48: initAnimate(node); break;
    case 50: case 51: initRtChannel(node); break;
    case 52: case 53: newRecord<StringBlockRecord>(node); node->dataType = T_STRING; break;
    case 57: initButton(node); break;
    default: return false;
    }
    return true;
}

// Kinds 60 and above.
void createHighKindRecord(Node *node, const NodeGenInfo *type) {
    switch (node->kind) {
    case 60: case KIND_VARIABLE: nameAfterType(node, type); break;
    case 72: newRecord<CrossDetectRecord>(node); node->dataType = T_INT; break;
    case 73: initNeuralNet(node, type); break;
    case KIND_USER_DLL: case KIND_MENU_DLL: initPluginBlock(node, type); break;
    case 77: case 78: case 79: initDde(node, type); break;
    case 82: case 83: initLinearBlock(node); break;
    case 92:
        // A conversion type of zero means no preference and leaves the node's data type untouched.
        if (modelDefaults().conversionType) node->dataType = uint8_t(modelDefaults().conversionType);
        break;
    case 102: initBuffer(node); break;
    case 103: case 104: newRecord<FftRecord>(node); break;
    case 105: newRecord<UnitConversionRecord>(node); break;
    case 108: newRecord<VideoRecord>(node); break;
    case 110: newRecord<DialogConstantRecord>(node); nameAfterType(node, type); break;
    case 111: newRecord<OleObjectRecord>(node); break;
    case 112: case 126: node->dataType = T_INT; break;
    case 116: newRecord<DialogTableRecord>(node); nameAfterType(node, type); break;
    case 121: newRecord<DerivativeRecord>(node); break;
    case 135: newRecord<TimeStampRecord>(node); break;
    // Kinds 136 and 137 also count as display record kinds, but their own cases here win, so
    // initDisplayRecord is not called for them.
    case 136: node->typeRecord = newEventDisplayRecord(); break;
    case 137: node->typeRecord = newEventLogBlockRecord(); break;
    case 255: node->flags2 |= NF2_MENU_DLL; break;
    default:
        // Leaves 106, 123 and 129 to 133 to the hook. A kind that matches nothing here either,
        // such as 35, gets no record and that is no error.
        if (isDisplayRecordKind(node->kind)) initDisplayKind(node);
        break;
    }
}

// ---- Release by kind --------------------------------------------------------

void deleteObjects(TnGdiObject *objects, int n) {
    // Null entries pass through harmlessly, as deleteGdiObject ignores them. Clearing each handle
    // keeps a second release from deleting the same object again.
    for (int i = 0; i < n; ++i) {
        deleteGdiObject(objects[i]);
        objects[i] = nullptr;
    }
}

void freeCompoundRecord(CompoundRecord *record) {
    if (record->members) {
        freeListItems(record->members);
        gfree(record->members);
        // Cleared so that compoundMembers reports no list while the record itself still exists.
        record->members = nullptr;
    }
    gfreeIfSet(record->title);
    for (char *text : record->texts) gfreeIfSet(text);
}

// The leading :: names the function at global scope, defined at the end, which frees the contents
// but not the record.
void freeDataRecordBody(DataBlockRecord *data) { ::freeDataBlockRecord(data); }

void freeLinearRecord(Node *node) {
    // The hook comes first, while the vectors and the analysis table are still allocated.
    if (auto release = modelHooks().freeLinearBlockParams) release(node);
    auto *linear = recordOf<LinearBlockRecord>(node);
    gfreeIfSet(linear->numerator.values);
    gfreeIfSet(linear->denominator.values);
    // Resetting the whole vectors drops pointer and size together, so nothing is left that
    // describes freed memory.
    linear->numerator = linear->denominator = DoubleVec{};
    gfreeIfSet(linear->initial.values);
    gfreeIfSet(linear->checkpoint.values);
    linear->initial = linear->checkpoint = DoubleVec{};
    gfreeIfSet(linear->zeros.values);
    gfreeIfSet(linear->poles.values);
    linear->zeros = linear->poles = ComplexVec{};
    gfreeIfSet(linear->analysisTable);
    linear->analysisTable = nullptr;
    linear->analysisRows = 0;
}

void freeDdeRecord(Node *node) {
    // The link and the conversation are ended before the buffers go, so neither is torn down with
    // its data already freed.
    appServices().deleteDdeBlockLink(node);
    if (auto end = modelHooks().endDdeConversation) end(node);
    auto *dde = recordOf<DdeBlockRecord>(node);
    gfreeIfSet(dde->dataBuffer);
    gfreeIfSet(dde->receiveMatrix);
    gfreeIfSet(dde->receiveVector);
    gfreeIfSet(dde->text6);
    dde->text6 = nullptr;
}

// Does nothing without a record or a window function. The node travels as an integer in the third
// argument.
void callWindowFunction(Node *node, int code, intptr_t lParam) {
    auto *plugin = recordOf<PluginBlockRecord>(node);
    if (plugin && plugin->windowFunction)
        plugin->windowFunction(plugin->window, code, reinterpret_cast<intptr_t>(node), lParam);
}

// The plug-in hears of its end once more; the name goes with the library.
void freePluginRecord(Node *node) {
    callWindowFunction(node, kWindowFnDestroy, 0);
    // The 0 sets this event apart from the one in preDestroyTypeRecord, which passes 2. Both
    // notifications precede releaseUserDll, so the plug-in has been called for the last time here
    // before its library is let go.
    userBlockEvent(node, WM_TNX_DESTROY, 0, reinterpret_cast<intptr_t>(node));
    ModelHooks &hooks = modelHooks();
    if (hooks.removeEventBlock) hooks.removeEventBlock(node);
    if (hooks.releaseUserDll) hooks.releaseUserDll(node);
    gfreeIfSet(node->name);
    // Cleared so that later code that frees or reads the node's name doesn't meet the old pointer.
    node->name = nullptr;
}

// What a record holds besides itself.
void releaseRecordContents(Node *node) {
    // Must not be null, as most cases dereference it; both callers check. Kinds whose records hold
    // nothing of their own end in the default case, where nothing happens unless they are display
    // kinds.
    void *record = node->typeRecord;
    ModelHooks &hooks = modelHooks();
    switch (node->kind) {
    case 1: case 2:
        if (hooks.destroyPlotParams) hooks.destroyPlotParams(node);
        break;
    case 3:
        for (SubMeter &sub : static_cast<MeterRecord *>(record)->meters) deleteObjects(&sub.brush, 1);
        break;
    case 4: gfreeIfSet(static_cast<CommentRecord *>(record)->extraText); break;
    case 5: deleteObjects(&static_cast<BezelRecord *>(record)->brush, 1); break;
    case 6:
        freeDList(&static_cast<HistogramRecord *>(record)->counts);
        freeDList(&static_cast<HistogramRecord *>(record)->drawnCounts);
        break;
    case 7: case 8: case 56: freeDataRecordBody(static_cast<DataBlockRecord *>(record)); break;
    case KIND_COMPOUND: freeCompoundRecord(static_cast<CompoundRecord *>(record)); break;
    case 18: deleteObjects(&static_cast<LineDrawRecord *>(record)->pen, 1); break;
    case 21: {
        auto *label = static_cast<LabelRecord *>(record);
        deleteObjects(&label->fontHandle, 1);
        deleteObjects(&label->brush, 1);
        break;
    }
    case 23: gfreeIfSet(static_cast<UnitDelayRecord *>(record)->heldMatrix); break;
    case 24: gfreeIfSet(static_cast<TimeDelayRecord *>(record)->ring); break;
    case 47: deleteObjects(static_cast<LightRecord *>(record)->brushes, 3); break;
    case 57:
        // The loop variable is a reference to the pointer, so the null assigned below lands in the
        // record and not in a copy.
        for (char *&text : static_cast<ButtonRecord *>(record)->stateTexts) {
            gfreeIfSet(text);
            text = nullptr;
        }
        break;
    case KIND_USER_DLL: freePluginRecord(node); break;
    case 77: case 78: case 79: freeDdeRecord(node); break;
    case 82: case 83: freeLinearRecord(node); break;
    case 108: gfreeIfSet(static_cast<VideoRecord *>(record)->bitmapHeader); break;
    case 110: gfreeIfSet(static_cast<DialogConstantRecord *>(record)->listItems); break;
    case 116: {
        auto *table = static_cast<DialogTableRecord *>(record);
        gfreeIfSet(table->table);
        gfreeIfSet(table->rowName);
        gfreeIfSet(table->caption);
        gfreeIfSet(table->foundPath);
        table->table = nullptr;
        table->rowName = table->caption = table->foundPath = nullptr;
        break;
    }
    case 111: appServices().releaseOleItem(node); break;
    case 136:
        // The hook goes first because it works from the node, whose record must still have its
        // contents; the event display's own part is released after it.
        if (hooks.freeDisplayRecord) hooks.freeDisplayRecord(node);
        releaseEventDisplayRecord(static_cast<EventDisplayRecord *>(record));
        break;
    default:
        // Kind 137 comes through here too, although its record was not made by the display hook.
        if (isDisplayRecordKind(node->kind) && hooks.freeDisplayRecord) hooks.freeDisplayRecord(node);
        break;
    }
}

} // namespace

// One object for the whole program, built on the first call. Callers get a reference, so a change
// made through it applies to blocks created afterwards.
ModelDefaults &modelDefaults() {
    static ModelDefaults defaults;
    return defaults;
}

// Null stands for a null node, another kind, a missing record or a list already freed. The list
// still belongs to the record, so callers must not free it.
List *compoundMembers(const Node *node) {
    if (!node || node->kind != KIND_COMPOUND || !node->typeRecord) return nullptr;
    return static_cast<CompoundRecord *>(node->typeRecord)->members;
}

// Checks the kind before casting, so any node may be passed, null included.
Node *embeddedRoot(const Node *node) {
    if (!node || node->kind != KIND_EMBED || !node->typeRecord) return nullptr;
    return static_cast<EmbedRecord *>(node->typeRecord)->root;
}

// Used for both allocating and freeing the array, so a changed count affects both. The result is
// at least 1, even for kinds that have no images.
unsigned imageSlotCount(int kind) {
    switch (kind) {
    case 47: return 3;
    case 48: case 57: return 16;
    default: return 1;
    }
}

bool isDisplayRecordKind(int kind) {
    switch (kind) {
    case 106: case 123: case 129: case 130: case 131: case 132: case 133: case 136: case 137:
        return true;
    default:
        return false;
    }
}

// A null object gives 0 without reaching the service; otherwise the service's own result is passed
// on.
int deleteGdiObject(TnGdiObject object) {
    return object ? appServices().deleteGdiObject(object) : 0;
}

// The kind must be set beforehand and may be different afterwards, as strip charts and menu DLL
// blocks are rewritten. The type is read only for higher kinds; those that take their name from it
// need it to be non-null.
void createTypeRecord(Node *node, const NodeGenInfo *type) {
    if (!createLowKindRecord(node)) createHighKindRecord(node, type);
}

// Belongs before destroyTypeRecord: it deals with whatever outside the block refers to it, and
// leaves the record allocated.
void preDestroyTypeRecord(Node *node) {
    ModelHooks &hooks = modelHooks();
    switch (node->kind) {
    case KIND_PLOT: {
        auto *plot = recordOf<PlotRecord>(node);
        // Only plots marked as made by the analysis add-on are reported, and only if the add-on's
        // hook is installed.
        if (plot && (plot->axisFlags & PLOT_AXIS_ANALYSIS) && hooks.analyzeEvent)
            hooks.analyzeEvent(kAnalyzePlotDestroyed, node, nullptr);
        break;
    }
    // An embedded diagram's item is its inner compound's, which leaves the
    // tree when that compound goes (before the block, or already freed when
    // a whole diagram closes).
    case KIND_COMPOUND: appServices().treeRemoveCompound(node); break;
    case KIND_USER_DLL:
        callWindowFunction(node, kWindowFnDestroy, 0);
        userBlockEvent(node, WM_TNX_DESTROY, 2, reinterpret_cast<intptr_t>(node));
        break;
    case 77: case 78: case 79: appServices().disconnectDdeBlock(node); break;
    case 82: case 83: {
        auto *linear = recordOf<LinearBlockRecord>(node);
        // If this block is the compensator, the program-wide choice is set back to none, so it
        // doesn't go on pointing at a dying node. Clearing the flag makes a repeated call do
        // nothing.
        if (linear && (linear->flags & LINEAR_COMPENSATOR)) {
            if (hooks.setCompensatorBlock) hooks.setCompensatorBlock(nullptr);
            linear->flags &= uint8_t(~LINEAR_COMPENSATOR);
        }
        break;
    }
    case 106: case 129:
        if (hooks.close3DView) hooks.close3DView(node);
        break;
    case 130: case 133:
        if (hooks.freeSceneObjects) hooks.freeSceneObjects(node);
        break;
    default: break;
    }
}

// The record itself stays allocated and attached. Kinds 35 and 74 are left out because their
// typeRecord word isn't a pointer to a record.
void releaseTypeRecordContents(Node *node) {
    if (node->typeRecord && node->kind != 35 && node->kind != 74) releaseRecordContents(node);
}

// Every record the block owns goes, whether or not its kind keeps anything
// else in it.
void destroyTypeRecord(Node *node) {
    // Stands ahead of the early return, so kept records are dropped even for a block whose
    // typeRecord is empty.
    forgetKeptRecords(node);
    // The sinusoid keeps flags, and a slider its track window, not a record
    // in its per-type word.
    if (node->kind == 35 || node->kind == 74) node->typeRecord = nullptr;
    if (!node->typeRecord) return;
    // Contents go before the record, because they can be reached only through it.
    releaseRecordContents(node);
    gfree(node->typeRecord);
    node->typeRecord = nullptr;
}

// The walk never goes past the array, whatever kind the block has now.
void freeImageSlots(Node *node) {
    if (!node->images) return;
    auto *slots = static_cast<NodeImageSlot *>(node->images);
    // The real length comes from the allocation, as the kind may have changed since: an array made
    // for 3 slots on a node whose kind now calls for 16 is walked for 3. imageCount is no limit
    // either, since slots beyond it may hold pictures.
    unsigned held = unsigned(gsize(node->images)) / unsigned(sizeof(NodeImageSlot));
    unsigned n = imageSlotCount(node->kind);
    if (n > held) n = held;
    for (unsigned i = 0; i < n; ++i) {
        gfreeIfSet(slots[i].picture);
        gfreeIfSet(slots[i].path);
    }
    gfree(node->images);
    node->images = nullptr;
    node->imageCount = 0;
    node->imageSlot = 0;
}

void freeDataBlockRecord(DataBlockRecord *data) {
    // The export writer goes first, while the columns and the other data of the block still exist.
    freeExportWriter(data);
    for (DataColumn &column : data->columns) freeDList(&column.samples);
    freeDList(&data->timeValues.samples);
    gfreeIfSet(data->table);
    gfreeIfSet(data->rowVector);
    for (DoubleVec &axis : data->axes) gfreeIfSet(axis.values);
    gfreeIfSet(data->comment);
    gfreeIfSet(data->stampFormat);
    gfreeIfSet(data->stamps.times);
    data->table = data->rowVector = nullptr;
    data->comment = data->stampFormat = nullptr;
    // The stamp times were freed just above; resetting the whole struct drops the stale pointer
    // along with whatever describes it.
    data->stamps = DataStamps{};
}
