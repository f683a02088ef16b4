// The rules by which the editor joins two tabs, the removal of tabs from a
// block, and the connection classes of a document (named wire types with a
// members-only flag and a wire colour).
#pragma once

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

#include <cstdint>

// ConnectorClass flags.
enum : int32_t {
    CCF_MEMBERS_ONLY = 0x1, // only tabs of this same class may connect to it
};

// A connection class: a heap record on the document's class list.
struct ConnectorClass {
    char *name;     // heap copy; empty for the default class
    int32_t flags;  // CCF_*
    int32_t colour; // wire colour (COLORREF), -1 for the default wire pen
    int32_t spare[2];
};

// Validates a connection drawn between two tabs (in either order) and makes
// it; each refusal shows its message and leaves both tabs unchanged.
bool connectWarts(Wart *a, Wart *b);

// Removes tab n (0: the enable tab) of a block's inputs (input not 0) or
// outputs, renumbering and relabelling the rest.
void removeWart(Node *node, int n, int input);
void removeLastWart(Node *node, int input);

// ---- Connection classes -----------------------------------------------------

// Installs the document's class list (null: the program's own list). Index
// 0 is always the default class.
void setConnectorClassList(List *list);
List *getConnectorClassList();
// Appends a class (name copied); its index.
int addConnectorClass(const char *name, int colour, int flags);
// Frees every class and adds the default class again; 0.
int resetConnectorClasses();
// Writes the "Pxi" and "Px" records of the classes to file slot 0 when the
// document has more than the default class.
void writeConnectorClasses();
// The class of an index, or null out of range.
ConnectorClass *getConnectorClassRecord(int index);
ConnectorClass *getConnectorClass(unsigned index);
// The class's name, or null out of range.
const char *getConnectorClassName(int index);
// The tab's label text when not empty, else its class's name ("" for none).
const char *getConnectorLabelOrClass(Wart *wart);
// Index of the first class of exactly that name; 0 when none.
int findConnectorClass(const char *name);
// The first class from index 1 on whose name is null or empty; 0 when none.
int findFreeConnectorClassSlot();
// Removes a class; later classes move down by one index and the tabs of
// the diagram follow them, tabs of the removed class falling back to the
// default class. The default class and indices beyond the count stay.
void clearConnectorClass(unsigned index);

// The map from a diagram file's class indices to the model's, used while a
// diagram is read: room for n + 1 entries, file index 0 being the default.
void beginConnectorClassMap(int n);
// Maps the next file index: an empty name to 0, else the class of that name
// or a new one with colour and flags. The model index.
int mapConnectorClass(const char *name, int colour, int flags);
// The model index of a file index; 0 when it was never mapped.
int getMappedConnectorClass(int fileIndex);

// Adds the names of classes 1 and up to a combo box.
void fillConnectorClassCombo(TnWindow combo);
// The pen of a tab's wires: the default wire pen for a missing class or
// colour -1, else a new solid pen (the caller deletes it).
TnGdiObject createConnectorClassPen(Wart *wart);

// The colour name table: first match wins in both directions.
const char *colourNameOf(COLORREF colour);
COLORREF colourOf(const char *name);
void fillColourCombo(TnWindow combo);

// Dialog of the connector type ("Line Type:") of the tab passed with
// WM_INITDIALOG.
enum {
    IDC_WART_COLOUR = 1211,
    IDC_WART_TYPE = 1212,
};
extern "C" TNAPI intptr_t wartSetupDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                       intptr_t lParam);
