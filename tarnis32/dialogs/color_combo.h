// Combo boxes that show colours instead of names, the program-wide colour
// list they draw from, and the "Color Settings" dialog of the diagram.
#pragma once

#include "tarnis32/dialogs/diagram_colors.h"

namespace tn::ui {
class DlgHandle;
}

// Installs a colour list ended by -1 (0xFFFFFFFF) and counts its entries up
// to and including the end mark, at most 256.
void setColorTable(const COLORREF *list);
// The entry of the current list; -1 past its end mark.
COLORREF getColorByIndex(int index);
// The first equal entry among the counted ones, -1 when absent.
int findColorIndex(COLORREF colour);
// The entries before the end mark.
int colorTableSize();
// The standard 17 colours and the end mark.
const COLORREF *standardColorList();

class CColorCombo {
  public:
    // Installs the standard list; with a default item, item 0 reads
    // "Default".
    explicit CColorCombo(bool defaultItem = false);
    // Takes over the dialog's combo box: 18 items, the current colour's
    // selected (none when it is not in the list; the colour stays).
    void subclassDlgItem(tn::ui::DlgHandle &dialog, int id);
    // Current colour := entry index, and the item selected.
    void setSelection(int index);
    // The user chose an item: an item past the list cannot be chosen and
    // the selection goes back.
    void onSelChange();

    COLORREF colour = 0;
    bool defaultItem;
    int controlId = 0;

  private:
    tn::ui::DlgHandle *dialog_ = nullptr;
};

constexpr int kColorComboItems = 18;

// A combo box of the twelve trace markers, drawn in the colour of a linked
// colour combo (black without one).
class CLineStyleCombo {
  public:
    explicit CLineStyleCombo(CColorCombo *linked = nullptr) : linked(linked) {}
    // Takes over the dialog's combo box: 12 items, the current marker's
    // selected.
    void subclassDlgItem(tn::ui::DlgHandle &dialog, int id);
    void onSelChange();
    // The colour markers are drawn in.
    COLORREF markerColor() const { return linked ? linked->colour : 0; }

    int marker = 0; // 0-based marker list index (code marker + 1)
    CColorCombo *linked;
    int controlId = 0;

  private:
    tn::ui::DlgHandle *dialog_ = nullptr;
};

// Paints item index of a marker combo into the painter's rectangle (the
// combos' delegate and the pictures of the tests).
class QPainter;
class QRect;
void paintMarkerItem(QPainter *painter, const QRect &rect, int index, COLORREF colour, bool selected);

// The "Color Settings" dialog (template 101) on four list indices: window
// background, plot background, wires and text; IDOK or IDCANCEL.
int runColorSettingsDialog(int indices[4]);
// The view's Colors command: the dialog on the current diagram colours;
// on OK the four colours are stored and the canvas repainted. 1 when
// accepted.
int editDiagramColors();
