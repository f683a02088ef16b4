// The dialogs of user DLL blocks (type code 75, also every add-on block): the
// plug-in's own set-up, the default parameter dialog built from the labels
// the plug-in gives, and "DLL Properties" naming the library and function.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 3;
enum : int {
    ID_LIBRARY = 101,
    ID_FUNCTION = 103,
    ID_SELECT = 1221,
    ID_LABEL0 = 270,
    ID_EDIT0 = 1000,
    kMaxFields = 30,
    kLibraryLimit = 256,
    kTextFieldLimit = 255,
};

// Labels 270 up and edits 1000 up, in columns of six.
DlgTemplate paramTemplate(const char *name, const char *caption, int fields) {
    DlgTemplate t;
    t.name = name;
    t.caption = caption;
    // Thirty fields give 5 columns of 6 rows, 792 wide and 132 high; three fields give one column
    // of 3 rows, held at the least width of 200.
    int columns = (fields + 5) / 6, rows = std::min(fields, 6);
    t.cx = std::max(200, 12 + columns * 156);
    t.cy = 36 + rows * 16;
    for (int i = 0; i < fields; ++i) {
        // Fields run down a column before starting the next: field index 7 is in column 1, row 1,
        // at x 164 and y 26.
        int x = 8 + (i / 6) * 156, y = 10 + (i % 6) * 16;
        t.controls.push_back({ID_LABEL0 + i, ControlClass::Static, "", x, y + 2, 78, 10});
        t.controls.push_back({ID_EDIT0 + i, ControlClass::Edit, "", x + 80, y, 66, 13});
    }
    tn::ui::addOkCancelHelp(t, 8, 16 + rows * 16, kHelp);
    return t;
}

DlgTemplate userFuncTemplate() {
    DlgTemplate t;
    t.name = "USER_FUNC";
    t.caption = "DLL Properties";
    t.cx = 240;
    t.cy = 74;
    t.controls = {
        {-1, ControlClass::Static, "&DLL File:", 8, 10, 60, 10},
        {ID_LIBRARY, ControlClass::Edit, "", 70, 8, 120, 13},
        {ID_SELECT, ControlClass::Button, "Select...", 194, 7, 40, 14},
        {-1, ControlClass::Static, "&Base Function:", 8, 28, 60, 10},
        {ID_FUNCTION, ControlClass::Edit, "", 70, 26, 120, 13},
    };
    tn::ui::addOkCancelHelp(t, 8, 52, kHelp);
    return t;
}

const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(paramTemplate("NodeParam", "Change Parameters", 3)),
     tn::ui::registerDialogTemplate(paramTemplate("Node6Param", "Set User Block Parameters", 6)),
     tn::ui::registerDialogTemplate(paramTemplate("Node30Param", "Set User Block Parameters", 30)),
     tn::ui::registerDialogTemplate(userFuncTemplate()), true);

// What the default dialog works on while it is open.
struct ParamWork {
    Node *node = nullptr;
    std::string labels; // "label;label;..."
    const char *layout = nullptr;
};
// The dialog procedure gets its block from here and not through lParam. openDllParamDialog fills
// it before the dialog runs and clears it afterwards, so it serves one open dialog at a time.
ParamWork paramWork;

// The kind is tested before the cast, because typeRecord has another type in other kinds of block.
// Callers must expect null.
PluginBlockRecord *pluginOf(Node *node) {
    return node && node->kind == KIND_USER_DLL ? static_cast<PluginBlockRecord *>(node->typeRecord)
                                               : nullptr;
}

// Returns the label at index, counted from 0: in "Gain;Offset;Name" index 1 starts at 5 and gives
// "Offset". An index past the last label gives an empty string. For the last label find returns
// npos, and the huge length that results makes substr take the rest.
std::string fieldOf(const std::string &labels, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t next = labels.find(';', start);
        if (next == std::string::npos) return "";
        start = next + 1;
    }
    return labels.substr(start, labels.find(';', start) - start);
}

// The word counts anywhere and in either case, so "File Name" and "Filename" both match. Such a
// label marks its parameter slot as text and not as a number, both when the dialog is filled and
// when it is stored.
bool mentionsName(std::string label) {
    for (char &c : label)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return label.find("name") != std::string::npos;
}

std::string number15(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// Bytes of one element of a layout letter (0: not a layout letter).
size_t elementBytes(int letter) {
    switch (letter) {
    case 'F': case 's': case 'M': return 8;
    case 'I': case 'i': case 'f': return 4;
    case 'j': return 2;
    case 'b': case 'c': return 1;
    default: return 0;
    }
}

// Rounds up to the next multiple of size: 5 with size 8 gives 8, and 8 stays 8.
size_t alignUp(size_t offset, size_t size) { return size > 1 ? (offset + size - 1) / size * size : offset; }

// Every offset of the walk stays inside the record (bytes).
bool fits(size_t offset, size_t bytes, size_t recordBytes) { return offset + bytes <= recordBytes; }

} // namespace

// Walks the layout letters and the record side by side, keeping an offset and the id of the next
// edit. Each field is first aligned to its own size, so a byte at 0 followed by a double puts the
// double at 8. Numbers and 's' strings use one edit for each element, while a 'c' or 'M' run uses
// one edit for the whole run. A nonzero toDialog fills the edits, zero stores them. The walk ends
// at the first field that would pass recordBytes; the fields before it have been exchanged by
// then.
void exchangeDllParamFields(DlgHandle &d, const char *layout, void *record, size_t recordBytes,
                            int toDialog) {
    if (!layout || !record) return;
    // parseLayoutCount takes a pointer to a writable char pointer, so the walk runs over a copy
    // and not over the caller's constant text.
    std::string copy = layout;
    char *base = static_cast<char *>(record);
    size_t offset = 0;
    int id = ID_EDIT0;
    for (char *p = copy.data(); *p; ++p) {
        int letter = *p;
        size_t size = elementBytes(letter);
        // Characters that are not layout letters use up neither an edit nor any bytes of the
        // record.
        if (!size) continue;
        int n = parseLayoutCount(&p);
        if (letter == 'M' && p[1]) ++p; // the element type
        int element = letter == 'M' ? *p : 0;
        switch (letter) {
        case 's':
            for (int i = 0; i < n; ++i, ++id) {
                offset = alignUp(offset, 8);
                if (!fits(offset, 8, recordBytes)) return;
                char *text = nullptr;
                // The record holds a pointer to the text here, not the text itself. It is copied
                // out by bytes, as the record is handled as plain char storage.
                std::memcpy(&text, base + offset, sizeof text);
                if (toDialog) {
                    if (text) d.setItemText(id, text);
                } else {
                    std::string typed = d.itemText(id).substr(0, kTextFieldLimit);
                    // The string is resized to fit up to 255 characters and the terminator. The
                    // pointer may change, so it is written back to the record; when no memory is
                    // given the record keeps the pointer it had.
                    char *grown = static_cast<char *>(grealloc(text, unsigned(typed.size() + 1)));
                    if (grown) {
                        std::memcpy(grown, typed.c_str(), typed.size() + 1);
                        std::memcpy(base + offset, &grown, sizeof grown);
                    }
                }
                offset += 8;
            }
            break;
        case 'c': {
            if (!fits(offset, size_t(n), recordBytes)) return;
            char *field = base + offset;
            if (toDialog) {
                // A field that is full to its last byte has no terminator, so the length is
                // bounded by n.
                d.setItemText(id, std::string(field, strnlen(field, size_t(n))));
            } else if (n > 0) {
                // One byte is kept for the terminator: a field of 8 takes at most 7 characters.
                // Clearing the whole field first supplies that zero and wipes the rest of a longer
                // old text.
                std::string typed = d.itemText(id).substr(0, size_t(n - 1));
                std::memset(field, 0, size_t(n));
                std::memcpy(field, typed.data(), typed.size());
            }
            offset += size_t(n);
            ++id;
            break;
        }
        case 'M': {
            offset = alignUp(offset, 8);
            if (!fits(offset, 8 * size_t(n), recordBytes)) return;
            // A matrix is only shown, by its first element, and only when its element type is 'F';
            // otherwise the edit reads 0. Storing skips it, yet the offset and id still move on,
            // so that later fields stay matched with their edits.
            if (toDialog) {
                MATRIX *m = nullptr;
                // With a count of 0 the bounds test above covers no bytes at all, so the pointer
                // must not be read.
                if (n > 0) std::memcpy(&m, base + offset, sizeof m);
                double first = element == 'F' && m && m->rows > 0 ? m->elements[0] : 0;
                d.setItemText(id, number15(first));
            }
            offset += 8 * size_t(n);
            ++id;
            break;
        }
        default:
            for (int i = 0; i < n; ++i, ++id) {
                offset = alignUp(offset, size);
                if (!fits(offset, size, recordBytes)) return;
                // The cursor is made afresh for each element, and the walk itself goes by offset
                // alone, so it does not matter how far the calls move the cursor.
                char *cursor = base + offset;
                if (toDialog) {
                    d.setItemText(id, number15(getLayoutField(letter, base, &cursor)));
                } else {
                    double v = getDlgItemDouble(d.window(), id);
                    setLayoutField(letter, base, &cursor, v);
                }
                offset += size;
            }
            break;
        }
    }
}

namespace {

// Gives the bytes that may be touched: the smaller of the size the plug-in declared and the size
// of the allocation. Declared 24 with 32 held gives 24, and a declared size of 0 leaves the
// allocation as the limit. Without parameters or a plug-in record the result is 0, which keeps
// every field out of reach.
size_t recordBytes(Node *node) {
    PluginBlockRecord *r = pluginOf(node);
    if (!node || !node->params || !r) return 0;
    size_t held = size_t(std::max(0, gsize(node->params)));
    size_t declared = size_t(std::max(0, int(r->paramSize)));
    return declared ? std::min(declared, held) : held;
}

// Counts one more than the semicolons: "A;B;C" gives 3, and an empty string still counts as one
// field.
int fieldCount(const std::string &labels) { return int(std::count(labels.begin(), labels.end(), ';')) + 1; }

// Sets up the caption, the labels and the edits in that order. The values come through the layout
// when the plug-in gives one, and otherwise from the record read as a row of 8-byte slots.
void initParamDialog(DlgHandle &d) {
    Node *node = paramWork.node;
    // The layout is kept in paramWork so that storing reads the edits by the same layout that
    // filled them.
    paramWork.layout = dllNodeHasEvent(node) ? getBlockLayout(node) : nullptr;
    const char *function = node->name ? getDllFunctionName(node->name) : nullptr;
    char caption[128];
    std::snprintf(caption, sizeof caption, "%s properties", function ? function : (node->name ? node->name : ""));
    d.setCaption(caption);
    int count = std::min(fieldCount(paramWork.labels), int(kMaxFields));
    for (int i = 0; i < count; ++i) {
        if (!d.hasItem(ID_LABEL0 + i)) break;
        d.setItemText(ID_LABEL0 + i, fieldOf(paramWork.labels, i) + ":");
    }
    size_t bytes = recordBytes(node);
    if (paramWork.layout) {
        exchangeDllParamFields(d, paramWork.layout, node->params, bytes, 1);
    } else {
        // Without a layout field i takes bytes 8i to 8i + 7, and only slots that lie wholly inside
        // the record are shown: 20 bytes give two fields. A label mentioning a name makes the slot
        // up to 8 characters of text, any other label a double.
        for (int i = 0; i < count && size_t(i + 1) * 8 <= bytes && d.hasItem(ID_EDIT0 + i); ++i) {
            const char *slot = reinterpret_cast<const char *>(node->params) + 8 * i;
            if (mentionsName(fieldOf(paramWork.labels, i)))
                d.setItemText(ID_EDIT0 + i, std::string(slot, strnlen(slot, 8)));
            else
                d.setItemText(ID_EDIT0 + i, number15(node->params[i]));
        }
    }
    // The templates come in fixed sizes, so the fields beyond the labels are hidden: four labels
    // in the six-field template hide the last two.
    for (int i = count; i < kMaxFields; ++i) {
        if (!d.hasItem(ID_LABEL0 + i) || !d.hasItem(ID_EDIT0 + i)) break;
        d.showItem(ID_LABEL0 + i, false);
        d.showItem(ID_EDIT0 + i, false);
    }
    d.setFocusItem(ID_EDIT0);
    d.selectAllText(ID_EDIT0);
}

// The counterpart of initParamDialog. It must choose between layout and slots, and between text
// and number, by the same tests, or a value would go back in another form than it was read.
void storeParamDialog(DlgHandle &d) {
    Node *node = paramWork.node;
    size_t bytes = recordBytes(node);
    if (paramWork.layout) {
        exchangeDllParamFields(d, paramWork.layout, node->params, bytes, 0);
        return;
    }
    int count = fieldCount(paramWork.labels);
    for (int i = 0; i < count && size_t(i + 1) * 8 <= bytes && d.hasItem(ID_EDIT0 + i); ++i) {
        char *slot = reinterpret_cast<char *>(node->params) + 8 * i;
        if (mentionsName(fieldOf(paramWork.labels, i))) {
            // Eight characters fill the slot and leave no terminator, which is why the filling
            // side reads it with strnlen. Shorter text is followed by zeros from the memset.
            std::string text = d.itemText(ID_EDIT0 + i).substr(0, 8);
            std::memset(slot, 0, 8);
            std::memcpy(slot, text.data(), text.size());
        } else {
            node->params[i] = getDlgItemDouble(d.window(), ID_EDIT0 + i);
        }
    }
}

} // namespace

// The record is written on OK only, while the edits still exist; the other commands go to the
// shared tail without a change to it.
extern "C" intptr_t changeDllParamDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d || !paramWork.node) return 0;
    switch (message) {
    case WM_INITDIALOG:
        initParamDialog(*d);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK:
            storeParamDialog(*d);
            d->end(IDOK);
            return 1;
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, paramWork.node, kHelp);
}

int openDllParamDialog(Node *node, const char *labels) {
    (void)templatesRegistered;
    if (!node || !labels) return 0;
    paramWork.node = node;
    // The labels are copied into a string of their own, so the dialog does not depend on the
    // plug-in's buffer while it is open.
    paramWork.labels = labels;
    int count = fieldCount(paramWork.labels);
    const char *name = count <= 3 ? "NodeParam" : count <= 6 ? "Node6Param" : count <= 12 ? "Node12Param" : "Node30Param";
    int result = int(runBlockDialog(name, changeDllParamDlg, 0));
    // Clearing the work drops the node pointer, and changeDllParamDlg ignores messages as long as
    // there is none.
    paramWork = ParamWork{};
    return result;
}

// The plug-in's set-up: its PC entry, else its Event function. 0 when it has
// neither; else 1 when the set-up was handled and accepted (the plug-in's
// own dialog counts as accepted), -1 when the default dialog was cancelled.
int runDllBlockSetup(Node *node) {
    PluginBlockRecord *r = pluginOf(node);
    if (!r) return 0;
    const char *labels = nullptr;
    using SetupFn = const char *(*)(void *params, intptr_t window);
    if (auto pc = reinterpret_cast<SetupFn>(getDllNodeProc(node, "PC", 0))) {
        // The PC entry is handed the parameter block, so a block that has none yet gets one before
        // the call.
        if (!node->params) allocDllNodeParams(node, 0);
        labels = pc(node->params, 0);
    } else if (dllNodeHasEvent(node)) {
        labels = reinterpret_cast<const char *>(
            callDllBlockEvent(node, WM_TNX_BLOCK_SETUP, intptr_t(node->id), reinterpret_cast<intptr_t>(node)));
    } else {
        return 0;
    }
    // No labels means that the plug-in has dealt with the set-up itself; labels ask for the
    // default dialog built from them.
    if (!labels) return 1;
    return openDllParamDialog(node, labels) == IDOK ? 1 : -1;
}

// Edits the block name as two parts, the library and the function, which are joined by a dot in
// the name itself. The node is the one getDlgNode gives, not one passed in lParam.
extern "C" intptr_t setDllDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    Node *node = getDlgNode();
    if (!d || !node) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        std::string name = node->name ? node->name : "";
        // The last dot divides the name, so a library may hold dots itself: "my.lib.gain" gives
        // "my.lib" and "gain". A name without a dot is all library.
        size_t dot = name.rfind('.');
        d->setItemText(ID_LIBRARY, dot == std::string::npos ? name : name.substr(0, dot));
        d->setItemText(ID_FUNCTION, dot == std::string::npos ? "" : name.substr(dot + 1));
        d->setFocusItem(ID_LIBRARY);
        d->selectAllText(ID_LIBRARY);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            std::string library = d->itemText(ID_LIBRARY).substr(0, kLibraryLimit);
            // The dot is added only when the typed library does not end in one, so "mylib" and
            // "mylib." both give "mylib.gain" with the function "gain".
            if (library.empty() || library.back() != '.') library += '.';
            // The block's picture is not this dialog's: it stays.
            setNodeName(node, (library + d->itemText(ID_FUNCTION)).c_str());
            d->end(IDOK);
            return 1;
        }
        case ID_SELECT:
            // The choice is put into the node's name at once, before OK, and then rewritten
            // relative to the diagram. userDllDialog puts the old name back when the dialog is
            // cancelled.
            if (browseNodeFile(window, node)) {
                std::string relative = makeDiagramRelativePath(node->name ? node->name : "");
                setNodeName(node, relative.c_str());
                d->setItemText(ID_LIBRARY, relative);
            }
            return 1;
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

namespace {

// Tries the plug-in's own set-up first for an add-on block, or when fromCommand is 0. An accepted
// or cancelled set-up ends here; only a plug-in without one goes on to "DLL Properties". A nonzero
// fromCommand on a block that is no add-on goes there directly.
int userDllDialog(Node *node, int fromCommand) {
    PluginBlockRecord *r = pluginOf(node);
    if (!r) return 0;
    // Requests of the plug-in during its dialog refer to this block.
    CurrentBlockScope current(node);
    bool addon = (r->flags & PLUGIN_FROM_MENU) != 0;
    if (addon || fromCommand == 0) {
        int setup = runDllBlockSetup(node);
        if (setup > 0) {
            refreshWartTypes(node);
            return IDOK;
        }
        if (setup < 0) return IDCANCEL;
    }
    // A copy of the text is needed, since Select... and OK both give the node a new name while the
    // dialog is open.
    std::string before = node->name ? node->name : "";
    if (runBlockDialog("USER_FUNC", setDllDlg, 0) != IDOK) {
        // Select... may have named the block already.
        setNodeName(node, before.c_str());
        return IDCANCEL;
    }
    // The same entry may be registered as an add-on's event function.
    auto event = reinterpret_cast<AddonEventFunc>(reinterpret_cast<void (*)()>(r->event));
    if (addon || (event && isAddonEventFuncRegistered(event))) {
        // The add-on owns its library.
        r->module = nullptr;
    } else if (r->module) {
        // The block leaves the event list before its library is freed and joins it again only once
        // the module pointer is cleared, so at no point does it stand in the list with a freed
        // module.
        removeEventBlock(node);
        freeUserDll(r->module);
        r->module = nullptr;
        addEventBlock(node);
    }
    allocDllNodeParams(node, 1);
    return IDOK;
}

const bool dialogRegistered = (registerBlockDialog(KIND_USER_DLL, userDllDialog), true);

} // namespace

// Refers to the two statics whose initialisers register the dialog and its templates; it does no
// registering when called.
void registerUserDllDialogs() {
    (void)dialogRegistered;
    (void)templatesRegistered;
}
