// The unit table: conversions through a class's base unit, the label and
// the generated code text.
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/unit_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Searches the table by exact name up to the entry whose name is null, so the tests need not know
// row numbers. An unknown name fails the running test without stopping it, and row 0 is returned
// so that the caller still holds a valid index.
int row(const char *name) {
    const UnitEntry *units = getUnitTable();
    for (int i = 0; units[i].name; ++i)
        if (std::strcmp(units[i].name, name) == 0) return i;
    ADD_FAILURE() << name << " is not in the table";
    return 0;
}

// A node whose conversion record names its two units by table row. The node holds the address of
// the record beside it, so a copied block would still point into the original; build it in place.
struct UnitBlock {
    Node node{};
    UnitConversionRecord record{};
    UnitBlock(const char *from, const char *to) {
        record.fromUnit = row(from);
        record.toUnit = row(to);
        node.kind = 105;
        node.typeRecord = &record;
    }
};

TEST(UnitTableTest, TableShapeAndClasses) {
    EXPECT_EQ(unitTableSize(), 173);
    EXPECT_EQ(unitClassCount(), 23);
    const UnitEntry *units = getUnitTable();
    // The first unit of every class is its base.
    for (int i = 0; i < unitClassCount(); ++i) {
        const UnitEntry &base = units[firstUnitOfClass(unitClassIdAt(i))];
        EXPECT_EQ(base.unitClass, unitClassIdAt(i));
        EXPECT_EQ(base.offset, 0);
        EXPECT_EQ(base.factor, 1) << base.name;
    }
    EXPECT_EQ(firstUnitOfClass(16), row("mho")); // in the table, in no class row
    // An unknown class also gives a valid index, so the result alone does not tell that the
    // look-up failed.
    EXPECT_EQ(firstUnitOfClass(99), 0);
    // A position in the class list is not a class id: id 16 has no row there.
    EXPECT_EQ(unitClassIdAt(15), 17);
    // With 23 classes the last position is 22, so 23 is the first one past the end.
    EXPECT_EQ(unitClassIdAt(23), -1);
}

TEST(UnitTableTest, Conversions) {
    struct Case {
        const char *from, *to;
        // The tolerance is absolute and in the target unit: 0.5 accepts 5279.5 to 5280.5 ft for a
        // mile.
        double x, expected, tolerance;
    } cases[] = {
        {"celsius", "fahrenheit", 100, 212, 1e-12},
        {"fahrenheit", "kelvin", 212, 373, 1e-12}, // the table's -273, as stored
        {"kelvin", "celsius", 0, -273, 1e-12},
        {"mile", "ft", 1, 5280, 0.5},
        {"radians", "degrees", 1, 57.2958, 1e-12},
        {"RPM", "rad/sec", 9.5493, 1, 1e-12},
        {"BTU", "J", 1, 1055.06, 0.02},
        {"atm", "lb/in^2 (psi)", 1, 14.696, 0.001},
    };
    for (const Case &c : cases) {
        UnitBlock block(c.from, c.to);
        const UnitEntry *from, *to;
        // Both pointers are unset until this call succeeds, so a failure has to end the test
        // before they are dereferenced.
        ASSERT_TRUE(unitConversionRows(&block.node, &from, &to));
        EXPECT_NEAR(convertUnits(*from, *to, c.x), c.expected, c.tolerance) << c.from << " => " << c.to;
    }
}

TEST(UnitTableTest, LabelAndCodeText) {
    UnitBlock block("celsius", "fahrenheit");
    EXPECT_STREQ(unitConvertLabel(&block.node), "celsius => fahrenheit");
    // The text closes a parenthesis that the code before it must have opened, then scales, then
    // adds the target's offset.
    EXPECT_STREQ(unitConvertCodeText(&block.node), ")*1.8 +32 /* celsius => fahrenheit */");
    UnitBlock back("fahrenheit", "kelvin");
    // The source offset has to be taken off before scaling, so it stands inside the parenthesis:
    // (212+-32)*0.5556 is 100, and +273 gives 373.
    EXPECT_EQ(std::string(unitConvertCodeText(&back.node)),
              "+-32)*0.55555555555556 +273 /* fahrenheit => kelvin */");
    UnitBlock plain("m", "ft");
    EXPECT_STREQ(unitConvertCodeText(&plain.node), ")*3.28084  /* m => ft */");
    // A damaged record names no unit: nothing is read outside the table.
    block.record.toUnit = 500;
    const UnitEntry *from, *to;
    EXPECT_FALSE(unitConversionRows(&block.node, &from, &to));
    EXPECT_STREQ(unitConvertLabel(&block.node), "?");
    // A check against the table size alone would let a negative row through, so both ends are
    // tried.
    block.record.toUnit = -1;
    EXPECT_FALSE(unitConversionRows(&block.node, &from, &to));
}

} // namespace
