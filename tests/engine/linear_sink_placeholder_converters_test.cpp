// Simulink models of the linear, delay, routing, sink and placeholder block
// types, imported through the model filter the program loads, saved, read
// back and compared with their committed dumps (TN_UPDATE_EXPECTATIONS=1
// rewrites them), then run with probes on their top-level Outports against
// closed forms.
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

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ImportedConverters : public ImportedModelFixture {
  protected:
    fs::path data() const { return fs::path(TN_TEST_DATA) / "mdl" / "linear_sinks"; }
    // Imports <stem>.mdl and compares the diagram read back and the
    // conversion log with <stem>.expected; the test's folder reads "<dir>".
    bool importAndCompare(const std::string &stem) {
        if (!importSavedAndReadBack(data() / (stem + ".mdl"))) return false;
        std::string text = "--- diagram\n" + dump() + "--- log\n" + log;
        text = replaceAll(text, dir.string(), "<dir>");
        fs::path expected = data() / (stem + ".expected");
        if (std::getenv("TN_UPDATE_EXPECTATIONS")) {
            std::ofstream(expected, std::ios::binary) << text;
            return true;
        }
        EXPECT_EQ(text, readWhole(expected)) << stem;
        return true;
    }
    void probeAll(std::initializer_list<const char *> names) {
        for (const char *name : names) ASSERT_TRUE(probe(name)) << name;
    }
    // Every sample from time from on against the form, element by element;
    // a NaN in the form skips that element.
    void expectSignal(const std::string &name, const std::function<V(double)> &form,
                      double tolerance, double from = 0) {
        const std::vector<Sample> &seen = samples(name);
        ASSERT_FALSE(seen.empty()) << name;
        int compared = 0;
        for (const Sample &s : seen) {
            if (s.time < from - 1e-9) continue;
            V want = form(s.time);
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
            name, [&](double t) { return V{form(t)}; }, tolerance, from);
    }
};

// A unit step into transfer functions and zero-pole blocks. The variable
// numerator gets the unit records and the log lines, but its parameter text
// names the variable, which the run evaluates; the zeros "1e-3" are not
// plain numbers, so that block runs the default model (s-1)/(s(s+1)).
TEST_F(ImportedConverters, TransferFunctionsAndZeroPolesFollowTheirStepResponses) {
    ASSERT_TRUE(importAndCompare("linear"));
    // The records as the diagram file keeps them: the zero-pole block's
    // coefficients and pairs, and a root too small for six decimals.
    std::string saved = readWhole(dir / "linear.tnx");
    EXPECT_NE(saved.find("Xg=3\nXn=1 -3 2 \nXd=1 3 2 \nXz=(1,0) (2,0) \nXp=(-1,0) (-2,0) \nXG=r\n"),
              std::string::npos);
    EXPECT_NE(saved.find("Xn=1 -1e-7 \nXd=1 1 \nXz=(1e-7,0) \n"), std::string::npos);
    probeAll({"first", "second", "rows", "var", "unit", "zp", "exp", "zprows", "tiny"});
    run();
    const double tol = 1e-6;
    auto e = [](double a, double t) { return std::exp(-a * t); };
    expectScalar(
        "first", [&](double t) { return 1 - e(1, t); }, tol);
    expectScalar(
        "second", [&](double t) { return 0.5 - e(1, t) + 0.5 * e(2, t); }, tol);
    expectSignal(
        "rows", [&](double t) { return V{1 - e(1, t), 2 * (1 - e(1, t))}; }, tol);
    expectScalar(
        "var", [&](double t) { return 2 * (1 - e(1, t)); }, tol);
    expectScalar(
        "unit", [&](double t) { return 1 - e(1, t); }, tol);
    expectScalar(
        "zp", [&](double t) { return 3 - 18 * e(1, t) + 18 * e(2, t); }, 1e-5);
    expectScalar(
        "exp", [&](double t) { return 2 - t - 2 * e(1, t); }, 1e-5);
    expectSignal(
        "zprows",
        [&](double t) {
            return V{-1 + 4 * e(1, t) - 3 * e(2, t), 7.5 - 10 * e(1, t) + 2.5 * e(2, t)};
        },
        1e-5);
    expectScalar(
        "tiny", [&](double t) { return -1e-7 + (1 + 1e-7) * e(1, t); }, 1e-6);
}

} // namespace

double sampleInstant(double t, double period) {
    return period * std::floor(t / period + 1e-6);
}

// Delays shift their inputs, the variable one by its delay input held to
// [0, maximum]; holds and unit delays give staircases at their sample
// times, each also on a 3-vector with vector parameters. Around the
// switching instants the samples are left out.
TEST_F(ImportedConverters, DelaysShiftAndHoldsGiveStaircases) {
    ASSERT_TRUE(importAndCompare("delays"));
    probeAll({"td", "vtd", "ud", "zoh", "vtd3", "vvtd3", "vud3", "vzoh3"});
    run();
    const double nan = std::nan("");
    auto near = [](double t, double at) { return std::fabs(t - at) < 0.015; };
    auto shifted = [&](double t, double by, double before, std::function<double(double)> f) {
        return near(t, by) ? nan : t < by ? before : f(t - by);
    };
    auto sine = [](double t) { return std::sin(t); };
    auto ramp = [](double k) { return std::function<double(double)>([k](double s) { return k * s; }); };
    expectScalar(
        "td", [&](double t) { return shifted(t, 0.5, 0, sine); }, 1e-6);
    expectScalar(
        "zoh", [&](double t) { return sampleInstant(t, 0.5); }, 1e-9);
    expectSignal(
        "vzoh3",
        [&](double t) {
            double h = sampleInstant(t, 0.25);
            return V{h, 2 * h, 3 * h};
        },
        1e-9);
    expectSignal(
        "vtd3",
        [&](double t) {
            return V{shifted(t, 0.2, 7, ramp(1)), shifted(t, 0.4, 8, ramp(2)),
                     shifted(t, 0.6, 9, ramp(3))};
        },
        1e-6);
    expectScalar(
        "vtd", [&](double t) { return shifted(t, 1, 0, sine); }, 1e-6);
    expectSignal(
        "vvtd3",
        [&](double t) {
            return V{shifted(t, 0.5, 0, ramp(1)), shifted(t, 0.8, 0, ramp(2)),
                     shifted(t, 0.8, 0, ramp(3))};
        },
        1e-6);
    // The native unit delay keeps its initial condition over the first two
    // sample periods (Simulink's gives the input of 0 from 0.5 on).
    auto delayed = [&](double t, double k, double x0) {
        double at = sampleInstant(t, 0.5);
        return near(t, at) && at > 0 ? nan : at < 1 ? x0 : k * (at - 0.5);
    };
    expectScalar(
        "ud", [&](double t) { return delayed(t, 1, -1); }, 1e-9);
    expectSignal(
        "vud3", [&](double t) { return V{delayed(t, 1, 7), delayed(t, 2, 8), delayed(t, 3, 9)}; }, 1e-9);
}

// What octave-cli prints for the commands, "" when it cannot run.
std::string octave(const std::string &commands) {
    std::string command = "octave-cli --no-gui --norc --quiet --eval '" + commands + "' 2>/dev/null";
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

bool haveOctave() {
    return std::system("command -v octave-cli >/dev/null 2>&1") == 0;
}

// The M-files go to the import's side-file folder (a file of the block's
// name beside the model stays as it was) and give Octave the matrices
// exactly; every element of X0 starts its state. The runs follow Octave's
// expm of the system augmented by its constant input.
TEST_F(ImportedConverters, StateSpaceReadsItsWrittenMatrices) {
    if (!haveOctave()) GTEST_SKIP() << "octave-cli is not installed";
    std::ofstream(dir / "plant.m") << "% the user's own\n";
    ASSERT_TRUE(importAndCompare("state_space"));
    EXPECT_EQ(readWhole(dir / "plant.m"), "% the user's own\n");
    fs::path files = dir / "state_space_files";
    EXPECT_EQ(readWhole(files / "plant.m"),
              "function [a,b,c,d] =vabcd\r\na=[-2];\r\nb=[1];\r\nc=[3];\r\nd=[0];\r\n");
    std::string back = octave("cd(\"" + files.string() +
                              "\"); [a,b,c,d] = mimo(); printf(\"%.17g \", a, b, c, d);");
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back, "-1 0 0.5 -2 1 0 0 0.123456789 1 0 1 0 1 1 0 0 0 0 0 0.5 ");

    probeAll({"y", "y3"});
    run();
    expectScalar(
        "y", [](double t) { return 3 * (0.5 + 0.5 * std::exp(-2 * t)); }, 1e-6);
    std::string want = octave(
        "A = [-1 0.5; 0 -2]; B = [1 0; 0 0.123456789]; C = [1 0; 0 1; 1 1]; D = [0 0; 0 0; 0 0.5];"
        " u = [1; 2]; M = [A, B * u; 0 0 0]; for t = [0.5 1 1.5 2]"
        " x = expm(M * t) * [1; -1; 1]; printf(\"%.17g \", C * x(1:2) + D * u); end");
    std::istringstream values(want);
    std::vector<double> expected;
    for (double v; values >> v;) expected.push_back(v);
    ASSERT_EQ(expected.size(), 12u) << want;
    int compared = 0;
    for (const Sample &s : samples("y3")) {
        for (int k = 0; k < 4; ++k) {
            if (std::fabs(s.time - 0.5 * (k + 1)) > 1e-9) continue;
            ASSERT_EQ(s.values.size(), 3u);
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(s.values[size_t(e)], expected[size_t(3 * k + e)], 1e-7) << s.time << " " << e;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4);
}

// Sums by sign strings with '|', by a count, of one operand and of a vector
// and a scalar; switches by each criterion and per element; signs; a slider
// gain; and a closed loop of Step, Sum, Gain and Transfer Fcn, whose output
// follows 2/(s + 3) on the unit step (within the step's lag the engine's
// feedback has: at most 0.0025 at 0.33).
TEST_F(ImportedConverters, SumsSwitchesSignsAndAClosedLoop) {
    ASSERT_TRUE(importAndCompare("routing"));
    probeAll({"ybars", "ycount", "vsum", "yspread", "yplain", "ge", "gt", "ne", "sw3", "ysign", "sign3",
              "loop", "yslider"});
    run();
    const double nan = std::nan("");
    auto near = [](double t, double at) { return std::fabs(t - at) < 0.015; };
    expectScalar(
        "ybars", [](double t) { return t - 1 + 2; }, 1e-9);
    expectScalar(
        "ycount", [](double t) { return t + 1 + 2; }, 1e-9);
    expectScalar(
        "vsum", [](double) { return 6; }, 1e-12);
    expectSignal(
        "yspread", [](double t) { return V{1 + t, 2 + t, 3 + t}; }, 1e-9);
    expectScalar(
        "yplain", [](double t) { return t + 1; }, 1e-9);
    expectScalar(
        "ge", [&](double t) { return near(t, 1) ? nan : t >= 1 ? 10 : -10; }, 0);
    expectScalar(
        "gt", [&](double t) { return near(t, 1) ? nan : t > 1 ? 10 : -10; }, 0);
    expectScalar(
        "ne", [&](double t) { return near(t, 1) ? nan : t > 1 ? 10 : -10; }, 0);
    expectSignal(
        "sw3",
        [&](double t) {
            V out;
            for (int i = 1; i <= 3; ++i) out.push_back(near(t, 0.5 * i) ? nan : t >= 0.5 * i ? i : -i);
            return out;
        },
        0);
    expectScalar(
        "ysign", [&](double t) { return near(t, 1) ? nan : t > 1 ? 1 : -1; }, 0);
    expectSignal(
        "sign3", [](double) { return V{-1, 0, 1}; }, 0);
    expectScalar(
        "loop", [](double t) { return 2.0 / 3 * (1 - std::exp(-3 * t)); }, 3e-3);
    expectScalar(
        "yslider", [](double t) { return 4 * t; }, 1e-9);
}

// Files of version 2 keep a slider's gain as "Gain".
TEST_F(ImportedConverters, SliderGainOfAVersion2File) {
    ASSERT_TRUE(importAndCompare("slider_v2"));
    probeAll({"slide"});
    run();
    expectScalar(
        "slide", [](double t) { return 3 * t; }, 1e-9);
}

// Subsystems triggered by sin(2 pi t) hold the time of their last edge:
// rising at 1 and 2, falling at 0.5, 1.5 and 2.5, either at every half; a
// 3-element trigger (the sine, its negative and itself) fires when any
// element rises; a function call runs while its input is not zero.
TEST_F(ImportedConverters, TriggeredSubsystemsChangeOnlyAtTheirEdges) {
    ASSERT_TRUE(importAndCompare("triggers"));
    probeAll({"yrise", "yfall", "yeither", "yvector", "ycall", "yshown"});
    run();
    const double nan = std::nan("");
    // The last edge of period p (first at first) at or before t, 0 before.
    auto lastEdge = [&](double t, double first, double period) {
        if (t < first - 1e-9) return 0.0;
        double k = std::floor((t - first) / period + 1e-9);
        double edge = first + k * period;
        return t - edge < 0.025 ? nan : edge;
    };
    const double h = 0.011;
    for (const char *name : {"yrise", "yshown"})
        expectScalar(
            name, [&](double t) { return lastEdge(t, 1, 1); }, h);
    expectScalar(
        "yfall", [&](double t) { return lastEdge(t, 0.5, 1); }, h);
    for (const char *name : {"yeither", "yvector"})
        expectScalar(
            name, [&](double t) { return lastEdge(t, 0.5, 0.5); }, h);
    expectScalar(
        "ycall", [&](double t) { return std::fabs(t - 1.5) < 0.015 ? nan : t < 1.5 ? 0 : t; }, 1e-9);
}

// Uniform random numbers over 10,000 steps: inside [Minimum, Maximum] with
// the mean of the range, held over a sample time; a vector block under a
// scalar seed rescales one noise for all its elements, one with a vector
// seed has a noise per element.
TEST_F(ImportedConverters, UniformRandomNumbersStayInTheirRange) {
    ASSERT_TRUE(importAndCompare("random"));
    probeAll({"ynoise", "yheld", "ypair", "yseeds"});
    run();
    const std::vector<Sample> &noise = samples("ynoise");
    ASSERT_GE(noise.size(), 10000u);
    double sum = 0, low = 5, high = 2;
    for (const Sample &s : noise) {
        ASSERT_GE(s.values[0], 2.0) << s.time;
        ASSERT_LE(s.values[0], 5.0) << s.time;
        sum += s.values[0];
        low = std::min(low, s.values[0]);
        high = std::max(high, s.values[0]);
    }
    EXPECT_NEAR(sum / double(noise.size()), 3.5, 0.05);
    EXPECT_LT(low, 2.01);
    EXPECT_GT(high, 4.99);

    double period = -1, value = 0;
    int periods = 0;
    for (const Sample &s : samples("yheld")) {
        ASSERT_LE(std::fabs(s.values[0]), 1.0) << s.time;
        double at = sampleInstant(s.time, 0.5);
        if (std::fabs(s.time - at) < 0.015) continue;
        if (at != period) {
            period = at;
            value = s.values[0];
            ++periods;
        }
        ASSERT_EQ(s.values[0], value) << s.time;
    }
    EXPECT_GT(periods, 150);

    int differ = 0;
    for (const Sample &s : samples("ypair")) {
        ASSERT_EQ(s.values.size(), 2u);
        ASSERT_GE(s.values[0], 0.0);
        ASSERT_LE(s.values[0], 1.0);
        ASSERT_NEAR(s.values[1], 2 * s.values[0], 1e-12) << s.time;
    }
    for (const Sample &s : samples("yseeds")) {
        ASSERT_EQ(s.values.size(), 3u);
        for (double v : s.values) ASSERT_LE(std::fabs(v), 1.0) << s.time;
        if (s.values[0] != s.values[1] && s.values[1] != s.values[2]) ++differ;
    }
    EXPECT_GT(differ, 9000);
}

// Sinks: To Workspace's named variable carries the signal into its plot,
// To File's export gets one input per element, the XY Graph's plot records
// read back as written, and a Terminator adds no block but is counted.
TEST_F(ImportedConverters, SinksBecomeVariablesExportsAndPlots) {
    ASSERT_TRUE(importAndCompare("sinks"));
    std::string saved = readWhole(dir / "sinks.tnx");
    size_t xy = saved.find("n=\"______\n| scope |\n-----------\"");
    ASSERT_NE(xy, std::string::npos);
    size_t plot = saved.find("\"plot\"", xy);
    ASSERT_NE(plot, std::string::npos);
    std::string records = saved.substr(plot, saved.find("\nN.", plot) - plot);
    EXPECT_NE(records.find("\npax=1\n"), std::string::npos) << records;
    EXPECT_NE(records.find("\npf=H\n"), std::string::npos) << records;
    EXPECT_NE(records.find("\npf=x\n"), std::string::npos) << records;
    FilterStatus *status = getFilterStatus();
    EXPECT_EQ(status->converted, 4);
    EXPECT_EQ(status->partiallyConverted, 5);
    EXPECT_EQ(status->replaced, 0);

    fs::path previous = fs::current_path();
    fs::current_path(dir);
    run();
    fs::current_path(previous);
    Node *named = member("To Workspace", "variable", 100, 100);
    ASSERT_TRUE(named);
    EXPECT_STREQ(named->name, "yout");
    Node *plotted = member("To Workspace", "plot", 350, 200);
    ASSERT_TRUE(plotted);
    EXPECT_NEAR(getInputValue(plotted, 2), 1.0, 1e-9);
}

// Signal Specification passes its input and gives its asserted size to the
// sign after it (one sign per element); Stop Simulation ends the run as
// soon as an element of its input is not zero.
TEST_F(ImportedConverters, SignalSizeBlocksPassAndStopEndsTheRun) {
    ASSERT_TRUE(importAndCompare("stop_size"));
    probeAll({"ytime", "ysigns"});
    run();
    EXPECT_NEAR(simSettings.currentTime, 1.5, 0.011);
    expectScalar(
        "ytime", [](double t) { return t; }, 1e-9);
    expectSignal(
        "ysigns", [](double) { return V{-1, 0, 1}; }, 0);
}

// Placeholders keep the wiring: an S-Function passes input i to output i
// (the asserted size after it gives one sign per element), Stateflow,
// Switch Case, While Iterator and the linearization blocks leave labelled
// compounds; Width gives the element count, 1 for an unknown size.
TEST_F(ImportedConverters, PlaceholdersKeepTheWiringAndWidthCounts) {
    ASSERT_TRUE(importAndCompare("placeholders"));
    FilterStatus *status = getFilterStatus();
    EXPECT_EQ(status->converted, 8);
    EXPECT_EQ(status->partiallyConverted, 5);
    EXPECT_EQ(status->replaced, 5);
    probeAll({"ysigns", "ypass", "ywidth", "yunknown"});
    run();
    expectSignal(
        "ysigns", [](double) { return V{-1, 0, 1}; }, 0);
    expectScalar(
        "ypass", [](double t) { return t; }, 1e-9);
    expectScalar(
        "ywidth", [](double) { return 3; }, 0);
    expectScalar(
        "yunknown", [](double) { return 1; }, 0);
}

// A damaged or hostile file: more signs, rows, numerator elements or roots
// than a block may have and an asserted size no signal can have are cut or
// kept whole, and the rest imports.
TEST_F(ImportedConverters, OversizedParametersAreCutOrKeptWhole) {
    ASSERT_TRUE(importSavedAndReadBack(data() / "hostile.mdl"));
    EXPECT_NE(log.find("while generating Zero-Pole\n   Mark the 'Poles and Zeros' checkbox"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Blocks converted: 7, partially converted: 1, placeholders: 0"), std::string::npos) << log;
    List *nodes = getGlobalNodes();
    int junctionInputs = 0, transferFunctions = 0, signs = 0;
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *node = static_cast<Node *>(nodes->items[i]);
        if (!node || !node->genInfo || !node->genInfo->name) continue;
        std::string type = node->genInfo->name;
        if (type == "summingJunction") junctionInputs = int(node->inputs.count);
        if (type == "transferFunction") ++transferFunctions;
        if (type == "sign") ++signs;
    }
    EXPECT_EQ(junctionInputs, 1024);
    EXPECT_EQ(transferFunctions, 3);
    EXPECT_EQ(signs, 1);
}
