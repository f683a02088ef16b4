/*
 * Fits blocks to the canvas, resets or moves its scroll position, finds the lock that covers a
 * compound and shortens bitmap paths for display. The loader reaches the first of these through
 * function pointers, so installCanvasHelperHooks has to run before a load that relies on them.
 * Block rectangles are in canvas client coordinates and are compared directly with the canvas
 * size. Scroll positions live in the compound's own record; the reset functions write them there
 * first and touch the bars only when a canvas window exists.
 */
#include "canvas_helpers.h"

#include "tarnis32/app/canvas.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/app/password_dialog.h"
#include "tarnis32/app/view_painting.h"
#include "tarnis32/engine/requests.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kKindDialogConstant = 110;

// The kind is tested before the cast because typeRecord is untyped and other kinds keep something
// else there. The result points into the record, so writes through it change the compound itself.
ScrollState *scrollOf(Node *compound) {
    if (!compound || compound->kind != KIND_COMPOUND || !compound->typeRecord) return nullptr;
    return &static_cast<CompoundRecord *>(compound->typeRecord)->scroll;
}

void moveBy(Node *block, int dx, int dy) {
    block->rect.left += dx;
    block->rect.right += dx;
    block->rect.top += dy;
    block->rect.bottom += dy;
}

// Length of the UTF-8 character that begins with byte c (1 for a stray
// continuation byte, so that it is copied as it stands).
int utf8Length(unsigned char c) {
    // The tests run from the highest lead byte down, since each would also accept the larger ones:
    // 0xE2 fails the first and gives 3, 0xC3 gives 2.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

} // namespace

int repositionLostNode(Node *block) {
    if (!block) return 0;
    // Older files kept no expression text: an expression constant without
    // one is a plain number.
    if (block->kind == kKindDialogConstant && (!block->text || !block->text[0]) && block->typeRecord &&
        getReadFileVersion() <= 5.0f) {
        auto *constant = static_cast<DialogConstantRecord *>(block->typeRecord);
        if (constant->mode == 3) constant->mode = 0;
    }
    ScrollState *scroll = block->parent ? scrollOf(block->parent) : getRootScrollState();
    if (scroll && (scroll->hPos > 0 || scroll->vPos > 0)) moveBy(block, scroll->hPos, scroll->vPos);

    int width = 0, height = 0;
    // An extent that stays 0 switches off the right and bottom tests below, so the block is then
    // checked against the zero edges only.
    getCanvasExtent(&width, &height);
    const CanvasState &canvas = canvasState();
    const DisplayMetrics &metrics = displayMetrics();
    int right = width - (canvas.horzScrollBar ? metrics.vScrollWidth : 0);
    int bottom = height - (canvas.vertScrollBar ? metrics.hScrollHeight : 0);
    // Records only the corrections below. The scroll shift and the change of mode above do not
    // count, so they give neither a message nor a result of 1.
    bool moved = false;
    if (block->rect.left < 0) {
        moveBy(block, -block->rect.left, 0);
        moved = true;
    } else if (width > 0 && block->rect.left > width) {
        // Puts the right edge on the limit and keeps the width: with right = 800, a block at
        // 900..960 moves by -160 to 740..800.
        moveBy(block, right - block->rect.right, 0);
        moved = true;
    }
    if (block->rect.bottom < 0) {
        moveBy(block, 0, -block->rect.top);
        moved = true;
    } else if (height > 0 && block->rect.bottom > height) {
        moveBy(block, 0, bottom - block->rect.bottom);
        moved = true;
    }
    if (moved) appServices().statusMsg("Lost block repositioned to fit diagram");
    return moved ? 1 : 0;
}

int resetCompoundScroll(Node *compound) {
    ScrollState *scroll = scrollOf(compound);
    if (!scroll) return 0;
    scroll->hPos = 0;
    scroll->vPos = 0;
    if (compound == getCurrentCompound() && getCanvasWindow()) applyScrollState(scroll);
    return 0;
}

void resetCanvasScroll() {
    ScrollState *scroll = getScrollState();
    if (!scroll) return;
    scroll->hPos = 0;
    scroll->vPos = 0;
    if (getCanvasWindow()) applyScrollState(scroll);
}

void scrollToNode(Node *block) {
    QWidget *canvas = getCanvasWidget();
    if (!block || !canvas) return;
    QSize client = canvas->size();
    // The nearest enclosing scroll area decides what is visible; the canvas's own size serves only
    // when there is none.
    for (QWidget *w = canvas->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            client = area->viewport()->size();
            break;
        }
    const RECT &r = block->rect;
    // With a client width of 900 and left = -60 the delta is -360. The contents move 360 to the
    // right and the left edge lands on 300, unless the scroll range or the grid stops it earlier.
    if (r.left < 0)
        scrollCanvas(r.left - client.width() / 3, true);
    else if (r.right > client.width())
        scrollCanvas(r.right - client.width() / 3, true);
    // The horizontal scroll may have moved the block: read its rectangle again.
    if (block->rect.top < 0)
        scrollCanvas(block->rect.top - client.height() / 3, false);
    else if (block->rect.bottom > client.height())
        scrollCanvas(block->rect.bottom - client.height() / 3, false);
}

Node *findLockedCompound(Node *compound) {
    AppServices &app = appServices();
    for (Node *p = compound; p; p = p->parent)
        if (app.isCompoundLocked(p)) return p;
    return nullptr;
}

// Also sets the horizontal flip of the requests and the password question of the reader, then has
// the view painting install its own hooks. Each assignment replaces what the hook held before.
void installCanvasHelperHooks() {
    DiagramLoaderHooks &hooks = diagramLoaderHooks();
    hooks.findLostBlocks = repositionLostNode;
    hooks.findMoreLostBlocks = resetCompoundScroll;
    hooks.resetCanvasScroll = resetCanvasScroll;
    requestHooks().flipNodeHorizontal = flipNodeHorizontal;
    diagramReaderHooks().askPassword = askPasswordAnswer;
    installViewPaintingHooks();
}

const char *bitmapNameFromPath(const char *path) {
    static char name[256];
    const int limit = 250;
    name[0] = 0;
    if (!path) return name;
    const char *from = path;
    // Ends just behind the last separator, so a path that closes with one gives an empty name.
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/') from = p + 1;
    int n = 0;
    bool blank = false;
    for (const char *p = from; *p;) {
        if (strncasecmp(p, ".bmp", 4) == 0) break;
        // std::isspace is undefined for negative values, which bytes of 0x80 and above would be
        // where char is signed.
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isspace(c)) {
            if (!blank) {
                if (n + 1 > limit) break;
                name[n++] = ' ';
                blank = true;
            }
            ++p;
            continue;
        }
        blank = false;
        int len = utf8Length(c);
        int avail = int(std::strlen(p));
        // A character cut off by the end of the string is copied only as far as it goes, so memcpy
        // never reads past the terminating zero.
        if (len > avail) len = avail;
        // Stops before a character that does not fit whole: at n = 249 a two-byte one would reach
        // 251, so the name ends at 249 bytes.
        if (n + len > limit) break;
        std::memcpy(name + n, p, size_t(len));
        n += len;
        p += len;
    }
    name[n] = 0;
    return name;
}
