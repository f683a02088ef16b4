// The OLE object block without an object server: a block carrying an
// embedded item says once per run that the Mathcad link cannot be made and
// runs without exchanging data; one without an item says nothing.
#include "run_test_fixture.h"

#include "tarnis32/engine/blocks/ole_object_block.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"

#include <algorithm>

namespace {

using namespace runtest;

class OleObjectBlockTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installDiagramLoader();
    }
};

TEST_F(OleObjectBlockTest, AnItemSaysOncePerRunThatTheLinkCannotBeMade) {
    std::string path = std::string(TN_TEST_DATA) + "/records/ole_mathcad_run.tnx";
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    // The fixture's system-variable blocks come first: find the two by kind.
    std::vector<Node *> objects;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i)
        if (auto *node = static_cast<Node *>(nodes->items[i]); node && node->kind == 111)
            objects.push_back(node);
    ASSERT_EQ(objects.size(), 2u);
    Node *ole = objects[0], *empty = objects[1];
    ASSERT_NE(ole, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(oleBlockHasItem(ole));
    EXPECT_FALSE(oleBlockHasItem(empty));
    EXPECT_EQ(oleObjectTypeName(ole), "Mathcad Document");
    EXPECT_EQ(oleObjectTypeName(empty), "OLE Object");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        services.boxes.clear();
        startSimulation();
        EXPECT_EQ(std::count(services.boxes.begin(), services.boxes.end(), kNoMathcadLink), 1);
        // The run went on: neither block is in error.
        EXPECT_FALSE(ole->flags & NF_ERROR);
        EXPECT_FALSE(empty->flags & NF_ERROR);
    }
}

} // namespace
