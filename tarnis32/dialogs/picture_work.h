// A working copy of a block's picture slots for the dialogs that edit them:
// pictures load into the copy, OK puts what was loaded into the block and
// Cancel frees it, so a cancelled dialog leaves the block as it was.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

namespace tn::ui {
class DlgHandle;
}

struct WorkSlot {
    void *picture = nullptr;
    std::string path;
    bool loaded = false; // the picture was loaded by this dialog
};

struct PictureWork {
    Node *node = nullptr;
    std::vector<WorkSlot> items;

    // The block's first count slots.
    void init(Node *block, unsigned count);
    // Loads the file into the slot; a file that does not load leaves an
    // empty name and no picture.
    void load(unsigned i, const std::string &path);
    // OK: the items this dialog loaded replace the block's.
    void commit();
    // Cancel: the pictures this dialog loaded go.
    void discard();
    // A copy of another dialog's working slots for a dialog opened from it:
    // what it loads goes back to the outer dialog with adoptInto.
    void initFrom(const PictureWork &outer);
    // The slots this dialog loaded replace the outer dialog's (which frees
    // what it had loaded in them); this copy is emptied.
    void adoptInto(PictureWork &outer);
    // True when slot i was loaded with another file than the block's
    // (file names compare exactly).
    bool changed(unsigned i) const;
};

// The slot's file name into nameId and its picture into previewId (0: none).
void showSlot(tn::ui::DlgHandle &d, const PictureWork &work, unsigned i, int nameId, int previewId);
// "&Image...": a picture file, named relative to the diagram.
void browsePicture(tn::ui::DlgHandle &d, PictureWork &work, unsigned i, int nameId, int previewId);
// A typed file name is taken when the edit loses the focus (and on OK).
void takeTypedPicture(tn::ui::DlgHandle &d, PictureWork &work, unsigned i, int nameId, int previewId);
