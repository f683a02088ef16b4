// Simulink models of the discrete, math, lookup, logic and marker blocks,
// imported through the model filter the program loads, saved, read back and
// compared with their committed dumps (TN_UPDATE_EXPECTATIONS=1 rewrites
// them), then run with probes on their top-level Outports against closed
// forms and GNU Octave's values of the same systems.
#include "imported_model_fixture.h"

#include "tarnis32/model/diagram_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using importtest::ImportedModelFixture;
using importtest::Sample;
namespace fs = std::filesystem;
using V = std::vector<double>;

std::string readWhole(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Octave's row vector for every expression, from one octave-cli process.
std::vector<V> octaveRows(const fs::path &dir, const std::vector<std::string> &expressions,
                          const std::string &prelude = "") {
    std::vector<V> rows;
    std::ofstream script(dir / "values.m");
    script << "warning('off', 'all');\n" << prelude << "\n";
    for (const std::string &e : expressions)
        script << "r = (" << e << "); printf(' %.17g', r(:)); printf('\\n');\n";
    script.close();
    std::string command =
        "cd '" + dir.string() + "' && octave-cli --no-gui --quiet --norc values.m > values.out 2> values.err";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "octave-cli failed:\n" << readWhole(dir / "values.err");
        return rows;
    }
    std::ifstream out(dir / "values.out");
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream in(line);
        V v;
        for (std::string number; in >> number;) v.push_back(std::strtod(number.c_str(), nullptr));
        rows.push_back(v);
    }
    EXPECT_EQ(rows.size(), expressions.size()) << readWhole(dir / "values.out");
    return rows;
}

class DiscreteMathLogicImports : public ImportedModelFixture {
  protected:
    // Imports tests/data/mdl/discrete/<stem>.mdl and compares the diagram
    // read back and the conversion log with <stem>.expected; the test's own
    // folder reads as "<dir>".
    bool importAndCompare(const std::string &stem) {
        fs::path data = fs::path(TN_TEST_DATA) / "mdl" / "discrete";
        if (!importSavedAndReadBack(data / (stem + ".mdl"))) return false;
        std::string text = replaceAll("--- diagram\n" + dump() + "--- log\n" + log, dir.string(), "<dir>");
        fs::path expected = data / (stem + ".expected");
        if (std::getenv("TN_UPDATE_EXPECTATIONS")) {
            std::ofstream(expected, std::ios::binary) << text;
            return true;
        }
        EXPECT_EQ(text, readWhole(expected)) << stem;
        return true;
    }
    void expectSignal(const std::string &name, const std::function<V(double)> &form, double tolerance,
                      double from = 0) {
        const std::vector<Sample> &seen = samples(name);
        ASSERT_FALSE(seen.empty()) << name;
        int compared = 0;
        for (const Sample &s : seen) {
            if (s.time < from - 1e-9) continue;
            V want = form(s.time);
            ASSERT_EQ(s.values.size(), want.size()) << name << " at " << s.time;
            for (size_t e = 0; e < want.size(); ++e) {
                if (std::isnan(want[e])) continue;
                ASSERT_NEAR(s.values[e], want[e], tolerance) << name << " element " << e + 1 << " at " << s.time;
            }
            ++compared;
        }
        EXPECT_GT(compared, 0) << name;
    }
    void expectScalar(const std::string &name, const std::function<double(double)> &form, double tolerance,
                      double from = 0) {
        expectSignal(
            name, [&](double t) { return V{form(t)}; }, tolerance, from);
    }
    // The sequence y[k] of a system sampled every period, held between.
    void expectSequence(const std::string &name, const V &y, double period, double tolerance) {
        expectScalar(
            name,
            [&](double t) {
                size_t k = size_t(std::floor(t / period + 1e-6));
                return k < y.size() ? y[k] : std::nan("");
            },
            tolerance);
    }
};

// Step and impulse responses at every sample instant against Octave's
// filter(b, a, u): the transfer function in powers of z, the filter padded
// to equal lengths in powers of 1/z, the zero-pole form through poly; the
// state space read from its M-file by Octave and run from a vector X0; two
// numerator rows; a variable numerator.
TEST_F(DiscreteMathLogicImports, DiscreteLinearSystemsFollowOctavesFilter) {
    ASSERT_TRUE(importAndCompare("linear"));
    for (const char *name : {"tfs", "tfi", "fs", "fi", "zps", "zpi", "sss", "ssv", "tfv", "tfr"})
        ASSERT_TRUE(probe(name)) << name;
    run();
    // A variable numerator gives the unity model (and the log lines).
    expectScalar(
        "tfv", [](double) { return 1; }, 1e-12);
    EXPECT_NE(log.find("   Numerator: num   Denominator: [1 0.5]\n"), std::string::npos);
    const std::string step = "ones(1, 11)", impulse = "[1 zeros(1, 10)]";
    std::vector<V> want = octaveRows(
        dir, {"filter([1 2], [1 0.5], " + step + ")", "filter([1 2], [1 0.5], " + impulse + ")",
              "filter([1 0], [1 -0.5], " + step + ")", "filter([1 2 3], [1 0 0], " + impulse + ")",
              "filter(2 * [0 poly(0.5)], poly([0.2 -0.4]), " + step + ")",
              "filter(2 * [0 poly(0.5)], poly([0.2 -0.4]), " + impulse + ")"});
    ASSERT_EQ(want.size(), 6u);
    const char *names[] = {"tfs", "tfi", "fs", "fi", "zps", "zpi"};
    for (int i = 0; i < 6; ++i) expectSequence(names[i], want[size_t(i)], 0.1, 1e-9);
    // The state space of the written M-files, read back by Octave.
    std::vector<V> matrices =
        octaveRows(dir, {"[a(:); b(:); c(:); d(:)]", "[e(:); f(:); g(:); h(:)]"},
                   "addpath('" + (dir / "linear_files").string() +
                       "'); [a, b, c, d] = ss_scalar(); [e, f, g, h] = ss_vector();");
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0], (V{0.5, 1, 2, 1}));
    EXPECT_EQ(matrices[1], (V{0.5, 0, 0.1, 0.8, 1, 0.5, 1, 0, 0, 1, 0, 0}));
    // x(k+1) = A x(k) + B u, y = C x + D u from the whole X0.
    V scalar, first, second;
    for (double x = 3, k = 0; k < 11; ++k, x = 0.5 * x + 1) scalar.push_back(2 * x + 1);
    for (double x1 = 1, x2 = 2, k = 0; k < 11; ++k) {
        first.push_back(x1);
        second.push_back(x2);
        double n1 = 0.5 * x1 + 0.1 * x2 + 1, n2 = 0.8 * x2 + 0.5;
        x1 = n1;
        x2 = n2;
    }
    expectSequence("sss", scalar, 0.1, 1e-9);
    expectSignal(
        "ssv",
        [&](double t) {
            size_t k = size_t(std::floor(t / 0.1 + 1e-6));
            return V{first[k], second[k]};
        },
        1e-9);
    // Two numerator rows: z / (z - 0.5) and 1 / (z - 0.5).
    expectSignal(
        "tfr",
        [](double t) {
            double k = std::floor(t / 0.1 + 1e-6);
            return V{2 - std::pow(0.5, k), 2 * (1 - std::pow(0.5, k))};
        },
        1e-9);
}

// One table over the operators: native blocks, the emulations built from
// arithmetic and selection blocks (rem and mod with negative operands as
// the M language gives them), against Octave's values of the same inputs.
TEST_F(DiscreteMathLogicImports, MathOperatorsGiveOctavesValues) {
    ASSERT_TRUE(importAndCompare("math"));
    const std::string a = "[-2.5 -1.5 -1 0.3 2.5]", u = "[1 -1 5 -5 7 -7]", v = "[-3 -3 3 3 2.5 -2.5]";
    const std::vector<std::pair<std::string, std::string>> table = {
        {"atan", "atan(" + a + ")"},
        {"floor", "floor(" + a + ")"},
        {"ceil", "ceil(" + a + ")"},
        {"round", "round(" + a + ")"},
        {"fix", "fix(" + a + ")"},
        {"hypot", "hypot([3 -5], [4 12])"},
        {"asinh", "asinh([-2 0.5])"},
        {"acosh", "acosh([1.5 3])"},
        {"atanh", "atanh([-0.5 0.3])"},
        {"tenu", "10 .^ [-1 0.5 2]"},
        {"mag2", "abs([-3 2]) .^ 2"},
        {"square", "(-1.5) ^ 2"},
        {"rem", "rem(" + u + ", " + v + ")"},
        {"mod", "mod(" + u + ", " + v + ")"},
        {"exp", "exp(0.5)"},
        {"expv", "exp([-1 0 1])"},
        {"sinv", "sin([0.5 1 2])"},
        {"log", "log([0.5 2])"},
        {"recip", "1 ./ [-4 0.5]"},
        {"sqrt", "sqrt(2)"},
        {"pow", "2 ^ 3"},
        {"atan2", "atan2(-1, -2)"},
        {"conj", "conj(1.25)"},
        {"transpose", "4"},
        {"transposev", "[1; 2; 3]"},
    };
    for (const auto &row : table) ASSERT_TRUE(probe(row.first)) << row.first;
    run();
    std::vector<std::string> expressions;
    for (const auto &row : table) expressions.push_back(row.second);
    std::vector<V> want = octaveRows(dir, expressions);
    ASSERT_EQ(want.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const V &w = want[i];
        expectSignal(
            table[i].first, [&](double) { return w; }, 1e-9);
    }
}

// The native networks sample a continuous integral with a pulse train
// every 0.1: forward Euler through a unit delay (one sample later than the
// Simulink block's k T u, and the initial condition shows from the first
// pulse on), backward Euler through a sample-hold, trapezoidal as their
// mean; limits, a rising reset at 0.52 (seen two samples later), an
// external initial condition, a vector initial condition, the saturation
// and state ports, and the masked Limited form summing its own samples.
TEST_F(DiscreteMathLogicImports, DiscreteIntegratorsSumAtTheirSampleTimes) {
    ASSERT_TRUE(importAndCompare("dintegrators"));
    const char *names[] = {"fe", "be", "tr", "lim", "rst", "eic", "vec", "satv", "satp", "sats", "dlim"};
    for (const char *name : names) ASSERT_TRUE(probe(name)) << name;
    run();
    const double T = 0.1;
    auto k = [&](double t) { return std::floor(t / T + 1e-6); };
    auto delayed = [&](double t) { return T * std::max(k(t) - 1, 0.0); };
    auto started = [&](double t, double ic) { return k(t) < 1 ? 0 : ic + delayed(t); };
    expectScalar("fe", delayed, 1e-9);
    expectScalar(
        "be", [&](double t) { return T * k(t); }, 1e-9);
    expectScalar(
        "tr", [&](double t) { return k(t) < 1 ? 0 : T * (k(t) - 0.5); }, 1e-9);
    expectScalar(
        "lim", [&](double t) { return std::min(delayed(t), 0.35); }, 1e-9);
    expectScalar(
        "rst", [&](double t) { return k(t) < 7 ? started(t, 2) : 2 + T * (k(t) - 7); }, 1e-9);
    expectScalar(
        "eic", [&](double t) { return started(t, 3); }, 1e-9);
    expectSignal(
        "vec", [&](double t) { return V{started(t, 1), started(t, 2), started(t, 3)}; }, 1e-9);
    expectScalar(
        "satv", [&](double t) { return std::min(delayed(t), 0.25); }, 1e-9);
    expectScalar(
        "satp", [&](double t) { return delayed(t) >= 0.25 - 1e-9 ? 1 : 0; }, 0);
    expectScalar(
        "sats", [&](double t) { return std::min(delayed(t), 0.25); }, 1e-9);
    expectScalar(
        "dlim", [&](double t) { return std::min(0.1 + 0.2 * k(t), 0.45); }, 1e-9);
}

// An integrator of 1 in enabled subsystems: it runs while the step enable
// is 1 and holds from t = 0.5 on; a 3-element enable runs while any element
// is positive, one with none positive never does.
TEST_F(DiscreteMathLogicImports, EnabledSubsystemsRunWhileTheirEnableIsPositive) {
    ASSERT_TRUE(importAndCompare("enabled"));
    for (const char *name : {"held_y", "vector_y", "off_y"}) ASSERT_TRUE(probe(name)) << name;
    run();
    expectScalar(
        "held_y", [](double t) { return std::min(t, 0.49); }, 1e-9);
    expectScalar(
        "vector_y", [](double t) { return t; }, 1e-9);
    expectScalar(
        "off_y", [](double) { return 0; }, 0);
}

// Gates element by element on [0 0 1 1] and [0 1 0 1], reductions over
// one vector input, a three-input xor with a scalar, extrema, the switches.
// Where the native network differs from the Simulink block the test keeps
// its result: the native "or" reduction passes the non-zero value (3, not
// 1). The Manual Switch passes input 1 at position 1, input 2 at 0.
TEST_F(DiscreteMathLogicImports, LogicExtremaAndSwitchesSelectElementByElement) {
    ASSERT_TRUE(importAndCompare("logic"));
    const std::vector<std::pair<const char *, V>> table = {
        {"and", {0, 0, 0, 1}},  {"or", {0, 1, 1, 1}},     {"nand", {1, 1, 1, 0}},     {"nor", {1, 0, 0, 0}},
        {"xor", {0, 1, 1, 0}},  {"not", {1, 0, 0}},       {"and_s", {0}},             {"nand_s", {1}},
        {"or_all", {3}},        {"and_all", {0}},         {"xor3", {0, 1, 1, 1}},     {"max2", {4}},
        {"minv", {1, 0, -2}},   {"maxall", {7}},          {"maxone", {6}},            {"nofunction", {-3}},
        {"sw0", {20}},          {"sw1", {10}},            {"mp", {20}},               {"mpz", {10}},
        {"mphigh", {30}},
    };
    for (const auto &row : table) ASSERT_TRUE(probe(row.first)) << row.first;
    run();
    for (const auto &row : table) {
        const V &want = row.second;
        expectSignal(
            row.first, [&](double) { return want; }, 0);
    }
}

// Piecewise linear through the points (xs, ys), held flat nowhere: the
// end segments go on.
double throughPoints(const V &xs, const V &ys, double x) {
    size_t i = 1;
    while (i + 1 < xs.size() && x > xs[i]) ++i;
    return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

// The tables read from the files written beside the model: 1-D inside the
// table, at its ends and beyond them (extrapolated, as the Simulink block
// does), 2-D inside the table, element by element on vectors; a repeating
// sequence of a version 4 file starts its times at 0 and repeats every 4
// over three periods; the n-D blocks are placeholders (dump and log).
TEST_F(DiscreteMathLogicImports, LookupTablesAndRepeatingSequences) {
    ASSERT_TRUE(importAndCompare("lookup"));
    const char *names[] = {"lut", "lut_s", "lut_out", "lut2", "lut2_s", "rep"};
    for (const char *name : names) ASSERT_TRUE(probe(name)) << name;
    run();
    const std::string bp = "[-5 -2 0 3 5], [1 4 0 -2 7]";
    const std::string table = "[10 20 30], [1 2 3], [4 5 6; 16 19 20; 10 18 23]";
    std::vector<V> want = octaveRows(dir, {"interp1(" + bp + ", [-5 -3.5 -2 0.3 4 5])", "interp1(" + bp + ", 1.5)",
                                           "interp1(" + bp + ", [-6 6], 'linear', 'extrap')",
                                           "interp2(" + table + ", [15 20 30 25], [1.5 2 3 2.5])",
                                           "interp2(" + table + ", 12, 2.5)"});
    ASSERT_EQ(want.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const V &w = want[i];
        expectSignal(
            names[i], [&](double) { return w; }, 1e-9);
    }
    expectScalar(
        "rep", [](double t) { return throughPoints({0, 2, 4}, {0, 4, 2}, std::fmod(t + 1e-9, 4) - 1e-9); }, 1e-6);
    EXPECT_NEAR(samples("rep").back().time, 12, 1e-9);
}

// A version 3 file keeps the times as they are: the period is the last
// time, 2, over three periods.
TEST_F(DiscreteMathLogicImports, RepeatingSequenceOfAVersion3File) {
    ASSERT_TRUE(importAndCompare("repeating_v3"));
    ASSERT_TRUE(probe("rep3"));
    run();
    expectScalar(
        "rep3", [](double t) { return throughPoints({0, 1, 2}, {0, 2, 0}, std::fmod(t + 1e-9, 2) - 1e-9); },
        1e-6);
    EXPECT_NEAR(samples("rep3").back().time, 6, 1e-9);
}

// Horner's scheme against Octave's polyval (the default coefficients, a
// vector input, one coefficient counted partial), the comparisons ("~="
// too) element by element, reset integrators held at their reset input
// while the reset is non-zero; the complex parts only name their type.
TEST_F(DiscreteMathLogicImports, PolynomialsComparisonsAndResetIntegrators) {
    ASSERT_TRUE(importAndCompare("polynomial"));
    const char *names[] = {"pdefault", "pvec", "pone", "ne", "lt", "ge", "eq", "le", "gts", "rint", "rdefault"};
    for (const char *name : names) ASSERT_TRUE(probe(name)) << name;
    run({"Reference to undefined var 'COMPLEX'"});
    std::vector<V> want = octaveRows(
        dir, {"polyval([+2.081618890e-019, -1.441693666e-014, +4.719686976e-010, -8.536869453e-006, "
              "+1.621573104e-001, -8.087801117e+001], 300)",
              "polyval([1 -2 3], [0.5 2 -1])", "[1 2 3] ~= 2", "[1 2 3] < 2", "[1 2 3] >= 2", "[1 2 3] == 2"});
    ASSERT_EQ(want.size(), 6u);
    const char *compared[] = {"pdefault", "pvec", "ne", "lt", "ge", "eq"};
    for (size_t i = 0; i < 6; ++i) {
        const V &w = want[i];
        expectSignal(
            compared[i], [&](double) { return w; }, 1e-9);
    }
    expectScalar(
        "pone", [](double) { return 4; }, 0);
    expectScalar(
        "le", [](double) { return 1; }, 0);
    expectScalar(
        "gts", [](double) { return 1; }, 0);
    expectScalar(
        "rint", [](double t) { return t < 0.5 - 1e-9 ? 2 + t : 7; }, 1e-9);
    expectScalar(
        "rdefault", [](double t) { return 15 + t; }, 1e-9);
    EXPECT_NE(log.find(" - Polynomial at ("), std::string::npos);
    EXPECT_NE(log.find("   Check polynom's degree. Coefficients: 4\n"), std::string::npos);
}

// Bitwise operators with hexadecimal operands (a column of them one per
// element), shifts, the NOT against its 16-bit constant; the default truth
// table over every row and a two-row table; the complex splits of a real
// scalar and the pass-through of a vector. Where the native networks
// differ from the Simulink blocks the test keeps theirs: the right shift's
// "convert" takes its type from its dialog, so 13 >> 2 gives 13 / 4.
TEST_F(DiscreteMathLogicImports, BitwiseCombinatorialAndComplexBlocks) {
    ASSERT_TRUE(importAndCompare("bits"));
    const std::vector<std::pair<const char *, V>> table = {
        {"band", {4660}},  {"bor", {255}},    {"shl", {40}},     {"shr", {3.25}},   {"bnot", {65280}},
        {"bvec", {240, 15}}, {"row1", {0, 0}}, {"row2", {0, 1}}, {"row3", {0, 1}}, {"row4", {1, 0}},
        {"row5", {0, 1}},  {"row6", {1, 0}},  {"row7", {1, 0}},  {"row8", {1, 1}},  {"two", {7}},
        {"re", {3}},       {"im", {0}},       {"rivec", {1, 2}},
    };
    for (const auto &row : table) ASSERT_TRUE(probe(row.first)) << row.first;
    run();
    for (const auto &row : table) {
        const V &want = row.second;
        expectSignal(
            row.first, [&](double) { return want; }, 0);
    }
    size_t nots = 0;
    for (size_t at = log.find("Proper constant must be selected"); at != std::string::npos;
         at = log.find("Proper constant must be selected", at + 1))
        ++nots;
    EXPECT_EQ(nots, 1u);
    EXPECT_NE(log.find(" - Complex to Real-Imag at ("), std::string::npos);
}

// Fcn expressions with their references rewritten to $1, $2, ...: the
// default on a 2-element input, u(3) and u(1) on three, a bare u on a
// scalar, u[2] - u[1]; Ground gives 0; an assertion on a vector of
// non-zero elements lets the run go on.
TEST_F(DiscreteMathLogicImports, FcnGroundAndQuietAssertionsRun) {
    ASSERT_TRUE(importAndCompare("fcn"));
    for (const char *name : {"fdef", "fpar", "fbare", "fsq", "gnd"}) ASSERT_TRUE(probe(name)) << name;
    run();
    expectScalar(
        "fdef", [](double) { return std::sin(0.5 * std::exp(2.3 * -1)); }, 1e-12);
    expectScalar(
        "fpar", [](double) { return 3 * 2 + 1; }, 1e-12);
    expectScalar(
        "fbare", [](double) { return 3 * 3 + 1; }, 1e-12);
    expectScalar(
        "fsq", [](double) { return 9 - 5; }, 1e-12);
    expectScalar(
        "gnd", [](double) { return 0; }, 0);
    EXPECT_NEAR(simSettings.currentTime, 0.1, 1e-9);
}

// The assertion's error block stops the run where its input becomes 0.
TEST_F(DiscreteMathLogicImports, AssertionStopsTheRunAtAZeroInput) {
    ASSERT_TRUE(importAndCompare("assertion"));
    startSimulation();
    EXPECT_NEAR(simSettings.currentTime, 0.5, 1e-9);
    Node *stop = member("assert", "error", 400, 100);
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->flags & NF_ERROR);
}

// Blocks without a native computation: the action port of an action
// subsystem fed by an If placeholder, an auto-scale graph of 12 elements
// and a graph of a scalar, the model information label, the
// function-call generator placeholder, a MATLAB Fcn and an Fcn whose
// quotes stay inside their one expression record, assertions with a
// callback and disabled (dump and log).
TEST_F(DiscreteMathLogicImports, MarkersPlaceholdersAndMatlabFcn) {
    ASSERT_TRUE(importAndCompare("markers_more"));
    FilterStatus *status = getFilterStatus();
    EXPECT_EQ(status->converted, 12);
    EXPECT_EQ(status->partiallyConverted, 4);
    EXPECT_EQ(status->replaced, 2);
}

} // namespace
