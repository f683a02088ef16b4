// The bezel, line drawing, light and animate dialogs on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace tn::ui;

namespace {

COLORREF pickedColour = 0x00FF00;
int pickColour(TnWindow, COLORREF *colour) {
    *colour = pickedColour;
    return 1;
}

// The font dialog's stand-in: Courier at 14 points.
int pickFont(TnWindow, LOGFONT *font, int *points, COLORREF *) {
    std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
    std::strcpy(font->lfFaceName, "Courier");
    font->lfWeight = 700;
    *points = 14;
    return 1;
}

class PictureDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        setDialogColorPicker(pickColour);
        setDialogFontPicker(pickFont);
        dir = std::filesystem::temp_directory_path() / ("tn-pictures-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        setDialogColorPicker(nullptr);
        setDialogFontPicker(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 0, 0, info->inputs, info->outputs);
    }
    // A width x 1 24-bit .bmp file.
    std::string bitmap(const char *name, int width = 1) {
        std::string path = (dir / name).string();
        int row = (width * 3 + 3) / 4 * 4;
        unsigned char header[54] = {'B', 'M'};
        auto put = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = uint8_t(v >> (8 * i));
        };
        put(2, uint32_t(54 + row));
        put(10, 54);
        put(14, 40);
        put(18, uint32_t(width));
        put(22, 1);
        header[26] = 1;
        header[28] = 24;
        put(34, uint32_t(row));
        FILE *file = std::fopen(path.c_str(), "wb");
        std::fwrite(header, 1, sizeof header, file);
        std::string pixels(size_t(row), '\x7f');
        std::fwrite(pixels.data(), 1, pixels.size(), file);
        std::fclose(file);
        return path;
    }
    static NodeImageSlot *slot(Node *node, int i) { return static_cast<NodeImageSlot *>(node->images) + i; }

    DialogTestServices services;
    std::filesystem::path dir;
};

TEST_F(PictureDialogsTest, LightCancelFreesItsPicturesAndOkStoresStates) {
    Node *light = make("light");
    ASSERT_NE(light->typeRecord, nullptr);
    std::string red = bitmap("red.bmp"), green = bitmap("green.bmp");
    // Cancel after two new pictures: the block has none (the leak check of
    // the sanitizer build sees the two freed).
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Light Properties");
        EXPECT_EQ(d.buttonState(1001), BST_CHECKED);
        EXPECT_EQ(d.itemText(1181), "0.5");
        d.type(511, red);
        d.leave(511);
        d.click(1003);
        d.type(511, green);
        d.leave(511);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(light, 1), 0);
    EXPECT_TRUE(light->images == nullptr || slot(light, 0)->picture == nullptr);

    pickedColour = 0x0000FF;
    services.script = [&](FakeDlgHandle &d) {
        d.click(1002);
        d.type(511, red);
        d.leave(511);
        d.type(512, "alarm.wav");
        d.leave(512);
        d.click(502);
        d.click(1001);
        EXPECT_EQ(d.itemText(511), "");
        EXPECT_EQ(d.itemText(512), "");
        d.click(1002); // the safe state's names come back
        EXPECT_EQ(d.itemText(511), red);
        EXPECT_EQ(d.itemText(512), "alarm.wav");
        d.click(500);
        d.type(1179, "0.25");
        d.type(1180, "0.1");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(light, 1), 1);
    auto *record = static_cast<LightRecord *>(light->typeRecord);
    EXPECT_EQ(record->beep, 1);
    EXPECT_EQ(record->colors[1], 0x0000FFu);
    EXPECT_STREQ(record->sounds[1], "alarm.wav");
    ASSERT_NE(light->images, nullptr);
    EXPECT_NE(slot(light, 1)->picture, nullptr);
    EXPECT_STREQ(slot(light, 1)->path, red.c_str());
    EXPECT_EQ(slot(light, 0)->picture, nullptr);
    EXPECT_DOUBLE_EQ(light->params[getNodeParamCount(light) + 1], 0.1);
    EXPECT_EQ(light->imageSlot, 1); // 0.25 lies between 0.1 and 0.5

    // A file that does not load leaves an empty name; the old picture stays
    // until OK, which drops it.
    services.script = [&](FakeDlgHandle &d) {
        d.click(1002);
        d.type(511, (dir / "missing.bmp").string());
        d.leave(511);
        EXPECT_EQ(d.itemText(511), "");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(light, 1), 1);
    EXPECT_EQ(slot(light, 1)->picture, nullptr);
    EXPECT_STREQ(slot(light, 1)->path, "");
}

TEST_F(PictureDialogsTest, LineThicknessAboveOneDisablesTheStyle) {
    Node *line = make("lineDraw");
    auto *record = static_cast<LineDrawRecord *>(line->typeRecord);
    ASSERT_NE(record, nullptr);
    record->penStyle = 0;
    record->penWidth = 1;
    pickedColour = 0x123456;
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "LineDraw Properties");
        ASSERT_EQ(d.comboCount(1011), 5);
        EXPECT_EQ(d.comboItemText(1011, 4), "Dash-Dot-Dot");
        EXPECT_TRUE(d.isItemEnabled(1011));
        d.choose(1011, 3);
        d.type(1014, "2");
        EXPECT_FALSE(d.isItemEnabled(1011));
        EXPECT_FALSE(d.isItemEnabled(1016));
        d.click(1013);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(line, 1), 1);
    EXPECT_EQ(record->penWidth, 2);
    EXPECT_EQ(record->penStyle, 3); // kept as selected
    EXPECT_EQ(record->penColor, 0x123456u);
    EXPECT_EQ(record->pen, nullptr);
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1014), "2");
        EXPECT_EQ(d.comboSelection(1011), 3);
        EXPECT_FALSE(d.isItemEnabled(1011));
        d.type(1014, "1");
        EXPECT_TRUE(d.isItemEnabled(1011));
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(line, 1), 0);
    EXPECT_EQ(record->penWidth, 2);
}

TEST_F(PictureDialogsTest, AnimateStateCountAndShownState) {
    Node *animate = make("animate");
    ASSERT_NE(animate->typeRecord, nullptr);
    std::string picture = bitmap("frame.bmp");
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Animate Properties");
        EXPECT_EQ(d.itemText(520), "Number of States [1 - 16]:");
        d.type(521, "5");
        d.leave(521);
        ASSERT_EQ(d.comboCount(522), 5);
        EXPECT_EQ(d.comboItemText(522, 4), "state 5");
        d.choose(522, 3);
        d.type(105, picture);
        d.leave(105);
        d.click(1010);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(animate, 1), 1);
    EXPECT_EQ(animate->imageCount, 5);
    EXPECT_EQ(static_cast<AnimateRecord *>(animate->typeRecord)->leaveTrail, 1);
    EXPECT_NE(slot(animate, 3)->picture, nullptr);

    animate->imageSlot = 3; // state 4 shown
    const char *refused[] = {"0", "17", "x"};
    services.script = [&](FakeDlgHandle &d) {
        d.choose(522, 3);
        EXPECT_EQ(d.itemText(105), picture);
        for (const char *count : refused) {
            d.type(521, count);
            d.leave(521);
            EXPECT_EQ(d.itemText(521), "5") << count;
        }
        d.type(521, "3");
        d.leave(521);
        EXPECT_EQ(d.comboCount(522), 3);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(animate, 1), 1);
    ASSERT_EQ(services.boxes.size(), 3u);
    EXPECT_EQ(services.boxes[0], "Invalid Parameter: number of states must be between 1 and 16");
    EXPECT_EQ(animate->imageCount, 3);
    EXPECT_EQ(animate->imageSlot, 2);
}

TEST_F(PictureDialogsTest, BezelPictureSizesTheBlockAndSolidColourDropsIt) {
    Node *bezel = make("bezel");
    auto *record = static_cast<BezelRecord *>(bezel->typeRecord);
    ASSERT_NE(record, nullptr);
    record->solidColor = 0;
    std::string wide = bitmap("wide.bmp", 8);
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Bezel Properties");
        EXPECT_TRUE(d.isItemEnabled(219));
        EXPECT_FALSE(d.isItemEnabled(1025));
        d.type(105, wide);
        d.leave(105);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(bezel, 1), 1);
    ASSERT_NE(bezel->images, nullptr);
    EXPECT_NE(slot(bezel, 0)->picture, nullptr);
    int height = 0;
    int width = appServices().getScaledBitmapSize(bezel, 0, &height);
    int border = appServices().getWindowBorder();
    EXPECT_EQ(bezel->rect.right - bezel->rect.left, width + 2 * border);
    EXPECT_EQ(bezel->rect.bottom - bezel->rect.top, height + 2 * border);

    pickedColour = 0x00FFFF;
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(105), wide);
        d.click(1024);
        EXPECT_FALSE(d.isItemEnabled(219));
        EXPECT_FALSE(d.isItemEnabled(105));
        EXPECT_TRUE(d.isItemEnabled(1025));
        d.click(1025);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(bezel, 1), 1);
    EXPECT_EQ(record->solidColor, 1);
    EXPECT_EQ(record->colors[0], 0x00FFFFu);
    EXPECT_EQ(slot(bezel, 0)->picture, nullptr);
}

TEST_F(PictureDialogsTest, LabelTextColoursAndFont) {
    Node *label = make("label");
    auto *record = static_cast<LabelRecord *>(label->typeRecord);
    ASSERT_NE(record, nullptr);
    setNodeName(label, "");
    pickedColour = 0x00FFFF;
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Label Properties");
        EXPECT_EQ(d.itemText(105), "label"); // the type name stands in for no text
        d.type(105, "");
        d.pressEnter(); // refused: the dialog stays
        EXPECT_FALSE(d.ended());
        d.type(105, "flow rate");
        d.click(1035);
        EXPECT_EQ(d.buttonState(1077), BST_CHECKED);
        d.click(1041);
        EXPECT_EQ(d.buttonState(1078), BST_CHECKED);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(label, 1), 1);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "No name specified!");
    EXPECT_STREQ(label->name, "flow rate");
    EXPECT_EQ(record->overrideColors, 1);
    EXPECT_EQ(record->backColor, 0x00FFFFu);
    EXPECT_EQ(record->overrideFont, 1);
    EXPECT_STREQ(record->font.lfFaceName, "Courier");
    EXPECT_EQ(record->pointSize, -14);
    EXPECT_GT(record->averageCharWidth, 0);

    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(1078), BST_CHECKED);
        d.click(1078);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(label, 1), 1);
    EXPECT_EQ(record->overrideFont, 0);
    EXPECT_EQ(record->fontHandle, nullptr);
}

} // namespace
