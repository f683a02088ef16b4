// Zeros of a real polynomial by the three-stage Jenkins-Traub method for
// real coefficients (ACM TOMS Algorithm 493).
#pragma once

namespace tessera {

// coefs: degree + 1 coefficients, highest power first, the first non-zero.
// Writes the zeros found into re and im (degree entries each) in the order
// found; entries of zeros not found are left as they were. Returns how
// many were found.
int rpoly(const double *coefs, int degree, double *re, double *im);

} // namespace tessera
