// The interpreter's memory: its own 32-bit addresses, objects checked on
// every access, growth that keeps addresses, sizes of the records.
#include "cint_test_support.h"

namespace {

using CintMemory = CintTest;

// Members are packed, so s takes 1 + 8 = 9 bytes. A union is as large as its largest member, 8.
// The grid holds 2 * 3 ints of 4 bytes, 24, and one row of it 12. A pointer holds a 32-bit
// address, so it takes 4 bytes whatever the host uses.
TEST_F(CintMemory, RecordSizesFollowTheirMembers) {
    ASSERT_EQ(cintRunText("struct cd { char c; double d; } s; union ud { char c; double d; } u;"
                          "int grid[2][3]; char *p; short h; float f;"),
              nullptr);
    EXPECT_EQ(C_expression("sizeof s"), 9.0); // members follow each other without gaps
    EXPECT_EQ(C_expression("sizeof u"), 8.0);
    EXPECT_EQ(C_expression("sizeof grid"), 24.0);
    EXPECT_EQ(C_expression("sizeof grid[1]"), 12.0);
    EXPECT_EQ(C_expression("sizeof p"), 4.0);
    EXPECT_EQ(C_expression("sizeof h + sizeof f"), 6.0);
}

TEST_F(CintMemory, AccessesStayInsideTheirObjects) {
    ASSERT_EQ(cintRunText("int a[4]; int after = 0x7; char small[4]; int *p; char *s;"
                          "int value() { int local = 0x5; p = &local; return local; }"),
              nullptr);
    // A read outside its object gives 0, not what lies beside it: a[4] would give 7 if it reached
    // 'after'. The global p has not been set yet, so *p is refused as well.
    const std::pair<const char *, double> reads[] = {
        {"a[3]", 0}, {"a[4]", 0}, {"a[-1]", 0}, {"*p", 0}, {"after", 7},
    };
    for (const auto &[text, value] : reads) {
        SCOPED_TRACE(text);
        resetCintError();
        EXPECT_EQ(C_expression(text), value);
    }
    // Cleared here so that the message looked for below can only come from the store and not from
    // the reads above.
    resetCintError();
    C_expression("a[4] = 0x63"); // would be 'after' in a flat memory
    EXPECT_NE(errors().find("Memory address out of range"), std::string::npos);
    EXPECT_EQ(C_expression("after"), 7.0);
    // A pointer to a local of a call that has returned points nowhere.
    EXPECT_EQ(C_expression("value()"), 5.0);
    resetCintError();
    C_expression("*p");
    EXPECT_NE(errors().find("Memory address out of range"), std::string::npos);
    // The library checks its destinations the same way.
    resetCintError();
    // The text needs 9 bytes with its terminator and small has 4. The whole length is checked
    // before the first byte is written, which is why small[0] is still 0.
    C_expression("strcpy(small, \"too long\")");
    EXPECT_NE(errors().find("Memory address out of range"), std::string::npos);
    EXPECT_EQ(C_expression("small[0]"), 0.0); // nothing was copied
    // Three letters and the terminator fill the 4 bytes exactly, the longest text that fits.
    // Appending one more letter would need a fifth byte, so strcat must refuse and leave "abc"
    // whole.
    C_expression("strcpy(small, \"abc\")");
    EXPECT_EQ(errors(), "");
    resetCintError();
    C_expression("strcat(small, \"d\")");
    EXPECT_NE(errors().find("Memory address out of range"), std::string::npos);
    EXPECT_EQ(C_expression("strcmp(small, \"abc\")"), 0.0);
}

// A local array's neighbours in the frame are out of its reach too.
TEST_F(CintMemory, LocalArraysKeepTheirIndexesInside) {
    // The array is declared once before b and once after it, and each function stores at both
    // ends, so b is tested as a neighbour on either side whatever the order of the frame.
    ASSERT_EQ(cintRunText("int before() { int a[4]; int b = 0x7; a[4] = 0x63; a[-1] = 0x63; return b; }"
                          "int after() { int b = 0x7; int a[4]; a[4] = 0x63; a[-1] = 0x63; return b; }"
                          "int inside() { int a[4]; int i; for (i = 0; i < 4; ++i) a[i] = i; "
                          "return a[3] + a[0]; }"
                          "int peek() { int a[2]; int b = 0x5; return a[2] + a[3]; }"),
              nullptr);
    const std::pair<const char *, double> calls[] = {
        {"before()", 7}, {"after()", 7}, {"peek()", 0}};
    for (const auto &[text, value] : calls) {
        SCOPED_TRACE(text);
        resetCintError();
        EXPECT_EQ(C_expression(text), value);
        EXPECT_NE(errors().find("Memory address out of range"), std::string::npos) << errors();
    }
    resetCintError();
    EXPECT_EQ(C_expression("inside()"), 3.0);
    EXPECT_EQ(errors(), "");
}

// Small numbers such as 0x8 or 0x10 belong to no object, and p[0x1] from a null p is address 4.
// Operators and library functions must refuse them alike, for reading and for writing.
TEST_F(CintMemory, NullAndStrayAddressesAreRefused) {
    ASSERT_EQ(cintRunText("int *p; p = 0;"), nullptr);
    const char *texts[] = {"*p",
                           "p[0x1]",
                           "p[0x1] = 0x2",
                           "strcpy(0x0, \"x\")",
                           "strcmp(0x10, \"x\")",
                           "printf(0x1234)",
                           "time(0x8)",
                           "ctime(0x0)"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        resetCintError();
        C_expression(text);
        EXPECT_NE(errors().find("Memory address out of range"), std::string::npos) << errors();
    }
}

TEST_F(CintMemory, TextsFromTheLibraryCanBeReadButNotWritten) {
    ASSERT_EQ(cintRunText("int t; char *text; t = 0x0; text = ctime(&t);"), nullptr);
    EXPECT_EQ(errors(), "");
    // Read within the same run: the text of the calendar time.
    ASSERT_EQ(cintRunText("int t; char *text; int n; t = 0x15180; text = ctime(&t);"
                          "n = 0x0; while (text[n]) n++; text[0] = 'x';"),
              nullptr);
    // The count is finished before the store to text[0] is tried, so n is valid although the run
    // ends with a message. 0x15180 is 86400 seconds, one day after the epoch.
    EXPECT_NE(errors().find("Memory address out of range"), std::string::npos);
    EXPECT_EQ(C_expression("n"), 25.0); // "Fri Jan  2 00:00:00 1970\n" and its like
    // Host objects are reached only while the evaluation that found them runs.
    resetCintError();
    // The variable text still holds the address, but the object behind it was known only to the
    // earlier run.
    C_expression("text[0]");
    EXPECT_NE(errors().find("Memory address out of range"), std::string::npos);
}

TEST_F(CintMemory, GrowingThePoolKeepsEveryAddress) {
    ASSERT_EQ(cintRunText("char *first; char *big; first = \"kept\";"), nullptr);
    // The value of a pointer is its interpreter address as a number, which can be compared before
    // and after the pool has moved in host memory.
    double before = C_expression("first");
    ASSERT_EQ(cintRunText("big = malloc(0x10000); strcpy(big, first);"), nullptr);
    EXPECT_EQ(errors(), "");
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back(), "C Interpreter memory overflow. Reallocating...");
    EXPECT_EQ(C_expression("first"), before);
    EXPECT_EQ(C_expression("strcmp(first, \"kept\") + strcmp(big, \"kept\")"), 0.0);
    EXPECT_EQ(C_expression("big[3]"), double('t'));
}

TEST_F(CintMemory, ResetAllForgetsEverything) {
    ASSERT_EQ(cintRunText("double k = 4; int f() { return 0x1; }"), nullptr);
    EXPECT_EQ(C_expression("k + f()"), 5.0);
    // Afterwards user symbols are gone but the built-in constants are there again, so pi cannot be
    // defined a second time: cintDefineDouble returns 0 for a name that exists and 1 for one it
    // adds.
    cintResetAll();
    resetCintError();
    C_expression("k");
    EXPECT_EQ(errors(), "line 1: Undefined symbol k");
    EXPECT_DOUBLE_EQ(C_expression("pi"), 3.141592653589793);
    EXPECT_EQ(cintDefineDouble("pi", 3), 0); // exists already
    EXPECT_EQ(cintDefineDouble("tau", 6.25), 1);
    EXPECT_EQ(C_expression("tau"), 6.25);
}

} // namespace
