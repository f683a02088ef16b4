// The one-sample Kolmogorov-Smirnov statistic of drawn samples against a
// distribution function, and its critical value.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// sup |F(x) - empirical F(x)| over the samples.
inline double ksDistance(std::vector<double> samples, const std::function<double(double)> &cdf) {
    std::sort(samples.begin(), samples.end());
    double n = double(samples.size());
    double worst = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double f = cdf(samples[i]);
        worst = std::max({worst, std::fabs(f - double(i) / n), std::fabs(double(i + 1) / n - f)});
    }
    return worst;
}

// The distance that a correct sampler exceeds with probability 0.001.
inline double ksCritical(size_t n) {
    return 1.95 / std::sqrt(double(n));
}

} // namespace
