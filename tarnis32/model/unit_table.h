// The unit table of the unitConversion block: unit classes and the units of
// each, a unit's value u relating to its class's base b by u = b x scale -
// offset; the block's label and generated code text come from it.
#pragma once

#include "tarnis32/model/node.h"

struct UnitEntry {
    const char *name;
    int unitClass;
    double offset;
    double factor;
};
struct UnitClassEntry {
    const char *name;
    int classId;
};

// Ended by a row with a null name.
const UnitEntry *getUnitTable();
const UnitClassEntry *getUnitClassTable();
int unitTableSize();  // rows before the end mark
int unitClassCount(); // the same for the classes

// Position of the first unit row of the class id, 0 when none.
int firstUnitOfClass(int classId);
// The class id of a class table row; -1 outside the table.
int unitClassIdAt(int classIndex);

// The record's from and to rows; false (and *from, *to untouched) when the
// block has no record or a row lies outside the table.
bool unitConversionRows(const Node *node, const UnitEntry **from, const UnitEntry **to);
// (x + from offset) / from factor x to factor - to offset.
double convertUnits(const UnitEntry &from, const UnitEntry &to, double x);

// "from => to" in a static buffer; "?" for rows outside the table.
const char *unitConvertLabel(const Node *node);
// The text generated code writes after its opening parentheses and the
// input expression; in a static buffer.
const char *unitConvertCodeText(const Node *node);
