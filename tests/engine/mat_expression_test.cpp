// The matrix-expression language: one table of texts with their values or
// messages (values shared with GNU Octave computed by Octave itself),
// statements and scripts, and the variables shared with the C interpreter.
#include "cint_test_support.h"

#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/engine/matrix_language_hooks.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The texts write this value as 1.#INF, for example "min([1.#INF 1.#INF])". close() compares
// infinities by equality, so the sign has to match too.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A matrix copied out of the engine's heap so that it outlives the MATRIX it came from. Elements
// run down the columns: [1 2; 3 4] is {2, 2, {1, 3, 2, 4}}. The default, 0 x 0 without elements,
// stands for an empty result.
struct Value {
    int rows = 0;
    int cols = 0;
    std::vector<double> elements; // column-major
};

// When octave is true, expected stays {} and the value is looked up by text in the map from
// octaveValues(). A null message is itself a check: the text must then show no box at all. A given
// message need only be a part of what is shown.
struct Case {
    const char *text;
    bool octave;         // the expected value is Octave's for the same text
    Value expected;      // otherwise this one
    const char *message; // a message the text must show, or null for none
};

// Defined before every case, here and in Octave.
const char *kPrelude = "A = [1 2 3; 4 5 6; 7 8 10];\nv = [10 20 30];\n";

// Own values are column-major, so "[1 2; 3]" is {1, 3, 2, 0}: the short second row is filled with
// a zero. Operators have no precedence, so "1+2*3" is (1+2)*3 = 9. In "A*v'" the product of 3 x 3
// and 1 x 3 fails first and leaves A; the quote then transposes that, which lists A's rows in
// storage order.
const Case kCases[] = {
    // Literals
    {"[1 2; 3 4]", true, {}, nullptr},
    {"[1, 2; 3, 4]", true, {}, nullptr},
    {"[ 1   2 ;3 4 ]", true, {}, nullptr},
    {"[1 2;\n 3 4]", true, {}, nullptr},
    {"[1 2 ...\n 3]", true, {}, nullptr},
    {"[1 -2]", true, {}, nullptr},
    {"[-1 +2]", true, {}, nullptr},
    {"[1.5e2 .25 16]", true, {}, nullptr},
    {"0x10", false, {1, 1, {16}}, nullptr},
    {"[]", true, {}, nullptr},
    {"[(1 + 2) 3]", true, {}, nullptr},
    {"[A( 1, 2 ) v( 3 )]", true, {}, nullptr},
    {"[1 - 2]", false, {1, 2, {1, -2}}, nullptr},
    {"[[1 2; 3 4] 5]", false, {1, 5, {1, 3, 2, 4, 5}}, nullptr},
    {"[1 2; 3]", false, {2, 2, {1, 3, 2, 0}}, nullptr},
    {"[1 2] % the rest is a comment", false, {1, 2, {1, 2}}, nullptr},
    {"% a comment line\n\n7", false, {1, 1, {7}}, nullptr},
    {"function y = f(x)\n7", false, {1, 1, {7}}, nullptr},
    {"clear all 4", false, {1, 1, {4}}, nullptr},
    // Arithmetic, strictly left to right
    {"1+2*3", false, {1, 1, {9}}, nullptr},
    {"2*(1+2)", true, {}, nullptr},
    {"((1+2)*3)-4", true, {}, nullptr},
    {"[1 2; 3 4]'", true, {}, nullptr},
    {"[1 2 3]'", true, {}, nullptr},
    {"[1 2; 3 4]+[1 1; 1 1]", true, {}, nullptr},
    {"[1 2; 3 4]-[1 1; 1 1]", true, {}, nullptr},
    {"[1 2; 3 4]*[5; 6]", true, {}, nullptr},
    {"[1 2; 3 4]*2", true, {}, nullptr},
    {"2*[1 2; 3 4]", true, {}, nullptr},
    {"[1 2; 3 4]/2", true, {}, nullptr},
    {"[1 2]./[4 8]", true, {}, nullptr},
    {"[1 2]/[4 8]", false, {1, 2, {0.25, 0.25}}, nullptr},
    {"[1 2].*[3 4]", true, {}, nullptr},
    {"[1 2].^2", true, {}, nullptr},
    {"2.^[1 2]", true, {}, nullptr},
    {"[2 3].^[3 2]", true, {}, nullptr},
    {"2^10", true, {}, nullptr},
    {"[4 7; 2 6]\\[1; 2]", true, {}, nullptr},
    {"-[1 2]", true, {}, nullptr},
    {"+3", true, {}, nullptr},
    {"[1 2] < [3 4]", false, {1, 1, {1}}, nullptr},
    {"[1 5] < [3 4]", false, {1, 1, {0}}, nullptr},
    {"[3 4] > 2", false, {1, 1, {1}}, nullptr},
    {"[1 2] eq [1 2]", false, {1, 1, {1}}, nullptr},
    {"[1 2] ne [1 3]", false, {1, 1, {1}}, nullptr},
    {"[1 2] >= [1 2]", false, {1, 1, {0}}, nullptr}, // '>' then '=' (skipped)
    {"[1 2] & [3 0]", false, {1, 1, {0}}, nullptr},
    {"[1 2] | [3 0]", false, {1, 1, {1}}, nullptr},
    {"[1 2] + [1 2 3]", false, {1, 2, {2, 4}}, "dimension mismatch"},
    // Ranges
    {"1:4", true, {}, nullptr},
    {"0:0.5:1", true, {}, nullptr},
    {"[1:4]", true, {}, nullptr},
    {"[0 : 0.5 : 1]", true, {}, nullptr},
    {"[5 1 : 3]", true, {}, nullptr},
    {"4:-1:1", true, {}, nullptr},
    {"0:0.1:0.3", true, {}, nullptr},
    {"5:1", false, {0, 0, {}}, nullptr},
    {"10:1", false, {0, 0, {}}, nullptr},
    {"1:-1:3", false, {0, 0, {}}, nullptr},
    {"1:0:3", false, {1, 3, {1, 2, 3}}, nullptr},
    {"[1 : 0 : 3]", false, {1, 3, {1, 2, 3}}, nullptr},
    {"1:1e9", false, {0, 0, {}}, "Bad argument to :"},
    // Functions of the keyword table
    {"abs([-1 2])", true, {}, nullptr},
    {"sqrt([4 9])", true, {}, nullptr},
    {"sin([0 1])", true, {}, nullptr},
    {"cos([0 1])", true, {}, nullptr},
    {"exp([0 1])", true, {}, nullptr},
    {"log([1 10])", true, {}, nullptr},
    {"log2([1 8])", true, {}, nullptr},
    {"LOG10([1 100])", false, {1, 2, {0, 2}}, nullptr},
    {"inv([4 7; 2 6])", true, {}, nullptr},
    {"diag([1 2], 1)", true, {}, nullptr},
    {"diag([1 2], -1)", true, {}, nullptr},
    {"diag([1 2 3])", true, {}, nullptr},
    {"diag([1 2 3; 4 5 6; 7 8 9])", true, {}, nullptr},
    {"diag([1 2 3; 4 5 6; 7 8 9], 1)", true, {}, nullptr},
    {"diag([1 2 3; 4 5 6; 7 8 9], -2)", true, {}, nullptr},
    {"eye(2)", true, {}, nullptr},
    {"eye(2, 3)", true, {}, nullptr},
    {"ones(2, 3)", true, {}, nullptr},
    {"zeros(2)", true, {}, nullptr},
    {"reshape([1 2 3 4 5 6], 3, 2)", true, {}, nullptr},
    {"size(ones(2,3), 2)", true, {}, nullptr},
    {"size(ones(2,3), 1)", true, {}, nullptr},
    {"size(ones(2,3))", false, {1, 1, {2}}, nullptr},
    {"sum([1 2; 3 4])", true, {}, nullptr},
    {"sum([1 2 3])", false, {1, 3, {1, 2, 3}}, nullptr},
    {"max([1 5; 7 2])", true, {}, nullptr},
    {"min([4 2; 1 3])", true, {}, nullptr},
    {"max([-3 -5])", true, {}, nullptr},
    {"min([2 1 1])", true, {}, nullptr},
    {"max([-1.#INF -1.#INF])", false, {1, 1, {-kInf}}, nullptr},
    {"1/max([0 -0])", false, {1, 1, {-kInf}}, nullptr}, // ties: the later for max
    {"1/min([-0 0])", false, {1, 1, {-kInf}}, nullptr}, // the earlier for min
    {"size(A, 3)", true, {}, nullptr},
    {"min([1.#INF 1.#INF])", false, {1, 1, {kInf}}, nullptr},
    {"length([1 2 3])", true, {}, nullptr},
    {"length([1 2 3; 4 5 6])", false, {1, 1, {6}}, nullptr},
    {"pi", true, {}, nullptr},
    {"size(rand(2, 3), 2)", true, {}, nullptr},
    // Indexing
    {"A(2, 3)", true, {}, nullptr},
    {"A(:, 2)", true, {}, nullptr},
    {"A(2, :)", true, {}, nullptr},
    {"A([1 3], [2 3])", true, {}, nullptr},
    {"A(5)", true, {}, nullptr},
    {"A([1 2])", true, {}, nullptr},
    {"v([3 1])", true, {}, nullptr},
    {"v(:)", true, {}, nullptr},
    {"v(2:3)", true, {}, nullptr},
    {"A'", true, {}, nullptr},
    {"A*(v')", true, {}, nullptr},
    {"A*v'", false, {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}}, "dimension mismatch"},
    {"A\\[1; 2; 3]", true, {}, nullptr},
    {"inv(A)", true, {}, nullptr},
    // Names the language does not know are skipped without a message
    {"nosuchname", false, {1, 1, {0}}, nullptr},
    {"[1 nosuchname 2]", false, {1, 2, {1, 2}}, nullptr},
    {"nosuch*0+4", false, {1, 1, {4}}, nullptr}, // the rest is still evaluated
    {"2*(nosuch - 1)", false, {1, 1, {-2}}, nullptr},
    // Errors
    {"ones(-1)", false, {1, 1, {0}}, "Error in Matrix expression. Bad argument to ones()"},
    {"zeros(1e9)", false, {1, 1, {0}}, "Bad argument to zeros()"},
    {"eye(inf)", false, {1, 1, {0}}, "Bad argument to eye()"},
    {"rand(2, -1)", false, {1, 1, {0}}, "Bad argument to rand()"},
    {"ones(5000, 5000)", false, {1, 1, {0}}, "Bad argument to ones()"},
    {"reshape([1 2 3], 2, 2)", false, {1, 1, {0}}, "Bad argument to reshape()"},
    {"diag([1 2; 3 4], 5)", false, {1, 1, {0}}, "Bad argument to diag()"},
    {"inv([1 2 3])", false, {1, 1, {0}}, "Bad argument to inv()"},
    {"A(0, 1)", false, {0, 0, {}}, "Bad argument to A()"},
    {"A(1.5)", false, {0, 0, {}}, "Bad argument to A()"},
    {"A(4, 1)", false, {0, 0, {}}, "Bad argument to A()"},
    {"(1 + 2", false, {1, 1, {3}}, "Error in Matrix constant. Expected )"},
    {"ones 3", false, {1, 1, {0}}, "Error in Matrix constant. Expected ("},
    {"ones(2", false, {2, 2, {1, 1, 1, 1}}, "Expected )"},
};

// Copies the elements, so the caller may free m straight afterwards. A null matrix gives the empty
// Value.
Value valueOf(const MATRIX *m) {
    Value v;
    if (!m) return v;
    v.rows = m->rows;
    // A MATRIX with rows but cols 0 is a plain vector and counts as one column. With rows 0 the
    // columns become 0 as well, so the assign below copies nothing.
    v.cols = m->rows ? (m->cols ? m->cols : 1) : 0;
    v.elements.assign(m->elements, m->elements + size_t(v.rows) * size_t(v.cols));
    return v;
}

// b is the expected value and sets the rule. NaN matches only NaN. Infinities need equality,
// because inf - inf is NaN and would fail the tolerance test. Otherwise the tolerance is 1e-12 up
// to magnitude 1 and relative above it: an expected 100 allows 1e-10.
bool close(double a, double b) {
    if (std::isnan(b)) return std::isnan(a);
    if (std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

// Compares sizes and elements. The ASSERT inside returns from this helper only, so a caller's loop
// goes on to its next row after a failure.
void expectValue(const Value &got, const Value &want) {
    // For an empty expectation only the absence of elements counts; the sizes are not compared, so
    // 0 x 0 and 1 x 0 are equal here.
    if (want.elements.empty()) {
        EXPECT_TRUE(got.elements.empty());
        return;
    }
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.cols, want.cols);
    // Must stop here on a difference: the loop below indexes got.elements by the length of
    // want.elements.
    ASSERT_EQ(got.elements.size(), want.elements.size());
    for (size_t i = 0; i < want.elements.size(); ++i)
        EXPECT_TRUE(close(got.elements[i], want.elements[i]))
            << "element " << i << ": " << got.elements[i] << " against " << want.elements[i];
}

// Octave's value of every text, from one octave-cli process; empty when
// Octave is not installed.
std::map<std::string, Value> octaveValues(const std::filesystem::path &dir, bool *available) {
    std::map<std::string, Value> values;
    *available = std::system("command -v octave-cli >/dev/null 2>&1") == 0;
    // Availability is reported apart from the map. Without the program the table test skips the
    // comparison; with a program whose run fails, the map is empty but available is true, and the
    // test fails at its first Octave text.
    if (!*available) return values;
    std::vector<std::string> texts;
    std::ofstream script(dir / "table.m");
    script << kPrelude;
    for (const Case &c : kCases) {
        if (!c.octave) continue;
        texts.push_back(c.text);
        // Each text prints exactly one line, "rows cols e1 e2 ...", or "error" from the catch
        // branch, so the output lines stay in step with texts. r(:) lists the elements down the
        // columns, the order Value uses, and 17 significant digits bring a double back unchanged.
        script << "try\n r = (" << c.text << ");\n printf('%d %d', rows(r), columns(r));\n"
               << " printf(' %.17g', r(:));\n printf('\\n');\ncatch\n printf('error\\n');\nend\n";
    }
    // The stream is still in scope when Octave starts, so it has to be closed here for the whole
    // script to be on disk.
    script.close();
    std::string command =
        "cd '" + dir.string() + "' && octave-cli --no-gui --quiet --norc table.m > table.out 2>&1";
    if (std::system(command.c_str()) != 0) return values;
    std::ifstream out(dir / "table.out");
    std::string line;
    // Lines are matched to texts by position alone. If the output ends early, the remaining texts
    // get no entry.
    for (const std::string &text : texts) {
        if (!std::getline(out, line)) break;
        std::istringstream in(line);
        Value v;
        // An "error" line fails the integer read and leaves the text without an entry, which the
        // table test reports as "Octave gave no value".
        if (!(in >> v.rows >> v.cols)) continue;
        std::string number;
        // Numbers are read as words and converted by strtod, which accepts Inf and NaN; extracting
        // them from the stream as doubles would stop at such a word.
        while (in >> number)
            v.elements.push_back(std::strtod(number.c_str(), nullptr));
        values[text] = v;
    }
    return values;
}

// Each test starts with the matrices A and v of kPrelude defined and with no message boxes
// recorded. Scripts go through run(), single expressions through eval(), and both leave their
// messages in services.boxes.
class MatExpression : public CintTest {
  protected:
    // The order matters: the prelude is itself a matrix script, so the language must be installed
    // before it runs. Clearing the boxes last lets a test expect an empty list.
    void SetUp() override {
        CintTest::SetUp();
        installMatrixLanguage();
        run(kPrelude);
        services.boxes.clear();
    }

    // Runs a text as a script of statements. With -2 the first argument of ffileOpen is the text
    // itself; the file tests below pass a path with FS_TEXT instead.
    void run(const char *text) {
        FileSlot *slot = ffileOpen(text, -2, nullptr);
        ASSERT_NE(slot, nullptr);
        runMatScript(slot, nullptr);
        ffileClose(slot);
    }

    // The matrix returned for an expression belongs to the caller, so its elements are copied out
    // before it is freed.
    Value eval(const char *text) {
        MATRIX *m = readMatExpressionText(text);
        Value v = valueOf(m);
        gfree(m);
        return v;
    }

    // Unlike in eval(), the matrix is not freed: it stays the variable's own storage in the
    // interpreter.
    Value variableValue(const char *name) { return valueOf(cintGetMatrixVar(name)); }

    // Joins the messages into one string, so that a single find() covers them all and "" means
    // none was shown.
    std::string boxes() const {
        std::string all;
        for (const std::string &b : services.boxes)
            all += b + "\n";
        return all;
    }
};

// Runs every row in the one fixture. A row with its own value is checked whether or not Octave is
// there; the others need the map.
TEST_F(MatExpression, TableOfTextsAgainstOctaveAndTheirOwnValues) {
    bool haveOctave = false;
    std::map<std::string, Value> octave = octaveValues(dir, &haveOctave);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text);
        services.boxes.clear();
        Value got = eval(c.text);
        // Boxes were cleared for this row, so a message found here comes from this text and not
        // from an earlier one.
        if (c.message)
            EXPECT_NE(boxes().find(c.message), std::string::npos) << boxes();
        else
            EXPECT_EQ(boxes(), "");
        if (!c.octave) {
            expectValue(got, c.expected);
        } else if (haveOctave) {
            // The ASSERT after this lookup ends the whole test, not just the row: without Octave's
            // value there is nothing to compare with.
            auto found = octave.find(c.text);
            ASSERT_NE(found, octave.end()) << "Octave gave no value";
            expectValue(got, found->second);
        }
    }
    // Skipping comes after the loop, so the messages and the rows with their own values have been
    // checked even when Octave is absent.
    if (!haveOctave)
        GTEST_SKIP() << "octave-cli is not installed: the Octave values were not compared";
}

// Scalars from three places mix freely in one expression: an interpreter variable (k), a diagram
// variable (dv) and one named with a leading "::". For example "[dv k]" takes 3 from the diagram
// and 2.5 from the interpreter. The name e reads as exp(1).
TEST_F(MatExpression, CInterpreterAndDiagramVariablesAreRead) {
    cintDefineDouble("k", 2.5);
    SIGNAL *dv = variable("dv");
    dv->v.d = 3;
    SIGNAL *global = variable("::g");
    global->v.d = 4;
    struct Row {
        const char *text;
        Value want;
    } rows[] = {
        {"k*[1 2]", {1, 2, {2.5, 5}}}, {"[k 1]", {1, 2, {2.5, 1}}}, {"dv + 1", {1, 1, {4}}},
        {"[dv k]", {1, 2, {3, 2.5}}},  {"::g * 2", {1, 1, {8}}},    {"e", {1, 1, {std::exp(1.0)}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        expectValue(eval(r.text), r.want);
    }
    EXPECT_EQ(boxes(), "");
}

// "$1" and "$2" are the block's first and second inputs. The second is a 2 x 1 column, so the rows
// transpose it to get {1, 2, {3, 4}} or to set it beside a scalar. "$timeStep" reads the output of
// the block in the system variable table: 0.25 * 4 = 1.
TEST_F(MatExpression, DollarNamesReadBlockInputsAndSystemVariables) {
    Node *block = expressionBlock({cell(1.5), matrixCell(2, 1, {3, 4})});
    block->output.type = T_DOUBLE;
    block->output.v.d = 0.25;
    getSystemVariableTable()[SYSVAR_TIME_STEP].block = block; // stands in for "$timeStep"
    struct Row {
        const char *text;
        Value want;
    } rows[] = {
        {"$1 * [1 2]", {1, 2, {1.5, 3}}},
        {"$2'", {1, 2, {3, 4}}},
        {"[$1 $2']", {1, 3, {1.5, 3, 4}}},
        {"$timeStep * 4", {1, 1, {1}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        expectValue(eval(r.text), r.want);
    }
    // The table outlives this test, so the entry must not go on pointing at its block. A failed
    // row does not skip this line, because expectValue returns only from itself.
    getSystemVariableTable()[SYSVAR_TIME_STEP].block = nullptr;
    EXPECT_EQ(boxes(), "");
}

// An index past the end enlarges the variable and fills the new places with 0: x = 1 followed by
// x(3, 2) = 7 gives a 3 x 2 matrix stored as {1, 0, 0, 0, 0, 7}. A scalar assigned to a whole
// column goes to each of its elements.
TEST_F(MatExpression, AssignmentsGrowAndFillTheirVariables) {
    struct Row {
        const char *script;
        const char *name;
        Value want;
    } rows[] = {
        {"x = 1\nx(3, 2) = 7", "x", {3, 2, {1, 0, 0, 0, 0, 7}}},
        {"M = [1 2; 3 4]; M(:, 1) = [5; 6]", "M", {2, 2, {5, 6, 2, 4}}},
        {"M = [1 2; 3 4], M(2, :) = [8 9]", "M", {2, 2, {1, 8, 2, 9}}},
        {"M = [1 2; 3 4]; M(:, 3) = 0", "M", {2, 3, {1, 3, 2, 4, 0, 0}}},
        {"r = 5; r(3) = 1", "r", {1, 3, {5, 0, 1}}},
        {"a = 2; b = [a a+1], c = b * 2\n% a comment\nd = c(2)", "d", {1, 1, {6}}},
        {"q = A(2, :)'", "q", {3, 1, {4, 5, 6}}},
        {"w = w + 1", "w", {1, 1, {1}}}, // a new name is declared first, as 1 x 1
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.script);
        run(r.script);
        expectValue(variableValue(r.name), r.want);
    }
    EXPECT_EQ(boxes(), "");
    // Bad indexes and sizes store nothing.
    run("z = [1 2]\nz(0, 1) = 5\nz(1, 2.5) = 5\nz(5000, 5000) = 1");
    // The three bad statements are an index of 0, a fractional index and a size of 5000 x 5000.
    // None changes z, neither its elements nor its 1 x 2 size.
    expectValue(variableValue("z"), {1, 2, {1, 2}});
    EXPECT_NE(boxes().find("Bad argument to z()"), std::string::npos);
}

// Follows who owns a matrix: one bound to a variable is marked MATF_SHARED and must be neither
// freed nor overwritten by the caller, while a plain result may be both.
TEST_F(MatExpression, StatementResultsAndTheCInterpreterShareMatrices) {
    FileSlot *slot = ffileOpen("B = [7 8; 9 10]", -2, nullptr);
    MATRIX *bound = evalMatStatement(slot, nullptr);
    ffileClose(slot);
    ASSERT_NE(bound, nullptr);
    // The statement hands back the variable's own matrix, not a copy, so this test never frees
    // bound.
    EXPECT_EQ(bound, cintGetMatrixVar("B"));
    EXPECT_TRUE(bound->flags & MATF_SHARED);
    int type = 0;
    C_expressionTyped("B", &type);
    EXPECT_EQ(type, T_MAT_DOUBLE);
    // A literal in a C expression goes through the language.
    resetCintError();
    cintDeclareMatrixVar("C");
    C_expression("C = [1 2; 3 4] ");
    EXPECT_EQ(errors(), "");
    // C' is [1 3; 2 4], doubled [2 6; 4 8], and down the columns that is 2, 4, 6, 8.
    expectValue(eval("C' * 2"), {2, 2, {2, 4, 6, 8}});
    EXPECT_EQ(C_expressionTyped("[1:3]", &type), 1.0);
    EXPECT_EQ(type, T_MAT_DOUBLE);
    // A shared matrix given for reuse stays as it was.
    MATRIX *again = nullptr;
    slot = ffileOpen("[1 2 3]", -2, nullptr);
    // bound is offered as the place for the result, but it is B's storage. Writing [1 2 3] into it
    // would change B behind the interpreter's back, hence the check for a different pointer and
    // for B's old values.
    again = readMatExpression(slot, bound);
    ffileClose(slot);
    EXPECT_NE(again, bound);
    expectValue(valueOf(bound), {2, 2, {7, 9, 8, 10}});
    // An unshared one is reused.
    slot = ffileOpen("[4 5]", -2, nullptr);
    // again is given up with this call: the result may use the same storage, so only reused is
    // freed afterwards.
    MATRIX *reused = readMatExpression(slot, again);
    ffileClose(slot);
    expectValue(valueOf(reused), {1, 2, {4, 5}});
    gfree(reused);
}

TEST_F(MatExpression, LiteralsOfCExpressionsGoWithTheNextEvaluation) {
    // 100 x 100: 80 kB a literal; kept ones would pile up.
    std::string text = "[ones(100, 100)] ";
    // A few evaluations come first, so that memory allocated once and then kept is already counted
    // in the baseline.
    for (int i = 0; i < 5; ++i)
        C_expression(text.c_str());
    size_t before = heapCounters().systemBytes;
    for (int i = 0; i < 50; ++i)
        C_expression(text.c_str());
    // Fifty kept literals of 80 kB would add about 4 MB, well over the 1 MB allowed here; memory
    // released by each following evaluation stays under it.
    EXPECT_LT(heapCounters().systemBytes, before + 1000000);
    EXPECT_EQ(errors(), "");
}

// The answer is 0 for a scalar text, 1 for a literal or a matrix variable, and the keyword's own
// code for a function such as ones(). "3 * A" also answers 0, although its value would be a
// matrix.
TEST_F(MatExpression, ParameterTextsAreTestedForMatrices) {
    SIGNAL *scalar = variable("s");
    scalar->v.d = 1;
    struct Row {
        const char *text;
        int result;
        int type;
    } rows[] = {
        {" [1 2]", 1, T_MAT_DOUBLE},
        {"(1, 2)", 1, 16},
        {"(1 + 2)", 0, 0},
        {"ones(3)", MT_ONES, T_MAT_DOUBLE},
        {"sqrt(2)", 0, 0},
        {"pi", 0, 0},
        {"s", 0, 0},
        {"A", 1, T_MAT_DOUBLE},
        {"3 * A", 0, 0},
        {"unknown + 1", 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        int type = 0;
        EXPECT_EQ(isMatrixExpression(nullptr, r.text, &type), r.result);
        // The type means something only with a nonzero answer, so it is compared for those rows
        // alone.
        if (r.result) {
            EXPECT_EQ(type, r.type);
        }
    }
    // Keywords are found regardless of case, and an unknown word gives 0.
    EXPECT_EQ(lookupMatKeyword("RESHAPE"), MT_RESHAPE);
    EXPECT_EQ(lookupMatKeyword("nothing"), 0);
    eval("[1 :abc]");
    // The identifier last read stays available after the evaluation, here with its leading colon.
    EXPECT_STREQ(getMatIdentifier(), ":abc");
    std::string longName(600, 'n');
    eval(longName.c_str());
    // A name of 600 characters is cut to 511, and reading it must not write past that.
    EXPECT_EQ(std::string(getMatIdentifier()), std::string(511, 'n'));
}

// Nesting is limited: 150 open parentheses are still evaluated and only lack their ")", while 300
// give "Bad argument to (". The same happens with 300 brackets or minus signs, so every way of
// recursing has to count towards the limit.
TEST_F(MatExpression, MalformedTextsEndWithoutHanging) {
    struct Row {
        std::string text;
        Value want;
        const char *message;
    } rows[] = {
        {"[1 2) 3]", {1, 3, {1, 2, 3}}, nullptr},
        {std::string(300, '(') + "1", {1, 1, {0}}, "Bad argument to ("},
        {std::string(150, '(') + "1", {1, 1, {1}}, "Expected )"},
        {std::string(300, '[') + "1 2", {0, 0, {}}, "Bad argument to ("},
        {std::string(300, '-') + "1", {1, 1, {0}}, "Bad argument to ("},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        services.boxes.clear();
        expectValue(eval(r.text.c_str()), r.want);
        if (r.message) {
            EXPECT_NE(boxes().find(r.message), std::string::npos) << boxes();
            // Each level unwinding from a deep nesting could report its own error; only the first
            // may show.
            EXPECT_EQ(services.boxes.size(), 1u) << "one message per failed expression";
        }
        services.boxes.clear();
        // The same text goes through the statement path, which must also end and must not repeat
        // the message.
        run(r.text.c_str());
        if (r.message) {
            EXPECT_EQ(services.boxes.size(), 1u) << boxes();
        }
    }
}

TEST_F(MatExpression, AnMFileIsReadAcrossItsBuffers) {
    // Every 512 bytes the slot refills its buffer; no character may go.
    std::string path = (dir / "data.m").string();
    {
        // The inner block closes the stream before the file is opened for reading.
        std::ofstream out(path);
        out << "% exported\n[";
        // The rows grow longer as i gains digits, so the 512-byte limits fall at varying places:
        // inside numbers, in the "..." continuation and in -1.#INF. The file takes more than a
        // hundred refills.
        for (int i = 0; i < 3000; ++i)
            out << i << " " << i + 0.5 << " ...\n -1.#INF;\n";
        out << "]\n";
    }
    FileSlot *slot = ffileOpen(path.c_str(), FS_TEXT, nullptr);
    ASSERT_NE(slot, nullptr);
    MATRIX *m = readMatExpression(slot, nullptr);
    ffileClose(slot);
    Value v = valueOf(m);
    gfree(m);
    ASSERT_EQ(v.rows, 3000);
    ASSERT_EQ(v.cols, 3);
    for (int i = 0; i < 3000; ++i) {
        // Elements are stored by columns of 3000: index i is the first column, 3000 + i the second
        // and 6000 + i the third.
        ASSERT_EQ(v.elements[i], i);
        ASSERT_EQ(v.elements[3000 + i], i + 0.5);
        ASSERT_EQ(v.elements[6000 + i], -kInf);
    }
    EXPECT_EQ(boxes(), "");
}

// A data file may name its values: "name = value" reads as the value (no
// variable is set), and several on a line are read one after the other, as
// a fitted model's polynomials come.
TEST_F(MatExpression, NamedValuesOfAFileReadInTurn) {
    std::string path = (dir / "named.m").string();
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file.
    std::ofstream(path) << "num = [1]; den = [1 2 1];\n";
    FileSlot *slot = ffileOpen(path.c_str(), FS_TEXT, nullptr);
    ASSERT_NE(slot, nullptr);
    std::vector<Value> read;
    for (int i = 0; i < 2; ++i) {
        // Both calls use the same slot, so the second continues behind the first value and its ";"
        // and reads den.
        MATRIX *m = readMatExpression(slot, nullptr);
        read.push_back(valueOf(m));
        gfree(m);
    }
    ffileClose(slot);
    EXPECT_EQ(read[0].rows, 1);
    EXPECT_EQ(read[0].elements, std::vector<double>{1});
    EXPECT_EQ(read[1].elements, (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(cintGetMatrixVar("num"), nullptr);
    EXPECT_EQ(boxes(), "");
}

// The last row also ends in ";", just before "]", and must not add an empty row. The size makes
// any limit on rows or on recursion per row show up.
TEST_F(MatExpression, ALiteralOfManyRowsIsReadWhole) {
    // As an exported ".m" file writes it: one row per line.
    std::string text = "[";
    for (int i = 0; i < 200000; ++i)
        text += std::to_string(i) + " 1;\n";
    text += "]";
    Value v = eval(text.c_str());
    EXPECT_EQ(v.rows, 200000);
    EXPECT_EQ(v.cols, 2);
    // Index 199999 is the last row of the first column, and 200000 the first row of the second,
    // where every element is 1.
    EXPECT_EQ(v.elements[199999], 199999);
    EXPECT_EQ(v.elements[200000], 1);
}

} // namespace
