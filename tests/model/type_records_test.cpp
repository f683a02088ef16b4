/*
 * Checks how the per-block record lines of a diagram file are read into the records of their
 * blocks and written back. Most tests build a small diagram text or load a fixture, read it, look
 * up block 1 by its ID, inspect its typed record and compare the text that a save produces.
 * Message boxes collected by the recorder show which lines were refused, since a refused line does
 * not make the read fail. Record readers, hooks and simulation settings are global, so the fixture
 * installs and removes the readers, and a test that reads a second diagram calls restart first and
 * fetches its node again.
 */
#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/event_log.h"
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
    // Fixtures name their bitmaps by a marker because records carry full paths, and the folder
    // depends on where the test data lie. Since the marker is replaced before reading, a saved
    // text can be compared with this one directly.
    std::string text = readFile(fs::path(TN_TEST_DATA) / "records" / name);
    std::string folder = (fs::path(TN_TEST_DATA) / "bitmaps").string();
    // Each pass searches from the start again, so the loop ends only because the inserted folder
    // does not contain the marker. The 9 is the marker's length.
    for (size_t at; (at = text.find("@BITMAPS@")) != std::string::npos;)
        text.replace(at, 9, folder);
    return text;
}

class TypeRecordsTest : public DiagramFileTest {
  protected:
    // The writer hooks are reset before the install calls, because a reset after them would drop
    // any hook they had set. The readers are in place before the base class sets up.
    void SetUp() override {
        diagramWriterHooks() = DiagramWriterHooks{};
        installLayoutRecordReaders();
        installPlotRecordReader();
        installTypeRecords();
        DiagramFileTest::SetUp();
    }
    void TearDown() override {
        DiagramFileTest::TearDown();
        diagramWriterHooks() = DiagramWriterHooks{};
        // Readers are registered per character in a global table; passing null takes each of them
        // out, so tests of other fixtures start without them.
        for (int c : {'A', 'B', 'C', 'D', 'E', 'L', 'M', 'O', 'R', 'S', 'T', 'W', 'X', 'Z', 't', 'p',
                      'd', 'U', 's', 'a'})
            setBlockRecordReader(c, nullptr);
        modelHooks().destroyPlotParams = nullptr;
    }
    // Only the block record and the lines given, for the reader.
    static std::string diagramWith(const std::string &block, const std::string &lines) {
        return "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=1\n" + block + "\n" + lines +
               "G.0=1,\ncEOF\n";
    }
    // Counts only messages that mention a block record. Other notices, such as those about
    // embedded object data, are checked by their text in the tests concerned.
    int warnings() const {
        int n = 0;
        for (const auto &box : services.recorder.boxes)
            if (box.text.find("block record") != std::string::npos) ++n;
        return n;
    }
    // The cast is unchecked: the caller has to know from the block's kind which record type it
    // holds.
    template <class T> static T *recordOf(Node *node) { return static_cast<T *>(node->typeRecord); }
};

// ---- Round trips -------------------------------------------------------------------------

TEST_F(TypeRecordsTest, EveryFamilyFixtureReadsAndWritesBackByteForByte) {
    for (const char *name :
         {"animate.tnx", "bezel.tnx", "button.tnx", "compound.tnx", "display.tnx", "histogram.tnx",
          "label.tnx", "light.tnx", "line_draw.tnx", "meter.tnx", "time_delay.tnx",
          "time_stamp.tnx", "images.tnx", "dde.tnx", "transfer_function.tnx", "comment.tnx",
          "embed.tnx", "transfer_function_full.tnx", "sinusoid.tnx",
          "unit_conversion.tnx", "dialog_table.tnx", "rt_data.tnx", "data_blocks.tnx",
          "event_log.tnx",
          // Kept verbatim until its block reads it.
          "ole_item.tnx"}) {
        SCOPED_TRACE(name);
        // Without a restart the blocks of the previous fixture would still be there when the next
        // one is read.
        restart();
        std::string text = fixture(name);
        ASSERT_EQ(read(text), 1);
        std::string written = write();
        // With this variable naming an existing folder, each saved text is also stored there,
        // which helps to compare it with its fixture by hand. It has no effect on the result.
        if (const char *dump = std::getenv("TN_DUMP_RECORDS"))
            std::ofstream(fs::path(dump) / name, std::ios::binary) << written;
        EXPECT_EQ(written, text);
        EXPECT_EQ(warnings(), 0);
    }
}

// The neural net's records come back with the compound that stands for its
// type, unchanged and in their order, save after save.
TEST_F(TypeRecordsTest, NeuralNetRecordsStayWithTheirBlock) {
    ASSERT_EQ(read(fixture("neural_net.tnx")), 1);
    std::string written = write();
    // Kept as one string, so the search succeeds only if the three records are adjacent and in
    // this order.
    const std::string lines =
        "Ul=1\nUp=3,4,2,-1,7,0.5,0.25,0.125\nUP=2,3,1,0.01,\"weights.net\",5\n";
    size_t block = written.find("N.1=");
    ASSERT_NE(block, std::string::npos);
    // Starting at the block's own line and ending before the group line shows that the records
    // were written with block 1 and not somewhere else in the file.
    size_t at = written.find(lines, block);
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_LT(at, written.find("G.0="));
    restart();
    ASSERT_EQ(read(written), 1);
    EXPECT_EQ(write(), written);
    EXPECT_EQ(warnings(), 0);
}

TEST_F(TypeRecordsTest, CheckpointedTimeDelayComesBackOldestFirst) {
    ASSERT_EQ(read(fixture("time_delay.tnx")), 1);
    Node *delay = getNodeFromID(1);
    auto *r = recordOf<TimeDelayRecord>(delay);
    // Asserted before the ring is dereferenced below.
    ASSERT_NE(r->ring, nullptr);
    EXPECT_EQ(r->ringLength, 3);
    // The three values are stored oldest first from index 0, so the newest is at 2, and the index
    // points to the newest value, not to the next free place.
    EXPECT_EQ(r->ringIndex, 2);
    // The ring needs one element more than its capacity: a capacity of 4 takes 5 doubles.
    EXPECT_GE(gsize(r->ring), int(5 * sizeof(double)));
    const double *ring = static_cast<const double *>(r->ring);
    EXPECT_EQ(ring[0], 1.0);
    EXPECT_EQ(ring[2], 3.0);
    // The record also carries the block's last output, which goes to the node and not into the
    // ring.
    EXPECT_EQ(delay->output.v.d, 2.5);
    EXPECT_EQ(r->delay, 0.5);
}

// A ring that has wrapped around is written from its oldest value on.
TEST_F(TypeRecordsTest, WrappedDelayRingIsWrittenInAgeOrder) {
    ASSERT_EQ(read(fixture("time_delay.tnx")), 1);
    auto *r = recordOf<TimeDelayRecord>(getNodeFromID(1));
    auto *ring = static_cast<double *>(r->ring);
    // With the newest value at index 1, the oldest is the one after it, 6 at index 2. From there
    // the ring wraps around to 7 and 8, so the save must list 6, 7, 8.
    ring[0] = 7, ring[1] = 8, ring[2] = 6; // newest at 1
    r->ringIndex = 1;
    EXPECT_NE(write().find("tD=4,3,0.5,1,0.01,2.5,6,7,8\n"), std::string::npos);
}

// An embedded object's data cut short by the end of the file: the block is
// read without them, once said with the line of the item record; whole
// data are kept.
TEST_F(TypeRecordsTest, OleItemDataCutShortLoadAsNone) {
    // The item record is the fifth line and its data the sixth. The text stops right after the
    // data, with neither a group record nor an end mark, and that is what makes the data count as
    // cut short.
    const std::string header = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=1\n"
                               "N.1=\"OLEobject\"@16x32\nOi=\n01000000 0a0000ff\n";
    services.recorder.boxes.clear();
    // Losing the data is reported but does not fail the read; the block itself is still loaded.
    ASSERT_EQ(read(header), 1);
    ASSERT_EQ(services.recorder.boxes.size(), 1u);
    EXPECT_NE(services.recorder.boxes[0].text.find("Line 5: the embedded object's data end with the file"),
              std::string::npos)
        << services.recorder.boxes[0].text;
    EXPECT_EQ(write().find("Oi="), std::string::npos);

    // Whole, but with no item table: kept as read, and said.
    restart();
    services.recorder.boxes.clear();
    // The same bytes followed by the rest of a diagram count as complete, so they survive the save
    // even though they could not be interpreted.
    ASSERT_EQ(read(header + "G.0=1,\ncEOF\n"), 1);
    ASSERT_EQ(services.recorder.boxes.size(), 1u);
    EXPECT_NE(services.recorder.boxes[0].text.find("Line 5: the embedded object's data hold no item table"),
              std::string::npos);
    EXPECT_NE(write().find("Oi=\n01000000 0a0000ff\n"), std::string::npos);
}

// Counts from a file never read past the buffer made for them.
TEST_F(TypeRecordsTest, OversizedDelayCountsAreClampedOrRefused) {
    std::string block = "N.1=\"timeDelay\"(0.5)@16x32";
    // The first number is the capacity and the second the count of values. A count of 1000 against
    // a capacity of 2 is cut to 2 + 1 = 3, the size of the ring, although seven values follow.
    ASSERT_EQ(read(diagramWith(block, "tD=2,1000,0.5,1,0.01,2.5,1,2,3,4,5,6,7\n")), 1);
    auto *r = recordOf<TimeDelayRecord>(getNodeFromID(1));
    EXPECT_EQ(r->ringLength, 3);
    EXPECT_EQ(r->ringCapacity, 2);
    restart();
    services.recorder.boxes.clear();
    // Here it is the capacity that is out of bounds. The record is refused as a whole instead of
    // being cut, so the ring length stays 0 and the message quotes the count, 3.
    ASSERT_EQ(read(diagramWith(block, "tD=2000000000,3,0.5,1,0.01,2.5,1,2,3\n")), 1);
    EXPECT_EQ(recordOf<TimeDelayRecord>(getNodeFromID(1))->ringLength, 0);
    ASSERT_FALSE(services.recorder.boxes.empty());
    EXPECT_NE(services.recorder.boxes.back().text.find("Time delay record with 3 values refused"),
              std::string::npos);
}

// A family record on a block of another family is skipped, not stored at
// that family's offsets in whatever record the block has.
TEST_F(TypeRecordsTest, RecordsOfAnotherFamilyAreRefused) {
    // Each row puts a record on a block that cannot take it. The "On[16]" row is a different case:
    // the button does own that record, but its state texts end at index 15.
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
        {"N.1=\"light\"@16x32", "Mc=0.5\n"},
        {"N.1=\"light\"@16x32", "XD=0.25\n"},
        {"N.1=\"light\"@16x32", "Xf=1,1,2,3,4\n"},
        {"N.1=\"light\"@16x32", "BF=H\n"},
        {"N.1=\"light\"@16x32", "Tl=12\n"},
        {"N.1=\"light\"@16x32", "Zz=1,2\n"},
        {"N.1=\"display\"@16x32", "On[0]=\"x\"\n"},
        {"N.1=\"button\"@16x32", "On[16]=\"x\"\n"},
        {"N.1=\"light\"@16x32", "DDb=\"x\"\n"},
        {"N.1=\"light\"@16x32", "Rc=1,2,3,4,5,6\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        restart();
        // Cleared so that the single warning expected below belongs to this row.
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

// Numbers and texts beyond a limit are cut or redirected here, not refused, so each read leaves a
// usable record behind.
TEST_F(TypeRecordsTest, ChannelAndCountLimits) {
    ASSERT_EQ(read(diagramWith("N.1=\"meter\"@16x32", "Tw=9,-1,1,\"nine\"\n")), 1);
    auto *meter = recordOf<MeterRecord>(getNodeFromID(1));
    // Channel 9 does not exist on the meter, and its label and bounds end up in channel 0.
    EXPECT_STREQ(meter->meters[0].label, "nine");
    EXPECT_EQ(meter->meters[0].lower, -1.0);
    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"animate\"@16x32", "As=4000\n")), 1);
    // The animation asks for 4000 images and gets the upper limit of 16.
    EXPECT_EQ(getNodeFromID(1)->imageCount, 16);
    restart();
    std::string longText(100, 'x');
    ASSERT_EQ(read(diagramWith("N.1=\"light\"@16x32", "L0=\"" + longText + "\"\n")), 1);
    // The sound name is cut to 63 characters, one fewer than the 64 that the DDE topic below
    // keeps.
    EXPECT_EQ(std::strlen(recordOf<LightRecord>(getNodeFromID(1))->sounds[0]), 63u);
    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"DDE\"@16x32", "DDs=\"" + longText + "\"\nDDk=4\n")), 1);
    auto *dde = recordOf<DdeBlockRecord>(getNodeFromID(1));
    EXPECT_EQ(std::string(dde->serverTopic), longText.substr(0, 64));
    EXPECT_EQ(dde->severalColumns, 4); // the record after the long text is still read
}

// The records land in the fields their letters name.
TEST_F(TypeRecordsTest, CompoundRecordsSetTheirFields) {
    ASSERT_EQ(read(fixture("compound.tnx")), 1);
    auto *r = recordOf<CompoundRecord>(getNodeFromID(1));
    // The flag records each set a bit of their own, so comparing the complete value also shows
    // that no further option was switched on.
    EXPECT_EQ(r->flags, COMPOUND_FD | COMPOUND_SUBSYSTEM | COMPOUND_PROTECTED | COMPOUND_OPTION_3);
    EXPECT_EQ(r->flags2, COMPOUND2_ACTIVE_VALUE | COMPOUND2_RETAIN | COMPOUND2_CLOCK | COMPOUND2_IMPLICIT);
    EXPECT_EQ(r->flags3, COMPOUND3_GT);
    EXPECT_EQ(r->localStep, 0.005);
    EXPECT_EQ(r->activeValue, 3);
    EXPECT_EQ(r->groupKey[0], 4);
    EXPECT_EQ(r->groupKey[1], 7);
    // The file name contains quotes, so this also covers undoing the quoting of the record.
    EXPECT_STREQ(r->groupFile, "group \"a\".tnx");
    EXPECT_EQ(r->clock[1], 2.25);
    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"Compound\"@16x32", "ME\nMB=4,6,10,12\n")), 1);
    Node *compound = getNodeFromID(1);
    EXPECT_NE(compound->enableWart, nullptr);
    // The slots have to exist before the first one is indexed on the next line.
    ASSERT_GE(heldImageSlots(compound), 1u);
    // "MB" fills the geometry of the first image slot in order, so index 2 holds the third number,
    // 10.
    EXPECT_EQ(static_cast<NodeImageSlot *>(compound->images)[0].geometry[2], 10);
}

// The compound's own solver settings ("Mi") read and written back as they
// stand; one without settings of its own writes the defaults.
TEST_F(TypeRecordsTest, CompoundSolverSettingsRoundTrip) {
    struct Case {
        const char *line;
        int method, flags, iterations;
        double tolerance;
    };
    // An empty second field reads as flags 0 and must be written empty again. The tolerances cover
    // a fraction without its leading zero, an exponent form and a value above 1.
    for (const Case &c : {Case{"Mi=2,,25,.01", 2, 0, 25, 0.01}, Case{"Mi=3,1,7,1e-06", 3, 1, 7, 1e-6},
                          Case{"Mi=0,,40,2.5", 0, 0, 40, 2.5}, Case{"Mi=2,,120,.125", 2, 0, 120, 0.125}}) {
        SCOPED_TRACE(c.line);
        restart();
        std::string text = fixture("compound.tnx");
        size_t at = text.find("Mi=2,,25,.01");
        ASSERT_NE(at, std::string::npos);
        // Swaps the fixture's own settings line for the one under test; 12 is the length of the
        // text being replaced. The rest of the fixture stays, so the entire file can be compared
        // after the save.
        text.replace(at, 12, c.line);
        ASSERT_EQ(read(text), 1);
        auto *r = recordOf<CompoundRecord>(getNodeFromID(1));
        ASSERT_TRUE(r->hasSolver);
        EXPECT_EQ(r->solver.method, c.method);
        EXPECT_EQ(r->solver.flags, c.flags);
        EXPECT_EQ(r->solver.iterations, c.iterations);
        EXPECT_EQ(r->solver.tolerance, c.tolerance);
        EXPECT_EQ(write(), text);
        EXPECT_EQ(warnings(), 0);
    }
    // Without a clock ("MC") the settings are written all the same.
    restart();
    std::string unclocked = fixture("compound.tnx");
    size_t clock = unclocked.find("MC=");
    ASSERT_NE(clock, std::string::npos);
    // Removes the whole line with its line end, counted from the start of the record, so no empty
    // line remains in the text.
    unclocked.erase(clock, unclocked.find('\n', clock) + 1 - clock);
    ASSERT_EQ(read(unclocked), 1);
    EXPECT_EQ(write(), unclocked);
    restart();
    // A bare "Mi" switches the implicit solver on but brings no settings. hasSolver stays false,
    // and the save then fills in method 2, 25 iterations and a tolerance of .01.
    ASSERT_EQ(read(diagramWith("N.1=\"Compound\"@16x32", "MC=0,1\nMi\n")), 1);
    auto *r = recordOf<CompoundRecord>(getNodeFromID(1));
    EXPECT_TRUE(r->flags2 & COMPOUND2_IMPLICIT);
    EXPECT_FALSE(r->hasSolver);
    EXPECT_NE(write().find("MC=0,1\nMi=2,,25,.01\n"), std::string::npos);
}

// A compound's password scrambles the rest of the file, and the reader
// undoes it.
TEST_F(TypeRecordsTest, CompoundPasswordScramblesTheRest) {
    ASSERT_EQ(read(fixture("compound.tnx")), 1);
    auto *r = recordOf<CompoundRecord>(getNodeFromID(1));
    std::snprintf(r->password, sizeof r->password, "%s", "secret");
    std::string written = write();
    size_t at = written.find("Mw=");
    ASSERT_NE(at, std::string::npos);
    // The record after the password must no longer be readable, nor the end mark, so the
    // scrambling reaches to the end of the file.
    EXPECT_EQ(written.find("Mgk=4,7", at), std::string::npos);
    EXPECT_EQ(written.find("cEOF", at), std::string::npos);
    // Taken after the save, so the reread record is compared with whatever form the save left in
    // the field.
    std::string stored = r->password;
    restart();
    ASSERT_EQ(read(written), 1);
    r = recordOf<CompoundRecord>(getNodeFromID(1));
    EXPECT_EQ(std::string(r->password), stored);
    // These values come from records that follow the password, so they can match only if the
    // reader restored the text correctly.
    EXPECT_EQ(r->groupKey[1], 7);
    EXPECT_EQ(r->clock[1], 2.25);
}

// A hashed password is much longer than the old form: the records keep it
// whole, so a protected compound or embedded diagram stays protected through
// any number of saves.
TEST_F(TypeRecordsTest, HashedPasswordsSurviveReadAndWrite) {
    const std::string hashed = hashDiagramPassword("guard this block");
    // Guards the point of the test: a hash of 12 characters or fewer would not show whether a
    // longer password is cut.
    ASSERT_GT(hashed.size(), 12u);
    // The two records keep the password in different structures, so each row brings its own
    // accessor. The lambdas capture nothing and therefore convert to plain function pointers.
    struct Case {
        const char *fixtureName;
        const char *key;
        char *(*password)(Node *);
    } cases[] = {
        {"compound.tnx", "Mw=",
         [](Node *n) { return static_cast<CompoundRecord *>(n->typeRecord)->password; }},
        {"embed.tnx", "Es=",
         [](Node *n) { return static_cast<EmbedRecord *>(n->typeRecord)->password; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixtureName);
        restart();
        ASSERT_EQ(read(fixture(c.fixtureName)), 1);
        // The accessor returns only a pointer, so the size of the field has to be given
        // separately; both records are written with the same limit.
        std::snprintf(c.password(getNodeFromID(1)), DIAGRAM_PASSWORD_FIELD_SIZE, "%s",
                      hashed.c_str());
        std::string written = write();
        // Each pass reads what the one before it saved. Two rounds would show a hash that is
        // shortened or hashed again on saving, which a single round might miss.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_NE(written.find(c.key), std::string::npos) << "pass " << pass;
            restart();
            ASSERT_EQ(read(written), 1);
            // Fetched again on each pass, because the restart replaced the node and its record.
            const char *stored = c.password(getNodeFromID(1));
            EXPECT_EQ(std::string(stored), hashed) << "pass " << pass;
            EXPECT_TRUE(checkDiagramPassword(stored, "guard this block"));
            // A shortened password must fail, so the check covers the whole text and not just its
            // beginning.
            EXPECT_FALSE(checkDiagramPassword(stored, "guard this"));
            written = write();
        }
    }
}

TEST_F(TypeRecordsTest, LinearRecordsSetTheirFields) {
    ASSERT_EQ(read(fixture("transfer_function_full.tnx")), 1);
    auto *r = recordOf<LinearBlockRecord>(getNodeFromID(1));
    EXPECT_TRUE(r->flags & LINEAR_DELAY);
    EXPECT_EQ(r->delay, 0.25);
    ASSERT_EQ(r->initial.count, 2);
    EXPECT_EQ(r->initial.values[1], -1.0);
    // For poles the count is in pairs: two poles are four numbers, and index 3 is the second half
    // of the second pair.
    ASSERT_EQ(r->poles.count, 2);
    EXPECT_EQ(r->poles.values[3], -0.5);
    EXPECT_EQ(r->options, 0x01 | 0x04 | 0x08);
    EXPECT_EQ(r->analysisInts[3], 4);
    EXPECT_EQ(r->analysisReals[3], 1e-6);
    // A table row has four numbers, so two rows end at index 7.
    ASSERT_EQ(r->analysisRows, 2);
    EXPECT_EQ(r->analysisTable[7], 8.0);
    // Checkpointed states are written only for a checkpointed diagram.
    parseCoefficients("1 2", &r->checkpoint);
    EXPECT_EQ(write().find("Xc="), std::string::npos);
    // The states are already in the record at this point; the setting alone decides whether the
    // save includes them, as the search before it shows.
    simSettings.checkpointed = 1;
    EXPECT_NE(write().find("Xc=1 2 \n"), std::string::npos);
}

// "Poke Data" of a DDE block is saved and read back (bit 1 of "DDy").
TEST_F(TypeRecordsTest, DdePokeDataIsSaved) {
    ASSERT_EQ(read(fixture("dde.tnx")), 1);
    auto *r = recordOf<DdeBlockRecord>(getNodeFromID(1));
    ASSERT_NE(r, nullptr);
    // Bit 0 of "DDy" is kept as bit 4 of the flags, while poke has a field of its own. The save
    // joins them again: with the row flag set the value is 1 | 2 = 3, without it 2.
    int rows = r->flags & 0x10 ? 1 : 0;
    r->poke = 1;
    std::string written = write();
    EXPECT_NE(written.find("DDy=" + std::to_string(rows | 2) + "\n"), std::string::npos) << written;
    restart();
    ASSERT_EQ(read(written), 1);
    r = recordOf<DdeBlockRecord>(getNodeFromID(1));
    EXPECT_EQ(r->poke, 1);
    // The row flag must come back as it was, so setting one bit does not disturb the other.
    EXPECT_EQ(r->flags & 0x10 ? 1 : 0, rows);
    EXPECT_EQ(warnings(), 0);
}

// Coefficient and pair lists read alike written bare or as quoted texts,
// the form other writers of the format use.
TEST_F(TypeRecordsTest, LinearListsReadBareOrQuoted) {
    for (const char *lists : {"Xi=0 \nXn=1 \nXd=1 1 \nXz=(1,2) \n",
                              "Xi=\"0 \"\nXn=\"1 \"\nXd=\"1 1 \"\nXz=\"(1,2) \"\n"}) {
        SCOPED_TRACE(lists);
        restart();
        // Both spellings must give the same counts. Coefficients are counted one by one, so "1 1"
        // is 2, while "(1,2)" is a single pair with two numbers.
        ASSERT_EQ(read(diagramWith("N.1=\"transferFunction\"@16x32", lists)), 1);
        auto *r = recordOf<LinearBlockRecord>(getNodeFromID(1));
        ASSERT_EQ(r->initial.count, 1);
        EXPECT_EQ(r->initial.values[0], 0.0);
        ASSERT_EQ(r->numerator.count, 1);
        EXPECT_EQ(r->numerator.values[0], 1.0);
        ASSERT_EQ(r->denominator.count, 2);
        EXPECT_EQ(r->denominator.values[1], 1.0);
        ASSERT_EQ(r->zeros.count, 1);
        EXPECT_EQ(r->zeros.values[1], 2.0);
        EXPECT_EQ(warnings(), 0);
    }
}

// The IIR choices that follow "XF"'s ten values come back, and a record
// without them is written as before.
TEST_F(TypeRecordsTest, LinearFilterChoicesFollowTheTenValues) {
    std::string block = "N.1=\"transferFunction\"@16x32";
    ASSERT_EQ(read(diagramWith(block, "XF=4,0,2,0,10,9.5,0,1,1.5,40,710,1013,1,0.5,0.25\n")), 1);
    auto *r = recordOf<LinearBlockRecord>(getNodeFromID(1));
    EXPECT_EQ(r->analysisInts[0], 4);
    // The ten values are four integers followed by six reals, so index 5 of the reals is the tenth
    // value, 40.
    EXPECT_EQ(r->analysisReals[5], 40);
    EXPECT_EQ(r->iirSpecMethod, 710);
    EXPECT_EQ(r->iirRippleChoice, 1013);
    EXPECT_EQ(r->iirDecibels, 1);
    EXPECT_EQ(r->iirEpsilon, 0.5);
    EXPECT_EQ(r->iirRipple, 0.25);
    EXPECT_NE(write().find("XF=4,0,2,0,10,9.5,0,1,1.5,40,710,1013,1,0.5,0.25\n"), std::string::npos);
    // With the five choices at zero the save ends the record after the tenth value instead of
    // writing five zeros.
    r->iirSpecMethod = r->iirRippleChoice = 0;
    r->iirDecibels = 0;
    r->iirEpsilon = r->iirRipple = 0;
    EXPECT_NE(write().find("XF=4,0,2,0,10,9.5,0,1,1.5,40\n"), std::string::npos);
    EXPECT_EQ(warnings(), 0);
}

// A row count from the file never sizes more than the cap, and a short row
// list leaves the rest zero.
TEST_F(TypeRecordsTest, LinearTableCountIsCheckedAndCapped) {
    std::string block = "N.1=\"transferFunction\"@16x32";
    // Three rows call for 3 * 4 = 12 numbers but only two are given. Index 11, the last one, must
    // read as zero and not as whatever the memory held.
    ASSERT_EQ(read(diagramWith(block, "Xf=3,1,2\n")), 1);
    auto *r = recordOf<LinearBlockRecord>(getNodeFromID(1));
    ASSERT_EQ(r->analysisRows, 3);
    EXPECT_EQ(r->analysisTable[1], 2.0);
    EXPECT_EQ(r->analysisTable[11], 0.0);
    restart();
    services.recorder.boxes.clear();
    ASSERT_EQ(read(diagramWith(block, "Xf=2000000000,1,2\n")), 1);
    r = recordOf<LinearBlockRecord>(getNodeFromID(1));
    EXPECT_EQ(r->analysisRows, 0);
    // A refused count leaves no table behind, so the row count of 0 and the null pointer go
    // together.
    EXPECT_EQ(r->analysisTable, nullptr);
    ASSERT_FALSE(services.recorder.boxes.empty());
    EXPECT_NE(services.recorder.boxes.back().text.find("Table record with 2000000000 rows refused"),
              std::string::npos);
    restart();
    // A negative count ends up as no rows, so it cannot turn into a huge size.
    ASSERT_EQ(read(diagramWith(block, "Xf=-1\n")), 1);
    EXPECT_EQ(recordOf<LinearBlockRecord>(getNodeFromID(1))->analysisRows, 0);
}

TEST_F(TypeRecordsTest, SpectrumDisplayRecordsReadAndWriteBack) {
    // The displays make the record; a fresh one smooths its drawing.
    modelHooks().initDisplayRecord = [](Node *node) -> void * {
        // Only the spectrum display gets a record from this hook; for other kinds it returns null.
        if (node->kind != 123) return nullptr;
        auto *r = static_cast<SpectrumDisplayRecord *>(galloc(sizeof(SpectrumDisplayRecord)));
        // Starting with the smooth flag set makes "sm=0" matter: the final flags must lack it.
        r->flags = SPECTRUM_SMOOTH;
        return r;
    };
    const std::string lines = "su=50\nsl=-50\nsn=2\nss.0=65280,0.25\nss.1=255,1\nsg\nsr=123\nst=0.2\n"
                              "sp\nsm=0\nsb=15790320\n";
    // Two lines are added to the valid ones: a section index past the last of the eight, and a
    // section count that is too large. Neither may spoil the values read before them.
    ASSERT_EQ(read(diagramWith("N.1=\"spectrumDisplay\"@16x16@100x80", lines + "ss.9=1,0.5\nsn=12\n")), 1);
    auto *r = recordOf<SpectrumDisplayRecord>(getNodeFromID(1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->upper, 50);
    EXPECT_EQ(r->lower, -50);
    EXPECT_EQ(r->sectionCount, 8); // 12 sections are cut to the eight there are
    EXPECT_EQ(r->sections[0].color, 65280u);
    EXPECT_EQ(r->sections[0].fraction, 0.25);
    EXPECT_EQ(r->flags, SPECTRUM_GRID | SPECTRUM_PEAKS);
    EXPECT_EQ(r->gridColor, 123u);
    EXPECT_EQ(r->gridStep, 0.2);
    EXPECT_EQ(r->background, 15790320u);
    // The oversized count had raised this to 8. Going back to 2 makes the save produce just the
    // two sections of the original lines.
    r->sectionCount = 2;
    std::string written = write();
    EXPECT_NE(written.find(lines), std::string::npos) << written;
    // The fixture's TearDown does not reset this hook, so the test removes it itself; later tests
    // would otherwise get records from it.
    modelHooks().initDisplayRecord = nullptr;
}

TEST_F(TypeRecordsTest, EventRecordsSetTheirFlagsNamesAndWidths) {
    // The three numbers of "aL" and "aDa" are bits 0 to 2, so 1,0,1 gives 0x05. Flags set when the
    // block is created apply only while no record is present: "aDa=0,1,0" turns the default 0x0F
    // into 0x02.
    struct Case {
        const char *block;
        const char *lines;
        int flags;
        const char *file; // eventDisplay only; null: no name
    } cases[] = {
        {"eventLog", "aL=1,0,1\n", 0x05, nullptr},
        {"eventLog", "", 0x07, nullptr}, // created with all three
        {"eventDisplay", "", 0x0F, nullptr},
        // Saved without "aDc": clear-at-start stays off.
        {"eventDisplay", "aDa=0,1,0\naDd=\"\"\n", 0x02, ""},
        {"eventDisplay", "aDa=1,1,1\naDb\naDc\naDd=\"a.log\"\naDz=4\n", 0x1F, "a.log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + c.lines);
        restart();
        ASSERT_EQ(read(diagramWith(std::string("N.1=\"") + c.block + "\"@16x16@100x80", c.lines)), 1);
        Node *node = getNodeFromID(1);
        ASSERT_NE(node->typeRecord, nullptr);
        // The event log block has a record type of its own without a file name, so it must not be
        // cast to the display's record further down.
        if (node->kind == 137) {
            EXPECT_EQ(recordOf<EventLogBlockRecord>(node)->flags, c.flags);
            continue;
        }
        auto *r = recordOf<EventDisplayRecord>(node);
        EXPECT_EQ(r->flags, c.flags);
        // A missing name and an empty one are different: without "aDd" the pointer stays null,
        // while an empty pair of quotes stores an empty string.
        if (c.file) {
            ASSERT_NE(r->logFile, nullptr);
            EXPECT_STREQ(r->logFile, c.file);
        } else {
            EXPECT_EQ(r->logFile, nullptr);
        }
        EXPECT_EQ(warnings(), 0);
    }
    // A widths record read back; a record of the other block is refused.
    restart();
    // The widths are accepted and the event log's record is refused, hence one warning, and the
    // refusal leaves the widths in place.
    ASSERT_EQ(read(diagramWith("N.1=\"eventDisplay\"@16x16@100x80", "aDe=1,2,3,4\naL=1,1,1\n")), 1);
    auto *r = recordOf<EventDisplayRecord>(getNodeFromID(1));
    EXPECT_EQ(r->widths[0], 1);
    EXPECT_EQ(r->widths[3], 4);
    EXPECT_EQ(warnings(), 1);
}

TEST_F(TypeRecordsTest, SmallFamilyRecordsSetTheirFields) {
    ASSERT_EQ(read(fixture("sinusoid.tnx")), 1);
    // This block keeps a flag in the pointer field itself. Bit 0 is tested as a number, and the
    // field must not be followed as a pointer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(getNodeFromID(1)->typeRecord) & 1u, 1u);
    restart();
    ASSERT_EQ(read(fixture("meter.tnx")), 1);
    auto *meter = recordOf<MeterRecord>(getNodeFromID(1));
    EXPECT_EQ(meter->callbackSet, 1);
    EXPECT_EQ(meter->callbackLow, 1234);
    EXPECT_EQ(meter->callbackHigh, -5);
    EXPECT_EQ(meter->meters[1].tickCount, 4); // "Tg" is the tick count, not a drawing offset
    restart();
    ASSERT_EQ(read(fixture("bezel.tnx")), 1);
    EXPECT_EQ(recordOf<BezelRecord>(getNodeFromID(1))->zoom[1], 50);
    restart();
    ASSERT_EQ(read(fixture("button.tnx")), 1);
    auto *button = recordOf<ButtonRecord>(getNodeFromID(1));
    EXPECT_STREQ(button->stateTexts[0], "Off");
    // A state without a text in the file stays null, which is not the same as an empty text; code
    // that reads the array has to allow for gaps.
    EXPECT_EQ(button->stateTexts[1], nullptr);
    EXPECT_STREQ(button->stateTexts[2], "High \"x\"");
    restart();
    ASSERT_EQ(read(fixture("unit_conversion.tnx")), 1);
    auto *units = recordOf<UnitConversionRecord>(getNodeFromID(1));
    EXPECT_EQ(units->unitClass, 2);
    EXPECT_EQ(units->fromUnit, 5);
    // A negative unit is kept as read, not raised to zero.
    EXPECT_EQ(units->toUnit, -1);
    restart();
    ASSERT_EQ(read(fixture("dialog_table.tnx")), 1);
    auto *table = recordOf<DialogTableRecord>(getNodeFromID(1));
    EXPECT_EQ(table->value2, 3u);
    EXPECT_STREQ(table->tableFile, "table.txt");
    restart();
    std::string longText(200, 'b');
    // The record appears twice, and the second text must replace the first, which at 200
    // characters is also far longer than the fixed topic field holds.
    ASSERT_EQ(read(diagramWith("N.1=\"DDE\"@16x32", "DDb=\"" + longText + "\"\nDDb=\"second\"\n")), 1);
    auto *dde = recordOf<DdeBlockRecord>(getNodeFromID(1));
    ASSERT_NE(dde->text6, nullptr);
    EXPECT_STREQ(dde->text6, "second");
    EXPECT_EQ(write().find("DDb"), std::string::npos); // read only
}

// The data blocks' records land in their fields; a checkpointed column is
// read back (and not written again); a record this version does not know
// stays with its block.
TEST_F(TypeRecordsTest, DataBlockRecordsSetTheirFields) {
    ASSERT_EQ(read(fixture("data_blocks.tnx")), 1);
    auto *import = recordOf<DataBlockRecord>(getNodeFromID(1));
    EXPECT_EQ(import->startColumn, 1);
    EXPECT_EQ(import->startRow, 4);
    EXPECT_EQ(import->timeColumn, 2);
    // The option bits are gathered from several records of the fixture, so comparing both complete
    // values catches a bit that lands in the wrong one.
    EXPECT_EQ(import->optionsA, DBA_TIME_COLUMN | DBA_TABLE);
    EXPECT_EQ(import->optionsB, DBB_NO_EXTRAPOLATION | DBB_TRAILING_ZEROS);
    EXPECT_EQ(import->outputMode, 2);
    EXPECT_STREQ(import->stampFormat, "col a");
    EXPECT_DOUBLE_EQ(import->interval, 0.125);
    EXPECT_STREQ(import->comment, "x,\"quoted\" y");
    EXPECT_EQ(import->separator, '\t');
    auto *exporter = recordOf<DataBlockRecord>(getNodeFromID(2));
    EXPECT_EQ(exporter->pointCount, 12);
    EXPECT_DOUBLE_EQ(exporter->flushPeriod, 0.25);
    EXPECT_EQ(exporter->precision, 3);
    EXPECT_EQ(exporter->optionsA, DBA_PERIODIC_FLUSH | DBA_APPEND | DBA_NO_HEADER | DBA_TRIGGER);
    EXPECT_EQ(exporter->optionsB, DBB_BACKGROUND | DBB_STAMPS | DBB_TRAILING_ZEROS);
    EXPECT_EQ(exporter->stampPosition, 1);
    EXPECT_EQ(exporter->separator, ',');

    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"export\"@16x32",
                               "dD=2,3,0,1.5,2.5,3.5\ndF=5\ndM=\"later\"\n")),
              1);
    auto *r = recordOf<DataBlockRecord>(getNodeFromID(1));
    // "dD" gives the column, the number of samples and one more number before the samples, so
    // column 2 receives 1.5, 2.5 and 3.5.
    ASSERT_EQ(r->columns[2].samples.count, 3u);
    EXPECT_DOUBLE_EQ(r->columns[2].samples.values[2], 3.5);
    EXPECT_DOUBLE_EQ(r->flushPeriod, 5.0);
    // Reading a stored column marks the whole diagram as checkpointed, a side effect on the global
    // settings.
    EXPECT_TRUE(simSettings.checkpointed);
    std::string written = write();
    EXPECT_EQ(written.find("dD="), std::string::npos);
    // The flush period is read from "dF" but saved as "dI", so a save does not repeat the line it
    // came from.
    EXPECT_NE(written.find("dI=5\n"), std::string::npos);
    EXPECT_NE(written.find("dM=\"later\"\n"), std::string::npos);
    // The setting is global and would change what later reads and saves do, so it is put back
    // after each part that reads a column.
    simSettings.checkpointed = 0;

    // A large count claims no memory its values do not fill.
    restart();
    // Four million samples are announced and one is present. Memory must grow with the values
    // found, so the count is 1 and the capacity stays within 65536.
    ASSERT_EQ(read(diagramWith("N.1=\"export\"@16x32", "dD=1,4000000,0,7\n")), 1);
    r = recordOf<DataBlockRecord>(getNodeFromID(1));
    ASSERT_EQ(r->columns[1].samples.count, 1u);
    EXPECT_LE(r->columns[1].samples.capacity, 65536u);
    simSettings.checkpointed = 0;

    // A column outside the 200, or a count past the limit, brings nothing.
    restart();
    // Columns run from 0 to 199, so 200 is one too far. The second line names a valid column, but
    // its count is over the limit, and nothing is allocated for it.
    ASSERT_EQ(read(diagramWith("N.1=\"export\"@16x32", "dD=200,1,0,1\ndD=0,99999999,0,1\n")), 1);
    r = recordOf<DataBlockRecord>(getNodeFromID(1));
    EXPECT_EQ(r->columns[0].samples.count, 0u);
    EXPECT_EQ(r->columns[0].samples.values, nullptr);
    simSettings.checkpointed = 0;

    // A data record on a block of another family is refused.
    restart();
    ASSERT_EQ(read(diagramWith("N.1=\"display\"@16x32", "dc=3\n")), 1);
    EXPECT_EQ(warnings(), 1);
}

// "Rc" takes its last values only as far as commas follow; "Rf" bit 2 is
// the first flag byte's.
TEST_F(TypeRecordsTest, RtChannelRecordsSetTheirFields) {
    std::string block = "N.1=\"rt-DataIn\"@16x32";
    // Three numbers are given, so the fields that would follow, board and gain, stay 0. Flag value
    // 6 has bits 1 and 2 set, and bit 2 (0x04) is copied to the first flag byte as well.
    ASSERT_EQ(read(diagramWith(block, "Rc=7,8,9\nRf=6\nRn=\"chan\"\n")), 1);
    Node *node = getNodeFromID(1);
    auto *r = recordOf<RtChannelRecord>(node);
    EXPECT_EQ(r->channel, 8);
    EXPECT_EQ(r->muxSubchannel, 9);
    EXPECT_EQ(r->board, 0);
    EXPECT_EQ(r->muxGain, 0);
    EXPECT_EQ(r->flags2, 6);
    EXPECT_EQ(r->flags & 0x04, 0x04);
    EXPECT_STREQ(node->name, "chan");
    // This compares pointers: the record and the node share one string, so replacing or freeing
    // the name has to take both into account.
    EXPECT_EQ(r->name, node->name);
    // Only the first flag byte is changed, while flags2 still holds 6. The save takes bit 2 from
    // the first byte and so writes 2.
    r->flags &= uint8_t(~0x04);
    EXPECT_NE(write().find("Rf=2\n"), std::string::npos);
}

TEST_F(TypeRecordsTest, ImageRecordsLoadTheirBitmaps) {
    ASSERT_EQ(read(fixture("images.tnx")), 1);
    Node *light = getNodeFromID(1);
    ASSERT_EQ(heldImageSlots(light), 3u);
    auto *slots = static_cast<NodeImageSlot *>(light->images);
    EXPECT_NE(slots[0].picture, nullptr);
    EXPECT_NE(slots[1].picture, nullptr);
    // A slot can lack a picture and still carry geometry; the third one holds the grid cell
    // checked below.
    EXPECT_EQ(slots[2].picture, nullptr);
    EXPECT_EQ(slots[0].geometry[2], 10);
    EXPECT_EQ(slots[2].geometry[0], 8); // the grid cell
    restart();
    // The light has three slots, so a picture for slot 7 is refused. The "BB" line after it must
    // still be applied: slot 0 gets 5 and 3 at geometry indexes 2 and 3.
    ASSERT_EQ(read(diagramWith("N.1=\"light\"@16x32", "B=7,\"x.bmp\"\nBB=0,5,3,1,1\n")), 1);
    slots = static_cast<NodeImageSlot *>(getNodeFromID(1)->images);
    EXPECT_EQ(slots[0].geometry[2], 5);
    EXPECT_EQ(slots[0].geometry[3], 3);
    EXPECT_EQ(warnings(), 1); // slot 7 of three
}

// A button of four pictured states read back keeps all four pictures in use,
// so states 2 and 3 show theirs and a save writes them again; a count past
// the button's slots is bounded by them.
TEST_F(TypeRecordsTest, AButtonOfMoreThanTwoStatesKeepsEveryStatesPicture) {
    std::string folder = (fs::path(TN_TEST_DATA) / "bitmaps").string();
    std::string pictures;
    // The picture lines come before "Os" in the text, so pictures 2 and 3 arrive before the reader
    // knows that the button has four states.
    for (int i = 0; i < 4; ++i)
        pictures += "B=" + std::to_string(i) + ",\"" + folder + "/true_24bit.bmp\"\n";
    ASSERT_EQ(read(diagramWith("N.1=\"button\"(3)@16x32", pictures + "Os=4\nOt=0\n")), 1);
    Node *button = getNodeFromID(1);
    EXPECT_EQ(button->imageCount, 4);
    // The state comes from the block's parameter, 3, and the image slot in use must follow it to
    // the fourth picture.
    EXPECT_EQ(recordOf<ButtonRecord>(button)->state, 3);
    EXPECT_EQ(button->imageSlot, 3);
    std::string written = write();
    // Finding the last picture in the saved text shows that the save covers four slots and does
    // not stop after two.
    EXPECT_NE(written.find("B=3,"), std::string::npos) << written;
    restart();
    // Forty states are cut to the 16 slots the button has, and the image count is cut with them,
    // so the two stay equal.
    ASSERT_EQ(read(diagramWith("N.1=\"button\"@16x32", "Os=40\n")), 1);
    EXPECT_EQ(recordOf<ButtonRecord>(getNodeFromID(1))->stateCount, 16);
    EXPECT_EQ(getNodeFromID(1)->imageCount, 16);
}

} // namespace
