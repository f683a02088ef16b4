/*
 * Checks that a diagram keeps its content through the reader and the writer. One test runs a
 * folder of sample files through two read and write passes, one expects a sample file back exactly
 * as it was, and one builds a small model in code and checks its fields after a save and a read.
 * The model lives in global state, so endDiagram and startDiagram come between passes to keep one
 * pass from feeding the next.
 */
#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A diagram read and written again, twice over: the second text must equal
// the first, byte for byte.
class DiagramRoundTripTest : public DiagramFileTest {
  protected:
    // The core records only: the per-type families have their own tests.
    void SetUp() override {
        clearFileRecordHooks();
        DiagramFileTest::SetUp();
    }
    // Reads text, writes it, reads that and writes again.
    void expectStable(const std::string &text, const std::string &what) {
        SCOPED_TRACE(what);
        endDiagram();
        startDiagram();
        // A failed ASSERT returns from this helper only, so the corpus loop still goes on to the
        // next file.
        ASSERT_EQ(read(text), 1);
        std::string first = write();
        endDiagram();
        startDiagram();
        ASSERT_EQ(read(first), 1);
        std::string second = write();
        // The input text itself is not compared, since a file may be laid out differently from
        // what the writer produces.
        EXPECT_EQ(second, first);
    }
};

std::vector<fs::path> corpusFiles() {
    std::vector<fs::path> files;
    fs::path folder = fs::path(TN_TEST_DATA) / "diagrams";
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tnx") {
            // The bad_ files test the reader's refusals, not what it keeps.
            std::string name = entry.path().filename().string();
            // rfind with position 0 matches only at the start: "read_a.tnx" gives 0, while
            // "bad_read_a.tnx" gives npos and is left out.
            if (name.rfind("read_", 0) == 0 || name.rfind("write_", 0) == 0)
                files.push_back(entry.path());
        }
    // directory_iterator promises no order, so sorting keeps runs and their failure output
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(DiagramRoundTripTest, CorpusFilesReadWriteReadWriteByteEqual) {
    std::vector<fs::path> files = corpusFiles();
    // With no files the loop would check nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const fs::path &file : files)
        expectStable(readFile(file), file.filename().string());
}

// The writer's own sample reads back as itself: nothing it writes is lost.
TEST_F(DiagramRoundTripTest, WrittenSampleReadsBackUnchanged) {
    std::string sample = readFile(fs::path(TN_TEST_DATA) / "diagrams" / "write_whole.tnx");
    endDiagram();
    startDiagram();
    ASSERT_EQ(read(sample), 1);
    EXPECT_EQ(write(), sample);
}

TEST_F(DiagramRoundTripTest, ModelSurvivesASaveAndARead) {
    Node *source = makeNode(getNodeGenInfoFromName("const"), 16, 32, -1, -1);
    // Too small for a float, where it would become 0, so the value must stay a double through the
    // text.
    source->params[1] = 1e-300;
    Node *g = makeNode(getNodeGenInfoFromName("gain"), 120, 48, -1, -1);
    g->text = gstrdup("k > 2 ? C:\\dir\\ : 0\\");
    setNodeName(g, "name with \"quotes\" and \\");
    Node *p = makeNode(getNodeGenInfoFromName("plot"), 300, 16, 2, 0);
    int bus = addConnectorClass("bus", 0xFF00, CCF_MEMBERS_ONLY);
    nodeConnect(source, 1, 0, g, 1, 1);
    nodeConnect(g, 1, 0, p, 2, 1);
    getOutputWart(g, 1)->connClass = uint32_t(bus);
    g->flags3 |= NF3_TAGGED;
    std::strcpy(simSettings.title, "t \"1\"");
    simSettings.endTime = 3.25;

    std::string text = write();
    endDiagram();
    startDiagram();
    ASSERT_EQ(read(text), 1);

    ASSERT_EQ(getCurrentNodeCount(), 3);
    Node *source2 = getNodeFromID(1), *g2 = getNodeFromID(2), *p2 = getNodeFromID(3);
    EXPECT_STREQ(getNodeTypeName(source2), "const");
    EXPECT_EQ(source2->params[1], 1e-300);
    // The text was set ending in a backslash and is expected back with one space added after it;
    // the name below also ends in a backslash but comes back unchanged.
    EXPECT_STREQ(g2->text, "k > 2 ? C:\\dir\\ : 0\\ ");
    EXPECT_STREQ(g2->name, "name with \"quotes\" and \\");
    EXPECT_EQ(g2->rect.left, 120);
    EXPECT_EQ(g2->rect.top, 48);
    EXPECT_TRUE(g2->flags3 & NF3_TAGGED);
    EXPECT_EQ(p2->inputs.count, 2u);
    EXPECT_EQ(getInputWart(g2, 1)->source, getOutputWart(source2, 1));
    EXPECT_EQ(getInputWart(p2, 2)->source, getOutputWart(g2, 1));
    // Compared by name, so the check does not depend on the class keeping the same index after the
    // read.
    EXPECT_STREQ(getConnectorClassName(int(getOutputWart(g2, 1)->connClass)), "bus");
    EXPECT_STREQ(simSettings.title, "t \"1\"");
    EXPECT_EQ(simSettings.endTime, 3.25);
    EXPECT_EQ(write(), text);
}

} // namespace
