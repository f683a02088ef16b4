// Transforms and spectra against naive DFTs computed independently
// (tests/data/variates/make_reference.py), the variates against their
// distributions, and the fixed-point square roots against the real root.
#include "tarnis32/engine/variates.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/random.h"

#include "distribution_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// TN_TEST_DATA has to be defined by the build as a string. A file that can't be opened gives a
// stream in the failed state, so callers test the stream before reading.
std::ifstream openData(const char *name) {
    return std::ifstream(std::string(TN_TEST_DATA) + "/variates/" + name);
}

// Parses one line into numbers, stopping at the first field that is not one. At end of file the
// line stays empty and so does the result; the reference loops rely on that to end, since an empty
// header has the wrong size.
std::vector<double> readLine(std::istream &in) {
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line);
    std::vector<double> values;
    double v;
    while (fields >> v)
        values.push_back(v);
    return values;
}

// Skips the comment line at the top of a data file.
void skipHeader(std::istream &in) {
    std::string line;
    std::getline(in, line);
}

// Allowed error scales with the largest expected magnitude, with a floor of 1. A peak of 250
// allows 2.5e-9 on every element, even those near zero, because rounding in a transform follows
// the size of the whole spectrum.
double tolerance(const std::vector<double> &expected) {
    double largest = 1.0;
    for (double v : expected)
        largest = std::max(largest, std::fabs(v));
    return 1e-11 * largest;
}

// ---- Transforms ---------------------------------------------------------------

TEST(Transforms, ComplexFftMatchesANaiveDftForBothSigns) {
    std::ifstream in = openData("complex_fft.txt");
    ASSERT_TRUE(in) << "reference data";
    skipHeader(in);
    int cases = 0;
    for (;;) {
        std::vector<double> head = readLine(in);
        // Each case is three lines: length and sign, input, expected output. Anything but two
        // header fields, end of file included, ends the loop.
        if (head.size() != 2) break;
        int n = int(head[0]);
        int sign = int(head[1]);
        std::vector<double> data = readLine(in);
        std::vector<double> expected = readLine(in);
        // n complex values are stored as 2n doubles, and the transform overwrites them in place,
        // so a short line must stop the test before the call.
        ASSERT_EQ(data.size(), size_t(2 * n));
        complexFFT(data.data(), n, sign);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_NEAR(data[i], expected[i], tolerance(expected)) << "n " << n << " sign " << sign
                                                                   << " element " << i;
        ++cases;
    }
    // The loop also ends quietly on a malformed header, so the count is what proves that every
    // reference case ran.
    EXPECT_EQ(cases, 12);
}

TEST(Transforms, RealFftGivesThePackedPositiveExponentSpectrumAndComesBack) {
    std::ifstream in = openData("real_fft.txt");
    ASSERT_TRUE(in);
    skipHeader(in);
    int cases = 0;
    for (;;) {
        std::vector<double> head = readLine(in);
        if (head.size() != 1) break;
        int n = int(head[0]);
        std::vector<double> samples = readLine(in);
        std::vector<double> expected = readLine(in);
        // realFFT works in place; the untouched samples are needed again to check the inverse.
        std::vector<double> data = samples;
        realFFT(data.data(), n, false);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(data[size_t(i)], expected[size_t(i)], tolerance(expected))
                << "n " << n << " element " << i;
        // The inverse has to include its own scaling, as the result is compared with the samples
        // directly, with no division by n here.
        realFFT(data.data(), n, true);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(data[size_t(i)], samples[size_t(i)], 1e-12 * n) << "inverse, n " << n;
        ++cases;
    }
    EXPECT_EQ(cases, 6);
}

// Pins the layout for n = 4: X(0), X(2), then the real and imaginary part of X(1). X(0) and X(n/2)
// are real for real input, so they share the first two places and the spectrum fits in n doubles.
TEST(Transforms, UnitImpulsesShowThePackingAndTheSign) {
    double impulse[4] = {1, 0, 0, 0};
    realFFT(impulse, 4, false);
    EXPECT_DOUBLE_EQ(impulse[0], 1); // X(0)
    EXPECT_DOUBLE_EQ(impulse[1], 1); // X(2)
    EXPECT_DOUBLE_EQ(impulse[2], 1); // X(1) = 1 + 0i
    EXPECT_NEAR(impulse[3], 0, 1e-15);
    realFFT(impulse, 4, true);
    EXPECT_NEAR(impulse[0], 1, 1e-15);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(impulse[i], 0, 1e-15);

    // A one at index 1 gives X(k) = exp(+2*pi*i*k/4): X(0) = 1, X(2) = -1 and X(1) = +i. The first
    // impulse can't tell the signs apart, as its spectrum is 1 everywhere.
    double delayed[4] = {0, 1, 0, 0};
    realFFT(delayed, 4, false);
    EXPECT_DOUBLE_EQ(delayed[0], 1);
    EXPECT_DOUBLE_EQ(delayed[1], -1);
    EXPECT_NEAR(delayed[2], 0, 1e-15);
    EXPECT_NEAR(delayed[3], 1, 1e-15) << "X(1) = +i with the positive exponent";
}

TEST(Transforms, LengthsThatAreNoPowerOfTwoLeaveTheDataAlone) {
    double data[6] = {1, 2, 3, 4, 5, 6};
    complexFFT(data, 3, 1);
    realFFT(data, 6, false);
    // The spectrum of a single sample is that sample, so length 1 must change nothing either.
    realFFT(data, 1, false);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(data[i], i + 1);
}

TEST(Transforms, NextPowerOfTwo) {
    struct Case {
        unsigned n, expected;
    };
    // Rounds up, with 0 staying 0. Past 2^30 a value that is no power of two comes back as 2^30,
    // so the result can be smaller than the argument, while an exact 2^31 is returned as it is.
    const Case cases[] = {{0, 0},         {1, 1},          {2, 2},           {3, 4},
                          {5, 8},         {8, 8},          {1000, 1024},     {1u << 30, 1u << 30},
                          {(1u << 30) + 1, 1u << 30},      {0xFFFFFFFFu, 1u << 30},
                          {1u << 31, 1u << 31}};
    for (const Case &c : cases)
        EXPECT_EQ(nextPowerOf2(c.n), c.expected) << c.n;
}

// Matrices made through vector() belong to the fixture and are freed in TearDown, so a test may
// leave early through an ASSERT without leaking them.
class MatrixTransforms : public ::testing::Test {
  protected:
    void TearDown() override {
        for (MATRIX *m : made)
            gfree(m);
    }
    // Builds a 1 x n row, or a column declared with 0 columns. Both are filled through the same
    // flat element index.
    MATRIX *vector(const std::vector<double> &values, bool asRow = false) {
        int n = int(values.size());
        MATRIX *m = asRow ? matDecl(1, n) : matDecl(n, 0);
        for (int i = 0; i < n; ++i)
            m->elements[i] = values[size_t(i)];
        made.push_back(m);
        return m;
    }
    std::vector<MATRIX *> made;
};

TEST_F(MatrixTransforms, PsdMatchesTheNaiveSpectrumOfTheZeroPaddedInput) {
    std::ifstream in = openData("psd.txt");
    ASSERT_TRUE(in);
    skipHeader(in);
    int cases = 0;
    for (;;) {
        std::vector<double> head = readLine(in);
        if (head.size() != 1) break;
        std::vector<double> samples = readLine(in);
        std::vector<double> expected = readLine(in);
        MATRIX *input = vector(samples, cases % 2 == 1); // rows and row vectors alike
        // A power spectrum has no negative values, so an element left at -7 shows that matPSD
        // skipped it.
        MATRIX *out = vector(std::vector<double>(expected.size(), -7.0));
        matPSD(out, input);
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_NEAR(out->elements[k], expected[k], tolerance(expected))
                << "n " << samples.size() << " value " << k;
        ++cases;
    }
    EXPECT_EQ(cases, 8);
}

// Four ones give X(0) = 4, and 2 * 4^2 / 4^2 = 2. The factor of two applies to the zero frequency
// as well.
TEST_F(MatrixTransforms, PsdOfAConstantDoublesTheZeroFrequencyOnly) {
    MATRIX *out = vector({-1, -1, -1});
    matPSD(out, vector({1, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(out->elements[0], 2);
    EXPECT_DOUBLE_EQ(out->elements[1], 0);
    EXPECT_DOUBLE_EQ(out->elements[2], 0);
}

TEST_F(MatrixTransforms, PsdPutsTheNyquistTermIntoTheSpareOfAnOutputOfHalfTheLength) {
    // As the output is sized: 1 x N/2, the spare element taking term N/2.
    MATRIX *out = vector({-1, -1}, true);
    // Three ones are padded to N = 4, giving X(0) = 3, X(1) = i, X(2) = 1. The first two terms are
    // 2 * 9/16 = 1.125 and 2 * 1/16 = 0.125; the Nyquist term is not doubled and stays 1/16 =
    // 0.0625.
    matPSD(out, vector({1, 1, 1}, true));
    EXPECT_DOUBLE_EQ(out->elements[0], 1.125);
    EXPECT_DOUBLE_EQ(out->elements[1], 0.125);
    EXPECT_DOUBLE_EQ(out->elements[2], 0.0625) << "Nyquist term in the spare element";
}

// Eight samples have five spectrum values. Lowering rows to 2 while the storage still holds five
// lets the test see where writing stops: two values plus the spare, with the last two still at -1.
TEST_F(MatrixTransforms, PsdWritesNoMoreThanTheOutputHolds) {
    MATRIX *big = vector({-1, -1, -1, -1, -1});
    big->rows = 2; // an output sized for fewer values than the spectrum has
    matPSD(big, vector({1, 2, 3, 4, 5, 6, 7, 8}));
    big->rows = 5;
    EXPECT_NE(big->elements[0], -1);
    EXPECT_NE(big->elements[1], -1);
    EXPECT_NE(big->elements[2], -1) << "the spare element of two";
    EXPECT_EQ(big->elements[3], -1);
    EXPECT_EQ(big->elements[4], -1);

    MATRIX *untouched = vector({-1});
    MATRIX *empty = vector({});
    matPSD(untouched, empty);
    EXPECT_EQ(untouched->elements[0], -1);
}

// matFFT must give the same packed result as realFFT on the same values, whichever way the vector
// lies.
TEST_F(MatrixTransforms, MatrixFftRunsAlongTheVectorAndBack) {
    std::vector<double> samples = {0.5, -1, 2, 0.25, 3, -2, 1, 0};
    for (bool row : {false, true}) {
        MATRIX *m = vector(samples, row);
        std::vector<double> spectrum = samples;
        realFFT(spectrum.data(), 8, false);
        matFFT(m);
        for (int i = 0; i < 8; ++i)
            EXPECT_DOUBLE_EQ(m->elements[i], spectrum[size_t(i)]);
        matIFFT(m);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(m->elements[i], samples[size_t(i)], 1e-12);
    }
}

TEST_F(MatrixTransforms, MatrixFftOfAnUnevenLengthTransformsThePowerOfTwoPrefix) {
    // Of six elements the first four are transformed: a unit impulse becomes 1, 1, 1, 0 in packed
    // form. The two nines lie beyond the prefix and must survive.
    MATRIX *m = vector({1, 0, 0, 0, 9, 9});
    matFFT(m);
    const double expected[6] = {1, 1, 1, 0, 9, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(m->elements[i], expected[i], 1e-15) << i;
}

// ---- Variates -------------------------------------------------------------------

double normalCdf(double x) {
    // erfc keeps its relative precision far down the lower tail, where 1 + erf would cancel. At x
    // = 0 this gives 0.5.
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

std::vector<double> draw(size_t n, const std::function<double()> &sampler) {
    std::vector<double> samples(n);
    for (double &s : samples)
        s = sampler();
    return samples;
}

// The fixed seed makes the statistical checks repeatable. The pair cache is separate from the
// generator state, so it must be cleared too, or a normal left by an earlier test would come
// first.
class Variates : public ::testing::Test {
  protected:
    void SetUp() override {
        mtSeed(20240611);
        clearNormalPairCache();
    }
};

TEST_F(Variates, UniformsLieInsideTheOpenIntervalAndAreUniform) {
    std::vector<double> samples = draw(200000, randomUniform);
    for (double u : samples)
        ASSERT_TRUE(u > 0.0 && u < 1.0) << u;
    EXPECT_LT(ksDistance(samples, [](double x) { return x; }), ksCritical(samples.size()));
}

TEST_F(Variates, NormalPairIsStandardNormalAndDrawsOnlyEverySecondCall) {
    std::vector<double> samples = draw(40000, normalPair);
    for (double x : samples)
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_LT(ksDistance(samples, normalCdf), ksCritical(samples.size()));

    mtSeed(7);
    clearNormalPairCache();
    normalPair();
    normalPair(); // from the cache
    // With the same seed, the value after two normalPair calls must be the generator's third. Any
    // extra draw by the second call would shift it.
    uint32_t afterTwoCalls = mtRandom();
    mtSeed(7);
    mtRandom();
    mtRandom();
    EXPECT_EQ(afterTwoCalls, mtRandom()) << "two calls took two generator values";
}

TEST_F(Variates, GammaFollowsItsDistributionBelowAndAboveShapeOne) {
    struct Case {
        double shape, scale;
        std::function<double(double)> cdf; // of x / scale
    };
    // Shape 0.5 has the closed form erf(sqrt(x)); whole shapes k use 1 - exp(-x) times the first k
    // terms of the exponential series.
    const Case cases[] = {
        {0.5, 1.0, [](double x) { return x <= 0 ? 0.0 : std::erf(std::sqrt(x)); }},
        {1.0, 2.0, [](double x) { return x <= 0 ? 0.0 : 1 - std::exp(-x); }},
        {2.0, 0.5, [](double x) { return x <= 0 ? 0.0 : 1 - std::exp(-x) * (1 + x); }},
        {3.0, 1.0, [](double x) { return x <= 0 ? 0.0 : 1 - std::exp(-x) * (1 + x + x * x / 2); }},
    };
    for (const Case &c : cases) {
        std::vector<double> samples = draw(20000, [&] { return gammaRandom(c.shape, c.scale); });
        for (double &x : samples) {
            ASSERT_TRUE(std::isfinite(x) && x >= 0) << x;
            // Dividing by the scale brings the samples to unit scale, which is what the cdf
            // expects.
            x /= c.scale;
        }
        EXPECT_LT(ksDistance(samples, c.cdf), ksCritical(samples.size())) << "shape " << c.shape;
    }
}

TEST_F(Variates, BetaFollowsItsDistributionAndItsMirror) {
    struct Case {
        double a, b;
        std::function<double(double)> cdf;
    };
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {2, 2, [](double x) { return 3 * x * x - 2 * x * x * x; }},
        {0.5, 0.5, [pi](double x) { return 2 / pi * std::asin(std::sqrt(x)); }},
        {1, 1, [](double x) { return x; }},
        {2, 1, [](double x) { return x * x; }},
        {1, 2, [](double x) { return 1 - (1 - x) * (1 - x); }},
        {3, 2, [](double x) { return 4 * x * x * x - 3 * x * x * x * x; }},
        {2, 3, [](double x) { return 1 - (4 * std::pow(1 - x, 3) - 3 * std::pow(1 - x, 4)); }},
        {0.5, 2, [](double x) { return 1.5 * std::sqrt(x) * (1 - x / 3.0); }},
    };
    for (const Case &c : cases) {
        std::vector<double> samples = draw(20000, [&] { return betaRandom(c.a, c.b); });
        for (double x : samples)
            ASSERT_TRUE(x >= 0.0 && x <= 1.0) << x;
        EXPECT_LT(ksDistance(samples, c.cdf), ksCritical(samples.size()))
            << "beta(" << c.a << ", " << c.b << ")";
        // If X follows beta(b, a), 1 - X follows beta(a, b), so the same cdf checks the swapped
        // arguments.
        std::vector<double> mirrored =
            draw(20000, [&] { return 1.0 - betaRandom(c.b, c.a); });
        EXPECT_LT(ksDistance(mirrored, c.cdf), ksCritical(mirrored.size()))
            << "1 - beta(" << c.b << ", " << c.a << ")";
    }
}

TEST_F(Variates, BetaWithATinyParameterKeepsItsMeanAndEnds) {
    struct Case {
        double a, b;
    };
    const Case cases[] = {{1e-3, 2}, {2, 1e-3}, {0.02, 2}, {1e-9, 2}, {1e-300, 1e-300}};
    for (const Case &c : cases) {
        const int n = 100000;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            double x = betaRandom(c.a, c.b);
            ASSERT_TRUE(x >= 0.0 && x <= 1.0) << x;
            sum += x;
        }
        double mean = c.a / (c.a + c.b);
        // Standard error of the mean, from variance mean * (1 - mean) / (a + b + 1). The form a *
        // b / (a + b)^2 would underflow to 0 / 0 for 1e-300, whereas here the mean is 0.5 and the
        // bound, five of these, about 0.008.
        double sd = std::sqrt(mean * (1 - mean) / (c.a + c.b + 1) / n);
        EXPECT_NEAR(sum / n, mean, 5 * sd + 1e-12) << "beta(" << c.a << ", " << c.b << ")";
    }
}

TEST_F(Variates, BetaWithAZeroParameterGivesItsLimitAtOnce) {
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(betaRandom(0, 1), 0.0);
        EXPECT_EQ(betaRandom(2, 0), 1.0);
        // With both parameters zero either end is a valid limit, so the test accepts both but
        // nothing between.
        double both = betaRandom(0, 0);
        EXPECT_TRUE(both == 0.0 || both == 1.0);
    }
}

// ---- Fixed-point square roots ------------------------------------------------------

TEST(FixedPointSqrt, ShortRootEdgeCases) {
    // The expected root is sqrt(32768 * v): for 256 that is 2896.3, cut to 2896. With radix point
    // 8, 512 is halved to 256 first and gives the same.
    EXPECT_EQ(fixSqrtShort(256, 9), 2896) << "Q(2), no pre-shift for an odd radix point";
    EXPECT_EQ(fixSqrtShort(512, 8), 2896) << "an even radix point halves first";
    EXPECT_EQ(fixSqrtShort(0, 9), 0);
    EXPECT_EQ(fixSqrtShort(-5, 9), -1);
    EXPECT_EQ(fixSqrtShort(1, 8), 0) << "halved to 0";
    EXPECT_EQ(fixSqrtShort(32767, 9), 32766);
}

TEST(FixedPointSqrt, ShortRootFollowsTheRealRoot) {
    for (int v = 1; v < 32768; ++v) {
        double root = std::sqrt(32768.0 * v);
        // Radix point 1 is odd, so v is used without halving. The 4-count floor matters just for v
        // = 1 and 2, whose roots are 181 and 256; from 3 on, 1.5% is larger.
        int got = fixSqrtShort(v, 1);
        // Table steps and truncation: within 1.5% or a few counts.
        ASSERT_NEAR(got, root, std::max(4.0, 0.015 * root)) << v;
    }
}

TEST(FixedPointSqrt, LongRootFollowsTheRealRoot) {
    EXPECT_EQ(fixSqrtLong(0, 1), 0);
    EXPECT_EQ(fixSqrtLong(-1, 1), -1);
    std::vector<int> values;
    for (int v = 1; v < 70000; ++v)
        values.push_back(v);
    // Steps of about 5% cover the rest of the range. The counter is 64-bit because v * 21 would
    // overflow an int; the largest int is added separately, as the loop stops short of it.
    for (int64_t v = 70000; v < 2147483647; v = v * 21 / 20 + 1)
        values.push_back(int(v));
    values.push_back(2147483647);
    for (int v : values) {
        double root = std::sqrt(2147483648.0 * v);
        // Below 128 the first estimate (v << 13) lies far under the root
        // and the three Newton steps leave up to 12% (at v = 1).
        double allowed = v < 128 ? 0.13 * root : 2.0 + 4e-6 * root;
        ASSERT_NEAR(fixSqrtLong(v, 1), root, allowed) << v;
    }
    // An even radix point halves the value first, as in the short root, so 2^20 at 2 equals 2^19
    // at 1.
    EXPECT_EQ(fixSqrtLong(1 << 20, 2), fixSqrtLong(1 << 19, 1));
}

} // namespace
