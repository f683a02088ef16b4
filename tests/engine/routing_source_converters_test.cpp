// Simulink models of routing, tag, data-store, product, source and
// discontinuity blocks, imported through the model filter the program
// loads, saved, read back and compared with their committed dumps
// (TN_UPDATE_EXPECTATIONS=1 rewrites them), then run with probes on the
// signals of their top-level Outports against values computed here.
#include "imported_model_fixture.h"

#include "tarnis32/model/diagram_filters.h"

#include <algorithm>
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

std::string replaced(std::string text, const std::string &what, const std::string &with) {
    if (what.empty()) return text;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

class RoutedModels : public ImportedModelFixture {
  protected:
    // Imports tests/data/mdl/routing/<stem>.mdl and compares the diagram
    // read back and the conversion log (the test's folder written as
    // "<dir>") with <stem>.expected.
    bool importAndCompare(const std::string &stem) {
        fs::path data = fs::path(TN_TEST_DATA) / "mdl" / "routing";
        if (!importSavedAndReadBack(data / (stem + ".mdl"))) return false;
        std::string text = replaced("--- diagram\n" + dump() + "--- log\n" + log, dir.string(), "<dir>");
        fs::path expected = data / (stem + ".expected");
        if (std::getenv("TN_UPDATE_EXPECTATIONS")) {
            std::ofstream(expected, std::ios::binary) << text;
            return true;
        }
        EXPECT_EQ(text, readWhole(expected)) << stem;
        return true;
    }
    // Every sample of the Outport's signal against the form, from time from
    // on; a form giving NaN skips the element.
    void expectSignal(const std::string &name, const std::function<V(double)> &form, double tolerance,
                      double from = 0) {
        const std::vector<Sample> &seen = samples(name);
        ASSERT_FALSE(seen.empty()) << name;
        for (const Sample &s : seen) {
            if (s.time < from - 1e-9) continue;
            V want = form(s.time);
            ASSERT_EQ(s.values.size(), want.size()) << name << " at " << s.time;
            for (size_t e = 0; e < want.size(); ++e) {
                if (std::isnan(want[e])) continue;
                ASSERT_NEAR(s.values[e], want[e], tolerance) << name << " element " << e + 1 << " at " << s.time;
            }
        }
    }
    void expectScalar(const std::string &name, const std::function<double(double)> &form, double tolerance,
                      double from = 0) {
        expectSignal(
            name, [&](double t) { return V{form(t)}; }, tolerance, from);
    }
    void probeAll(std::initializer_list<const char *> names) {
        for (const char *name : names) ASSERT_TRUE(probe(name)) << name;
    }
};

// Global, local and scoped tags across nested subsystems: each From gives
// its Goto's signal at every step, with its size; an Inport inside a
// subsystem is the compound's input, sized by the subsystem's input when
// its PortDimensions is -1; Merge passes its last input.
TEST_F(RoutedModels, TagsPortsAndMergeRouteTheirSources) {
    ASSERT_TRUE(importAndCompare("tags"));
    probeAll({"global", "local", "scoped", "scoped2", "inport", "vinport", "merged", "e1", "e2", "e3"});
    run();
    expectScalar(
        "global", [](double t) { return t; }, 1e-12);
    expectSignal(
        "local", [](double) { return V{1, 2, 3}; }, 0);
    expectScalar(
        "scoped", [](double t) { return 2 * t; }, 1e-12);
    expectScalar(
        "scoped2", [](double) { return 4; }, 0);
    expectScalar(
        "inport", [](double t) { return 3 * t; }, 1e-12);
    expectSignal(
        "vinport", [](double) { return V{4, 5}; }, 0);
    expectScalar(
        "merged", [](double t) { return t; }, 1e-12);
    // A global vector read in a subsystem and split there.
    for (int k = 1; k <= 3; ++k)
        expectScalar(
            "e" + std::to_string(k), [&](double) { return 6.0 + k; }, 0);
}

// Linear interpolation in [t u1 u2] = simin, set by the model's InitFcn.
double interpolated(double t, int column, bool extrapolate) {
    static const double table[4][3] = {{0, 0, 10}, {0.5, 1, 8}, {1, 4, 8}, {1.5, 5, 2}};
    int i = 0;
    while (i < 2 && t > table[i + 1][0]) ++i;
    if (t > 1.5 && !extrapolate) return table[3][column];
    double f = (t - table[i][0]) / (table[i + 1][0] - table[i][0]);
    return table[i][column] + f * (table[i + 1][column] - table[i][column]);
}

// Two table files per block in the model's side-file folder, each playing
// one column back: extrapolated, held or set to zero after the last time,
// and held at the block's sample time.
TEST_F(RoutedModels, FromWorkspacePlaysItsMatrixBackFromTableFiles) {
    ASSERT_TRUE(importAndCompare("workspace"));
    fs::path folder = dir / "workspace_files";
    int tables = 0;
    for (const auto &entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension(), ".map");
        std::string text = readWhole(entry.path());
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << entry.path();
        ++tables;
    }
    EXPECT_EQ(tables, 8);
    EXPECT_EQ(readWhole(folder / "fw.map"), "\t0\t0\r\n\t0.5\t1\r\n\t1\t4\r\n\t1.5\t5\r\n");
    probeAll({"ofw", "ofwhold", "ofwzero", "ofwsampled"});
    run();
    const double nan = std::nan("");
    auto near = [](double t, double at) { return std::fabs(t - at) < 0.015; };
    expectSignal(
        "ofw", [&](double t) { return V{interpolated(t, 1, true), interpolated(t, 2, true)}; }, 1e-9);
    expectSignal(
        "ofwhold", [&](double t) { return V{interpolated(t, 1, false), interpolated(t, 2, false)}; }, 1e-9);
    expectSignal(
        "ofwzero",
        [&](double t) {
            if (near(t, 1.5)) return V{nan, nan};
            return t > 1.5 ? V{0, 0} : V{interpolated(t, 1, true), interpolated(t, 2, true)};
        },
        1e-9);
    expectSignal(
        "ofwsampled",
        [&](double t) {
            double at = 0.25 * std::floor(t / 0.25 + 1e-6);
            if (near(t, at) || near(t, at + 0.25)) return V{nan, nan};
            return V{interpolated(at, 1, true), interpolated(at, 2, true)};
        },
        1e-9);
}

// A version 3 file: one column of values, no interpolation, the final
// value held.
TEST_F(RoutedModels, FromWorkspaceOfAVersion3FileHoldsItsFinalValue) {
    ASSERT_TRUE(importAndCompare("workspace_v3"));
    probeAll({"ofw"});
    run();
    expectScalar(
        "ofw", [](double t) { return t < 1 - 1e-9 ? 1 : 3; }, 1e-12);
}

// From File and a top-level Inport are placeholders: the dump shows their
// compounds, labels and log lines.
TEST_F(RoutedModels, FromFileAndTopLevelInportArePlaceholders) {
    ASSERT_TRUE(importAndCompare("placeholders"));
    FilterStatus *status = getFilterStatus();
    EXPECT_EQ(status->partiallyConverted, 1);
}

// Vector building, splitting, selection and replacement: every output is
// the routed source elements, exactly.
TEST_F(RoutedModels, VectorRoutingGivesTheRoutedElements) {
    ASSERT_TRUE(importAndCompare("vectors"));
    struct Case {
        const char *name;
        V want;
    };
    const Case cases[] = {
        {"omux3", {1, 2, 3}},       {"omux2", {4, 5, 6}},      {"omuxw", {7, 8, 9, 10, 11}},
        {"od3_1", {1, 2, 3}},       {"od3_2", {4, 5}},         {"od3_3", {6, 7}},
        {"odw6_1", {1, 2}},         {"odw6_2", {3, 4}},        {"odw6_3", {5, 6}},
        {"odw7_1", {1, 2}},         {"odw7_2", {3, 4, 5}},     {"odw7_3", {6, 7}},
        {"od2_1", {8}},             {"od2_2", {9}},            {"osel", {10, 30}},
        {"oselc", {10, 30}},        {"osela", {10, 20, 30}},   {"osele", {30, 10}},
        {"oselm", {3, 6}},          {"oselr", {4, 5, 6}},      {"ocol", {1, 2, 3, 4}},
        {"osq", {1, 2, 3, 4}},      {"obsm", {7, 5}},          {"obs_1", {7}},
        {"obs_2", {5}},             {"oas", {1, 9, 3}},        {"oasall", {9, 9, 9}},
        {"oasx", {1, 2, 9}},
    };
    for (const Case &c : cases) ASSERT_TRUE(probe(c.name)) << c.name;
    run();
    for (const Case &c : cases)
        expectSignal(
            c.name, [&](double) { return c.want; }, 0);
    EXPECT_NE(log.find(" - Bus Selector at (275, 1040): could not connect outport 2"), std::string::npos) << log;
}

// A write inside a subsystem, reads at the top and in another subsystem,
// a vector store: the reads carry the written values, the vector's
// elements start from the memory's initial value. A write without a
// visible memory stays scalar and says so in the log.
TEST_F(RoutedModels, DataStoreReadsCarryTheWrittenValues) {
    ASSERT_TRUE(importAndCompare("stores"));
    probeAll({"r1", "r2", "rv"});
    run();
    expectScalar(
        "r1", [](double t) { return 2 * t; }, 1e-9);
    expectScalar(
        "r2", [](double t) { return 2 * t; }, 1e-9);
    expectSignal(
        "rv", [](double t) { return t < 1e-9 ? V{1, 2, 3} : V{t, 2 * t, 3 * t}; }, 1e-9);
    EXPECT_NE(log.find("no Data Store Memory of the store is visible"), std::string::npos) << log;
}

// Element-wise products and quotients, reductions and inversions of one
// input, matrix products (a row second operand transposed, a quotient by
// an inverse, one input passed through) against values computed here.
TEST_F(RoutedModels, ProductsMultiplyDivideAndInvert) {
    ASSERT_TRUE(importAndCompare("products"));
    struct Case {
        const char *name;
        V want;
    };
    const Case cases[] = {
        {"op2", {4, 10, 18}},           {"opmmd", {2, 5, 9}},  {"opdd", {1.0 / 4, 1.0 / 10, 1.0 / 18}},
        {"opinv", {0.5}},               {"opinvv", {1.0 / 8}}, {"opall", {6}},
        {"opm", {17, 39}},              {"opmt", {9, 21}},     {"opmi", {0.5, 1.5, 0.5, 1}},
        {"opm1", {1, 3, 2, 4}},
    };
    for (const Case &c : cases) ASSERT_TRUE(probe(c.name)) << c.name;
    ASSERT_TRUE(probe("opt"));
    run();
    for (const Case &c : cases)
        expectSignal(
            c.name, [&](double) { return c.want; }, 1e-12);
    expectScalar(
        "opt", [](double t) { return 2 * t; }, 1e-12);
}

// Rate-limited 2 sin t, rising by at most 1 and falling by at most 0.5 per
// second, integrated finely.
double rateLimited(double t) {
    double y = 0, u = 0;
    const int n = 20000;
    for (int i = 1; i <= n; ++i) {
        double next = 2 * std::sin(t * i / n);
        y += std::clamp(next - u, -0.5 * t / n, 1.0 * t / n);
        u = next;
    }
    return y;
}

// Discontinuities on 2 sin t rising and falling, against their reference
// formulas; samples next to a switching point are left out.
TEST_F(RoutedModels, DiscontinuitiesFollowTheirReferenceFormulas) {
    ASSERT_TRUE(importAndCompare("discontinuities"));
    probeAll({"ou", "osat", "odz", "obl", "ocf", "oqz", "orl", "ory", "ovsat"});
    run();
    const double nan = std::nan("");
    auto u = [](double t) { return 2 * std::sin(t); };
    expectScalar("ou", u, 1e-9);
    expectScalar(
        "osat", [&](double t) { return std::clamp(u(t), -1.0, 0.5); }, 1e-9);
    expectScalar(
        "odz", [&](double t) { return u(t) > 1 ? u(t) - 1 : u(t) < -0.5 ? u(t) + 0.5 : 0; }, 1e-9);
    expectScalar(
        "ocf", [&](double t) { return (u(t) > 0 ? 1 : u(t) < 0 ? -1 : 0) + 2 * u(t); }, 1e-9);
    expectScalar(
        "oqz",
        [&](double t) {
            double steps = std::fabs(u(t)) / 0.5, f = steps - std::floor(steps);
            if (std::fabs(f - 0.5) < 0.02) return nan;
            return (u(t) < 0 ? -1 : 1) * std::floor(steps + 0.5) * 0.5;
        },
        1e-9);
    expectScalar(
        "orl", [](double t) { return rateLimited(t); }, 0.03);
    // The output stays put until the input leaves the band of width 1.
    double held = 0;
    expectScalar(
        "obl",
        [&](double t) {
            held = std::clamp(held, u(t) - 0.5, u(t) + 0.5);
            return held;
        },
        0.03);
    bool on = false;
    expectScalar(
        "ory",
        [&](double t) {
            double v = u(t);
            if (std::fabs(v - 0.5) < 0.03 || std::fabs(v + 0.5) < 0.03) return nan;
            if (v >= 0.5) on = true;
            if (v <= -0.5) on = false;
            return on ? 3.0 : -1.0;
        },
        1e-9);
    expectSignal(
        "ovsat",
        [&](double t) {
            return V{std::clamp(u(t), -1.0, 0.5), std::clamp(u(t), -1.0, 1.0), std::clamp(u(t), -1.0, 1.5)};
        },
        1e-9);
    EXPECT_NE(log.find(" - Algebraic Constraint at (215, 560) is not implemented"), std::string::npos) << log;
}

// Memory gives its input one step late, starting from X0; InitialCondition
// gives its value at the first step, then its input; Hit Crossing pulses
// in the step where 2 sin t passes 0.5 in its direction; the First-Order
// Hold extrapolates from its last two samples every 0.5 s.
TEST_F(RoutedModels, MemoryInitialConditionHitCrossingAndFirstOrderHold) {
    ASSERT_TRUE(importAndCompare("memory"));
    probeAll({"omem", "ovmem", "oic", "oeither", "orising", "ofalling", "ofoh"});
    run();
    const double h = 0.01, nan = std::nan("");
    expectScalar(
        "omem", [&](double t) { return t < h / 2 ? 5 : t - h; }, 1e-9);
    expectSignal(
        "ovmem", [&](double t) { return t < h / 2 ? V{4, 5, 6} : V{t - h, 2 * (t - h), 3 * (t - h)}; }, 1e-9);
    expectScalar(
        "oic", [&](double t) { return t < h / 2 ? 7 : t; }, 1e-9);
    // 2 sin t = 0.5 rising at asin(0.25), falling at pi - asin(0.25).
    const double up = std::asin(0.25), down = M_PI - std::asin(0.25);
    struct Case {
        const char *name;
        std::vector<double> at;
    };
    for (const Case &c : {Case{"oeither", {up, down}}, Case{"orising", {up}}, Case{"ofalling", {down}}}) {
        std::vector<double> pulses;
        for (const Sample &s : samples(c.name)) {
            ASSERT_TRUE(s.values[0] == 0 || s.values[0] == 1) << c.name << " at " << s.time;
            if (s.values[0] == 1) pulses.push_back(s.time);
        }
        ASSERT_EQ(pulses.size(), c.at.size()) << c.name;
        for (size_t i = 0; i < pulses.size(); ++i) EXPECT_NEAR(pulses[i], c.at[i], h) << c.name;
    }
    auto u = [](double t) { return 2 * std::sin(t); };
    expectScalar(
        "ofoh",
        [&](double t) {
            double k = std::floor(t / 0.5 + 1e-9), at = 0.5 * k;
            if (t - at < 1.5 * h) return nan;
            double last = u(at), before = k >= 1 ? u(at - 0.5) : 0;
            return last + (last - before) * (t - at) / 0.5;
        },
        1e-6);
}

// The pulse rises at its phase delay and every period after, for the duty
// share of the period; the ramp starts at its start time from its initial
// value; a vector slope gives one ramp per element.
TEST_F(RoutedModels, PulseAndRampSwitchAtTheirInstants) {
    ASSERT_TRUE(importAndCompare("sources"));
    probeAll({"opulse", "oramp", "ovramp", "odpg", "odpgt", "ochirp"});
    run();
    const double nan = std::nan("");
    expectScalar(
        "opulse",
        [&](double t) {
            double phase = t - 0.5 - std::floor(t - 0.5);
            if (std::fabs(phase) < 0.015 || std::fabs(phase - 1) < 0.015 || std::fabs(phase - 0.25) < 0.015)
                return nan;
            return t > 0.5 && phase < 0.25 ? 2.0 : 0.0;
        },
        1e-12);
    expectScalar(
        "oramp", [](double t) { return t < 1 ? 3 : 3 + 2 * (t - 1); }, 1e-9);
    expectSignal(
        "ovramp", [](double t) { return V{t, 2 * t, 3 * t}; }, 1e-9);
    // Sample based: a period of 4 samples of 0.1 s, 1 sample wide, 2 late.
    auto pulse = [&](double t, double delay, double period, double width, double high) {
        double phase = t - delay - period * std::floor((t - delay) / period);
        if (std::fabs(phase) < 0.015 || std::fabs(phase - period) < 0.015 || std::fabs(phase - width) < 0.015)
            return nan;
        return t > delay && phase < width ? high : 0.0;
    };
    expectScalar(
        "odpg", [&](double t) { return pulse(t, 0.2, 0.4, 0.1, 3); }, 1e-12);
    expectScalar(
        "odpgt", [&](double t) { return pulse(t, 0.25, 1, 0.5, 1); }, 1e-12);
    // The network's law: the frequency term grows by (f2 - f1) t / T.
    expectScalar(
        "ochirp", [](double t) { return std::sin(2 * M_PI * t * (0.5 + t / 2)); }, 1e-9);
}

// The sample mean and variance of 10,000 steps of a Random Number of mean 1
// and variance 4 (a standard deviation of 2); with a sample time the value
// is held between samples.
TEST_F(RoutedModels, RandomNumberHasItsMeanAndVariance) {
    ASSERT_TRUE(importAndCompare("random"));
    probeAll({"onoise", "oheld", "obl"});
    run();
    const std::vector<Sample> &seen = samples("onoise");
    ASSERT_GE(seen.size(), 10000u);
    double sum = 0, squares = 0;
    for (const Sample &s : seen) sum += s.values[0];
    double mean = sum / double(seen.size());
    for (const Sample &s : seen) squares += (s.values[0] - mean) * (s.values[0] - mean);
    double variance = squares / double(seen.size() - 1);
    EXPECT_NEAR(mean, 1, 0.08);
    EXPECT_NEAR(variance, 4, 0.3);
    const std::vector<Sample> &held = samples("oheld");
    int changes = 0;
    for (size_t i = 1; i < held.size(); ++i)
        if (held[i].values[0] != held[i - 1].values[0]) ++changes;
    EXPECT_GT(changes, 150);
    EXPECT_LE(changes, 201);
    // Band-limited white noise of power 0.02 held every 0.1 s: variance Cov / Ts.
    double n = 0, s1 = 0, s2 = 0;
    for (const Sample &s : samples("obl")) {
        n += 1;
        s1 += s.values[0];
        s2 += s.values[0] * s.values[0];
    }
    ASSERT_GT(n, 9000);
    EXPECT_NEAR(s2 / n - (s1 / n) * (s1 / n), 0.2, 0.04);
}

// Version 2 files keep the parameters of masked blocks in their mask
// values, in the order of the block's dialog.
TEST_F(RoutedModels, MaskedBlocksOfAVersion2File) {
    ASSERT_TRUE(importAndCompare("masked_v2"));
    probeAll({"oramp", "opulse", "ofoh", "ocf", "ochirp"});
    run();
    const double nan = std::nan("");
    expectScalar(
        "oramp", [](double t) { return t < 1 ? 3 : 3 + 2 * (t - 1); }, 1e-9);
    expectScalar(
        "opulse",
        [&](double t) {
            double phase = t - 0.5 - std::floor(t - 0.5);
            if (std::fabs(phase) < 0.015 || std::fabs(phase - 1) < 0.015 || std::fabs(phase - 0.25) < 0.015)
                return nan;
            return t > 0.5 && phase < 0.25 ? 2.0 : 0.0;
        },
        1e-12);
    // A ramp input is extrapolated exactly once two samples were taken.
    expectScalar(
        "ofoh", [&](double t) { return std::fabs(t - 0.5 * std::round(t / 0.5)) < 0.015 ? nan : t; }, 1e-9, 0.52);
    expectScalar(
        "ocf", [](double t) { return t > 0 ? 1 + 2 * t : 0; }, 1e-9);
    expectScalar(
        "ochirp", [](double t) { return std::sin(2 * M_PI * t * (0.5 + t / 2)); }, 1e-9);
}

// Sizes, counts and indices no signal can have, empty and unknown names:
// the import finishes, every block is counted and the diagram runs.
TEST_F(RoutedModels, HostileParametersAreImportedAndRun) {
    ASSERT_TRUE(importAndCompare("hostile"));
    run({"Reference to undefined var", "Index out of range", "Dimension mismatch"});
    FilterStatus *status = getFilterStatus();
    EXPECT_EQ(status->converted + status->partiallyConverted + status->replaced, 43);
}

} // namespace
