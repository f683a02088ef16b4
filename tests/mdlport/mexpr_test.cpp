// M expressions against GNU Octave: one Octave process evaluates the whole
// table; rows whose values differ on purpose carry them. Then the dimension
// rules, the value texts and the scope the expressions resolve names in.
#include "mdlport/framework/mexpr.h"
#include "mdlport/framework/model_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// This declaration stands in for the export's own result type. C linkage carries no type
// information, so nothing reports a mismatch: the order and the types of the two fields must stay
// as the export returns them.
struct Dims {
    int rows, columns;
};
extern "C" {
// The second argument is both start and end: parsing begins at the given index and leaves there
// the index where the expression stopped. For "[1 2]*2, pi" that is 7, the comma.
void ParseMExpression(const char *, int *);
// Neither this nor the next two calls take a handle. They work on the expression parsed last, so a
// parse has to come first and a new parse replaces what they answer for.
Dims CheckDimMExpression();
const double *EvaluateMExpression();
void ClearMExpression();
}

namespace {

namespace fs = std::filesystem;
using mdl::DimensionPair;

// Variables both sides know.
const char *const variables[][2] = {
    {"x", "[1 2 3 4; 5 6 7 8; 9 10 11 12]"},
    {"A", "[4 -2; 1 1]"},
    {"B", "[2 1 0; 1 3 1; 0 1 4]"},
    {"v", "[3 1 2]"},
    {"K", "2.5"},
};

// Values stand row by row, so [1 2; 3 4] is 2, 2 and 1 2 3 4. A scalar is written with rows 0 and
// columns 1, not as 1 by 1.
struct Shape {
    int rows, columns;
    std::vector<double> values;
};

// Without own, Octave's answer is the expected one, so the text must be something Octave accepts.
// With own, Octave is not asked about the text at all.
struct Row {
    const char *text;
    // Set where the value differs from Octave on purpose; rows -1 means no
    // value and unknown dimensions, rows 0 no value and empty dimensions.
    std::optional<Shape> own = std::nullopt;
};

// Octave's answers are matched to these rows by index alone. A new row needs no other change, as
// both the script and the comparison walk this array in order.
const Row table[] = {
    // Literals: a sign after a blank starts an element, an operator does not.
    {"[1 -2]"}, {"[1 - 2]"}, {"[1-2]"}, {"[1 , 2;3 4]"}, {"[1 2\n3 4]"}, {"[1 2 ...\n 3]"},
    {"[x(1,:) 0]"}, {"[v; v]"}, {"[[1;2] [3;4]]"}, {"[A A; A A]"}, {"[]"}, {"[ ]"}, {".5e1"}, {"1e-7"}, {"[2. 1.]"},
    {"[1 +2]"}, {"[1 + 2]"}, {"[K -K]"}, {"[K - K]"}, {"[v' v']"}, {"3 % a comment"},
    // Precedence and the sign.
    {"-2^2"}, {"2^-1"}, {"-2^-2"}, {"2^3^2"}, {"1+2*3-4/8"}, {"(1+2)*3"}, {"2*-3"}, {"-K*2"},
    {"1./[1 2 4]"}, {"2.^[1 2 3]"}, {"[1 2 3].^2"}, {"[2 4 6]./[1 2 3]"}, {"[2 4].\\[4 8]"},
    {"[1 2; 3 4]'"}, {"x.'"}, {"v'*v"}, {"v*v'"}, {"[1 2 3] + 1"}, {"2 .* [1 2]"}, {"[2 4] ./ 2"},
    {"[1 2; 3 4] * [1; 1]"}, {"1/0"}, {"-1/0"}, {"0/0"}, {"pi"}, {"2*pi/3"},
    // Ranges.
    {"1:3"}, {"0:0.5:1"}, {"3:1"}, {"3:-1:1"}, {"0:0.1:1"}, {"1:0:3"}, {"1:-1:3"}, {"[1:3 7]"},
    {"[0:2; 3:5]"}, {"-1:1"},
    // Indexing.
    {"x(2,:)"}, {"x(:,3)"}, {"x(:)"}, {"x(5)"}, {"x([1 2], [4 1])"}, {"x(3,4)"}, {"x([1 3],2:3)"},
    {"v(2)"}, {"x(2:3,:)"}, {"x([1 2 3])"},
    // Functions on their real domain.
    {"zeros(2,3)"}, {"ones(2)"}, {"eye(1)"}, {"eye(3)"}, {"eye(2,3)"}, {"zeros([2 1])"}, {"zeros(0)"},
    {"ones(1,0)"}, {"diag([1 2])"}, {"diag([1 2], 1)"}, {"diag([1 2], -1)"}, {"diag(x)"},
    {"diag(x, 1)"}, {"diag(x, -1)"}, {"inv(A)"}, {"inv(B)"}, {"sin(0.3)"}, {"sinh(0.3)"},
    {"asin(0.3)"}, {"asinh(-0.3)"}, {"cos([0 1 2])"}, {"cosh(0.3)"}, {"acos(0.3)"}, {"acosh(1.3)"},
    {"tan(0.3)"}, {"tanh(0.3)"}, {"atan(0.3)"}, {"atan2(1, -2)"}, {"atan2([1 -1], 2)"},
    {"atanh(0.3)"}, {"sec(0.3)"}, {"sech(0.3)"}, {"asec(1.3)"}, {"asech(0.3)"}, {"csc(0.3)"},
    {"csch(0.3)"}, {"acsc(1.3)"}, {"acsch(0.3)"}, {"cot(0.3)"}, {"coth(0.3)"}, {"acot(0.3)"},
    {"acoth(1.3)"}, {"exp([0 1])"}, {"log(10)"}, {"log10(1000)"}, {"log2(8)"}, {"pow2(3, 2)"},
    {"realpow(2, 0.5)"}, {"reallog(2)"}, {"realsqrt(2)"}, {"sqrt([4 9])"}, {"nextpow2(5)"},
    {"nextpow2(1)"}, {"nextpow2(1024)"}, {"nextpow2(1025)"}, {"abs([-1 2])"}, {"fix(-2.5)"},
    {"floor(-2.5)"}, {"ceil(-2.5)"}, {"round(2.5)"}, {"round(-2.5)"}, {"mod(-1, 3)"},
    {"rem(-1, 3)"}, {"mod(5, 0)"}, {"mod([5 -5], 3)"}, {"rem(5.5, 2)"}, {"sign([-2 0 3])"},
    {"size([1 2 3])"}, {"size(5)"}, {"size(x)"}, {"size(x, 1)"}, {"size(x, 2)"}, {"size(x, 3)"},
    {"length(zeros(2,5))"}, {"length(5)"}, {"K*eye(2)"}, {"zeros(1, floor(K))"},
    // Division and powers of square matrices.
    {"A/B(1:2,1:2)"}, {"A\\[1 0; 0 1]"}, {"[1 2; 3 4]/A"}, {"A/2"}, {"2\\A"}, {"A^3"}, {"A^1"},
    {"A^0"}, {"A^-1"}, {"A^-2"}, {"B^2"}, {"2^0.5"},
    // On purpose unlike Octave.
    {"'abc'", Shape{0, 1, {0}}},
    {"'it''s'", Shape{0, 1, {0}}},
    {"inf", Shape{0, 1, {1.7976931348623157e308}}},
    {"real(2)", Shape{0, 0, {}}},
    {"angle(1)", Shape{0, 0, {}}},
    {"conj(v)", Shape{0, 0, {}}},
    {"nextpow2([1 5 9])", Shape{0, 1, {2}}},
    {"nextpow2(0.5)", Shape{0, 1, {0}}},
    {"a<b", Shape{-1, 0, {}}},
    {"x==1", Shape{-1, 0, {}}},
    {"~1", Shape{-1, 0, {}}},
    {"1 2", Shape{-1, 0, {}}},
    {"sin", Shape{-1, 0, {}}},
    {"x(4,1)", Shape{0, 0, {}}},
    {"x(0)", Shape{0, 0, {}}},
    {"zeros(1e6,1e6)", Shape{-1, 0, {}}},
    {"1:1e9", Shape{-1, 0, {}}},
    {"undefined + 1", Shape{-1, 0, {}}},
    {"\"text\"", Shape{-1, 0, {}}},
};

// On an error the shape stays 0 by 0 with no values, so the flag is what tells a rejected row from
// an empty matrix.
struct OctaveResult {
    bool error = false;
    int rows = 0, columns = 0;
    std::vector<double> values;
};

// Runs one octave-cli over every row that Octave answers; empty when Octave
// cannot be run.
std::vector<OctaveResult> askOctave() {
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/mexpr_octave_XXXXXX";
    if (!mkdtemp(pattern)) return {};
    fs::path dir = pattern;
    std::ofstream script(dir / "table.m");
    // The same texts go into Scope, so both sides compute with the same x, A, B, v and K. The
    // script keeps its result in r_, which leaves these names untouched for later rows.
    for (const auto &v : variables) script << v[0] << " = " << v[1] << ";\n";
    for (const Row &r : table) {
        // A row with its own expectation is sent as 0, which keeps one output line per row. The
        // newline before the closing bracket ends a comment in the text: after "3 % a comment" the
        // bracket would otherwise be part of it. The transpose is there because Octave stores by
        // columns; with it [1 2; 3 4] prints as 2 2 1 2 3 4. Seventeen digits are enough to read
        // back the same double.
        script << "try\n r_ = (" << (r.own ? "0" : r.text) << "\n);\n"
               << " printf('%d %d', rows(r_), columns(r_)); printf(' %.17g', reshape(double(r_).', 1, []));\n"
               << "catch\n printf('ERR');\nend\nprintf('\\n');\n";
    }
    // Closing writes out the buffered text; octave-cli could otherwise see a script cut short.
    script.close();
    // Messages go to a file of their own, since an extra line in out.txt would shift the answers
    // of the rows after it.
    std::string command = "cd '" + dir.string() +
                          "' && octave-cli --no-gui --quiet --norc table.m > out.txt 2> err.txt";
    std::vector<OctaveResult> results;
    // A failed run leaves the list empty, and the caller's size check then reports it.
    if (std::system(command.c_str()) == 0) {
        std::ifstream out(dir / "out.txt");
        std::string line;
        while (std::getline(out, line)) {
            OctaveResult o;
            if (line == "ERR") {
                o.error = true;
            } else {
                std::istringstream in(line);
                in >> o.rows >> o.columns;
                // Each number is read as a word and converted by strtod, which understands Inf and
                // NaN. Rows such as 1/0 and 0/0 print those, and reading a double from the stream
                // would stop there.
                std::string number;
                while (in >> number) o.values.push_back(std::strtod(number.c_str(), nullptr));
            }
            results.push_back(o);
        }
    }
    // With KEEP set in the environment the script and both output files stay for inspection.
    if (!std::getenv("KEEP")) fs::remove_all(dir);
    return results;
}

class Scope {
  public:
    // The entries are set before checkAll, which analyses them with the system as their own scope.
    // Expressions evaluated against this system can then name them.
    Scope() {
        for (const auto &v : variables) system.setEntry(v[0], v[1]);
        system.checkAll(&system);
    }
    mdl::SystemItem system;
};

// The tolerance is absolute up to magnitude 1 and relative above it: 1e-12 for 0.5, but 1e-9 for
// 1000.
bool close(double a, double b) {
    // NaN is unequal to itself, so two NaN results need this test to count as agreement.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // An infinity must be compared directly. For infinity against 1 both the difference and the
    // tolerance below would be infinite, and the two would pass as close.
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

TEST(MExpressionTest, ValuesAgreeWithOctave) {
    // A machine without Octave skips the test. An Octave that is present but fails to run the
    // script ends in a failure at the size check instead.
    if (std::system("command -v octave-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "no octave-cli";
    std::vector<OctaveResult> octave = askOctave();
    ASSERT_EQ(octave.size(), std::size(table));
    Scope scope;
    for (size_t i = 0; i < std::size(table); ++i) {
        const Row &row = table[i];
        SCOPED_TRACE(row.text);
        mdl::MExpression e;
        mdl::MExprParser().parse(row.text, e);
        // The shape found by analysis is kept apart from the one evaluation leaves in
        // evaluatedDimensions, so that both can be compared with the expectation.
        DimensionPair analysed = e.checkDimensions(&scope.system);
        const double *values = e.evaluate(&scope.system);
        Shape want;
        if (row.own) {
            want = *row.own;
        } else {
            ASSERT_FALSE(octave[i].error) << "Octave rejects the row";
            want = {octave[i].rows, octave[i].columns, octave[i].values};
            // Octave's shapes are brought to the notation used here. The range 3:1 is 1 by 0 there
            // and becomes 0 by 0; a plain 5 is 1 by 1 there and becomes 0 by 1.
            if (want.values.empty()) want = {0, 0, {}};
            else if (want.rows == 1 && want.columns == 1) want.rows = 0;
        }
        // An unknown result must show in both steps: no values from evaluate and unknown
        // dimensions from the analysis.
        if (want.rows == -1) {
            EXPECT_EQ(values, nullptr);
            EXPECT_EQ(analysed, mdl::unknownDimensions);
            continue;
        }
        // An empty result also gives a null pointer, so evaluatedDimensions is what separates it
        // from an unknown one. The analysed dimensions are not compared here.
        if (want.values.empty()) {
            EXPECT_EQ(values, nullptr);
            EXPECT_EQ(e.evaluatedDimensions, mdl::emptyDimensions);
            continue;
        }
        ASSERT_NE(values, nullptr);
        DimensionPair shape{want.rows, want.columns};
        EXPECT_EQ(e.evaluatedDimensions, shape);
        EXPECT_EQ(analysed, shape);
        // The count has to agree before the loop, which indexes values up to the expected size.
        ASSERT_EQ(e.valueCount(), int(want.values.size()));
        for (size_t k = 0; k < want.values.size(); ++k)
            EXPECT_TRUE(close(values[k], want.values[k])) << k << ": " << values[k] << " against " << want.values[k];
    }
}

// Rules where the dimensions are known without values, or differ from them.
TEST(MExpressionTest, DimensionRules) {
    // Only the analysis runs on these cases. In 1:K:10 the step is 2.5, which gives 1, 3.5, 6 and
    // 8.5, hence four columns. diag of three elements moved by one diagonal needs 3 + 1 = 4 rows
    // and columns.
    struct Case {
        // A std::string keeps the case with a zero byte whole. As a C string it would end after
        // "1" and count as a valid scalar.
        std::string text;
        DimensionPair dims;
    } cases[] = {
        {"[1 2] + [1 2 3]", {1, 3}},  // element-wise size rule; no value
        {"[1 2] * [1 2]", mdl::unknownDimensions},
        {"[1 2; 3 4] / [1 2]", mdl::unknownDimensions},
        {"2 / [1 2; 3 4]", {2, 2}},
        {"A ^ 2", {2, 2}},
        {"[1 2 3] ^ 2", {1, 3}},
        {"inv([1 2 3])", mdl::unknownDimensions},
        {"undefined'", mdl::unknownDimensions},
        {"[1 2; 3]", mdl::unknownDimensions},
        {"[[] 1 2]", {1, 2}},
        {"x(:, [1 2])", {3, 2}},
        {"x(2)", mdl::scalarDimensions},
        {"x([1 2; 3 4])", {2, 2}},
        {"undefined(1, 2)", mdl::unknownDimensions},
        {"zeros(-1)", mdl::emptyDimensions},
        {"ones([1 1])", mdl::scalarDimensions},
        {"diag([1 2 3], -1)", {4, 4}},
        {"diag(x, 5)", mdl::emptyDimensions},
        {"size(undefined)", mdl::unknownDimensions},
        {"size(x)", {1, 2}},
        {"real([1 2])", mdl::emptyDimensions},
        {"sin(1, 2)", mdl::unknownDimensions},
        {"mod(1)", mdl::unknownDimensions},
        {"3:1", mdl::emptyDimensions},
        {"1:K:10", {1, 4}},
        {"", mdl::unknownDimensions},
        {"round(2.", mdl::unknownDimensions},
        {"2.", mdl::scalarDimensions},
        {std::string("1\0+1", 4), mdl::unknownDimensions},
        // Texts too deep to be parameters are unknown, not a stack overflow.
        {std::string(100000, '(') + "1" + std::string(100000, ')'), mdl::unknownDimensions},
        {[] {
             // This chain has no brackets at all: 100001 terms joined by plus signs. The limit
             // therefore has to hold for long operator chains as well as for nested brackets.
             std::string t = "1";
             for (int i = 0; i < 100000; ++i) t += "+1";
             return t;
         }(),
         mdl::unknownDimensions},
        {std::string(100000, '-') + "1", mdl::unknownDimensions},
        {"[" + std::string(100000, '[') + std::string(100000, ']') + "]", mdl::unknownDimensions},
    };
    Scope scope;
    for (const Case &c : cases) {
        mdl::MExpression e;
        mdl::MExprParser().parse(c.text, e);
        EXPECT_EQ(e.checkDimensions(&scope.system), c.dims) << c.text;
    }
}

TEST(MExpressionTest, ValueTextsReadBackTheSameNumbers) {
    Scope scope;
    struct Case {
        // Numbers in a matrix or row text are each followed by a blank, but a scalar's value text
        // has none. Row 2 of a matrix with one row gives that row, and element (1,2) of a scalar
        // gives the scalar.
        const char *text;
        const char *values, *bracketed, *row2, *element12;
    } cases[] = {
        {"[1 2; 3 4]", "1 2 ; 3 4 ", "[1 2 ; 3 4 ]", "3 4 ", "2"},
        {"[1.5 1e-7 0.1]", "1.5 1e-07 0.1 ", "[1.5 1e-07 0.1 ]", "1.5 1e-07 0.1 ", "1e-07"},
        {"1/3", "0.3333333333333333", "[0.3333333333333333]", "0.3333333333333333 ", "0.3333333333333333"},
        {"undefined", "undefined", "undefined", "undefined", "undefined"},
    };
    for (const Case &c : cases) {
        mdl::MExpression e;
        mdl::MExprParser().parse(c.text, e);
        // Without values the formatting methods are expected to give back the source text, as the
        // undefined case shows, so text is filled before they are called.
        e.text = c.text;
        e.checkDimensions(&scope.system);
        e.evaluate(&scope.system);
        std::string out;
        e.formatValues(out, false);
        EXPECT_EQ(out, c.values) << c.text;
        // The same string is passed again without clearing it. Each formatting call must replace
        // its content and not append to it.
        e.formatValues(out, true);
        EXPECT_EQ(out, c.bracketed) << c.text;
        e.formatRow(2, out, false);
        EXPECT_EQ(out, c.row2) << c.text;
        e.formatElement(1, 2, out);
        EXPECT_EQ(out, c.element12) << c.text;
        double first;
        // Rows and columns count from 1, and an index past the end falls back to the last one. For
        // [1 2; 3 4] element (9,9) is therefore 4, the last stored value.
        e.elementValue(9, 9, first);
        if (e.hasValues()) {
            EXPECT_EQ(first, e.values.back()) << c.text;
        }
    }
    // The comparison is exact: a formatted number must carry enough digits to give back the very
    // same double, at both ends of the exponent range too.
    for (double v : {0.1, 1e-7, 1.0 / 3, 123456789.123, 1e300, -2.5e-300})
        EXPECT_EQ(std::strtod(mdl::formatNumber(v).c_str(), nullptr), v);
}

TEST(MExpressionTest, NamesFollowTheirScopeAndEndAtCycles) {
    mdl::SystemItem system;
    // K names itself, and a and b name each other. c and d form a plain chain, where d has to be
    // resolved to obtain c.
    system.setEntry("K", "K");
    system.setEntry("s", "'on'");
    system.setEntry("a", "b + 1");
    system.setEntry("b", "a + 1");
    system.setEntry("c", "d * 2");
    system.setEntry("d", "[1 2; 3 4]");
    system.checkAll(&system);
    // Gives the first value, or nothing when evaluate returns null.
    auto value = [&](const char *text) {
        mdl::MExpression e;
        mdl::MExprParser().parse(text, e);
        e.checkDimensions(&system);
        const double *v = e.evaluate(&system);
        return v ? std::optional<double>(v[0]) : std::nullopt;
    };
    EXPECT_EQ(value("K"), std::nullopt);
    EXPECT_EQ(value("a"), std::nullopt);
    // c is [2 4; 6 8], so row 2, column 1 holds 6.
    EXPECT_EQ(value("c(2,1)"), 6.0);
    // A string evaluates to the single value 0, so the value alone cannot tell it from a number.
    // hasStringLiteral below makes that distinction.
    EXPECT_EQ(value("s"), 0.0);

    mdl::MExpression e;
    mdl::MExprParser().parse("[s 1]", e);
    // The expression itself holds no quote. The literal is found by following the name s into the
    // scope.
    EXPECT_TRUE(e.hasStringLiteral(&system));
    // The expression object is used again, so parsing must drop the previous content; otherwise
    // the literal from before would still be found.
    mdl::MExprParser().parse("[c(1) 1]", e);
    EXPECT_FALSE(e.hasStringLiteral(&system));
    mdl::MExprParser().parse("d", e);
    std::string row;
    e.rowSourceText(&system, 2, row);
    // The second row comes back as its source elements joined without the blank between them.
    EXPECT_EQ(row, "34");
}

TEST(MExpressionTest, RandomFillsAreFractionsBelowOne) {
    mdl::MExpression e;
    mdl::MExprParser().parse("rand(20, 50)", e);
    // A null scope is accepted for an expression that names no variables.
    EXPECT_EQ(e.checkDimensions(nullptr), (DimensionPair{20, 50}));
    ASSERT_NE(e.evaluate(nullptr), nullptr);
    double sum = 0;
    for (double v : e.values) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 1);
        sum += v;
    }
    // The 20 by 50 values make 1000. The mean of that many uniform fractions has a standard
    // deviation near 0.009, so a margin of 0.05 practically never fails by chance.
    EXPECT_NEAR(sum / 1000, 0.5, 0.05);
}

TEST(MExpressionTest, ExportsParseOneExpressionAfterAnother) {
    // The exports of the plug-in work in an empty scope.
    const char *text = "[1 2]*2, pi";
    int position = 0;
    ParseMExpression(text, &position);
    EXPECT_EQ(position, 7);
    Dims d = CheckDimMExpression();
    EXPECT_EQ(d.rows, 1);
    EXPECT_EQ(d.columns, 2);
    const double *v = EvaluateMExpression();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[1], 4);
    // Steps over the comma. The next parse then starts at the blank before pi, which it has to
    // skip.
    position += 1;
    ParseMExpression(text, &position);
    v = EvaluateMExpression();
    ASSERT_NE(v, nullptr);
    // The second parse has replaced the first expression: the first value is now pi and no longer
    // 2.
    EXPECT_EQ(v[0], M_PI);
    ClearMExpression();
    // After clearing, evaluation gives null and not the values of the last expression.
    EXPECT_EQ(EvaluateMExpression(), nullptr);
}

} // namespace
