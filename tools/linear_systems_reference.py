#!/usr/bin/python3
"""Reference data of the linear-system numerics, computed with SciPy.

Run it (python3-scipy installed) to remake the fixtures in tests/data/linear/;
the test suite reads the committed files and needs no SciPy.

iir_designs.txt: one design a line,
  method band low high width attenuation ripple order scale T | num | den
with the method (0 Butterworth, 1 Bessel, 2 Chebyshev, 3 inverse Chebyshev),
the band (0 low, 1 high, 2 band pass, 3 band stop), the attenuation and
ripple in dB, the order as given (band pass and band stop: the final order),
the frequency scale (1 rad/s, 2 pi Hz) and T (0: analog). The coefficients
run from the highest power down, divided by the denominator's first one.
The prototypes (buttap, besselap "phase", cheb1ap, cheb2ap) are mapped to
our conventions here: the inverse Chebyshev prototype has its pass band at
1 and its stop band at the selectivity ratio.

fir_designs.txt: one design a line,
  kind length | start end weight gain (a band each, cycles per sample) | error
with the kind (0 filter, 1 differentiator, 2 Hilbert transform) and the
largest weighted error of remez's filter on a dense grid of each band, in
our conventions: W(A - D) with A the amplitude |H|; the differentiator has
D = 2 g f and W = 1/(2 pi f), the Hilbert transform D = W = 1.
state_space.txt: one system a line,
  num | den | T | A | B | C | D | Phi | Gamma | step | ramp | tustin | euler
with the transfer function num/den (highest power first), the sample time
T, the controllable canonical form of the transfer-function block (x1 the
lowest state, the gain in B; tf2ss mapped by reversing the states and
moving the leading numerator coefficient into B; ss2tf checks it), Phi and
Gamma of cont2discrete "zoh", the step response at t = kT (lsim), the
response to the sampled ramp u = kT held between samples (dlsim of the zoh
system), and the step responses of the Tustin ("bilinear") and backward
Euler ("backward_diff") systems, k = 0..10. Matrices are row by row.
"""
import math
import os

import numpy as np
from scipy import signal

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "linear")


def iir_design(method, band, low, high, width, att, ripple, order, scale, T):
    def warp(f):
        if T > 0:
            arg = scale * f * T / 2
            if arg <= math.pi / 2:
                f = (2 / T) * math.tan(arg) / scale
        return scale * f

    n = order
    if band == 0:
        wc, wa = warp(low), warp(low + width)
        r = wa / wc
    elif band == 1:
        wc, wa = warp(high), warp(high - width)
        r = wc / wa
    else:
        n //= 2
        w1, w2 = warp(low), warp(high)
        wa = warp(low - width) if band == 2 else warp(low + width)
        r = w1 / wa if band == 2 else wa / w1
    if method == 0:
        z, p, k = signal.buttap(n)
    elif method == 1:
        z, p, k = signal.besselap(n, norm="phase")
    elif method == 2:
        z, p, k = signal.cheb1ap(n, ripple)
    else:
        z, p, k = signal.cheb2ap(n, att)
    b, a = signal.zpk2tf(z, p, k)
    b, a = np.real(b), np.real(a)
    if method == 3:
        b, a = signal.lp2lp(b, a, r)
    if band == 0:
        b, a = signal.lp2lp(b, a, wc)
    elif band == 1:
        b, a = signal.lp2hp(b, a, wc)
    elif band == 2:
        b, a = signal.lp2bp(b, a, math.sqrt(w1 * w2), w2 - w1)
    else:
        b, a = signal.lp2bs(b, a, math.sqrt(w1 * w2), w2 - w1)
    if T > 0:
        b, a = signal.bilinear(b, a, fs=1.0 / T)
    b = np.concatenate([np.zeros(len(a) - len(b)), b])
    return b / a[0], a / a[0]


IIR_CASES = [
    # method band low high width att ripple order scale T
    (0, 0, 1.0, 0, 1.0, 20, 0, 4, 1, 0),
    (0, 0, 1.0, 0, 1.0, 20, 0, 5, 1, 0),
    (0, 1, 0, 2.0, 1.0, 20, 0, 3, 1, 0),
    (0, 2, 1.0, 3.0, 0.5, 20, 0, 4, 1, 0),
    (0, 3, 1.0, 3.0, 0.5, 20, 0, 6, 1, 0),
    (0, 0, 10.0, 0, 5.0, 20, 0, 3, 2 * math.pi, 0.01),
    (0, 2, 5.0, 15.0, 2.0, 20, 0, 4, 2 * math.pi, 0.01),
    (1, 0, 1.0, 0, 1.0, 20, 0, 2, 1, 0),
    (1, 0, 2.0, 0, 1.0, 20, 0, 5, 1, 0),
    (1, 1, 0, 2.0, 1.0, 20, 0, 4, 1, 0),
    (1, 3, 1.0, 2.0, 0.2, 20, 0, 4, 1, 0),
    (2, 0, 1.0, 0, 1.0, 40, 1.0, 4, 1, 0),
    (2, 0, 1.0, 0, 1.0, 40, 0.5, 5, 1, 0),
    (2, 1, 0, 3.0, 1.0, 40, 2.0, 3, 1, 0),
    (2, 2, 1.0, 3.0, 0.5, 40, 1.0, 6, 1, 0),
    (2, 3, 1.0, 3.0, 0.5, 40, 1.0, 4, 1, 0.1),
    (3, 0, 1.0, 0, 1.0, 40, 1.0, 4, 1, 0),
    (3, 0, 1.0, 0, 0.5, 30, 1.0, 5, 1, 0),
    (3, 1, 0, 3.0, 1.0, 40, 1.0, 3, 1, 0),
    (3, 2, 2.0, 4.0, 0.5, 40, 1.0, 4, 1, 0),
    (3, 2, 2.0, 4.0, 0.5, 40, 1.0, 6, 1, 0),
    (3, 3, 2.0, 4.0, 0.5, 40, 1.0, 6, 1, 0),
    (3, 3, 2.0, 4.0, 0.5, 40, 1.0, 4, 1, 0.05),
    (3, 0, 3.0, 0, 2.0, 40, 1.0, 5, 2 * math.pi, 0.02),
]


def write_iir():
    lines = [l for l in __doc__.splitlines() if l.startswith("  method")]
    lines = ["# " + lines[0].strip()]
    for case in IIR_CASES:
        b, a = iir_design(*case)
        lines.append(" ".join("%.17g" % v for v in case) + " | " +
                     " ".join("%.17g" % v for v in b) + " | " +
                     " ".join("%.17g" % v for v in a))
    with open(os.path.join(OUT, "iir_designs.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


FIR_CASES = [
    # kind length bands
    (0, 31, [(0.0, 0.1, 1, 0), (0.15, 0.3, 1, 1), (0.35, 0.5, 1, 0)]),
    (0, 32, [(0.0, 0.1, 1, 0), (0.15, 0.3, 2, 1), (0.35, 0.45, 1, 0)]),
    (0, 24, [(0.0, 0.2, 1, 1), (0.25, 0.5, 10, 0)]),
    (0, 51, [(0.0, 0.05, 1, 1), (0.1, 0.2, 1, 0), (0.25, 0.3, 1, 1), (0.35, 0.5, 1, 0)]),
    (1, 21, [(0.0, 0.4, 1, 1)]),
    (1, 20, [(0.0, 0.5, 1, 0.5)]),
    (2, 31, [(0.05, 0.45, 1, 1)]),
    (2, 30, [(0.05, 0.5, 1, 1)]),
]


def fir_error(kind, h, bands):
    worst = 0.0
    for start, end, weight, gain in bands:
        f = np.linspace(max(start, 1e-3), min(end, 0.4999), 4000)
        _, H = signal.freqz(h, worN=2 * np.pi * f)
        amp = np.abs(H)
        if kind == 0:
            e = weight * (amp - gain)
        elif kind == 1:
            e = (amp - 2 * gain * f) / (2 * np.pi * f)
        else:
            e = amp - 1
        worst = max(worst, float(np.max(np.abs(e))))
    return worst


def write_fir():
    lines = ["# kind length | start end weight gain ... | largest weighted error"]
    for kind, length, bands in FIR_CASES:
        edges = [v for b in bands for v in b[:2]]
        if kind == 0:
            h = signal.remez(length, edges, [b[3] for b in bands], weight=[b[2] for b in bands],
                             fs=1.0)
        elif kind == 1:
            # remez weighs a differentiator by 1/f and asks for the slope.
            h = signal.remez(length, edges, [2 * bands[0][3]], weight=[1 / (2 * np.pi)],
                             type="differentiator", fs=1.0)
        else:
            h = signal.remez(length, edges, [1], type="hilbert", fs=1.0)
        lines.append("%d %d | %s | %.17g" % (
            kind, length, " ".join("%.17g" % v for b in bands for v in b), fir_error(kind, h, bands)))
    with open(os.path.join(OUT, "fir_designs.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


SS_CASES = [
    # num, den, T
    ([1], [1, 1], 0.1),
    ([2, 0], [1, 1], 0.1),
    ([1], [1, 2, 1], 0.05),
    ([3, 1], [2, 3, 4], 0.2),
    ([1, 0, 4], [1, 2, 3, 1], 0.1),
    ([0.5, 1, 2, 1], [1, 4, 6, 4, 1], 0.05),
    ([1, 0, 0, 0, 2], [1, 3, 5, 3, 2], 0.02),
]


def canonical(num, den):
    a, b, c, d = signal.tf2ss(num, den)
    n = a.shape[0]
    j = np.eye(n)[::-1]
    lead = float(np.trim_zeros(np.asarray(num, float), "f")[0]) / den[0] if n else 1.0
    A = j @ a @ j
    B = j @ b * lead
    C = c @ j / lead
    num2, den2 = signal.ss2tf(A, B, C, d)
    nn = np.trim_zeros(np.asarray(num, float) / den[0], "f")
    full = np.concatenate([np.zeros(len(num2[0]) - len(nn)), nn])
    assert np.allclose(num2[0], full, atol=1e-9), (num2, nn)
    assert np.allclose(den2, np.asarray(den, float) / den[0], atol=1e-9)
    return A, B, C, d


def flat(m):
    return " ".join("%.17g" % v for v in np.asarray(m, float).ravel())


def write_state_space():
    lines = ["# num | den | T | A | B | C | D | Phi | Gamma | step | ramp | tustin | euler"]
    k = np.arange(11)
    for num, den, T in SS_CASES:
        A, B, C, D = canonical(num, den)
        phi, gamma, _, _, _ = signal.cont2discrete((A, B, C, D), T, method="zoh")
        t = k * T
        _, step, _ = signal.lsim((A, B, C, D), np.ones_like(t), t)
        _, ramp, _ = signal.dlsim((phi, gamma, C, D, T), t)
        responses = []
        for method in ("bilinear", "backward_diff"):
            sys = signal.cont2discrete((A, B, C, D), T, method=method)
            _, y, _ = signal.dlsim(sys, np.ones_like(t))
            responses.append(y)
        lines.append(" | ".join([flat(num), flat(den), "%.17g" % T, flat(A), flat(B), flat(C),
                                 flat(D), flat(phi), flat(gamma), flat(step), flat(ramp),
                                 flat(responses[0]), flat(responses[1])]))
    with open(os.path.join(OUT, "state_space.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    write_iir()
    write_fir()
    write_state_space()


if __name__ == "__main__":
    main()
