// Equiripple FIR designs against reference designs and the design rules.

#include "tarnis32/engine/fir_design.h"

#include "tarnis32/model/app_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Designs linear-phase FIR filters and measures them independently of the design code: the
// response is summed from the taps on a dense grid, and its worst weighted error is held against
// stored reference errors or the design's own maxError. Further cases cover band ends, degenerate
// bands, short lengths and narrow bands. The last test goes through the text interface in Hz, with
// a services object that plays the user's answer to the error box.
std::vector<double> numbers(const std::string &text) {
    std::istringstream in(text);
    std::vector<double> out;
    double v;
    while (in >> v) out.push_back(v);
    return out;
}

// Magnitude of the sum of h[k] e^(-2 pi i f k), with f in cycles a sample, so that 0.5 is the
// Nyquist frequency. The phase is lost, which lets symmetric and antisymmetric taps be measured
// alike.
double amplitude(const std::vector<double> &h, double f) {
    std::complex<double> sum = 0;
    for (size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -2 * M_PI * f * double(k));
    return std::abs(sum);
}

// The largest weighted error on a dense grid of every band, weighted as the
// design weighs it.
double denseError(int kind, const std::vector<double> &h, const std::vector<FirBand> &bands) {
    double worst = 0;
    for (const FirBand &b : bands) {
        // An end of -1 stands for 0.5. The grid keeps off both extremes: the differentiator's
        // error is divided by f, and antisymmetric taps always sum to 0 at f = 0.
        double lo = std::max(b.start, 1e-3), hi = std::min(b.end == -1 ? 0.5 : b.end, 0.4999);
        for (int i = 0; i < 4000; ++i) {
            // Dividing by 3999 puts the last of the 4000 points on the band's end, where the error
            // often peaks.
            double f = lo + (hi - lo) * i / 3999;
            double a = amplitude(h, f);
            // Stays as it is for a Hilbert transformer, which is held to a gain of 1 whatever the
            // band's gain and weight say.
            double e = a - 1;
            if (kind == FIR_FILTER) {
                e = b.weight * (a - b.gain);
            } else if (kind == FIR_DIFFERENTIATOR) {
                // The wanted amplitude rises as 2 * gain * f, and the error is taken relative to 2
                // pi f. With gain 1 at f = 0.25 the target is 0.5; an amplitude of 0.51 gives 0.01
                // / 1.571 = 0.0064.
                e = (a - 2 * b.gain * f) / (2 * M_PI * f);
            }
            worst = std::max(worst, std::fabs(e));
        }
    }
    return worst;
}

// Compares each tap with its mirror image: equal for a plain filter, opposite in sign for the
// other kinds. The tolerance follows the largest tap, so it does not depend on the gain.
void expectLinearPhase(const std::vector<double> &h, int kind, const std::string &what) {
    const size_t n = h.size();
    const double sign = kind == FIR_FILTER ? 1 : -1;
    double scale = 0;
    for (double v : h) scale = std::max(scale, std::fabs(v));
    for (size_t k = 0; k < n; ++k)
        EXPECT_NEAR(h[k], sign * h[n - 1 - k], 1e-12 * scale) << what << " h(" << k << ")";
    // The middle tap of an odd length is its own mirror image, so antisymmetry leaves it no value
    // but 0.
    if (kind != FIR_FILTER && n % 2) {
        EXPECT_EQ(h[n / 2], 0.0) << what;
    }
}

TEST(FirDesign, MatchesReferenceErrorsAndSymmetry) {
    std::ifstream in(TN_TEST_DATA "/linear/fir_designs.txt");
    ASSERT_TRUE(in) << "reference designs missing";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Bars divide a line into three fields: kind and length, the bands at four numbers each,
        // and the reference error.
        size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        std::vector<double> head = numbers(line.substr(0, bar1));
        std::vector<double> edges = numbers(line.substr(bar1 + 1, bar2 - bar1 - 1));
        double reference = numbers(line.substr(bar2 + 1)).at(0);
        int kind = int(head.at(0)), length = int(head.at(1));
        std::vector<FirBand> bands;
        // A trailing group of fewer than four numbers is dropped.
        for (size_t i = 0; i + 3 < edges.size(); i += 4)
            bands.push_back({edges[i], edges[i + 1], edges[i + 2], edges[i + 3]});
        FirDesign d = remezDesign(length, bands, kind);
        ASSERT_EQ(d.h.size(), size_t(length)) << line;
        expectLinearPhase(d.h, kind, line);
        double error = denseError(kind, d.h, bands);
        // Our grid is coarser than the reference's: the optimum may differ
        // by a per cent or two, a wrong exchange by far more. Between the
        // grid points of 100 a band the error rises a few per cent above
        // the deviation found on the grid.
        EXPECT_NEAR(error, reference, 0.03 * reference) << line;
        EXPECT_NEAR(d.maxError, error, 0.06 * error) << line;
        EXPECT_TRUE(d.converged) << line;
    }
}

TEST(FirDesign, EvenSymmetricLengthSix) {
    FirDesign d = remezDesign(6, {{0, 0.15, 1, 1}, {0.3, -1, 1, 0}}, FIR_FILTER);
    ASSERT_EQ(d.h.size(), 6u);
    expectLinearPhase(d.h, FIR_FILTER, "length 6");
    // A low pass: the sum of the taps is the gain at 0.
    double sum = 0;
    for (double v : d.h) sum += v;
    // The pass band has weight 1, so the gain at 0 may miss 1 by the design's ripple; one per cent
    // is added for rounding and the grid.
    EXPECT_NEAR(sum, 1, d.maxError * 1.01);
}

TEST(FirDesign, EndOfMinusOneIsTheNyquistFrequency) {
    FirDesign open = remezDesign(15, {{0, 0.1, 1, 1}, {0.2, -1, 1, 0}}, FIR_FILTER);
    FirDesign closed = remezDesign(15, {{0, 0.1, 1, 1}, {0.2, 0.5, 1, 0}}, FIR_FILTER);
    ASSERT_EQ(open.h.size(), closed.h.size());
    // Exact equality holds only if -1 leads to the very same grid as 0.5.
    for (size_t k = 0; k < open.h.size(); ++k) EXPECT_EQ(open.h[k], closed.h[k]) << k;
}

TEST(FirDesign, DegenerateBandsStayFinite) {
    struct Case {
        const char *what;
        int length, kind;
        std::vector<FirBand> bands;
    } cases[] = {
        {"flat response over two bands", 9, FIR_FILTER, {{0, 0.2, 1, 1}, {0.3, -1, 1, 1}}},
        {"zero response", 11, FIR_FILTER, {{0, 0.2, 1, 0}, {0.3, -1, 1, 0}}},
        {"more extremal frequencies than 100 points a band", 501, FIR_FILTER,
         {{0, 0.2, 1, 1}, {0.25, -1, 1, 0}}},
    };
    // The first two responses can be met exactly, which leaves no ripple to search for extremes,
    // and quotients of vanishing errors could become NaN. In the third, 501 symmetric taps have
    // 251 free coefficients and need 252 extremal frequencies, more than two bands of 100 points
    // offer.
    for (const Case &c : cases) {
        FirDesign d = remezDesign(c.length, c.bands, c.kind);
        ASSERT_EQ(d.h.size(), size_t(c.length)) << c.what;
        for (double v : d.h) EXPECT_TRUE(std::isfinite(v)) << c.what;
        EXPECT_TRUE(std::isfinite(d.maxError)) << c.what;
    }
}

TEST(FirDesign, NothingToDesignBelowFiveTaps) {
    const std::vector<FirBand> band{{0, 0.4, 1, 1}};
    for (int length : {-1, 0, 1, 3, 4})
        for (int kind : {FIR_FILTER, FIR_DIFFERENTIATOR, FIR_HILBERT})
            EXPECT_TRUE(remezDesign(length, band, kind).h.empty()) << length << " kind " << kind;
    EXPECT_TRUE(remezDesign(9, {}, FIR_FILTER).h.empty());
    // Together with length 4 above, this pins the limit from both sides.
    EXPECT_EQ(remezDesign(5, band, FIR_HILBERT).h.size(), 5u);
}

TEST(FirDesign, EveryBandIsDesignedFor) {
    // The wide first bands take all 300 points by their shares: the last
    // band still gets its own.
    const std::vector<FirBand> bands{{0, 0.3, 1, 1}, {0.36, 0.37, 1, 0}, {0.45, 0.4501, 1, 1}};
    // By width the last band would get 0.0001 / 0.3101 of 300 points, about 0.1, which rounds to
    // none.
    FirDesign d = remezDesign(25, bands, FIR_FILTER);
    ASSERT_EQ(d.h.size(), 25u);
    // Measured alone first, so that a failure shows whether the narrow band was the one left out.
    EXPECT_LE(denseError(FIR_FILTER, d.h, {bands[2]}), 1.05 * d.maxError);
    EXPECT_LE(denseError(FIR_FILTER, d.h, bands), 1.05 * d.maxError);
}

// Records the text and caption of each box and returns the answer set by the test.
class AnsweringServices : public BatchAppServices {
public:
    int answer = IDOK;
    std::vector<std::string> texts, captions;
    int messageBox(const char *text, const char *caption, unsigned) override {
        texts.emplace_back(text);
        captions.emplace_back(caption);
        return answer;
    }
};

// Installs the services for one scope. The destructor also runs when an ASSERT leaves the test
// early, so the global pointer does not outlive the local object; declare the guard after the
// services it points to.
struct ServicesGuard {
    explicit ServicesGuard(AppServices *services) { setAppServices(services); }
    ~ServicesGuard() { setAppServices(nullptr); }
};

TEST(FirDesign, TextInHzAndTheMaximumErrorBox) {
    AnsweringServices services;
    ServicesGuard guard(&services);
    // 100 Hz sampling: the bands are those of 0 .. 0.1 and 0.2 .. 0.5 cycles a sample.
    const FirBand bands[] = {{0, 10, 1, 1}, {20, -1, 1, 0}};
    const char *text = designFirFilter(2, 7, bands, FIR_FILTER, 1, 0.01);
    ASSERT_NE(text, nullptr);
    FirDesign d = remezDesign(7, {{0, 0.1, 1, 1}, {0.2, -1, 1, 0}}, FIR_FILTER);
    // A zero byte separates the two lists, so the denominator begins one past the numerator's
    // length.
    std::vector<double> num = numbers(text), den = numbers(text + std::strlen(text) + 1);
    ASSERT_EQ(num.size(), 7u);
    for (size_t k = 0; k < 7; ++k) EXPECT_NEAR(num[k], d.h[k], 1e-13) << k;
    // Seven taps written in powers of z have the denominator z^6: a 1 and six zeros, highest power
    // first.
    EXPECT_EQ(den, (std::vector<double>{1, 0, 0, 0, 0, 0, 0}));
    char want[64];
    std::snprintf(want, sizeof want, "Maximum error is %lf", d.maxError);
    EXPECT_EQ(services.texts.at(0), want);
    EXPECT_EQ(services.captions.at(0), "Tarnis");

    // Cancel in the error box must discard the finished design.
    services.answer = IDCANCEL;
    EXPECT_EQ(designFirFilter(2, 7, bands, FIR_FILTER, 1, 0.01), nullptr);
}

} // namespace
