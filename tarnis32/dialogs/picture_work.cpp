/*
 * Keeps a dialog's picture edits in copied slots whose pictures stay borrowed from the block until
 * load() replaces them. The loaded flag marks ownership: a slot's own picture is freed only while
 * the flag is set, and commit(), adoptInto() and discard() end that ownership by handing the
 * picture on or freeing it. A nested dialog starts with initFrom(), which borrows every picture,
 * and returns its loads with adoptInto(). The functions at the end tie a slot to an edit field and
 * a preview.
 */
#include "tarnis32/dialogs/picture_work.h"

#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dib_drawing.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node.h"

#include <algorithm>
#include <cstdio>

using tn::ui::DlgHandle;

namespace {
constexpr int kPictureFileType = 16;
}

void PictureWork::init(Node *block, unsigned count) {
    node = block;
    items.assign(count, WorkSlot{});
    NodeImageSlot *held = static_cast<NodeImageSlot *>(block->images);
    unsigned n = std::min(count, heldImageSlots(block));
    for (unsigned i = 0; i < n; ++i) {
        items[i].picture = held[i].picture;
        items[i].path = held[i].path ? held[i].path : "";
    }
}

void PictureWork::load(unsigned i, const std::string &path) {
    if (i >= items.size()) return;
    WorkSlot &s = items[i];
    // A picture borrowed from the block or the outer dialog must not be freed here, so only an
    // earlier load is dropped.
    if (s.loaded) gfreeIfSet(s.picture);
    s.picture = path.empty() ? nullptr : loadBitmapFile(path.c_str());
    // Cut to what commit() can copy, as kImagePathSize includes the terminating null.
    s.path = s.picture ? path.substr(0, kImagePathSize - 1) : std::string();
    s.loaded = true;
}

void PictureWork::commit() {
    NodeImageSlot *held = getNodeImageSlots(node, node->kind);
    if (!held) return discard();
    unsigned n = std::min(unsigned(items.size()), heldImageSlots(node));
    for (unsigned i = 0; i < n; ++i) {
        WorkSlot &s = items[i];
        if (!s.loaded) continue;
        if (held[i].picture != s.picture) gfreeIfSet(held[i].picture);
        held[i].picture = s.picture;
        if (!held[i].path) held[i].path = static_cast<char *>(galloc(kImagePathSize));
        if (held[i].path) std::snprintf(held[i].path, kImagePathSize, "%s", s.path.c_str());
        // The block owns the picture now, so the discard() below must not free it.
        s.loaded = false;
    }
    // Slots past what the block holds were loaded for nothing.
    discard();
}

void PictureWork::discard() {
    for (WorkSlot &s : items)
        if (s.loaded) gfreeIfSet(s.picture);
    items.clear();
}

void PictureWork::initFrom(const PictureWork &outer) {
    node = outer.node;
    items = outer.items;
    for (WorkSlot &s : items)
        s.loaded = false; // the outer dialog's, not this one's
}

void PictureWork::adoptInto(PictureWork &outer) {
    for (unsigned i = 0; i < items.size() && i < outer.items.size(); ++i) {
        WorkSlot &s = items[i];
        if (!s.loaded) continue;
        // Once its slot is overwritten, nothing else would free a picture the outer dialog had
        // loaded.
        if (outer.items[i].loaded && outer.items[i].picture != s.picture) gfreeIfSet(outer.items[i].picture);
        outer.items[i] = s;
        s.loaded = false;
    }
    discard();
}

bool PictureWork::changed(unsigned i) const {
    if (i >= items.size() || !items[i].loaded) return false;
    NodeImageSlot *held = static_cast<NodeImageSlot *>(node->images);
    // A slot the block does not hold, or one without a path, compares as an empty name.
    const char *old = i < heldImageSlots(node) && held[i].path ? held[i].path : "";
    return items[i].path != old;
}

void showSlot(DlgHandle &d, const PictureWork &work, unsigned i, int nameId, int previewId) {
    if (i >= work.items.size()) return;
    d.setItemText(nameId, work.items[i].path);
    if (previewId) showDlgBitmap(d.window(), previewId, work.items[i].picture);
}

void browsePicture(DlgHandle &d, PictureWork &work, unsigned i, int nameId, int previewId) {
    const char *name = selectFileByType(kPictureFileType, nullptr);
    if (!name) return;
    work.load(i, makeDiagramRelativePath(name));
    showSlot(d, work, i, nameId, previewId);
}

void takeTypedPicture(DlgHandle &d, PictureWork &work, unsigned i, int nameId, int previewId) {
    if (i >= work.items.size()) return;
    std::string typed = d.itemText(nameId);
    // Leaving the field without an edit must not reload the file.
    if (typed == work.items[i].path) return;
    work.load(i, typed);
    // load() may have cleared or cut the name, so the field is written back.
    d.setItemText(nameId, work.items[i].path);
    if (previewId) showDlgBitmap(d.window(), previewId, work.items[i].picture);
}
