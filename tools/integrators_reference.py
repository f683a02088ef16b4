#!/usr/bin/env python3
"""Reference values of the Van der Pol oscillator for the integrator tests.

x' = y, y' = mu (1 - x^2) y - x with mu = 1, x(0) = 2, y(0) = 0, integrated
with the classic fourth-order Runge-Kutta method at a step of 1e-5 (its
error is far below the tests' tolerances). Writes "t x y" lines at every
0.5 from 0 to 2 to tests/data/integrators/van_der_pol.txt.
"""
import os

MU = 1.0
H = 1e-5


def f(x, y):
    return y, MU * (1.0 - x * x) * y - x


def rk4(x, y, h):
    k1x, k1y = f(x, y)
    k2x, k2y = f(x + 0.5 * h * k1x, y + 0.5 * h * k1y)
    k3x, k3y = f(x + 0.5 * h * k2x, y + 0.5 * h * k2y)
    k4x, k4y = f(x + h * k3x, y + h * k3y)
    return (x + h / 6.0 * (k1x + 2 * k2x + 2 * k3x + k4x),
            y + h / 6.0 * (k1y + 2 * k2y + 2 * k3y + k4y))


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "integrators",
                       "van_der_pol.txt")
    x, y = 2.0, 0.0
    steps_per_mark = int(round(0.5 / H))
    lines = ["# t x y (mu = 1, x(0) = 2, y(0) = 0; RK4 at h = 1e-5)",
             "%.1f %.15g %.15g" % (0.0, x, y)]
    for mark in range(1, 5):
        for _ in range(steps_per_mark):
            x, y = rk4(x, y, H)
        lines.append("%.1f %.15g %.15g" % (0.5 * mark, x, y))
    with open(out, "w") as f_out:
        f_out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
