// A diagram shown on a canvas, for tests of block windows: the model's
// fresh diagram with the canvas services installed, a canvas widget with
// its clip region and an 8 x 16 character cell, message boxes and beeps
// recorded.
#pragma once

#include "engine/run_test_fixture.h"
#include "shell_test_env.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/block_window_factory.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_services.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node_record_types.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace blockwintest {

class RecordingServices : public CanvasAppServices {
  public:
    std::vector<std::string> boxes;
    int beeps = 0;
    int messageBox(const char *text, const char *, unsigned type) override {
        boxes.push_back(text ? text : "");
        return unattendedAnswer(type);
    }
    void messageBeep() override { ++beeps; }
};

class BlockWindowFixture : public runtest::RunFixture {
  protected:
    void SetUp() override {
        shelltest::ensureApplication();
        RunFixture::SetUp();
        setAppServices(&screen);
        registerBlockWindowClasses();
        savedMetrics = canvasMetrics();
        setCanvasCharMetrics(8, 16);
        setWartMetrics();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
        canvas = new CCanvasWidget(host.get());
        canvas->setGeometry(0, 0, 800, 600);
        canvas->show();
        installWindowWordAccess();
        setCanvasClipHolder(&clip);
        setCanvasWindow(canvas->handle(), &canvas->drawContext());
        resizeCanvas(800, 600);
        canvasState().mainFrameWindow = host.get();
        // No hooks during the test; the program's own come back after it.
        savedHooks = blockWindowHooks();
        blockWindowHooks() = BlockWindowHooks{};
        getBlockFont(nullptr); // the cached diagram font is no leak of a test
        diagramModified = false;
    }
    void TearDown() override {
        // Windows go before the blocks: a slider's per-type word is its window.
        if (List *nodes = getGlobalNodes())
            for (uint32_t i = 0; i < nodes->count; ++i)
                destroyNodeWindow(static_cast<Node *>(nodes->items[i]));
        if (Node *root = getRootCompound()) destroyNodeWindow(root);
        QCoreApplication::processEvents();
        setMaximizedNode(nullptr);
        blockWindowHooks() = savedHooks;
        setCanvasWindow(nullptr, nullptr);
        setCanvasClipHolder(nullptr);
        tn::ui::deleteGdiObject(clip);
        clip = nullptr;
        host.reset();
        canvasState().mainFrameWindow = nullptr;
        canvasState().snapToGrid = 0;
        canvasMetrics() = savedMetrics;
        setAppServices(&services);
        RunFixture::TearDown();
    }
    // A catalogue block at (x, y) of the given size (0: its own).
    Node *block(const char *type, int x = 40, int y = 40, int width = 0, int height = 0) {
        Node *node = makeCatalogueBlock(type, nullptr);
        if (node) setNodeRect(node, x, y, width, height);
        return node;
    }
    static QWidget *widget(TnWindow window) { return tn::ui::windowWidget(window); }
    static QWidget *widgetOf(const Node *node) { return tn::ui::windowWidget(node->window); }
    static std::string classOf(TnWindow window) {
        const char *name = tn::ui::getWindowClassName(window);
        return name ? name : "";
    }
    bool sawScreenBox(const std::string &text) const {
        for (const std::string &box : screen.boxes)
            if (box == text) return true;
        return false;
    }
    static void click(QWidget *target, QEvent::Type type, Qt::MouseButton button,
                      QPoint at = QPoint(2, 2)) {
        QMouseEvent event(type, at, target->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    RecordingServices screen;
    std::unique_ptr<QWidget> host;
    CCanvasWidget *canvas = nullptr;
    TnGdiObject clip = nullptr;
    CanvasMetrics savedMetrics{};
    BlockWindowHooks savedHooks{};
};

} // namespace blockwintest
