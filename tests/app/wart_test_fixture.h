// Blocks of the model shown on an offscreen canvas with their tab windows,
// for the tests of tab painting, wiring and the value tip.
#pragma once

#include "engine/run_test_fixture.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/model_hooks.h"

#include <QApplication>
#include <QWidget>

#include <memory>
#include <vector>

namespace warttest {

struct UndoRecord {
    int code;
    void *object;
    void *other;
};
inline std::vector<UndoRecord> &undoRecords() {
    static std::vector<UndoRecord> records;
    return records;
}

// The editor's answers the tab windows ask for.
class EditorServices : public runtest::Recorder {
  public:
    bool displayMode = false;
    bool readOnly = false;
    std::vector<Node *> redrawn;
    bool isDisplayMode() override { return displayMode; }
    bool isDiagramReadOnly() override { return readOnly; }
    void redrawNode(Node *node) override { redrawn.push_back(node); }
};

inline void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tn_app_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class WartFixture : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        ensureQtApplication();
        setAppServices(&editor);
        tn::ui::unregisterWindowClass(kWartClassName);
        tn::ui::unregisterWindowClass(kNodeCanvasClassName);
        tn::ui::unregisterWindowClass(kNodeClassName);
        registerCanvasClasses(nullptr);
        savedMetrics = canvasMetrics();
        setCanvasCharMetrics(8, 16);
        setWartMetrics(); // tabs of 16 x 16
        getDeviceResolution(savedResolution);
        int resolution[2] = {100, 100};
        setDeviceResolution(resolution); // the 0.5 inch radius is 50 pixels
        canvas = std::make_unique<CCanvasWidget>();
        canvas->resize(600, 400);
        canvas->show();
        setCanvasWindow(canvas->handle(), &canvas->drawContext());
        viewModeBits() = 0;
        connectRadiusInches() = 0.5;
        wireDragState() = WireDragState{};
        wartDragInfo() = WartDragInfo{};
        savedUndo = modelHooks().addUndoRecord;
        undoRecords().clear();
        modelHooks().addUndoRecord = [](int code, void *object, void *other) {
            undoRecords().push_back({code, object, other});
        };
        savedMain = mainExecList;
        diagramModified = false;
    }

    void TearDown() override {
        hideWartValueTip();
        setMainExecList(savedMain);
        setSimRunning(0);
        modelHooks().addUndoRecord = savedUndo;
        wireDragState() = WireDragState{};
        wartDragInfo() = WartDragInfo{};
        viewModeBits() = 0;
        // Windows go before the records they show.
        for (Node *node : shown) {
            tn::ui::destroyWindow(node->window);
            node->window = nullptr;
            forEachTab(node, [](Wart *w) { w->window = nullptr; });
        }
        setCanvasWindow(nullptr, nullptr);
        canvas.reset();
        setDeviceResolution(savedResolution);
        canvasMetrics() = savedMetrics;
        diagramModified = false;
        RunFixture::TearDown();
    }

    template <class Fn> static void forEachTab(Node *node, Fn fn) {
        for (uint32_t i = 0; i < node->inputs.count; ++i)
            fn(static_cast<Wart *>(node->inputs.items[i]));
        for (uint32_t i = 0; i < node->outputs.count; ++i)
            fn(static_cast<Wart *>(node->outputs.items[i]));
        if (node->enableWart) fn(node->enableWart);
    }

    // Gives a block a window at (x, y) on the canvas.
    Node *show(Node *node, int x, int y, int width = 100, int height = 40) {
        node->rect = RECT{x, y, x + width, y + height};
        node->window = tn::ui::createWindow(kNodeClassName, canvas->handle(), node);
        QWidget *widget = tn::ui::windowWidget(node->window);
        widget->setGeometry(x, y, width, height);
        widget->show();
        shown.push_back(node);
        return node;
    }
    // Makes the tab's window and puts it at (x, y) inside its block's window.
    static Wart *showTab(Wart *wart, int x, int y) {
        createWartWindow(wart);
        if (QWidget *widget = tn::ui::windowWidget(wart->window)) widget->move(x, y);
        return wart;
    }
    // Inputs on the left edge, outputs on the right, the first of each side
    // at mid height.
    Node *showWithTabs(Node *node, int x, int y) {
        show(node, x, y);
        for (uint32_t i = 0; i < node->inputs.count; ++i) {
            auto *w = static_cast<Wart *>(node->inputs.items[i]);
            setWartSide(w, SIDE_LEFT);
            showTab(w, 0, 12 + 20 * int(i));
        }
        for (uint32_t i = 0; i < node->outputs.count; ++i) {
            auto *w = static_cast<Wart *>(node->outputs.items[i]);
            setWartSide(w, SIDE_RIGHT);
            showTab(w, 84, 12 + 20 * int(i));
        }
        return node;
    }

    // A const at (50, 50) whose output sits at canvas (134, 62), and a gain
    // at (300, 50) whose input sits at canvas (300, 62); not connected.
    void showTwoBlocks() {
        source = showWithTabs(makeCatalogueBlock("const", nullptr), 50, 50);
        gain = showWithTabs(makeCatalogueBlock("gain", nullptr), 300, 50);
        out = getOutputWart(source, 1);
        in = getInputWart(gain, 1);
    }

    // Puts the blocks in the main execution list, as after an ordering.
    void order(std::initializer_list<Node *> blocks) {
        orderItems.assign(blocks.begin(), blocks.end());
        ordered = List{uint32_t(orderItems.size()), uint32_t(orderItems.size()),
                       reinterpret_cast<void **>(orderItems.data())};
        setMainExecList(&ordered);
    }

    EditorServices editor;
    std::unique_ptr<CCanvasWidget> canvas;
    std::vector<Node *> shown;
    Node *source = nullptr;
    Node *gain = nullptr;
    Wart *out = nullptr;
    Wart *in = nullptr;

  private:
    CanvasMetrics savedMetrics{};
    int savedResolution[2] = {0, 0};
    void (*savedUndo)(int, void *, void *) = nullptr;
    List *savedMain = nullptr;
    std::vector<Node *> orderItems;
    List ordered{};
};

} // namespace warttest
