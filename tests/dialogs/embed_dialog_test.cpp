// Embed Properties on the fake dialog: an unchanged name keeps the loaded
// inner compound and copies the protection into it; a new name reads the
// diagram again; a locked diagram's name shows only after its password.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// The reader hook captures nothing, so it notes each file name it is asked for here, outside the
// fixture.
std::vector<std::string> loads;

// Every test starts with an embed block whose inner compound is already loaded from "valve.tnx".
// loads and inner then show whether the dialog read the diagram again or kept what was there.
class EmbedDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        loads.clear();
        // The reader stands in: it gives the embed block a fresh inner compound.
        modelHooks().loadEmbeddedDiagram = [](Node *embed) {
            auto *r = static_cast<EmbedRecord *>(embed->typeRecord);
            loads.push_back(r->fileName);
            const NodeGenInfo *info = getNodeGenInfoFromName("Compound");
            Node *inner = makeNode(info, 0, 0, 0, 0);
            // The inner compound hangs under the embed block, and the block's record points back
            // to it through root.
            inner->parent = embed;
            r->root = inner;
            return 1;
        };
        const NodeGenInfo *info = getNodeGenInfoFromName("embed");
        ASSERT_NE(info, nullptr);
        embed = makeNode(info, 0, 0, info->inputs, info->outputs);
        record = static_cast<EmbedRecord *>(embed->typeRecord);
        std::snprintf(record->fileName, sizeof record->fileName, "valve.tnx");
        // Called by hand to put the first inner compound in place. loads is emptied afterwards, so
        // the tests count only the reads the dialog causes.
        modelHooks().loadEmbeddedDiagram(embed);
        loads.clear();
        inner = record->root;
    }
    void TearDown() override {
        modelHooks().loadEmbeddedDiagram = nullptr;
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    // Goes through record->root and not inner, so it follows the compound that is current after a
    // reload.
    CompoundRecord *innerRecord() { return static_cast<CompoundRecord *>(record->root->typeRecord); }

    DialogTestServices services;
    Node *embed = nullptr, *inner = nullptr;
    EmbedRecord *record = nullptr;
};

TEST_F(EmbedDialogTest, AnUnchangedNameKeepsTheInnerCompoundAndCopiesTheProtection) {
    record->flags = 0;
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Embed Properties");
        EXPECT_EQ(d.itemText(801), "valve.tnx");
        EXPECT_TRUE(d.isItemEnabled(803)) << "no password: Locked may change";
        EXPECT_EQ(d.itemText(1247), "1");
        d.click(803);
        d.checkButton(804, BST_CHECKED);
        d.click(IDOK);
    };
    EXPECT_EQ(openBlockDialog(embed, 1), 1);
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(record->root, inner);
    // Box 803 and box 804 end up as the two lowest bits of the embed's flags, and each has its
    // counterpart in the inner compound's flags.
    EXPECT_EQ(record->flags & 3u, 3u);
    EXPECT_TRUE(innerRecord()->flags & COMPOUND_PROTECTED);
    EXPECT_TRUE(innerRecord()->flags & COMPOUND_OPTION_2);
    // Locking it from the dialog still leaves the inner compound marked as unlocked.
    EXPECT_TRUE(innerRecord()->flags & COMPOUND_UNLOCKED);
}

TEST_F(EmbedDialogTest, ANewNameReadsTheDiagramAgain) {
    services.script = [](FakeDlgHandle &d) {
        d.type(801, "pump.tnx");
        d.click(IDOK);
    };
    EXPECT_EQ(openBlockDialog(embed, 1), 1);
    EXPECT_STREQ(record->fileName, "pump.tnx");
    // Exactly one read, and it already sees the new name, so the record is updated before the hook
    // is called.
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], "pump.tnx");
    EXPECT_NE(record->root, nullptr);

    // Cancel changes nothing.
    Node *loaded = record->root;
    services.script = [](FakeDlgHandle &d) {
        d.type(801, "other.tnx");
        d.click(IDCANCEL);
    };
    EXPECT_EQ(openBlockDialog(embed, 1), 0);
    EXPECT_STREQ(record->fileName, "pump.tnx");
    // The same pointer as before shows that Cancel neither read "other.tnx" nor replaced the
    // compound.
    EXPECT_EQ(record->root, loaded);
}

TEST_F(EmbedDialogTest, ALockedDiagramShowsItsNameOnlyAfterItsPassword) {
    // The record holds the hash, while the script types the plain password.
    std::string stored = hashDiagramPassword("Inner9");
    std::snprintf(record->password, sizeof record->password, "%s", stored.c_str());
    // Bit 1 is the lock; together with a stored password it makes the dialog open with the name
    // hidden and box 803 disabled.
    record->flags = 1;
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(801), "");
        EXPECT_FALSE(d.isItemEnabled(803));
        d.type(805, "Inner8");
        // The password is tested when the field loses the focus. "Inner8" differs only in its last
        // character and must reveal nothing; "Inner9" brings back the name and enables box 803.
        d.leave(805);
        EXPECT_EQ(d.itemText(801), "");
        d.type(805, "Inner9");
        d.leave(805);
        EXPECT_EQ(d.itemText(801), "valve.tnx");
        EXPECT_TRUE(d.isItemEnabled(803));
        d.click(IDOK);
    };
    EXPECT_EQ(openBlockDialog(embed, 1), 1);
    EXPECT_TRUE(loads.empty()) << "the name is the same";
    EXPECT_EQ(record->root, inner);
    EXPECT_TRUE(innerRecord()->flags & COMPOUND_UNLOCKED);

    // Locked and not given: OK with the hidden name keeps the file.
    innerRecord()->flags &= uint8_t(~COMPOUND_UNLOCKED);
    services.script = [](FakeDlgHandle &d) { d.click(IDOK); };
    EXPECT_EQ(openBlockDialog(embed, 1), 1);
    EXPECT_STREQ(record->fileName, "valve.tnx");
    EXPECT_TRUE(loads.empty());
}

} // namespace
