/*
 * Builds the conversion pop-ups from the table of built-in block types and the plug-ins' menu
 * trees, and returns the command id picked. Both track functions go through track, which gathers
 * the category's rows, lets fill turn them into actions and hands the menu to execMenu.
 * conversionMenuOf tells beforehand which of the two pop-ups fits a block.
 */
#include "tarnis32/app/conversion_menus.h"

#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/node.h"

#include <QAction>
#include <QMenu>
#include <QPoint>

#include <cstring>
#include <memory>

namespace {

// While empty, the menu is shown to the user; once set, it answers in the user's place.
ConversionMenuRunner runner;

int execMenu(QMenu *menu, const QPoint &at) {
    if (runner) return runner(menu, at);
    QAction *chosen = menu->exec(at);
    // Closing the menu without a choice gives a null action, hence 0.
    return chosen ? chosen->data().toInt() : 0;
}

// Compares without the mnemonic marks, so "c&ase" matches "case".
bool sameText(const std::string &a, const char *b) {
    std::string plain;
    for (char c : a)
        if (c != '&') plain += c;
    return plain == b;
}

void fill(QMenu *menu, const MenuItem *popup, std::initializer_list<const char *> greyed) {
    for (const auto &item : popup->items) {
        if (item->flags & MENU_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        if (item->flags & MENU_POPUP) {
            // Submenus are filled the same way, so a name in greyed is greyed at each depth.
            fill(menu->addMenu(QString::fromStdString(item->text)), item.get(), greyed);
            continue;
        }
        QAction *action = menu->addAction(QString::fromStdString(item->text));
        action->setData(item->id);
        bool grey = (item->flags & MENU_GRAYED) != 0;
        for (const char *name : greyed)
            grey = grey || sameText(item->text, name);
        action->setEnabled(!grey);
    }
}

// The built-in types of the Blocks menu's category, then what plug-ins
// added to it.
int track(const char *category, const MenuItem *plugins, std::initializer_list<const char *> greyed,
          const QPoint &at) {
    MenuItem popup;
    NodeGenInfo *rows = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        if (!isCategoryRow(&rows[i]) || !rows[i].name || std::strcmp(rows[i].name, category) != 0)
            continue;
        // The category's blocks are the rows right after its heading, up to the first row of
        // another sort.
        for (int j = i + 1; j < BUILTIN_TYPE_ROWS && isBlockTypeRow(&rows[j]); ++j) {
            auto item = std::make_unique<MenuItem>();
            item->text = rows[j].name;
            // The id counts from the start of the whole table, not of the category: row 12 gets
            // BUILTIN_TYPE_FIRST_ID + 12.
            item->id = BUILTIN_TYPE_FIRST_ID + j;
            popup.items.push_back(std::move(item));
        }
        break;
    }
    // The actions hold their own copies of text and id, so popup need not outlive the menu.
    std::unique_ptr<QMenu> menu(makeConversionMenu(&popup, greyed));
    if (plugins && !plugins->items.empty()) {
        menu->addSeparator();
        fill(menu.get(), plugins, greyed);
    }
    if (menu->actions().isEmpty()) return 0;
    return execMenu(menu.get(), at);
}

} // namespace

// The caller owns the menu, which has no parent; a null popup gives an empty one.
QMenu *makeConversionMenu(const MenuItem *popup, std::initializer_list<const char *> greyed) {
    auto *menu = new QMenu;
    if (popup) fill(menu, popup, greyed);
    return menu;
}

// "case" and "not" cannot stand in for a block with two inputs.
int trackBooleanMenu(const QPoint &globalPoint) {
    return track("Boolean", getBooleanMenu(), {"case", "not"}, globalPoint);
}

int trackSignalProducerMenu(const QPoint &globalPoint) {
    return track("Signal Producer", getSignalProducerMenu(), {}, globalPoint);
}

int conversionMenuOf(const Node *node) {
    if (!node) return 0;
    switch (node->kind) {
    case 19:
    case 20:
        return 1;
    case 7:
    case 61:
    case 74:
    case 110:
    case 112:
    case 113:
    case 114:
        return 2;
    case 65:
        // This kind counts as a source only while it has no inputs.
        return node->inputs.count == 0 ? 2 : 0;
    default:
        return node->kind >= 33 && node->kind <= 39 ? 2 : 0;
    }
}

void setConversionMenuRunner(ConversionMenuRunner r) {
    runner = std::move(r);
}
