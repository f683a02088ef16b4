/*
 * Tests the layout strings that describe a C record letter by letter, and the diagram records
 * written from and read into such memory. The first tests compare sizes, cursor moves and counts
 * with real structs; the fixture tests write a record through capture, feed text back through
 * readText or readInto and inspect the block's memory and the message boxes. Layouts reach the
 * reader through a per-kind table, an add-on lookup or plug-in hooks. These are process-wide, so
 * the fixture resets them around each test. Records made by recordBlock are remembered and freed
 * by their layout at the end.
 */
#include "test_support.h"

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
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"

#include "platform/core/global_memory.h"
#include "platform/core/ini_profile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Records as a C compiler lays them out ------------------------------------------

struct Bijf {
    int8_t b;
    int32_t I;
    int16_t j;
    double F;
};
static_assert(offsetof(Bijf, I) == 4 && offsetof(Bijf, j) == 8 && offsetof(Bijf, F) == 16 &&
              sizeof(Bijf) == 24);

struct TextAfterChars {
    char c[3];
    char *s;
};
// Three chars leave five bytes of padding before the pointer, which assumes pointers of 8 bytes.
static_assert(offsetof(TextAfterChars, s) == 8 && sizeof(TextAfterChars) == 16);

struct TailPadded {
    // The fields end at byte 12, but the size is rounded up to 16 so that F stays aligned in an
    // array of records. getLayoutSize has to add the same tail.
    double F;
    int32_t i;
};

struct Mixed {
    // Laid out by "jbf[2]M[1]Fs", where the F after M[1] is the element type of the matrix and not
    // a double field. The offsets are 0, 2, 4, 16 and 24, 32 bytes in all.
    int16_t j;
    int8_t b;
    float f[2];
    MATRIX *m;
    char *s;
};

// Every letter once: "FIifjbc[5]sMF".
struct AllLetters {
    double F;
    int32_t I;
    int32_t i;
    float f;
    int16_t j;
    int8_t b;
    char c[5];
    char *s;
    MATRIX *m;
};
// The last F belongs to M as its element type, so the record holds one double only.
constexpr const char *kAllLetters = "FIifjbc[5]sMF";

TEST(LayoutSize, MatchesTheCStruct) {
    struct Case {
        const char *layout;
        size_t size;
    } cases[] = {
        {"bIjF", sizeof(Bijf)},
        {"c[3]s", sizeof(TextAfterChars)},
        {"Fi", sizeof(TailPadded)},
        {"jbf[2]M[1]Fs", sizeof(Mixed)},
        {kAllLetters, sizeof(AllLetters)},
        {"", 0},
        {"c[3]", 3},
        {"bXb", 2},     // an unknown letter is no field
        {"j[3]I", 12},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getLayoutSize(c.layout), int(c.size)) << c.layout;
}

TEST(LayoutFields, NumericFieldsLandOnTheStructMembers) {
    Bijf record{};
    char *cursor = reinterpret_cast<char *>(&record);
    const char *layout = "bIjF";
    const double values[] = {-7.9, 123456.7, -300.2, 2.5};
    // Each call gets the start of the record as well as the cursor, aligns the cursor for its
    // letter, stores the value and moves past it. The letters must therefore come in layout order.
    for (int k = 0; k < 4; ++k)
        setLayoutField(layout[k], &record, &cursor, values[k]);
    EXPECT_EQ(record.b, -7); // truncated toward zero
    EXPECT_EQ(record.I, 123456);
    EXPECT_EQ(record.j, -300);
    EXPECT_EQ(record.F, 2.5);
    // F is stored at 16 and takes 8 bytes, so the cursor ends at 24, the size of the struct.
    EXPECT_EQ(cursor, reinterpret_cast<char *>(&record) + 24);

    cursor = reinterpret_cast<char *>(&record);
    EXPECT_EQ(getLayoutField('b', &record, &cursor), -7.0);
    EXPECT_EQ(getLayoutField('I', &record, &cursor), 123456.0);
    EXPECT_EQ(getLayoutField('j', &record, &cursor), -300.0);
    EXPECT_EQ(getLayoutField('F', &record, &cursor), 2.5);
    // Letters that are no number leave the cursor.
    char *before = cursor;
    EXPECT_EQ(getLayoutField('s', &record, &cursor), 0.0);
    EXPECT_EQ(cursor, before);
}

TEST(LayoutFields, ParseLayoutCount) {
    // The cursor is left on the last character used, not behind it: on the ']' at index 4 for
    // "F[12]x", on the digit at index 2 for the unclosed "F[3". Without a bracket it stays on the
    // letter and the count is 1, while empty brackets give 0.
    struct Case {
        const char *text;
        int count;
        size_t endsAt;
    } cases[] = {{"F[12]x", 12, 4}, {"Fx", 1, 0}, {"F[3", 3, 2}, {"F[]", 0, 2}, {"F", 1, 0}};
    for (const Case &c : cases) {
        std::string text = c.text;
        char *cursor = text.data();
        EXPECT_EQ(parseLayoutCount(&cursor), c.count) << c.text;
        EXPECT_EQ(size_t(cursor - text.data()), c.endsAt) << c.text;
    }
}

// ---- Records in a diagram file ------------------------------------------------------

std::string capture(const std::function<void()> &write) {
    // The block starts at 64 bytes, yet some tests write more, so the string writer is relied on
    // to enlarge it.
    GlobalHandle memory = globalAlloc(64);
    if (!stringOpen(memory)) return {};
    write();
    FileSlot *slot = getFileSlot(0);
    // The length comes from the write position, not from a terminator, and the text is copied out
    // before stringClose and globalFree end the life of the buffer.
    std::string text(slot->text, slot->position);
    stringClose();
    globalFree(memory);
    return text;
}

// A kind of no built-in type whose record the tests lay out.
constexpr int kTestKind = 201;

// Shared by the plug-in hook, which hands it to the reader, and by TearDown, which frees plug-in
// parameters by it. A test must not change it while blocks of the old layout exist.
const char *pluginLayoutText = nullptr;
NodeGenInfo userRows[2];

const char *rowName(const NodeGenInfo *row) {
    return row->name;
}
const char *testPluginLayout(Node *) {
    return pluginLayoutText;
}
const char *testLibraryFile(Node *) {
    return "/opt/plugins/lib.so";
}

// The add-on state the add-on registry would hand out.
struct AddonState {
    double gain[2];
    int32_t mode;
    char *label;
};
// The layout "F[2]is" given by findAddon puts gain at 0, mode at 16 and label at 24. A change to
// the struct needs the same change in that string.
AddonState addonState;
bool findAddon(const char *name, void **record, int *size, const char **layout) {
    if (std::strcmp(name, "freqlab") != 0) return false;
    *record = &addonState;
    *size = sizeof addonState;
    *layout = "F[2]is";
    return true;
}

class LayoutRecordTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        // Services and the settings path are in place before the catalogue is set up. The hook
        // tables are emptied before the record readers are installed, and a test then sets only
        // the hooks it needs.
        setAppServices(&app);
        setIniPath((temp.dir / "tarnis.ini").string());
        initCatalogue();
        diagramReaderHooks() = DiagramReaderHooks{};
        layoutHooks() = LayoutHooks{};
        installLayoutRecordReaders();
        resetConnectorClasses();
        newLocalAliasMap();
        resetDiagramFileSettings();
        forgetNewerVersionAccepted();
        setRootCompound(nullptr);
        root = makeRootCompound();
        savedSettings = simSettings;
    }
    void TearDown() override {
        // The texts and matrices a record points to are freed by its layout first, then the record
        // itself. The pointer is cleared so that deleteNode further down does not meet freed
        // memory. A test may register a null layout, so freeRecordByLayout is also called with
        // null here.
        for (auto &[node, layout] : records) {
            freeRecordByLayout(layout, node->typeRecord);
            gfree(node->typeRecord);
            node->typeRecord = nullptr;
        }
        setKindLayout(kTestKind, nullptr);
        // Only the count is cleared: the members are deleted once, through the global node list
        // below, and the root must not reach them again when it is deleted.
        if (List *members = compoundMembers(root)) members->count = 0;
        setCurrentGroup(nullptr);
        setCurrentCompound(nullptr);
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) {
                // The parameters of a plug-in block may hold owned texts that only the layout can
                // find, so they are freed before the node goes.
                if (node->kind == KIND_USER_DLL && pluginLayoutText && node->params)
                    freeRecordByLayout(pluginLayoutText, node->params);
                deleteNode(node, 0);
            }
        deleteNode(root, 0);
        setRootCompound(nullptr);
        resetConnectorClasses();
        setReadNode(nullptr);
        setBlockRecordReader('D', nullptr);
        diagramReaderHooks() = DiagramReaderHooks{};
        layoutHooks() = LayoutHooks{};
        modelHooks().initDllNodeConnectorTypes = nullptr;
        modelHooks().userBlockEvent = nullptr;
        setUserBlockTable(nullptr);
        setUserBlockNameProvider(nullptr);
        pluginLayoutText = nullptr;
        // A diagram read may have put a new comment in place. It is freed only when it differs
        // from the saved pointer, because the next line makes the saved one current again.
        if (simSettings.comment != savedSettings.comment) gfreeIfSet(simSettings.comment);
        simSettings = savedSettings;
        setIniPath("");
        setAppServices(nullptr);
        DiagramTest::TearDown();
    }

    // A block of the test kind whose record (zeroed, bytes big) is laid out
    // by layout.
    Node *recordBlock(const char *layout, size_t bytes) {
        // The layout is set for the whole kind, so a second call in one test replaces the layout
        // of the first block's kind too. The byte count is independent of the layout and may be
        // smaller on purpose.
        setKindLayout(kTestKind, layout);
        Node *node = make(kTestKind, 0, 0);
        node->typeRecord = galloc(unsigned(bytes));
        records.push_back({node, layout});
        return node;
    }

    int readText(const std::string &text, int mode) {
        GlobalHandle memory = globalAlloc(text.size() + 1);
        std::memcpy(globalLock(memory), text.data(), text.size());
        globalUnlock(memory);
        // The value -1 marks text that could not be opened at all; otherwise the result of
        // readDiagram is passed on, which the tests expect to be 1. The memory is freed only after
        // stringClose.
        int result = stringOpen(memory) ? readDiagram(mode, nullptr, nullptr) : -1;
        stringClose();
        globalFree(memory);
        return result;
    }
    // Reads the records into the block as its sub-records.
    int readInto(Node *node, const std::string &text) {
        // The node is set only for the time of the read, so that a later diagram read does not put
        // its records into this block. The end mark is added here, and callers pass just the
        // records.
        setReadNode(node);
        int result = readText(text + "cEOF\n", READ_INTO_NODE);
        setReadNode(nullptr);
        return result;
    }

    bool hasBox(const std::string &text) const {
        for (const auto &box : app.boxes)
            if (box.text.find(text) != std::string::npos) return true;
        return false;
    }

    // Sets up one bindable row named "lib.fn", with a zeroed row behind it. Each parameter counts
    // for 8 bytes of record, so one gives 8 and three give 24. The row's kind is KIND_MENU_DLL,
    // while a block bound to it keeps KIND_USER_DLL and gets the NF2_MENU_DLL flag.
    void installUserRow(int params) {
        userRows[0] = NodeGenInfo{};
        userRows[0].name = "lib.fn";
        userRows[0].inputs = 2;
        userRows[0].outputs = 1;
        userRows[0].paramCount = params;
        userRows[0].kind = KIND_MENU_DLL;
        userRows[1] = NodeGenInfo{};
        setUserBlockTable(userRows);
        setUserBlockNameProvider(rowName);
    }

    TempDirTest temp;
    RecordingAppServices app;
    Node *root = nullptr;
    SimSettings savedSettings{};
    std::vector<std::pair<Node *, const char *>> records;
};

TEST_F(LayoutRecordTest, EveryLetterWrittenAndReadBackByteForByte) {
    // The values sit at the edges: the lowest short, the highest signed byte, doubles and floats
    // without an exact binary form, and texts with quotes, a backslash and a line break, which
    // need escaping to survive.
    AllLetters source{};
    source.F = -0.1;
    source.I = -2147483647;
    source.i = 42;
    source.f = 1.25e-3f;
    source.j = -32768;
    source.b = 127;
    std::memcpy(source.c, "a\"b\\c", 5); // full: no terminator
    source.s = gstrdup("text with \"quotes\"\r\nand a second line");
    source.m = matReDecl3(nullptr, 2, 3, 2);
    // The elements run -4, -2.5, -1 and so on. Twelve of them follow the header "F 2 3 2", which
    // gives the element type, rows, columns and third dimension.
    for (int k = 0; k < 12; ++k)
        source.m->elements[k] = k * 1.5 - 4;

    std::string text = capture([&] { writeLayoutRecords(kAllLetters, &source); });
    EXPECT_EQ(text.substr(0, 30), "DLF[1]=\n-0.1\nDLI[1]=\n-21474836");
    EXPECT_NE(text.find("DLc[5]=\n\"a\\\"b\\\\c\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DLM[1]=\nF 2 3 2\n-4\n-2.5\n"), std::string::npos) << text;

    Node *node = recordBlock(kAllLetters, sizeof(AllLetters));
    ASSERT_EQ(readInto(node, text), 1);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    // The record is read only after the message check, since a refused field would leave its zero
    // here and show up as a puzzling mismatch.
    auto *read = static_cast<AllLetters *>(node->typeRecord);
    EXPECT_EQ(read->F, source.F);
    EXPECT_EQ(read->I, source.I);
    EXPECT_EQ(read->i, source.i);
    EXPECT_EQ(read->f, source.f);
    EXPECT_EQ(read->j, source.j);
    EXPECT_EQ(read->b, source.b);
    EXPECT_EQ(std::memcmp(read->c, source.c, 5), 0);
    ASSERT_NE(read->s, nullptr);
    EXPECT_STREQ(read->s, source.s);
    ASSERT_NE(read->m, nullptr);
    EXPECT_EQ(read->m->rows, 2);
    EXPECT_EQ(read->m->cols, 3);
    EXPECT_EQ(read->m->dim3, 2);
    EXPECT_EQ(std::memcmp(read->m->elements, source.m->elements, 12 * sizeof(double)), 0);
    // Apart from the owned pointers, the records are the same bytes.
    AllLetters a = source, b = *read;
    a.s = b.s = nullptr;
    a.m = b.m = nullptr;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // And writing the record read gives the same text.
    EXPECT_EQ(capture([&] { writeLayoutRecords(kAllLetters, read); }), text);
    freeRecordByLayout(kAllLetters, &source);
}

TEST_F(LayoutRecordTest, SmallLayoutsFillTheirFields) {
    Node *node = recordBlock("F[2]", 16);
    ASSERT_EQ(readInto(node, "DLF[2]=\n1.5\n2.5\n"), 1);
    auto *values = static_cast<double *>(node->typeRecord);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 2.5);

    Node *texts = recordBlock("c[3]s", sizeof(TextAfterChars));
    auto *record = static_cast<TextAfterChars *>(texts->typeRecord);
    std::memcpy(record->c, "ab", 3);
    record->s = nullptr;
    std::string text = capture([&] { writeLayoutRecords("c[3]s", record); });
    // A null text is written as a bare 0, without quotes, which keeps it apart from an empty text.
    EXPECT_EQ(text, "DLc[3]=\n\"ab\"\nDLs[1]=\n0\n");
    record->s = gstrdup("old");
    ASSERT_EQ(readInto(texts, text), 1);
    EXPECT_STREQ(record->c, "ab");
    EXPECT_EQ(record->s, nullptr); // 0 reads back as no text (the old one freed)
}

TEST_F(LayoutRecordTest, MatrixOfAnotherElementTypeIsWrittenEmptyWithOneMessage) {
    struct TwoMatrices {
        MATRIX *m[2];
    } record{};
    // The layout says element type I, and only F matrices are written with their contents. Each of
    // the two still gets a header of zero size, so the record keeps its count of 2, but the user
    // sees one message and not two.
    record.m[0] = matReDecl(nullptr, 1, 1);
    record.m[1] = matReDecl(nullptr, 1, 1);
    std::string text = capture([&] { writeLayoutRecords("M[2]I", &record); });
    EXPECT_EQ(text, "DLM[2]=\nF 0 0 0\nF 0 0 0\n");
    EXPECT_EQ(app.boxes.size(), 1u);
    EXPECT_TRUE(hasBox("Unknown matrix type"));
    gfree(record.m[0]);
    gfree(record.m[1]);
}

TEST_F(LayoutRecordTest, CopyGivesIndependentTextsAndMatrices) {
    Mixed source{};
    source.f[1] = 3.0f;
    source.s = gstrdup("label");
    source.m = matReDecl(nullptr, 2, 2);
    source.m->elements[3] = 9.0;
    Mixed copy;
    // The plain copy shares the text and matrix with the source. copyRecordByLayout then replaces
    // both pointers with duplicates and must not free what it finds there, since the source still
    // owns it.
    std::memcpy(&copy, &source, sizeof copy);
    copyRecordByLayout("jbf[2]M[1]Fs", &copy, &source);
    EXPECT_NE(copy.s, source.s);
    EXPECT_NE(copy.m, source.m);
    // Freeing the source before the checks shows that the copy does not lean on its memory.
    freeRecordByLayout("jbf[2]M[1]Fs", &source);
    EXPECT_STREQ(copy.s, "label");
    EXPECT_EQ(copy.m->rows, 2);
    EXPECT_EQ(copy.m->elements[3], 9.0);
    EXPECT_EQ(copy.f[1], 3.0f);
    freeRecordByLayout("jbf[2]M[1]Fs", &copy);

    // A matrix of another element type has no copy.
    struct OneMatrix {
        MATRIX *m;
    } other{matReDecl(nullptr, 1, 1)}, otherCopy = other;
    copyRecordByLayout("MI", &otherCopy, &other);
    EXPECT_EQ(otherCopy.m, nullptr);
    gfree(other.m);
}

// Bad records are refused with a message naming the line; nothing of them
// is stored and the record after them is still read.
TEST_F(LayoutRecordTest, BadRecordsAreRefused) {
    // Records are matched against "F[2]sMF" in order, and two DLF[1] records fill F[2] just as one
    // DLF[2] would. The matrix cases therefore supply both doubles and the text first. A size of
    // 70000 by 70000 means 4900000000 elements, more than a 32-bit int can hold, so the check must
    // come before any such product is trusted.
    struct Case {
        const char *records;
        const char *message;
    } cases[] = {
        {"DLs[1]=\n\"x\"\n", "Layout record DLs[1] does not fit the record"},
        {"DLF[3]=\n1\n2\n3\n", "Layout record DLF[3] does not fit the record"},
        {"DLF[2147483647]=\n1\n", "does not fit the record"},
        {"DLi[1]=\n5\n", "does not fit"},   // i is not F
        {"DLc[40]=\n\"long\"\n", "does not fit"},
        {"DLF[1]=\n", "Layout record DLF[1] has a bad value"}, // the name record follows
        {"DLF[1]=\n1\nDLF[1]=\n2\nDLs[1]=\n\"t\"\nDLM[1]=\nF 70000 70000 1\n", "has a matrix too large"},
        {"DLF[1]=\n1\nDLF[1]=\n2\nDLs[1]=\n\"t\"\nDLM[1]=\nF -1 2 0\n", "has a bad matrix size"},
        {"DLF[1]=\n1\nDLF[1]=\n2\nDLs[1]=\n\"t\"\nDLM[1]=\nF 2 x\n", "has a bad matrix size"},
        {"DLF[2]\n1\n", "Bad input char"},
        {"DLF[2=\n1\n", "Bad input char"},
    };
    const char *layout = "F[2]sMF";
    struct Record {
        double F[2];
        char *s;
        MATRIX *m;
    };
    for (const Case &c : cases) {
        app.boxes.clear();
        Node *node = recordBlock(layout, sizeof(Record));
        auto *record = static_cast<Record *>(node->typeRecord);
        // The name record behind the bad one shows that the reader finds its place again: a
        // missing value must not swallow the line after it.
        ASSERT_EQ(readInto(node, std::string(c.records) + "n=\"after\"\n"), 1) << c.records;
        EXPECT_TRUE(hasBox(c.message)) << c.records;
        EXPECT_TRUE(hasBox("line ") || hasBox("Line ")) << c.records;
        EXPECT_EQ(record->m, nullptr) << c.records;
        EXPECT_STREQ(node->name, "after") << c.records;
    }
}

TEST_F(LayoutRecordTest, BlocksWithoutLayoutTakeNoLayoutRecords) {
    Node *node = make(kTestKind, 0, 0);
    node->typeRecord = galloc(16);
    records.push_back({node, nullptr});
    ASSERT_EQ(readInto(node, "DLF[1]=\n1.5\n"), 1);
    EXPECT_EQ(static_cast<double *>(node->typeRecord)[0], 0.0);
    EXPECT_TRUE(hasBox("does not fit"));

    // A record smaller than its layout takes only what lies inside it.
    app.boxes.clear();
    // The layout asks for 32 bytes but the block has 16. The first pair fills bytes 0 to 15; the
    // second would need 16 to 31 and is refused, though the layout alone would allow it.
    Node *small = recordBlock("F[4]", 16);
    ASSERT_EQ(readInto(small, "DLF[2]=\n1\n2\nDLF[2]=\n3\n4\n"), 1);
    EXPECT_EQ(static_cast<double *>(small->typeRecord)[1], 2.0);
    EXPECT_TRUE(hasBox("Layout record DLF[2] does not fit the record"));
}

TEST_F(LayoutRecordTest, AddonStateRecords) {
    addonState = AddonState{};
    addonState.gain[0] = 0.25;
    addonState.gain[1] = -8;
    addonState.mode = 3;
    addonState.label = gstrdup("Bode");
    std::string text = capture([&] { writeAddonStateRecords("freqlab", "F[2]is", &addonState); });
    EXPECT_EQ(text, "Qn=\"freqlab\"\nQLF[2]=\n0.25\n-8\nQLi[1]=\n3\nQLs[1]=\n\"Bode\"\n");

    // Keeps the label pointer of the first state, which the reset on the next line would lose. It
    // is freed at the end, next to the label that was read.
    AddonState written = addonState;
    addonState = AddonState{};
    layoutHooks().getAddonState = findAddon;
    std::string file = "; Tarnis Block Diagram Format (TBDF)\n" + text +
                       "QLi[9]=\n1\nQn=\"missing\"\nQLi[1]=\n7\ncEOF\n";
    // After the good records come one with too large a count and a group for an unknown add-on.
    // The 7 in that group must not reach the state of the add-on before it, so mode is still 3
    // afterwards.
    ASSERT_EQ(readText(file, READ_NEW_DIAGRAM), 1);
    EXPECT_EQ(addonState.gain[0], 0.25);
    EXPECT_EQ(addonState.gain[1], -8.0);
    EXPECT_EQ(addonState.mode, 3);
    ASSERT_NE(addonState.label, nullptr);
    EXPECT_STREQ(addonState.label, "Bode");
    EXPECT_TRUE(hasBox("Layout record QLi[9] does not fit the record"));
    gfree(written.label);
    gfree(addonState.label);
}

// ---- Plug-in blocks -------------------------------------------------------------------

intptr_t matrixSecondInput(Node *, int event, intptr_t tab, intptr_t) {
    // Answers yes for the second input, as input tabs count from 1, and for tab -1, the one
    // output. Other events and tabs give 0.
    return event == WM_TNX_IS_MATRIX_CONNECTOR && (tab == 2 || tab == -1);
}

std::string fixture(const char *name) {
    return readFile(std::filesystem::path(TN_TEST_DATA) / "layouts" / name);
}

TEST_F(LayoutRecordTest, PluginBlockIsBoundAndItsRecordGrows) {
    // One parameter gives 8 bytes, while "F[3]s" needs 24 for the doubles and 8 for the pointer.
    // The record must grow to 32 before its fields are stored.
    installUserRow(1); // a record of 8 bytes to start with
    pluginLayoutText = "F[3]s";
    layoutHooks().pluginLayout = testPluginLayout;
    layoutHooks().pluginLibraryFile = testLibraryFile;
    modelHooks().userBlockEvent = matrixSecondInput;
    ASSERT_EQ(readText(fixture("plugin_block.tnx"), READ_NEW_DIAGRAM), 1);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;

    Node *node = getNodeFromID(1);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->kind, KIND_USER_DLL);
    EXPECT_EQ(node->genInfo, &userRows[0]);
    EXPECT_TRUE(node->flags2 & NF2_MENU_DLL);
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    EXPECT_EQ(plugin->paramSize, 32);
    EXPECT_EQ(getParamRecordSize(node), 32);
    ASSERT_GE(gsize(node->params), 32);
    EXPECT_EQ(node->params[0], 1.5);
    EXPECT_EQ(node->params[1], 2.5);
    EXPECT_EQ(node->params[2], 3.5);
    char *text;
    // The text pointer lies at byte 24, behind three doubles. It is copied out bytewise because
    // the memory is typed as double.
    std::memcpy(&text, node->params + 3, sizeof text);
    EXPECT_STREQ(text, "hello");

    // DLE gave the tabs their types.
    ASSERT_EQ(node->inputs.count, 2u);
    auto *second = static_cast<Wart *>(node->inputs.items[1]);
    auto *first = static_cast<Wart *>(node->inputs.items[0]);
    EXPECT_TRUE(second->flags & WF_MATRIX);
    EXPECT_EQ(second->dataType, uint32_t(T_MAT_DOUBLE));
    EXPECT_FALSE(first->flags & WF_MATRIX);
    EXPECT_EQ(node->dataType, T_MAT_DOUBLE); // its one output is a matrix

    // Written again, the group is what was read.
    std::string group = capture([&] { writeBlockLayoutRecords(node); });
    EXPECT_EQ(group, "Dn=/opt/plugins/lib.so\nDP=32\nDLF[3]=\n1.5\n2.5\n3.5\nDLs[1]=\n\"hello\"\nDLE\n");
}

TEST_F(LayoutRecordTest, PluginBlockWithoutItsLibraryKeepsNoRecord) {
    // No user row of that name: the layout records are passed over quietly.
    ASSERT_EQ(readText(fixture("plugin_block.tnx"), READ_NEW_DIAGRAM), 1);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    Node *node = getNodeFromID(1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->params, nullptr);
    EXPECT_STREQ(node->name, "lib.fn");
    EXPECT_EQ(getNodeFromID(2)->kind, getNodeGenInfoFromName("gain")->kind); // read on
}

TEST_F(LayoutRecordTest, ParamSizeIsAMinimumAndCapped) {
    installUserRow(1);
    pluginLayoutText = "F";
    layoutHooks().pluginLayout = testPluginLayout;
    std::string head = "; Tarnis Block Diagram Format (TBDF)\nN.1=\"userFunction\"@0x0#2,1<U>\n"
                       "n=\"lib.fn\"\n";
    // The layout needs 8 bytes, so 4 changes nothing, 64 enlarges the record, and 2000000000 is
    // refused with a message while the 64 stay.
    ASSERT_EQ(readText(head + "DP=4\nDP=64\nDP=2000000000\nDLF[1]=\n7\ncEOF\n", READ_NEW_DIAGRAM), 1);
    Node *node = getNodeFromID(1);
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    EXPECT_EQ(plugin->paramSize, 64);
    EXPECT_GE(gsize(node->params), 64);
    EXPECT_EQ(node->params[0], 7.0);
    EXPECT_TRUE(hasBox("Parameter record size 2000000000 refused"));
}

TEST_F(LayoutRecordTest, InitDllNodeCopiesParametersAndCounts) {
    installUserRow(3);
    Node *node = makeNode(getNodeGenInfoFromName("userFunction"), 0, 0, -1, -1);
    gfreeIfSet(node->name);
    // The upper-case name must still find the row "lib.fn", so the lookup ignores case. The name
    // made by makeNode is freed first, as the node owns it.
    node->name = gstrdup("LIB.FN");
    double params[] = {1, 2, 3, 4, 5};
    // Five values are offered, but the row has three parameters, 24 bytes, and the copy must stop
    // there.
    initDllNode(node, 0, 0, 0, 5, params);
    EXPECT_EQ(node->genInfo, &userRows[0]);
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    EXPECT_EQ(plugin->paramSize, 24);
    EXPECT_EQ(node->params[2], 3.0); // the rest did not fit
    EXPECT_EQ(getParamRecordSize(node), 24);
}

} // namespace

namespace {

// A plug-in block without a layout keeps its values in the block record's
// parameter list; reading binds it first, then gives it the values.
TEST_F(LayoutRecordTest, PluginBlockWithoutLayoutTakesTheValuesOfItsBlockRecord) {
    installUserRow(2);
    // The values (3,1) stand on the block line, ahead of the name that tells which row to bind.
    // They have to be held until the binding has made room for them.
    std::string text = "; Tarnis Block Diagram Format (TBDF)\n"
                       "N.1=\"userFunction\"(3,1)@0x0#2,1<U>\n"
                       "n=\"lib.fn\"\n"
                       "N.2=\"gain\"(4)@40x0\n"
                       "cEOF\n";
    ASSERT_EQ(readText(text, READ_NEW_DIAGRAM), 1);
    Node *node = getNodeFromID(1);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->params, nullptr);
    EXPECT_EQ(node->params[0], 3.0);
    EXPECT_EQ(node->params[1], 1.0);
    // The list is not left for the next block.
    EXPECT_EQ(getNodeFromID(2)->params[1], 4.0);
}

} // namespace
