/*
 * Turns Win32-style class names into Qt widgets and ties those widgets to model blocks. A table
 * maps a class name to a kind of window object, and creation, registration and binding all branch
 * on that kind. Creation builds and places the widget and gives it a handle but leaves its block
 * unset; attachBlockWindow, given the class name again, supplies the block afterwards. Plug-in
 * blocks use the same creation, with calls to their window routine before and after it. A comment
 * is two nested windows, a CBlock outside and a text control inside, and both carry the block's
 * record.
 */
#include "tarnis32/app/block_window_factory.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/comment_text.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/slider_block.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/window_styles.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

using namespace tn::ui;

// Block and Edit both become a CBlock. They are separate kinds because an Edit window also gets a
// text control inside it, and its styles are split between the two.
enum class WindowObject { Wart, Block, Edit, Container, Slider, ScrollBar };

// The name doubles as the class name given to attachWindow, and cursor holds a Qt::CursorShape as
// an int.
struct BlockWindowClassRow {
    const char *name;
    WindowObject object;
    bool doubleClicks;
    int cursor;
};

// The classes of block and tab windows, with the system's scroll bar.
const BlockWindowClassRow kClasses[] = {
    {"nodeCanvas", WindowObject::Container, false, Qt::ArrowCursor},
    {"SimSlider", WindowObject::Slider, false, Qt::ArrowCursor},
    {"simNode", WindowObject::Block, true, Qt::SizeAllCursor},
    {"SimPlotNode", WindowObject::Block, true, Qt::SizeAllCursor},
    {"SimStretchNode", WindowObject::Block, true, Qt::SizeAllCursor},
    {"edit", WindowObject::Edit, true, Qt::SizeAllCursor},
    {"button", WindowObject::Block, false, Qt::SizeAllCursor},
    {"simWart", WindowObject::Wart, false, Qt::UpArrowCursor},
    {"SCROLLBAR", WindowObject::ScrollBar, false, Qt::ArrowCursor},
};

// Returns a pointer into the static table, so it stays valid; a null or unknown name gives null.
// "SIMNODE" finds the "simNode" row.
const BlockWindowClassRow *findClassRow(const char *name) {
    if (!name) return nullptr;
    for (const BlockWindowClassRow &row : kClasses)
        if (strcasecmp(row.name, name) == 0) return &row;
    return nullptr;
}

// The parent widget owns the result. The factories in registerBlockWindowClasses repeat this
// mapping, so a new kind has to be added in both switches.
QWidget *makeObject(WindowObject object, QWidget *parent) {
    switch (object) {
    case WindowObject::Wart:
        return new CWartWnd(parent);
    case WindowObject::Block:
    case WindowObject::Edit:
        return new CBlock(parent);
    case WindowObject::Container:
        return new CBlockCanvas(parent);
    case WindowObject::Slider:
        return new CSliderBlock(parent);
    case WindowObject::ScrollBar:
        return new QScrollBar(Qt::Horizontal, parent);
    }
    return nullptr;
}

// A comment's edit control over the whole client area of its block window.
void makeEditControl(CBlock *block, uint32_t style) {
    auto *edit = new CEditBlock(block);
    // This style is the one the caller asked for, not the reduced one of the block window around
    // it: scrolling and border belong to the text control, so WS_VSCROLL and WS_BORDER are read
    // here.
    edit->setVerticalScrollBarPolicy(style & WS_VSCROLL ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QTextEdit::WidgetWidth);
    if (!(style & WS_BORDER)) edit->setFrameShape(QFrame::NoFrame);
    block->setControl(edit);
    block->layoutControl();
    edit->show();
    // The record is still null here; attachBlockWindow attaches the control a second time with its
    // block.
    attachWindow(edit, "edit", nullptr);
}

// The diagram font on the whole text: plain, its face, its height in points.
void applyCommentFormat(CEditBlock *edit) {
    QTextCharFormat format;
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    QFont font = edit->font();
    if (const QFont *diagram = gdiFont(getBlockFont(nullptr))) font = *diagram;
    const char *face = modelDefaults().font.lfFaceName;
    // A face name may fill its array without a terminating zero, so the array size bounds the
    // length. An empty name leaves the family as it was.
    if (face[0])
        font.setFamily(QString::fromLocal8Bit(
            face, int(strnlen(face, sizeof modelDefaults().font.lfFaceName))));
    // A font height may be negative, as in a LOGFONT, while setPointSize needs a positive number:
    // -12 gives 12 points, and 0 keeps the size the font already had.
    int height = std::abs(appServices().getCanvasFontHeight());
    if (height > 0) font.setPointSize(height);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    format.setFont(font);
    edit->document()->setDefaultFont(font);
    // The merge reaches the text already in the document. An empty document has nothing to select,
    // so the default font and the current format are set as well, for text typed later.
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
    edit->setCurrentCharFormat(format);
}

} // namespace

void registerBlockWindowClasses() {
    for (const BlockWindowClassRow &row : kClasses) {
        if (row.object == WindowObject::ScrollBar) continue; // the system's own control
        WindowClass cls{row.name, row.doubleClicks, row.cursor, false, nullptr};
        switch (row.object) {
        case WindowObject::Wart:
            cls.factory = [](QWidget *p) -> QWidget * { return new CWartWnd(p); };
            break;
        case WindowObject::Container:
            cls.factory = [](QWidget *p) -> QWidget * { return new CBlockCanvas(p); };
            break;
        case WindowObject::Slider:
            cls.factory = [](QWidget *p) -> QWidget * { return new CSliderBlock(p); };
            break;
        // Block and Edit both land here. The factory makes just the outer CBlock; the text control
        // of an "edit" window is added by createBlockWindow.
        default:
            cls.factory = [](QWidget *p) -> QWidget * { return new CBlock(p); };
            break;
        }
        // "nodeCanvas" may be the canvas's already: the same class.
        registerWindowClass(cls);
    }
}

TnWindow createBlockWindow(const char *className, const char *text, uint32_t style, int x, int y,
                           int width, int height, TnWindow parent) {
    QWidget *parentWidget = windowWidget(parent ? parent : getCanvasWindow());
    if (!parentWidget) return nullptr;
    const BlockWindowClassRow *row = findClassRow(className);
    if (!row) {
        debMsg("Unknown window class: %s", className ? className : "");
        return nullptr;
    }
    uint32_t ownStyle = style;
    if (row->object == WindowObject::Edit) {
        // The block window around the edit control: no scrolling of its
        // own, a sizing border where sizing is allowed.
        ownStyle &= ~(WS_VSCROLL | ES_AUTOVSCROLL | ES_MULTILINE);
        // In Win32 WS_CAPTION includes the WS_BORDER bit, so this also takes the plain border off
        // the block window. The text control still sees it, since it is given the unreduced style.
        ownStyle &= ~WS_CAPTION;
    }
    // The low style bits mean different things for different classes, so SBS_VERT is tested only
    // for a scroll bar. A horizontal bar takes the general path below.
    if (row->object == WindowObject::ScrollBar && (style & SBS_VERT)) {
        auto *bar = new QScrollBar(Qt::Vertical, parentWidget);
        bar->setGeometry(x, y, width, height);
        TnWindow handle = attachWindow(bar, row->name, nullptr);
        bar->setVisible(style & WS_VISIBLE);
        return handle;
    }
    QWidget *widget = makeObject(row->object, parentWidget);
    widget->setCursor(QCursor(Qt::CursorShape(row->cursor)));
    if (auto *frame = qobject_cast<BlockFrameWidget *>(widget)) {
        frame->setFrameStyle(ownStyle);
        frame->setTitle(QString::fromUtf8(text ? text : ""));
    }
    widget->setWindowTitle(QString::fromUtf8(text ? text : ""));
    widget->setGeometry(x, y, width, height);
    // The order matters from here: the block learns its handle before the text control is made
    // inside it, and the window is shown last, when its frame, size and contents are in place.
    TnWindow handle = attachWindow(widget, row->name, nullptr);
    if (auto *block = qobject_cast<CBlock *>(widget)) block->setHandle(handle);
    if (row->object == WindowObject::Edit) makeEditControl(static_cast<CBlock *>(widget), style);
    widget->setEnabled(!(style & WS_DISABLED));
    widget->setVisible(style & WS_VISIBLE);
    return handle;
}

TnWindow createDllBlockWindow(uint32_t style, int x, int y, int width, int height, TnWindow parent,
                              Node *node) {
    auto *plugin = node && node->kind == KIND_USER_DLL
                       ? static_cast<PluginBlockRecord *>(node->typeRecord)
                       : nullptr;
    uint32_t exStyle = style & WS_THICKFRAME ? WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME : 0;
    // The routine gets the addresses of both style words before a window exists, so what it writes
    // to style is what the window is created with. The addresses are valid only during this call.
    if (plugin && plugin->windowFunction)
        plugin->windowFunction(nullptr, 7, reinterpret_cast<intptr_t>(&style),
                               reinterpret_cast<intptr_t>(&exStyle));
    TnWindow window = createBlockWindow("simNode", "", style, x, y, width, height, parent);
    if (window && plugin && plugin->windowFunction) {
        // The window is not the block's yet: the library finds its block as
        // the current one, and with the window (a routine that makes a
        // window of its own inside this one finds the record through it).
        CurrentBlockScope current(node);
        // Bit 0 of the answer moves to bit 7 of the flags: flags 0x05 with answer 1 become 0x85,
        // and flags 0x85 with answer 0 become 0x05.
        int answer = plugin->windowFunction(window, 2, reinterpret_cast<intptr_t>(node), 0);
        // Bit 7: the routine paints the whole face. Only that bit is the
        // answer's; the record's other flags stay.
        plugin->flags = uint8_t((plugin->flags & 0x7F) | ((answer & 1) << 7));
    }
    return window;
}

TnWindow createTabWindow(const char *text, TnWindow parent, int x, int y, int width, int height,
                         uint32_t style) {
    return createBlockWindow("simWart", text, style, x, y, width, height, parent);
}

// The class name must be the one the window was made with, since it picks the way of binding. Tabs
// and scroll bars carry no block and are left alone.
void attachBlockWindow(TnWindow window, Node *node, const char *className) {
    const BlockWindowClassRow *row = findClassRow(className);
    if (!row) {
        debMsg("Unknown window class: %s", className ? className : "");
        return;
    }
    QWidget *widget = windowWidget(window);
    if (!widget) return;
    switch (row->object) {
    case WindowObject::Wart:
    case WindowObject::ScrollBar:
        return;
    case WindowObject::Block:
        setWindowRecord(window, node);
        // attachNode rather than setNode, because a button block also needs its push button made;
        // containers and sliders below take the bare pointer.
        if (auto *block = qobject_cast<CBlock *>(widget)) block->attachNode(node);
        return;
    case WindowObject::Container:
    case WindowObject::Slider:
        setWindowRecord(window, node);
        if (auto *block = qobject_cast<CBlock *>(widget)) block->setNode(node);
        return;
    case WindowObject::Edit: {
        setWindowRecord(window, node);
        auto *block = qobject_cast<CBlock *>(widget);
        if (!block) return;
        block->setNode(node);
        auto *edit = qobject_cast<CEditBlock *>(block->control());
        if (!edit) return;
        TnWindow editWindow = attachWindow(edit, "edit", node);
        // The comment's record keeps the handle of the inner text control, not that of the block
        // window around it.
        if (node && node->kind == 4 && node->typeRecord)
            static_cast<CommentRecord *>(node->typeRecord)->textWindow = editWindow;
        applyCommentFormat(edit);
        loadCommentText(node);
        return;
    }
    }
}

// The block is held twice, as the window's record and as the pointer in its CBlock, and both must
// change together. The record is cast unchecked, so it has to be a Node or null.
void bindWindowToBlock(TnWindow window, void *record) {
    setWindowRecord(window, record);
    if (CBlock *block = blockWindowObject(window)) block->setNode(static_cast<Node *>(record));
}

void setWindowBlockWord(TnWindow window, void *value) {
    bindWindowToBlock(window, value);
}

// The handle returned may differ from the one passed in: a window that is not a CBlock keeps its
// own handle, and the new child covering it gets another with the same record.
TnWindow subclassBlockCanvas(TnWindow window) {
    QWidget *widget = windowWidget(window);
    if (!widget) return nullptr;
    if (qobject_cast<CBlock *>(widget)) return window;
    // A widget cannot change its class: a block window object covers it.
    auto *block = new CBlock(widget);
    block->setGeometry(widget->rect());
    block->setNode(static_cast<Node *>(getWindowRecord(window)));
    TnWindow handle = attachWindow(block, "simNode", getWindowRecord(window));
    block->setHandle(handle);
    block->show();
    return handle;
}

void destroyWndByHandle(TnWindow window) {
    destroyWindow(window);
}

void destroyDllBlockWindow(TnWindow window, Node *node) {
    auto *plugin = node && node->kind == KIND_USER_DLL
                       ? static_cast<PluginBlockRecord *>(node->typeRecord)
                       : nullptr;
    // The routine is told first, while its window still exists and the handle it receives can be
    // used.
    if (plugin && plugin->windowFunction) plugin->windowFunction(window, kWindowFnDestroy, 0, 0);
    destroyWndByHandle(window);
}
