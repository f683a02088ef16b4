// Copy, paste and undo through the program's own start-up, on Qt's
// clipboard: the diagram text under the program's format, the SVG picture
// with the selection's size, the PNG, foreign and empty clipboard data.
#include "app/shell_test_env.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/clipboard.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/undo_journal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QSvgRenderer>

#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so line ends stay as they are on disk; a file that can't be
// opened gives an empty string instead of an error.
std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Walks the global node list and returns the first block with this name, skipping empty slots and
// unnamed blocks. The result is null when no block matches, and most callers here use it
// unchecked, so the names must exist in the diagram.
Node *nodeNamed(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        Node *n = static_cast<Node *>(nodes->items[i]);
        if (n && n->name && std::strcmp(n->name, name) == 0) return n;
    }
    return nullptr;
}

class ClipboardTest : public shelltest::ShellTest {
  protected:
    // Works on a copy of the diagram in the test's own folder. The clipboard belongs to the whole
    // process and outlives a test, so it is cleared after start-up and each test begins without
    // the previous one's data.
    void SetUp() override {
        ShellTest::SetUp();
        diagram = work / "pump.tnx";
        std::ofstream(diagram, std::ios::binary)
            << readAll(fs::path(TN_TEST_DATA) / "doc" / "pump.tnx");
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", diagram.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        QGuiApplication::clipboard()->clear();
    }
    // The selection is dropped while the diagram still exists, then the program goes, and only
    // then the base environment it ran in.
    void TearDown() override {
        clearSelection();
        app.reset();
        ShellTest::TearDown();
    }
    // A snapshot of the diagram as text; the tests compare two of these to show that undo or redo
    // restored everything that is saved.
    std::string text() { return serializeDiagramText(false); }
    void select(std::initializer_list<const char *> names) {
        clearSelection();
        for (const char *name : names)
            setNodeSelected(nodeNamed(name), 1);
    }
    bool lastBoxHas(const std::string &text) {
        return !boxes.empty() && boxes.back().text.find(text) != std::string::npos;
    }

    fs::path diagram;
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(ClipboardTest, CopyPutsTextSvgAndPngOnTheClipboard) {
    select({"sum", "scaled"});
    RECT bounds;
    // Taken before the copy, as the size that both pictures must have: a selection from x 100 to
    // 180 must give a view box and a PNG 80 wide.
    getSelectionBounds(&bounds);
    copySelectionToClipboard();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat(kDiagramMimeType));
    std::string diagramText = data->data(kDiagramMimeType).toStdString();
    EXPECT_NE(diagramText.find("N.1=\"summingJunction\""), std::string::npos);
    EXPECT_NE(diagramText.find("N.2=\"gain\""), std::string::npos);
    // Only the two selected blocks are written, numbered from 1 whatever numbers they have in the
    // diagram.
    EXPECT_EQ(diagramText.find("N.3="), std::string::npos);

    QSvgRenderer svg(data->data("image/svg+xml"));
    ASSERT_TRUE(svg.isValid());
    QSize extent(bounds.right - bounds.left, bounds.bottom - bounds.top);
    EXPECT_EQ(svg.viewBox().size(), extent);
    QImage png = QImage::fromData(data->data("image/png"), "PNG");
    EXPECT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), extent);
}

TEST_F(ClipboardTest, CopyPasteTwiceAndUndoThroughTheProgram) {
    std::string before = text();
    select({"sum", "scaled"});
    copySelectionToClipboard();
    clearSelection();
    ASSERT_TRUE(clipboardHasDiagram());
    ASSERT_TRUE(readClipboardDiagram());
    ASSERT_EQ(pasteNodesAt(400, 200), 2);
    // The state between the two pastes, which the first undo and the later redo must both reach.
    std::string once = text();
    ASSERT_EQ(pasteNodesAt(400, 300), 2);
    // Two pastes of two blocks make 10, so the file brings 6, and the first paste gets the IDs 7
    // and 8.
    EXPECT_EQ(getCurrentNodeCount(), 10);
    Node *sum2 = getNodeFromID(7), *gain2 = getNodeFromID(8);
    // The wire between the two copied blocks is rebuilt between their copies, while input 1 of the
    // sum's copy stays unconnected.
    EXPECT_EQ(getInputWart(gain2, 1)->source, getOutputWart(sum2, 1));
    EXPECT_EQ(getInputWart(sum2, 1)->source, nullptr);
    EXPECT_STREQ(getUndoMenuText(), "&Undo Paste\tCtrl+Z");
    undoAction();
    EXPECT_EQ(text(), once);
    undoAction();
    EXPECT_EQ(text(), before);
    redoAction();
    EXPECT_EQ(text(), once);

    // Cut puts the blocks on the clipboard before they go; undo brings back
    // their wires to the blocks that stayed.
    std::string beforeCut = text();
    Node *scaled = nodeNamed("scaled");
    clearSelection();
    setNodeSelected(scaled, 1);
    cutOrClearSelection(UNDO_CUT);
    // The cut block is marked as detached and not freed, so the old pointer can still be read here
    // and undo can put the block back.
    EXPECT_TRUE(scaled->flags2 & NF2_DETACHED);
    EXPECT_EQ(getInputWart(nodeNamed("area"), 1)->source, nullptr);
    EXPECT_NE(QGuiApplication::clipboard()->mimeData()->data(kDiagramMimeType).indexOf("\"gain\""),
              -1);
    undoAction();
    EXPECT_EQ(text(), beforeCut);
}

TEST_F(ClipboardTest, EmptyAndForeignClipboardData) {
    EXPECT_FALSE(readClipboardDiagram());
    // With nothing read, a paste adds no block and gives its own message, which differs from the
    // one for an empty payload below.
    EXPECT_EQ(pasteNodesAt(10, 10), 0);
    EXPECT_TRUE(lastBoxHas("clipboard empty!"));

    auto *empty = new QMimeData;
    empty->setData(kDiagramMimeType, QByteArray());
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(empty);
    EXPECT_FALSE(readClipboardDiagram());
    EXPECT_TRUE(lastBoxHas("Clipboard empty"));

    // Another program's bytes, without a zero byte at the end.
    std::string one =
        "; Tarnis Block Diagram Format (TBDF)\nPc=1\nN.1=\"const\"(3)@0x0\nG.0=1,\ncEOF";
    auto *foreign = new QMimeData;
    foreign->setData(kDiagramMimeType, QByteArray(one.data(), qsizetype(one.size())));
    QGuiApplication::clipboard()->setMimeData(foreign);
    ASSERT_TRUE(readClipboardDiagram());
    EXPECT_EQ(pasteNodesAt(50, 300), 1);
    // The "(3)" after the block type arrives as params[1], and the ID is 7 because the diagram
    // already holds 6 blocks.
    EXPECT_EQ(getNodeFromID(7)->params[1], 3.0);
}

} // namespace

namespace {

// Each diagram keeps its own journal: what was done in one is not undone
// in another, and closing a diagram empties its journal.
TEST_F(ClipboardTest, EachDiagramUndoesItsOwnActions) {
    QMdiSubWindow *first = app->mainFrame()->activeDiagramFrame();
    Node *scaled = nodeNamed("scaled");
    clearSelection();
    setNodeSelected(scaled, 1);
    flipSelectionHorizontal();
    clearSelection();
    EXPECT_TRUE(scaled->flags & NF_SIDES_SWAPPED);
    ASSERT_TRUE(canUndo());
    // Another file: the same one would only bring its window up.
    fs::path other = work / "other.tnx";
    fs::copy_file(diagram, other);
    ASSERT_EQ(openDocumentByName(other.c_str()), 1);
    QMdiSubWindow *second = app->mainFrame()->activeDiagramFrame();
    ASSERT_NE(first, second);
    EXPECT_FALSE(canUndo());
    app->mainFrame()->mdiArea()->setActiveSubWindow(first);
    // Activating the first window brings its journal back. The block pointer is still good because
    // that diagram stayed open all along.
    ASSERT_TRUE(canUndo());
    // A horizontal flip is listed under the name Rotate in the undo menu.
    EXPECT_STREQ(getUndoMenuText(), "&Undo Rotate\tCtrl+Z");
    undoAction();
    EXPECT_FALSE(scaled->flags & NF_SIDES_SWAPPED);
}

} // namespace
