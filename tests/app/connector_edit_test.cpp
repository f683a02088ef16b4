// The enable tab added and removed from the editor.
#include "wart_test_fixture.h"

#include "tarnis32/app/connector_edit.h"
#include "tarnis32/model/connections.h"

#include <gtest/gtest.h>

using namespace warttest;

namespace {

// Blocks are shown before each test, so that gain has a window and a tab added to it must get one
// too; the hidden block in the second test covers the other case.
class EnableTabTest : public WartFixture {
  protected:
    void SetUp() override {
        WartFixture::SetUp();
        showTwoBlocks();
    }
};

} // namespace

TEST_F(EnableTabTest, AddMakesOneIntegerTabOutsideTheInputs) {
    uint32_t inputs = gain->inputs.count;
    Wart *tab = addEnableWart(gain);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(gain->enableWart, tab);
    EXPECT_EQ(tab->number, 0);
    EXPECT_EQ(tab->dataType, uint32_t(T_INT));
    EXPECT_TRUE(tab->flags & WF_ENABLE);
    EXPECT_FALSE(tab->flags & WF_PLOT_TAB);
    EXPECT_EQ(gain->inputs.count, inputs);
    // A result of 0 means the tab is not in the list, where a linked tab gives 1 below.
    EXPECT_EQ(findListMember(&gain->inputs, tab), 0);
    EXPECT_NE(tab->window, nullptr); // the block is shown
    // A second add hands back the tab already there, so a block holds at most one enable tab.
    EXPECT_EQ(addEnableWart(gain), tab);
}

TEST_F(EnableTabTest, ABlockWithoutWindowGetsATabWithoutWindow) {
    Node *hidden = makeCatalogueBlock("gain", nullptr);
    Wart *tab = addEnableWart(hidden);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->window, nullptr);
    removeEnableWart(hidden);
    EXPECT_EQ(hidden->enableWart, nullptr);
}

TEST_F(EnableTabTest, RemoveTakesTheWireAlong) {
    Wart *tab = addEnableWart(gain);
    linkWarts(out, tab);
    ASSERT_EQ(findListMember(&out->fanOut, tab), 1);
    removeEnableWart(gain);
    EXPECT_EQ(gain->enableWart, nullptr);
    // The wire must leave the source's list too, or fanOut would keep pointing at a tab that is
    // gone.
    EXPECT_EQ(out->fanOut.count, 0u);
    removeEnableWart(gain); // nothing left to remove
    EXPECT_EQ(gain->enableWart, nullptr);
}

TEST_F(EnableTabTest, ToggleActsOnCompoundsOnly) {
    // The limit to compounds sits in the toggle, not in addEnableWart, which gives this same gain
    // block a tab in the tests above.
    toggleEnableWart(gain);
    EXPECT_EQ(gain->enableWart, nullptr);
    Node *compound = makeCatalogueBlock("compound", nullptr);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->kind, KIND_COMPOUND);
    toggleEnableWart(compound);
    EXPECT_NE(compound->enableWart, nullptr);
    toggleEnableWart(compound);
    EXPECT_EQ(compound->enableWart, nullptr);
}
