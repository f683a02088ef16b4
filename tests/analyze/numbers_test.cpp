// The add-on's number texts, and transfer functions of state-space models
// against GNU Octave's (tests/data/analyze/references.txt).
#include "analyze_fixture.h"

#include "analyze/anl_format.h"
#include "analyze/cmat.h"
#include "analyze/xfer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

using anl::Complex;
using anltest::AnalyzeFixture;

// The rule seen in the cases: the zero before the decimal point is dropped, an exponent has at
// least three digits, and minus zero prints as 0.
TEST(AnalyzeNumberText, GeneralNotationWithThreeExponentDigitsAndNoLoneZeros) {
    struct Case {
        double value;
        int digits;
        const char *text;
    };
    // Exponents start below 0.1 and where the rounded value needs more digits than asked for.
    // 999999.5 at 6 digits rounds up to 1000000, which has seven, so it becomes 1e+006, and 10 at
    // 1 digit becomes 1e+001 while 7 stays 7.
    const Case cases[] = {
        {.5, 6, ".5"},           {-.25, 6, "-.25"},        {100, 6, "100"},
        {0.05, 6, "5e-002"},     {1234567, 6, "1.23457e+006"}, {0, 6, "0"},
        {-0.0, 6, "0"},          {0.1, 6, ".1"},           {123456, 6, "123456"},
        {999999.5, 6, "1e+006"}, {1.5e-300, 6, "1.5e-300"}, {-2.5e10, 3, "-2.5e+010"},
        {3.14159265, 3, "3.14"}, {10, 1, "1e+001"},        {7, 1, "7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(anl::formatNumber(c.value, c.digits), c.text) << c.value << " at " << c.digits;
    EXPECT_STREQ(anl::formatNumber(2.5), "2.5");
}

// An empty or unreadable field counts as 0 and raises no error. Leading blanks are skipped and the
// digit before the point may be missing.
TEST(AnalyzeNumberText, FieldsReadAsNumbersOrZero) {
    EXPECT_EQ(anl::parseNumber("1.5e3"), 1500);
    EXPECT_EQ(anl::parseNumber(""), 0);
    EXPECT_EQ(anl::parseNumber("abc"), 0);
    EXPECT_EQ(anl::parseNumber(" -.25"), -0.25);
}

// One model of systems.txt and Octave's answer for it.
struct Model {
    std::string name;
    int n = 0;
    // The matrices are kept row by row as the text lists them; matrix() turns them into the
    // add-on's storage.
    std::vector<double> a, b, c;
    double d = 0;
    std::vector<Complex> zeros, poles;
    double gain = 0;
    // Constant term first, the order of the computed transfer function, so the two can be compared
    // index by index.
    std::vector<double> numerator, denominator;
};

// Reading stops at the first text that is not a number, and a blank text gives an empty vector,
// which is how a model without zeros is written.
std::vector<double> numbers(const std::string &text) {
    std::istringstream in(text);
    std::vector<double> out;
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// Takes the values two by two as real and imaginary part. A last value without a partner is left
// out.
std::vector<Complex> pairs(const std::vector<double> &v) {
    std::vector<Complex> out;
    for (size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
    return out;
}

// Reads the systems first and then adds the references to them by name. The separate list of names
// keeps the file's order, which the map would sort.
std::vector<Model> readModels() {
    std::map<std::string, Model> byName;
    std::vector<std::string> order;
    std::ifstream systems(std::string(TN_TEST_DATA) + "/analyze/systems.txt");
    for (std::string line; std::getline(systems, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::stringstream split(line);
        for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
        Model m;
        // The at() calls make a line with too few fields throw instead of giving a half-filled
        // model.
        std::istringstream head(parts.at(0));
        head >> m.name >> m.n;
        m.a = numbers(parts.at(1));
        m.b = numbers(parts.at(2));
        m.c = numbers(parts.at(3));
        m.d = numbers(parts.at(4)).at(0);
        order.push_back(m.name);
        byName[m.name] = m;
    }
    std::ifstream refs(std::string(TN_TEST_DATA) + "/analyze/references.txt");
    // Points into the map. Entries of a std::map stay where they are, so the pointer holds until
    // the next model name replaces it.
    Model *current = nullptr;
    for (std::string line; std::getline(refs, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string key;
        in >> key;
        std::string rest;
        std::getline(in, rest);
        // A line that begins with a known model name opens that model, and the lines after it
        // belong to it. Asking count() first keeps an unknown key from creating an empty entry,
        // and lines before the first known name are ignored.
        if (byName.count(key)) {
            current = &byName[key];
        } else if (current && key == "zeros") {
            current->zeros = pairs(numbers(rest));
        } else if (current && key == "poles") {
            current->poles = pairs(numbers(rest));
        } else if (current && key == "gain") {
            current->gain = numbers(rest).at(0);
        } else if (current && key == "numerator") {
            current->numerator = numbers(rest);
        } else if (current && key == "denominator") {
            current->denominator = numbers(rest);
        }
    }
    std::vector<Model> models;
    for (const std::string &name : order) models.push_back(byName[name]);
    return models;
}

// Goes through matAt so the row-major text lands in the right cells whatever the storage order.
// The caller releases the result with gfree, and too short a vector throws.
MATRIX *matrix(int rows, int cols, const std::vector<double> &rowMajor) {
    MATRIX *m = matDecl(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) anl::matAt(m, i, j) = rowMajor.at(size_t(i * cols + j));
    return m;
}

// Makes a tolerance relative for large roots and absolute for small ones: at 1e-9 a root of size
// 100 may be off by 1e-7, a root of size 0.01 still by 1e-9.
double scaleOf(Complex v) { return std::max(1.0, std::abs(v)); }

// Every expected root has its own computed one within the tolerance.
void expectSameSet(std::vector<Complex> got, std::vector<Complex> want, const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (const Complex &w : want) {
        auto best = std::min_element(got.begin(), got.end(), [&](Complex x, Complex y) {
            return std::abs(x - w) < std::abs(y - w);
        });
        ASSERT_NE(best, got.end());
        EXPECT_LT(std::abs(*best - w), 1e-9 * scaleOf(w)) << what << " " << w;
        // A computed root is used up once matched, so a double root needs two. Wanting {0, 0} from
        // {0, 5} takes the 0 first and then fails on the 5. The vectors are copies, so the
        // caller's roots stay.
        got.erase(best);
    }
}

class TransferFunctionTest : public AnalyzeFixture {};

TEST_F(TransferFunctionTest, FactorsAndCoefficientsAreOctavesUpToFifthOrderAndTenPoles) {
    std::vector<Model> models = readModels();
    // Without this check a data file that could not be opened would give an empty list, and the
    // loop would pass without comparing anything.
    ASSERT_GE(models.size(), 14u);
    for (const Model &m : models) {
        SCOPED_TRACE(m.name);
        MATRIX *a = matrix(m.n, m.n, m.a), *b = matrix(m.n, 1, m.b), *c = matrix(1, m.n, m.c),
               *d = matrix(1, 1, {m.d});
        anl::TransferFunction tf = anl::transferFunction(a, b, c, d);
        expectSameSet(tf.zeros, m.zeros, "zeros");
        if (m.name == "tiny_pole") {
            // A pole below 1e-6 is taken as 0: K is measured at the first
            // point 0.1 away from it.
            ASSERT_EQ(tf.poles.size(), 1u);
            EXPECT_EQ(tf.poles[0], Complex(0, 0));
            EXPECT_EQ(tf.denominator.at(0), 0.0);
            EXPECT_NEAR(tf.gain, 1, 1e-5);
            // The continue skips the release at the end of the loop body, so this branch frees its
            // own matrices.
            for (MATRIX *x : {a, b, c, d}) gfree(x);
            continue;
        }
        EXPECT_NEAR(tf.gain, m.gain, 1e-9 * std::max(1.0, std::fabs(m.gain)));
        if (m.name == "zero_c") {
            // Octave drops the poles of a system without output; ours stay.
            EXPECT_TRUE(boxSaid("Zero C matrix means no connection to output"));
            EXPECT_EQ(tf.poles.size(), 2u);
        } else {
            expectSameSet(tf.poles, m.poles, "poles");
            ASSERT_EQ(tf.numerator.size(), m.numerator.size());
            ASSERT_EQ(tf.denominator.size(), m.denominator.size());
            // Coefficients are sums of products of the roots and gather their errors, so the
            // tolerance is ten times wider than for the roots themselves.
            for (size_t k = 0; k < m.numerator.size(); ++k)
                EXPECT_NEAR(tf.numerator[k], m.numerator[k],
                            1e-8 * std::max(1.0, std::fabs(m.numerator[k])));
            for (size_t k = 0; k < m.denominator.size(); ++k)
                EXPECT_NEAR(tf.denominator[k], m.denominator[k],
                            1e-8 * std::max(1.0, std::fabs(m.denominator[k])));
        }
        for (MATRIX *x : {a, b, c, d}) gfree(x);
    }
}

// One state gives 1/(s + 1e-7), which is exported as 1/s: the numerator is {1} and the denominator
// {0, 1}, constant term first.
TEST_F(TransferFunctionTest, SmallPolesAreExactlyZeroAndTheExportHandsOutHeapArrays) {
    MATRIX *a = matrix(1, 1, {-1e-7}), *b = matrix(1, 1, {1}), *c = matrix(1, 1, {1}),
           *d = matrix(1, 1, {0});
    double *num = nullptr, *den = nullptr, gain = 0;
    EXPECT_EQ(stateToXferFunc(a, b, c, d, &num, &den, &gain, nullptr), 0);
    ASSERT_NE(num, nullptr);
    ASSERT_NE(den, nullptr);
    EXPECT_EQ(num[0], 1);
    EXPECT_EQ(den[0], 0.0); // the pole of 1e-7 is taken as 0
    EXPECT_EQ(den[1], 1);
    EXPECT_EQ(den[2], 0); // room for n + 2 values, the tail zeroed
    // The gain is only close to 1 because it is measured on the real pole: at s = 0.1 the response
    // is 1/(0.1 + 1e-7), and times 0.1 that is 0.999999.
    EXPECT_NEAR(gain, 1, 1e-5);
    // The exported arrays belong to the caller and come from the same heap as the matrices.
    gfree(num);
    gfree(den);
    // No states: nothing touched.
    MATRIX *empty = matDecl(0, 0);
    // An address that cannot come from the heap marks the pointer. It is compared but not read, so
    // finding it unchanged proves the call did not assign it.
    num = reinterpret_cast<double *>(0x1);
    EXPECT_EQ(stateToXferFunc(empty, b, c, d, &num, &den, &gain, nullptr), 0);
    EXPECT_EQ(num, reinterpret_cast<double *>(0x1));
    // Without out pointers the arrays are not handed out.
    EXPECT_EQ(stateToXferFunc(a, b, c, d, nullptr, nullptr, nullptr, nullptr), 0);
    for (MATRIX *x : {a, b, c, d, empty}) gfree(x);
}

TEST_F(TransferFunctionTest, TheDialogsListThePolynomialsAndTheRoots) {
    // Companion form: the bottom row holds the negated denominator coefficients 5 and 2, and c
    // holds the numerator 3 + s.
    MATRIX *a = matrix(2, 2, {0, 1, -5, -2}), *b = matrix(2, 1, {0, 1}), *c = matrix(1, 2, {3, 1}),
           *d = matrix(1, 1, {0});
    anl::registerTemplates();
    std::vector<std::vector<std::string>> lists;
    std::string gainText;
    // The script runs once for each of the two boxes, and hasItem tells which controls the current
    // one has. The lists are collected over both runs, so their order below is 106, 107, 108.
    dialogs.script = [&](tn::ui::FakeDlgHandle &dlg) {
        if (dlg.hasItem(109)) gainText = dlg.itemText(109);
        for (int id : {106, 107, 108}) {
            if (!dlg.hasItem(id)) continue;
            std::vector<std::string> lines;
            for (int i = 0; i < dlg.comboCount(id); ++i) lines.push_back(dlg.comboItemText(id, i));
            lists.push_back(lines);
        }
        dlg.click(IDOK);
    };
    // The last argument chooses the dialogs: 1 shows the transfer function and its roots, while
    // the compensator tests pass 2.
    EXPECT_EQ(timeToFrequency(a, b, c, d, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(dialogs.templates, (std::vector<std::string>{"TRANSFERINFO_BOX", "POLEZERO_BOX"}));
    EXPECT_EQ(gainText, "1");
    ASSERT_EQ(lists.size(), 3u);
    // One line per power up to the number of poles: (s + 3) / (s^2 + 2 s + 5).
    ASSERT_EQ(lists[0].size(), 3u);
    // A search with rfind from position 0 is a test for how the line starts. The numerator comes
    // first, the denominator after the next tab.
    EXPECT_EQ(lists[0][0].rfind("s^0\t3", 0), 0u) << lists[0][0];
    EXPECT_NE(lists[0][0].find("\t5"), std::string::npos) << lists[0][0];
    // The numerator has degree 1, so its column is filled up with 0 at s^2.
    EXPECT_EQ(lists[0][2].rfind("s^2\t0", 0), 0u) << lists[0][2];
    EXPECT_EQ(lists[1], (std::vector<std::string>{"(-3,0)"}));
    std::vector<std::string> poles = lists[2];
    // The order within a conjugate pair is not part of the check. As texts "(-1,-2)" sorts first,
    // because the minus sign comes before the digits.
    std::sort(poles.begin(), poles.end());
    EXPECT_EQ(poles, (std::vector<std::string>{"(-1,-2)", "(-1,2)"}));
    for (MATRIX *x : {a, b, c, d}) gfree(x);
}

TEST_F(TransferFunctionTest, RootsProductsAndPairing) {
    // (s - 1)(s + 2) = s^2 + s - 2.
    const double c[] = {-2, 1, 1};
    std::vector<Complex> roots = anl::polyRoots(c, 2);
    expectSameSet(roots, {Complex(1, 0), Complex(-2, 0)}, "roots");
    // A constant has no roots, and in return the product over no roots is the constant polynomial
    // 1.
    EXPECT_TRUE(anl::polyRoots(c, 0).empty());
    EXPECT_EQ(anl::polyFromRoots({}), std::vector<double>{1});
    EXPECT_EQ(anl::polyFromRoots({Complex(1, 0), Complex(-2, 0)}), (std::vector<double>{-2, 1, 1}));
    // Two rows, three columns: the smallest first, then the smallest left.
    anl::CMatrix *m = anl::cmatCreate(2, 3);
    const double mags[2][3] = {{5, 1, 7}, {0.5, 4, 3}};
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned j = 0; j < 3; ++j) anl::cmatAt(m, i, j) = mags[i][j];
    std::vector<int> partner;
    // The smallest entry, 0.5, pairs row 1 with column 0. Of what is left in row 0 the smallest is
    // 1 in column 1. The partners are counted from 1, hence {2, 1}.
    EXPECT_EQ(anl::greedyPairing(m, partner), 1);
    EXPECT_EQ(partner, (std::vector<int>{2, 1}));
    // An access outside asks once per failed check and touches nothing outside.
    dialogs.boxes.clear();
    // Rows count from 0, so row 2 is one past the end. The call still has to return something that
    // can be assigned to, and the 99 must not reach the matrix.
    anl::cmatAt(m, 2, 0) = 99;
    EXPECT_TRUE(boxSaid("Assert fail(j1 < m->dim1)"));
    EXPECT_EQ(anl::cmatAt(m, 1, 2), Complex(3, 0));
    gfree(m);
}

} // namespace
