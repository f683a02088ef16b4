/*
 * Finds the real and complex zeros of a real polynomial one or two at a time, divides each find
 * out and goes on with the quotient until a closed formula can finish. rpoly checks its input and
 * hands it to a Solver, whose run method scales the coefficients, bounds the zeros from below and
 * builds the first K polynomial. fixedShift then refines K until an estimate settles and passes it
 * to quadIterate for a pair or realIterate for one real zero. These stages share the member
 * fields, so order matters: quadsd on p_ must precede calcsc, and calcsc must precede nextk and
 * newest. On success qp_ holds the quotient for the next round.
 */
#include "blocksets/tessera/rpoly.h"

#include <cmath>
#include <vector>

namespace tessera {
namespace {

constexpr double kBase = 2.0;
constexpr double kEta = 2.22e-16;
// This and kSmallest lie near the limits of float, far inside the range of double, so scaled
// values keep ample headroom.
constexpr double kInfinity = 3.4e38;
constexpr double kSmallest = 1.2e-38;
constexpr double kAre = kEta; // relative error of additions
constexpr double kMre = kEta; // relative error of multiplications
constexpr double kLo = kSmallest / kEta;

// Zeros of a z^2 + b1 z + c: the smaller (sr, si), the larger (lr, li).
void quad(double a, double b1, double c, double &sr, double &si, double &lr, double &li) {
    // With no square term the equation is linear, and its one zero goes into sr.
    if (a == 0) {
        sr = b1 != 0 ? -c / b1 : 0;
        lr = si = li = 0;
        return;
    }
    // One zero is the origin. Returning here also keeps the code below from dividing by a zero c.
    if (c == 0) {
        sr = si = li = 0;
        lr = -b1 / a;
        return;
    }
    // b is half the middle coefficient, so the discriminant is b*b - a*c. Both branches divide it
    // by the larger of b and c before taking roots, which avoids overflow from squaring; e keeps
    // the sign of the discriminant.
    double b = b1 / 2, d, e;
    if (std::fabs(b) < std::fabs(c)) {
        e = c < 0 ? -a : a;
        e = b * (b / std::fabs(c)) - e;
        d = std::sqrt(std::fabs(e)) * std::sqrt(std::fabs(c));
    } else {
        e = 1 - (a / b) * (c / b);
        d = std::sqrt(std::fabs(e)) * std::fabs(b);
    }
    if (e >= 0) {
        // d takes the sign opposite to b, so -b + d adds magnitudes and loses no digits. The
        // smaller zero then follows from the product c / a. For z^2 - 5z + 6, b is -2.5 and d is
        // 0.5, giving lr = 3 and sr = 6 / 3 = 2.
        if (b >= 0) d = -d;
        lr = (-b + d) / a;
        sr = lr != 0 ? (c / lr) / a : 0;
        si = li = 0;
        return;
    }
    // A negative discriminant gives a conjugate pair, with the positive imaginary part in si.
    sr = lr = -b / a;
    si = std::fabs(d / a);
    li = -si;
}

// Divides p (nn coefficients) by z^2 + u z + v: quotient q, remainder a, b.
void quadsd(int nn, double u, double v, const double *p, double *q, double &a, double &b) {
    // Needs nn of at least 2. Each new coefficient depends on the two before it, which a and b
    // carry along. At the end the remainder is b (z + u) + a, the quotient fills the first nn - 2
    // entries of q, and the last two entries repeat b and a.
    b = p[0];
    q[0] = b;
    a = p[1] - u * b;
    q[1] = a;
    for (int i = 2; i < nn; ++i) {
        double c = p[i] - u * a - v * b;
        q[i] = c;
        b = a;
        a = c;
    }
}

// Serves one run only, since p_ is a private copy that run overwrites with each quotient. The
// vectors keep their full size; after a division only the first n_ or nn_ entries count.
class Solver {
public:
    Solver(const double *coefs, int degree)
        : degree_(degree), p_(coefs, coefs + degree + 1), qp_(size_t(degree) + 1), k_(size_t(degree) + 1),
          qk_(size_t(degree) + 1), svk_(size_t(degree) + 1) {}

    int run(double *re, double *im);

private:
    int degree_;
    // n_ is the degree still to be solved and nn_ its number of coefficients, n_ + 1.
    int n_ = 0, nn_ = 0;
    std::vector<double> p_, qp_, k_, qk_, svk_;
    // u_ and v_ define the trial quadratic z^2 + u_ z + v_. Dividing the polynomial by it leaves
    // a_ and b_; dividing K by it leaves c_ and d_.
    double sr_ = 0, si_ = 0, u_ = 0, v_ = 0, a_ = 0, b_ = 0, c_ = 0, d_ = 0;
    // Scalars that calcsc prepares for nextk and newest. nextk may divide a3_ and a7_ in place, so
    // calcsc must run again before newest reads them.
    double a1_ = 0, a3_ = 0, a7_ = 0, e_ = 0, f_ = 0, g_ = 0, h_ = 0;
    double szr_ = 0, szi_ = 0, lzr_ = 0, lzi_ = 0;

    int fixedShift(int l2);
    int quadIterate(double uu, double vv);
    int realIterate(double &sss, int &iflag);
    int calcsc();
    void nextk(int type);
    void newest(int type, double &uu, double &vv);
};

// Returns the number of zeros written. The next free slot is degree_ - n_, which advances as the
// degree falls.
int Solver::run(double *re, double *im) {
    const double cosr = std::cos(94 * 0.017453293), sinr = std::sin(94 * 0.017453293);
    // The starting direction is -45 degrees, so the first attempt, turned by 94, points at 49
    // degrees.
    double xx = 0.70710678, yy = -xx;
    int found = 0;
    n_ = degree_;
    // Zeros at the origin first.
    while (n_ > 0 && p_[size_t(n_)] == 0) {
        // A zero last coefficient means a factor z, and dropping it divides by z. The loop ends at
        // the latest with n_ = 0.
        re[degree_ - n_] = im[degree_ - n_] = 0;
        ++found;
        --n_;
    }
    for (;;) {
        nn_ = n_ + 1;
        if (n_ < 1) return found;
        double *p = p_.data();
        if (n_ == 1) {
            re[degree_ - 1] = -p[1] / p[0];
            im[degree_ - 1] = 0;
            return found + 1;
        }
        if (n_ == 2) {
            quad(p[0], p[1], p[2], re[degree_ - 2], im[degree_ - 2], re[degree_ - 1], im[degree_ - 1]);
            return found + 2;
        }
        // Scaled by a power of the base when the coefficients are very large
        // or very small.
        double max = 0, min = kInfinity;
        for (int i = 0; i < nn_; ++i) {
            double x = std::fabs(p[i]);
            if (x > max) max = x;
            if (x != 0 && x < min) min = x;
        }
        // Coefficients 1 to 100 give sc of about 5.4e-23; as max is not below 10 they are scaled,
        // with l = -73. A power of two changes only exponents, so barring underflow no digits are
        // lost, and the zeros do not move.
        double sc = kLo / min;
        if (!((sc > 1 && kInfinity / sc < max) || (sc <= 1 && max < 10))) {
            if (sc == 0) sc = kSmallest;
            int l = int(std::log(sc) / std::log(kBase) + 0.5);
            double factor = std::pow(kBase, double(l));
            if (factor != 1)
                for (int i = 0; i < nn_; ++i)
                    p[i] *= factor;
        }
        // A lower bound on the zeros' moduli (Cauchy), by Newton's method.
        std::vector<double> pt(static_cast<size_t>(nn_));
        for (int i = 0; i < nn_; ++i)
            pt[size_t(i)] = std::fabs(p[i]);
        // With absolute coefficients and a negated last one, this polynomial has a single positive
        // zero, and no zero of p is smaller in modulus.
        pt[size_t(n_)] = -pt[size_t(n_)];
        // Starts from the geometric mean of the zeros' moduli, or from the Newton step taken at
        // the origin when that is smaller.
        double x = std::exp((std::log(-pt[size_t(n_)]) - std::log(pt[0])) / n_);
        if (pt[size_t(n_ - 1)] != 0) {
            double xm = -pt[size_t(n_)] / pt[size_t(n_ - 1)];
            if (xm < x) x = xm;
        }
        for (;;) {
            // Cuts x by tens while the value at a tenth of it is still positive, which leaves x
            // within a factor of ten of the wanted zero.
            double xm = x * 0.1, ff = pt[0];
            for (int i = 1; i < nn_; ++i)
                ff = ff * xm + pt[size_t(i)];
            if (ff <= 0) break;
            x = xm;
        }
        double dx = x;
        // Half a percent is enough, because the result only sets the radius of the shifts.
        while (std::fabs(dx / x) > 0.005) {
            double ff = pt[0], df = ff;
            for (int i = 1; i < n_; ++i) {
                ff = ff * x + pt[size_t(i)];
                df = df * x + ff;
            }
            ff = ff * x + pt[size_t(n_)];
            dx = ff / df;
            x -= dx;
        }
        double bnd = x;
        // The scaled derivative is the first K polynomial; five steps
        // without a shift.
        double *k = k_.data();
        for (int i = 0; i < n_; ++i)
            k[i] = double(n_ - i) * p[i] / n_;
        double aa = p[n_], bb = p[n_ - 1];
        bool zerok = k[n_ - 1] == 0;
        // Each step adds the multiple of K that cancels the constant term of p, then divides by z.
        // If K's own constant term is negligible, K is divided by z alone, which avoids dividing
        // by cc. The inner loops run downwards because k[j] needs the old k[j - 1].
        for (int jj = 0; jj < 5; ++jj) {
            double cc = k[n_ - 1];
            if (!zerok) {
                double t = -aa / cc;
                for (int j = n_ - 1; j >= 1; --j)
                    k[j] = t * k[j - 1] + p[j];
                k[0] = p[0];
                zerok = std::fabs(k[n_ - 1]) <= std::fabs(bb) * kEta * 10;
            } else {
                for (int j = n_ - 1; j >= 1; --j)
                    k[j] = k[j - 1];
                k[0] = 0;
                zerok = k[n_ - 1] == 0;
            }
        }
        // fixedShift overwrites k_, so every failed attempt restarts from this copy.
        std::vector<double> saved(k_.begin(), k_.begin() + n_);
        int nz = 0;
        for (int cnt = 1; cnt <= 20; ++cnt) {
            // The shift rotates by 94 degrees each attempt.
            double xxx = cosr * xx - sinr * yy;
            yy = sinr * xx + cosr * yy;
            xx = xxx;
            sr_ = bnd * xx;
            si_ = bnd * yy;
            // The quadratic whose zeros are the shift and its conjugate, both on the circle of
            // radius bnd.
            u_ = -2 * sr_;
            v_ = bnd * bnd;
            // Later attempts get more steps: 20, then 40, up to 400 on the twentieth.
            nz = fixedShift(20 * cnt);
            if (nz != 0) break;
            for (int i = 0; i < n_; ++i)
                k_[size_t(i)] = saved[size_t(i)];
        }
        if (nz == 0) return found; // gave up
        int j = degree_ - n_;
        re[j] = szr_;
        im[j] = szi_;
        if (nz != 1) {
            re[j + 1] = lzr_;
            im[j + 1] = lzi_;
        }
        found += nz;
        // Removes the found factor. After a pair from degree 5, nn_ goes from 6 to 4 and n_
        // becomes 3, and the first four entries of qp_ are the new polynomial.
        nn_ -= nz;
        n_ = nn_ - 1;
        for (int i = 0; i < nn_; ++i)
            p_[size_t(i)] = qp_[size_t(i)];
    }
}

// Runs up to l2 steps with u_ and v_ held still, watching two estimates: vi for a quadratic factor
// and ss for a real zero. Returns how many zeros were found, 0 if none settled.
int Solver::fixedShift(int l2) {
    double betav = 0.25, betas = 0.25, oss = sr_, ovv = v_, otv = 0, ots = 0;
    double ui = 0, vi = 0, s = 0;
    quadsd(nn_, u_, v_, p_.data(), qp_.data(), a_, b_);
    int type = calcsc();
    for (int j = 1; j <= l2; ++j) {
        nextk(type);
        type = calcsc();
        newest(type, ui, vi);
        double vv = vi;
        double ss = k_[size_t(n_ - 1)] != 0 ? -p_[size_t(n_)] / k_[size_t(n_ - 1)] : 0;
        // A ratio of 1 means no convergence, so the first step and type 3 cannot pass the test.
        double tv = 1, ts = 1;
        if (j != 1 && type != 3) {
            if (vv != 0) tv = std::fabs((vv - ovv) / vv);
            if (ss != 0) ts = std::fabs((ss - oss) / ss);
            // Two falling relative changes in a row are multiplied and compared with the
            // threshold: 0.5 followed by 0.3 gives 0.15, which passes 0.25.
            double tvv = tv < otv ? tv * otv : 1;
            double tss = ts < ots ? ts * ots : 1;
            bool vpass = tvv < betav, spass = tss < betas;
            if (spass || vpass) {
                // Converging: the variable-shift stages from here.
                double svu = u_, svv = v_;
                for (int i = 0; i < n_; ++i)
                    svk_[size_t(i)] = k_[size_t(i)];
                s = ss;
                bool vtry = false, stry = false;
                // The linear stage goes first only if its estimate alone passed or is converging
                // faster.
                enum { Quadratic, Linear, Restore, Done } next =
                    spass && (!vpass || tss < tvv) ? Linear : Quadratic;
                while (next != Done) {
                    if (next == Quadratic) {
                        int nz = quadIterate(ui, vi);
                        if (nz > 0) return nz;
                        vtry = true;
                        // Each failure makes the threshold four times stricter, so the same weak
                        // convergence does not trigger another try at once.
                        betav *= 0.25;
                        // The linear stage follows only if its test passed and it has not run yet;
                        // it then needs the saved K.
                        if (stry || !spass) {
                            next = Restore;
                            continue;
                        }
                        for (int i = 0; i < n_; ++i)
                            k_[size_t(i)] = svk_[size_t(i)];
                        next = Linear;
                    } else if (next == Linear) {
                        int iflag = 0;
                        int nz = realIterate(s, iflag);
                        if (nz > 0) return nz;
                        stry = true;
                        betas *= 0.25;
                        if (iflag != 0) {
                            // A cluster near the real axis: a quadratic.
                            ui = -(s + s);
                            vi = s * s;
                            next = Quadratic;
                            continue;
                        }
                        next = Restore;
                    } else {
                        u_ = svu;
                        v_ = svv;
                        for (int i = 0; i < n_; ++i)
                            k_[size_t(i)] = svk_[size_t(i)];
                        // A quadratic estimate that passed but was never tried gets its turn
                        // before the fixed shift resumes.
                        if (vpass && !vtry) {
                            next = Quadratic;
                            continue;
                        }
                        // The iterations overwrote qp_, a_, b_ and the calcsc scalars, so they are
                        // rebuilt for the restored u_ and v_.
                        quadsd(nn_, u_, v_, p_.data(), qp_.data(), a_, b_);
                        type = calcsc();
                        next = Done;
                    }
                }
            }
        }
        ovv = vv;
        oss = ss;
        otv = tv;
        ots = ts;
    }
    return 0;
}

// Refines the quadratic from uu and vv, moving the shift at each step. Returns 2 with the pair in
// szr_ to lzi_ and the quotient in qp_, or 0 when it gives up.
int Solver::quadIterate(double uu, double vv) {
    bool tried = false;
    double omp = 0, relstp = 0, ui = 0, vi = 0;
    u_ = uu;
    v_ = vv;
    for (int j = 0;;) {
        quad(1.0, u_, v_, szr_, szi_, lzr_, lzi_);
        // Zeros of unequal modulus: not a pair this iteration finds.
        if (std::fabs(std::fabs(szr_) - std::fabs(lzr_)) > 0.01 * std::fabs(lzr_)) return 0;
        quadsd(nn_, u_, v_, p_.data(), qp_.data(), a_, b_);
        // Bounds the modulus of the polynomial at the trial zero, taken from the division
        // remainder.
        double mp = std::fabs(a_ - szr_ * b_) + std::fabs(szi_ * b_);
        double zm = std::sqrt(std::fabs(v_));
        // ee estimates the rounding error of that evaluation. A value within 20 times this error
        // cannot be told from zero, so the pair is accepted.
        double ee = 2 * std::fabs(qp_[0]), t = -szr_ * b_;
        for (int i = 1; i < n_; ++i)
            ee = ee * zm + std::fabs(qp_[size_t(i)]);
        ee = ee * zm + std::fabs(a_ + t);
        ee = (5 * kMre + 4 * kAre) * ee - (5 * kMre + 2 * kAre) * (std::fabs(a_ + t) + std::fabs(b_)) * zm +
             2 * kAre * std::fabs(t);
        if (mp <= 20 * ee) return 2;
        if (++j > 20) return 0;
        if (j >= 2 && !(relstp > 0.01 || mp < omp || tried)) {
            // Stalled: a cluster of zeros; a small step and five more K
            // polynomials.
            if (relstp < kEta) relstp = kEta;
            // The square root enlarges the step: a relative change of 0.0001 becomes 0.01, so u_
            // shrinks and v_ grows by one percent. The tried flag allows this only once per call,
            // and j starts again.
            relstp = std::sqrt(relstp);
            u_ -= u_ * relstp;
            v_ += v_ * relstp;
            quadsd(nn_, u_, v_, p_.data(), qp_.data(), a_, b_);
            for (int i = 0; i < 5; ++i)
                nextk(calcsc());
            tried = true;
            j = 0;
        }
        omp = mp;
        nextk(calcsc());
        // nextk has just changed K, so the scalars must be computed afresh for newest.
        int type = calcsc();
        newest(type, ui, vi);
        // Zero is how newest reports no estimate, and it would also be the divisor in the next
        // line.
        if (vi == 0) return 0;
        relstp = std::fabs((vi - v_) / vi);
        u_ = ui;
        v_ = vi;
    }
}

// Refines one real zero from sss. Returns 1 with the zero in szr_, or 0; iflag = 1 then asks the
// caller to try a quadratic around the updated sss.
int Solver::realIterate(double &sss, int &iflag) {
    double s = sss, omp = 0, t = 0;
    iflag = 0;
    double *p = p_.data(), *qp = qp_.data(), *k = k_.data(), *qk = qk_.data();
    for (int j = 0;;) {
        // Horner's scheme gives the value at s in pv and leaves the quotient by z - s in qp.
        double pv = p[0];
        qp[0] = pv;
        for (int i = 1; i < nn_; ++i) {
            pv = pv * s + p[i];
            qp[i] = pv;
        }
        double mp = std::fabs(pv), ms = std::fabs(s);
        double ee = (kMre / (kAre + kMre)) * std::fabs(qp[0]);
        for (int i = 1; i < nn_; ++i)
            ee = ee * ms + std::fabs(qp[i]);
        if (mp <= 20 * ((kAre + kMre) * ee - kMre * mp)) {
            szr_ = s;
            szi_ = 0;
            return 1;
        }
        if (++j > 10) return 0;
        // A tiny step while the value grows points to two zeros close together, which a linear
        // iteration cannot separate.
        if (j >= 2 && std::fabs(t) <= 0.001 * std::fabs(s - t) && mp > omp) {
            iflag = 1;
            sss = s;
            return 0;
        }
        omp = mp;
        double kv = k[0];
        qk[0] = kv;
        for (int i = 1; i < n_; ++i) {
            kv = kv * s + k[i];
            qk[i] = kv;
        }
        // K is practically zero at s, so the next K is formed without dividing by kv.
        if (std::fabs(kv) <= std::fabs(k[n_ - 1]) * 10 * kEta) {
            k[0] = 0;
            for (int i = 1; i < n_; ++i)
                k[i] = qk[i - 1];
        } else {
            double tt = -pv / kv;
            k[0] = qp[0];
            for (int i = 1; i < n_; ++i)
                k[i] = tt * qk[i - 1] + qp[i];
        }
        kv = k[0];
        for (int i = 1; i < n_; ++i)
            kv = kv * s + k[i];
        // The correction is -p(s) / K(s), or none when K(s) is negligible.
        t = std::fabs(kv) > std::fabs(k[n_ - 1]) * 10 * kEta ? -pv / kv : 0;
        s += t;
    }
}

// Divides K by the quadratic and picks the formulas for nextk and newest. Type 3 means the
// remainder is negligible. Otherwise the larger of c_ and d_ becomes the divisor, which cannot be
// zero because two zeros would have given type 3.
int Solver::calcsc() {
    quadsd(n_, u_, v_, k_.data(), qk_.data(), c_, d_);
    if (std::fabs(c_) <= std::fabs(k_[size_t(n_ - 1)]) * 100 * kEta &&
        std::fabs(d_) <= std::fabs(k_[size_t(n_ - 2)]) * 100 * kEta)
        return 3;
    if (std::fabs(d_) >= std::fabs(c_)) {
        e_ = a_ / d_;
        f_ = c_ / d_;
        g_ = u_ * b_;
        h_ = v_ * b_;
        a3_ = (a_ + g_) * e_ + h_ * (b_ / d_);
        a1_ = b_ * f_ - a_;
        a7_ = (f_ + u_) * a_ + h_;
        return 2;
    }
    e_ = a_ / c_;
    f_ = d_ / c_;
    g_ = u_ * e_;
    h_ = v_ * b_;
    a3_ = a_ * e_ + (h_ / c_ + g_) * b_;
    a1_ = b_ - a_ * (d_ / c_);
    a7_ = a_ + g_ * d_ + h_ * f_;
    return 1;
}

// Builds the next K from the quotients qk_ and qp_. Type 3 just moves qk_ down two places behind
// two zeros.
void Solver::nextk(int type) {
    double *k = k_.data(), *qk = qk_.data(), *qp = qp_.data();
    if (type == 3) {
        k[0] = k[1] = 0;
        for (int i = 2; i < n_; ++i)
            k[i] = qk[i - 2];
        return;
    }
    double temp = type == 1 ? b_ : a_;
    // With a1_ nearly zero the scaled formula would divide by it, so the unscaled one is used and
    // K's leading coefficient becomes 0.
    if (std::fabs(a1_) <= std::fabs(temp) * kEta * 10) {
        k[0] = 0;
        k[1] = -a7_ * qp[0];
        for (int i = 2; i < n_; ++i)
            k[i] = a3_ * qk[i - 2] - a7_ * qp[i - 1];
        return;
    }
    a7_ /= a1_;
    a3_ /= a1_;
    k[0] = qp[0];
    k[1] = qp[1] - a7_ * qp[0];
    for (int i = 2; i < n_; ++i)
        k[i] = a3_ * qk[i - 2] - a7_ * qp[i - 1] + qp[i];
}

// Estimates a better u and v from K and the calcsc scalars without changing any field. Both
// results are 0 when no estimate can be formed: for type 3 or a zero denominator.
void Solver::newest(int type, double &uu, double &vv) {
    if (type == 3) {
        uu = vv = 0;
        return;
    }
    double a4, a5;
    if (type == 2) {
        a4 = (a_ + g_) * f_ + h_;
        a5 = (f_ + u_) * c_ + v_ * d_;
    } else {
        a4 = a_ + u_ * b_ + h_ * f_;
        a5 = c_ + (u_ + v_ * f_) * d_;
    }
    const double *p = p_.data(), *k = k_.data();
    double b1 = -k[n_ - 1] / p[n_];
    double b2 = -(k[n_ - 2] + b1 * p[n_ - 1]) / p[n_];
    double c1 = v_ * b2 * a1_, c2 = b1 * a7_, c3 = b1 * b1 * a3_, c4 = c1 - c2 - c3;
    double temp = a5 + b1 * a4 - c4;
    if (temp == 0) {
        uu = vv = 0;
        return;
    }
    uu = u_ - (u_ * (c3 + c2) + v_ * (b1 * a1_ + b2 * a7_)) / temp;
    vv = v_ * (1 + c4 / temp);
}

} // namespace

int rpoly(const double *coefs, int degree, double *re, double *im) {
    // The leading coefficient is a divisor later on, so a zero there is refused. These early
    // returns leave re and im untouched.
    if (!coefs || degree < 1 || coefs[0] == 0) return 0;
    Solver solver(coefs, degree);
    return solver.run(re, im);
}

} // namespace tessera
