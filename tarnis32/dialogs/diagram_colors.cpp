/*
 * Keeps a table of diagram colours, in which each row points at the program variable it feeds.
 * Static initialization copies the defaults, binds those pointers and installs the start-up hooks.
 * The first updateDiagramColors reads the ini file, and each call then writes every row's custom
 * or system colour to its target. setDiagramColor changes a row, its target and the ini key at
 * once, whereas the "Color Selection" dialog stores its choice in the table and the ini file only.
 * The shared colour chooser works apart from the table, on its own record.
 */
#include "tarnis32/dialogs/diagram_colors.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/model/settings_file.h"

#include <QApplication>
#include <QColorDialog>
#include <QPalette>
#include <QWidget>

#include <cstring>

using tn::ui::DlgHandle;

namespace {

// Target of the table's second row. Red is the low byte, so 0x7FFFFF is full red and green with
// half blue, a light yellow.
COLORREF plotBackground = 0x7FFFFF;
COLORREF lastSelected = 0xFFFFFF;
// Makes the ini file be read once, on the first update; resetDiagramColors clears it.
bool loaded = false;

// The targets are null here and filled in by bindTargets. Only the window background starts
// uncustomised and follows the system palette; the other rows use the colour given here until the
// ini file or the user replaces it.
DiagramColorEntry defaults[kDiagramColorCount] = {
    {"window background", COLOR_WINDOW, 0xFFFFFF, nullptr, false},
    {"plot background", COLOR_APPWORKSPACE, 0x7FFFFF, nullptr, true},
    {"loomLinks", COLOR_WINDOWFRAME, 0xFF0000, nullptr, true},
    {"text", COLOR_WINDOWTEXT, 0x0000FF, nullptr, true},
    {"control wires", COLOR_WINDOWFRAME, 0x0000FF, nullptr, true},
};
DiagramColorEntry table[kDiagramColorCount];

// The order of targets must match the rows of defaults, since they are paired by index. It has to
// run after every copy of defaults, which sets the pointers to null.
void bindTargets() {
    CanvasColors &c = canvasColors();
    COLORREF *targets[kDiagramColorCount] = {&c.background, &plotBackground, &c.loomLinks, &c.text,
                                             &c.controlWire};
    for (int i = 0; i < kDiagramColorCount; ++i)
        table[i].target = targets[i];
}

DiagramColorEntry *rowOf(int colorId) {
    for (DiagramColorEntry &row : table)
        if (row.colorId == colorId) return &row;
    return nullptr;
}

// Red goes in the low byte: red 255, green 128, blue 0 gives 0x0080FF.
COLORREF refOf(const QColor &c) {
    return COLORREF(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QColor colorOf(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The canvas shows its background in the colour: its palette, and a
// repaint.
void applyCanvasBackground(COLORREF colour) {
    // Without a canvas there is nothing to repaint; the colour itself is already in its target
    // variable.
    if (QWidget *canvas = getCanvasWidget()) {
        QPalette palette = canvas->palette();
        palette.setColor(QPalette::Window, colorOf(colour));
        canvas->setPalette(palette);
        canvas->update();
    }
}

// Runs during static initialization and gives the host start-up its way to this code through the
// hooks.
void installHooks() {
    std::memcpy(table, defaults, sizeof table);
    bindTargets();
    hostStartupHooks().updateDiagramColors = updateDiagramColors;
    hostStartupHooks().initCommonDlgRecords = initCommonDlgRecords;
}
const bool hooksInstalled = (installHooks(), true);

} // namespace

const COLORREF kColorSelectionPalette[16] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF,
                                             0xFFFF00, 0x808080, 0x80FFFF, 0x000080, 0x008000, 0x800000,
                                             0x008080, 0x800080, 0x808000, 0x000001};

DiagramColorEntry *getDiagramColorTable() {
    (void)hooksInstalled;
    return table;
}

SharedColorRecord &sharedColorRecord() {
    static SharedColorRecord record;
    return record;
}

extern "C" void initCommonDlgRecords(void) {
    SharedColorRecord &r = sharedColorRecord();
    r.initial = 0;
    for (COLORREF &c : r.custom)
        c = 0xFFFFFF;
}

extern "C" int chooseSharedColor(TnWindow owner, COLORREF *colour) {
    if (!colour) return 0;
    SharedColorRecord &r = sharedColorRecord();
    // Qt keeps custom colours for the whole application, so the record's colours are loaded before
    // the dialog opens and read back afterwards.
    for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, colorOf(r.custom[i]));
    r.initial = *colour;
    QColor chosen = QColorDialog::getColor(colorOf(*colour), tn::ui::windowWidget(owner));
    for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
        r.custom[i] = refOf(QColorDialog::customColor(i));
    // An invalid colour means the dialog was cancelled. *colour stays unchanged, but custom
    // colours edited in the dialog have already been kept.
    if (!chosen.isValid()) return 0;
    *colour = refOf(chosen);
    return 1;
}

// Maps each id to the nearest Qt palette role; an unknown id gives 0, which is black.
COLORREF getSystemColor(int colorId) {
    QPalette palette = QApplication::palette();
    switch (colorId) {
    case COLOR_WINDOW:
        return refOf(palette.color(QPalette::Base));
    case COLOR_APPWORKSPACE:
        return refOf(palette.color(QPalette::Dark));
    case COLOR_WINDOWTEXT:
        return refOf(palette.color(QPalette::WindowText));
    case COLOR_WINDOWFRAME:
        return refOf(palette.color(QPalette::Shadow));
    default:
        return 0;
    }
}

// A row whose key is absent keeps its default. Only the table changes here; updateDiagramColors
// carries the values to the targets.
void loadDiagramColors() {
    getDiagramColorTable();
    for (DiagramColorEntry &row : table) {
        int value = 0;
        if (readIniHex(row.key, &value)) {
            row.custom = COLORREF(value) & 0xFFFFFF;
            row.customised = true;
        }
    }
}

extern "C" void updateDiagramColors(void) {
    getDiagramColorTable();
    if (!loaded) {
        loaded = true;
        loadDiagramColors();
    }
    // Remembered so that the canvas is repainted only when the background really changes.
    COLORREF oldBackground = *table[0].target;
    for (DiagramColorEntry &row : table)
        *row.target = row.customised ? row.custom : getSystemColor(row.colorId);
    if (*table[0].target != oldBackground) applyCanvasBackground(*table[0].target);
}

// Takes effect at once, without a call to updateDiagramColors. The mask drops the top byte, so
// 0xFF123456 is stored as 0x123456.
extern "C" void setDiagramColor(int colorId, COLORREF colour) {
    DiagramColorEntry *row = rowOf(colorId);
    if (!row) return;
    colour &= 0xFFFFFF;
    COLORREF old = *row->target;
    row->custom = colour;
    row->customised = true;
    *row->target = colour;
    writeIniHex(row->key, int(colour));
    if (row == &table[0] && old != colour) applyCanvasBackground(colour);
}

// Colours set through the table fit in 24 bits, so -1 cannot be mistaken for one of them.
extern "C" int32_t getDiagramColor(int colorId) {
    DiagramColorEntry *row = rowOf(colorId);
    return row ? int32_t(*row->target) : -1;
}

COLORREF getPlotBackgroundColor() {
    return plotBackground;
}

// Green and the top byte stay in place: 0x112233 becomes 0x332211.
extern "C" COLORREF swapRedBlue(COLORREF c) {
    return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

// Works on raw bytes, so both pointers need 24 valid bytes and the two records must not overlap.
extern "C" void swapBounds(void *a, void *b) {
    unsigned char t[24];
    std::memcpy(t, a, 24);
    std::memcpy(a, b, 24);
    std::memcpy(b, t, 24);
}

COLORREF getLastSelectedColor() {
    return lastSelected;
}

// The program colours keep their present values until the next updateDiagramColors.
void resetDiagramColors() {
    std::memcpy(table, defaults, sizeof table);
    bindTargets();
    loaded = false;
}

// ---- "Color Selection" -------------------------------------------------------------

namespace {

// The swatch ids run from 401 to 416 without a gap, so an id minus kFirstSwatch is its palette
// index.
constexpr int kFirstSwatch = 401, kSwatchCount = 16, kRowCombo = 417;

// The marked button, kept with the dialog (0: none).
int markedOf(DlgHandle &d) {
    return int(d.userData());
}

// The old button is unmarked first, so one swatch at most is marked; id 0 leaves none.
void mark(DlgHandle &d, int id) {
    if (int old = markedOf(d)) d.setItemMarked(old, false);
    d.setUserData(id);
    if (id) d.setItemMarked(id, true);
}

// Compares the row's custom colour with the palette. The default "text" colour 0x0000FF is entry 1
// and marks button 402; the default plot background 0x7FFFFF matches no entry, so no button is
// marked.
void markRowColour(DlgHandle &d) {
    int index = d.comboSelection(kRowCombo);
    int found = 0;
    if (index >= 0 && index < kDiagramColorCount)
        for (int i = 0; i < kSwatchCount; ++i)
            if (kColorSelectionPalette[i] == table[index].custom) found = kFirstSwatch + i;
    mark(d, found);
}

tn::ui::DlgTemplate colorSelectionTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.name = "COLORSEL";
    t.caption = "Color Selection";
    t.cx = 150;
    t.cy = 110;
    t.controls.push_back({kRowCombo, ControlClass::ComboList, "", 8, 8, 134, 60});
    // Four columns of four: swatch 5 is in column 1, row 1, at x 42 and y 42.
    for (int i = 0; i < kSwatchCount; ++i)
        t.controls.push_back({kFirstSwatch + i, ControlClass::Button, "", 8 + (i % 4) * 34,
                              26 + (i / 4) * 16, 30, 14});
    t.controls.push_back({IDOK, ControlClass::Button, "OK", 20, 90, 50, 14, CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", 80, 90, 50, 14});
    return t;
}

const bool colorSelectionRegistered = tn::ui::registerDialogTemplate(colorSelectionTemplate());

} // namespace

extern "C" intptr_t selectColorDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    (void)colorSelectionRegistered;
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    getDiagramColorTable();
    switch (message) {
    case WM_INITDIALOG:
        d->comboReset(kRowCombo);
        for (const DiagramColorEntry &row : table)
            d->comboAdd(kRowCombo, row.key);
        d->comboSetSelection(kRowCombo, 0);
        for (int i = 0; i < kSwatchCount; ++i)
            d->setItemColor(kFirstSwatch + i, kColorSelectionPalette[i]);
        markRowColour(*d);
        return 1;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        if (id >= kFirstSwatch && id < kFirstSwatch + kSwatchCount) {
            // A click only moves the mark; nothing is stored until OK.
            mark(*d, id);
            return 1;
        }
        if (id == kRowCombo && TN_HIWORD(wParam) == CBN_SELCHANGE) {
            markRowColour(*d);
            return 1;
        }
        if (id == IDOK) {
            int index = d->comboSelection(kRowCombo);
            // With no swatch marked, OK closes the dialog and leaves the row alone, so a colour
            // outside the palette survives.
            if (int marked = markedOf(*d); marked && index >= 0 && index < kDiagramColorCount) {
                DiagramColorEntry &row = table[index];
                row.custom = kColorSelectionPalette[marked - kFirstSwatch];
                row.customised = true;
                writeIniHex(row.key, int(row.custom));
                lastSelected = row.custom;
            }
            d->end(IDOK);
            return 1;
        }
        if (id == IDCANCEL) {
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    }
    return 0;
}
