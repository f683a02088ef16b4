/*
 * Lets the user edit a block's colour override, two colours and picture in a modal dialog whose
 * changes stay in a working copy until OK. runAppearanceDialog puts the caller's spec and picture
 * behind the file-level work record and runs the template; WM_INITDIALOG fills the copy, the
 * command handlers change it and IDOK writes it back. Since the procedure finds its state in that
 * one record, a nested run has to save and restore it.
 */
#include "tarnis32/dialogs/appearance_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/picture_work.h"
#include "tarnis32/model/node.h"

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 3;
enum : int {
    ID_OVERRIDE = 1076,
    ID_FOREGROUND = 159,
    ID_FOREGROUND_SWATCH = 1066,
    ID_BACKGROUND = 1069,
    ID_BACKGROUND_SWATCH = 1067,
    ID_IMAGE = 1070,
    ID_IMAGE_NAME = 1071,
    ID_PREVIEW = 1068,
};

DlgTemplate appearanceTemplate() {
    DlgTemplate t;
    t.name = "APPEARANCE";
    t.caption = "Appearance";
    t.cx = 280;
    t.cy = 206;
    t.controls = {
        {ID_OVERRIDE, ControlClass::CheckBox, "&Override default colors", 8, 8, 120, 10},
        {ID_FOREGROUND, ControlClass::Button, "&Foreground...", 8, 24, 70, 14},
        {ID_FOREGROUND_SWATCH, ControlClass::Picture, "", 84, 24, 30, 14},
        {ID_BACKGROUND, ControlClass::Button, "&Background...", 8, 42, 70, 14},
        {ID_BACKGROUND_SWATCH, ControlClass::Picture, "", 84, 42, 30, 14},
        {ID_IMAGE, ControlClass::Button, "&Image...", 8, 66, 70, 14},
        {ID_IMAGE_NAME, ControlClass::Edit, "", 84, 67, 188, 12},
        {ID_PREVIEW, ControlClass::Picture, "", 84, 86, 120, 90},
    };
    tn::ui::addOkCancelHelp(t, 60, 186, kHelp);
    return t;
}

const bool templateRegistered = tn::ui::registerDialogTemplate(appearanceTemplate());

// spec is the caller's record, written by IDOK alone; edited is the copy that the colour buttons
// change. outer is the calling dialog's working picture, or null when the picture goes straight
// into the block.
struct AppearanceWork {
    AppearanceSpec *spec = nullptr;
    AppearanceSpec edited{};
    PictureWork picture;
    PictureWork *outer = nullptr;
};
AppearanceWork work;

// A chosen colour ticks the override too, because IDOK stores colours only when that box is
// ticked. A picker result other than 1 leaves the colour, box and swatch as they were.
void pick(DlgHandle &d, uint32_t *colour, int swatch) {
    uint32_t chosen = *colour;
    if (runDialogColorPicker(d.window(), &chosen) != 1) return;
    *colour = chosen;
    d.checkButton(ID_OVERRIDE, 1);
    d.setItemColor(swatch, chosen);
}

} // namespace

extern "C" intptr_t appearanceDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    Node *node = getDlgNode();
    if (!d) return 0;
    switch (message) {
    case WM_INITDIALOG:
        work.spec = reinterpret_cast<AppearanceSpec *>(lParam);
        if (!work.spec) return 0;
        work.edited = *work.spec;
        d->checkButton(ID_OVERRIDE, work.edited.colorOverride ? 1 : 0);
        d->setItemColor(ID_FOREGROUND_SWATCH, work.edited.foreground);
        d->setItemColor(ID_BACKGROUND_SWATCH, work.edited.background);
        // The caller's working picture comes first, so a choice made there but not yet put into
        // the block shows here; the node's own picture is the fallback.
        if (work.outer) {
            work.picture.initFrom(*work.outer);
            showSlot(*d, work.picture, 0, ID_IMAGE_NAME, ID_PREVIEW);
        } else if (node) {
            work.picture.init(node, 1);
            showSlot(*d, work.picture, 0, ID_IMAGE_NAME, ID_PREVIEW);
        }
        return 0;
    case WM_COMMAND: {
        if (!work.spec) return 0;
        int id = TN_LOWORD(wParam);
        switch (id) {
        case ID_FOREGROUND:
            pick(*d, &work.edited.foreground, ID_FOREGROUND_SWATCH);
            return 1;
        case ID_BACKGROUND:
            pick(*d, &work.edited.background, ID_BACKGROUND_SWATCH);
            return 1;
        case ID_IMAGE:
            if (node) browsePicture(*d, work.picture, 0, ID_IMAGE_NAME, ID_PREVIEW);
            return 1;
        case ID_IMAGE_NAME:
            if (node && TN_HIWORD(wParam) == EN_KILLFOCUS)
                takeTypedPicture(*d, work.picture, 0, ID_IMAGE_NAME, ID_PREVIEW);
            return 1;
        case IDOK:
            // Example: the user picks a foreground, which ticks the box, then unticks it; OK
            // stores colorOverride 0 and leaves both of the spec's colours at their old values.
            work.spec->colorOverride = d->buttonState(ID_OVERRIDE) ? 1 : 0;
            if (work.spec->colorOverride) {
                work.spec->foreground = work.edited.foreground;
                work.spec->background = work.edited.background;
            }
            if (node) {
                // Repeated here for a name typed while the field still has the focus; it must
                // precede adoptInto or commit, which would otherwise hand on the picture from
                // before the typing.
                takeTypedPicture(*d, work.picture, 0, ID_IMAGE_NAME, ID_PREVIEW);
                if (work.outer)
                    work.picture.adoptInto(*work.outer);
                else
                    work.picture.commit();
            }
            d->end(IDOK);
            return 1;
        case IDCANCEL:
            work.picture.discard();
            d->end(IDCANCEL);
            return 1;
        case kHelp:
            showBlockHelp(node);
            return 1;
        }
        return 0;
    }
    case WM_HELP:
        showBlockHelp(node);
        return 1;
    }
    return 0;
}

int runAppearanceDialog(AppearanceSpec *spec, PictureWork *picture) {
    (void)templateRegistered;
    if (!spec) return IDCANCEL;
    AppearanceWork saved = std::move(work); // the dialog may open from another one's
    work = AppearanceWork{};
    work.outer = picture;
    int result = int(runBlockDialog("APPEARANCE", appearanceDlgProc, reinterpret_cast<intptr_t>(spec)));
    // Runs however the dialog ended, so discard has to accept a picture already committed, adopted
    // or discarded. The move below then gives an outer run its state back.
    work.picture.discard();
    work = std::move(saved);
    return result;
}
