// The dialogs of the blocks that decorate a diagram or show a state as a
// picture: bezel, wire label, line drawing, light and animate. Pictures are edited on a
// working copy of the block's slots, so Cancel leaves the block as it was.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/dialogs/diagram_colors.h"
#include "tarnis32/dialogs/dib_drawing.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/picture_work.h"
#include "tarnis32/engine/blocks/consumer_blocks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/model/variables.h"

#include <QFontDialog>
#include <QFontMetrics>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// The templates give this id to their Help button and commonCommand tests for it, so both must go
// on using the same constant.
constexpr int kHelp = 3;
// Bounds the picture slots the animate dialog opens, the count it accepts and the limit shown in
// its label and message.
constexpr int kMaxStates = 16;
constexpr int kSoundFileType = 47;

// The block kinds under which dialogsRegistered enters each dialog function.
enum : int { KIND_BEZEL = 5, KIND_LINE_DRAW = 18, KIND_WIRE_LABEL = 21, KIND_LIGHT = 47, KIND_ANIMATE = 48 };

// The colour picker the colour buttons run (tests put their own in).
int (*colorPicker)(TnWindow, COLORREF *) = chooseSharedColor;

// The font dialog: screen fonts from *font at *points; 1 with the choice.
int chooseLabelFont(TnWindow owner, LOGFONT *font, int *points, COLORREF *) {
    QFont initial = qtFontFromLogFont(*font);
    // The picker needs a positive size within its range: 0 becomes 10 and 300 becomes 200.
    initial.setPointSize(std::clamp(*points > 0 ? *points : 10, 1, 200));
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, initial, tn::ui::windowWidget(owner), "Font");
    // Cancel returns before *font or *points is written, so the caller's values stay as they were.
    if (!ok) return 0;
    // Clearing the whole name first and copying at most one character less than its size keeps it
    // zero-terminated, even when a long family name is cut.
    std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
    std::strncpy(font->lfFaceName, chosen.family().toLatin1().constData(), sizeof font->lfFaceName - 1);
    font->lfWeight = chosen.weight();
    font->lfItalic = chosen.italic();
    font->lfUnderline = chosen.underline();
    font->lfStrikeOut = chosen.strikeOut();
    *points = chosen.pointSize() > 0 ? chosen.pointSize() : 10;
    // The height is derived from the new *points, so this must come after that value is settled.
    setLogFontHeightPoints(&font->lfHeight, -*points);
    return 1;
}
// The default picker ignores the colour argument. The label's text colour can therefore change
// through this call only when another picker has been put in.
int (*fontPicker)(TnWindow, LOGFONT *, int *, COLORREF *) = chooseLabelFont;

// Fifteen significant digits show 0.1 as 0.1 and not as 0.10000000000000001. The longest result,
// such as -1.23456789012345e-308, has 22 characters and fits the buffer.
std::string formatNumber(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

// The picker works on a copy, so a cancelled choice changes neither *colour nor the swatch. The
// result tells the caller whether a choice was made; the label dialog uses it to tick its override
// box.
bool pickColor(DlgHandle &d, COLORREF *colour, int swatchId) {
    COLORREF chosen = *colour;
    if (!colorPicker || !colorPicker(d.window(), &chosen)) return false;
    *colour = chosen;
    d.setItemColor(swatchId, chosen);
    return true;
}

// Takes the record's handle by reference so that the record itself is cleared and cannot keep a
// handle to a deleted brush.
void resetBrush(TnGdiObject &brush) {
    if (brush) tn::ui::deleteGdiObject(brush);
    brush = nullptr; // the painter makes it again from the colour
}

// Handles what the dialogs here have in common and returns true when the command is used up. OK is
// left to each dialog procedure. work is null for dialogs without pictures; with pictures, Cancel
// drops the loaded ones before the dialog ends.
bool commonCommand(DlgHandle &d, Node *node, int id, PictureWork *work) {
    switch (id) {
    case IDCANCEL:
        if (work) work->discard();
        d.end(IDCANCEL);
        return true;
    case kHelp:
        showBlockHelp(node);
        return true;
    }
    return false;
}

// ---- Templates ---------------------------------------------------------------

DlgTemplate bezelTemplate() {
    DlgTemplate t;
    // bezelDialog opens the dialog by this name, so the two strings must match; the other
    // templates are tied to their dialog functions in the same way.
    t.name = "BEZELSETUP";
    t.caption = "Bezel Properties";
    t.cx = 240;
    t.cy = 130;
    // The dialog procedures address controls by these bare numbers, so an id changed here must be
    // changed there too. Id -1 marks texts that the code never addresses.
    t.controls = {
        {1024, ControlClass::CheckBox, "&Use Solid Color", 8, 8, 90, 12},
        {1025, ControlClass::Button, "Select &Color...", 8, 24, 70, 14},
        {1028, ControlClass::Picture, "", 84, 24, 20, 14},
        {-1, ControlClass::Static, "File:", 8, 46, 30, 10},
        {105, ControlClass::Edit, "", 40, 44, 110, 13},
        {219, ControlClass::Button, "&Image...", 8, 62, 70, 14},
        {1072, ControlClass::Picture, "", 160, 8, 72, 84},
    };
    tn::ui::addOkCancelHelp(t, 36, 108, kHelp);
    return t;
}

DlgTemplate lineDrawTemplate() {
    DlgTemplate t;
    t.name = "LINEDRAW";
    t.caption = "LineDraw Properties";
    t.cx = 190;
    t.cy = 90;
    // The style caption has an id of its own, unlike the thickness caption, because
    // enableLineStyle greys it together with the list.
    t.controls = {
        {-1, ControlClass::Static, "&Thickness:", 8, 10, 50, 10},
        {1014, ControlClass::Edit, "", 62, 8, 40, 13},
        {1016, ControlClass::Static, "St&yle:", 8, 28, 50, 10},
        {1011, ControlClass::ComboList, "", 62, 26, 80, 80},
        {1013, ControlClass::Button, "Co&lor...", 8, 46, 50, 14},
        {1012, ControlClass::Picture, "", 62, 46, 40, 14},
    };
    tn::ui::addOkCancelHelp(t, 10, 70, kHelp);
    return t;
}

DlgTemplate lightTemplate() {
    DlgTemplate t;
    t.name = "LIGHTPARAM";
    t.caption = "Light Properties";
    t.cx = 250;
    t.cy = 170;
    // Two runs of ids must stay consecutive. The edits 1179 to 1181 are filled as 1179 + i from
    // parameters 1 to 3, and the radio buttons 1001 to 1003 are turned into a state index by
    // subtracting 1001.
    t.controls = {
        {-1, ControlClass::Static, "&Value:", 8, 10, 60, 10},
        {1179, ControlClass::Edit, "", 72, 8, 60, 13},
        {-1, ControlClass::Static, "Lo&wer Bound:", 8, 28, 60, 10},
        {1180, ControlClass::Edit, "", 72, 26, 60, 13},
        {-1, ControlClass::Static, "U&pper Bound:", 8, 46, 60, 10},
        {1181, ControlClass::Edit, "", 72, 44, 60, 13},
        {500, ControlClass::CheckBox, "&Beep if Value Exceeds", 140, 8, 100, 12},
        {-1, ControlClass::GroupBox, "State", 140, 24, 100, 50},
        {1001, ControlClass::Radio, "&Lower", 148, 36, 80, 10},
        {1002, ControlClass::Radio, "&Safe", 148, 48, 80, 10},
        {1003, ControlClass::Radio, "&Upper", 148, 60, 80, 10},
        {508, ControlClass::Button, "&Image...", 8, 84, 60, 14},
        {511, ControlClass::Edit, "", 72, 84, 168, 13},
        {503, ControlClass::Button, "Sou&nd...", 8, 102, 60, 14},
        {512, ControlClass::Edit, "", 72, 102, 168, 13},
        {502, ControlClass::Button, "&Color...", 8, 120, 60, 14},
        {505, ControlClass::Picture, "", 72, 120, 30, 14},
        {1034, ControlClass::Button, "Play Soun&d", 140, 120, 60, 14},
    };
    tn::ui::addOkCancelHelp(t, 40, 148, kHelp);
    return t;
}

// The animate dialog; the button's set-up shares its layout.
DlgTemplate animateTemplate() {
    DlgTemplate t;
    t.name = "ANIMATESETUP";
    t.caption = "Animate Properties";
    t.cx = 280;
    t.cy = 150;
    // Text 520 is empty here because the dialog fills it at start with the highest number of
    // states.
    t.controls = {
        {520, ControlClass::Static, "", 8, 10, 110, 10},
        {521, ControlClass::Edit, "", 120, 8, 30, 13},
        {522, ControlClass::ListBox, "", 8, 26, 80, 80},
        {402, ControlClass::Picture, "", 96, 26, 72, 80},
        {219, ControlClass::Button, "&Image...", 176, 26, 66, 14},
        {-1, ControlClass::Static, "File:", 8, 112, 20, 10},
        {105, ControlClass::Edit, "", 30, 110, 242, 13},
        {1010, ControlClass::CheckBox, "&Leave Trail on Motion", 176, 46, 100, 20},
    };
    tn::ui::addOkCancelHelp(t, 55, 130, kHelp);
    return t;
}

DlgTemplate wireLabelTemplate() {
    DlgTemplate t;
    t.name = "WIRELABSETUP";
    t.caption = "Label Properties";
    t.cx = 240;
    t.cy = 140;
    // Text 1039 is both the sample of the label and the swatch of its background colour.
    t.controls = {
        {-1, ControlClass::Static, "&Label:", 8, 8, 60, 10},
        {105, ControlClass::Edit, "", 8, 20, 140, 40, tn::ui::CS_MULTILINE},
        {1035, ControlClass::Button, "&Background Color...", 156, 20, 76, 14},
        {1041, ControlClass::Button, "&Font...", 156, 38, 76, 14},
        {1077, ControlClass::CheckBox, "&Override default colors", 8, 66, 110, 12},
        {1078, ControlClass::CheckBox, "Override &default font", 124, 66, 110, 12},
        {1039, ControlClass::Static, "", 8, 82, 224, 30},
    };
    tn::ui::addOkCancelHelp(t, 40, 120, kHelp);
    return t;
}

// The comma expression registers the templates while the program's static objects are set up.
// Being defined above dialogsRegistered, it runs first, so the templates exist before the dialogs
// that name them are registered.
const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(bezelTemplate()), tn::ui::registerDialogTemplate(lineDrawTemplate()),
     tn::ui::registerDialogTemplate(lightTemplate()), tn::ui::registerDialogTemplate(animateTemplate()),
     tn::ui::registerDialogTemplate(wireLabelTemplate()), true);

// ---- Bezel ---------------------------------------------------------------------

struct BezelWork {
    // Holds the single slot of the bezel; what is loaded here reaches the block only through
    // commit.
    PictureWork pictures;
    COLORREF colour = 0;
};

// A bezel has either a colour or a picture, so the box 1024 enables one set of controls and
// disables the other. It must run at start and after each click on the box.
void enableBezelControls(DlgHandle &d) {
    bool solid = d.buttonState(1024) == BST_CHECKED;
    d.enableItem(105, !solid);
    d.enableItem(219, !solid);
    d.enableItem(1025, solid);
}

// The procedure finds its block through getDlgNode and its working data through the dialog's user
// data. It returns 1 for a message it has used up and 0 otherwise; the other dialog procedures
// here are built the same way.
intptr_t bezelDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *bezel = node ? static_cast<BezelRecord *>(node->typeRecord) : nullptr;
    if (!d || !bezel) return 0;
    // lParam carries the address of the BezelWork in bezelDialog. Only the first message has it,
    // so it is stored for the later ones, and a message that finds no stored address is ignored
    // below.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<BezelWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        work->pictures.init(node, 1);
        work->colour = bezel->colors[0];
        d->checkButton(1024, bezel->solidColor ? BST_CHECKED : BST_UNCHECKED);
        d->setItemColor(1028, work->colour);
        enableBezelControls(*d);
        showSlot(*d, work->pictures, 0, 105, 1072);
        return 0;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        if (commonCommand(*d, node, id, &work->pictures)) return 1;
        switch (id) {
        case 1024:
            enableBezelControls(*d);
            return 1;
        case 1025:
            pickColor(*d, &work->colour, 1028);
            return 1;
        case 219:
            browsePicture(*d, work->pictures, 0, 105, 1072);
            return 1;
        case 105:
            // The text is taken when the field is left, not at each keystroke, so a half-typed
            // file name is not tried.
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) takeTypedPicture(*d, work->pictures, 0, 105, 1072);
            return 1;
        case IDOK: {
            // Enter can press OK while the field still has the focus, so the text is taken once
            // more before anything is stored.
            takeTypedPicture(*d, work->pictures, 0, 105, 1072);
            bool solid = d->buttonState(1024) == BST_CHECKED;
            bezel->solidColor = solid ? 1 : 0;
            if (solid) {
                bezel->colors[0] = work->colour;
                resetBrush(bezel->brush);
                // The picture goes: the slot is emptied as a loaded one.
                work->pictures.load(0, "");
            } else if (work->pictures.changed(0) && work->pictures.items[0].picture) {
                // The size below is asked of the node's own slot 0, so the new picture must be
                // moved from the working copy to the node first.
                work->pictures.commit();
                node->imageCount = 1;
                int height = 0;
                int width = appServices().getScaledBitmapSize(node, 0, &height);
                // If no usable size comes back, the record and the node keep their present size.
                if (width > 0 && height > 0) {
                    bezel->width = width; // the size the block's sizing starts from
                    bezel->height = height;
                    // The record keeps the bare picture size, while outside display mode the node
                    // also gets the border on both sides. A picture of 64 by 48 with a border of 2
                    // gives a node of 68 by 52.
                    if (!appServices().isDisplayMode()) {
                        int border = appServices().getWindowBorder();
                        width += 2 * border;
                        height += 2 * border;
                    }
                    setNodeSize(node, width, height);
                }
            }
            // With a solid colour, this is the commit that carries the emptied slot to the block.
            work->pictures.commit();
            node->imageCount = 1;
            d->end(IDOK);
            return 1;
        }
        }
        return 0;
    }
    case WM_HELP:
        showBlockHelp(node);
        return 1;
    }
    return 0;
}

int bezelDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!node->typeRecord) return 0;
    // The dialog holds only the address of this local object, so it must be closed by the time
    // runBlockDialog returns.
    BezelWork work;
    int result = int(runBlockDialog("BEZELSETUP", bezelDlg, reinterpret_cast<intptr_t>(&work)));
    work.pictures.discard(); // a dialog that closed without an answer loaded nothing for the block
    return result;
}

// ---- Wire label -------------------------------------------------------------------

struct LabelWork {
    // Working copies of the label's look; the name is not among them because it is read from field
    // 105 at OK.
    COLORREF text = 0, back = 0;
    LOGFONT font{};
    // A positive size here; the record stores the same size negated, so comparisons between the
    // two use the absolute value.
    int points = 10;
};

// The sample shows the typed text on the chosen background only; the chosen font and text colour
// do not appear in it.
void showLabelSample(DlgHandle &d, const LabelWork &work) {
    d.setItemText(1039, d.itemText(105));
    d.setItemColor(1039, work.back);
}

intptr_t wireLabelDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *label = node ? static_cast<LabelRecord *>(node->typeRecord) : nullptr;
    if (!d || !label) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<LabelWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        const ModelDefaults &defaults = modelDefaults();
        work->text = label->overrideColors ? label->textColor : defaults.labelTextColor;
        work->back = label->overrideColors ? label->backColor : defaults.labelBackColor;
        const LOGFONT *programFont = getDefaultLogFont();
        // The program's font is the starting point unless the label has its own; if there is no
        // program font, the label's stored description serves.
        work->font = label->overrideFont || !programFont ? label->font : *programFont;
        int points = label->overrideFont ? label->pointSize : getFontHeight();
        // The sign is dropped and zero replaced: a stored -12 becomes 12, and 0 becomes 10.
        work->points = points ? std::abs(points) : 10;
        // A node without a name takes the one from its genInfo before the field is filled from it.
        if (!node->name || !node->name[0]) setNodeName(node, node->genInfo && node->genInfo->name ? node->genInfo->name : "");
        d->setItemText(105, node->name ? node->name : "");
        d->checkButton(1077, label->overrideColors ? BST_CHECKED : BST_UNCHECKED);
        d->checkButton(1078, label->overrideFont ? BST_CHECKED : BST_UNCHECKED);
        showLabelSample(*d, *work);
        return 0;
    }
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        // Null, because this dialog loads no pictures that Cancel would have to drop.
        if (commonCommand(*d, node, id, nullptr)) return 1;
        switch (id) {
        case 105:
            if (TN_HIWORD(wParam) == EN_CHANGE) showLabelSample(*d, *work);
            return 1;
        case 1035:
            // A chosen colour ticks the override box by itself, since the choice would otherwise
            // have no visible claim over the defaults.
            if (pickColor(*d, &work->back, 1039)) d->checkButton(1077, BST_CHECKED);
            return 1;
        case 1041:
            // The picker changes the working font, size and text colour in place; the record is
            // not touched until OK.
            if (fontPicker && fontPicker(d->window(), &work->font, &work->points, &work->text))
                d->checkButton(1078, BST_CHECKED);
            return 1;
        case IDOK: {
            std::string text = d->itemText(105).substr(0, 256);
            // Checked before the node or the record is written, so a refused OK leaves both
            // unchanged and the dialog open.
            if (text.empty()) {
                mBox(MB_OK | MB_ICONEXCLAMATION, "No name specified!");
                d->setFocusItem(105);
                return 1;
            }
            setNodeName(node, text.c_str());
            label->overrideColors = d->buttonState(1077) == BST_CHECKED ? 1 : 0;
            if (work->text != label->textColor || work->back != label->backColor) {
                label->textColor = work->text;
                label->backColor = work->back;
                resetBrush(label->brush);
                label->overrideColors = 1;
            }
            bool ownFont = d->buttonState(1078) == BST_CHECKED;
            // The font is rebuilt only if the override is newly switched on or the description or
            // size differs. A stored size of -12 against a working size of 12 counts as equal, so
            // an untouched font keeps its handle.
            if (ownFont && (!label->overrideFont || !equalLogFont(&work->font, &label->font) ||
                            std::abs(label->pointSize) != work->points)) {
                label->font = work->font;
                if (label->fontHandle) tn::ui::deleteGdiObject(label->fontHandle);
                label->fontHandle = nullptr; // made again from the description when drawn
                label->pointSize = -work->points;
                // Built from label->font, so the new description must already be in the record.
                // The point size is set explicitly, and the average width is measured at that
                // size.
                QFont font = qtFontFromLogFont(label->font);
                font.setPointSize(work->points);
                label->averageCharWidth = QFontMetrics(font).averageCharWidth();
            } else if (!ownFont && label->fontHandle) {
                // Without the override, the handle to the label's own font is released, while its
                // description and size stay in the record.
                tn::ui::deleteGdiObject(label->fontHandle);
                label->fontHandle = nullptr;
            }
            // Set only now because the test above compares with the previous flag to see whether
            // the override was just switched on.
            label->overrideFont = ownFont ? 1 : 0;
            d->end(IDOK);
            return 1;
        }
        }
        return 0;
    }
    case WM_HELP:
        showBlockHelp(node);
        return 1;
    }
    return 0;
}

int wireLabelDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!node->typeRecord) return 0;
    LabelWork work;
    return int(runBlockDialog("WIRELABSETUP", wireLabelDlg, reinterpret_cast<intptr_t>(&work)));
}

// ---- Line drawing --------------------------------------------------------------

const char *const kPenStyles[] = {"Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot"};

// Only the colour needs a working copy: width and style stay in their controls until OK reads
// them.
struct LineWork {
    COLORREF colour = 0;
};

// The styles draw only on lines one pixel wide.
void enableLineStyle(DlgHandle &d) {
    // Compares the text and not a number, so an empty field or 10 disables the styles.
    bool thin = d.itemText(1014) == "1";
    d.enableItem(1011, thin);
    d.enableItem(1016, thin);
}

intptr_t lineDrawDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *line = node ? static_cast<LineDrawRecord *>(node->typeRecord) : nullptr;
    if (!d || !line) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<LineWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        work->colour = line->penColor;
        // A stored width of zero or less is shown as 1, which also lets enableLineStyle enable the
        // styles.
        d->setItemUInt(1014, unsigned(std::max(1, int(line->penWidth))));
        d->comboReset(1011);
        for (const char *style : kPenStyles)
            d->comboAdd(1011, style);
        // The list position is the stored style. The 5 is the length of kPenStyles and must follow
        // it; a value outside 0 to 4 selects Solid.
        d->comboSetSelection(1011, line->penStyle >= 0 && line->penStyle < 5 ? line->penStyle : 0);
        d->setItemColor(1012, work->colour);
        enableLineStyle(*d);
        return 0;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        if (commonCommand(*d, node, id, nullptr)) return 1;
        switch (id) {
        case 1014:
            if (TN_HIWORD(wParam) == EN_CHANGE) enableLineStyle(*d);
            return 1;
        case 1013:
            pickColor(*d, &work->colour, 1012);
            return 1;
        case IDOK: {
            bool ok = false;
            unsigned width = d->itemUInt(1014, &ok);
            // The width is held to 1 to 1000: text that is no number and 0 both give 1, 12 stays
            // 12, and 5000 gives 1000.
            line->penWidth = int32_t(ok && width > 0 ? std::min(width, 1000u) : 1u);
            line->penColor = work->colour;
            int style = d->comboSelection(1011);
            // A negative position means that nothing is selected, and the record then keeps its
            // style.
            if (style >= 0) line->penStyle = style;
            if (line->pen) tn::ui::deleteGdiObject(line->pen);
            line->pen = nullptr; // made again from the record when next drawn
            d->end(IDOK);
            return 1;
        }
        }
        return 0;
    }
    case WM_HELP:
        showBlockHelp(node);
        return 1;
    }
    return 0;
}

int lineDrawDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!node->typeRecord) return 0;
    LineWork work;
    return int(runBlockDialog("LINEDRAW", lineDrawDlg, reinterpret_cast<intptr_t>(&work)));
}

// ---- Light -----------------------------------------------------------------------

struct LightWork {
    // Three slots, in step with colours and sounds: one index selects the picture, colour and
    // sound of a state.
    PictureWork pictures;
    COLORREF colours[3] = {};
    std::string sounds[3];
    // The state on show, 0 to 2, for Lower, Safe and Upper; edits of picture, sound and colour go
    // to this index.
    unsigned state = 0;
};

// Replaces the texts of 511 and 512, so anything typed there must already have been taken into the
// working copy. The last 0 stands where other dialogs name a preview control; this one has none.
void showLightState(DlgHandle &d, LightWork &work) {
    showSlot(d, work.pictures, work.state, 511, 0);
    d.setItemText(512, work.sounds[work.state]);
    d.setItemColor(505, work.colours[work.state]);
}

intptr_t lightDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *light = node ? static_cast<LightRecord *>(node->typeRecord) : nullptr;
    if (!d || !light) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<LightWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        work->pictures.init(node, 3);
        for (int i = 0; i < 3; ++i) {
            work->colours[i] = light->colors[i];
            // Reading stops at 64 bytes, so a name that fills the field without a closing zero is
            // still taken correctly.
            work->sounds[i] = std::string(light->sounds[i], strnlen(light->sounds[i], 64));
        }
        d->checkButton(500, light->beep ? BST_CHECKED : BST_UNCHECKED);
        // Parameter numbers start at 1: i = 0 puts parameter 1, the value, in 1179, and i = 2 puts
        // parameter 3, the upper bound, in 1181.
        for (int i = 0; i < 3; ++i)
            d->setItemText(1179 + i, formatNumber(getNodeParam(node, i + 1)));
        // The checked button and work->state must name the same state, since edits are filed under
        // work->state and not under the button.
        d->checkRadioButton(1001, 1003, 1001);
        work->state = 0;
        showLightState(*d, *work);
        return 0;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        if (commonCommand(*d, node, id, &work->pictures)) return 1;
        switch (id) {
        case 1001:
        case 1002:
        case 1003:
            // Fields 511 and 512 file their text under work->state when they lose the focus, so
            // that has to happen before the index changes here; otherwise the text would land in
            // the wrong state.
            work->state = unsigned(id - 1001);
            showLightState(*d, *work);
            return 1;
        case 508:
            browsePicture(*d, work->pictures, work->state, 511, 0);
            return 1;
        case 511:
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) takeTypedPicture(*d, work->pictures, work->state, 511, 0);
            return 1;
        case 503:
            if (const char *name = selectFileByType(kSoundFileType, nullptr)) {
                // Cut to 63 characters, which leaves room for the closing zero in the record. A
                // null name, tested above, leaves the sound as it was.
                work->sounds[work->state] = std::string(name).substr(0, 63);
                d->setItemText(512, work->sounds[work->state]);
            }
            return 1;
        case 512:
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) work->sounds[work->state] = d->itemText(512).substr(0, 63);
            return 1;
        case 502:
            pickColor(*d, &work->colours[work->state], 505);
            return 1;
        case 1034:
            // Plays the working copy, so a new choice can be heard before OK; a state without a
            // sound stays silent.
            if (!work->sounds[work->state].empty()) playSound(work->sounds[work->state].c_str(), 0);
            return 1;
        case IDOK: {
            // The picture and sound fields may still have the focus at OK, so both are read again
            // for the state on show. The other states were filed when they were left.
            takeTypedPicture(*d, work->pictures, work->state, 511, 0);
            work->sounds[work->state] = d->itemText(512).substr(0, 63);
            setDlgParamCount(getNodeParamCount(node));
            // Stands ahead of the writes to the light record and of the picture commit, so none of
            // those happen when a value is refused.
            if (!storeParamsFromDialog(*d, node, 1179)) return 1; // the refused value is selected
            light->beep = d->buttonState(500) == BST_CHECKED ? 1 : 0;
            for (int i = 0; i < 3; ++i) {
                light->colors[i] = work->colours[i];
                resetBrush(light->brushes[i]);
                // The field is cleared and then at most 63 bytes are copied, so a shorter name
                // leaves no rest of the old one and the last byte stays zero.
                std::memset(light->sounds[i], 0, sizeof light->sounds[i]);
                std::memcpy(light->sounds[i], work->sounds[i].data(), std::min<size_t>(work->sounds[i].size(), 63));
            }
            work->pictures.commit();
            node->imageCount = 3;
            // The picture on show is chosen again from parameter 1, so this must follow
            // storeParamsFromDialog, which stores the new value and bounds.
            node->imageSlot = uint8_t(getLightState(node, getNodeParam(node, 1)));
            d->end(IDOK);
            return 1;
        }
        }
        return 0;
    }
    case WM_HELP:
        showBlockHelp(node);
        return 1;
    }
    return 0;
}

int lightDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!node->typeRecord) return 0;
    LightWork work;
    int result = int(runBlockDialog("LIGHTPARAM", lightDlg, reinterpret_cast<intptr_t>(&work)));
    work.pictures.discard();
    return result;
}

// ---- Animate ---------------------------------------------------------------------

struct AnimateWork {
    // Opened with all kMaxStates slots whatever the count is, so any state the user adds in the
    // dialog already has a slot to load into.
    PictureWork pictures;
    int count = 1;
};

// Rebuilds the list, which is numbered from 1 while slots count from 0: "state 1" is slot 0. count
// must be at least 1, or the clamp below would get an upper limit under its lower one.
void fillStateList(DlgHandle &d, int count, int selected) {
    d.comboReset(522);
    char item[24];
    for (int i = 0; i < count; ++i) {
        std::snprintf(item, sizeof item, "state %d", i + 1);
        d.comboAdd(522, item);
    }
    // Keeps the selection where it can: with state 8 selected (index 7) and the count lowered to
    // 4, index 3 is selected.
    d.comboSetSelection(522, std::clamp(selected, 0, count - 1));
}

// With nothing selected the list reports a negative position, which is read as the first slot so
// that the result can always serve as an index.
unsigned selectedState(DlgHandle &d) {
    int i = d.comboSelection(522);
    return i < 0 ? 0u : unsigned(i);
}

intptr_t animateDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    auto *animate = node ? static_cast<AnimateRecord *>(node->typeRecord) : nullptr;
    if (!d || !animate) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<AnimateWork *>(d->userData());
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        work->pictures.init(node, kMaxStates);
        // A node with no pictures still gets one state, and a count over the limit is cut, so 0
        // becomes 1 and 40 becomes 16.
        work->count = std::clamp(int(node->imageCount), 1, kMaxStates);
        char label[64];
        std::snprintf(label, sizeof label, "Number of States [1 - %d]:", kMaxStates);
        d->setItemText(520, label);
        d->setItemUInt(521, unsigned(work->count));
        d->checkButton(1010, animate->leaveTrail ? BST_CHECKED : BST_UNCHECKED);
        fillStateList(*d, work->count, 0);
        showSlot(*d, work->pictures, 0, 105, 402);
        return 0;
    }
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        if (commonCommand(*d, node, id, &work->pictures)) return 1;
        switch (id) {
        case 522:
            // 522 is a list box, but its change notification has the same value as that of a combo
            // box.
            if (TN_HIWORD(wParam) == CBN_SELCHANGE) showSlot(*d, work->pictures, selectedState(*d), 105, 402);
            return 1;
        case 521:
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) {
                bool ok = false;
                unsigned count = d->itemUInt(521, &ok);
                if (!ok || count < 1 || count > unsigned(kMaxStates)) {
                    mBox(MB_OK | MB_ICONEXCLAMATION,
                         "Invalid Parameter: number of states must be between 1 and %d", kMaxStates);
                    // Puts back the last accepted count, so the field and the list agree again
                    // after a refused number.
                    d->setItemUInt(521, unsigned(work->count));
                } else if (int(count) != work->count) {
                    // Read before the refill, because fillStateList empties the list and the
                    // selection goes with it.
                    int selected = int(selectedState(*d));
                    work->count = int(count);
                    fillStateList(*d, work->count, selected);
                    // The selection may have been moved by the clamp, so the file name and picture
                    // are shown again for the slot now selected.
                    showSlot(*d, work->pictures, selectedState(*d), 105, 402);
                }
            }
            return 1;
        case 219:
            browsePicture(*d, work->pictures, selectedState(*d), 105, 402);
            return 1;
        case 105:
            if (TN_HIWORD(wParam) == EN_KILLFOCUS)
                takeTypedPicture(*d, work->pictures, selectedState(*d), 105, 402);
            return 1;
        case IDOK:
            takeTypedPicture(*d, work->pictures, selectedState(*d), 105, 402);
            work->pictures.commit();
            node->imageCount = uint16_t(work->count);
            // The slot on show must lie within the new count: slot 7 with 4 states left becomes
            // slot 3.
            if (node->imageSlot > work->count - 1) node->imageSlot = uint8_t(work->count - 1);
            animate->leaveTrail = d->buttonState(1010) == BST_CHECKED ? 1 : 0;
            d->end(IDOK);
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

int animateDialog(Node *node, int) {
    (void)templatesRegistered;
    if (!node->typeRecord) return 0;
    AnimateWork work;
    int result = int(runBlockDialog("ANIMATESETUP", animateDlg, reinterpret_cast<intptr_t>(&work)));
    work.pictures.discard();
    return result;
}

// Runs while static objects are set up and ties each block kind to the function that opens its
// dialog. Those functions share one signature, which is why each has a second argument it does not
// use.
const bool dialogsRegistered =
    (registerBlockDialog(KIND_BEZEL, bezelDialog), registerBlockDialog(KIND_LINE_DRAW, lineDrawDialog),
     registerBlockDialog(KIND_LIGHT, lightDialog),
     registerBlockDialog(KIND_WIRE_LABEL, wireLabelDialog), registerBlockDialog(KIND_ANIMATE, animateDialog), true);

} // namespace

// The registration itself is done by the static initialisers above. Calling this function from
// elsewhere ties this source into the program, so that they are linked in and run.
void registerPictureDialogs() {
    (void)dialogsRegistered;
}

// Null brings back the built-in picker, so a test can undo its replacement. The setting is shared
// by the label dialog and runDialogFontPicker.
void setDialogFontPicker(int (*picker)(TnWindow, LOGFONT *, int *, uint32_t *)) {
    fontPicker = picker ? picker : chooseLabelFont;
}

void setDialogColorPicker(int (*picker)(TnWindow, COLORREF *)) {
    colorPicker = picker ? picker : chooseSharedColor;
}

// Lets other dialogs use the same picker as the label dialog, including a replaced one. A result
// of 0 means that nothing was chosen.
int runDialogFontPicker(TnWindow owner, LOGFONT *font, int *points, uint32_t *colour) {
    return fontPicker ? fontPicker(owner, font, points, colour) : 0;
}

// Hands the caller's colour straight to the picker, without the copy that pickColor makes and
// without painting a swatch.
int runDialogColorPicker(TnWindow owner, uint32_t *colour) {
    return colorPicker ? colorPicker(owner, colour) : 0;
}
