#!/usr/bin/env python3
"""Writes the reference values the engine's random, transform and PRBS tests
compare against. Everything is computed here from first principles in plain
Python (no numpy): the generator from its defining recurrences, transforms
with a naive DFT. Run from this directory: python3 make_reference.py"""

import cmath
import math

M32 = 0xFFFFFFFF

# ---- Generator -------------------------------------------------------------

N, SHIFT, TWIST = 351, 175, 0xEABD75F5
UPPER, LOWER = 0xFFF80000, 0x0007FFFF


class Generator:
    def __init__(self, seed):
        x = seed & M32
        self.w = []
        for _ in range(N):
            x = (x * 29943829 - 1) & M32
            self.w.append(x)
        self.i = N

    def refill(self):
        w = self.w
        for i in range(N):
            y = (w[i] & UPPER) | (w[(i + 1) % N] & LOWER)
            w[i] = w[(i + SHIFT) % N] ^ (y >> 1) ^ (TWIST if y & 1 else 0)
        self.i = 0

    def next(self):
        if self.i >= N:
            self.refill()
        y = self.w[self.i]
        self.i += 1
        y ^= y >> 11
        y ^= ((y & 0xCABCA5) << 7) & M32
        y ^= ((y & (~0x54 & M32)) << 15) & M32
        y ^= y >> 17
        return y


def write_generator():
    with open("mt_outputs.txt", "w") as f:
        f.write("# seed index value: the first 720 outputs (two refills) after seeding\n")
        for seed in (0, 1, 4294967295):
            g = Generator(seed)
            for k in range(720):
                f.write("%d %d %d\n" % (seed, k, g.next()))


# ---- Transforms --------------------------------------------------------------

def lcg_values(count, state=[12345]):
    out = []
    for _ in range(count):
        state[0] = (state[0] * 1103515245 + 12345) % 2147483648
        out.append(round(state[0] / 2147483648.0 * 4 - 2, 6))
    return out


def dft(z, sign):
    n = len(z)
    return [sum(z[j] * cmath.exp(sign * 2j * math.pi * j * k / n) for j in range(n))
            for k in range(n)]


def write_transforms():
    with open("complex_fft.txt", "w") as f:
        f.write("# n sign, then n input pairs, then n output pairs (re im)\n")
        for n in (1, 2, 4, 8, 16, 64):
            for sign in (1, -1):
                vals = lcg_values(2 * n)
                z = [complex(vals[2 * k], vals[2 * k + 1]) for k in range(n)]
                x = dft(z, sign)
                f.write("%d %d\n" % (n, sign))
                f.write(" ".join("%.17g %.17g" % (c.real, c.imag) for c in z) + "\n")
                f.write(" ".join("%.17g %.17g" % (c.real, c.imag) for c in x) + "\n")
    with open("real_fft.txt", "w") as f:
        f.write("# n, then n samples, then the packed spectrum (X(0), X(n/2), re/im of X(1..n/2-1))\n")
        for n in (2, 4, 8, 16, 32, 256):
            x = lcg_values(n)
            X = dft([complex(v, 0) for v in x], 1)
            packed = [X[0].real, X[n // 2].real]
            for k in range(1, n // 2):
                packed += [X[k].real, X[k].imag]
            f.write("%d\n" % n)
            f.write(" ".join("%.17g" % v for v in x) + "\n")
            f.write(" ".join("%.17g" % v for v in packed) + "\n")
    with open("psd.txt", "w") as f:
        f.write("# n, then n samples, then N/2 + 1 values (N the next power of two)\n")
        for n in (1, 2, 3, 4, 5, 8, 13, 100):
            x = lcg_values(n)
            big = 1
            while big < n:
                big *= 2
            X = dft([complex(v, 0) for v in x] + [0j] * (big - n), 1)
            out = [2 * abs(X[k]) ** 2 / big ** 2 for k in range(big // 2)]
            out.append(abs(X[big // 2]) ** 2 / big ** 2 if big > 1 else 0.0)
            if big == 1:
                out = [abs(X[0]) ** 2]  # one sample: its power, nothing to double
            f.write("%d\n" % n)
            f.write(" ".join("%.17g" % v for v in x) + "\n")
            f.write(" ".join("%.17g" % v for v in out) + "\n")


# ---- Pseudo-random binary sequence ---------------------------------------------

TAPS = {3: 1, 5: 3, 7: 4, 9: 5, 10: 7, 11: 9, 12: 11, 13: 10, 14: 11, 15: 13, 16: 13}


def prbs(n, count):
    reg = [1] * 17
    k = TAPS.get(n, n - 1)
    out = []
    for _ in range(count):
        if n == 8:
            b = -(reg[2] * reg[3] * reg[5] * reg[8])
        else:
            b = -(reg[k] * reg[n])
        for i in range(n, 1, -1):
            reg[i] = reg[i - 1]
        reg[1] = b
        out.append(b)
    return out


def prbs_period(n):
    reg = [1] * 17
    start = tuple(reg[1:n + 1])
    k = TAPS.get(n, n - 1)
    for step in range(1, 1 << 17):
        b = -(reg[2] * reg[3] * reg[5] * reg[8]) if n == 8 else -(reg[k] * reg[n])
        for i in range(n, 1, -1):
            reg[i] = reg[i - 1]
        reg[1] = b
        if tuple(reg[1:n + 1]) == start:
            return step
    return 0


def write_prbs():
    with open("prbs.txt", "w") as f:
        f.write("# register length, period of the register from all ones, first 80 bits (+1/-1)\n")
        for n in range(3, 17):
            f.write("%d %d %s\n" % (n, prbs_period(n), " ".join("%d" % b for b in prbs(n, 80))))


write_generator()
write_transforms()
write_prbs()
