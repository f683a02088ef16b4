// Bode and Nyquist responses: against GNU Octave's bode and margin
// (tests/data/analyze/bode_references.txt), the plots they fill, the range
// checks, and the Nyquist contour round poles on the imaginary axis.
#include "analyze_fixture.h"

#include "analyze/responses.h"
#include "tnplot.h"

#include <cmath>
#include <map>
#include <sstream>

namespace {

using anl::Complex;
using anl::Factors;
using anl::RangeRecord;
using anl::ResponseMode;
using anltest::AnalyzeFixture;
using tn::ui::FakeDlgHandle;

// Reads up to the first text that is not a number; a blank field gives an empty vector.
std::vector<double> numbers(const std::string &text) {
    std::istringstream in(text);
    std::vector<double> out;
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// Joins neighbouring values to complex numbers and leaves out a last one without a partner.
std::vector<Complex> pairs(const std::vector<double> &v) {
    std::vector<Complex> out;
    for (size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
    return out;
}

// The input and the expected answer of one case. Phases are in degrees, and a margin or crossover
// that does not exist is held as a value that is not finite.
struct BodeCase {
    std::string name;
    Factors factors;
    RangeRecord range;
    std::vector<double> magnitude, phase;
    double gm = 0, pm = 0, wcg = 0, wcp = 0;
};

// The systems are read first, then the references are attached by name. The result follows the
// order of the systems file.
std::vector<BodeCase> readBodeCases() {
    std::map<std::string, BodeCase> byName;
    std::vector<std::string> order;
    std::ifstream systems(std::string(TN_TEST_DATA) + "/analyze/bode_systems.txt");
    for (std::string line; std::getline(systems, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::stringstream split(line);
        // An empty field between two bars still yields an empty part, so a system without zeros
        // keeps its poles and range at their places.
        for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
        BodeCase c;
        std::istringstream(parts.at(0)) >> c.name;
        c.factors.gain = numbers(parts.at(1)).at(0);
        c.factors.zeros = pairs(numbers(parts.at(2)));
        c.factors.poles = pairs(numbers(parts.at(3)));
        std::vector<double> r = numbers(parts.at(4));
        // The text gives start, stop and steps, while the record wants the steps first.
        c.range = RangeRecord{int(r.at(2)), r.at(0), r.at(1)};
        order.push_back(c.name);
        byName[c.name] = c;
    }
    std::ifstream refs(std::string(TN_TEST_DATA) + "/analyze/bode_references.txt");
    // Stays valid while the map is filled in, since map entries do not move.
    BodeCase *current = nullptr;
    for (std::string line; std::getline(refs, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string key, rest;
        in >> key;
        std::getline(in, rest);
        if (byName.count(key)) {
            current = &byName[key];
        } else if (current && key == "magnitude") {
            current->magnitude = numbers(rest);
        } else if (current && key == "phase") {
            current->phase = numbers(rest);
        } else if (current && key == "margin") {
            // The four values are read as words and converted with strtod, which understands inf
            // and nan. Reading them with >> into doubles would stop at the first such word.
            std::istringstream m(rest);
            std::string a, b, c, d;
            m >> a >> b >> c >> d;
            current->gm = std::strtod(a.c_str(), nullptr);
            current->pm = std::strtod(b.c_str(), nullptr);
            current->wcg = std::strtod(c.c_str(), nullptr);
            current->wcp = std::strtod(d.c_str(), nullptr);
        }
    }
    std::vector<BodeCase> out;
    for (const std::string &name : order) out.push_back(byName[name]);
    return out;
}

class ResponsesTest : public AnalyzeFixture {
  protected:
    void SetUp() override {
        AnalyzeFixture::SetUp();
        anl::registerTemplates();
        // Answers every dialog with OK, as an unanswered one would hold up the driver. The margins
        // box is known by its item 1032, and its four texts are kept before it closes. A test that
        // sets its own script replaces this one, and shownMargins then stays empty.
        dialogs.script = [this](FakeDlgHandle &d) {
            if (d.hasItem(1032))
                shownMargins = {d.itemText(1032), d.itemText(1033), d.itemText(1034),
                                d.itemText(105)};
            d.click(IDOK);
        };
    }
    // The cast is unchecked, so the node has to be a plot.
    PlotRecord *plot(Node *node) { return static_cast<PlotRecord *>(node->typeRecord); }
    std::vector<std::string> shownMargins;
};

// Runs without plot nodes: both may be null, and the results are then read from the last curve and
// the last margins.
TEST_F(ResponsesTest, BodeMagnitudePhaseAndMarginsAreOctavesOnTheGrid) {
    std::vector<BodeCase> cases = readBodeCases();
    // An unreadable data file would otherwise leave the loop with nothing to compare.
    ASSERT_EQ(cases.size(), 5u);
    for (BodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(anl::responseDriver(nullptr, nullptr, c.range, &c.factors, 3, ResponseMode::Bode, 0),
                  1);
        const anl::Curve &got = anl::lastCurve();
        ASSERT_EQ(got.second.size(), c.magnitude.size());
        for (size_t i = 0; i < c.magnitude.size(); ++i) {
            EXPECT_NEAR(got.second[i], c.magnitude[i], 1e-9 * c.magnitude[i]) << i;
            // Phases are compared up to whole turns, because the add-on keeps them between -360
            // and 0 and Octave need not. A phase of -270 against 90 differs by -360, which is -1
            // turn and passes.
            double turns = (got.first[i] - c.phase[i]) / 360;
            EXPECT_NEAR(turns, std::round(turns), 1e-9) << i;
            EXPECT_LE(got.first[i], 0);
            EXPECT_GE(got.first[i], -360);
        }
        const anl::Margins &m = anl::lastMargins();
        // Crossings are grid points: within one grid step of Octave's
        // interpolated ones, the values within one step's change. Octave's
        // gain margin is the inverse of the magnitude the dialog shows.
        double ratio = std::pow(c.range.stop / c.range.start, 1.0 / (c.range.steps - 1));
        double phaseStep = 0, magnitudeStep = 0;
        // Finds the largest change between neighbouring points, which bounds how far a value at a
        // grid point can be from the interpolated one. Magnitudes are compared as ratios, so their
        // step is a difference of logarithms.
        for (size_t i = 1; i < got.first.size(); ++i) {
            phaseStep = std::max(phaseStep, std::fabs(got.first[i] - got.first[i - 1]));
            magnitudeStep =
                std::max(magnitudeStep, std::fabs(std::log(got.second[i] / got.second[i - 1])));
        }
        // Margins are compared only where Octave finds a crossing.
        if (std::isfinite(c.wcg)) {
            ASSERT_TRUE(m.phaseCrossing);
            EXPECT_LE(std::fabs(std::log(m.phaseCrossoverFrequency / c.wcg)), std::log(ratio) * 1.01);
            // The product is 1 when both agree, for example 0.5 here and 2 from Octave, and its
            // logarithm is then 0.
            EXPECT_LE(std::fabs(std::log(m.gainMargin * c.gm)), magnitudeStep * 1.01);
        }
        if (std::isfinite(c.wcp)) {
            ASSERT_TRUE(m.gainCrossing);
            EXPECT_LE(std::fabs(std::log(m.gainCrossoverFrequency / c.wcp)), std::log(ratio) * 1.01);
            EXPECT_NEAR(m.phaseMargin, c.pm, phaseStep * 1.01);
        }
    }
}

// 1/(s + 1) stays below magnitude 1 and above -90 degrees, so it reaches neither the gain crossing
// at 1 nor the phase crossing at -180. That is why all four fields read none.
TEST_F(ResponsesTest, AFirstOrderLagFillsTheBodePairWithNoCrossingsToShow) {
    Node *phase = makePlotNode(0, 0), *magnitude = makePlotNode(20, 20);
    RangeRecord range{50, 0.1, 100};
    // The factors are given as zeros, poles and gain.
    Factors lag{{}, {Complex(-1, 0)}, 1};
    // For a Bode response the first node gets the phase and the second the magnitude.
    ASSERT_EQ(anl::responseDriver(phase, magnitude, range, &lag, 1, ResponseMode::Bode, 0), 1);
    EXPECT_EQ(shownMargins, (std::vector<std::string>{"none", "none", "none", "none"}));
    PlotRecord *m = plot(magnitude), *p = plot(phase);
    EXPECT_STREQ(p->title, "Bode-Phase1");
    EXPECT_STREQ(m->title, "Bode-Magnitude1");
    EXPECT_STREQ(p->xLabel, "Frequency, (Rad/sec)");
    EXPECT_STREQ(p->yLabel, "Phase, (Deg)");
    EXPECT_STREQ(m->yLabel, "Magnitude");
    EXPECT_STREQ(m->traces[0].label, "Magnitude");
    EXPECT_EQ(m->traces[0].samples.count, 50u);
    // The expected ends follow from the formula: 1/sqrt(1.01) = 0.995 and -atan(0.1) = -5.7
    // degrees at 0.1 rad/s, about 0.01 and -89.4 degrees at 100 rad/s.
    EXPECT_NEAR(m->traces[0].samples.values[0], 0.995, 1e-3);
    EXPECT_NEAR(m->traces[0].samples.values[49], 0.01, 1e-4);
    EXPECT_NEAR(p->traces[0].samples.values[0], -5.7, 0.05);
    EXPECT_NEAR(p->traces[0].samples.values[49], -89.4, 0.05);
    EXPECT_TRUE(m->axisFlags & PLOT_AXIS_LOG_X);
    EXPECT_TRUE(m->axisFlags & PLOT_AXIS_LOG_Y);
    EXPECT_TRUE(m->axisFlags & PLOT_AXIS_ANALYSIS);
    EXPECT_FALSE(p->axisFlags & PLOT_AXIS_LOG_Y);
    // Decibels: the magnitude plot says so.
    anl::settings().magnitudeUnits.current = 215;
    anl::responseDriver(phase, magnitude, range, &lag, 1, ResponseMode::Bode, 0);
    EXPECT_STREQ(m->yLabel, "Magnitude (Decibels)");
    EXPECT_TRUE(m->viewFlags & PLOT_VIEW_DECIBEL);
    // The number in the title counts the responses drawn, not the plots: the same node now says 2.
    EXPECT_STREQ(p->title, "Bode-Phase2");
}

TEST_F(ResponsesTest, RangesAreCheckedAndHertzAndTheUnitCircleAreHonoured) {
    Factors lag{{}, {Complex(-1, 0)}, 1};
    // A single step is refused, since a range needs both of its ends.
    RangeRecord one{1, 0.1, 100};
    EXPECT_EQ(anl::responseDriver(nullptr, nullptr, one, &lag, 1, ResponseMode::Bode, 0), 0);
    RangeRecord negative{10, -1, 100};
    EXPECT_EQ(anl::responseDriver(nullptr, nullptr, negative, &lag, 1, ResponseMode::Bode, 0), 0);
    EXPECT_TRUE(boxSaid("Start and End frequencies must be positive non-zero values."));
    // Zero has a message of its own. It cannot be on a logarithmic axis, and no constant ratio
    // leads away from it.
    RangeRecord zero{10, 0, 100};
    EXPECT_EQ(anl::responseDriver(nullptr, nullptr, zero, &lag, 1, ResponseMode::Bode, 0), 0);
    EXPECT_TRUE(boxSaid("You are starting (OR) ending at a frequency of zero."));

    // With hertz chosen the range is read in Hz, but the curve keeps rad/s: 1 to 10 Hz becomes
    // 6.283 to 62.83. The lag is then evaluated at 6.283 and gives 0.157.
    anl::settings().frequencyUnits.current = 210;
    Node *phase = makePlotNode(0, 0), *magnitude = makePlotNode(20, 20);
    RangeRecord hertz{10, 1, 10};
    ASSERT_EQ(anl::responseDriver(phase, magnitude, hertz, &lag, 1, ResponseMode::Bode, 0), 1);
    EXPECT_STREQ(plot(phase)->xLabel, "Frequency, (Hz)");
    EXPECT_NEAR(anl::lastCurve().frequency.front(), 2 * M_PI, 1e-12);
    EXPECT_NEAR(anl::lastCurve().frequency.back(), 20 * M_PI, 1e-12);
    EXPECT_NEAR(anl::lastCurve().second.front(), 1 / std::hypot(1, 2 * M_PI), 1e-12);

    // A discrete system on the unit circle: 1 / (z - 0.5) at w T = 1.
    anl::settings().frequencyUnits.current = 211;
    Factors discrete{{}, {Complex(0.5, 0)}, 1};
    // The last argument is the sample time, and 0 in the other calls means a continuous system.
    // With T = 0.1 the first frequency of 10 rad/s puts z at the angle 1 on the unit circle, where
    // the magnitude is about 1.187.
    RangeRecord at{2, 10, 20};
    ASSERT_EQ(anl::responseDriver(nullptr, nullptr, at, &discrete, 1, ResponseMode::Bode, 0.1), 1);
    EXPECT_NEAR(anl::lastCurve().second.front(), 1 / std::abs(std::polar(1.0, 1.0) - 0.5), 1e-12);
}

TEST_F(ResponsesTest, ReusePlotsDrawsIntoTheSamePairOtherwiseANewOne) {
    load(std::string(TN_TEST_DATA) + "/analyze/gain_loop.tnx");
    select({"sum", "x", "k"});
    // Counted after loading, so the difference is the plots alone: two runs with two plots each
    // make 4.
    size_t before = getGlobalNodes()->count;
    EXPECT_EQ(analyzeCmd(242), 1);
    EXPECT_EQ(analyzeCmd(242), 1);
    EXPECT_EQ(getGlobalNodes()->count, before + 4);
    // This is the phase plot of the second run, the latest pair, and the one the third run has to
    // draw into.
    Node *phase = anl::rememberedPlot(anl::BODE_PHASE);
    anl::settings().reusePlots = 1;
    // The choice is set in memory and in the ini text alike, so the two agree whichever the
    // command goes by.
    writeIni("anlReusePlots=1\n");
    EXPECT_EQ(analyzeCmd(242), 1);
    EXPECT_EQ(getGlobalNodes()->count, before + 4);
    EXPECT_EQ(anl::rememberedPlot(anl::BODE_PHASE), phase);
    EXPECT_STREQ(plot(phase)->title, "Bode-Phase3");
}

TEST_F(ResponsesTest, WithoutAxisPolesTheNyquistCurveIsTheResponseOnBothHalves) {
    Node *nyquist = makePlotNode(0, 0);
    Factors lag{{}, {Complex(-1, 0), Complex(-3, 0)}, 2};
    RangeRecord range{50, 0.1, 100};
    ASSERT_EQ(anl::responseDriver(nyquist, nullptr, range, &lag, 2, ResponseMode::Nyquist, 0), 1);
    // The range is passed by reference and the Nyquist response replaces it, whatever the caller
    // asked for: 50 steps from 0.1 to 100 become 1000 steps from 0.01 to 30. A caller that needs
    // its own range must keep a copy.
    EXPECT_EQ(range.steps, 1000);
    EXPECT_NEAR(range.stop, 30, 1e-12);
    EXPECT_NEAR(range.start, 0.01, 1e-12);
    const anl::Curve &c = anl::lastCurve();
    ASSERT_EQ(c.first.size(), 1000u);
    // Steps of 37 check 28 points and still hit both ends, as 27 * 37 = 999. The frequency carries
    // its sign, so one formula covers both halves of the axis.
    for (size_t i = 0; i < c.first.size(); i += 37) {
        Complex s(0, c.frequency[i]);
        Complex g = 2.0 / ((s + 1.0) * (s + 3.0));
        EXPECT_NEAR(c.first[i], g.real(), 1e-12);
        EXPECT_NEAR(c.second[i], g.imag(), 1e-12);
    }
    PlotRecord *p = plot(nyquist);
    // An XY plot draws one trace against the other, so both must hold the same number of samples.
    EXPECT_TRUE(p->plotFlags & PLOT_XY);
    EXPECT_STREQ(p->traces[0].label, "Real");
    EXPECT_STREQ(p->traces[1].label, "Imaginary");
    EXPECT_EQ(p->traces[1].samples.count, 1000u);
}

TEST_F(ResponsesTest, AnIntegratorAsksForTheRadiusAndTheContourGoesRoundIt) {
    std::vector<std::string> typed;
    // Replaces the script of the fixture, which would accept the offered radius of 10 at once. A
    // radius below 2 is refused and the dialog stays open, so the same run of the script can type
    // the next one.
    dialogs.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(901), "10");
        d.type(901, "1.5");
        d.click(IDOK); // refused
        EXPECT_FALSE(d.ended());
        d.type(901, "20");
        d.click(IDOK);
    };
    Factors integrator{{}, {Complex(0, 0), Complex(-2, 0)}, 4};
    RangeRecord range{50, 0.1, 100};
    ASSERT_EQ(anl::responseDriver(nullptr, nullptr, range, &integrator, 2, ResponseMode::Nyquist, 0),
              1);
    EXPECT_TRUE(boxSaid("Poles detected on the imaginary axis"));
    EXPECT_TRUE(boxSaid("The value for infinity must be >= 2"));
    // The accepted radius is kept after the dialog has closed; the refused 1.5 leaves no trace.
    EXPECT_EQ(anl::infinityRadius(), 20);
    // With l = 1 this gives g = 500 and a curve of 1000 points.
    const int l = 1, g = 2 * l * (1000 / 4);
    EXPECT_EQ(int(anl::lastCurve().first.size()), 2 * l * g);
    // The detour's end point reaches the circle at infinity within 10 %.
    const anl::Curve &c = anl::lastCurve();
    // Near the origin 4/(s(s + 2)) is about 2/s, so a detour of radius 0.1 round the pole maps to
    // a circle of radius 20. The larger of the two coordinates is taken as the measure of size.
    double far = 0;
    for (size_t i = 0; i < c.first.size(); ++i)
        far = std::max(far, std::max(std::fabs(c.first[i]), std::fabs(c.second[i])));
    EXPECT_NEAR(far, 20, 2.0);
    // The contour may touch the imaginary axis but not cross to its left; the small negative bound
    // allows for rounding.
    for (const Complex &s : c.contour) EXPECT_GE(s.real(), -1e-12);
}

// The poles at 10 and 12 lie close together on each half of the axis, so the detours round
// neighbours must not run into each other's pole.
TEST_F(ResponsesTest, DetoursKeepToTheRightOfEveryPoleOnTheAxis) {
    dialogs.script = [](FakeDlgHandle &d) { d.click(IDOK); };
    Factors resonant{{}, {Complex(0, 10), Complex(0, -10), Complex(0, 12), Complex(0, -12)}, 1000};
    RangeRecord range{50, 0.1, 100};
    ASSERT_EQ(anl::responseDriver(nullptr, nullptr, range, &resonant, 4, ResponseMode::Nyquist, 0),
              1);
    const anl::Curve &c = anl::lastCurve();
    for (const Complex &s : c.contour) {
        EXPECT_GE(s.real(), -1e-9) << s;
        // A contour point on a pole would make the response divide by zero, so each point must
        // keep a distance from all four.
        for (double pole : {10.0, 12.0, -10.0, -12.0})
            EXPECT_GT(std::abs(s - Complex(0, pole)), 1e-6) << s;
    }
    // Ascending along the contour.
    for (size_t i = 1; i < c.frequency.size(); ++i) EXPECT_LE(c.frequency[i - 1], c.frequency[i] + 1e-9);
}

} // namespace
