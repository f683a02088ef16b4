#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/plot_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/type_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The fixture's text; "@BITMAPS@" stands for the folder of the test bitmaps.
std::string fixture(const std::string &name) {
    std::string text = readFile(fs::path(TN_TEST_DATA) / "records" / name);
    std::string folder = (fs::path(TN_TEST_DATA) / "bitmaps").string();
    for (size_t at; (at = text.find("@BITMAPS@")) != std::string::npos;)
        text.replace(at, 9, folder);
    return text;
}

class TypeRecordsTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        initCatalogue();
        reserveGlobalNodes(64);
        setCanvasCharMetrics(8, 16);
        savedSettings = simSettings;
        savedDefaults = modelDefaults();
        diagramWriterHooks() = DiagramWriterHooks{};
        installLayoutRecordReaders();
        installPlotRecordReader();
        installTypeRecords();
        startDiagram();
    }
    void TearDown() override {
        endDiagram();
        diagramWriterHooks() = DiagramWriterHooks{};
        for (int c : {'A', 'B', 'C', 'D', 'E', 'L', 'M', 'O', 'S', 'T', 'W', 'Z', 't', 'p'})
            setBlockRecordReader(c, nullptr);
        modelHooks().destroyPlotParams = nullptr;
        DiagramTest::TearDown();
        simSettings = savedSettings;
        modelDefaults() = savedDefaults;
        setGlobalNodes(nullptr);
    }
    void startDiagram() {
        simSettings = savedSettings;
        modelDefaults() = savedDefaults;
        resetConnectorClasses();
        newLocalAliasMap();
        resetDiagramFileSettings();
        diagramProtection() = DiagramProtection{};
        setGridPositions(false);
        setRootCompound(nullptr);
        root = makeRootCompound();
    }
    void endDiagram() {
        if (List *members = compoundMembers(root)) members->count = 0;
        setCurrentGroup(nullptr);
        setCurrentCompound(nullptr);
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        deleteNode(root, 0);
        root = nullptr;
        setRootCompound(nullptr);
        resetConnectorClasses();
    }
    void restart() {
        endDiagram();
        startDiagram();
    }
    int read(const std::string &text) {
        GlobalHandle memory = globalAlloc(text.size() + 1);
        std::memcpy(globalLock(memory), text.data(), text.size());
        globalUnlock(memory);
        int result = stringOpen(memory) ? readDiagram(READ_NEW_DIAGRAM, nullptr, nullptr) : -1;
        stringClose();
        globalFree(memory);
        return result;
    }
    std::string write() {
        GlobalHandle memory = globalAlloc(64);
        if (!stringOpen(memory)) return {};
        writeDiagram();
        putString("cEOF\n");
        FileSlot *slot = getFileSlot(0);
        std::string text(slot->text, slot->position);
        stringClose();
        globalFree(memory);
        return text;
    }
    // Only the block record and the lines given, for the reader.
    static std::string diagramWith(const std::string &block, const std::string &lines) {
        return "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=1\n" + block + "\n" + lines +
               "G.0=1,\ncEOF\n";
    }
    int warnings() const {
        int n = 0;
        for (const auto &box : services.recorder.boxes)
            if (box.text.find("block record") != std::string::npos) ++n;
        return n;
    }
    template <class T> static T *recordOf(Node *node) { return static_cast<T *>(node->typeRecord); }

    Node *root = nullptr;
    SimSettings savedSettings{};
    ModelDefaults savedDefaults{};
};

// ---- Round trips -------------------------------------------------------------------------

TEST_F(TypeRecordsTest, EveryFamilyFixtureReadsAndWritesBackByteForByte) {
    for (const char *name :
         {"animate.tnx", "bezel.tnx", "button.tnx", "compound.tnx", "display.tnx", "histogram.tnx",
          "label.tnx", "light.tnx", "line_draw.tnx", "meter.tnx", "time_delay.tnx",
          "time_stamp.tnx", "images.tnx", "dde.tnx", "transfer_function.tnx", "comment.tnx",
          "embed.tnx"}) {
        SCOPED_TRACE(name);
        restart();
        std::string text = fixture(name);
        ASSERT_EQ(read(text), 1);
        std::string written = write();
        if (const char *dump = std::getenv("TN_DUMP_RECORDS"))
            std::ofstream(fs::path(dump) / name, std::ios::binary) << written;
        EXPECT_EQ(written, text);
        EXPECT_EQ(warnings(), 0);
    }
}

TEST_F(TypeRecordsTest, CheckpointedTimeDelayComesBackOldestFirst) {
    ASSERT_EQ(read(fixture("time_delay.tnx")), 1);
    Node *delay = getNodeFromID(1);
    auto *r = recordOf<TimeDelayRecord>(delay);
    ASSERT_NE(r->ring, nullptr);
    EXPECT_EQ(r->ringLength, 3);
    EXPECT_EQ(r->ringIndex, 2);
    EXPECT_GE(gsize(r->ring), int(5 * sizeof(double)));
    const double *ring = static_cast<const double *>(r->ring);
    EXPECT_EQ(ring[0], 1.0);
    EXPECT_EQ(ring[2], 3.0);
    EXPECT_EQ(delay->output.v.d, 2.5);
    EXPECT_EQ(r->delay, 0.5);
}

// A ring that has wrapped around is written from its oldest value on.
TEST_F(TypeRecordsTest, WrappedDelayRingIsWrittenInAgeOrder) {
    ASSERT_EQ(read(fixture("time_delay.tnx")), 1);
    auto *r = recordOf<TimeDelayRecord>(getNodeFromID(1));
    auto *ring = static_cast<double *>(r->ring);
    ring[0] = 7, ring[1] = 8, ring[2] = 6; // newest at 1
    r->ringIndex = 1;
    EXPECT_NE(write().find("tD=4,3,0.5,1,0.01,2.5,6,7,8\n"), std::string::npos);
}

// Counts from a file never read past the buffer made for them.
TEST_F(TypeRecordsTest, OversizedDelayCountsAreClampedOrRefused) {
    std::string block = "N.1=\"timeDelay\"(0.5)@16x32";
    ASSERT_EQ(read(diagramWith(block, "tD=2,1000,0.5,1,0.01,2.5,1,2,3,4,5,6,7\n")), 1);
    auto *r = recordOf<TimeDelayRecord>(getNodeFromID(1));
    EXPECT_EQ(r->ringLength, 3);
    EXPECT_EQ(r->ringCapacity, 2);
    restart();
    services.recorder.boxes.clear();
    ASSERT_EQ(read(diagramWith(block, "tD=2000000000,3,0.5,1,0.01,2.5,1,2,3\n")), 1);
    EXPECT_EQ(recordOf<TimeDelayRecord>(getNodeFromID(1))->ringLength, 0);
    ASSERT_FALSE(services.recorder.boxes.empty());
    EXPECT_NE(services.recorder.boxes.back().text.find("Time delay record with 3 values refused"),
              std::string::npos);
}

// A family record on a block of another family is skipped, not stored at
// that family's offsets in whatever record the block has.
TEST_F(TypeRecordsTest, RecordsOfAnotherFamilyAreRefused) {
    struct Case {
        const char *block;
        const char *line;
    } cases[] = {
        {"N.1=\"meter\"@16x32", "Ll=255\n"},
        {"N.1=\"light\"@16x32", "Tw=0,1,2,\"x\"\n"},
        {"N.1=\"lineDraw\"@16x32", "Zs=1,2\n"},
        {"N.1=\"meter\"@16x32", "tD=4,3,0.5,1,0.01,2.5,1,2,3\n"},
        {"N.1=\"light\"@16x32", "Ms=1,2,3,4,5,6\n"},
        {"N.1=\"light\"@16x32", "Oe=6,2\n"},
        {"N.1=\"display\"@16x32", "Os=3\n"},
        {"N.1=\"light\"@16x32", "As=16\n"},
        {"N.1=\"light\"@16x32", "Ww=3\n"},
        {"N.1=\"light\"@16x32", "Sf=\"x\"\n"},
        {"N.1=\"light\"@16x32", "C=\"text\"\n"},
        {"N.1=\"light\"@16x32", "DDs=\"server\"\n"},
        {"N.1=\"light\"@16x32", "Xg=3\n"},
        {"N.1=\"light\"@16x32", "En=\"other.tnx\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        restart();
        services.recorder.boxes.clear();
        Node *probe = nullptr;
        ASSERT_EQ(read(diagramWith(c.block, c.line)), 1);
        probe = getNodeFromID(1);
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(warnings(), 1);
        // The text of the record was not taken anywhere.
        EXPECT_EQ(write().find(c.line), std::string::npos);
    }
}

TEST_F(TypeRecordsTest, ChannelAndCountLimits) {
    ASSERT_EQ(read(diagramWith("N.1=\"meter\"@16x32", "Tw=9,-1,1,\"nine\"\n")), 1);
    auto *meter = recordOf<MeterRecord>(getNodeFromID(1));
    EXPECT_STREQ(meter->meters[0].label, "nine");
    EXPECT_EQ(meter->meters[0].lower, -1.0);
    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"animate\"@16x32", "As=4000\n")), 1);
    EXPECT_EQ(getNodeFromID(1)->imageCount, 16);
    restart();
    std::string longText(100, 'x');
    ASSERT_EQ(read(diagramWith("N.1=\"light\"@16x32", "L0=\"" + longText + "\"\n")), 1);
    EXPECT_EQ(std::strlen(recordOf<LightRecord>(getNodeFromID(1))->sounds[0]), 63u);
    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"DDE\"@16x32", "DDs=\"" + longText + "\"\nDDk=4\n")), 1);
    auto *dde = recordOf<DdeBlockRecord>(getNodeFromID(1));
    EXPECT_EQ(std::string(dde->serverTopic), longText.substr(0, 64));
    EXPECT_EQ(dde->severalColumns, 4); // the record after the long text is still read
}

TEST_F(TypeRecordsTest, ImageRecordsLoadTheirBitmaps) {
    ASSERT_EQ(read(fixture("images.tnx")), 1);
    Node *light = getNodeFromID(1);
    ASSERT_EQ(heldImageSlots(light), 3u);
    auto *slots = static_cast<NodeImageSlot *>(light->images);
    EXPECT_NE(slots[0].picture, nullptr);
    EXPECT_NE(slots[1].picture, nullptr);
    EXPECT_EQ(slots[2].picture, nullptr);
    EXPECT_EQ(slots[0].geometry[2], 10);
    EXPECT_EQ(slots[2].geometry[0], 8); // the grid cell
    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"light\"@16x32", "B=7,\"x.bmp\"\nBB=0,5,3,1,1\n")), 1);
    slots = static_cast<NodeImageSlot *>(getNodeFromID(1)->images);
    EXPECT_EQ(slots[0].geometry[2], 5);
    EXPECT_EQ(slots[0].geometry[3], 3);
    EXPECT_EQ(warnings(), 1); // slot 7 of three
}

} // namespace
