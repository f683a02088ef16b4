// Copy, paste and undo of 1,000 and 10,000 wired blocks: in the model
// alone, and with the blocks shown on a canvas. Copy writes the selection's
// text and reads it into the block clipboard; Paste places wired copies;
// Undo takes the copies out again and Redo puts them back. per_block
// should stay flat as the count grows.
#include "support/model_scope.h"
#include "tarnis32/app/block_window_factory.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_services.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/clipboard.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/undo_journal.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A chain of gains, each driving the next, on a grid.
void buildDiagram(int count) {
    modelscope::openModel(modelscope::Root::Made);
    const NodeGenInfo *gain = getNodeGenInfoFromName("gain");
    // Twice the count leaves room for the originals and one pasted copy of each, so a paste need
    // not enlarge the list.
    reserveGlobalNodes(unsigned(count) * 2);
    Node *previous = nullptr;
    for (int i = 0; i < count; ++i) {
        // 100 blocks to a row: block 250 is at x = 16 + 80 * 50 = 4016, y = 16 + 40 * 2 = 96.
        Node *n = makeNode(gain, 16 + 80 * (i % 100), 16 + 40 * (i / 100), -1, -1);
        if (previous) nodeConnect(previous, 1, 0, n, 1, 1);
        previous = n;
    }
    setCurrentGroup(compoundMembers(getRootCompound()));
}

void endDiagram() {
    // Selection, journal and clipboard are emptied while the model is still open, and the windows
    // go before the blocks they belong to.
    clearSelection();
    clearUndoJournal();
    freeBlockClipboard();
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i)
        destroyNodeWindow(static_cast<Node *>(nodes->items[i]));
    if (List *members = compoundMembers(getRootCompound())) members->count = 0;
    modelscope::closeModel(modelscope::Root::Made);
}

void selectAll() {
    // Emptied first, so that a block already selected is not entered twice.
    clearSelection();
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *n = static_cast<Node *>(nodes->items[i]);
        // A selection is kept in two places, the block's flag and the selection list, and both
        // have to be set.
        n->flags |= NF_SELECTED;
        addToSelection(n);
    }
}

// Puts the selection on the block clipboard the way a user's copy does: written as diagram text
// into a memory slot, then parsed back.
void copySelection() {
    GlobalHandle memory = globalAlloc(64);
    stringOpen(memory);
    writeNodeList(getSelection(), nullptr);
    putString("cEOF\n");
    FileSlot *slot = getFileSlot(0);
    // Copied out before stringClose gives up the slot; the position is the number of characters
    // written, so no terminator is needed.
    std::string text(slot->text, slot->position);
    stringClose();
    globalFree(memory);
    parsePasteText(text.data(), text.size());
}

// A shown canvas for the lifetime of the object. The host widget owns the canvas, hence the plain
// pointer. The destructor body runs before the members go, so the program lets go of the window
// and the clip holder while both still exist.
struct Canvas {
    std::unique_ptr<QWidget> host;
    CCanvasWidget *canvas = nullptr;
    TnGdiObject clip = nullptr;
    Canvas() {
        host = std::make_unique<QWidget>();
        host->resize(1600, 1200);
        canvas = new CCanvasWidget(host.get());
        canvas->setGeometry(0, 0, 1600, 1200);
        host->show();
        setCanvasClipHolder(&clip);
        setCanvasWindow(canvas->handle(), &canvas->drawContext());
    }
    ~Canvas() {
        setCanvasWindow(nullptr, nullptr);
        setCanvasClipHolder(nullptr);
        tn::ui::deleteGdiObject(clip);
    }
};

void perBlock(benchmark::State &state, int count) {
    // The iterations are multiplied in by hand, and the inverted rate is seconds per block: 3
    // passes over 1000 blocks in 0.03 s give 10 microseconds.
    state.counters["per_block"] = benchmark::Counter(
        double(state.iterations()) * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// step 0 copy, 1 paste, 2 undo and redo of the paste.
void runEdit(benchmark::State &state, bool shown) {
    int count = int(state.range(0));
    int step = int(state.range(1));
    std::unique_ptr<Canvas> view;
    if (shown) view = std::make_unique<Canvas>();
    // Installed before the diagram is built and removed after it is closed, so the blocks live
    // under one set of services throughout.
    setAppServices(shown ? &canvasAppServices() : nullptr);
    buildDiagram(count);
    if (shown) showCurrentGroup();
    selectAll();
    // Paste needs a filled clipboard, and undo also needs a finished paste in the journal, so each
    // step prepares what the ones before it would have left.
    if (step > 0) copySelection();
    clearSelection();
    // Two empty rows below the originals: 1000 blocks fill rows 0 to 9, and the copies start at
    // row 12, y = 496.
    if (step > 1) pasteNodesAt(16, 16 + 40 * (count / 100 + 2));
    // Delivers the events left by the set-up, so the first pass does not pay for them.
    QApplication::processEvents();
    for (auto _ : state) {
        if (step == 0) {
            selectAll();
            copySelection();
            state.PauseTiming();
            clearSelection();
            state.ResumeTiming();
        } else if (step == 1) {
            pasteNodesAt(16, 16 + 40 * (count / 100 + 2));
            state.PauseTiming();
            QApplication::processEvents();
            // Takes the copies out again and drops the journal entry, so every pass pastes into
            // the same diagram.
            undoAction();
            clearUndoJournal();
            QApplication::processEvents();
            state.ResumeTiming();
        } else {
            // Undo and Redo are two commands, each in its own turn of the
            // event loop, which delivers what the windows made meanwhile.
            undoAction();
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
            // Puts the copies back, which also gives the next pass something to undo.
            redoAction();
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
            clearSelection();
        }
    }
    perBlock(state, count);
    endDiagram();
    setAppServices(nullptr);
}

void BM_EditModel(benchmark::State &state) {
    runEdit(state, false);
}
void BM_EditShown(benchmark::State &state) {
    runEdit(state, true);
}

void args(benchmark::internal::Benchmark *b) {
    for (int step = 0; step < 3; ++step)
        for (int count : {1000, 10000})
            b->Args({count, step});
    b->ArgNames({"blocks", "copy0_paste1_undo2"})->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_EditModel)->Apply(args);
BENCHMARK(BM_EditShown)->Apply(args);

} // namespace

int main(int argc, char **argv) {
    // Qt picks its platform when the application object is made, so this must come first. A value
    // already set is kept, which allows a run on a real display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Must exist before any widget; it also takes Qt's own options out of argv before the
    // benchmark library parses the rest.
    QApplication app(argc, argv);
    initCatalogue();
    setCanvasCharMetrics(8, 16);
    setWartMetrics();
    registerBlockWindowClasses();
    installEditJournalHooks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
