// Simulink models of the converted block types, each imported through the
// model filter the program loads, saved, read back and compared with its
// committed dump (TN_UPDATE_EXPECTATIONS=1 rewrites them), then run with
// probes on the signals of its top-level Outports against closed forms.
#include "imported_model_fixture.h"

#include "tarnis32/model/diagram_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using importtest::ImportedModelFixture;
using importtest::Sample;
namespace fs = std::filesystem;

std::string readWhole(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ImportedModels : public ImportedModelFixture {
  protected:
    // Imports tests/data/mdl/converters/<stem>.mdl and compares the diagram
    // read back and the conversion log with <stem>.expected.
    bool importAndCompare(const std::string &stem) {
        fs::path data = fs::path(TN_TEST_DATA) / "mdl" / "converters";
        if (!importSavedAndReadBack(data / (stem + ".mdl"))) return false;
        std::string text = "--- diagram\n" + dump() + "--- log\n" + log;
        fs::path expected = data / (stem + ".expected");
        if (std::getenv("TN_UPDATE_EXPECTATIONS")) {
            std::ofstream(expected, std::ios::binary) << text;
            return true;
        }
        EXPECT_EQ(text, readWhole(expected)) << stem;
        return true;
    }
    // Every sample of the Outport's signal against the closed form (element
    // by element), from time from on; a form giving NaN skips the sample.
    void expectSignal(const std::string &name,
                      const std::function<std::vector<double>(double)> &form, double tolerance,
                      double from = 0) {
        const std::vector<Sample> &seen = samples(name);
        ASSERT_FALSE(seen.empty()) << name;
        int compared = 0;
        for (const Sample &s : seen) {
            if (s.time < from - 1e-9) continue;
            std::vector<double> want = form(s.time);
            ASSERT_EQ(s.values.size(), want.size()) << name << " at " << s.time;
            for (size_t e = 0; e < want.size(); ++e) {
                if (std::isnan(want[e])) continue;
                ASSERT_NEAR(s.values[e], want[e], tolerance)
                    << name << " element " << e + 1 << " at " << s.time;
            }
            ++compared;
        }
        EXPECT_GT(compared, 0) << name;
    }
    void expectScalar(const std::string &name, const std::function<double(double)> &form,
                      double tolerance, double from = 0) {
        expectSignal(
            name, [&](double t) { return std::vector<double>{form(t)}; }, tolerance, from);
    }
};

TEST_F(ImportedModels, GainFeedingItsIntegratorDecaysExponentially) {
    ASSERT_TRUE(importAndCompare("decay"));
    ASSERT_TRUE(probe("x"));
    run();
    EXPECT_NEAR(simSettings.currentTime, 2.0, 1e-9);
    expectScalar(
        "x", [](double t) { return 2 * std::exp(-3 * t); }, 1e-6);
}

// The type conversion is partly converted: its "convert" names the type in
// its text and the log asks for the conversion, so the signal passes as is.
TEST_F(ImportedModels, DirectBlocksGiveTheirSignals) {
    ASSERT_TRUE(importAndCompare("direct"));
    for (const char *name : {"c", "t", "dt", "a", "d", "s", "v", "r", "g", "o"})
        ASSERT_TRUE(probe(name)) << name;
    run();
    auto time = [](double t) { return t; };
    expectScalar(
        "c", [](double) { return 5.0; }, 1e-12);
    expectScalar("t", time, 1e-9);
    expectScalar(
        "dt", [](double t) { return 0.5 * std::floor(t / 0.5 + 1e-9); }, 1e-9);
    expectScalar("a", time, 1e-9);
    expectScalar(
        "d", [](double) { return 1.0; }, 1e-6, 0.01);
    expectScalar(
        "s", [](double t) { return 2.6 * t; }, 1e-9);
    expectSignal(
        "v",
        [](double) {
            return std::vector<double>{1.5, 2.5, 3.5};
        },
        1e-12);
    expectSignal(
        "g",
        [](double t) {
            return std::vector<double>{t, 2 * t, 3 * t};
        },
        1e-9);
    expectSignal(
        "r",
        [](double) {
            return std::vector<double>{1, 2, 3};
        },
        1e-6, 0.01);
    expectScalar("o", time, 1e-9);
}

// The complex value is partly converted: the native "convert" takes its type
// from its dialog, so its text "COMPLEX" only names it (and the run reports
// it as an unknown variable); the two products carry the parts.
TEST_F(ImportedModels, GainsAndMatrixBlocksMultiplyAndJoin) {
    ASSERT_TRUE(importAndCompare("gains"));
    const char *names[] = {"ew1", "ew2", "ku", "uk", "kuv", "mg", "dot", "cat", "catv", "mac"};
    for (const char *name : names)
        ASSERT_TRUE(probe(name)) << name;
    run({"Reference to undefined var 'COMPLEX'"});
    using V = std::vector<double>;
    // Two gain vectors of one parameter number keep their own elements.
    expectSignal(
        "ew1",
        [](double t) {
            return V{t, 2 * t, 3 * t};
        },
        1e-9);
    expectSignal(
        "ew2",
        [](double t) {
            return V{10 * t, 20 * t, 30 * t};
        },
        1e-9);
    expectSignal(
        "ku",
        [](double) {
            return V{1 * 1 + 2 * 2, 3 * 1 + 4 * 2};
        },
        1e-12);
    expectSignal(
        "uk",
        [](double) {
            return V{1 * 1 + 2 * 3, 1 * 2 + 2 * 4};
        },
        1e-12);
    expectSignal(
        "kuv",
        [](double) {
            return V{1 + 4 + 9, 4 + 10 + 18, 7 + 16 + 27};
        },
        1e-12);
    expectSignal(
        "mg",
        [](double) {
            return V{1 * 1 + 2 * 2, 3 * 1 + 4 * 2};
        },
        1e-12);
    expectScalar(
        "dot", [](double) { return 1 * 4 + 2 * 5 + 3 * 6; }, 1e-12);
    expectSignal(
        "cat", [](double) { return V{1, 2, 5, 3, 4, 6}; }, 1e-12);
    expectSignal(
        "catv", [](double) { return V{7, 8, 1, 2, 3, 4}; }, 1e-12);
    Node *re = member("m/a->c", "*", 300, 80), *im = member("m/a->c", "*", 300, 250);
    ASSERT_TRUE(re && im);
    EXPECT_NEAR(re->output.v.d, 2 * std::cos(0.5), 1e-12);
    EXPECT_NEAR(im->output.v.d, 2 * std::sin(0.5), 1e-12);
}

// A version 2 file keeps the matrix gain in its mask; an inner product of
// a row and a column becomes the element product and sum, which the native
// element product refuses for those shapes (the dump shows the network); a
// vector into the polar block gives the empty compound with its notes, a
// scalar angle with the magnitude as a constant its two products.
TEST_F(ImportedModels, MaskedMatrixGainInnerProductAndPolarOfAVector) {
    ASSERT_TRUE(importAndCompare("matrix_edges"));
    for (const char *name : {"mg", "mac"})
        ASSERT_TRUE(probe(name)) << name;
    run({"Dimension mismatch (1,3)x(3,1) in element mul", "Reference to undefined var 'COMPLEX'"});
    expectSignal(
        "mg",
        [](double) {
            return std::vector<double>{2, 6};
        },
        1e-12);
    Node *re = member("m/a->c", "*", 300, 80), *im = member("m/a->c", "*", 300, 250);
    ASSERT_TRUE(re && im);
    EXPECT_NEAR(re->output.v.d, 2 * std::cos(0.5), 1e-12);
    EXPECT_NEAR(im->output.v.d, 2 * std::sin(0.5), 1e-12);
}

// Vectors too long to be built element by element (a damaged or hostile
// file) stay whole: one native block, a plot fed on its input 2, an empty
// concatenation with its log line. A lone row concatenated side by side
// is a column.
TEST_F(ImportedModels, OversizedVectorsStayWholeAndALoneRowBecomesAColumn) {
    ASSERT_TRUE(importAndCompare("oversized"));
    ASSERT_TRUE(probe("column"));
    run();
    expectSignal(
        "column",
        [](double) {
            return std::vector<double>{1, 2, 3};
        },
        0);
    EXPECT_LT(getGlobalNodes()->count, 100u);
}

// The reset at t = 1 takes hold within one step; the samples around the
// switching instants are left out.
TEST_F(ImportedModels, IntegratorsResetLimitAndSaturate) {
    ASSERT_TRUE(importAndCompare("integrators"));
    const char *names[] = {"rising", "falling", "either", "level",    "extic", "resetic",
                           "lim",    "sat",     "state",  "resetlim", "vec",   "limited"};
    for (const char *name : names)
        ASSERT_TRUE(probe(name)) << name;
    run();
    const double nan = std::nan(""), h = 0.011;
    auto around = [](double t, double at) { return std::fabs(t - at) < 0.025; };
    auto resetAtOne = [&](double t) { return around(t, 1) ? nan : t < 1 ? t : t - 1; };
    for (const char *name : {"rising", "falling", "either"})
        expectScalar(name, resetAtOne, h);
    expectScalar(
        "level", [&](double t) { return around(t, 1) ? nan
                                        : t < 1      ? t
                                                     : 0; }, h);
    expectScalar(
        "extic", [](double t) { return 3 + t; }, 1e-9);
    expectScalar(
        "resetic", [&](double t) { return around(t, 1) ? nan : 5 + resetAtOne(t); }, h);
    auto limited = [](double t) { return std::min(t, 1.5); };
    expectScalar("lim", limited, h);
    expectScalar("state", limited, h);
    expectScalar(
        "sat", [&](double t) { return around(t, 1.5) ? nan
                                      : t < 1.5      ? 0
                                                     : 1; }, 1e-12);
    expectScalar(
        "resetlim", [&](double t) { return around(t, 1) ? nan : std::min(resetAtOne(t), 0.5); }, h);
    expectSignal(
        "vec",
        [](double t) {
            return std::vector<double>{1 + t, 2 + t, 3 + t};
        },
        1e-9);
    expectScalar(
        "limited", [](double t) { return std::min(2 * t, 1.0); }, 0.011);
}

double sampleInstant(double t, double period) {
    return period * std::floor(t / period + 1e-6);
}

// Version 4 files give the classic Sine Wave. Where the networks of the
// Signal Generator differ from the Simulink waves, the test keeps theirs:
// the square is -a while the sine is positive, the sawtooth falls from a
// to -a in each period.
TEST_F(ImportedModels, SineStepAndSignalGeneratorOfAVersion4File) {
    ASSERT_TRUE(importAndCompare("sources_v4"));
    const char *names[] = {"sine",   "dsine",    "vsine", "step",     "dstep",
                           "sgsine", "sgsquare", "sgsaw", "sgrandom", "sgpair"};
    for (const char *name : names)
        ASSERT_TRUE(probe(name)) << name;
    run();
    const double nan = std::nan("");
    expectScalar(
        "sine", [](double t) { return 2 * std::sin(3 * t + 0.5); }, 1e-9);
    expectScalar(
        "dsine", [](double t) { return 2 * std::sin(3 * sampleInstant(t, 0.1) + 0.5); }, 1e-9);
    expectSignal(
        "vsine",
        [](double t) {
            return std::vector<double>{std::sin(t), 2 * std::sin(t)};
        },
        1e-9);
    expectScalar(
        "step", [](double t) { return t < 1 - 1e-9 ? 0.5 : 2; }, 1e-12);
    expectScalar(
        "dstep", [&](double t) { return std::fabs(t - 0.75) < 0.02 ? nan
                                        : t < 0.75                 ? 0
                                                                   : 1; },
        1e-12);
    expectScalar(
        "sgsine", [](double t) { return 2 * std::sin(M_PI * t); }, 1e-9);
    expectScalar(
        "sgsquare",
        [&](double t) {
            double s = std::sin(2 * t);
            return std::fabs(s) < 0.05 ? nan : s > 0 ? -1 : 1;
        },
        1e-12);
    expectScalar(
        "sgsaw",
        [&](double t) {
            double r = std::fmod(2 * t, 2);
            return r < 0.05 || r > 1.95 ? nan : 1 - r;
        },
        1e-9);
    expectSignal(
        "sgpair",
        [](double t) {
            return std::vector<double>{std::sin(t), 2 * std::sin(t)};
        },
        1e-9);
    double low = 0, high = 0;
    for (const Sample &s : samples("sgrandom")) {
        ASSERT_LE(std::fabs(s.values[0]), 3.0) << s.time;
        low = std::min(low, s.values[0]);
        high = std::max(high, s.values[0]);
    }
    EXPECT_GT(high - low, 3.0); // uniform over [-3, 3]
}

// Version 5 files give the Sine Wave with its SineType: a bias, a time-based
// wave held at its sample time, and a sample-based wave whose frequency and
// phase come from the samples per period and the offset.
TEST_F(ImportedModels, SineWaveAndStepOfAVersion5File) {
    ASSERT_TRUE(importAndCompare("sources_v5"));
    for (const char *name : {"tsine", "ssine", "dsine", "step"})
        ASSERT_TRUE(probe(name)) << name;
    run();
    expectScalar(
        "tsine", [](double t) { return 2 * std::sin(3 * t + 0.5) + 1; }, 1e-9);
    expectScalar(
        "ssine",
        [](double t) {
            return std::sin(2 * M_PI * (std::round(sampleInstant(t, 0.1) / 0.1) + 2) / 10);
        },
        1e-9);
    expectScalar(
        "dsine", [](double t) { return 2 * std::sin(3 * sampleInstant(t, 0.1)) + 0.5; }, 1e-9);
    expectScalar(
        "step", [](double t) { return t < 1 - 1e-9 ? 0.5 : 2; }, 1e-12);
}

// Blocks without a native computation: the rate transition passes its
// input, the probe's constants describe the probed 3 x 2 signal, an Outport
// inside a subsystem gives the subsystem's output; every block and the
// annotation is counted once.
TEST_F(ImportedModels, MarkersProbesScopesAndPlaceholdersAreCountedOnce) {
    ASSERT_TRUE(importAndCompare("markers"));
    for (const char *name : {"rt", "width", "ts", "complex", "dims", "seven"})
        ASSERT_TRUE(probe(name)) << name;
    run();
    using V = std::vector<double>;
    expectScalar(
        "rt", [](double t) { return t; }, 1e-9);
    expectScalar(
        "width", [](double) { return 6; }, 0);
    expectSignal(
        "ts",
        [](double) {
            return V{0, 0};
        },
        0);
    expectScalar(
        "complex", [](double) { return 0; }, 0);
    expectSignal(
        "dims",
        [](double) {
            return V{3, 2};
        },
        0);
    expectScalar(
        "seven", [](double) { return 7; }, 0);

    std::string model = readWhole(fs::path(TN_TEST_DATA) / "mdl" / "converters" / "markers.mdl");
    int sections = 0;
    for (const char *kind : {"Block {", "Annotation {"})
        for (size_t at = model.find(kind); at != std::string::npos; at = model.find(kind, at + 1))
            ++sections;
    FilterStatus *status = getFilterStatus();
    EXPECT_EQ(status->converted, 18);
    EXPECT_EQ(status->converted + status->partiallyConverted + status->replaced, sections);
}

} // namespace
