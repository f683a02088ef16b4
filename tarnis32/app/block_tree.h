// The block tree pane of a diagram frame: the block menus with their
// submenus and block commands (a block is dragged from here onto the
// diagram), and an item named after the diagram file holding the
// diagram's compound hierarchy (selecting a compound opens it).
#pragma once

#include "tarnis32/model/addon_libraries.h"
#include "tnuser.h"

#include <QTreeWidget>

#include <memory>
#include <string>

class QMimeData;
class QPrinter;

// The built-in Blocks menu as the block catalogue lays it out: a popup per
// category, an item per block type with its id as the command.
std::unique_ptr<MenuItem> makeBuiltinBlocksMenu();
// Block commands: built-in and plug-in block types and the commands of the
// registered plug-in block menus.
bool isTreeBlockCommand(int id);

// The command id of the block item being dragged (0: none).
extern int draggedBlockCommand;

class CSimTree : public QTreeWidget {
    Q_OBJECT
  public:
    enum { CommandRole = Qt::UserRole, CompoundRole = Qt::UserRole + 1 };
    explicit CSimTree(QWidget *parent = nullptr);
    ~CSimTree() override;

    // The block menus as top items, then the last selected path restored.
    void OnCreate();
    // hint 1: the first top item selected. Otherwise the diagram item and
    // the compounds without an item get theirs.
    void OnUpdate(int hint);
    // Prints the compound hierarchy, indented by depth, going on to a new
    // page when one is full. The number of pages.
    int printCompoundTree(QPrinter &printer);
    // The print dialog, then the printing (the Print command while the tree
    // has the focus).
    void OnFilePrint();
    // Selects an item as the program does: no compound is entered for it.
    void selectQuietly(QTreeWidgetItem *item);

    // What dragging the item carries: its block command, or null for an
    // item that is no block or whose command is greyed.
    QMimeData *dragData(const QTreeWidgetItem *item) const;

    // The path of an item: its text and its ancestors' joined by "::".
    static QString itemPath(const QTreeWidgetItem *item);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void onSelectionChanged(QTreeWidgetItem *current);
    void startBlockDrag(const QTreeWidgetItem *item);
    bool dragArmed_ = false;
    QPoint pressPos_;
    bool quiet_ = false;
};

// Inserts an item for the compound (when it has a name) under parent and
// keeps it in the compound's record; then its members, under that item or
// under parent for a nameless compound.
void insertCompoundTreeItems(Node *block, CSimTree *tree, QTreeWidgetItem *parent);
// The compound's item (null: none).
QTreeWidgetItem *compoundTreeItem(const Node *block);
// The compound's own handle cleared.
void clearCompoundTreeItems(Node *block);
// What the model and the editor call when compounds change: the active
// diagram's tree follows.
void treeAddCompound(Node *block);
void treeRemoveCompound(Node *block);
void treeSelectCompound(Node *block);
void treeRenameCompound(Node *compound);
void treeClear();
// The active frame's tree filled for the diagram just read.
void treeUpdate();
