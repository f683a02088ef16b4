// A fresh diagram under an open root compound with a fixed 8 x 16 character
// cell, for tests of wires, tab places and block sizes. Blocks are made from
// hand-made type rows and placed by hand; no windows are made, so places
// come from the model.
#pragma once

#include "shell_test_env.h"
#include "support/model_scope.h"

#include "tarnis32/app/block_sizes.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/sim_settings.h"

#include <memory>
#include <vector>

class DiagramCanvasTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedSettings = simSettings;
        savedCanvas = canvasState();
        savedMetrics = canvasMetrics();
        setCanvasCharMetrics(8, 16);
        modelscope::openModel(modelscope::Root::Made);
        canvasState().snapToGrid = 0;
        canvasState().width = 640;
        canvasState().height = 480;
        simSettings.compactTabSpacing = 0;
        setWiresShown(1);
        setWireStagger(1);
        setZoom(100, 100);
        setConnectorLabelsShown(false);
    }
    void TearDown() override {
        wireDragState() = WireDragState{};
        rubberBandState() = RubberBandState{};
        clearSelection();
        modelscope::closeModel(modelscope::Root::Made);
        simSettings = savedSettings;
        canvasState() = savedCanvas;
        setCanvasCharMetrics(savedMetrics.charWidth, savedMetrics.lineHeight);
        ShellTest::TearDown();
    }

    // A block of kind with its tabs, placed at rect (left, top, width, height).
    Node *block(int kind, int inputs, int outputs, int left = 0, int top = 0, int width = 96,
                int height = 32) {
        auto row = std::make_unique<NodeGenInfo>();
        row->name = "test";
        row->kind = kind;
        row->inputs = uint8_t(inputs);
        row->outputs = uint8_t(outputs);
        types.push_back(std::move(row));
        Node *node = makeNode(types.back().get(), left, top, inputs, outputs);
        place(node, left, top, width, height);
        return node;
    }
    static void place(Node *node, int left, int top, int width, int height) {
        node->rect = RECT{left, top, left + width, top + height};
    }
    static Wart *in(Node *node, int n = 1) { return getInputWart(node, n); }
    static Wart *out(Node *node, int n = 1) { return getOutputWart(node, n); }

    SimSettings savedSettings{};
    CanvasState savedCanvas{};
    CanvasMetrics savedMetrics{};

  private:
    std::vector<std::unique_ptr<NodeGenInfo>> types;
};
