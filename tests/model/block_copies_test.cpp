#include "test_support.h"

#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/model/undo_journal.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A writer of "speed" and its reader inside the copied group, a wire from
// outside into it, an enabled gain and a compound.
const char *kFixture = R"(; Tarnis Block Diagram Format (TBDF)
PV=7.000A4
Pc=8
N.1="const"(1)@10x10
N.2="gain"(2)@60x10
N.3="variable"@120x10
n="speed"
N.4="variable"@10x80
n="speed"
N.5="gain"(3)@60x80E
N.6="Compound"@120x80#1,1
n="inner"
N.7="gain"(4)@20x20
N.8="const"(9)@10x150
G.0=1,2,3,4,5,6,8,
I.2.i1=1.o1
I.3.i1=2.o1
I.5.i1=4.o1
I.5.i0=8.o1
I.6.i1=5.o1
G.6=7,
I.7.i1=6.i1
I.6.o1=7.o1
cEOF
)";

class BlockCopiesTest : public DiagramFileTest {
  protected:
    void SetUp() override {
        DiagramFileTest::SetUp();
        savedHook = modelHooks().addUndoRecord;
        modelHooks().addUndoRecord = addUndoRecord;
        ASSERT_EQ(read(kFixture), 1);
    }
    void TearDown() override {
        clearSelection();
        freeBlockClipboard();
        clearUndoJournal();
        setCurrentCompound(root);
        setCurrentGroup(compoundMembers(root));
        modelHooks().addUndoRecord = savedHook;
        DiagramFileTest::TearDown();
    }
    void select(std::initializer_list<int> ids) {
        clearSelection();
        std::vector<Node *> nodes;
        for (int id : ids)
            nodes.push_back(getNodeFromID(id));
        for (Node *n : nodes)
            setNodeSelected(n, 1);
    }
    // The selection's diagram text, as Copy puts it on the clipboard.
    std::string copyText() {
        GlobalHandle memory = globalAlloc(64);
        EXPECT_TRUE(stringOpen(memory));
        writeNodeList(getSelection(), nullptr);
        putString("cEOF\n");
        FileSlot *slot = getFileSlot(0);
        std::string text(slot->text, slot->position);
        stringClose();
        globalFree(memory);
        return text;
    }
    Node *last() { return getNodeFromID(getCurrentNodeCount()); }
    void (*savedHook)(int, void *, void *) = nullptr;
};

TEST_F(BlockCopiesTest, PasteTwiceGivesIndependentCopiesWithRenamedVariables) {
    select({1, 2, 3, 4, 5, 8});
    std::string text = copyText();
    clearSelection();
    ASSERT_TRUE(parsePasteText(text.data(), text.size()));
    EXPECT_TRUE(hasClipboardBlocks());
    EXPECT_EQ(getCurrentNodeCount(), 8); // the templates are not in the diagram

    ASSERT_EQ(pasteNodesAt(300, 300), 6);
    Node *firstConst = getNodeFromID(9);
    EXPECT_EQ(firstConst->rect.left, 300);
    EXPECT_EQ(firstConst->rect.top, 300);
    ASSERT_EQ(pasteNodesAt(500, 300), 6);
    EXPECT_EQ(getCurrentNodeCount(), 20);

    for (int base : {9, 15}) {
        SCOPED_TRACE(base);
        Node *c = getNodeFromID(base), *g = getNodeFromID(base + 1);
        Node *writer = getNodeFromID(base + 2), *reader = getNodeFromID(base + 3);
        Node *enabled = getNodeFromID(base + 4), *trigger = getNodeFromID(base + 5);
        // Wired among themselves, never to the originals.
        EXPECT_EQ(getInputWart(g, 1)->source, getOutputWart(c, 1));
        EXPECT_EQ(getInputWart(writer, 1)->source, getOutputWart(g, 1));
        EXPECT_EQ(getInputWart(enabled, 1)->source, getOutputWart(reader, 1));
        ASSERT_NE(enabled->enableWart, nullptr);
        EXPECT_EQ(enabled->enableWart->source, getOutputWart(trigger, 1));
        // The pasted writer and its reader share a new name.
        EXPECT_STRNE(writer->name, "speed");
        EXPECT_STREQ(writer->name, reader->name);
        EXPECT_EQ(c->params[1], 1.0);
    }
    EXPECT_STRNE(getNodeFromID(11)->name, getNodeFromID(17)->name);
    EXPECT_STREQ(getNodeFromID(3)->name, "speed");
    // A changed copy leaves the other alone.
    getNodeFromID(9)->params[1] = 42;
    EXPECT_EQ(getNodeFromID(15)->params[1], 1.0);
}

TEST_F(BlockCopiesTest, PasteIntoACompoundAndUndoRedoToTheSameText) {
    select({1, 2, 6});
    std::string text = copyText();
    clearSelection();
    Node *compound = getNodeFromID(6);
    ASSERT_TRUE(parsePasteText(text.data(), text.size()));
    setCurrentCompound(compound);
    setCurrentGroup(compoundMembers(compound));
    std::string before = write();
    ASSERT_EQ(pasteNodesAt(40, 40), 3);
    std::string after = write();
    List *members = compoundMembers(compound);
    ASSERT_EQ(listCount(members), 4u);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(static_cast<Node *>(members->items[i])->parent, compound);
    Node *pastedCompound = static_cast<Node *>(members->items[3]);
    ASSERT_EQ(pastedCompound->kind, KIND_COMPOUND);
    Node *inner = static_cast<Node *>(compoundMembers(pastedCompound)->items[0]);
    EXPECT_EQ(inner->parent, pastedCompound);
    EXPECT_EQ(getInputWart(inner, 1)->source, getInputWart(pastedCompound, 1));
    EXPECT_EQ(getInputWart(pastedCompound, 1)->source, nullptr); // its driver was not copied

    undoAction();
    EXPECT_EQ(write(), before);
    redoAction();
    clearSelection();
    EXPECT_EQ(write(), after);
}

TEST_F(BlockCopiesTest, EmptyClipboardAndUnterminatedText) {
    ScopedRecorder boxes;
    EXPECT_EQ(pasteNodesAt(0, 0), 0);
    ASSERT_FALSE(boxes.recorder.boxes.empty());
    EXPECT_EQ(boxes.recorder.boxes.back().text, "clipboard empty!");

    // Foreign data ending without a zero byte is read up to its size only.
    select({1});
    std::string text = copyText();
    clearSelection();
    std::vector<char> data(text.begin(), text.end());
    data.insert(data.end(), 64, 'x'); // what lies past the end must not be read
    ASSERT_TRUE(parsePasteText(data.data(), text.size()));
    EXPECT_EQ(listCount(getBlockClipboard()), 1u);
}

TEST_F(BlockCopiesTest, KindWithoutCopyRoutineIsRefusedByName) {
    ScopedRecorder boxes;
    select({1, 2});
    std::string text = copyText();
    clearSelection();
    ASSERT_TRUE(parsePasteText(text.data(), text.size()));
    RecordCopyFn none = nullptr;
    // A kind with a record and no routine: const gets one for the test.
    Node *tpl = static_cast<Node *>(getBlockClipboard()->items[0]);
    int kind = tpl->kind;
    void *saved = tpl->typeRecord;
    tpl->typeRecord = galloc(8);
    setRecordCopyRoutine(kind, none);
    EXPECT_EQ(pasteNodesAt(0, 0), 0);
    gfree(tpl->typeRecord);
    tpl->typeRecord = saved;
    ASSERT_FALSE(boxes.recorder.boxes.empty());
    EXPECT_NE(boxes.recorder.boxes.back().text.find("\"const\""), std::string::npos);
    EXPECT_EQ(getCurrentNodeCount(), 8);
}

// A copy of a live block joins the group with its contents and the wires
// inside it.
TEST_F(BlockCopiesTest, CopyNodeToGroupKeepsInnerWires) {
    Node *copy = copyNodeToGroup(getNodeFromID(6), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, KIND_COMPOUND);
    Node *inner = static_cast<Node *>(compoundMembers(copy)->items[0]);
    EXPECT_EQ(getOutputWart(copy, 1)->source, getOutputWart(inner, 1));
    EXPECT_EQ(getInputWart(copy, 1)->source, nullptr);
    EXPECT_NE(inner, getNodeFromID(7));
}

} // namespace

namespace {

// Event blocks copy their settings; a copy's log file is its own.
TEST_F(BlockCopiesTest, EventBlocksCopyTheirSettingsAndOwnTheirFileName) {
    // The family records are read for this test only.
    DiagramWriterHooks savedWriter = diagramWriterHooks();
    installTypeRecords();
    restart();
    ASSERT_EQ(read("; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=2\n"
                   "N.1=\"eventDisplay\"@10x10@200x100\naDa=0,0,1\naDb\naDd=\"first.log\"\naDe=1,2,3,4\n"
                   "N.2=\"eventLog\"@10x150\naL=0,1,0\nG.0=1,2,\ncEOF\n"),
              1);
    select({1, 2});
    std::string text = copyText();
    clearSelection();
    ASSERT_TRUE(parsePasteText(text.data(), text.size()));
    ASSERT_EQ(pasteNodesAt(0, 0), 2) << text;
    ASSERT_EQ(getCurrentNodeCount(), 4);
    Node *display = nullptr, *log = nullptr;
    for (int id : {3, 4}) {
        Node *n = getNodeFromID(id);
        (n->kind == 136 ? display : log) = n;
    }
    ASSERT_TRUE(display && log);
    auto *copy = static_cast<EventDisplayRecord *>(display->typeRecord);
    auto *first = static_cast<EventDisplayRecord *>(getNodeFromID(1)->typeRecord);
    EXPECT_EQ(copy->flags, EVENT_SHOW_ERRORS | EVENT_SAVE_AT_END);
    EXPECT_EQ(copy->widths[2], 3);
    ASSERT_NE(copy->logFile, nullptr);
    EXPECT_NE(copy->logFile, first->logFile);
    gfree(copy->logFile);
    copy->logFile = gstrdup("second.log");
    EXPECT_STREQ(first->logFile, "first.log");
    EXPECT_EQ(static_cast<EventLogBlockRecord *>(log->typeRecord)->flags, 0x02);
    diagramWriterHooks() = savedWriter;
    for (int c : {'A', 'B', 'C', 'D', 'E', 'L', 'M', 'O', 'R', 'S', 'T', 'W', 'X', 'Z', 't', 'd', 'U', 's', 'a'})
        setBlockRecordReader(c, nullptr);
}

// The records of block n in the written text: its lines after "N.n=" up to
// the next block or group record.
std::string blockRecords(const std::string &text, int n) {
    std::string head = "\nN." + std::to_string(n) + "=";
    size_t at = text.find(head);
    if (at == std::string::npos) return {};
    size_t start = text.find('\n', at + 1);
    size_t end = start;
    while (end != std::string::npos && end + 1 < text.size()) {
        char c = text[end + 1];
        if (c == 'N' && text.compare(end + 1, 2, "N.") == 0) break;
        if (c == 'G' && text.compare(end + 1, 2, "G.") == 0) break;
        end = text.find('\n', end + 1);
    }
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The per-type record readers and writers of the program, for one test.
struct TypeRecordsInstalled {
    DiagramWriterHooks saved = diagramWriterHooks();
    TypeRecordsInstalled() { installTypeRecords(); }
    ~TypeRecordsInstalled() {
        diagramWriterHooks() = saved;
        for (int c : {'A', 'B', 'C', 'D', 'E', 'L', 'M', 'O', 'R', 'S', 'T', 'W', 'X', 'Z', 't',
                      'p', 'd', 'U', 's'})
            setBlockRecordReader(c, nullptr);
    }
};

// A spectrum display's record as the displays make it.
void *makeSpectrumRecord(Node *node) {
    if (node->kind != 123) return nullptr;
    return galloc(sizeof(SpectrumDisplayRecord));
}

} // namespace

// Blocks whose records hold texts, buffers and handles: a pasted copy
// writes the same records as the block, a change to the copy leaves the
// block alone, and Undo and Redo of the paste give back the texts before
// and after it.
TEST_F(BlockCopiesTest, RecordsOfEveryKindCopyAndUndoToTheSameText) {
    struct Row {
        const char *type;
        const char *records;
        const char *check; // a line the block writes back
    };
    const Row rows[] = {
        {"import", "dl=2,3\ndt=1\ndf=mVi\nds=\"%H:%M\"\ndi=0.5\ndC=\"a comment\"\ndS=44\n",
         "a comment"},
        {"export", "dc=2048\ndI=5\ndp=9\nda\ndh\ndC=\"run header\"\ndS=9\n", "run header"},
        {"map", "dl=1\ndf=ie\n", "df=ei"},
        {"DDE", "DDt=5,3\nDDs=\"server|topic\"\nDDd=\"in\"\nDDe=\"out\"\nDDk=2\nDDy=1\nDDu=0.25\n",
         "server|topic"},
        {"DDEreceive", "DDt=1,2\nDDs=\"other|sheet\"\nDDe=\"r1c1\"\nDDf=3\n", "DDf=3"},
        {"DDEsend", "DDs=\"tarnis|mine\"\nDDd=\"values\"\n", "values"},
        {"OLEobject", "Oi=0,0,64,48,1,\"Paint.Picture\"\n 0100FFAB\n 7F\n", " 0100FFAB\n 7F"},
        {"spectrumDisplay",
         "su=50\nsl=-5\nsn=2\nss.0=255,0.5\nss.1=65280,1\nsg\nsr=123\nst=0.2\nsm=0\nsb=4\n",
         "ss.1=65280,1"},
    };
    TypeRecordsInstalled records;
    auto savedDisplay = modelHooks().initDisplayRecord;
    modelHooks().initDisplayRecord = makeSpectrumRecord;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        restart();
        clearUndoJournal();
        std::string diagram =
            std::string("; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=1\nN.1=\"") +
            row.type + "\"@10x10\n" + row.records + "G.0=1,\ncEOF\n";
        ASSERT_EQ(read(diagram), 1);
        Node *block = getNodeFromID(1);
        ASSERT_TRUE(canCopyKind(block));
        std::string before = write();
        std::string records = blockRecords(before, 1);
        ASSERT_FALSE(records.empty()) << before;
        EXPECT_NE(records.find(row.check), std::string::npos) << records;

        select({1});
        std::string text = copyText();
        clearSelection();
        ASSERT_TRUE(parsePasteText(text.data(), text.size()));
        ASSERT_EQ(pasteNodesAt(200, 100), 1);
        std::string after = write();
        EXPECT_EQ(blockRecords(after, 2), records);
        // The copy's own texts and buffers: freeing the block leaves it whole.
        Node *copy = getNodeFromID(2);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->typeRecord, block->typeRecord);

        undoAction();
        EXPECT_EQ(write(), before);
        redoAction();
        clearSelection();
        EXPECT_EQ(write(), after);
        // The block goes (its records freed); its copy, now the first block,
        // still writes the same records.
        select({1});
        cutOrClearSelection(UNDO_CLEAR);
        clearSelection();
        clearUndoJournal();
        EXPECT_EQ(blockRecords(write(), 1), records);
        freeBlockClipboard();
    }
    modelHooks().initDisplayRecord = savedDisplay;
}
