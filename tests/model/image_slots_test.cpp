/*
 * Checks how image slots are allocated, filled from bitmap files and given a geometry, and how a
 * node's type name is copied out. The slot tests ask for a block of slots, either loose for a kind
 * or through a node, then change single slots by index and look at the same block again. Character
 * metrics are fixed at 10 by 20 before each test, and the default geometry is compared with the
 * grid cell size.
 */
#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node_lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string bitmapPath(const char *name) {
    return (fs::path(TN_TEST_DATA) / "bitmaps" / name).string();
}

class ImageSlotsTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        setCanvasCharMetrics(10, 20);
    }
};

TEST_F(ImageSlotsTest, SlotCountsAndDefaultGeometryByKind) {
    struct Case {
        int kind;
        unsigned slots;
    } cases[] = {{47, 3}, {48, 16}, {57, 16}, {16, 1}, {5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        NodeImageSlot *slots = getNodeImageSlots(nullptr, c.kind);
        ASSERT_NE(slots, nullptr);
        // gsize counts bytes, so the division gives a number of slots. It is a lower bound: kind
        // 48 must have room for at least 16.
        EXPECT_EQ(unsigned(gsize(slots)) / sizeof(NodeImageSlot) >= c.slots, true);
        for (unsigned i = 0; i < c.slots; ++i) {
            EXPECT_EQ(slots[i].picture, nullptr);
            EXPECT_EQ(slots[i].geometry[0], gridCellWidth());
            EXPECT_EQ(slots[i].geometry[1], gridCellHeight());
            EXPECT_EQ(slots[i].geometry[2], gridCellWidth());
            EXPECT_EQ(slots[i].geometry[3], gridCellHeight());
        }
        // Asked for without a node, the block belongs to the caller, while the slots of a node
        // below are not freed by the test.
        gfree(slots);
    }
}

// Slots loaded from bitmaps that another program wrote; an empty slot gets
// the grid cell again, a slot with a picture keeps its geometry.
TEST_F(ImageSlotsTest, SlotsLoadBitmapsAndKeepTheirGeometry) {
    Node *light = make(47, 1, 0);
    NodeImageSlot *slots = getNodeImageSlots(light, light->kind);
    ASSERT_EQ(heldImageSlots(light), 3u);
    const char *files[] = {"mono_1bit.bmp", "short_table_4bit.bmp", "true_24bit.bmp"};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(loadImageSlot(light, i, bitmapPath(files[i]).c_str()));
    EXPECT_STREQ(slots[2].path, bitmapPath("true_24bit.bmp").c_str());
    // Elements 2 and 3 are passed as 1 but must read 40 and 30 afterwards, the same as the first
    // two.
    int geometry[4] = {40, 30, 1, 1};
    setImageSlotGeometry(light, 0, geometry);
    EXPECT_EQ(slots[0].geometry[2], 40);
    EXPECT_EQ(slots[0].geometry[3], 30);

    // A file that does not load leaves the slot without a picture.
    EXPECT_FALSE(loadImageSlot(light, 1, bitmapPath("missing.bmp").c_str()));
    EXPECT_EQ(slots[1].picture, nullptr);
    int other[4] = {9, 9, 9, 9};
    setImageSlotGeometry(light, 1, other);
    EXPECT_EQ(getNodeImageSlots(light, light->kind), slots);
    EXPECT_EQ(slots[0].geometry[0], 40);
    EXPECT_EQ(slots[1].geometry[0], gridCellWidth());
    // Three slots are held, so index 3 is the first one out of range and must be refused.
    EXPECT_FALSE(loadImageSlot(light, 3, bitmapPath("mono_1bit.bmp").c_str()));
}

TEST_F(ImageSlotsTest, TypeDescriptorName) {
    Node *light = make(47, 1, 0);
    char buffer[8];
    copyNodeTypeName(light, buffer, sizeof buffer);
    EXPECT_EQ(getTypeDescriptorName(light), light->genInfo->name);
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(std::string(buffer),
              std::string(light->genInfo->name ? light->genInfo->name : "").substr(0, 7));
    copyNodeTypeName(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

} // namespace
