/*
 * Turns a filter request into the text of a transfer function. designIirFilter picks a prototype,
 * converts the cutoffs to rad/s and runs normalizeSpec, computeOrder, computePoles,
 * computeNumerator and bandTransform in that order, because the later steps read fields that the
 * earlier ones leave in the object. Polynomials stay lowest power first until the end, where they
 * are reversed for setDesignText. That text lives in one static buffer, so a later design
 * overwrites what an earlier call returned.
 */
#include "tarnis32/engine/iir_design.h"

#include "tarnis32/model/number_format.h"

#include <climits>
#include <cmath>
#include <memory>

namespace {

using Poly = std::vector<double>;

// Convolves the coefficient lists: {1, 1} times {1, 1} gives {1, 2, 1}. Neither list may be empty,
// since the result has a.size() + b.size() - 1 entries. Trailing zeros are kept, so the length can
// exceed the true degree plus one.
Poly multiply(const Poly &a, const Poly &b) {
    Poly out(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

Poly power(const Poly &p, int k) {
    // Starting from the constant 1 makes k = 0 return {1}, which the sums in bandTransform and
    // bilinearTransform need for their first and last terms.
    Poly out{1.0};
    for (int i = 0; i < k; ++i) out = multiply(out, p);
    return out;
}

void addScaled(Poly &sum, const Poly &term, double factor) {
    // Terms may be longer than the running sum; bandTransform starts its sum as the single entry
    // {0}.
    if (sum.size() < term.size()) sum.resize(term.size(), 0.0);
    for (size_t i = 0; i < term.size(); ++i) sum[i] += factor * term[i];
}

// Highest power with a non-zero coefficient (0 for the zero polynomial).
int degree(const Poly &p) {
    // The exact comparison works because the entries above the true degree are zeros added by
    // padding, not rounded results.
    for (int i = int(p.size()) - 1; i > 0; --i)
        if (p[i] != 0.0) return i;
    return 0;
}

// Inverse hyperbolic cosine for x >= 1. A smaller x gives NaN, which setOrderFrom turns into order
// 1.
double acoshLog(double x) {
    return std::log(x + std::sqrt(x * x - 1));
}

double factorial(int k) {
    long double f = 1;
    // For k of 0 or 1 the loop is skipped and the result is 1, as the Bessel formula needs at both
    // ends of its coefficient range.
    for (int i = 2; i <= k; ++i) f *= i;
    return double(f);
}

std::unique_ptr<IirPrototype> makePrototype(int method) {
    switch (method) {
    case IIR_BESSEL: return std::make_unique<BesselPrototype>();
    case IIR_CHEBYSHEV: return std::make_unique<ChebyshevPrototype>();
    case IIR_INVERSE_CHEBYSHEV: return std::make_unique<InverseChebyshevPrototype>();
    // A method number outside the enum designs a Butterworth filter.
    default: return std::make_unique<ButterworthPrototype>();
    }
}

std::vector<char> designText;

} // namespace

double IirPrototype::selectivity() const {
    switch (bandType) {
    case IIR_HIGH_PASS: return wc / wa;
    case IIR_BAND_PASS: return w1 / wa;
    case IIR_BAND_STOP: return wa / w1;
    default: return wa / wc;
    }
}

void IirPrototype::setOrderFrom(double exact) {
    // Rounding up keeps the requested attenuation: an exact order of 6.64 becomes 7.
    double rounded = std::ceil(exact);
    // NaN, infinities and orders no int holds all mean no usable order.
    if (!(rounded >= 1.0) || rounded > double(INT_MAX)) rounded = 1.0;
    order = int(rounded);
}

void IirPrototype::attenuationToRatio() {
    // 40 dB becomes a ratio of 100; without the decibels flag the value is already taken as a
    // ratio.
    if (decibels) attenuation = std::pow(10.0, attenuation / 20.0);
}

void IirPrototype::bandTransform() {
    const int n = order;
    Poly &num = numerator;
    Poly &den = denominator;
    // The loops below index both lists up to n, so both get n + 1 entries first.
    num.resize(n + 1, 0.0);
    den.resize(n + 1, 0.0);
    switch (bandType) {
    case IIR_LOW_PASS: {
        // Replaces s by s/wc. With wc = 10, {1, 1} becomes {1, 0.1}, which moves the pole from -1
        // to -10.
        for (int i = 0; i <= n; ++i) den[i] /= std::pow(wc, i);
        int m = degree(num);
        for (int i = 0; i <= m; ++i) num[i] /= std::pow(wc, i);
        break;
    }
    case IIR_HIGH_PASS: {
        // s -> wc/s, times s^n: power i goes to n - i.
        Poly d(n + 1, 0.0), q(n + 1, 0.0);
        for (int i = 0; i <= n; ++i) d[n - i] = den[i] * std::pow(wc, i);
        int m = degree(num);
        for (int i = 0; i <= m; ++i) q[n - i] = num[i] * std::pow(wc, i);
        den = d;
        num = q;
        break;
    }
    case IIR_BAND_PASS:
    case IIR_BAND_STOP: {
        const double b = w2 - w1;
        const Poly quad{w1 * w2, 0.0, 1.0}; // s^2 + w0^2
        const Poly bs{0.0, b};              // B s
        const bool pass = bandType == IIR_BAND_PASS;
        // D(s) with s -> quad/bs (pass) or bs/quad (stop), cleared of fractions.
        auto transform = [&](const Poly &p, int deg) {
            Poly out{0.0};
            for (int i = 0; i <= deg; ++i) {
                // Every product uses deg factors in total, which is what clears the fractions. For
                // a band pass with w1 = 1 and w2 = 4, s + 1 becomes 3s + (s^2 + 4), stored as {4,
                // 3, 1}.
                Poly term = pass ? multiply(power(quad, i), power(bs, deg - i))
                                 : multiply(power(bs, i), power(quad, deg - i));
                addScaled(out, term, p[i]);
            }
            return out;
        };
        Poly d = transform(den, n);
        Poly q;
        if (method == IIR_INVERSE_CHEBYSHEV) {
            int m = degree(num);
            q = transform(num, m);
            // The numerator was cleared with m factors and the denominator with n. computePoles
            // leaves m at n for even orders and n - 1 for odd ones, so at most one factor is owed.
            if (n - m == 1) q = multiply(q, pass ? bs : quad);
        } else {
            q = Poly{num[0]};
            // The other methods have a constant numerator, so only the n clearing factors remain
            // to be multiplied in.
            q = multiply(q, power(pass ? bs : quad, n));
        }
        d.resize(2 * n + 1, 0.0);
        q.resize(2 * n + 1, 0.0);
        den = d;
        num = q;
        break;
    }
    }
}

void ButterworthPrototype::computeOrder() {
    attenuationToRatio();
    // Solves 1 + selectivity^(2n) = A^2 for n. With A = 100 and a selectivity of 2, log(9999) / (2
    // log 2) is 6.64, so the order is 7.
    if (!orderGiven)
        setOrderFrom(std::log(attenuation * attenuation - 1) / (2 * std::log(selectivity())));
}

void ButterworthPrototype::computePoles() {
    Poly d{1.0, 1.0};
    if (order > 1) {
        // Each k adds one conjugate pole pair on the unit circle as a real quadratic, and an odd
        // order adds the real pole at -1. Order 3 gives (s^2 + s + 1)(s + 1).
        d = Poly{1.0};
        for (int k = 1; 2 * k - 1 < order; ++k)
            d = multiply(d, Poly{1.0, 2 * std::cos(M_PI / 2 - (2 * k - 1) * M_PI / (2 * order)), 1.0});
        if (order % 2) d = multiply(d, Poly{1.0, 1.0});
    }
    work = d;
    denominator = d;
}

void ButterworthPrototype::computeNumerator() {
    numerator.assign(order + 1, 0.0);
    numerator[0] = 1.0;
}

void BesselPrototype::computeOrder() {
    attenuationToRatio();
    // No order is derived from the attenuation here: the requested order is used, and an absent
    // one becomes 1.
    if (order < 1) order = 1;
}

void BesselPrototype::computePoles() {
    const int n = order;
    Poly d(n + 1);
    for (int i = 0; i <= n; ++i)
        d[i] = factorial(2 * n - i) / (std::pow(2.0, n - i) * factorial(i) * factorial(n - i));
    // Scaling s by q makes the first and last coefficients equal. Order 2 starts as {3, 3, 1} and
    // becomes {3, 5.196, 3}, so at high frequency the gain falls as 1/s^n, like the Butterworth
    // prototype.
    const double q = std::pow(d[0], 1.0 / n);
    for (int i = 0; i <= n; ++i) d[i] *= std::pow(q, i);
    work = d;
    denominator = d;
}

void BesselPrototype::computeNumerator() {
    numerator.assign(order + 1, 0.0);
    // This is the same value as denominator[0], which the scaling leaves alone, so the gain at
    // zero frequency is 1.
    numerator[0] = factorial(2 * order) / (std::pow(2.0, order) * factorial(order));
}

void ChebyshevPrototype::normalizeSpec() {
    // Turns a ripple given as a drop in gain into the lowest pass-band level relative to the gain:
    // gain 2 and ripple 0.2 give 0.9. The gain must not be zero.
    if (!decibels) ripple = (gain - ripple) / gain;
}

void ChebyshevPrototype::computeOrder() {
    double level, ratio;
    if (decibels) {
        level = std::pow(10.0, -std::fabs(ripple) / 20.0);
        ratio = std::pow(10.0, std::fabs(attenuation) / 20.0);
    } else {
        level = ripple;
        ratio = std::fabs(attenuation);
        // A linear attenuation may come as a ratio or as the remaining gain: 100 and 0.01 both
        // become 100.
        if (ratio <= 1) ratio = 1 / ratio;
    }
    // A given epsilon overrides the ripple; otherwise epsilon follows from the level, 0.9 giving
    // about 0.484.
    if (epsilonGiven)
        level = 1 / std::sqrt(epsilon * epsilon + 1);
    else
        epsilon = std::sqrt(1 / (level * level) - 1);
    // Puts the ripple back in the form it was requested in, undoing normalizeSpec. The decibel
    // value is negative here, and designIirFilter writes back its magnitude.
    if (!decibels)
        ripple = (1 - level) * gain;
    else if (epsilonGiven)
        ripple = 20 * std::log10(level);
    // Stored even when the order was given, because the inverse Chebyshev computePoles reads the
    // attenuation as a ratio.
    attenuation = ratio;
    if (!orderGiven)
        setOrderFrom(acoshLog(std::sqrt((ratio * ratio - 1) / (epsilon * epsilon))) /
                     acoshLog(selectivity()));
}

void ChebyshevPrototype::computePoles() {
    const int n = order;
    // c is e^(asinh(1/epsilon)/n), and sh and ch are the half axes of the ellipse the poles lie
    // on. Epsilon must not be zero. For order 1 and epsilon 1, c is 2.414 and sh is 1, giving s +
    // 1.
    const double c = std::pow((std::sqrt(epsilon * epsilon + 1) + 1) / epsilon, 1.0 / n);
    const double sh = (c - 1 / c) / 2, ch = (c + 1 / c) / 2;
    Poly d{sh, 1.0};
    if (n > 1) {
        d = Poly{1.0};
        for (int k = 1; 2 * k - 1 < n; ++k) {
            double t = (2 * k - 1) * M_PI / (2 * n);
            double re = sh * std::sin(t), im = ch * std::cos(t);
            d = multiply(d, Poly{re * re + im * im, 2 * re, 1.0});
        }
        if (n % 2) d = multiply(d, Poly{sh, 1.0});
    }
    work = d;
    denominator = d;
}

void ChebyshevPrototype::computeNumerator() {
    numerator.assign(order + 1, 0.0);
    // Needs the denominator before bandTransform changes it. An even order starts at the bottom of
    // a ripple, so its gain at zero frequency is 1/sqrt(1 + epsilon^2), about 0.707 for epsilon 1;
    // an odd order starts at 1.
    numerator[0] = order % 2 ? denominator[0] : denominator[0] / std::sqrt(1 + epsilon * epsilon);
}

void InverseChebyshevPrototype::computePoles() {
    const int n = order;
    // The stop-band edge relative to the cutoff, where the gain has fallen to 1/a. With r = 2, a =
    // 10 and order 1 the pole is at -0.201, and the gain at frequency 2 is 0.1.
    const double r = selectivity();
    wa = r;
    const double a = attenuation;
    const double u = std::pow(std::sqrt(a * a - 1) + a, 1.0 / n);
    const double sh = (u - 1 / u) / 2, ch = (u + 1 / u) / 2;
    Poly d{r / sh, 1.0}, q{1.0};
    if (n > 1) {
        d = Poly{1.0};
        for (int k = 1; 2 * k - 1 < n; ++k) {
            double t = (2 * k - 1) * M_PI / (2 * n);
            double sigma = sh * std::sin(t), omega = ch * std::cos(t);
            double norm = sigma * sigma + omega * omega;
            double alpha = r * sigma / norm, beta = r * omega / norm;
            // Zeros lie on the imaginary axis. An odd order's middle term would have cos(t) = 0, a
            // zero at infinity, so the loop stops before it and only the real pole is added.
            double zero = r / std::cos(t);
            d = multiply(d, Poly{alpha * alpha + beta * beta, 2 * alpha, 1.0});
            q = multiply(q, Poly{zero * zero, 0.0, 1.0});
        }
        if (n % 2) d = multiply(d, Poly{r / sh, 1.0});
    }
    work = d;
    denominator = d;
    numerator = q;
}

void InverseChebyshevPrototype::computeNumerator() {
    // Scales the gain at zero frequency to 1, then pads the numerator to the denominator's length.
    const double scale = denominator[0] / numerator[0];
    for (double &c : numerator) c *= scale;
    numerator.resize(order + 1, 0.0);
}

std::vector<double> bilinearTransform(const std::vector<double> &p, double sampleTime) {
    const int n = int(p.size()) - 1;
    const Poly zMinus{-2 / sampleTime, 2 / sampleTime}; // (2/T)(z - 1)
    const Poly zPlus{1.0, 1.0};
    // Multiplying by (z + 1)^n turns each power s^i into (zMinus)^i (zPlus)^(n - i). With T = 1, s
    // + 1 becomes 2(z - 1) + (z + 1), or {-1, 3}.
    Poly out(n + 1, 0.0);
    for (int i = 0; i <= n; ++i)
        addScaled(out, multiply(power(zMinus, i), power(zPlus, n - i)), p[i]);
    return out;
}

const char *setDesignText(const std::vector<double> &numHighFirst,
                          const std::vector<double> &denHighFirst) {
    std::string text;
    for (double c : numHighFirst) text += formatDouble14(c);
    // Appended as a character because the string must carry the zero byte as data between the two
    // lists.
    text.push_back('\0');
    for (double c : denHighFirst) text += formatDouble14(c);
    designText.assign(text.begin(), text.end());
    designText.push_back('\0');
    return designText.data();
}

const char *designIirFilter(const IirFilterRequest &request) {
    std::unique_ptr<IirPrototype> proto = makePrototype(request.method);
    proto->method = request.method;
    proto->bandType = request.bandType;
    proto->decibels = request.decibels != 0;
    proto->epsilonGiven = request.epsilonGiven != 0;
    proto->orderGiven = request.orderGiven != 0;
    if (proto->orderGiven && request.order) proto->order = *request.order;
    proto->epsilon = request.epsilon ? *request.epsilon : 0;
    proto->ripple = request.ripple ? *request.ripple : 0;
    proto->attenuation = request.attenuation;
    proto->gain = request.gain;

    const double s = request.frequencyScale;
    const double t = request.sampleTime;
    // Frequencies in rad/s, pre-warped for the bilinear transform.
    auto frequency = [&](double f) {
        // Tangent warping cancels the frequency shift of the bilinear transform: 10 Hz at T = 0.01
        // becomes 64.98 rad/s instead of 62.83. A frequency whose arg is past pi/2, above the
        // Nyquist frequency, is left unwarped.
        if (request.discrete) {
            double arg = s * f * t / 2;
            if (arg <= M_PI / 2) f = (2 / t) * std::tan(arg) / s;
        }
        return s * f;
    };
    switch (request.bandType) {
    case IIR_HIGH_PASS:
        proto->wc = frequency(request.highCutoff);
        proto->wa = frequency(request.highCutoff - request.width);
        break;
    case IIR_BAND_PASS:
    case IIR_BAND_STOP:
        // The band transform doubles the order, so the prototype gets half of it. A request for 5
        // gives a prototype of order 2 and a final order of 4.
        proto->order /= 2;
        proto->w1 = frequency(request.lowCutoff);
        proto->w2 = frequency(request.highCutoff);
        proto->wa = frequency(request.bandType == IIR_BAND_PASS ? request.lowCutoff - request.width
                                                             : request.lowCutoff + request.width);
        break;
    default:
        proto->wc = frequency(request.lowCutoff);
        proto->wa = frequency(request.lowCutoff + request.width);
        break;
    }

    proto->normalizeSpec();
    proto->computeOrder();
    // Catches a given order that is too small, such as a band filter of order 1, which halves to
    // 0.
    if (proto->order < 1) proto->order = 1;
    if (request.order) *request.order = proto->order;
    proto->computePoles();
    proto->computeNumerator();
    proto->bandTransform();

    const bool chebyshev = request.method == IIR_CHEBYSHEV || request.method == IIR_INVERSE_CHEBYSHEV;
    if (request.ripple) *request.ripple = chebyshev ? std::fabs(proto->ripple) : -1;
    if (request.epsilon) *request.epsilon = chebyshev ? proto->epsilon : -1;

    const bool band = request.bandType == IIR_BAND_PASS || request.bandType == IIR_BAND_STOP;
    const int finalOrder = band ? 2 * proto->order : proto->order;
    Poly num = proto->numerator, den = proto->denominator;
    // Numerator and denominator must have the same length: bilinearTransform multiplies each by (z
    // + 1)^N with N from its own length, and the factors cancel only when N agrees.
    num.resize(finalOrder + 1, 0.0);
    den.resize(finalOrder + 1, 0.0);
    if (request.discrete) {
        num = bilinearTransform(num, t);
        den = bilinearTransform(den, t);
    }
    if (request.order) *request.order = finalOrder;
    return setDesignText(Poly(num.rbegin(), num.rend()), Poly(den.rbegin(), den.rend()));
}
