// "Map Properties": the table file of a map block, its data type, its
// interpolation and whether the table is looked up in one, two or three
// dimensions (one input per dimension).
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/engine/blocks/data_blocks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstdio>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// The kind under which mapDialog is registered at the end of the file.
constexpr int KIND_MAP = 56;
constexpr int kHelp = 3;
// The three mapping ids must stay consecutive and in this order: the command handler turns a click
// into a dimension count with id - ID_MAP_1D + 1, so 1202 gives 1202 - 1200 + 1 = 3.
enum : int {
    ID_NAME = 160,
    ID_SELECT = 161,
    ID_BROWSE = 162,
    ID_TYPE = 1016,
    ID_INTERPOLATE = 1198,
    ID_EXTRAPOLATE = 1199,
    ID_MAP_1D = 1200,
    ID_MAP_2D = 1201,
    ID_MAP_3D = 1202,
    ID_DIMENSIONS = 1203,
};

DlgTemplate mapTemplate() {
    DlgTemplate t;
    t.name = "MAP30";
    t.caption = "Map Properties";
    t.cx = 260;
    t.cy = 158;
    t.controls = {
        {-1, ControlClass::Static, "Data File &Name:", 8, 10, 60, 10},
        {ID_NAME, ControlClass::Edit, "", 70, 8, 182, 12},
        {ID_SELECT, ControlClass::Button, "&Select File...", 70, 24, 70, 14},
        {ID_BROWSE, ControlClass::Button, "&Browse Data...", 146, 24, 70, 14},
        {-1, ControlClass::Static, "Type:", 8, 46, 40, 10},
        {ID_TYPE, ControlClass::ComboList, "", 50, 44, 90, 120},
        {ID_INTERPOLATE, ControlClass::CheckBox, "Interpolate", 8, 64, 70, 10},
        {ID_EXTRAPOLATE, ControlClass::CheckBox, "Extrapolate", 8, 78, 70, 10},
        {ID_MAP_1D, ControlClass::Radio, "1-D Mapping", 8, 94, 70, 10, tn::ui::CS_GROUP},
        {ID_MAP_2D, ControlClass::Radio, "2-D Mapping", 8, 106, 70, 10},
        {ID_MAP_3D, ControlClass::Radio, "3-D Mapping", 8, 118, 70, 10},
        {ID_DIMENSIONS, ControlClass::Static, "", 100, 64, 152, 60},
    };
    tn::ui::addOkCancelHelp(t, 50, 138, kHelp);
    return t;
}

// The comma expression registers the template while the program's static objects are initialized;
// the stored value is just true.
const bool templateRegistered = (tn::ui::registerDialogTemplate(mapTemplate()), true);

// The cast is unchecked, so the node must be of a kind whose type record is a DataBlockRecord.
DataBlockRecord *recordOf(Node *node) {
    return node ? static_cast<DataBlockRecord *>(node->typeRecord) : nullptr;
}

// The flag alone is not enough: dimensionText reads the first and last value of each axis, so all
// three axes must hold at least one.
bool loaded3D(const DataBlockRecord *r) {
    return r->table && (r->optionsA & DBA_3D) && r->axes[0].count > 0 && r->axes[1].count > 0 &&
           r->axes[2].count > 0;
}

// Gives the highest filled column's index plus one, not the number of filled columns: samples in
// columns 0 and 2 alone give 3.
int dataColumns(const DataBlockRecord *r) {
    int n = 0;
    for (int i = 0; i < kDataColumnCount; ++i)
        if (r->columns[i].samples.count) n = i + 1;
    return n;
}

bool loaded(const DataBlockRecord *r) {
    return r->table || r->columns[0].samples.count > 0;
}

// Elements are stored column by column: in a table of 3 rows, row 1 of column 2 is element 1 + 2 *
// 3 = 7. Nothing checks the range, so callers keep row and col inside the table.
double tableAt(const MATRIX *m, int row, int col) {
    return m->elements[size_t(row) + size_t(col) * size_t(m->rows)];
}

// Cuts the text at 399 characters. The values pass through snprintf's variable arguments, so each
// type must match its place in the pattern.
std::string format(const char *pattern, auto... values) {
    char text[400];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The summary of the loaded table read in the mapping's dimensions.
std::string dimensionText(const DataBlockRecord *r, int mapping) {
    // When the data are not three-dimensional, a mapping of 3 falls through to the plain summary
    // of the table or columns below.
    if (mapping == 3 && loaded3D(r)) {
        const DoubleVec *a = r->axes;
        auto first = [](const DoubleVec &v) { return v.values[0]; };
        auto last = [](const DoubleVec &v) { return v.values[v.count - 1]; };
        return format("%dx%dx%d\nX=[%g:%g]\nY=[%g:%g]\nZ=[%g:%g]", a[0].count, a[1].count, a[2].count, first(a[0]),
                      last(a[0]), first(a[1]), last(a[1]), first(a[2]), last(a[2]));
    }
    if (const MATRIX *m = r->table; m && m->rows > 0 && m->cols > 0) {
        if (mapping == 2) {
            // The first row holds the x breakpoints after the corner, the
            // first column the y breakpoints below it.
            double x0 = tableAt(m, 0, std::min(1, m->cols - 1)), x1 = tableAt(m, 0, m->cols - 1);
            // std::min keeps the index inside a table of one row, where both ends read element (0,
            // 0). With 5 rows they read rows 1 and 4, leaving out the corner.
            double y0 = tableAt(m, std::min(1, m->rows - 1), 0), y1 = tableAt(m, m->rows - 1, 0);
            return format("%dx%d\nX=[%g:%g]\nY=[%g:%g]", m->rows, m->cols, x0, x1, y0, y1);
        }
        // In one dimension the first column is the input and has no corner to skip, so its range
        // runs from row 0 to the last row.
        return format("%dx%d [%g:%g]", m->rows, m->cols, tableAt(m, 0, 0), tableAt(m, m->rows - 1, 0));
    }
    const DList &x = r->columns[0].samples;
    if (x.count == 0) return {};
    // The count is widened to long to match %ld whatever type the list uses.
    return format("%ldx%d [%g:%g]", long(x.count), dataColumns(r), x.values[0], x.values[x.count - 1]);
}

// The mapping buttons the loaded data allow, the one chosen and its summary.
void showMapping(DlgHandle &d, DataBlockRecord *r, int mapping) {
    bool table = loaded(r);
    bool can3D = loaded3D(r);
    // Without a table, a two-dimensional lookup takes at least three columns of samples.
    bool can2D = r->table || dataColumns(r) > 2;
    // A mapping the data cannot carry drops straight to 1, even from 3 when 2 would be possible.
    // After this exactly one of the three buttons is checked, and it is an enabled one.
    if ((mapping == 3 && !can3D) || (mapping == 2 && !can2D)) mapping = 1;
    d.enableItem(ID_MAP_3D, can3D);
    d.enableItem(ID_MAP_2D, can2D);
    d.checkButton(ID_MAP_1D, mapping == 1);
    d.checkButton(ID_MAP_2D, mapping == 2);
    d.checkButton(ID_MAP_3D, mapping == 3);
    d.setItemText(ID_DIMENSIONS, table ? dimensionText(r, mapping) : std::string());
}

// The 3-D flag is tested first because OK sets both flags for a 3-D mapping; testing DBA_TABLE
// first would reopen such a block as 2-D.
int mappingOfFlags(const DataBlockRecord *r) {
    if (r->optionsA & DBA_3D) return 3;
    if (r->optionsA & DBA_TABLE) return 2;
    return 1;
}

int chosenMapping(DlgHandle &d) {
    if (d.buttonState(ID_MAP_3D)) return 3;
    if (d.buttonState(ID_MAP_2D)) return 2;
    return 1;
}

// Loads the node's file into its record. A node without a name returns early and keeps the data it
// has.
void loadNamed(Node *node, DataBlockRecord *r) {
    if (!node->name || !*node->name) return;
    r->fileTime = 0;
    if (!loadImportFile(node, 0)) {
        // A file that does not load shows nothing to map.
        gfreeIfSet(r->table);
        // With the pointer cleared and every count at 0, the helpers above see no data: the
        // summary is empty and only 1-D stays enabled. A pointer left set would have them read the
        // freed matrix.
        r->table = nullptr;
        for (DataColumn &column : r->columns) column.samples.count = 0;
    }
}

} // namespace

// The node arrives as lParam of WM_INITDIALOG and is kept as the dialog's user data for later
// messages. Selecting a file loads it into the record at once, while the mapping flags, data type
// and connector counts are written at OK.
extern "C" intptr_t setupMapDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    Node *node = reinterpret_cast<Node *>(d->userData());
    DataBlockRecord *r = recordOf(node);
    if (!r) return 0;
    switch (message) {
    case WM_INITDIALOG:
        // Both flags are stored in the negative, so a record with neither bit set shows both boxes
        // checked.
        d->checkButton(ID_INTERPOLATE, !(r->optionsB & DBB_NO_INTERPOLATION));
        d->checkButton(ID_EXTRAPOLATE, !(r->optionsB & DBB_NO_EXTRAPOLATION));
        setDataTypeCombo(window, ID_TYPE);
        d->setItemText(ID_NAME, node->name ? node->name : "");
        // A three-dimensional file marks itself when it loads.
        loadNamed(node, r);
        showMapping(*d, r, mappingOfFlags(r));
        d->setFocusItem(ID_NAME);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case ID_SELECT:
            if (browseNodeFile(window, node)) {
                d->setItemText(ID_NAME, node->name ? node->name : "");
                loadNamed(node, r);
                // A three-dimensional file selects 3-D by itself; with other data the user's
                // choice stands as far as showMapping allows it.
                showMapping(*d, r, loaded3D(r) ? 3 : chosenMapping(*d));
            }
            return 1;
        case ID_BROWSE:
            viewFileInNotepad(d->itemText(ID_NAME).c_str());
            return 1;
        case ID_MAP_1D:
        case ID_MAP_2D:
        case ID_MAP_3D:
            showMapping(*d, r, TN_LOWORD(wParam) - ID_MAP_1D + 1);
            return 1;
        case IDOK: {
            setNodeName(node, d->itemText(ID_NAME).c_str());
            int type = getDataTypeCombo(window, ID_TYPE);
            // A negative result stands for no usable choice and leaves the node's data type alone.
            if (type >= 0) node->dataType = type;
            r->fileTime = 0; // read again at the next load
            int mapping = chosenMapping(*d);
            // Both bits are cleared first, so going from 3-D to 1-D leaves neither behind; the
            // other options in the byte survive.
            r->optionsA &= uint8_t(~(DBA_TABLE | DBA_3D));
            if (mapping >= 2) r->optionsA |= DBA_TABLE;
            if (mapping == 3) r->optionsA |= DBA_3D;
            r->optionsB &= uint8_t(~(DBB_NO_INTERPOLATION | DBB_NO_EXTRAPOLATION));
            if (!d->buttonState(ID_INTERPOLATE)) r->optionsB |= DBB_NO_INTERPOLATION;
            if (!d->buttonState(ID_EXTRAPOLATE)) r->optionsB |= DBB_NO_EXTRAPOLATION;
            // The input count follows the mapping, so 2-D gives two inputs, and the present output
            // count is passed back unchanged.
            setConnectorCounts(node, mapping, int(node->outputs.count));
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    // Cancel, Help and whatever else was not handled above end up here.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

namespace {

// A node without a record opens no dialog and gives 0. Otherwise the node travels as the integer
// that setupMapDlg casts back.
int mapDialog(Node *node, int) {
    (void)templateRegistered;
    if (!recordOf(node)) return 0;
    return int(runBlockDialog("MAP30", setupMapDlg, reinterpret_cast<intptr_t>(node)));
}

const bool dialogRegistered = (registerBlockDialog(KIND_MAP, mapDialog), true);

} // namespace

void registerMapDialog() {
    (void)dialogRegistered;
}
