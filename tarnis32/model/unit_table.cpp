/*
 * Holds a fixed table of units grouped by class and converts values between two of them by way of
 * the class's base unit. A block's record stores two row numbers; unitConversionRows checks them
 * and turns them into table rows, and the label and the code text are both built from those rows.
 * The arithmetic exists twice, run directly by convertUnits and written out as C text by
 * unitConvertCodeText, so a change to one must be made to the other. Both text functions return
 * static buffers that their next call overwrites.
 */
#include "tarnis32/model/unit_table.h"

#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/number_format.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A row's position is not its class id: the ids skip 16, so row 15, Resistance, has id 17. Use
// unitClassIdAt to go from a position to an id.
const UnitClassEntry kClasses[] = {
    {"Temperature", 1},   {"Volume", 2},      {"Pressure", 3},        {"Distance", 4},
    {"Speed", 5},         {"Acceleration", 6}, {"Force", 7},          {"Energy", 8},
    {"Power", 9},         {"Mass", 10},       {"Flow", 11},           {"Area", 12},
    {"Charge", 13},       {"Volt", 14},       {"Current", 15},        {"Resistance", 17},
    {"Capacitance", 18},  {"Magnetic Flux", 19}, {"Inductance", 20}, {"Torque", 21},
    {"Rotary Inertia", 22}, {"Rotation", 23}, {"Rotational Speed", 24}, {nullptr, 0},
};

// Scales are units per base unit of the class; the first unit of each class
// is its base.
const UnitEntry kUnits[] = {
    {"celsius", 1, 0, 1},
    {"fahrenheit", 1, -32, 1.8},
    {"kelvin", 1, -273, 1},

    {"m^3", 2, 0, 1},
    {"barrel", 2, 0, 6.28981},
    {"bushel (U.S.)", 2, 0, 28.3776},
    {"cm^3", 2, 0, 1e6},
    {"cord", 2, 0, 0.275896},
    {"ft^3", 2, 0, 35.3147},
    {"gallon", 2, 0, 264.172},
    {"L", 2, 0, 1000},
    {"ounce (U.S. fluid)", 2, 0, 33814.0},
    {"pint (U.S. dry)", 2, 0, 1816.17},
    {"pint (U.S. liquid)", 2, 0, 2113.38},
    {"quart (U.S. dry)", 2, 0, 908.083},
    {"quart (U.S. liquid)", 2, 0, 1056.69},
    {"yd^3", 2, 0, 1.30795},

    {"N/m^2 (Pascal)", 3, 0, 1},
    {"atm", 3, 0, 9.86923e-6},
    {"bar", 3, 0, 1e-5},
    {"barye", 3, 0, 10},
    {"in Hg", 3, 0, 2.953e-4},
    {"in water", 3, 0, 4.01463e-3},
    {"lb/ft^2", 3, 0, 0.0208854},
    {"lb/in^2 (psi)", 3, 0, 1.45038e-4},
    {"millibar", 3, 0, 0.01},
    {"torr (0 deg C)", 3, 0, 7.50062e-3},

    {"m", 4, 0, 1},
    {"angstrom", 4, 0, 1e10},
    {"astronomical unit", 4, 0, 6.68459e-12},
    {"cable", 4, 0, 4.55672e-3},
    {"caliber", 4, 0, 3937.01},
    {"cm", 4, 0, 100},
    {"fathom", 4, 0, 0.546807},
    {"ft", 4, 0, 3.28084},
    {"furlong", 4, 0, 4.97097e-3},
    {"in", 4, 0, 39.37},
    {"km", 4, 0, 0.001},
    {"light year", 4, 0, 1.057e-16},
    {"micron", 4, 0, 1e6},
    {"mile", 4, 0, 0.0006214},
    {"mil", 4, 0, 39370.1},
    {"mm", 4, 0, 1000},
    {"nautical mile (international)", 4, 0, 5.39957e-4},
    {"nautical mile (U.S.)", 4, 0, 5.39593e-4},
    {"nautical mile (U.K.)", 4, 0, 5.39612e-4},
    {"yd", 4, 0, 1.09361},

    {"m/s", 5, 0, 1},
    {"ft/s", 5, 0, 3.28084},
    {"knot", 5, 0, 1.94384},
    {"km/s", 5, 0, 0.001},
    {"km/hr", 5, 0, 3.6},
    {"mi/hr", 5, 0, 2.23694},

    {"m/s^2", 6, 0, 1},
    {"ft/s^2", 6, 0, 3.28084},
    {"in/s^2", 6, 0, 39.3701},
    {"galileo", 6, 0, 100},

    {"N", 7, 0, 1},
    {"dyne", 7, 0, 1e5},
    {"kgf", 7, 0, 0.101972},
    {"kN", 7, 0, 0.001},
    {"lbf", 7, 0, 0.224809},
    {"poundals", 7, 0, 7.23301},

    {"J", 8, 0, 1},
    {"BTU", 8, 0, 0.0009478},
    {"cal", 8, 0, 0.238846},
    {"electron volt", 8, 0, 6.24181e+18},
    {"erg", 8, 0, 1e7},
    {"ft.lbf", 8, 0, 0.737562},
    {"hp.hr", 8, 0, 3.72506e-7},
    {"kJ", 8, 0, 0.001},
    {"kW.hr", 8, 0, 2.77778e-7},
    {"MJ", 8, 0, 1e-6},
    {"W.hr", 8, 0, 2.77778e-4},
    {"W.s", 8, 0, 1},

    {"W", 9, 0, 1},
    {"BTU/s", 9, 0, 9.47817e-4},
    {"ft.lbf/s", 9, 0, 0.737562},
    {"horsepower", 9, 0, 1.34102e-3},
    {"kW", 9, 0, 0.001},
    {"lumens", 9, 0, 683},

    {"kg", 10, 0, 1},
    {"carat", 10, 0, 5000},
    {"g", 10, 0, 1000},
    {"lb", 10, 0, 2.20462},
    {"metric ton", 10, 0, 0.001},
    {"Mg", 10, 0, 0.001},
    {"ounce", 10, 0, 35.274},
    {"ton (long)", 10, 0, 9.84207e-4},
    {"ton (short)", 10, 0, 1.10231e-3},
    {"tonne", 10, 0, 0.001},

    {"m^3/s", 11, 0, 1},
    {"ft^3/s", 11, 0, 35.3147},
    {"gal/day", 11, 0, 2.28245e7},
    {"gal/min", 11, 0, 15850.3},
    {"L/s", 11, 0, 1000},
    {"m^3/day", 11, 0, 86400},
    {"million gal/day", 11, 0, 22.8245},

    {"m^2", 12, 0, 1},
    {"acre", 12, 0, 2.47105e-4},
    {"are", 12, 0, 0.01},
    {"barn", 12, 0, 1e28},
    {"cm^2", 12, 0, 1e4},
    {"ft^2", 12, 0, 10.7639},
    {"hectare", 12, 0, 1e-4},
    {"in^2", 12, 0, 1550.0},
    {"km^2", 12, 0, 1e-6},
    {"mi^2", 12, 0, 3.86102e-7},
    {"yd^2", 12, 0, 1.19599},

    {"coulomb", 13, 0, 1},
    {"abcoulomb", 13, 0, 0.1},
    {"faraday", 13, 0, 1.03643e-5},
    {"micro-coulomb", 13, 0, 1e6},
    {"milli-coulomb", 13, 0, 1e3},
    {"statcoulomb", 13, 0, 2.99792e9},

    {"volt", 14, 0, 1},
    {"abvolt", 14, 0, 1e8},
    {"micro-volt", 14, 0, 1e6},
    {"milli-volt", 14, 0, 1e3},
    {"statvolt", 14, 0, 3.33564e-3},

    {"ampere", 15, 0, 1},
    {"abampere", 15, 0, 0.1},
    {"micro-ampere", 15, 0, 1e6},
    {"milli-ampere", 15, 0, 1e3},
    {"statampere", 15, 0, 2.99792e9},

    // No class row names class 16: these cannot be chosen.
    {"mho", 16, 0, 1},
    {"abmho", 16, 0, 1e-9},
    {"micro-mho", 16, 0, 1e6},
    {"milli-mho", 16, 0, 1e3},
    {"statmho", 16, 0, 8.98755e11},

    {"ohm", 17, 0, 1},
    {"abohm", 17, 0, 1e9},
    {"micro-ohm", 17, 0, 1e6},
    {"milli-ohm", 17, 0, 1e3},
    {"statohm", 17, 0, 1.11265e-12},

    {"farad", 18, 0, 1},
    {"abfarad", 18, 0, 1e-9},
    {"micro-farad", 18, 0, 1e6},
    {"milli-farad", 18, 0, 1e3},
    {"statfarad", 18, 0, 8.98755e11},

    {"weber", 19, 0, 1},
    {"maxwell", 19, 0, 1e8},
    {"micro-weber", 19, 0, 1e6},
    {"milli-weber", 19, 0, 1e3},

    {"henry", 20, 0, 1},
    {"abhenry", 20, 0, 1e9},
    {"micro-henry", 20, 0, 1e6},
    {"milli-henry", 20, 0, 1e3},
    {"stathenry", 20, 0, 1.11265e-12},

    {"kg.m", 21, 0, 1},
    {"dyne.cm", 21, 0, 9.80665e7},
    {"gm.cm", 21, 0, 1e5},
    {"kg.cm", 21, 0, 100},
    {"lb.ft", 21, 0, 7.23301},
    {"lb.in", 21, 0, 86.7962},
    {"N.m", 21, 0, 9.80665},
    {"oz.in", 21, 0, 1388.74},

    {"kg.cm.s^2", 22, 0, 1},
    {"gm.cm^2", 22, 0, 980665},
    {"gm.cm.s^2", 22, 0, 1000},
    {"kg.cm^2", 22, 0, 980.665},
    {"lb.ft^2", 22, 0, 2.32715},
    {"lb.ft.s^2", 22, 0, 0.0723301},
    {"lb.in^2", 22, 0, 335.110},
    {"lb.in.s^2", 22, 0, 0.867962},
    {"oz.in^2", 22, 0, 5361.76},
    {"oz.in.s^2", 22, 0, 13.8874},
    {"slug.ft^2", 22, 0, 0.0723301},

    {"radians", 23, 0, 1},
    {"degrees", 23, 0, 57.2958},

    {"rad/sec", 24, 0, 1},
    {"degrees/sec", 24, 0, 57.2958},
    {"RPM", 24, 0, 9.5493},

    {nullptr, 0, 0, 0},
};

// The end mark is left out of both counts, so a row number that passes a range check against them
// always has a name to print.
constexpr int kUnitRows = int(sizeof kUnits / sizeof kUnits[0]) - 1;
constexpr int kClassRows = int(sizeof kClasses / sizeof kClasses[0]) - 1;

// The longest label, "nautical mile (international)" on both sides, takes 29 + 4 + 29 = 62
// characters and the ending zero. A longer unit name needs a larger buffer, or snprintf cuts the
// label short.
char labelBuffer[64];
char codeBuffer[200];

} // namespace

const UnitEntry *getUnitTable() {
    return kUnits;
}
const UnitClassEntry *getUnitClassTable() {
    return kClasses;
}
int unitTableSize() {
    return kUnitRows;
}
int unitClassCount() {
    return kClassRows;
}

// A result of 0 is ambiguous: it is the true answer for class 1, whose celsius row comes first,
// and also the answer for an unknown class. Class 2 gives 3, the row of m^3.
int firstUnitOfClass(int classId) {
    for (int i = 0; i < kUnitRows; ++i)
        if (kUnits[i].unitClass == classId) return i;
    return 0;
}

// With 23 class rows, 22 is the last valid index. Index 23 is the end mark and gives -1 here, not
// the 0 stored in that row.
int unitClassIdAt(int classIndex) {
    return classIndex >= 0 && classIndex < kClassRows ? kClasses[classIndex].classId : -1;
}

// The record is cast without looking at the block's type, so the caller must pass a unitConversion
// block.
bool unitConversionRows(const Node *node, const UnitEntry **from, const UnitEntry **to) {
    auto *record = node ? static_cast<const UnitConversionRecord *>(node->typeRecord) : nullptr;
    if (!record) return false;
    // Both row numbers are checked before either output is written, so a caller never gets one row
    // without the other.
    if (record->fromUnit < 0 || record->fromUnit >= kUnitRows || record->toUnit < 0 ||
        record->toUnit >= kUnitRows)
        return false;
    *from = &kUnits[record->fromUnit];
    *to = &kUnits[record->toUnit];
    return true;
}

// Offsets are in the unit's own scale, so the source offset is added before dividing and the
// target offset is taken off after multiplying. From fahrenheit to celsius, 212 gives (212 - 32) /
// 1.8 * 1 - 0 = 100; back again, 100 / 1 * 1.8 + 32 = 212. The classes are not compared, so the
// caller must pick two units of the same one.
double convertUnits(const UnitEntry &from, const UnitEntry &to, double x) {
    return (x + from.offset) / from.factor * to.factor - to.offset;
}

const char *unitConvertLabel(const Node *node) {
    const UnitEntry *from, *to;
    if (!unitConversionRows(node, &from, &to)) return "?";
    std::snprintf(labelBuffer, sizeof labelBuffer, "%s => %s", from->name, to->name);
    return labelBuffer;
}

const char *unitConvertCodeText(const Node *node) {
    const UnitEntry *from, *to;
    if (!unitConversionRows(node, &from, &to)) {
        // Even without valid rows the parenthesis must be closed, or the generated expression
        // would not parse. Multiplying by 1 passes the input through.
        std::snprintf(codeBuffer, sizeof codeBuffer, ")*1 ");
        return codeBuffer;
    }
    std::string text;
    char part[64];
    // A negative offset prints after the plus sign as "+-32", which C reads as adding -32. A zero
    // offset writes nothing.
    if (from->offset != 0) {
        std::snprintf(part, sizeof part, "+%g", from->offset);
        text += part;
    }
    text += ")*";
    // Dividing and then multiplying is folded into one constant, worked out here and not in the
    // generated code.
    text += formatDouble14(to->factor / from->factor);
    // The sign is chosen by hand because "-" followed by a negative number would give "--32",
    // which C reads as a decrement. A target offset of -32 is therefore written as "+32".
    if (to->offset > 0) {
        std::snprintf(part, sizeof part, "-%g", to->offset);
        text += part;
    } else if (to->offset < 0) {
        std::snprintf(part, sizeof part, "+%g", -to->offset);
        text += part;
    }
    text += " /* ";
    text += unitConvertLabel(node);
    text += " */";
    std::snprintf(codeBuffer, sizeof codeBuffer, "%s", text.c_str());
    return codeBuffer;
}
