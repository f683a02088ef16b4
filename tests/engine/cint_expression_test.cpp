// Expressions: values, types and error texts of the texts users type.
#include "cint_test_support.h"

#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/variables.h"

#include <cmath>
#include <cstring>

namespace {

using CintExpression = CintTest;

// One row of a table. The type codes follow from the rows: 1 is a real result, 3 an int. As in
// "0x7/0x2", which gives 3 with type 3, the text alone decides both value and type.
struct Case {
    const char *text;
    double value;
    int type;          // -1: not checked
    const char *error; // "" when the text must give none; a part of the error text else
};

// The error text without the addresses of host objects, which each
// evaluation places anew.
std::string withoutAddresses(std::string text) {
    // Cuts from "(0x" through the next ')', so "at (0x12ab) end" becomes "at  end". The search
    // starts over after every cut, because a message can name more than one address.
    for (size_t at; (at = text.find("(0x")) != std::string::npos;)
        text.erase(at, text.find(')', at) + 1 - at);
    return text;
}

// The first evaluation reads the text; the second runs what was kept of it
// and must give the same value, type and messages.
void expectCase(const Case &c) {
    // Keeps the messages of round 0 as the yardstick for round 1.
    std::string first;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(c.text) + (round ? " (read before)" : ""));
        // Each round starts without messages, so the text compared further down belongs to this
        // round alone.
        resetCintError();
        // No checked type is negative, so an evaluation that leaves the type unwritten fails the
        // comparison instead of passing by luck.
        int type = -1;
        double value = C_expressionTyped(c.text, &type);
        // NaN is unequal even to itself, so an expected NaN needs a test of its own. The other
        // branch allows the few last-place units of EXPECT_DOUBLE_EQ, which results such as
        // atan2(1, 1)*4 may need; infinity still compares equal to infinity.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_DOUBLE_EQ(value, c.value);
        // Rows with -1 leave the type open, for instance where an error cuts the expression short,
        // as in "1 +".
        if (c.type >= 0) {
            EXPECT_EQ(type, c.type);
        }
        std::string text = CintTest::errors();
        // An empty error is a strict demand for no message at all. A non-empty one is only
        // searched for, so further messages beside it don't fail the row.
        if (!*c.error)
            EXPECT_EQ(text, "");
        else
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
        // Compares whole texts, not just the expected part, so the second run has to repeat every
        // message in the same order.
        if (round == 0)
            first = withoutAddresses(text);
        else
            EXPECT_EQ(withoutAddresses(text), first);
    }
}

// Rows with an error also pin the value, because evaluation goes on after most mistakes: an
// undefined name counts as 0, so "nothing + 1" gives 1, and a surplus argument is ignored, so
// sin(1, 2) is sin(1).
TEST_F(CintExpression, LiteralsOperatorsAndTypes) {
    // Some rows traced: 0x21 is 33, whose low five bits are 1, so 1 shifts to 2. "0x6 & 0x3 | 0x8"
    // is 2 | 8, or 10. "-7.5 % 2" drops the fraction first, so -7 % 2 leaves -1. "1 ? 2 : 3 ? 4 :
    // 5" groups as (1 ? 2 : 3) ? 4 : 5, so 2 selects 4; C would give 2. The system, exit and execl
    // rows are refused with -1 and never run, or exit would end the test program.
    const Case cases[] = {
        {"1/2", 0.5, 1, ""},   // decimal literals are doubles
        {"0x7/0x2", 3, 3, ""}, // hexadecimal ones are ints
        {"017", 17, 1, ""},
        {"0x10", 16, 3, ""},
        {"1e3", 1000, 1, ""},
        {".5", 0.5, 1, ""},
        {"2.5e-1*4", 1, 1, ""},
        {"7.5 % 2", 2, 3, ""},
        {"-7.5 % 2", -1, 3, ""},
        {"0x7 % 0x3", 1, 3, ""},
        {"0x7 % 0x0", 7, 3, ""}, // by zero: the left value
        {"0x7 / 0x0", 7, 3, ""},
        {"1/0.0", INFINITY, 1, ""},
        {"2 && 1", 1, 3, ""},
        {"0.0 || 0x0", 0, 3, ""},
        {"0x3 ^ 2.0", 1, 3, ""},
        {"0x6 & 0x3 | 0x8", 10, 3, ""},
        {"0x1 << 0x21", 2, 3, ""},   // low five bits of the count
        {"-0x10 >> 0x2", -4, 3, ""}, // arithmetic shift
        {"~0x0", -1, 3, ""},
        {"!(1>2)", 1, 3, ""},
        {"1 < 2 == 1", 1, 3, ""},
        {"2 + 3 * 4 - 6 / 3", 12, 1, ""},
        {"(2 + 3) * 4", 20, 1, ""},
        {"0x7fffffff + 0x1", -2147483648.0, 3, ""}, // 32-bit wrap
        {"1 ? 2 : 0x3", 2, 1, ""},                  // a real alternative makes both real
        {"0x0 ? 0x2 : 0x3", 3, 3, ""},
        {"1 ? 2 : 3 ? 4 : 5", 4, 1, ""}, // equal precedence groups from the left
        {"pi", 3.141592653589793, 1, ""},
        {"e", 2.718281828459045, 1, ""},
        {"inf", 1e308, 1, ""},
        {"'a'", 97, 3, ""},
        {"'\\n'", 10, 3, ""},
        {"'\\q'", 92, 3, ""}, // unknown escape: the backslash
        {"sizeof 1.0", 8, 3, ""},
        {"sizeof(0x1)", 4, 3, ""},
        {"sin(pi/2)", 1, 1, ""},
        {"2*sqrt(4) + pow(2, 3)", 12, 1, ""},
        {"atan2(1, 1)*4", 3.141592653589793, 1, ""},
        {"fabs(-3) + fmod(7, 4)", 6, 1, ""},
        {"log(e) + log10(100) + exp(0)", 4, 1, ""},
        {"cos(0)+cosh(0)+sinh(0)+tan(0)+tanh(0)+asin(0)+acos(1)", 2, 1, ""},
        {"3)", 3, 1, ""},   // text after the end is ignored
        {"4\n5", 4, 1, ""}, // the first line end ends the expression
        {"  ", 0, 3, ""},   // blanks: no expression, no error
        {"1f", 1, 1, "Unexpected Symbol"},
        {"1 2", 1, 1, "line 1: Unexpected Constant"},
        {"!1.0", 1, 1, "Non integral operand to '!'\n"},
        {"~1.5", 1.5, 1, "Non integer operand to '~'\n"},
        {"nothing + 1", 1, 1, "Undefined symbol nothing"},
        {"c ? ab:cd", 0, -1, "Undefined symbol ab"},
        {"x ? a:b : 2", 2, 1, "Undefined symbol a:b"}, // one letter, a colon, letters: one name
        {":x + ::y", 0, 3, "Undefined symbol :x"},
        {"(1 + 2", 3, 1, "Missing ')'"},
        {"1 +", 1, -1, "Missing operand"},
        {"2 # 3", 2, 1, "Unexpected character '#'(35)"},
        {"1 /* open", 1, 1, "End of file before end of comment."},
        {"'a", 97, 3, "Missing trailing ' in string constant\n"},
        {"*2", 2, 1, "Attempt to dereference non-pointer expression"},
        {"2(3)", 0, 3, "Function type required for '()'\n"},
        {"2[0x1]", 2, 1, "Missing array or pointer type for subscript.\n"},
        {"pi.x", 0, 3, "Struct or union type required for '.' operator\n"},
        {"sin(1, 2)", std::sin(1.0), 1, "Warning: Too many args for call\n"},
        {"sin(1", std::sin(1.0), 1, "Missing ')' in function call"},
        {"3 = 4", 4, 1, "Illegal left hand side of assignment."},
        {"++3", 3, 1, "Bad operand to '++'\n"},
        {"system(\"true\")", -1, 3, "'system' may only be called"},
        {"exit(0x1)", -1, 3, "'exit' may only be called"},
        {"execl(\"/bin/true\", 0x0)", -1, 3, "'execl' may only be called"},
    };
    for (const Case &c : cases)
        expectCase(c);
}

// Counterpart of the table row "c ? ab:cd", where ab is undeclared and the colon is drawn into the
// name handling. Here all three names exist before the texts are read.
TEST_F(CintExpression, ALabelLikeNameWorksWithABlankBeforeTheColon) {
    // cintRunText answers null when the program text ran without an error, hence the assertion
    // before anything relies on the names.
    ASSERT_EQ(cintRunText("double c = 1; double ab = 2; double cd = 3;"), nullptr);
    EXPECT_EQ(C_expression("c ? ab :cd"), 2.0);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(C_expression("c ? ab:cd"), 2.0); // ab is known now, so it is no label
}

TEST_F(CintExpression, PrintfWritesTheOutputText) {
    ASSERT_EQ(cintRunText("int unused;"), nullptr); // a program text clears the output
    // The value of printf is the number of characters written, and "7-x-2.2" has 7. 2.25 is exact
    // in binary, so %.1f meets a true tie and rounds to the even digit, 2.2.
    EXPECT_EQ(C_expression("printf(\"%d-%s-%.1f\", 0x7, \"x\", 2.25)"), 7.0);
    EXPECT_EQ(errors(), "");
    EXPECT_STREQ(cintGetOutputText(), "7-x-2.2");
    // 2000 characters are well past the 1024 that the output text holds.
    std::string many(2000, 'z');
    C_expression(("printf(\"" + many + "\")").c_str());
    EXPECT_EQ(std::strlen(cintGetOutputText()), 1024u); // the rest is dropped
}

TEST_F(CintExpression, EmptyTextGivesZeroAndLeavesTheTypeAlone) {
    // 99 is no type used in these tests, so finding it again shows that nothing was written.
    // Blanks behave differently: the row "  " in the table does set type 3.
    int type = 99;
    EXPECT_EQ(C_expressionTyped("", &type), 0.0);
    EXPECT_EQ(type, 99);
    // A null text counts as an empty one, and for parseCEexpression 0 means that there was nothing
    // to complain about.
    EXPECT_EQ(C_expression(nullptr), 0.0);
    EXPECT_EQ(parseCEexpression(""), 0);
}

} // namespace

namespace {

// ---- Diagram variables and block inputs ---------------------------------------

TEST_F(CintExpression, ReadsDiagramVariablesButDoesNotAssignThem) {
    // The test writes straight into the signal behind the name, so the expression has to fetch its
    // value from there.
    SIGNAL *x = variable("x");
    x->v.d = 2.5;
    SIGNAL *n = variable("n");
    // The type tells which member of v is read, so the two must be set together: T_INT goes with
    // v.i, a real with v.d.
    n->type = T_INT;
    n->v.i = 7;
    SIGNAL *scoped = variable("::g");
    scoped->v.d = -1;
    // "n / 2" is 3.5 because the decimal literal 2 is real, while "n + 0x1" stays an int. The
    // refused writes still have values: "x = 3" gives the right side, 3, and "x++" the old value,
    // 2.5.
    const Case cases[] = {
        {"x * 2", 5, 1, ""},
        {"n + 0x1", 8, 3, ""},
        {"n / 2", 3.5, 1, ""},
        {"::g + x", 1.5, 1, ""},
        {"sizeof x", 8, 3, ""},
        {"*&x", 2.5, 1, ""},
        {"x = 3", 3, 1, "Memory address out of range"},
        {"x++", 2.5, 1, "Memory address out of range"},
    };
    for (const Case &c : cases)
        expectCase(c);
    EXPECT_EQ(x->v.d, 2.5); // unchanged
    x->v.d = 10;            // bound again at every use
    EXPECT_EQ(C_expression("x"), 10.0);
}

TEST_F(CintExpression, ConstantsHideDiagramVariablesOfTheirName) {
    // The variable gets a value far from the constant, so a mix-up can't pass as rounding.
    SIGNAL *e = variable("e");
    e->v.d = 100;
    EXPECT_DOUBLE_EQ(C_expression("e"), 2.718281828459045);
}

TEST_F(CintExpression, AVariableThatDisappearsIsUndefinedAgain) {
    SIGNAL *x = variable("gone");
    x->v.d = 4;
    EXPECT_EQ(C_expression("gone"), 4.0);
    EXPECT_EQ(errors(), "");
    // Renaming takes the name away but leaves the signal alone: "gone" then reads as 0 with an
    // error, and the value 4 turns up under "renamed". A binding kept from the first evaluation
    // would still give 4 for "gone".
    setNodeName(lookupVariableNode(nullptr, "gone"), "renamed");
    EXPECT_EQ(C_expression("gone"), 0.0);
    EXPECT_EQ(errors(), "line 1: Undefined symbol gone");
    EXPECT_EQ(C_expression("renamed"), 4.0);
}

TEST_F(CintExpression, MatrixVariablesIndexAsColumnThenRow) {
    // 3 rows, 2 columns: column-major 1 2 3 | 4 5 6
    SIGNAL *m = variable("m");
    // matrixCell takes rows, then columns, then the elements column by column.
    SIGNAL *data = matrixCell(3, 2, {1, 2, 3, 4, 5, 6});
    *m = *data;
    // A matrix of one column needs just one index: v[2] is an element, not a column.
    SIGNAL *v = variable("v");
    *v = *matrixCell(3, 1, {7, 8, 9});
    // The first index picks the column: m[1][0] is element 1*3+0, which is 4. sizeof m is 3*2
    // doubles of 8 bytes, 48, and sizeof m[0] one column of three, 24.
    const Case cases[] = {
        {"m[1][0]", 4, 1, ""},
        {"m[0][2] + m[1][2]", 9, 1, ""},
        {"sizeof m", 48, 3, ""},
        {"sizeof m[0]", 24, 3, ""},
        {"v[2]", 9, 1, ""},
        {"v[3]", 0, 1, "Memory address out of range"}, // no reading past the matrix
        {"m[1][0] = 2", 2, 1, "Memory address out of range"},
        {"m[0x1]", -1, 17, ""},
    };
    for (const Case &c : cases) {
        // m[0x1] stands for a whole column, so there is no fixed number to compare. Only its type,
        // 17, is checked, and the -1 in the row is a filler.
        if (c.type == 17) {
            int type = 0;
            C_expressionTyped(c.text, &type);
            EXPECT_EQ(type, 17) << c.text;
            continue;
        }
        expectCase(c);
    }
}

TEST_F(CintExpression, BlockInputsByTheirTypes) {
    SIGNAL *text = cell(0);
    char hello[16] = "hello";
    // 16 matches the size of the buffer and 5 the length of "hello". The signal only points at the
    // record, and the record at the buffer, so both must live until the last evaluation.
    SignalText record{16, 5, hello};
    text->type = T_STRING;
    text->v.s = &record;
    SIGNAL *scaled = cell(0);
    scaled->type = T_SCALED_INT;
    scaled->v.si.radixPoint = 0;
    scaled->v.si.wordLength = 4;
    scaled->v.si.value = 40; // 40 / 2^4
    SIGNAL *matrix = matrixCell(2, 2, {1, 2, 3, 4});
    // The order here fixes the numbering: $1 is 1.5, $2 is -3, and so on up to $6.
    expressionBlock({cell(1.5), intCell(-3), text, scaled, matrix, intCell(9, T_ULONG)});
    // In the sum, $2/3 divides by a real 3 and gives -1, which is why 1 is taken from 2*sin(1.5).
    const Case cases[] = {
        {"$1 * 2", 3, 1, ""},
        {"$2", -3, 3, ""},
        {"$3[1]", 'e', 3, ""},
        {"$4", 2.5, 1, ""},
        {"$5", 0, 3, ""},
        {"$6", 9, 3, ""},
        {"2*sin($1)+$2/3", 2 * std::sin(1.5) - 1, 1, ""},
        {"strcmp($3, \"hello\")", 0, 3, ""},
    };
    for (const Case &c : cases)
        expectCase(c);
    resetCintError();
    // Only six inputs are connected. The complaint about a seventh arrives as a message box, not
    // in the error text.
    EXPECT_EQ(C_expression("$7"), 0.0);
    // back() on an empty container is undefined, so the test has to stop here if no box was shown.
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back(), "No connector for arg ref $7");
}

TEST_F(CintExpression, RepeatedTextsFollowTheirInputsAndRepeatTheirErrors) {
    SIGNAL *in = cell(1);
    // The second input stays at 6, so $2/3 adds 2 in every pass.
    expressionBlock({in, cell(6)});
    for (int i = 0; i < 5; ++i) {
        // Only the input changes while the texts stay the same, so results kept from an earlier
        // pass would show. For i = 3 the conditional gives -3.
        in->v.d = i;
        EXPECT_DOUBLE_EQ(C_expression("2*sin($1)+$2/3"), 2 * std::sin(double(i)) + 2);
        EXPECT_DOUBLE_EQ(C_expression("$1 < 2 ? $1 : -$1"), i < 2 ? i : -i);
        resetCintError();
        C_expression("nothing + $1");
        // An exact comparison: the repeated text must report its error in each pass, and just
        // once.
        EXPECT_EQ(errors(), "line 1: Undefined symbol nothing");
    }
    // A program that declares the name changes what the same text means.
    EXPECT_EQ(C_expression("K + 1"), 1.0);
    // Before this, K is undefined and counts as 0, giving 1. Afterwards it is 2, giving 3, so what
    // was kept of "K + 1" must not hold on to the missing name.
    EXPECT_EQ(cintRunText("double K = 2;"), nullptr);
    EXPECT_EQ(C_expression("K + 1"), 3.0);
    EXPECT_EQ(errors(), "");
}

// A block's text buffer edited in place keeps its address: the new text counts.
TEST_F(CintExpression, ATextWrittenOverInItsBufferIsReadAgain) {
    char text[32] = "2 * 3.5";
    EXPECT_EQ(C_expression(text), 7.0);
    // The same text at the same address again, so that something is kept by the time the buffer
    // changes.
    EXPECT_EQ(C_expression(text), 7.0);
    // The new text has the same address and also the same length, seven characters, so neither can
    // tell that it changed. Only the contents can.
    std::strcpy(text, "2 * 4.5");
    EXPECT_EQ(C_expression(text), 9.0);
    std::strcpy(text, "2 * 3.5");
    EXPECT_EQ(C_expression(text), 7.0);
    EXPECT_EQ(errors(), "");
}

// Texts evaluated again after what their names and inputs stand for changed.
TEST_F(CintExpression, RepeatedTextsFollowNamesAndInputTypesThatChange) {
    SIGNAL *in = cell(3);
    expressionBlock({in});
    // later is undefined and counts as 0, so only $1, which is 3, remains.
    EXPECT_EQ(C_expression("later * 2 + $1"), 3.0);
    EXPECT_EQ(errors(), "line 1: Undefined symbol later");
    SIGNAL *later = variable("later");
    later->v.d = 5;
    resetCintError();
    EXPECT_EQ(C_expression("later * 2 + $1"), 13.0);
    EXPECT_EQ(errors(), "");
    // Type and value change together under a text that was already evaluated with a real: 7*2 + 3
    // is 17.
    later->type = T_INT;
    later->v.i = 7;
    EXPECT_EQ(C_expression("later * 2 + $1"), 17.0);

    // One step of a run over a single text. The steps share the input signal, so their order
    // matters: each type follows a different one or a different value.
    struct Step {
        int type; // of input 1
        double value;
        double result; // of "$1 / 0x2 + !$1": "!" leaves a real operand as it is
        int resultType;
        const char *error;
    };
    // Real 3: 3/2 is 1.5, and "!" hands back 3, so 4.5. Int 3: 3/2 is 1 and !3 is 0, so 1. Int 0:
    // 0 + 1 is 1. Real 0.5: 0.25 + 0.5 is 0.75. Short -4: -2 + 0 is -2.
    const Step steps[] = {
        {T_DOUBLE, 3, 4.5, 1, "line 1: Non integral operand to '!'\n"},
        {T_INT, 3, 1, 3, ""},
        {T_INT, 0, 1, 3, ""},
        {T_DOUBLE, 0.5, 0.75, 1, "line 1: Non integral operand to '!'\n"},
        {T_SHORT, -4, -2, 3, ""},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.value);
        in->type = step.type;
        // A T_SHORT input is filled through v.i as well; only the real type uses v.d.
        if (step.type == T_DOUBLE)
            in->v.d = step.value;
        else
            in->v.i = int(step.value);
        resetCintError();
        int type = -1;
        EXPECT_DOUBLE_EQ(C_expressionTyped("$1 / 0x2 + !$1", &type), step.result);
        EXPECT_EQ(type, step.resultType);
        EXPECT_EQ(errors(), step.error);
    }
    // Library arguments are converted from the input's type of the moment.
    in->type = T_INT;
    in->v.i = -2;
    // The second round runs the kept text, which must convert -2 to a real and warn about the
    // surplus argument once more. fabs gives 2 and sin(0) adds 0.
    for (int round = 0; round < 2; ++round) {
        resetCintError();
        EXPECT_EQ(C_expression("fabs($1) + sin(0x0, $1)"), 2.0);
        EXPECT_EQ(errors(), "line 1: Warning: Too many args for call\n");
    }
    in->type = T_DOUBLE;
    in->v.d = -0.5;
    resetCintError();
    EXPECT_EQ(C_expression("fabs($1) + sin(0x0)"), 0.5);
    EXPECT_EQ(errors(), "");
}

// ---- Strings and matrices -------------------------------------------------------

TEST_F(CintExpression, StringLiterals) {
    const Case cases[] = {
        {"\"abc\"[2]", 'c', 3, ""},
        {"\"a\\\"b\"[1]", '\\', 3, ""}, // backslash kept, the quote dropped
        {"\"a\\tb\"[1]", 9, 3, ""},
        {"*\"xyz\"", 'x', 3, ""},
        {"strcmp(\"abc\", \"abd\")", -1, 3, ""},
        {"strcpy(\"ab\", \"toolong\")", -1, -1, "Memory address out of range"},
        {"\"open", -1, -1, "Missing trailing \" in string constant"},
    };
    for (const Case &c : cases) {
        if (c.value == -1) {
            SCOPED_TRACE(c.text);
            resetCintError();
            C_expression(c.text);
            EXPECT_NE(errors().find(c.error), std::string::npos) << errors();
            continue;
        }
        expectCase(c);
    }
}

// Reads [a b; c d] with numbers only: enough to stand in for the
// matrix-expression language's operand reader.
MATRIX *readSimpleMatrix(FileSlot *slot) {
    // Starts with one empty row, so rows.back() and rows[0] are valid even for "[]".
    std::vector<std::vector<double>> rows(1);
    std::string number;
    // Ends the number being collected. With nothing collected it does nothing, so the blank after
    // ';' in "[1 2; 3 4]" adds no element.
    auto flush = [&] {
        if (!number.empty()) rows.back().push_back(std::stod(number));
        number.clear();
    };
    // The bracket itself is still unread when the reader is called, so the reader has to consume
    // it. Anything else at this place gives null.
    if (fgetC(slot) != '[') return nullptr;
    // -1 is the end of the input, so a literal without its ']' ends the loop too.
    for (int c; (c = fgetC(slot)) != -1;) {
        if (c == ']') break;
        if (c == ';') {
            flush();
            rows.emplace_back();
        } else if (c == ' ' || c == ',') {
            flush();
        } else {
            number += char(c);
        }
    }
    // The last number has no separator behind it: in "3 4]" the loop leaves at ']' with "4" still
    // collected.
    flush();
    // The first row sets the number of columns, and surplus numbers in longer rows are dropped.
    // Elements are stored by column, at r + c * rows: in [5 6; 7 8] the 7 has r = 1 and c = 0 and
    // lands at index 1.
    MATRIX *m = matDecl(int(rows.size()), int(rows[0].size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size() && c < rows[0].size(); ++c)
            m->elements[r + c * rows.size()] = rows[r][c];
    return m;
}

TEST_F(CintExpression, MatrixLiteralsGoThroughTheMatrixReader) {
    cintSetMatrixLiteralReader(nullptr); // whatever an earlier test installed
    resetCintError();
    C_expression("[1 2; 3 4]");
    EXPECT_NE(errors().find("Matrix constants are not available"), std::string::npos);
    // From here on the same text that was just refused must work.
    cintSetMatrixLiteralReader(readSimpleMatrix);
    int type = 0;
    // Read as a number, a matrix gives its first element; type 11 marks it as a matrix.
    EXPECT_EQ(C_expressionTyped("[1 2; 3 4]", &type), 1.0);
    EXPECT_EQ(type, 11);
    EXPECT_EQ(C_expressionTyped("[7]", &type), 7.0);
    EXPECT_EQ(type, 11);
    // Stored into a matrix variable it stays after the evaluation.
    CintSymbol *m = cintDeclareMatrixVar("M");
    ASSERT_NE(m, nullptr);
    C_expression("M = [5 6; 7 8]");
    MATRIX *held = cintGetMatrixVar("M");
    ASSERT_NE(held, nullptr);
    C_expression("1 + 1"); // a later evaluation frees only unstored literals
    // Comparing the pointers shows that the variable still holds the very same record, so the
    // element checks below don't read freed memory.
    ASSERT_EQ(cintGetMatrixVar("M"), held);
    EXPECT_EQ(held->rows, 2);
    EXPECT_EQ(held->elements[1], 7.0);
    resetCintError();
    C_expression("sizeof M");
    EXPECT_NE(errors().find("Undefined variable\n"), std::string::npos);
    // The installed reader outlives this test, so it is taken out again for the tests that follow.
    cintSetMatrixLiteralReader(nullptr);
}

TEST_F(CintExpression, MatrixVariablesSharedWithTheMatrixLanguage) {
    EXPECT_EQ(cintGetMatrixVar("unknown"), nullptr);
    CintSymbol *a = cintDeclareMatrixVar("A");
    // Declaring a name twice gives the same symbol, not a second variable.
    EXPECT_EQ(cintDeclareMatrixVar("A"), a);
    MATRIX *m = matDecl(2, 2);
    m->elements[0] = 3;
    // The variable takes over the matrix itself, not a copy, and marks it MATF_SHARED. From here
    // the test must not free it.
    cintSetMatrixVar(a, m);
    EXPECT_EQ(cintGetMatrixVar("A"), m);
    EXPECT_TRUE(m->flags & MATF_SHARED);
    EXPECT_EQ(C_expression("A"), 3.0); // the first element
    MATRIX *one = matDecl(1, 1);
    one->elements[0] = 9;
    // m is gone after this call and must not be used again.
    cintSetMatrixVar(a, one);               // the old matrix is freed with it
    EXPECT_EQ(C_expression("A * 2"), 18.0); // a 1x1 matrix reads as its element
    cintSetMatrixVar(nullptr, one);

    // Scalars come back as one reused 1x1 matrix.
    MATRIX *pi = cintGetMatrixVar("pi");
    ASSERT_NE(pi, nullptr);
    EXPECT_DOUBLE_EQ(pi->elements[0], 3.141592653589793);
    SIGNAL *x = variable("x");
    x->v.d = 4;
    EXPECT_EQ(cintGetMatrixVar("x"), nullptr); // the matrix language looks it up itself
    // Evaluating the name makes it known to the interpreter, so the lookup that just gave null now
    // succeeds.
    C_expression("x");
    MATRIX *xm = cintGetMatrixVar("x");
    ASSERT_NE(xm, nullptr);
    // pi and xm are one record, so the 3.14 checked earlier is overwritten with 4. A caller has to
    // use a scalar's matrix before asking for the next one.
    EXPECT_EQ(xm, pi); // the same static record
    EXPECT_EQ(xm->elements[0], 4.0);
    SIGNAL *mv = variable("mv");
    *mv = *matrixCell(2, 3, {});
    C_expression("mv[0][0]");
    // A variable that holds a matrix gives its own record, not the reused 1x1 one.
    EXPECT_EQ(cintGetMatrixVar("mv"), mv->v.m);

    // A plain global becomes the interpreter's matrix variable.
    EXPECT_EQ(cintRunText("double plain = 2;"), nullptr);
    CintSymbol *plain = cintDeclareMatrixVar("plain");
    MATRIX *pm = matDecl(3, 1);
    cintSetMatrixVar(plain, pm);
    EXPECT_EQ(cintGetMatrixVar("plain"), pm);
}

// ---- Checking without computing ------------------------------------------------------

TEST_F(CintExpression, ParsingChecksWithoutComputing) {
    SIGNAL *x = variable("x");
    x->v.d = 1;
    // No block inputs are connected in this test, yet $1 passes, because its value isn't fetched.
    // 0 means no messages.
    EXPECT_EQ(parseCEexpression("x * 2 + sin($1)"), 0);
    // With errors the result is the length of the error text, which makes it usable as a yes or no
    // as well.
    int length = parseCEexpression("x +* 2");
    EXPECT_EQ(length, int(errors().size()));
    EXPECT_GT(parseCEexpression("y + 1"), 0);
    EXPECT_EQ(errors(), "line 1: Undefined symbol y");
    // Assignments are type-checked only here.
    EXPECT_EQ(
        cintRunText("struct s { int a; } v; struct t { int a; } w; int *p; double *q; int arr[2];"),
        nullptr);
    // Texts for which only the check matters. The last one is a mere warning, but it counts like
    // an error, since the result is the length of the text.
    const std::pair<const char *, const char *> checks[] = {
        {"v = w", "Type mismatch for assignment."},
        {"p = q", "Pointer type mismatch in assignment."},
        {"arr = p", "Illegal left hand side of assignment."},
        {"v->a", "Struct or union pointer type required for '->' operator\n"},
        {"v.b", "Unknown struct member 'b'\n"},
        {"arr[p]", "* typed subscript expression, expecting int\n"},
        {"time(1)", "Warning: Arg type mismatch(int vs double)\n"},
    };
    for (const auto &[text, error] : checks) {
        EXPECT_GT(parseCEexpression(text), 0) << text;
        EXPECT_NE(errors().find(error), std::string::npos) << text << ": " << errors();
    }
    // A literal 0 may be assigned to a pointer although it is a real constant; "p = q" above shows
    // that other mismatches are reported.
    EXPECT_EQ(parseCEexpression("p = 0"), 0); // a zero value
    EXPECT_EQ(parseCEexpression("p = &arr[1]"), 0);
    EXPECT_EQ(parseCEexpression("v = v"), 0);
    // Nothing was computed or stored.
    EXPECT_EQ(parseCEexpression("x = 5"), 0);
    EXPECT_EQ(x->v.d, 1.0);
}

TEST_F(CintExpression, ErrorTextIsBoundedAndLinesAreSeparated) {
    std::string text;
    // Each name causes a message of about 40 characters, so 400 of them come to some 16000, far
    // over the limit of 4096.
    for (int i = 0; i < 400; ++i)
        text += "undefinedName" + std::to_string(i) + " + ";
    text += "1";
    resetCintError();
    C_expression(text.c_str());
    std::string e = errors();
    EXPECT_LE(e.size(), 4096u);
    EXPECT_NE(
        e.find(
            "line 1: Undefined symbol undefinedName0\r\nline 1: Undefined symbol undefinedName1"),
        std::string::npos);
    char small[8];
    // The result is the full length even though only seven characters and the closing zero fit, so
    // a caller can tell that the text was cut.
    EXPECT_EQ(getCintError(small, sizeof small), int(e.size()));
    EXPECT_STREQ(small, "line 1:");
}

TEST_F(CintExpression, AnExpressionWithoutAFreeSlotFails) {
    std::vector<FileSlot *> taken;
    // Takes slots until none is left, which allocFileSlot reports with null.
    while (FileSlot *s = allocFileSlot())
        taken.push_back(s);
    // The failure value is 1, not 0, so the message box is what tells it from a real result.
    EXPECT_EQ(C_expression("2 + 2"), 1.0);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back(), "C expression: can't open input stream");
    // The slots are shared with the rest of the program, so they go back before the last check,
    // which also shows that the failure leaves nothing behind.
    for (FileSlot *s : taken)
        releaseFileSlot(s);
    EXPECT_EQ(C_expression("2 + 2"), 4.0);
}

TEST_F(CintExpression, NamesOfTheInterpreter) {
    EXPECT_EQ(cintKeywordCode("while"), 128);
    EXPECT_EQ(cintKeywordCode("sizeof"), 155);
    // 0 stands for "no keyword", so it can't be the code of one.
    EXPECT_EQ(cintKeywordCode("x"), 0);
    EXPECT_EQ(cintIsLibraryName("atan2"), 1);
    EXPECT_EQ(cintIsLibraryName("atan"), 0);
    EXPECT_EQ(cintIsGlobalName("pi"), 1);
    EXPECT_EQ(cintIsGlobalName("printf"), 1);
    C_expression("mentioned + 1"); // a mere mention declares nothing
    EXPECT_EQ(cintIsGlobalName("mentioned"), 0);
    SIGNAL *x = variable("x");
    x->v.d = 1;
    C_expression("x");
    EXPECT_EQ(cintIsGlobalName("x"), 0); // a diagram variable is not the interpreter's
    EXPECT_EQ(cintRunText("int counter;"), nullptr);
    EXPECT_EQ(cintIsGlobalName("counter"), 1);
}

TEST_F(CintExpression, UndeclaredNamesBecomeDoublesWhenAllowed) {
    cintAllowUndeclared();
    resetCintError();
    // fresh is created with the value 0, so the sum is 1, as with an undefined name, but without
    // an error.
    EXPECT_EQ(C_expression("fresh + 1"), 1.0);
    EXPECT_EQ(errors(), "");
    // Here the mention does declare the name, unlike "mentioned" in the test above.
    EXPECT_EQ(cintIsGlobalName("fresh"), 1);
    cintResetAll(); // the switch goes with the reset
    C_expression("other");
    EXPECT_EQ(errors(), "line 1: Undefined symbol other");
}

TEST_F(CintExpression, DeepNestingIsRefusedNotFollowed) {
    // 5000 open brackets, none of them closed: the nesting limit has to stop the reading long
    // before the missing ones matter.
    std::string text(5000, '(');
    text += "1";
    resetCintError();
    C_expression(text.c_str());
    EXPECT_NE(errors().find("nested too deeply"), std::string::npos);
    std::string minus(5000, '-');
    minus += "1";
    C_expression(minus.c_str());
    EXPECT_NE(errors().find("nested too deeply"), std::string::npos);
    // Modest nesting still works after the refusals.
    EXPECT_EQ(C_expression("((((1))))"), 1.0);
}

} // namespace
