#include "tarnis32/displays/sample_extremes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using tn::displays::sampleExtremesInside;

namespace {

// Every length around the scan's four-wide steps, every start offset, and a
// sample that does not belong in every place: the extremes are taken from
// exactly [from, to), and one such sample anywhere refuses the lot.
TEST(SampleExtremesTest, EverySampleOfTheRangeCountsAndNoOther) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (unsigned from = 0; from < 3; ++from)
        for (unsigned length = 1; length <= 11; ++length) {
            const unsigned to = from + length;
            std::vector<double> v(to + 3, 5.0); // beyond the axis, outside the range
            for (unsigned n = from; n < to; ++n) v[n] = std::sin(n * 1.7) * 0.9;
            double low = 7, high = 7;
            ASSERT_TRUE(sampleExtremesInside(v.data(), from, to, -1, 1, &low, &high)) << from << " " << length;
            double l = v[from], h = v[from];
            for (unsigned n = from; n < to; ++n) l = std::min(l, v[n]), h = std::max(h, v[n]);
            EXPECT_EQ(low, l) << from << " " << length;
            EXPECT_EQ(high, h) << from << " " << length;
            for (unsigned at = from; at < to; ++at)
                for (double bad : {nan, inf, -inf, 1.0000001, -1.5}) {
                    std::vector<double> w = v;
                    w[at] = bad;
                    double wl = 7, wh = 7;
                    EXPECT_FALSE(sampleExtremesInside(w.data(), from, to, -1, 1, &wl, &wh))
                        << from << " " << length << " at " << at << " " << bad;
                    EXPECT_EQ(wl, 7);
                }
        }
}

TEST(SampleExtremesTest, TheAxisBoundsThemselvesLieInside) {
    const double v[] = {-1, 1, -1, 1, 0, -0.0, 1};
    double low = 0, high = 0;
    ASSERT_TRUE(sampleExtremesInside(v, 0, 7, -1, 1, &low, &high));
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, 1);
}

} // namespace
