// The block tree pane of a diagram frame: the block menus, the compound
// hierarchy, the remembered path, entering compounds, dragging blocks onto
// the view and printing the hierarchy.
#include "shell_test_env.h"

#include "tarnis32/app/block_tree.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <QAction>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QKeyEvent>
#include <QSettings>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Runs the real application on a diagram and checks the block tree of its active frame. A test
// calls start() first, which fills app and tree; the helpers then look up items by text and nodes
// by name. The tree belongs to the frame, so the pointer is of no use once app is reset. The
// remembered path lives in the user's settings and outlasts the application, which is why it is
// removed after a test.
class BlockTreeTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        // The application goes first, so that a path saved while it is running or closing is
        // removed by the next line and does not reach the next test.
        app.reset();
        QSettings("Corvane", "Tarnis 5.0").remove("Settings/TreePath");
        ShellTest::TearDown();
    }
    // treePath: the remembered path the start finds in the program's profile.
    void start(const std::string &diagram = std::string(TN_TEST_DATA) + "/app/tree.tnx",
               const char *treePath = nullptr) {
        // Kept as a member ahead of app: members are destroyed in reverse order, so the argument
        // strings outlive the application that was given them.
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", diagram});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        // Written before InitInstance, which is where the tree is built and the path is looked up.
        if (treePath) QSettings("Corvane", "Tarnis 5.0").setValue("Settings/TreePath", treePath);
        ASSERT_TRUE(app->InitInstance());
        ASSERT_NE(getActiveDiagramFrame(), nullptr);
        tree = qobject_cast<CSimTree *>(getActiveDiagramFrame()->blockTree());
        ASSERT_NE(tree, nullptr);
    }
    // Looks at direct children and needs the exact text. A null item gives null, so a failed
    // lookup can be passed straight on.
    static QTreeWidgetItem *child(QTreeWidgetItem *item, const QString &text) {
        for (int i = 0; item && i < item->childCount(); ++i)
            if (item->child(i)->text(0) == text) return item->child(i);
        return nullptr;
    }
    QTreeWidgetItem *top(const QString &text) const {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == text) return tree->topLevelItem(i);
        return nullptr;
    }
    // sendEvent delivers the key before it returns, so the effect can be checked on the next line.
    void pressEnter() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(tree, &press);
    }
    // The block menus come first at the top level and the diagram last, so the last item is the
    // diagram.
    QTreeWidgetItem *diagramItem() const { return tree->topLevelItem(tree->topLevelItemCount() - 1); }
    // The first block item under an item, depth first.
    static QTreeWidgetItem *firstBlockItem(QTreeWidgetItem *item) {
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem *c = item->child(i);
            // Popups carry command 0 and are searched in turn; the first item with a block command
            // ends the search.
            if (isTreeBlockCommand(c->data(0, CSimTree::CommandRole).toInt())) return c;
            if (QTreeWidgetItem *deeper = firstBlockItem(c)) return deeper;
        }
        return nullptr;
    }
    // Unnamed nodes are skipped, and of several nodes with one name the first in the global list
    // is returned.
    static Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (unsigned i = 0; nodes && i < nodes->count; ++i) {
            auto *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    CSimTree *tree = nullptr;
};

TEST_F(BlockTreeTest, BlockMenusComeFirstThenTheDiagramWithItsNamedCompounds) {
    start();
    QTreeWidgetItem *blocks = top("Blocks");
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(tree->topLevelItem(0), blocks);
    QTreeWidgetItem *arithmetic = child(blocks, "Arithmetic");
    ASSERT_NE(arithmetic, nullptr);
    ASSERT_GT(arithmetic->childCount(), 0);
    int id = arithmetic->child(0)->data(0, CSimTree::CommandRole).toInt();
    EXPECT_TRUE(isTreeBlockCommand(id)) << id;
    EXPECT_EQ(arithmetic->data(0, CSimTree::CommandRole).toInt(), 0) << "a popup has no command";

    QTreeWidgetItem *diagram = diagramItem();
    // The item shows the file's path without its extension; the directory in front depends on
    // where the test data lies.
    EXPECT_TRUE(diagram->text(0).endsWith("/app/tree")) << diagram->text(0).toStdString();
    QTreeWidgetItem *outer = child(diagram, "outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(child(diagram, "side"), nullptr);
    // The nameless compound has no item: its child sits under its parent.
    ASSERT_EQ(outer->childCount(), 1);
    // "deep" hangs directly under "outer", although a nameless compound lies between them in the
    // diagram.
    EXPECT_EQ(outer->child(0)->text(0), "deep");
    EXPECT_EQ(compoundTreeItem(named("deep")), outer->child(0));
}

TEST_F(BlockTreeTest, TheRememberedPathIsOpenedAsFarAsItMatches) {
    // The first two parts match and the third does not, so the walk stops at Arithmetic, which
    // becomes current and is opened, as is its parent.
    start(std::string(TN_TEST_DATA) + "/app/tree.tnx", "Blocks::Arithmetic::No Such Block::x");
    QTreeWidgetItem *current = tree->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), "Arithmetic");
    EXPECT_TRUE(current->isExpanded());
    EXPECT_TRUE(top("Blocks")->isExpanded());
}

// The link works both ways: a selected compound item changes the current compound and saves its
// path, and a compound entered by other means moves the selection.
TEST_F(BlockTreeTest, SelectingACompoundOpensItAndEnteringOneSelectsItsItem) {
    start();
    QTreeWidgetItem *deep = compoundTreeItem(named("deep"));
    ASSERT_NE(deep, nullptr);
    tree->setCurrentItem(deep);
    EXPECT_EQ(getCurrentCompound(), named("deep"));
    EXPECT_EQ(QSettings().value("Settings/TreePath").toString().toStdString(),
              CSimTree::itemPath(deep).toStdString());
    EXPECT_TRUE(CSimTree::itemPath(deep).endsWith("::outer::deep"));

    enterCompound(named("side"));
    EXPECT_EQ(tree->currentItem(), compoundTreeItem(named("side")));

    // A block item selected opens nothing.
    tree->setCurrentItem(firstBlockItem(top("Blocks")));
    EXPECT_EQ(getCurrentCompound(), named("side"));
}

TEST_F(BlockTreeTest, ABlockItemDroppedOnTheViewMakesItsBlockAndAGreyedOneIsNotDragged) {
    start();
    // The node count is taken from the current compound, so the test goes to a known one first.
    enterCompound(getRootCompound());
    QTreeWidgetItem *item = firstBlockItem(top("Blocks"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree->dragData(top("Blocks")), nullptr) << "a popup is not dragged";
    EXPECT_EQ(tree->dragData(diagramItem()), nullptr);

    // The caller owns the returned data. The three events below just borrow it, so it has to live
    // until the drop is done.
    std::unique_ptr<QMimeData> data(tree->dragData(item));
    ASSERT_NE(data, nullptr);
    CCanvasWidget *canvas = getActiveDiagramFrame()->canvas();
    ASSERT_NE(canvas, nullptr);
    int before = getCurrentNodeCount();
    // The drag enters the canvas, moves and is dropped, as a user's would.
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(300, 200), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(getCurrentNodeCount(), before + 1);

    // The same command greyed in the main window's menu.
    int id = item->data(0, CSimTree::CommandRole).toInt();
    // Whether a block may be dragged follows the menu action that carries the same command number.
    // A disabled action with this number is enough to refuse the drag.
    auto *menu = app->mainFrame()->menuBar()->addMenu("Greyed");
    QAction *greyed = menu->addAction("block");
    greyed->setData(id);
    greyed->setEnabled(false);
    EXPECT_EQ(tree->dragData(item), nullptr);
}

// The greyed case runs first, while no block is being placed; in the other order the null check
// could not tell the two apart.
TEST_F(BlockTreeTest, EnterOnABlockItemGivesTheBlockToTheViewUnlessItIsGreyed) {
    start();
    QTreeWidgetItem *item = firstBlockItem(top("Blocks"));
    ASSERT_NE(item, nullptr);
    CTarnisvcView *view = getCanvasView();
    ASSERT_NE(view, nullptr);
    int id = item->data(0, CSimTree::CommandRole).toInt();
    auto *menu = app->mainFrame()->menuBar()->addMenu("Greyed");
    QAction *greyed = menu->addAction("block");
    greyed->setData(id);
    greyed->setEnabled(false);
    tree->setCurrentItem(item);
    pressEnter();
    EXPECT_EQ(view->m_pPlacingNode, nullptr) << "a greyed command does nothing";

    greyed->setEnabled(true);
    pressEnter();
    ASSERT_NE(view->m_pPlacingNode, nullptr);
    // The block waiting to be placed has to be of the kind that the item's command stands for.
    EXPECT_EQ(view->m_pPlacingNode->genInfo, getNodeGenInfo(id));
}

// The tree follows through explicit calls: the node is renamed first, then treeRenameCompound
// brings the new name to its item.
TEST_F(BlockTreeTest, CompoundsAddedRenamedAndRemovedFollowInTheTree) {
    start();
    Node *side = named("side");
    setNodeName(side, "flank");
    treeRenameCompound(side);
    EXPECT_EQ(compoundTreeItem(side)->text(0), "flank");
    QTreeWidgetItem *outer = compoundTreeItem(named("outer"));
    // Takes the items out of the tree but leaves the nodes, which is why named("outer") still
    // finds the compound afterwards.
    treeRemoveCompound(named("outer"));
    EXPECT_EQ(compoundTreeItem(named("outer")), nullptr);
    EXPECT_EQ(compoundTreeItem(named("deep")), nullptr) << "sub-compounds lose theirs";
    treeAddCompound(named("outer"));
    // Looked up again, since the item found before the removal is gone.
    outer = compoundTreeItem(named("outer"));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->parent(), diagramItem());
    EXPECT_EQ(child(outer, "deep"), compoundTreeItem(named("deep")));
}

TEST_F(BlockTreeTest, ADeepTreeIsPrintedOverSeveralPages) {
    // 150 compounds, each inside the one before.
    std::string path = (work / "deep.tnx").string();
    {
        // The inner block closes the stream, so that the file is fully written before start()
        // reads it.
        std::ofstream out(path);
        out << "PV=7.000A4\nPS=0\nPE=1\nPP=0.01\nPI=173\nPc=151\n";
        for (int i = 1; i <= 150; ++i)
            out << "N." << i << "=\"Compound\"@40x40\nn=\"c" << i << "\"\n";
        out << "N.151=\"const\"(1)@16x16\nn=\"k\"\nG.0=1,\n";
        // Each compound i holds node i + 1, which makes a chain: 1 holds 2, and so on until 150
        // holds the constant, node 151.
        for (int i = 1; i <= 150; ++i)
            out << "G." << i << "=" << i + 1 << ",\n";
        out << "cEOF\n";
    }
    start(path);
    ASSERT_EQ(getCurrentNodeCount(), 151);
    std::string pdf = (work / "tree.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // The returned page count is compared with the count that pdfinfo reads from the finished
    // file.
    int pages = tree->printCompoundTree(printer);
    EXPECT_GT(pages, 1);
    std::string command = "pdfinfo '" + pdf + "' 2>/dev/null";
    FILE *info = popen(command.c_str(), "r");
    ASSERT_NE(info, nullptr);
    char line[256];
    // Stays at -1 when pdfinfo gives no page line, for instance because it is not installed, and
    // the comparison below then fails.
    int counted = -1;
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "Pages: %d", &counted) == 1) break;
    pclose(info);
    EXPECT_EQ(counted, pages);
}

} // namespace
