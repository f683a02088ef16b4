// "World 3D Properties": the world3D block's world file and the fields its
// inputs drive, chosen from the world's node tree; on OK the block's inputs
// are re-arranged so that existing wires follow their fields.
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/world3d_dialog.h"

#include "platform/core/dynamic_library.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <algorithm>
#include <string>
#include <vector>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 9;
enum : int {
    kFileEdit = 1589,
    kBrowse = 1814,
    kReset = 1815,
    kTree = 1816,
    kLoad = 1818,
    kMap = 1819,
    kUnmap = 1820,
    kList = 1821,
    kDown = 1822,
    kUp = 1823,
    kShow = 1824,
};
// Tree images: a field that can be mapped, one that cannot, a mapped one.
constexpr int kImageMappable = 0, kImageMapped = 2;
// Shown when the library lacks GetParam or the world object has no tree builder.
constexpr const char *kBadVersion = "Bad version of scenix.so";

DlgTemplate worldTemplate() {
    DlgTemplate t;
    t.number = 519;
    t.caption = "World 3D Properties";
    t.cx = 340;
    t.cy = 212;
    t.controls = {
        {-1, ControlClass::Static, "Source File:", 8, 9, 46, 10},
        {kFileEdit, ControlClass::Edit, "", 56, 7, 196, 13},
        {kBrowse, ControlClass::Button, " ... ", 256, 7, 20, 13},
        {kLoad, ControlClass::Button, "Load", 280, 7, 52, 13},
        {kReset, ControlClass::Button, "Reset", 280, 23, 52, 13},
        {-1, ControlClass::Static, "Virtual World Tree:", 8, 28, 150, 10},
        {kTree, ControlClass::Tree, "", 8, 40, 156, 146},
        {kMap, ControlClass::Button, "-->", 170, 64, 26, 14},
        {kShow, ControlClass::Button, ". <--", 170, 84, 26, 14},
        {kUnmap, ControlClass::Button, "# <-", 170, 104, 26, 14},
        {kUp, ControlClass::Button, "^", 170, 132, 26, 14},
        {kDown, ControlClass::Button, "v", 170, 152, 26, 14},
        {-1, ControlClass::Static, "Block Input Wires:", 202, 40, 130, 10},
        {kList, ControlClass::ListBox, "", 202, 52, 130, 134},
    };
    // The buttons are placed from the right edge: at a width of 340, OK starts at 166, Cancel at
    // 222 and Help at 278. A change of width moves all three together.
    t.controls.push_back({IDOK, ControlClass::Button, "OK", t.cx - 174, 192, 50, 14, tn::ui::CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", t.cx - 118, 192, 50, 14});
    t.controls.push_back({kHelp, ControlClass::Button, "Help", t.cx - 62, 192, 50, 14});
    return t;
}

const bool templateRegistered = tn::ui::registerDialogTemplate(worldTemplate());

// The item belongs to the present contents of the tree. Resetting the tree makes it stale, so
// loadAndFill clears the entries in the same step.
struct Entry {
    std::string path;
    void *item; // its field's tree item
};

// The dialog's working state, held on the stack of editWorld3DProperties and reached through the
// dialog's user data. File name and mapping are copies, so Cancel leaves those of the world object
// alone; the scene, however, is loaded into the world object itself.
struct WorldWork {
    CWorldObject *world;
    std::string file;            // what the edit shows
    std::string mapping;         // the entries the next fill lists
    std::string openedMapping;   // what Reset restores
    std::vector<Entry> entries;  // the list, in input order
    int count = 0;               // entries given back on OK
    DlgHandle *dialog = nullptr;
};

bool ask(const char *question) {
    return appServices().messageBox(question, getProductName(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Looks the function up on first use and keeps it in the world object. The result is null without
// a library or without the symbol, so callers must test it.
GetParamFn getParamOf(CWorldObject *world) {
    if (!world->getParam && world->library)
        world->getParam = reinterpret_cast<GetParamFn>(findDynamicSymbol(world->library, "GetParam"));
    return world->getParam;
}

// 0 when the scene held was read from the edit's file as it is now.
int otherFile(WorldWork &w) {
    GetParamFn getParam = getParamOf(w.world);
    if (!getParam || !w.world->scene) return 1;
    std::string path = expandPathMacros(w.file.c_str());
    // Starts at 1 so that a call which writes no answer counts as a different file, the same
    // result as having no scene or no GetParam.
    int other = 1;
    getParam(3, const_cast<char *>(path.c_str()), w.world->scene, &other);
    return other;
}

void showList(WorldWork &w, int select) {
    DlgHandle &d = *w.dialog;
    d.comboReset(kList);
    for (const Entry &e : w.entries) d.comboAdd(kList, e.path);
    // A selection of -1 means none, and an index past the end becomes -1 too. The cast matters:
    // compared with the unsigned size, -1 would count as a huge number.
    d.comboSetSelection(kList, select < int(w.entries.size()) ? select : -1);
}

// Has to run after each change of file name, tree or list. Map needs an unmapped, mappable field;
// Up is off for the first entry and Down for the last, so with three entries Down works for
// indexes 0 and 1.
void updateButtons(WorldWork &w) {
    DlgHandle &d = *w.dialog;
    int selected = d.comboSelection(kList), count = int(w.entries.size());
    d.enableItem(kLoad, !d.itemText(kFileEdit).empty());
    d.enableItem(kMap, d.treeItemImage(kTree, d.treeSelection(kTree)) == kImageMappable);
    d.enableItem(kUnmap, selected >= 0);
    d.enableItem(kShow, selected >= 0);
    d.enableItem(kUp, selected > 0);
    d.enableItem(kDown, selected >= 0 && selected < count - 1);
}

// Callback through which the world's tree builder adds its nodes; user is the WorldWork given in
// the TreeSink. The data pointer is stored with the item, and mapSelected later hands it back to
// GetParam to obtain the field's path.
TreeItem insertTreeItem(void *user, TreeItem parent, const char *text, int image, void *data) {
    auto *w = static_cast<WorldWork *>(user);
    return w->dialog->treeInsert(kTree, parent, text ? text : "", image, data);
}

// The world's tree, its mapped fields marked, and the list of the mapping's
// entries whose fields still exist.
void fill(WorldWork &w) {
    CWorldObject *world = w.world;
    GetParamFn getParam = getParamOf(world);
    if (!world->buildTree || !getParam) {
        winMsg(kBadVersion);
        return;
    }
    appServices().setWaitCursor(true);
    std::vector<std::string> texts = splitMapping(w.mapping);
    std::vector<ScenixNameFilter> filter(texts.size());
    // The records borrow the character pointers of texts, so texts must stay unchanged until the
    // filter is withdrawn after the tree is built.
    for (size_t i = 0; i < texts.size(); ++i)
        filter[i] = {0, texts[i].c_str(), int(texts[i].size()), 0, nullptr};
    // The filter has to be in place before buildTree, since the tree items are written into its
    // records during the build. The last argument carries the record count in pointer form.
    getParam(2, const_cast<char *>(w.mapping.c_str()), filter.data(), reinterpret_cast<void *>(intptr_t(filter.size())));
    TreeSink sink{&w, insertTreeItem};
    world->buildTree(&sink, world->scene);
    getParam(2, nullptr, nullptr, nullptr); // the library keeps no pointer into our records
    w.entries.clear();
    // A record whose tree item is still null matched no field, and its path is dropped. The others
    // keep their order: "a;b;c;" with b gone lists a and c.
    for (size_t i = 0; i < texts.size(); ++i)
        if (filter[i].treeItem) w.entries.push_back({texts[i], filter[i].treeItem});
    showList(w, -1);
    appServices().setWaitCursor(false);
}

// Loads the edit's file into the world object and fills the dialog.
void loadAndFill(WorldWork &w) {
    w.dialog->treeReset(kTree);
    w.entries.clear();
    showList(w, -1);
    std::string kept = w.world->worldFile;
    // loadScene works from the object's own file name, so the edit's name is lent to it for the
    // call and the former one put back. The new name is stored for good only after OK. If loading
    // fails, tree and list stay empty.
    w.world->worldFile = w.file;
    bool loaded = w.world->loadScene();
    w.world->worldFile = kept;
    if (loaded) fill(w);
}

// Adds the selected field at the end of the list, making it the last input, and selects it. Fields
// that are not mappable or already mapped are ignored.
void mapSelected(WorldWork &w) {
    DlgHandle &d = *w.dialog;
    void *item = d.treeSelection(kTree);
    GetParamFn getParam = getParamOf(w.world);
    if (!item || d.treeItemImage(kTree, item) != kImageMappable || !getParam) return;
    d.treeSetItemImage(kTree, item, kImageMapped);
    // The zero-filled buffer is one byte longer than the 1023 passed as the limit, so the path
    // stays terminated even at full length.
    char path[1024] = {};
    getParam(0, d.treeItemData(kTree, item), path, reinterpret_cast<void *>(intptr_t(1023)));
    for (const Entry &e : w.entries)
        if (e.path == path) return; // mapped once only
    w.entries.push_back({path, item});
    showList(w, int(w.entries.size()) - 1);
}

intptr_t worldDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // Messages arriving before WM_INITDIALOG find no user data and return 0 below.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *w = reinterpret_cast<WorldWork *>(d->userData());
    if (!w) return 0;
    w->dialog = d;
    switch (message) {
    case WM_INITDIALOG:
        d->setItemText(kFileEdit, w->file);
        if (w->world->loadLibrary() && !getParamOf(w->world)) winMsg(kBadVersion);
        if (!w->file.empty()) loadAndFill(*w);
        updateButtons(*w);
        return 0;
    case WM_COMMAND: {
        int id = TN_LOWORD(wParam), code = TN_HIWORD(wParam);
        int selected = d->comboSelection(kList);
        switch (id) {
        case kFileEdit:
            // Keeps the working name in step with each edit, so that otherFile compares the scene
            // with what is shown. The comma puts both actions under the if.
            if (code == EN_CHANGE) w->file = d->itemText(kFileEdit), updateButtons(*w);
            return 1;
        case kTree:
        case kList: updateButtons(*w); return 1;
        // Browse changes the name alone; the tree and list still belong to the former scene until
        // Load is pressed.
        case kBrowse:
            if (openFileDlg(0, nullptr, "VRML97 Files (*.wrl)|*.wrl|All Files (*.*)|*.*||", "wrl", "Open", 0,
                            OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, w->file.c_str())) {
                w->file = getFileDlgPath();
                d->setItemText(kFileEdit, w->file);
            }
            break;
        case kLoad:
            if (w->file.empty()) break;
            // The tests run left to right: the question comes up only when the file is the one
            // already loaded and the list has entries. Clearing the mapping first makes the fill
            // start with an empty list.
            if (otherFile(*w) != 0 || w->entries.empty() ||
                ask("Reloading a file will erase all input wires.\nContinue?")) {
                w->mapping.clear();
                loadAndFill(*w);
            }
            break;
        case kReset:
            // With a different name in the edit and a scene loaded, Reset offers to load the new
            // file without any mapping, and No changes nothing. Otherwise it reloads the file with
            // the mapping the dialog opened with.
            if (otherFile(*w) != 0 && w->world->scene) {
                if (ask("VRML file name has been changed.\nDo you want to load the new file?")) {
                    w->mapping.clear();
                    loadAndFill(*w);
                }
            } else if (!w->file.empty()) {
                w->mapping = w->openedMapping;
                loadAndFill(*w);
            }
            break;
        case kMap: mapSelected(*w); break;
        case kUnmap:
            if (selected < 0 || selected >= int(w->entries.size())) break;
            // The mappable image lets the field be mapped again, as mapSelected tests for it.
            d->treeSetItemImage(kTree, w->entries[size_t(selected)].item, kImageMappable);
            w->entries.erase(w->entries.begin() + selected);
            // The selection stays at the same index, or moves to the new last entry: removing
            // index 2 of three selects 1, and removing the sole entry selects none.
            showList(*w, std::min(selected, int(w->entries.size()) - 1));
            break;
        case kUp:
        case kDown: {
            int to = selected + (id == kUp ? -1 : 1);
            if (selected < 0 || to < 0 || to >= int(w->entries.size())) break;
            std::swap(w->entries[size_t(selected)], w->entries[size_t(to)]);
            showList(*w, to);
            break;
        }
        case kShow:
            if (selected >= 0 && selected < int(w->entries.size()))
                d->treeSelect(kTree, w->entries[size_t(selected)].item);
            break;
        case IDOK:
            w->file = d->itemText(kFileEdit);
            if (otherFile(*w) != 0 && !w->entries.empty() &&
                !ask("VRML file name has been changed. All input wires will be removed.\nContinue?"))
                return 1; // the dialog stays open
            w->mapping.clear();
            // Each path is followed by a semicolon, the last one too, so entries a and b give
            // "a;b;". The list order becomes the input order.
            for (const Entry &e : w->entries) w->mapping += e.path + ";";
            w->count = int(w->entries.size());
            d->end(IDOK);
            return 1;
        default: return blockDialogTail(*d, message, wParam, node, kHelp);
        }
        // Reached by the commands that leave the switch with break, since they may have changed
        // the list or the selection.
        updateButtons(*w);
        return 1;
    }
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

bool holds(const std::vector<std::string> &list, const std::string &path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

int indexIn(const std::vector<std::string> &list, const std::string &path) {
    auto at = std::find(list.begin(), list.end(), path);
    return at == list.end() ? -1 : int(at - list.begin());
}

} // namespace

// Expects world->mapping to hold the new mapping already, while oldMapping tells what the present
// inputs stand for. An input whose connector survives keeps its wire. The local list mirrors the
// block's inputs: every connector removed or inserted needs the same step in the list, where
// connector numbers start at 1 and list indexes at 0.
void rearrangeWorld3DInputs(Node *block, int m, const std::string &oldMapping) {
    CWorldObject *world = world3DObject(block);
    if (!world || m <= 0) return;
    std::vector<std::string> wanted = splitMapping(world->mapping);
    wanted.resize(size_t(m));
    if (block->inputs.count == 0) {
        for (int i = 1; i <= m; ++i) insertConnectorAt(block, i, 1);
        applyWorld3DInputTypes(block);
        return;
    }
    // The paths the inputs stand for now, in input order.
    std::vector<std::string> list = splitMapping(oldMapping);
    // Makes the list as long as the real number of inputs; inputs beyond the old mapping get an
    // empty path.
    list.resize(block->inputs.count);
    // Goes from last to first so that a removal does not shift the inputs still to be checked.
    for (int i = int(list.size()); i >= 1; --i)
        if (!holds(wanted, list[size_t(i - 1)])) {
            removeWart(block, i, 1);
            list.erase(list.begin() + (i - 1));
        }
    // Ascending order puts each new input at its final number as far as the list allows: with a,
    // b, c wanted and a, c present, b is inserted as input 2.
    for (int i = 0; i < m; ++i)
        if (!holds(list, wanted[size_t(i)])) {
            insertConnectorAt(block, i + 1, 1);
            list.insert(list.begin() + std::min(i, int(list.size())), wanted[size_t(i)]);
        }
    // An input standing later than its field's place moves up, new.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i <= int(list.size()); ++i) {
            int k = indexIn(wanted, list[size_t(i - 1)]);
            if (k < 0 || k + 1 >= i) continue;
            removeWart(block, i, 1);
            insertConnectorAt(block, k + 1, 1);
            // Copied by value, because erasing the element would leave a reference to it dangling.
            std::string path = list[size_t(i - 1)];
            list.erase(list.begin() + (i - 1));
            list.insert(list.begin() + k, path);
            changed = true;
        }
    }
    applyWorld3DInputTypes(block);
}

// Runs the dialog on copies and carries the result over to the world and the block on OK. Returns
// 1 after OK, and 0 after anything else or when the block has no world object.
int editWorld3DProperties(Node *node, int) {
    (void)templateRegistered;
    CWorldObject *world = world3DObject(node);
    if (!world) return 0;
    WorldWork w{world, world->worldFile, world->mapping, world->mapping, {}, 0, nullptr};
    int result = int(runBlockDialog("#519", worldDlg, reinterpret_cast<intptr_t>(&w)));
    if (result == IDOK) {
        world->worldFile = w.file;
        int m = w.count;
        if (m > 0) {
            // Kept before the mapping is overwritten, since the rearranging needs both the old and
            // the new one.
            std::string oldMapping = world->mapping;
            world->mapping = w.mapping;
            // The count returned here replaces the number of list entries. If it is 0 or less, the
            // mapping is cleared and the block loses its inputs, keeping one output.
            m = world->buildBindings(m);
            if (m > 0) {
                rearrangeWorld3DInputs(node, m, oldMapping);
            } else {
                world->mapping.clear();
                setConnectorCounts(node, 0, 1);
            }
        } else {
            world->mapping.clear();
            if (node->inputs.count > 0) setConnectorCounts(node, 0, 1);
        }
    }
    // Applies after Cancel as well: a block left without a world file gives up the library or
    // scene that opening the dialog may have loaded.
    if (world->worldFile.empty() && (world->library || world->scene)) {
        appServices().setWaitCursor(true);
        world->ReleaseDeviceObjects();
        appServices().setWaitCursor(false);
    }
    return result == IDOK ? 1 : 0;
}
