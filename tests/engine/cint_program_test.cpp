// Programs: the test programs of tests/data/c with their expected output,
// compared with the C compiler where they lie in the common subset of C;
// bad programs with each message; start-up files; process functions.
#include "cint_test_support.h"

#include "platform/core/process.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/variables.h"

#include <fstream>

namespace {

using CintProgram = CintTest;

// Each program here has its expected output beside it, under the same name with the extension
// .out.
const std::filesystem::path kPrograms = std::filesystem::path(TN_TEST_DATA) / "c";

// Runs a program text and its main; the output, with the error text
// required to be empty.
std::string runProgram(const std::string &text) {
    // A null result means that the text parsed and that its statements outside functions have run.
    // Otherwise it is the message text, and main is not started.
    const char *parseErrors = cintRunText(text.c_str());
    EXPECT_EQ(parseErrors, nullptr) << parseErrors;
    if (parseErrors) return "";
    cintRunMain();
    EXPECT_EQ(CintTest::errors(), "");
    return cintGetOutputText();
}

std::vector<std::filesystem::path> programFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(kPrograms))
        if (entry.path().extension() == ".c") files.push_back(entry.path());
    // The directory iterator gives no fixed order. Sorting makes the runs and their traces the
    // same on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(CintProgram, TestProgramsPrintTheirExpectedOutput) {
    auto files = programFiles();
    // Without a least number of files, a wrong or empty directory would let the loop pass without
    // testing anything.
    ASSERT_GE(files.size(), 6u);
    for (const auto &file : files) {
        SCOPED_TRACE(file.filename().string());
        // Globals and functions outlive a program text, so each program needs a reset to start
        // without those of the one before it.
        cintResetAll();
        std::string expected = readText(std::filesystem::path(file).replace_extension(".out"));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(runProgram(readText(file)), expected);
    }
}

TEST_F(CintProgram, CommonSubsetProgramsPrintWhatTheCompiledProgramPrints) {
    // The shell's command -v fails when it finds no cc. The test is then skipped, since there is
    // nothing to compare with.
    if (runShellCommand("command -v cc > /dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
    for (const auto &file : programFiles()) {
        std::string text = readText(file);
        // Only a file that begins with this mark at its very first character is compiled. The
        // others may use what the interpreter does differently from C.
        if (text.rfind("/* common-c", 0) != 0) continue;
        SCOPED_TRACE(file.filename().string());
        std::filesystem::path exe = dir / file.stem();
        std::filesystem::path out = dir / (file.stem().string() + ".txt");
        // The gnu89 dialect accepts old-style parameter declarations and implicit ints, and -w
        // silences the warnings about them. The -include options put the library declarations in
        // front of the text, so the program needs no #include lines of its own.
        std::string build = "cc -std=gnu89 -w -include stdio.h -include string.h -include stdlib.h "
                            "-include math.h '" +
                            file.string() + "' -o '" + exe.string() + "' -lm";
        ASSERT_EQ(runShellCommand(build.c_str()), 0);
        // The exit status must be 0 too, so the main of a program in the common subset has to end
        // by returning 0.
        ASSERT_EQ(runShellCommand(("'" + exe.string() + "' > '" + out.string() + "'").c_str()), 0);
        cintResetAll();
        EXPECT_EQ(runProgram(text), readText(out));
    }
}

// Statement expressions run from their read-once form; a step limit makes the
// interpreter read every token again. Both ways must print the same and
// report the same messages on the same lines.
TEST_F(CintProgram, ReadOnceStatementsAgreeWithTokenReplay) {
    // Only agreement between the two ways is tested for these programs, not particular values, so
    // a new one can be added without working out its output.
    std::vector<std::string> programs;
    // rand's sequence goes on from run to run.
    for (const auto &file : programFiles())
        if (std::string text = readText(file); text.find("rand(") == std::string::npos)
            programs.push_back(text);
    // The loop runs to i = 4 over three elements, so the stores to a[3] and a[4] and the read of
    // a[4] are refused. Both ways must report them on the same lines.
    programs.push_back("int a[3];\n"
                       "int main() {\n"
                       "    int i;\n"
                       "    for (i = 0; i < 5; i++)\n"
                       "        a[i] = i * 2;\n"
                       "    printf(\"%d %d\\n\", a[2], a[4]);\n"
                       "}\n");
    // Mixes ints, doubles, chars and a pointer in one run. The assignment to d spread over two
    // lines comes just before the stray read c[7], so a line count that slips there shows in the
    // message.
    programs.push_back("double d; int n; char c[4]; int *p;\n"
                       "int main() {\n"
                       "    n = 7.9; d = n / 2; c[0] = 300; c[1] = -1.5;\n"
                       "    p = &n; *p = *p + 1; p++; p--;\n"
                       "    d = n > 3 ? 1 : 2.5; n = !n + ~n + (n << 3) % 5;\n"
                       "    d = sin(1) + pow(2, 3) - -d;\n"
                       "    printf(\"%d %g %d %d\\n\", n, d, c[0], c[1]);\n"
                       "    d = n\n"
                       "        + 1;\n"
                       "    n = c[7];\n"
                       "    printf(\"%g\\n\", d);\n"
                       "}\n");
    // A goto enters the loop body from outside, past the condition and the i++. f(0x5) starts at
    // the label with i = 0 and then counts to 5, so v[4] and v[5] fall outside the four elements.
    programs.push_back("int v[4];\n"
                       "int f(k) int k; {\n"
                       "    int i; i = 0;\n"
                       "    if (k > 2) goto inside;\n"
                       "    while (i < k) {\n"
                       "        i++;\n"
                       "    inside:\n"
                       "        v[i] = v[i] + k;\n"
                       "    }\n"
                       "    return v[k - 1] + i;\n"
                       "}\n"
                       "int main() { printf(\"%d %d %d\\n\", f(0x1), f(0x2), f(0x5)); }\n");
    // Covers recursion, locals declared afresh in each pass, and for loops with empty parts. In
    // pass i the inner loop adds i / 2.0 to total i times, so total is (0 + 1 + 4 + 9 + 16 + 25 +
    // 36) / 2 = 45.5. i leaves the first loop at 7 and the second at 9, and fib(0xC) is 144.
    programs.push_back("int fib(n) int n; { if (n < 2) return n; return fib(n - 0x1) + fib(n - 0x2); }\n"
                       "double total;\n"
                       "int main() {\n"
                       "    int i; int j;\n"
                       "    for (i = 0; ; i++) {\n"
                       "        int k = i * 2;\n"
                       "        double half = k / 4.0;\n"
                       "        if (i > 6) break;\n"
                       "        for (j = 0; j < 10; j = j + 1) { if (j == i) break; total = total + half; }\n"
                       "        while (1) { k--; if (k < 0) break; }\n"
                       "        ;\n"
                       "    }\n"
                       "    for (; i < 9;) i++;\n"
                       "    printf(\"%d %g %d\\n\", i, total, fib(0xC));\n"
                       "    return;\n"
                       "}\n");
    // Ints, chars and arrays the forms handle without the general path:
    // increments' values, stores cut to a char, wrapping, elements outside
    // their array, local and static arrays.
    programs.push_back("unsigned char u[3]; static int s[2];\n"
                       "int main() {\n"
                       "    int i; int j; int big; char local[3]; double w[2];\n"
                       "    i = 5; j = i++ + ++i; j = j * 10 + i-- - --i;\n"
                       "    big = 2147483647; big = big + 1; i = big * 3 - 7;\n"
                       "    u[0] = 511; u[1] = -2; local[0] = 200; local[1] = u[1] ^ 7;\n"
                       "    s[1] = (i < j) + (i >= j) * 2 + (i != j) * 4 + (i == big) * 8 | 16 & 24;\n"
                       "    w[1] = s[1] + 0.5; local[2] = w[1];\n"
                       "    printf(\"%d %d %d %d %d %d %d %g\\n\", i, j, big, u[0], u[1], local[0], s[1], w[1]);\n"
                       "    j = local[5]; local[4] = 1; s[2] = 3; u[i] = 1;\n"
                       "    printf(\"%d %d\\n\", j, local[2]);\n"
                       "}\n");
    // The typed forms: ints and doubles mixed, conversions of literals,
    // doubles stepped, the eager && || ?:, division and remainder by 0 and
    // -1, shifts, real subscripts, elements of every kind outside their
    // arrays, stores cut to their places.
    programs.push_back("double dd[3]; unsigned char uc[4]; char sc[4];\n"
                       "int main() {\n"
                       "    int i; int j; int k; double x; double y; int la[3]; double ld[2];\n"
                       "    i = 7.9; x = i / 2; y = x++ + ++x; y = y-- - --y + y;\n"
                       "    j = -i + (i << 0x2) - (i >> 0x1) + (i % 0x3) + (i / -0x1) + (i % -0x1) + (i / 0x0) + (i % 0x0);\n"
                       "    j = j * 0x3 + (-i >> 0x1) + (i << 0x22) + (i % 1.5) + (i / -1);\n"
                       "    k = (x < y) + (x > 1) * 0x2 + (x <= i) * 0x4 + (x >= i) * 0x8 + (x == y) * 0x10 + (x != y) * 0x20;\n"
                       "    k = k + (i < j) + (i > j) * 0x2 + (i <= j) * 0x4 + (i >= j) * 0x8 + (i == j) * 0x10 + (i != j) * 0x20;\n"
                       "    k = k + (i && 0.5) + (0.0 || i) * 0x2 + (x && 0x0) * 0x4 + (i & 3.9) + (x | 0x1) + (x ^ 0x2) + (x << 0x1) + (x >> 0x1);\n"
                       "    k = k + (i && j) + (i || 0x0) + (i & j) + (i | j) + (i ^ j) + !i + ~j;\n"
                       "    x = x % 2.5 + i % 2.5 - -x; y = i > 3 ? 1 : 2.5; j = j + (i > 0x1e ? 0x1 : 0x2); x = i ? x : y;\n"
                       "    dd[0x1] = i; dd[2] = dd[1] * 0.5 + dd[0]; uc[1] = 300; uc[0x2] = -1.5; sc[1] = 200; sc[2] = uc[1] + sc[1];\n"
                       "    la[0] = 0x7fffffff; la[1] = la[0] + 0x1; la[2] = ~la[1] * 0x3; ld[1] = la[2] / 4.0; ld[0] = ld[1]++;\n"
                       "    i = dd[1.7] + uc[2.2] + sc[-0.5] + la[0x3] + ld[2];\n"
                       "    j = j + dd[5] + uc[9]; dd[-1] = 3; uc[0x4] = 1; la[-0x1] = 0x2; ld[2] = 1; sc[3] = 5.5; k = k + 5.5;\n"
                       "    printf(\"%d %d %d %g %g\\n\", i, j, k, x, y);\n"
                       "    printf(\"%g %d %d %d %d %d %g %g\\n\", dd[2], uc[1], uc[2], sc[1], sc[2], la[2], ld[0], ld[1]);\n"
                       "    i = 0x5; j = i++ + ++i; j = j * 0xa + i-- - --i; x = -x + -i + !i + ~j + !k;\n"
                       "    printf(\"%d %d %g\\n\", i, j, x);\n"
                       "}\n");
    // Loops and blocks of typed forms only, with elements outside their
    // arrays inside them: messages on their own lines, breaks, empty bodies
    // and parts.
    programs.push_back("char c[5]; double w[4];\n"
                       "int main() {\n"
                       "    int i; int j; int n; double s;\n"
                       "    n = 0x0; s = 0;\n"
                       "    for (i = 0x0; i < 0x8; i++) {\n"
                       "        c[i] = i * 0x3;\n"
                       "        if (i % 0x2) s = s + w[i]; else { w[i] = i / 2.0; n++; }\n"
                       "        j = 0x0;\n"
                       "        while (0x1) { j++; if (j > i) break; n = n + j; }\n"
                       "    }\n"
                       "    for (i = 0x0; i < 0x3; i = i + 0x1) ;\n"
                       "    for (;;) { i--; if (i < -0x2) break; }\n"
                       "    for (j = 0x0; j < 0x4; j++) w[j] = w[j] + j;\n"
                       "    printf(\"%d %d %d %g %d %g\\n\", i, j, n, s, c[4], w[3]);\n"
                       "}\n");
    // Loops run with their locals' frame and their arrays checked once as
    // they start: a local changed through a pointer between inner loops,
    // elements outside global, static and local arrays of each element type
    // (a local array's stray element lands on the frame's other locals),
    // a function's loop run from frames at different depths.
    programs.push_back("unsigned char u[4]; int g[3];\n"
                       "int fill(m) int m; { int b[3]; int q; for (q = 0x0; q < 0x3; q++) b[q] = q + m;\n"
                       "    return b[0x0] * 0x64 + b[0x1] * 0xa + b[0x2]; }\n"
                       "int twice(m) int m; { int r; r = fill(m); return r + fill(r); }\n"
                       "int main() {\n"
                       "    int i; int j; int k; int *p; double s; double d[3]; static int t[2]; int a[2];\n"
                       "    k = 0x0; s = 0; p = &k;\n"
                       "    for (i = 0x0; i < 0x6; i++) {\n"
                       "        *p = *p + 0x1;\n"
                       "        for (j = 0x0; j < 0x3; j++) s = s + k + j;\n"
                       "        for (j = -0x1; j < 0x5; j = j + 0x2) {\n"
                       "            u[j] = j * 0x50; g[j + 0x1] = u[j]; d[j] = j; t[j - 0x1] = t[j] + 0x1;\n"
                       "        }\n"
                       "    }\n"
                       "    for (i = 0x0; i < 0x4; i++) a[i] = a[i - 0x1] + i + 0x7;\n"
                       "    printf(\"%d %d %d %g %d %d %d %g %d %d\\n\", i, j, k, s, u[1], u[3], g[2], d[2], t[1], a[1]);\n"
                       "    printf(\"%d %d\\n\", fill(0x2), twice(0x3));\n"
                       "}\n");
    for (const std::string &program : programs) {
        // The first 60 characters are enough to tell the programs apart in a failure report.
        SCOPED_TRACE(program.substr(0, 60));
        std::string said[2];
        for (int replayed = 0; replayed < 2; ++replayed) {
            // Needed between the two ways as well: a global that is declared again without an
            // initializer keeps its value, so the second run would start from the results of the
            // first.
            cintResetAll();
            // 0 means no limit and leaves the read-once form in use. The other value, 2 to the
            // power 40, is too large for these programs to reach, so it changes how the tokens are
            // read but stops nothing.
            cintSetStepLimit(replayed ? (1LL << 40) : 0);
            const char *parseErrors = cintRunText(program.c_str());
            said[replayed] = parseErrors ? std::string(parseErrors) : std::string();
            if (!parseErrors) cintRunMain();
            // Joins the parse messages, run messages and output with bars, so that one comparison
            // covers all three and a failure shows which part differs.
            said[replayed] += "|" + errors() + "|" + cintGetOutputText();
        }
        // The limit belongs to the interpreter and not to the fixture's program, so it is taken
        // back before anything else is evaluated.
        cintSetStepLimit(0);
        EXPECT_EQ(said[0], said[1]);
        // A leading bar means that the parse text is empty. Without this check, two runs that both
        // failed to parse in the same way would count as agreement.
        EXPECT_EQ(said[0].rfind("|", 0), 0u) << "every program here parses: " << said[0];
    }
}

// ---- Bad programs -----------------------------------------------------------------

struct Bad {
    // Points into text owned elsewhere: a literal, or the string deep, which must therefore stay
    // alive and unchanged while the table is used.
    const char *program;
    const char *error; // a part of the error text
    bool runs;         // the message comes while running, not from the parse
};

TEST_F(CintProgram, BadProgramsReportTheirMessage) {
    // Builds 33 blocks one inside the other, each declaring its own a. All of them are open at the
    // innermost point, and that is more than the symbol table can hold.
    std::string deep = "int main() { ";
    for (int i = 0; i < 33; ++i)
        deep += "{ int a; ";
    for (int i = 0; i < 33; ++i)
        deep += "} ";
    deep += "}";
    // Where an expected text ends in a newline the message must end there too; the others may be
    // followed by more, such as the address after "(0x". The frame of 300000 ints needs 1200000
    // bytes and is refused by the parse already, so its entry has runs set to false although it
    // reads like a run-time fault.
    const Bad cases[] = {
        {deep.c_str(), "Symbol table overflow\n", false},
        {"int a[-0x1];", "Bad size to array declaration.", false},
        {"int a[2.5];", "Non integral array size expression\n", false},
        {"int a[2;", "Missing ']' in array declaration\n", false},
        {"int a[2] = {1, 2, 3};", "Too many initializers for a", false},
        {"int x = {1};", "Attempt to initialize scalar variable x", false},
        {"int struct s x;", "Bad type declaration syntax.\n", false},
        {"struct s { int a; }; union s u;", "Illegal tag redeclaration of s.\n", false},
        {"int RED; enum c { RED };", "Redeclaration of RED.\n", false},
        {"enum c { A, B x };", "Unexpected Symbol", false},
        {"int f(int x) { return x; }", "Syntax error in arg list. Wanted a symbol, not a int\n",
         false},
        {"int f(a b) { return 0x0; }", "Bad argument syntax\n", false},
        {"int main() { int g() { return 0x1; } }", "Can't have nested functions\n", false},
        {"int f(x) int x; return x;", "Expected '{'\n", false},
        {"int i; int main() { i = 1 }", "Missing semicolon\n", false},
        {"int main() { if 1) ; }", "Missing '(' after if\n", false},
        {"int main() { if (1 ; }", "Missing ')' after if\n", false},
        {"int main() { while 1) ; }", "Missing '(' after while\n", false},
        {"int main() { while (1 ; }", "Missing ')' after while\n", false},
        {"int main() { for 1;1;1) ; }", "Missing '(' after for\n", false},
        {"int main() { for (1;1;1 ; }", "Missing ')' after for\n", false},
        {"int main() { for (1) ; }", "Missing semicolon\n", false},
        {"int main() { switch 1) ; }", "Missing '(' after switch\n", false},
        {"int main() { switch (1 ; }", "Missing ')' after switch\n", false},
        {"int main() { switch (1) { case 1 break; } }", "Unexpected case", false},
        {"int main() { switch (1) { default break; } }", "Unexpected default", false},
        {"int main() { case 1: ; }", "Unexpected case", false},
        {"int main() { while (1) { continue; } }", "Unexpected continue", false},
        {"int main() { goto 1; }", "Bad label syntax\n", false},
        {"int x; int main() { goto x; }", "x is not a label!\n", false},
        {"int main() { goto nowhere; }", "Undefined symbol nowhere", false},
        {"int main() { printf(\"%d\", 0x1) }", "Missing semicolon\n", false},
        {"int main() { time(1); }", "Warning: Arg type mismatch(int vs double)\n", false},
        {"int f(x) int x; { return x; } int main() { f(0x1, 0x2); }",
         "Warning: Too many args for call\n", false},
        {"int main() { nothing = 1; }", "Undefined symbol nothing", false},
        {"int i; int main() { i->x; }", "Struct or union pointer type required for '->' operator\n",
         false},
        {"struct s { int a; } v; int main() { v.b; }", "Unknown struct member 'b'\n", false},
        {"int a[2]; int b[2]; int main() { a = b; }", "Illegal left hand side of assignment.",
         false},
        {"int a[2]; int main() { a[0x1; }", "Missing ']'", false},
        {"int a[2]; int main() { a[\"x\"]; }", "* typed subscript expression, expecting int\n",
         false},
        {"int main() { 1(2); }", "Function type required for '()'\n", false},
        {"int main() { sin(1; }", "Missing ')' in function call", false},
        {"void v; int main() { v + 0x1; }", "Unknown type for var(18)\n", true},
        {"struct s { int a; } x, y; int main() { x = y; }", "Unknown type in assign v to m(19)\n",
         true},
        {"int *p; int main() { p = 0; *p = 0x1; }", "Memory address out of range (0x", true},
        {"int g(); int main() { g(); }", "Bad function name 'g'\r\n", true},
        {"int d(n) int n; { return d(n + 0x1); } int main() { d(0x0); }",
         "Too many nested function calls\n", true},
        {"int f() { int big[300000]; return 0x0; } int main() { f(); }",
         "C Interpreter stack overflow\n", false},
        {"int main() { malloc(0x7fffffff); }", "Out of space!", true},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.program);
        // A name declared by one program, such as x or the tag s, would otherwise clash with its
        // use in the next or hide the message expected there.
        cintResetAll();
        const char *result = cintRunText(c.program);
        // The two kinds report in different places. A parse message is the return value of
        // cintRunText, while a message from running is found in errors() once main has been run,
        // and the parse must have returned null before that.
        if (c.runs) {
            EXPECT_EQ(result, nullptr) << result;
            if (!result) cintRunMain();
            EXPECT_NE(errors().find(c.error), std::string::npos) << errors();
        } else {
            // Has to be an ASSERT, since building a std::string from a null pointer below is
            // undefined. It also ends the whole table at the first program that wrongly parses.
            ASSERT_NE(result, nullptr);
            EXPECT_NE(std::string(result).find(c.error), std::string::npos) << result;
        }
    }
}

TEST_F(CintProgram, AProgramWithMessagesDoesNotRun) {
    // The printf stands before the faulty assignment and still prints nothing, because no
    // statement runs until the whole text has parsed without a message.
    EXPECT_NE(cintRunText("int x; printf(\"ran\"); x = ;"), nullptr);
    EXPECT_STREQ(cintGetOutputText(), "");
    // printf and malloc take any arguments without a warning.
    EXPECT_EQ(cintRunText("char *p; p = malloc(8); strcpy(p, \"ran\"); printf(\"%s %d\", p, 5);"),
              nullptr);
    EXPECT_STREQ(cintGetOutputText(), "ran 5");
}

TEST_F(CintProgram, ParsesAnOpenSlot) {
    FileSlot *slot = ffileOpen("double z = 4; z = z * z;", -2, nullptr);
    ASSERT_NE(slot, nullptr);
    // The slot stays the caller's: parsing neither closes nor frees it, so it is closed here
    // afterwards. Parsing from a slot also runs the statements, which is how z gets from 4 to 16.
    EXPECT_EQ(cintParseProgram(slot), nullptr);
    ffileClose(slot);
    EXPECT_EQ(C_expression("z"), 16.0);
    // A null slot is accepted and reported like success, with no message.
    EXPECT_EQ(cintParseProgram(nullptr), nullptr);
}

TEST_F(CintProgram, MessagesNameTheirLine) {
    const char *result = cintRunText("int a;\n\n/* two\nlines */ a = ;\n");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result).rfind("line 4: ", 0), 0u) << result;
}

TEST_F(CintProgram, ARunThatEndsInTheMiddleOfAStatement) {
    // The parse lets an if without a statement at the end of the text pass. The gap is noticed
    // only when the run needs the next token, so the message is in errors() and not in the return
    // value.
    EXPECT_EQ(cintRunText("int i; if (1)"), nullptr);
    EXPECT_NE(errors().find("Internal error in Cint, premature token list end\n"),
              std::string::npos);
}

TEST_F(CintProgram, NoMainFunction) {
    EXPECT_EQ(cintRunText("double k = 1;"), nullptr);
    // A text without main is valid in itself; the message appears only when main is asked for.
    cintRunMain();
    EXPECT_EQ(errors(), "line 1: No main function\n");
}

// ---- What the statements do -------------------------------------------------------------

TEST_F(CintProgram, StatementsOutsideFunctionsRunOnceAfterTheParse) {
    // The while runs twice and leaves n = 2. The switch on 2 enters at case 2 and falls through
    // into case 3, adding 20 and 1. The switch on 9 has no matching case and no default, so it
    // does nothing. The block adds 3, and the goto at the end doubles 26 to 52 and then to 104.
    EXPECT_EQ(cintRunText("double x = 2.0; int n; n = 0x0;\n"
                          "while (x) { x = x - 1; n++; }\n"
                          "if (0.0) n = 0x64;\n"
                          "switch (2) { case 1: n = n + 0xa; case 2: n = n + 0x14; case 3: n++; }\n"
                          "switch (9) { case 1: n = 0x0; }\n"
                          "{ int t = 0x3; n = n + t; }\n"
                          "again: if (n < 0x64) { n = n * 0x2; goto again; }"),
              nullptr);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(C_expression("n"), 104.0); // 2 + 21 + 3 = 26, doubled until 100 is passed
    EXPECT_EQ(C_expression("x"), 0.0);
}

TEST_F(CintProgram, JumpsIntoStatementsKeepTheirLoopsGoing) {
    // After a jump into the body, the closing brace must still lead back to the condition of the
    // while, though the loop was never entered from its top. In the for loop, the break in case 1
    // leaves only the switch, so i goes on to 3, where the break after the switch ends the loop.
    EXPECT_EQ(cintRunText("int n; int k; int i; n = 0x0;\n"
                          "goto inside;\n"
                          "while (n < 0x5) {\n"
                          "    n = n + 0xa;\n"
                          "inside:\n"
                          "    n++;\n"
                          "}\n"
                          "k = 0x0;\n"
                          "for (i = 0x0; ; i++) {\n"
                          "    switch (i) { case 1: k = k + 0x64; break; default: k++; }\n"
                          "    if (i == 0x3) break;\n"
                          "}\n"),
              nullptr);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(C_expression("n"), 12.0);  // 1, then one more pass: 11, 12
    EXPECT_EQ(C_expression("k"), 103.0); // 1 + 100 + 1 + 1
    EXPECT_EQ(C_expression("i"), 3.0);
}

TEST_F(CintProgram, FunctionsStayCallableFromLaterExpressionsAndPrograms) {
    EXPECT_EQ(cintRunText("double twice(x) double x; { return 2 * x; }\n"
                          "int nothing() { }\n"
                          "double K = 2.5;"),
              nullptr);
    EXPECT_EQ(C_expression("twice(K)"), 5.0);
    int type = 0;
    // A function that runs off its end has no value to give, so the test looks at the type that
    // comes back through the pointer and not at the number.
    C_expressionTyped("nothing()", &type);
    EXPECT_EQ(type, 22); // ended without return
    // A second program text replaces the first one's statements only.
    EXPECT_EQ(cintRunText("double y; y = twice(3);"), nullptr);
    // y was set to twice(3) = 6 by the second text, and twice(1) adds 2. The function comes from
    // the first text, so its body must outlive the program that declared it.
    EXPECT_EQ(C_expression("y + twice(1)"), 8.0);
    // Declared again, a global keeps its value unless initialized.
    EXPECT_EQ(cintRunText("double K; double e;"), nullptr);
    EXPECT_EQ(C_expression("K"), 2.5);
    // The same rule holds for a built-in constant: declaring e without an initializer leaves its
    // value in place.
    EXPECT_DOUBLE_EQ(C_expression("e"), 2.718281828459045);
    EXPECT_EQ(cintRunText("struct p { int a; }; struct p q; struct p { double b; int a; };"),
              nullptr);
    // The size is looked up through the tag when it is asked for, so q follows the second
    // declaration: 8 + 4 = 12 without gaps, where the first one gave 4.
    EXPECT_EQ(C_expression("sizeof q"), 12.0); // the new members
}

TEST_F(CintProgram, ArgumentsAreConvertedToTheirParameters) {
    // The warning stays, but an int parameter gets the int a literal denotes.
    EXPECT_EQ(cintRunText("int twice(n) int n; { return n + n; }"), nullptr);
    resetCintError();
    // A plain decimal literal such as 21 is a double here, while a hexadecimal one is an int. The
    // argument is converted and the call goes through, so the mismatch costs a warning and not the
    // result.
    EXPECT_EQ(C_expression("twice(21)"), 42.0);
    EXPECT_NE(errors().find("Warning: Arg type mismatch(int vs double)"), std::string::npos);
    // 0x15 is 21 as an int and matches the parameter. There is no reset after the warning above,
    // so the empty error text also requires that an old warning does not linger.
    EXPECT_EQ(C_expression("twice(0x15)"), 42.0);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(cintRunText("double half(x) double x; { return x / 2; }"), nullptr);
    EXPECT_EQ(C_expression("half(0x5)"), 2.5); // an int for a double parameter: no warning
    EXPECT_EQ(errors(), "");
}

TEST_F(CintProgram, ATypedefNameBeginsAnyParameterDeclaration) {
    // The cases put the typedef name in the only parameter declaration, in both of two, and in the
    // second after one that begins with a keyword.
    struct Case {
        const char *program;
        const char *call;
        double value;
    } cases[] = {
        {"typedef double Real; double f(a) Real a; { return a * 2; }", "f(1.25)", 2.5},
        {"typedef int Count; typedef double Real; double g(n, x) Count n; Real x; { return n * x; }",
         "g(3, 0.5)", 1.5},
        {"typedef double Real; double h(a, b) double a; Real b; { return a - b; }", "h(5.0, 1.5)",
         3.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        // Real is a typedef in all three programs, so the symbols of the previous one are cleared
        // first.
        cintResetAll();
        const char *parseErrors = cintRunText(c.program);
        EXPECT_EQ(parseErrors, nullptr) << parseErrors;
        EXPECT_EQ(C_expression(c.call), c.value);
    }
}

TEST_F(CintProgram, StartupFilesMakeTheirGlobalsVisibleEverywhere) {
    // While no C global has the name K, an expression falls back to the diagram variable, which is
    // why 99 is seen before the start-up file runs.
    SIGNAL *k = variable("K");
    k->v.d = 99;
    EXPECT_EQ(C_expression("K"), 99.0);
    std::filesystem::path file = dir / "startup.c";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // cintRunFile reads it.
    std::ofstream(file) << "double K = 2.5;\nint main() { K = K * 2; return 0; }\n";
    cintResetAll();
    cintAllowUndeclared();
    EXPECT_EQ(cintRunFile(file.string().c_str()), nullptr);
    cintRunMain();
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(C_expression("K"), 5.0); // hides the diagram variable K
    // With undeclared names allowed, an unknown name counts as 0 and leaves no message, where it
    // would otherwise be an undefined symbol.
    EXPECT_EQ(C_expression("undeclared"), 0.0);
    EXPECT_EQ(errors(), "");
    // A file that does not exist returns null just as a good one does, so a caller cannot tell the
    // two apart by the result.
    EXPECT_EQ(cintRunFile((dir / "missing.c").string().c_str()), nullptr);
    std::ofstream(dir / "bad.c") << "int a[2] = {1, 2, 3};\n";
    const char *result = cintRunFile((dir / "bad.c").string().c_str());
    ASSERT_NE(result, nullptr);
    // The message names the line but not the file, so a caller that runs several files has to add
    // the name itself.
    EXPECT_EQ(std::string(result), "line 1: Too many initializers for a");
}

TEST_F(CintProgram, StepLimitStopsARunawayLoop) {
    // Reaching the limit is a run-time message: the parse has succeeded by then, so cintRunText
    // still returns null.
    cintSetStepLimit(10000);
    EXPECT_EQ(cintRunText("int i; while (1) i++;"), nullptr);
    EXPECT_NE(errors().find("Execution stopped after 10000 steps"), std::string::npos);
    // The text only defines the function, and the endless goto starts with the expression below.
    // The limit must therefore hold for calls from expressions as well as for program runs.
    EXPECT_EQ(cintRunText("int loop() { again: goto again; }"), nullptr);
    C_expression("loop()");
    EXPECT_NE(errors().find("Execution stopped"), std::string::npos);
    cintSetStepLimit(0);
    // A stopped run must leave nothing behind that would stop the next evaluation.
    EXPECT_EQ(C_expression("1 + 1"), 2.0);
}

// ---- Process functions -----------------------------------------------------------------------

TEST_F(CintProgram, ProcessFunctionsRunOnlyWhereTheUserAllowsThem) {
    // The command creates this file, so its absence proves that a refused call never reached the
    // shell, which the message alone would not show.
    std::filesystem::path marker = dir / "ran";
    std::string program =
        "int status; status = system(\"echo x > '" + marker.string() + "'; exit 3\");";
    // The refusal comes when the call is run and not from the parse, so the result is null both
    // with and without permission.
    EXPECT_EQ(cintRunText(program.c_str()), nullptr);
    EXPECT_NE(errors().find("'system' may only be called from a start-up program"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(marker));
    {
        // Permission lasts as long as this object. It ends with the block, which the check after
        // the block confirms.
        CintProcessPermission allowed;
        EXPECT_EQ(cintRunText(program.c_str()), nullptr);
        EXPECT_EQ(errors(), "");
        // The exit code itself is returned, 3, and not the wait status of the C library's system,
        // which would be 768 on common Unix systems.
        EXPECT_EQ(C_expression("status"), 3.0);
        EXPECT_TRUE(std::filesystem::exists(marker));
        // execl returns only when it fails, so a path that does not exist lets it be tested within
        // this process. The 0x0 ends the argument list.
        EXPECT_EQ(cintRunText("int r; r = execl(\"/nonexistent/program\", \"p\", 0x0);"), nullptr);
        EXPECT_EQ(C_expression("r"), -1.0);
    }
    EXPECT_FALSE(cintProcessFunctionsAllowed());
}

using CintProgramDeathTest = CintTest;

TEST_F(CintProgramDeathTest, ExitAndExeclEndTheProgramWhenAllowed) {
    // In this style GoogleTest starts the test program afresh for each death test and does not
    // merely fork, which is more reliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the exit ends only that child. The permission is made
    // inside the block and is never given to the parent.
    EXPECT_EXIT(
        {
            CintProcessPermission allowed;
            cintRunText("exit(0x7);");
        },
        ::testing::ExitedWithCode(7), "");
    // Here the child is replaced by the shell, and the 5 is the shell's own exit status. Had execl
    // returned, the child could not have ended with that code.
    EXPECT_EXIT(
        {
            CintProcessPermission allowed;
            cintRunText("execl(\"/bin/sh\", \"sh\", \"-c\", \"exit 5\", 0x0);");
        },
        ::testing::ExitedWithCode(5), "");
}

} // namespace
