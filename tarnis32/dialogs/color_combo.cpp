/*
 * Shows list colours and trace markers as painted swatches inside Qt combo boxes, and edits four
 * diagram colours through a dialog built from such combos. The items carry empty texts; delegates
 * paint the open list and event filters paint the closed box, both through a shared paint routine.
 * One program-wide list, held as a pointer and a count, turns indices into colours, so an index
 * has meaning only for the list installed at that moment. Constructing a colour combo installs the
 * standard list again. The dialog procedure finds its working state through a file-level pointer
 * that is set while the dialog runs.
 */
#include "tarnis32/dialogs/color_combo.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "platform/ui/draw_context.h"
#include "tarnis32/dialogs/trace_markers.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/app_services.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

using tn::ui::DlgHandle;

namespace {

// The top byte is set, so no plain 0xBBGGRR colour can equal the end mark.
constexpr COLORREF kEnd = 0xFFFFFFFFu;
// Red sits in the low byte: 0x0000FF is red and 0xFF0000 is blue.
const COLORREF kStandard[] = {0xFFFFFF, 0x0000FF, 0xFF0000, 0x00FF00, 0xFF00FF, 0xFFFF00,
                              0x80FFFF, 0x00FFFF, 0xCFFFFF, 0x00007F, 0x007F7F, 0x007F00,
                              0x7F7F00, 0x7F0000, 0x7F007F, 0x7F7F7F, 0x000000, kEnd};

// Borrowed, not copied: an installed array must stay alive until another list replaces it.
const COLORREF *colorList = kStandard;
int colorCount = 18; // entries including the end mark

// Takes the bytes from the low end up: 0x80FFFF gives red 255, green 255, blue 128, a pale yellow.
QColor qcolor(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Paints each item as its colour; items past the list stay empty.
class ColorItemDelegate : public QStyledItemDelegate {
  public:
    ColorItemDelegate(bool defaultItem, QObject *parent)
        : QStyledItemDelegate(parent), defaultItem_(defaultItem) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        paintItem(p, option.rect, index.row(), option.state & QStyle::State_Selected, defaultItem_);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 20);
    }
    // Static, so that the closed box can be painted by the same code without a delegate or a model
    // index. The row is looked up in the list current at paint time, so installing another list
    // changes what existing combos show.
    static void paintItem(QPainter *p, QRect r, int row, bool selected, bool defaultItem) {
        if (row < 0 || row >= colorTableSize()) {
            p->fillRect(r, Qt::white);
            return;
        }
        COLORREF c = getColorByIndex(row);
        p->fillRect(r.adjusted(1, 1, -1, -1), qcolor(c));
        if (defaultItem && row == 0) {
            p->setPen(Qt::black);
            p->drawRect(r.adjusted(2, 2, -3, -3));
            p->drawText(r, Qt::AlignCenter, "Default");
        }
        if (selected) {
            // The frame takes the complement of the swatch, so white gets a black frame and black
            // a white one.
            QColor f = qcolor(c ^ 0xFFFFFF);
            p->setPen(QPen(f, 2));
            p->drawRect(r.adjusted(1, 1, -2, -2));
        }
    }

  private:
    bool defaultItem_;
};

// The closed combo shows the selected colour too.
class ColorComboPainter : public QObject {
  public:
    ColorComboPainter(QComboBox *combo, bool defaultItem) : QObject(combo), defaultItem_(defaultItem) {}
    bool eventFilter(QObject *object, QEvent *event) override {
        // Other events pass through, so the combo still opens and takes keys and clicks as usual.
        if (event->type() != QEvent::Paint) return false;
        auto *combo = static_cast<QComboBox *>(object);
        QPainter p(combo);
        QRect r = combo->rect();
        p.fillRect(r, combo->palette().button());
        // The 22 pixels left free on the right hold the arrow drawn below.
        QRect swatch = r.adjusted(3, 3, -22, -3);
        ColorItemDelegate::paintItem(&p, swatch, combo->currentIndex(), false, defaultItem_);
        p.setPen(Qt::gray);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawText(QRect(r.right() - 18, r.top(), 16, r.height()), Qt::AlignCenter, QString(QChar(0x25BE)));
        // Returning true stops the combo's own paint handler, which would otherwise draw over the
        // swatch.
        return true;
    }

  private:
    bool defaultItem_;
};

} // namespace

// Null selects the standard list. The mark is counted too: two colours and a mark give 3. A list
// with no mark among its first 256 entries is cut there, which bounds the scan.
void setColorTable(const COLORREF *list) {
    colorList = list ? list : kStandard;
    colorCount = 0;
    while (colorCount < 256) {
        ++colorCount;
        if (colorList[colorCount - 1] == kEnd) break;
    }
}

// In the standard list index 17 returns the mark itself and index 18 fails the range test; both
// give the same value, so callers need not tell them apart.
COLORREF getColorByIndex(int index) {
    return index >= 0 && index < colorCount ? colorList[index] : kEnd;
}

// The mark is among the entries searched: looking for 0xFFFFFFFF in the standard list gives 17,
// not -1. That is why callers also compare the result with colorTableSize().
int findColorIndex(COLORREF colour) {
    for (int i = 0; i < colorCount; ++i)
        if (colorList[i] == colour) return i;
    return -1;
}

// The standard list's 18 counted entries give 17. A list cut at 256 has no mark to take off and
// gives 256.
int colorTableSize() {
    return colorCount > 0 && colorList[colorCount - 1] == kEnd ? colorCount - 1 : colorCount;
}

const COLORREF *standardColorList() {
    return kStandard;
}

// Any other list has to be installed after the combos are constructed, since this replaces it for
// the whole program.
CColorCombo::CColorCombo(bool withDefault) : defaultItem(withDefault) {
    setColorTable(kStandard);
}

// Set the colour first, because the selection is derived from it. The dialog's address is kept for
// later calls, so the handle must outlive their use.
void CColorCombo::subclassDlgItem(DlgHandle &dialog, int id) {
    dialog_ = &dialog;
    controlId = id;
    dialog.comboReset(id);
    for (int i = 0; i < kColorComboItems; ++i)
        dialog.comboAdd(id, "");
    int index = findColorIndex(colour);
    // A missing colour arrives as -1 and passes through; a colour equal to the mark arrives as 17
    // and is turned into -1.
    dialog.comboSetSelection(id, index < colorTableSize() ? index : -1);
    // With another kind of handle the items and selection still work, only the painting is left
    // out.
    if (auto *qt = dynamic_cast<tn::ui::QtDlgHandle *>(&dialog))
        if (auto *combo = qobject_cast<QComboBox *>(qt->itemWidget(id))) {
            // The combo is the parent of both helpers, so they are destroyed with it.
            combo->setItemDelegate(new ColorItemDelegate(defaultItem, combo));
            combo->installEventFilter(new ColorComboPainter(combo, defaultItem));
            // Items past a short list cannot be chosen.
            if (auto *model = qobject_cast<QStandardItemModel *>(combo->model()))
                for (int i = colorTableSize(); i < kColorComboItems; ++i)
                    if (QStandardItem *item = model->item(i)) item->setEnabled(false);
        }
}

// May be called before a dialog is attached; then only the colour is stored, and subclassDlgItem
// selects its item later.
void CColorCombo::setSelection(int index) {
    colour = getColorByIndex(index);
    if (dialog_) dialog_->comboSetSelection(controlId, index);
}

void CColorCombo::onSelChange() {
    if (!dialog_) return;
    int index = dialog_->comboSelection(controlId);
    if (index < 0 || index >= colorTableSize()) {
        // The stored colour has not been touched yet, so it still tells which item to go back to.
        int keep = findColorIndex(colour);
        dialog_->comboSetSelection(controlId, keep < colorTableSize() ? keep : -1);
        return;
    }
    colour = getColorByIndex(index);
}

// ---- Marker combos -----------------------------------------------------------------------

namespace {

class MarkerItemDelegate : public QStyledItemDelegate {
  public:
    // Keeps a pointer to the owner rather than a colour: the linked colour is read at paint time,
    // so a new choice there shows at the next repaint. The owner must outlive the Qt combo.
    MarkerItemDelegate(const CLineStyleCombo *combo, QObject *parent)
        : QStyledItemDelegate(parent), combo_(combo) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        paintMarkerItem(p, option.rect, index.row(), combo_->markerColor(),
                        option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 20);
    }

  private:
    const CLineStyleCombo *combo_;
};

// The closed combo shows the selected marker too.
class MarkerComboPainter : public QObject {
  public:
    MarkerComboPainter(QComboBox *combo, const CLineStyleCombo *owner) : QObject(combo), owner_(owner) {}
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() != QEvent::Paint) return false;
        auto *combo = static_cast<QComboBox *>(object);
        QPainter p(combo);
        QRect r = combo->rect();
        p.fillRect(r, combo->palette().button());
        paintMarkerItem(&p, r.adjusted(3, 3, -22, -3), combo->currentIndex(), owner_->markerColor(), false);
        p.setPen(Qt::gray);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawText(QRect(r.right() - 18, r.top(), 16, r.height()), Qt::AlignCenter, QString(QChar(0x25BE)));
        return true;
    }

  private:
    const CLineStyleCombo *owner_;
};

} // namespace

void paintMarkerItem(QPainter *p, const QRect &r, int index, COLORREF colour, bool selected) {
    p->fillRect(r, Qt::white);
    if (index >= 0 && index < kMarkerCount) {
        tn::ui::DrawContext dc(p->device());
        TnGdiObject pen = tn::ui::createPen(tn::ui::PS_SOLID, 1, colour);
        TnGdiObject brush = tn::ui::createBrush(tn::ui::BS_SOLID, colour, 0);
        dc.selectObject(pen);
        dc.selectObject(brush);
        dc.attachPainter(p);
        // Items count from 0 and marker codes from 1, so item 0 draws marker 1.
        drawMarker(&dc, r.center().x(), r.center().y(), index + 1);
        // The painter belongs to the caller and is used again for the frame, so it is detached
        // first.
        dc.attachPainter(nullptr);
        tn::ui::deleteGdiObject(pen);
        tn::ui::deleteGdiObject(brush);
    }
    // An unselected item gets a white frame, which vanishes against the white background.
    p->setPen(selected ? Qt::black : Qt::white);
    p->drawRect(r.adjusted(0, 0, -1, -1));
}

void CLineStyleCombo::subclassDlgItem(DlgHandle &dialog, int id) {
    dialog_ = &dialog;
    controlId = id;
    dialog.comboReset(id);
    for (int i = 0; i < kMarkerCount; ++i)
        dialog.comboAdd(id, "");
    dialog.comboSetSelection(id, marker);
    if (auto *qt = dynamic_cast<tn::ui::QtDlgHandle *>(&dialog))
        if (auto *combo = qobject_cast<QComboBox *>(qt->itemWidget(id))) {
            combo->setItemDelegate(new MarkerItemDelegate(this, combo));
            combo->installEventFilter(new MarkerComboPainter(combo, this));
        }
}

void CLineStyleCombo::onSelChange() {
    if (dialog_) marker = dialog_->comboSelection(controlId);
}

// ---- "Color Settings" ---------------------------------------------------------------

namespace {

// Combos in the order of the indices: window background, plot background,
// wires, text.
constexpr int kComboIds[4] = {1216, 1217, 1218, 1219};

struct ColorSettingsState {
    int *indices;
    CColorCombo combos[4];
};
// The dialog is started with a zero parameter, so this pointer is how the procedure reaches the
// combos and the caller's indices.
ColorSettingsState *settingsState = nullptr;

tn::ui::DlgTemplate colorSettingsTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.number = 101;
    t.caption = "Color Settings";
    t.cx = 190;
    t.cy = 96;
    const char *labels[4] = {"Window Background:", "Plot Background:", "Wires:", "Text:"};
    for (int i = 0; i < 4; ++i) {
        // Rows are 18 units apart, so labels stand at 10, 28, 46 and 64, with their combos 2 units
        // higher.
        t.controls.push_back({-1, ControlClass::Static, labels[i], 8, 10 + 18 * i, 80, 10});
        t.controls.push_back({kComboIds[i], ControlClass::ComboList, "", 90, 8 + 18 * i, 92, 80});
    }
    t.controls.push_back({IDOK, ControlClass::Button, "OK", 40, 78, 50, 14, CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Ca&ncel", 100, 78, 50, 14});
    return t;
}

intptr_t colorSettingsDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    ColorSettingsState *s = settingsState;
    if (!d || !s) return 0;
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < 4; ++i) {
            // An index of -1 becomes the end mark here, and the combo then opens with nothing
            // selected.
            s->combos[i].colour = getColorByIndex(s->indices[i]);
            s->combos[i].subclassDlgItem(*d, kComboIds[i]);
        }
        return 1;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        for (int i = 0; i < 4; ++i)
            if (id == kComboIds[i] && TN_HIWORD(wParam) == CBN_SELCHANGE) s->combos[i].onSelChange();
        if (id == IDOK) {
            // A combo left without a list colour keeps its index (none).
            for (int i = 0; i < 4; ++i) {
                int index = findColorIndex(s->combos[i].colour);
                if (index >= 0 && index < colorTableSize()) s->indices[i] = index;
            }
            d->end(IDOK);
        } else if (id == IDCANCEL) {
            d->end(IDCANCEL);
        }
        return 1;
    }
    case WM_HELP:
        showHelp(tn::ui::windowWidget(getCanvasWindow()), HELP_DIALOG, 6);
        return 1;
    }
    return 0;
}

const bool settingsRegistered = tn::ui::registerDialogTemplate(colorSettingsTemplate());

// Returns 1 for command 237 even when the dialog is cancelled: the value says that the command was
// handled, not that colours changed.
int colorCommand(int id) {
    return id == 237 ? (editDiagramColors(), 1) : 0;
}
const bool commandInstalled = (mainFrameHooks().dialogCommand = colorCommand, true);

} // namespace

// The indices count in the standard list, because constructing the combos installs it. They are
// written only on OK, so after Cancel the caller's array is unchanged.
int runColorSettingsDialog(int indices[4]) {
    (void)settingsRegistered;
    (void)commandInstalled;
    ColorSettingsState state{indices, {CColorCombo(), CColorCombo(), CColorCombo(), CColorCombo()}};
    // The previous pointer is put back afterwards, so a nested run leaves the outer dialog its own
    // state.
    ColorSettingsState *outer = settingsState;
    settingsState = &state;
    int result = int(runBlockDialog("#101", colorSettingsDlg, 0));
    settingsState = outer;
    return result;
}

int editDiagramColors() {
    static const int ids[4] = {COLOR_WINDOW, COLOR_APPWORKSPACE, COLOR_WINDOWFRAME, COLOR_WINDOWTEXT};
    setColorTable(standardColorList());
    int indices[4];
    // A diagram colour that is not in the list gives -1. Unless the user picks another, it is
    // still -1 after OK and the store loop below passes over it, keeping the custom colour.
    for (int i = 0; i < 4; ++i)
        indices[i] = findColorIndex(COLORREF(getDiagramColor(ids[i])));
    if (runColorSettingsDialog(indices) != IDOK) return 0;
    diagramModified = true;
    for (int i = 0; i < 4; ++i)
        if (indices[i] >= 0) setDiagramColor(ids[i], getColorByIndex(indices[i]));
    // Comes after the new colours are stored, so that the pens and the repaint pick them up.
    refreshCanvasPens();
    appServices().invalidateCanvas();
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
    return 1;
}
