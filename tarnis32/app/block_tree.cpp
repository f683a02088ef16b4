/*
 * Fills a tree widget with two kinds of items: block commands copied from the menus, and the
 * compounds of the open diagram. A compound's item stores the address of its block, and the
 * compound's record stores the address of the item. Either may go before the other, so a stored
 * item address is followed only after a check against the set of live items. OnCreate builds the
 * menu part; OnUpdate adds the diagram part, which the free functions at the end keep in step as
 * compounds are added, renamed and removed. Selecting a compound's item enters the compound, while
 * dragging a block item or pressing Return on it passes on its command.
 */
#include "tarnis32/app/block_tree.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/view_drop.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QSignalBlocker>

#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

// Set by each left press in the tree, to 0 when the press hits no item, and back to 0 when a drag
// attempt is over.
int draggedBlockCommand = 0;

namespace {

// Applied both on insertion and on renaming. The diagram's own item, which OnUpdate labels with
// the base file name, is not cut.
constexpr int kNameCut = 40;
constexpr int kFirstMenuCommand = 5000;
constexpr const char *kTreePathKey = "Settings/TreePath";

// Cuts at the first tab, which drops a shortcut text, then removes all ampersands: "&Gain\tCtrl+G"
// becomes "Gain".
QString withoutMnemonic(QString text) {
    int tab = text.indexOf('\t');
    if (tab >= 0) text = text.left(tab);
    return text.remove('&');
}

// An embed block gives null here; its record is reached through the inner compound, so callers
// pass that instead.
CompoundRecord *treeRecordOf(const Node *block) {
    if (!block || block->kind != KIND_COMPOUND || !block->typeRecord) return nullptr;
    return static_cast<CompoundRecord *>(block->typeRecord);
}

// The compound whose members a block's tree item lists: an embedded
// diagram's inner compound.
Node *compoundOf(Node *block) {
    if (!block) return nullptr;
    if (block->kind == KIND_EMBED) return embeddedRoot(block);
    return block->kind == KIND_COMPOUND ? block : nullptr;
}

// The constructor links the item at once, at the top level when parent is null, and the tree then
// owns it.
QTreeWidgetItem *newItem(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &text) {
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, text);
    return item;
}

// Copies a menu level by level. Popups get command 0, as do negative ids, so that they carry no
// command of their own. Entries with neither a popup nor an id are left out.
void addModelMenu(const MenuItem &menu, CSimTree *tree, QTreeWidgetItem *parent) {
    for (const auto &entry : menu.items) {
        bool popup = (entry->flags & MENU_POPUP) != 0;
        // A nameless popup that has an id passes this test and still gets an item.
        if (entry->text.empty() && (!popup || entry->id == 0)) continue; // separators
        if (entry->id == 0 && !popup) continue;
        QTreeWidgetItem *item = newItem(tree, parent, withoutMnemonic(QString::fromLocal8Bit(entry->text.c_str())));
        item->setData(0, CSimTree::CommandRole, popup ? 0 : std::max(entry->id, 0));
        if (popup) addModelMenu(*entry, tree, item);
    }
}

// The same copy from a live Qt menu, where the id sits in the action's data. An action without
// data reads as id 0 and is skipped unless it opens a submenu.
void addQtMenu(const QMenu *menu, CSimTree *tree, QTreeWidgetItem *parent) {
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() && action->text().isEmpty()) continue;
        int id = action->data().toInt();
        if (!action->menu() && id == 0) continue;
        QTreeWidgetItem *item = newItem(tree, parent, withoutMnemonic(action->text()));
        item->setData(0, CSimTree::CommandRole, action->menu() ? 0 : std::max(id, 0));
        if (action->menu()) addQtMenu(action->menu(), tree, item);
    }
}

// The first "Blocks" has to start at position 0 to 7: "&Blocks" (1) and "My own Blocks" (7) match,
// "Some more Blocks" (10) does not.
bool isBlocksTitle(const QString &title) {
    return title.indexOf("Blocks") >= 0 && title.indexOf("Blocks") <= 7;
}

// The compound items of the trees that exist: a compound's record may
// outlive the tree that held its item (a frame closed before its diagram
// went), and such a handle is then not followed.
std::unordered_set<const QTreeWidgetItem *> &liveCompoundItems() {
    static std::unordered_set<const QTreeWidgetItem *> items;
    return items;
}

// An item and everything under it leave the tree, then go one by one
// without children: the item's own destructor would recurse once per level
// of a deep nesting.
void deleteItem(QTreeWidgetItem *item) {
    if (!item) return;
    {
        // The current item moves while items go; the compounds they name may
        // be half taken down (a whole diagram closing), so no selection is
        // acted on.
        QSignalBlocker quiet(item->treeWidget());
        // Detaching the top of the subtree changes the view once; the steps below then work on
        // items that belong to no tree.
        if (QTreeWidgetItem *parent = item->parent())
            parent->removeChild(item);
        else if (QTreeWidget *tree = item->treeWidget())
            tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    }
    // Parents enter the list before their children, so walking it backwards reaches the deepest
    // items first. The list grows while it is read, hence the index rather than an iterator.
    std::vector<QTreeWidgetItem *> all{item};
    for (size_t i = 0; i < all.size(); ++i) {
        // Once erased, an address still held in a compound's record is refused by
        // compoundTreeItem. For menu items this does nothing.
        liveCompoundItems().erase(all[i]);
        for (int c = 0; c < all[i]->childCount(); ++c)
            all.push_back(all[i]->child(c));
    }
    // Deepest first: each item gives up children that hold none (taking a
    // child walks all it holds).
    for (size_t i = all.size(); i-- > 0;)
        all[i]->takeChildren();
    // No item holds children any more, so the order of deletion does not matter.
    for (QTreeWidgetItem *at : all)
        delete at;
}

// Null without an active diagram frame. Removing and renaming do not need this tree, since they
// start from the compound's own item.
CSimTree *activeTree() {
    CChildFrame *frame = getActiveDiagramFrame();
    return frame ? qobject_cast<CSimTree *>(frame->blockTree()) : nullptr;
}

// Items without the role give null, as the missing value converts to 0. For an embedded diagram
// the result is the embed block, not its inner compound.
Node *itemCompound(const QTreeWidgetItem *item) {
    return item ? reinterpret_cast<Node *>(item->data(0, CSimTree::CompoundRole).value<quintptr>())
                : nullptr;
}

// Greyed in the main window: refused by the frame, or shown disabled in
// its menus.
bool commandGreyed(int id) {
    CMainFrame *frame = getMainFrame();
    if (!frame || !frame->isCommandEnabled(id)) return true;
    bool shown = false, enabled = false;
    for (QAction *action : frame->menuBar()->findChildren<QAction *>())
        if (!action->menu() && action->data().toInt() == id) {
            shown = true;
            enabled |= action->isEnabled();
        }
    // A command found in no menu rests on the frame's answer alone. One found in several menus is
    // greyed only if each of its entries is disabled.
    return shown && !enabled;
}

} // namespace

// Rows without a name are markers whose kind tells how to treat the next named row. With a
// KIND_COMPOUND marker at row 4 and names at rows 5 and 6, row 5 becomes a popup and row 6 an item
// in it with id BUILTIN_TYPE_FIRST_ID + 6.
std::unique_ptr<MenuItem> makeBuiltinBlocksMenu() {
    auto blocks = std::make_unique<MenuItem>();
    blocks->text = "&Blocks";
    blocks->flags = MENU_POPUP;
    NodeGenInfo *table = getBuiltinNodeTypes();
    MenuItem *menu = blocks.get();
    int pending = 0; // the kind of the last unnamed row
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        const NodeGenInfo &row = table[i];
        if (!row.name) {
            pending = row.kind;
            // Each marker closes the open popup, so the rows after a separator marker go into the
            // Blocks menu itself.
            menu = blocks.get();
            continue;
        }
        if (pending == KIND_COMPOUND) {
            // A category opens a popup; the rows up to the next marker go in it.
            const char *text = getNodeGenInfoHelpName(&row);
            auto popup = std::make_unique<MenuItem>();
            popup->text = text ? text : row.name;
            popup->flags = MENU_POPUP;
            // The raw pointer stays valid after the move below: ownership changes hands, the
            // object stays where it is.
            menu = popup.get();
            blocks->items.push_back(std::move(popup));
            pending = 0;
            continue;
        }
        if (pending == KIND_SEPARATOR) {
            auto separator = std::make_unique<MenuItem>();
            separator->flags = MENU_SEPARATOR;
            menu->items.push_back(std::move(separator));
        }
        pending = 0;
        auto item = std::make_unique<MenuItem>();
        item->text = row.name;
        // The index counts markers and categories too, so the id less BUILTIN_TYPE_FIRST_ID is the
        // row in the table.
        item->id = BUILTIN_TYPE_FIRST_ID + i;
        menu->items.push_back(std::move(item));
    }
    return blocks;
}

// Tells items that stand for a placeable block from headings and compounds. Such items can be
// dragged or sent with Return, and selecting one enters no compound. The built-in range excludes
// its upper bound; the menu range covers 5000 to 5999.
bool isTreeBlockCommand(int id) {
    if (id >= BUILTIN_TYPE_FIRST_ID && id < USER_TYPE_FIRST_ID) return true;
    if (isUserBlockId(id)) return true;
    return id >= kFirstMenuCommand && id < kFirstMenuCommand + 1000;
}

CSimTree::CSimTree(QWidget *parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // The view's own dragging stays off because mouseMoveEvent starts a drag that carries a block
    // command.
    setDragEnabled(false);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onSelectionChanged(current); });
}

// deleteItem also takes the items out of the live set, so records that outlive this tree no longer
// lead to them.
CSimTree::~CSimTree() {
    // Item by item, before the view would delete them level by level.
    while (topLevelItemCount() > 0)
        deleteItem(topLevelItem(0));
}

// Adds no compounds, which come from OnUpdate. When this runs first, the stored path is therefore
// matched against menu items alone.
void CSimTree::OnCreate() {
    // The Blocks menu of the main window; while it has no items, the one
    // the block catalogue lays out.
    CMainFrame *frame = getMainFrame();
    QMenu *blocksMenu = nullptr;
    QList<QMenu *> others;
    if (frame && frame->menuBar())
        for (QAction *action : frame->menuBar()->actions()) {
            QMenu *menu = action->menu();
            if (!menu) continue;
            if (!blocksMenu && isBlocksTitle(menu->title()))
                blocksMenu = menu;
        }
    QTreeWidgetItem *top = newItem(this, nullptr, "Blocks");
    top->setData(0, CommandRole, 0);
    if (blocksMenu && !blocksMenu->actions().isEmpty()) {
        top->setText(0, withoutMnemonic(blocksMenu->title()));
        addQtMenu(blocksMenu, this, top);
    } else {
        // The menu is a temporary: the items copy its texts and ids and keep no reference to it.
        addModelMenu(*makeBuiltinBlocksMenu(), this, top);
        // Plug-in blocks that joined the Blocks menu.
        MenuItem *bar = getMainMenu();
        int blocks = findMenuPos(bar, "&Blocks");
        if (blocks >= 0 && blocks < int(bar->items.size()))
            addModelMenu(*bar->items[size_t(blocks)], this, top);
    }
    // The plug-ins' own block menus, after the Blocks one.
    if (MenuItem *bar = getMainMenu())
        for (const auto &entry : bar->items) {
            if (!(entry->flags & MENU_POPUP) || entry->items.empty()) continue;
            // The Blocks popup is left out here because the first top-level item already stands
            // for it.
            if (entry->text == "&File" || entry->text == "&Blocks") continue;
            QTreeWidgetItem *item = newItem(this, nullptr, withoutMnemonic(QString::fromLocal8Bit(entry->text.c_str())));
            item->setData(0, CommandRole, 0);
            addModelMenu(*entry, this, item);
        }

    // The last selected path, as far as it still matches.
    QString path = QSettings().value(kTreePathKey).toString();
    if (path.isEmpty()) return;
    QTreeWidgetItem *parent = nullptr;
    // Follows the path one level per part, taking the first sibling with equal text. For
    // "Blocks::A::B" with no B under A, the selection stays on A.
    for (const QString &part : path.split("::")) {
        QTreeWidgetItem *found = nullptr;
        int count = parent ? parent->childCount() : topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem *item = parent ? parent->child(i) : topLevelItem(i);
            if (item->text(0) == part) found = item;
        }
        if (!found) break;
        found->setExpanded(true);
        scrollToItem(found);
        // Even a quiet selection writes the path setting, so the whole path has to be read before
        // this loop starts.
        selectQuietly(found);
        parent = found;
    }
}

// Makes the diagram's item when there is none, otherwise renews its text, then adds items for
// compounds that lack one. Repeated calls add no duplicates, because existing items are found
// through their records. Items are not removed here.
void CSimTree::OnUpdate(int hint) {
    // This hint just moves the selection to the first top-level item, quietly, so no compound is
    // entered.
    if (hint == 1) {
        if (topLevelItemCount() > 0) selectQuietly(topLevelItem(0));
        return;
    }
    setEnabled(true);
    Node *root = getRootCompound();
    CompoundRecord *record = treeRecordOf(root);
    if (!record) return;
    QTreeWidgetItem *diagramItem = compoundTreeItem(root);
    char base[DIAGRAM_NAME_SIZE] = {};
    getVariantOfBaseFile(base, nullptr);
    if (diagramItem) {
        diagramItem->setText(0, QString::fromLocal8Bit(base));
    } else {
        diagramItem = newItem(this, nullptr, QString::fromLocal8Bit(base));
        diagramItem->setData(0, CommandRole, 0);
        // This role, the live set and the record's handle belong together: compoundTreeItem
        // returns the item only when all three agree.
        diagramItem->setData(0, CompoundRole, QVariant::fromValue(quintptr(root)));
        liveCompoundItems().insert(diagramItem);
        record->treeItem = diagramItem;
    }
    List *members = compoundMembers(root);
    for (uint32_t i = 0; members && i < members->count; ++i)
        insertCompoundTreeItems(static_cast<Node *>(members->items[i]), this, diagramItem);
}

// Climbs from the item to the top level, putting each text in front: an item "Gain" under "Blocks"
// gives "Blocks::Gain". OnCreate splits at the same separator.
QString CSimTree::itemPath(const QTreeWidgetItem *item) {
    QString path;
    for (; item; item = item->parent())
        path = path.isEmpty() ? item->text(0) : item->text(0) + "::" + path;
    return path;
}

// The change signal arrives during setCurrentItem, so the flag covers it. Restoring the former
// value instead of false keeps an outer quiet section quiet.
void CSimTree::selectQuietly(QTreeWidgetItem *item) {
    bool was = quiet_;
    quiet_ = true;
    setCurrentItem(item);
    quiet_ = was;
}

void CSimTree::onSelectionChanged(QTreeWidgetItem *current) {
    dragArmed_ = false;
    if (!current) return;
    // Stored before the quiet test, so selections made by the program are remembered as well as
    // those of the user.
    if (profileWritesAllowed()) QSettings().setValue(kTreePathKey, itemPath(current));
    if (quiet_) return;
    int id = current->data(0, CommandRole).toInt();
    if (isTreeBlockCommand(id)) return;
    if (Node *compound = itemCompound(current)) enterCompound(compound);
}

void CSimTree::mousePressEvent(QMouseEvent *event) {
    // The base handler has to run first: it may change the current item, and onSelectionChanged
    // then clears dragArmed_, which is set below.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    pressPos_ = event->position().toPoint();
    QTreeWidgetItem *item = itemAt(pressPos_);
    dragArmed_ = item != nullptr;
    draggedBlockCommand = item ? item->data(0, CommandRole).toInt() : 0;
}

void CSimTree::mouseReleaseEvent(QMouseEvent *event) {
    dragArmed_ = false;
    QTreeWidget::mouseReleaseEvent(event);
}

void CSimTree::mouseMoveEvent(QMouseEvent *event) {
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
    // down begins a drag, while 5 and 4 does not.
    if (!dragArmed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    // Disarmed before the drag runs, so that later moves with the button still down cannot start a
    // second one.
    dragArmed_ = false;
    // Looks up the item at the press position, as the pointer may be over a neighbour by now. The
    // call returns when the drag is over, so draggedBlockCommand keeps its value throughout.
    startBlockDrag(itemAt(pressPos_));
    draggedBlockCommand = 0;
}

// Null means there is nothing to drag: no item, a heading, a compound or a greyed command.
QMimeData *CSimTree::dragData(const QTreeWidgetItem *item) const {
    int id = item ? item->data(0, CommandRole).toInt() : 0;
    if (!isTreeBlockCommand(id) || commandGreyed(id)) return nullptr;
    return makeBlockCommandMime(id);
}

void CSimTree::startBlockDrag(const QTreeWidgetItem *item) {
    QMimeData *data = dragData(item);
    if (!data) return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt disposes of the drag object itself, so neither
    // is deleted here.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

void CSimTree::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QTreeWidgetItem *item = currentItem();
        int id = item ? item->data(0, CommandRole).toInt() : 0;
        // A key cannot carry a drag: the view gets the block for placing.
        if (isTreeBlockCommand(id) && !commandGreyed(id)) {
            if (CMainFrame *frame = getMainFrame()) frame->OnCommand(id);
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

// Prints the compounds as an indented list, each before its members, and returns the page count,
// or 0 when painting cannot begin. It recurses once per nesting level.
int CSimTree::printCompoundTree(QPrinter &printer) {
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    QFont font("Liberation Sans");
    font.setPointSizeF(8);
    painter.setFont(font);
    // Measured for the printer, so that widths and heights are in the same pixels as the page
    // rectangle below.
    QFontMetrics metrics(font, &printer);
    int charWidth = std::max(1, metrics.averageCharWidth());
    int lineHeight = std::max(1, metrics.height() + metrics.leading());
    int pageHeight = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    // Line n has its baseline at n line heights, so one line is held back for what hangs below the
    // last baseline. A page of 3000 with lines of 40 gives 75 - 1 = 74 lines.
    int linesPerPage = std::max(1, pageHeight / lineHeight - 1);
    int pages = 1, line = 0, depth = 0;
    std::function<void(Node *)> print = [&](Node *block) {
        Node *compound = compoundOf(block);
        List *members = compound ? compoundMembers(compound) : nullptr;
        if (!members) return;
        ++depth;
        if (++line > linesPerPage) {
            printer.newPage();
            ++pages;
            line = 1;
        }
        // A nameless compound still takes a blank line and a level of indentation here, whereas
        // the tree gives it no item.
        QString name = block->name ? QString::fromLocal8Bit(block->name) : QString();
        painter.drawText(charWidth * depth, lineHeight * line, name);
        for (uint32_t i = 0; i < members->count; ++i)
            print(static_cast<Node *>(members->items[i]));
        --depth;
    };
    print(getRootCompound());
    painter.end();
    return pages;
}

void CSimTree::OnFilePrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // printCompoundTree prints the whole tree to the chosen printer and knows no selection or page
    // range, so those choices are switched off.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted) return;
    printCompoundTree(printer);
}

// Walks the compounds with a stack of its own: a nesting of any depth
// leaves the thread's stack alone. New items are linked outside the tree
// and joined to it at the end, so a deep nesting changes the view's model
// once per item already there, not once per new item.
void insertCompoundTreeItems(Node *block, CSimTree *tree, QTreeWidgetItem *parent) {
    if (!tree) return;
    // A block still to be visited and the item its own item goes under, null for the top level.
    // underIsNew marks an item made in this call and not yet in the tree.
    struct Pending {
        Node *block;
        QTreeWidgetItem *under;
        bool underIsNew;
    };
    std::vector<Pending> pending{{block, parent, false}};
    std::vector<std::pair<QTreeWidgetItem *, QTreeWidgetItem *>> joins; // new item, tree item
    while (!pending.empty()) {
        Pending at = pending.back();
        pending.pop_back();
        Node *compound = compoundOf(at.block);
        List *members = compound ? compoundMembers(compound) : nullptr;
        // Blocks that are not compounds drop out here, so members can be pushed without looking at
        // their kind.
        if (!members) continue;
        QTreeWidgetItem *under = at.under;
        bool underIsNew = at.underIsNew;
        // An embedded diagram keeps its handle in the inner compound's record, while the item's
        // role names the embed block.
        CompoundRecord *record = treeRecordOf(at.block->kind == KIND_EMBED ? compound : at.block);
        // A nameless compound gets no item, but its members are still walked: with A holding a
        // nameless compound that holds B, B appears directly under A.
        if (at.block->name && *at.block->name && record) {
            if (!compoundTreeItem(at.block)) {
                QString name = QString::fromLocal8Bit(at.block->name).left(kNameCut);
                auto *item = new QTreeWidgetItem;
                item->setText(0, name);
                item->setData(0, CSimTree::CommandRole, 0);
                item->setData(0, CSimTree::CompoundRole, QVariant::fromValue(quintptr(at.block)));
                liveCompoundItems().insert(item);
                record->treeItem = item;
                // Adding to a new item leaves the view's model alone, as that item is still
                // outside the tree. Additions to existing items wait in joins.
                if (underIsNew)
                    under->addChild(item);
                else
                    joins.emplace_back(item, under);
                under = item;
                underIsNew = true;
            } else {
                under = static_cast<QTreeWidgetItem *>(record->treeItem);
                underIsNew = false;
            }
        }
        // Last pushed, first walked: the members keep their order.
        for (uint32_t i = members->count; i-- > 0;)
            pending.push_back({static_cast<Node *>(members->items[i]), under, underIsNew});
    }
    // Joined in the order they were found, so siblings keep the order of the member list.
    for (auto &[item, under] : joins) {
        if (under)
            under->addChild(item);
        else
            tree->addTopLevelItem(item);
    }
}

// Returns the item made for this very block, or null. It also tidies up: a handle that fails the
// checks is forgotten, so that a new item can be made.
QTreeWidgetItem *compoundTreeItem(const Node *block) {
    if (!block) return nullptr;
    const Node *compound = block->kind == KIND_EMBED ? embeddedRoot(block) : block;
    CompoundRecord *record = treeRecordOf(compound);
    if (!record || !record->treeItem) return nullptr;
    auto *item = static_cast<QTreeWidgetItem *>(record->treeItem);
    // Membership is tested first because a dead item must not be read. The second test is needed
    // since a new item, made for another block, may occupy the address of a deleted one.
    if (!liveCompoundItems().count(item) || itemCompound(item) != block) {
        record->treeItem = nullptr;
        return nullptr;
    }
    return item;
}

// Only the block's own handle: its members may already be freed when a whole
// diagram goes, and a nested compound's handle is checked against the live
// items before it is used (compoundTreeItem).
void clearCompoundTreeItems(Node *block) {
    if (CompoundRecord *record = treeRecordOf(compoundOf(block))) record->treeItem = nullptr;
}

void treeAddCompound(Node *block) {
    CSimTree *tree = activeTree();
    if (!tree || !block) return;
    Node *parent = block->parent;
    if (parent && parent->kind == KIND_EMBED) parent = parent->parent;
    if (!parent) parent = getRootCompound();
    // The nearest enclosing compound that has an item (a nameless one has none).
    QTreeWidgetItem *under = nullptr;
    for (Node *p = parent; p && !under; p = p->parent)
        under = compoundTreeItem(p);
    // With no item found up to the top, for instance before OnUpdate has made the diagram's item,
    // nothing is added; a later OnUpdate picks the compound up.
    if (!under) return;
    insertCompoundTreeItems(block, tree, under);
}

void treeRemoveCompound(Node *block) {
    // Fetched before the handle is cleared, because the lookup goes through that handle. The items
    // of nested compounds go with this one, and their records' handles are then refused as no
    // longer live.
    QTreeWidgetItem *item = compoundTreeItem(block);
    clearCompoundTreeItems(block);
    deleteItem(item);
}

void treeSelectCompound(Node *block) {
    CSimTree *tree = activeTree();
    QTreeWidgetItem *item = compoundTreeItem(block);
    // The item may belong to the tree of another frame, which is left as it is. The selection
    // below is quiet, so it does not enter the compound in turn.
    if (!tree || !item || item->treeWidget() != tree) return;
    tree->selectQuietly(item);
}

void treeRenameCompound(Node *compound) {
    QTreeWidgetItem *item = compoundTreeItem(compound);
    if (!item) return;
    // An empty or missing name leaves the old text in place.
    if (compound->name && *compound->name)
        item->setText(0, QString::fromLocal8Bit(compound->name).left(kNameCut));
}

void treeClear() {
    CSimTree *tree = activeTree();
    if (!tree) return;
    // Only the diagram's items go: the block menus stay.
    if (QTreeWidgetItem *item = compoundTreeItem(getRootCompound())) deleteItem(item);
    // Done after the lookup, which needs the handle. With it cleared, the next OnUpdate makes a
    // new diagram item.
    clearCompoundTreeItems(getRootCompound());
}

void treeUpdate() {
    if (CSimTree *tree = activeTree()) tree->OnUpdate(0);
}
