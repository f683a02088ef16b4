// IIR designs against reference designs and the design rules' own cases.

#include "tarnis32/engine/iir_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sends requests to designIirFilter and checks the coefficients, order, ripple and epsilon that
// come back. The run helper supplies storage for the three values that the design both reads and
// overwrites, then splits the returned text into numerator and denominator. Results are held
// against a reference file or closed forms, with both lists scaled by the leading denominator
// coefficient where a common factor is of no interest. One table leaves the order to be found from
// the attenuation; the other tests give it.
struct Design {
    std::vector<double> num, den; // highest power first
    double ripple = 0, epsilon = 0;
    int order = 0;
};

// Stops at the end of the string, so on the design's text it reads the numerator and goes no
// further than the zero byte.
std::vector<double> numbers(const char *text) {
    std::istringstream in(text);
    std::vector<double> out;
    double v;
    while (in >> v) out.push_back(v);
    return out;
}

// Takes the request by value because it fills in pointers to the local result; they are good for
// this one call, and the caller's request keeps its own. The order, ripple and epsilon passed in
// are what the design sees, and the fields of the result hold what it wrote back.
Design run(IirFilterRequest request, int order, double ripple = 0, double epsilon = 0) {
    Design d;
    d.order = order;
    d.ripple = ripple;
    d.epsilon = epsilon;
    request.order = &d.order;
    request.ripple = &d.ripple;
    request.epsilon = &d.epsilon;
    const char *text = designIirFilter(request);
    d.num = numbers(text);
    d.den = numbers(text + std::strlen(text) + 1);
    return d;
}

// Divides both lists by the denominator's leading coefficient.
void normalise(Design &d) {
    // Copied before the loops, since the second one turns this very coefficient into 1; a
    // reference would change the divisor for all those after it.
    double lead = d.den.at(0);
    for (double &c : d.num) c /= lead;
    for (double &c : d.den) c /= lead;
}

void expectNear(const std::vector<double> &got, const std::vector<double> &want,
                const std::string &what) {
    // A failed size check leaves this helper alone, and the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    // The tolerance follows the largest wanted coefficient, so entries that should be 0 may carry
    // rounding errors in proportion to the rest.
    double scale = 0;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9 * scale) << what << " coefficient " << i;
}

TEST(IirDesign, MatchesReferenceDesignsOfEveryMethodAndBand) {
    std::ifstream in(TN_TEST_DATA "/linear/iir_designs.txt");
    ASSERT_TRUE(in) << "reference designs missing";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        std::vector<double> head = numbers(line.substr(0, bar1).c_str());
        std::vector<double> num = numbers(line.substr(bar1 + 1, bar2 - bar1 - 1).c_str());
        std::vector<double> den = numbers(line.substr(bar2 + 1).c_str());
        // In order: method, band type, low and high cutoff, width, attenuation, ripple, order,
        // frequency scale and sample time.
        ASSERT_EQ(head.size(), 10u) << line;
        IirFilterRequest request;
        request.method = int(head[0]);
        request.bandType = int(head[1]);
        request.lowCutoff = head[2];
        request.highCutoff = head[3];
        request.width = head[4];
        request.attenuation = head[5];
        request.orderGiven = 1;
        request.decibels = 1;
        request.frequencyScale = head[8];
        request.discrete = head[9] > 0;
        // A sample time of 0 in the file marks an analog design; the request then gets 1 in its
        // place.
        request.sampleTime = head[9] > 0 ? head[9] : 1;
        Design d = run(request, int(head[7]), head[6]);
        EXPECT_EQ(d.order, int(head[7])) << line;
        // The design alone is normalised here, so the file's denominators must already lead with
        // 1.
        normalise(d);
        expectNear(d.num, num, line + " num");
        expectNear(d.den, den, line + " den");
    }
}

TEST(IirDesign, OrdersFromTheAttenuation) {
    struct Case {
        const char *what;
        int method, band;
        double low, high, width, attenuation, ripple;
        int decibels;
        int order;
    } cases[] = {
        {"Butterworth, attenuation 10 at twice the cutoff", 0, IIR_LOW_PASS, 1, 0, 1, 10, 0, 0, 4},
        {"Butterworth high pass, 40 dB an octave down", 0, IIR_HIGH_PASS, 0, 2, 1, 40, 0, 1, 7},
        {"Chebyshev, 1 dB ripple, 40 dB at twice the cutoff", 2, IIR_LOW_PASS, 1, 0, 1, 40, 1, 1, 5},
        {"Chebyshev band pass doubles the prototype's order", 2, IIR_BAND_PASS, 2, 4, 1, 40, 1, 1, 10},
        {"no attenuation: order 1", 0, IIR_LOW_PASS, 1, 0, 1, 1, 0, 0, 1},
        {"attenuation frequency inside the pass band", 0, IIR_LOW_PASS, 1, 0, -0.5, 10, 0, 0, 1},
        {"attenuation frequency at the cutoff", 2, IIR_LOW_PASS, 1, 0, 0, 40, 1, 1, 1},
        {"Chebyshev with a linear attenuation of 1", 2, IIR_LOW_PASS, 1, 0, 1, 1, 0.1, 0, 1},
    };
    // Worked for the first case: a Butterworth filter needs 1 + 2^(2n) >= 10^2, so n >= log 99 /
    // (2 log 2) = 3.31, rounded up to 4. The 1 dB Chebyshev case gives acosh(196.5) / acosh(2) =
    // 4.54, hence 5.
    for (const Case &c : cases) {
        IirFilterRequest request;
        request.method = c.method;
        request.bandType = c.band;
        request.lowCutoff = c.low;
        request.highCutoff = c.high;
        request.width = c.width;
        request.attenuation = c.attenuation;
        request.decibels = c.decibels;
        // The order goes in as 0 and orderGiven is not set, so the order read back must come from
        // the attenuation.
        Design d = run(request, 0, c.ripple);
        EXPECT_EQ(d.order, c.order) << c.what;
        EXPECT_EQ(d.den.size(), size_t(c.order + 1)) << c.what;
        // At the cutoff the frequency ratio is 1, whose logarithm and acosh are 0; a division by
        // them would show up here as an infinity or NaN.
        for (double v : d.den) EXPECT_TRUE(std::isfinite(v)) << c.what;
    }
}

TEST(IirDesign, BandDesignsHalveTheGivenOrder) {
    IirFilterRequest request;
    request.bandType = IIR_BAND_PASS;
    request.lowCutoff = 1;
    request.highCutoff = 2;
    request.width = 0.5;
    request.orderGiven = 1;
    // The method is left at its default, which the wanted coefficients take to be Butterworth.
    Design d = run(request, 4);
    EXPECT_EQ(d.order, 4);
    EXPECT_EQ(d.num.size(), 5u);
    EXPECT_EQ(d.den.size(), 5u);
    // Second-order Butterworth prototype, B = 1, w0^2 = 2: B^2 s^2 over
    // s^4 + sqrt2 s^3 + 5 s^2 + 2 sqrt2 s + 4.
    expectNear(d.num, {0, 0, 1, 0, 0}, "num");
    // Putting (s^2 + 2)/s for s in s^2 + sqrt2 s + 1 and multiplying by s^2 gives (s^2 + 2)^2 +
    // sqrt2 s (s^2 + 2) + s^2; the s^2 terms add up to 4 + 1 = 5.
    expectNear(d.den, {1, std::sqrt(2.0), 5, 2 * std::sqrt(2.0), 4}, "den");
}

TEST(IirDesign, RippleAndEpsilonWrittenBack) {
    struct Case {
        const char *what;
        int method, decibels, epsilonGiven;
        double ripple, epsilon;
        double wantRipple, wantEpsilon;
    } cases[] = {
        {"Chebyshev, epsilon given, dB", 2, 1, 1, 0, 0.5, -20 * std::log10(1 / std::sqrt(1.25)), 0.5},
        {"Chebyshev, epsilon given, linear", 2, 0, 1, 0, 0.75, 1 - 0.8, 0.75},
        {"Chebyshev, linear ripple given", 2, 0, 0, 0.2, 0, 0.2, 0.75},
        {"Chebyshev, dB ripple given", 2, 1, 0, 3, 0, 3, std::sqrt(std::pow(10, 0.3) - 1)},
        {"inverse Chebyshev, dB ripple given", 3, 1, 0, 3, 0, 3, std::sqrt(std::pow(10, 0.3) - 1)},
        {"Butterworth", 0, 1, 0, 3, 0.5, -1, -1},
        {"Bessel", 1, 0, 1, 0.2, 0.5, -1, -1},
    };
    // Ripple and epsilon are tied by a pass band minimum of 1/sqrt(1 + epsilon^2). Epsilon 0.75
    // gives 1/1.25 = 0.8, a linear ripple of 0.2, and the third case goes the same way back.
    // Methods without ripple get -1 in both, whatever was passed in.
    for (const Case &c : cases) {
        IirFilterRequest request;
        request.method = c.method;
        request.lowCutoff = 1;
        request.width = 1;
        // The same attenuation in either unit: 40 dB is a factor of 100.
        request.attenuation = c.decibels ? 40 : 100;
        request.orderGiven = 1;
        request.decibels = c.decibels;
        request.epsilonGiven = c.epsilonGiven;
        Design d = run(request, 3, c.ripple, c.epsilon);
        EXPECT_NEAR(d.ripple, c.wantRipple, 1e-12) << c.what;
        EXPECT_NEAR(d.epsilon, c.wantEpsilon, 1e-12) << c.what;
    }
}

TEST(IirDesign, BesselOrderTwo) {
    IirFilterRequest request;
    request.method = IIR_BESSEL;
    request.lowCutoff = 1;
    request.orderGiven = 1;
    Design d = run(request, 2);
    // The Bessel polynomial s^2 + 3s + 3 with sqrt3 s in place of s. The lists are not normalised,
    // so the common factor of 3 is checked too.
    expectNear(d.den, {3, 3 * std::sqrt(3.0), 3}, "den");
    expectNear(d.num, {0, 0, 3}, "num");
}

TEST(IirDesign, CutoffBeyondTheWarpLimitStaysUnwarped) {
    // T = 1: the pre-warp argument of 4 rad/s is 2 > pi/2, that of 1 rad/s is not.
    struct Case {
        double cutoff, analogCutoff;
    } cases[] = {{4, 4}, {1, 2 * std::tan(0.5)}};
    // The warped cutoff is 2/T tan(wT/2): 1 rad/s becomes 2 tan(0.5) = 1.093. For 4 rad/s the
    // tangent is past its pole and would give 2 tan(2) = -4.37, so the expected analog cutoff
    // stays 4.
    for (const Case &c : cases) {
        IirFilterRequest request;
        request.lowCutoff = c.cutoff;
        request.orderGiven = 1;
        request.discrete = 1;
        request.sampleTime = 1;
        Design digital = run(request, 2);
        request.discrete = 0;
        request.lowCutoff = c.analogCutoff;
        Design analog = run(request, 2);
        // The design lists the highest power first and bilinearTransform takes the opposite order,
        // so the lists are reversed on the way in and again on the way out.
        std::vector<double> num(analog.num.rbegin(), analog.num.rend());
        std::vector<double> den(analog.den.rbegin(), analog.den.rend());
        num = bilinearTransform(num, 1);
        den = bilinearTransform(den, 1);
        Design want{{num.rbegin(), num.rend()}, {den.rbegin(), den.rend()}};
        // Both sides are normalised because the transform may leave them with different common
        // factors.
        normalise(digital);
        normalise(want);
        expectNear(digital.num, want.num, "num at cutoff " + std::to_string(c.cutoff));
        expectNear(digital.den, want.den, "den at cutoff " + std::to_string(c.cutoff));
    }
}

TEST(IirDesign, TextHoldsNumeratorZeroByteDenominator) {
    IirFilterRequest request;
    request.lowCutoff = 2;
    request.orderGiven = 1;
    int order = 1;
    double ripple = 0, epsilon = 0;
    request.order = &order;
    request.ripple = &ripple;
    request.epsilon = &epsilon;
    // The numerator is padded with a leading 0 to the length of the denominator.
    const char *text = designIirFilter(request);
    // 1/(s/2 + 1), each coefficient followed by a blank.
    EXPECT_STREQ(text, "0 1 ");
    EXPECT_STREQ(text + std::strlen(text) + 1, "0.5 1 ");
}

} // namespace
