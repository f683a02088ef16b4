// A fresh diagram under a root compound, with the system variables and the
// engine's hooks, for tests that run diagrams through the run commands.
// Blocks of test-made types record what their step functions saw.
#pragma once

#include "support/model_scope.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/engine_hooks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"

#include <functional>
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace runtest {

// A kind code no catalogue row and no block family uses.
constexpr int kTestKind = 250;

// Stands in for the user interface. Each message is stored and answered at once with a preset
// value, so a run that reports an error goes on without waiting for anyone, and the test reads the
// texts afterwards.
class Recorder : public BatchAppServices {
  public:
    std::vector<std::string> boxes;
    int answer = IDOK;
    int messageBox(const char *text, const char *, unsigned) override {
        boxes.push_back(text);
        return answer;
    }
    // Stands in for the user at a block's properties dialog (unset: none).
    std::function<bool(Node *)> editProperties;
    // Calling an empty std::function throws, so the hook is tested first; with none set the edit
    // counts as refused.
    bool editBlockProperties(Node *node) override { return editProperties && editProperties(node); }
};

// SetUp saves the global settings and hooks before changing them and TearDown puts them back,
// since both outlive a single test. A derived fixture calls this SetUp before its own work.
class RunFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue lasts for the whole process, so it is built by the first test and shared
        // by later ones.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&services);
        modelscope::openModel();
        savedSettings = simSettings;
        // Copied before installEngineHooks changes the hooks, so that TearDown can restore what
        // was there.
        savedHooks = runControlHooks();
        installEngineHooks();
        forgetStoppedRun();
        makeRootCompound();
        // The previous mode is kept and put back after the loop, so blocks made by the test itself
        // are not created in mode 1.
        int previous = setNodeCreateMode(1);
        SystemVariableCell *table = getSystemVariableTable();
        for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
            table[i].block = makeConstNode();
            setNodeName(table[i].block, table[i].name);
        }
        setNodeCreateMode(previous);
        // A short default run: 0 to 1 in steps of 0.1 by Euler's method. Tests override single
        // fields after SetUp.
        simSettings.startTime = 0;
        simSettings.timeStep = 0.1;
        simSettings.stepInUse = 0.1;
        simSettings.endTime = 1;
        simSettings.currentTime = 0;
        simSettings.integrationMethod = METHOD_EULER;
        simSettings.realTimeMode = 0;
        simSettings.autoRestart = 0;
        simSettings.retainState = 0;
        simSettings.checkpointed = 0;
        simSettings.notifySimEnd = 1;
        simSettings.warnUnconnectedInputs = 0;
        simSettings.debugLevel = 0;
        simSettings.propagateIntegerTypes = 0;
        simSettings.randomSeed = 1;
        simSettings.integStage = 0;
        AppOptions = 0;
    }

    void TearDown() override {
        clearExecutionLists();
        clearCompoundRunStates();
        SystemVariableCell *table = getSystemVariableTable();
        for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i)
            if (table[i].block) {
                deleteNode(table[i].block, 0);
                // The table outlives the test, so it must not keep a pointer to a deleted block.
                table[i].block = nullptr;
            }
        clearSelection();
        modelscope::closeModel(modelscope::Root::Made);
        for (auto &[row, step] : rebound)
            row->step = step;
        simSettings = savedSettings;
        runControlHooks() = savedHooks;
        setKindRunHooks(kTestKind, KindRunHooks{});
        AppOptions = 0;
        // Comes last, so boxes raised during the clean-up still reach the recorder, and the
        // pointer is gone before the recorder is destroyed with the fixture.
        setAppServices(nullptr);
    }

    // A block of a test-made type (kind kTestKind unless given).
    Node *makeTestBlock(NodeStepFn step, int inputs, int outputs, int kind = kTestKind) {
        // The block keeps using this row by address. Holding it through a unique_ptr keeps that
        // address fixed while the vector grows.
        auto row = std::make_unique<NodeGenInfo>();
        row->name = "runTestBlock";
        row->kind = kind;
        row->inputs = uint8_t(inputs);
        row->outputs = uint8_t(outputs);
        row->step = step;
        types.push_back(std::move(row));
        return makeNode(types.back().get(), 0, 0, inputs, outputs);
    }

    // A block of a catalogue type, its row's step function replaced for the
    // test (put back afterwards).
    Node *makeCatalogueBlock(const char *typeName, NodeStepFn step) {
        NodeGenInfo *row = getNodeGenInfoFromName(typeName);
        EXPECT_NE(row, nullptr) << typeName;
        if (!row) return nullptr;
        if (step) {
            rebound.emplace_back(row, row->step);
            row->step = step;
        }
        return makeNode(row, 0, 0, -1, -1);
    }

    static void wire(Node *from, Node *to, int n = 1) { nodeConnect(from, 1, 0, to, n, 1); }

    static Wart *addEnableTab(Node *node) {
        Wart *wart = makeWart(node, 1);
        // The new connector is taken out of the input list, so the ordinary inputs keep their
        // numbers and the tab is reached through enableWart.
        removeListMember(&node->inputs, wart);
        wart->number = 0;
        wart->dataType = T_INT;
        wart->flags = uint8_t(wart->flags | WF_ENABLE);
        node->enableWart = wart;
        return wart;
    }

    // The selection is the argument to makeCompoundFromSelection, so it is cleared first to keep
    // other blocks out, and cleared again afterwards.
    Node *compoundOf(std::vector<Node *> members) {
        clearSelection();
        for (Node *m : members)
            setNodeSelected(m, 1);
        Node *compound = makeCompoundFromSelection(nullptr);
        clearSelection();
        EXPECT_NE(compound, nullptr);
        return compound;
    }

    bool sawBox(const std::string &prefix) const {
        // A box shorter than the prefix compares unequal, so no length check is needed.
        for (const std::string &box : services.boxes)
            if (box.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    Recorder services;

  private:
    SimSettings savedSettings{};
    RunControlHooks savedHooks;
    // Rows of the test-made types; they live until the fixture is destroyed, after TearDown has
    // closed the model that uses them.
    std::vector<std::unique_ptr<NodeGenInfo>> types;
    std::vector<std::pair<NodeGenInfo *, NodeStepFn>> rebound;
};

} // namespace runtest
