// A fresh diagram of catalogue blocks with the engine's hooks installed, for
// the tests of block execution and signal kinds. Everything made is freed
// after each test, the matrices held by output cells included.
#pragma once

#include "support/model_scope.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Records every box instead of showing it.
class BoxRecorder : public BatchAppServices {
  public:
    // Keeps the text of each box in the order shown and drops the caption, so a test can check
    // both the wording and the number of boxes.
    std::vector<std::string> boxes;
    // Handed back for each box, as if that button had been pressed. A test assigns another button
    // id to steer the calling code into its other branch.
    int answer = IDIGNORE;
    int messageBox(const char *text, const char *, unsigned) override {
        boxes.push_back(text);
        return answer;
    }
    // Stands in for the user at a block's properties dialog (unset: none).
    std::function<bool(Node *)> editProperties;
    // An empty std::function tests as false, so with no handler set the call is skipped and the
    // dialog counts as not accepted. Calling it empty would throw.
    bool editBlockProperties(Node *node) override { return editProperties && editProperties(node); }
};

class EngineBlockTest : public ::testing::Test {
  protected:
    // The model hooks are copied before installEngineHooks replaces them; the other way round,
    // TearDown would put the engine's hooks back instead of the earlier ones.
    void SetUp() override {
        setAppServices(&recorder);
        modelscope::openModel();
        savedHooks = modelHooks();
        installEngineHooks();
        savedSources = matrixSizingSources();
        savedSettings = simSettings;
        setTypeCheckAll(1);
        executingNode = nullptr;
    }

    // Matrices are gathered while the blocks still exist, then freed, and the blocks go
    // afterwards. The recorder is taken out last, so a message raised while blocks are deleted
    // still lands in it.
    void TearDown() override {
        // A set, because several cells may point at one matrix: two cells holding the same pointer
        // give one entry and so one gfree.
        std::set<MATRIX *> matrices;
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i)
            collectMatrices(static_cast<Node *>(nodes->items[i]), matrices);
        for (uint32_t i = 0; i < convertNodeList.count; ++i)
            collectMatrices(static_cast<Node *>(convertNodeList.items[i]), matrices);
        for (Node *node : detached)
            collectMatrices(node, matrices);
        for (MATRIX *m : matrices)
            gfree(m);

        // Takes each conversion block off the list before deleting it, so the list holds no
        // pointer to a deleted block at any time.
        while (convertNodeList.count > 0)
            deleteNode(static_cast<Node *>(removeLastMember(&convertNodeList)), 0);
        for (Node *node : detached)
            deleteNode(node, 0);
        modelscope::closeModel();
        freeListItems(&out);
        modelHooks() = savedHooks;
        matrixSizingSources() = savedSources;
        simSettings = savedSettings;
        setConstantInputBlocks(nullptr, nullptr);
        setCompoundActivityTest(nullptr);
        setTypeCheckAll(1);
        executingNode = nullptr;
        setAppServices(nullptr);
    }

    // Notes the matrix of each matrix-typed output cell and clears the cell's pointer, so that
    // deleting the block later cannot reach a matrix TearDown has already freed. Cells of other
    // types are left alone, as their value is no matrix pointer.
    static void collectMatrices(Node *node, std::set<MATRIX *> &matrices) {
        auto take = [&](SIGNAL *cell) {
            if (cell && isMatrixType(cell->type) && cell->v.m) matrices.insert(cell->v.m);
            if (cell && isMatrixType(cell->type)) cell->v.m = nullptr;
        };
        // With the shared-output flag the cells are fetched tab by tab, counted from 1; without it
        // the block's one built-in cell is used.
        if (node->flags2 & NF2_SHARED_OUTPUT) {
            for (unsigned n = 1; n <= node->outputs.count; ++n)
                take(getOutputSignal(node, int(n)));
        } else {
            take(&node->output);
        }
    }

    // A block of the named catalogue type with its default tabs.
    Node *make(const char *typeName, int inputs = -1, int outputs = -1) {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        NodeGenInfo *row = getNodeGenInfoFromName(typeName);
        EXPECT_NE(row, nullptr) << typeName;
        return makeNode(row, 0, 0, inputs, outputs);
    }

    // A block of a test-made type with its own step function.
    Node *makeWithStep(int kind, NodeStepFn step, int inputs = 1, int outputs = 1) {
        // The fixture owns the type row through types. Being held by unique_ptr, the row keeps its
        // address when the vector grows, and it outlives the block, which TearDown removes before
        // the fixture's members are destroyed.
        auto row = std::make_unique<NodeGenInfo>();
        row->name = "test";
        row->kind = kind;
        row->inputs = uint8_t(inputs);
        row->outputs = uint8_t(outputs);
        row->step = step;
        types.push_back(std::move(row));
        return makeNode(types.back().get(), 0, 0, inputs, outputs);
    }

    // A plug-in block whose library gave it this step entry.
    Node *makePlugin(PluginStepCall step, int inputs, int outputs, uint8_t recordFlags = 0) {
        // The cast below relies on the block being a userFunction, whose typeRecord is a
        // PluginBlockRecord.
        Node *node = make("userFunction", inputs, outputs);
        auto *record = static_cast<PluginBlockRecord *>(node->typeRecord);
        record->step = step;
        record->flags |= recordFlags;
        node->params = static_cast<double *>(galloc(4 * sizeof(double)));
        return node;
    }

    // The target tab comes before the source tab: link(a, b, 2) joins output 1 of a to input 2 of
    // b.
    void link(Node *from, Node *to, int toTab = 1, int fromTab = 1) {
        nodeConnect(from, fromTab, 0, to, toTab, 1);
    }

    static Wart *in(Node *node, int n = 1) { return getInputWart(node, n); }
    static Wart *outTab(Node *node, int n = 1) { return getOutputWart(node, n); }
    // Tabs count from 1 and the list from 0, so input 2 is items[1]. A tab past the end gives
    // nullptr; n must be at least 1.
    static SIGNAL *input(Node *node, int n) {
        return n <= int(node->inSignals.count) ? static_cast<SIGNAL *>(node->inSignals.items[n - 1])
                                               : nullptr;
    }
    // The list borrows the caller's one-slot array, which must stay alive as long as the list is
    // used.
    static List single(void **items, Node *node) {
        items[0] = node;
        return List{1, 1, items};
    }

    BoxRecorder recorder;
    List out{};
    std::vector<Node *> detached; // made outside globalNodes by the test

  private:
    ModelHooks savedHooks;
    MatrixSizingSources savedSources;
    SimSettings savedSettings{};
    std::vector<std::unique_ptr<NodeGenInfo>> types;
};

} // namespace
