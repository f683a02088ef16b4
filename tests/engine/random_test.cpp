// The program's generator against reference outputs computed independently
// from its defining recurrences (tests/data/variates/make_reference.py).
#include "tarnis32/model/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// seed -> the first outputs after seeding.
std::map<uint32_t, std::vector<uint32_t>> loadReference() {
    std::map<uint32_t, std::vector<uint32_t>> reference;
    std::ifstream file(std::string(TN_TEST_DATA) + "/variates/mt_outputs.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        uint64_t seed, index, value;
        fields >> seed >> index >> value;
        auto &values = reference[uint32_t(seed)];
        // The index column must equal the number of values already stored for the seed, so each
        // seed's rows run 0, 1, 2 and so on without gaps or repeats.
        EXPECT_EQ(values.size(), index);
        values.push_back(uint32_t(value));
    }
    return reference;
}

TEST(RandomGenerator, FollowsTheReferenceSequenceAcrossRefills) {
    auto reference = loadReference();
    // A data file that can't be opened gives an empty map, because getline fails at once. This
    // count turns that into a failure instead of a loop that compares nothing.
    ASSERT_EQ(reference.size(), 3u);
    for (const auto &[seed, values] : reference) {
        ASSERT_GT(values.size(), 702u) << "the reference must cover two refills";
        mtSeed(seed);
        for (size_t k = 0; k < values.size(); ++k)
            ASSERT_EQ(mtRandom(), values[k]) << "seed " << seed << " output " << k;
    }
}

TEST(RandomGenerator, ReseedingRestartsTheSequence) {
    mtSeed(12345);
    std::vector<uint32_t> first;
    for (int k = 0; k < 400; ++k)
        first.push_back(mtRandom());
    mtSeed(99); // another sequence in between
    mtRandom();
    mtSeed(12345);
    for (int k = 0; k < 400; ++k)
        ASSERT_EQ(mtRandom(), first[size_t(k)]) << k;
}

TEST(RandomGenerator, DifferentSeedsGiveDifferentSequences) {
    mtSeed(1);
    uint32_t a = mtRandom();
    uint32_t b = mtRandom();
    mtSeed(2);
    // The && short-circuits, so seed 2's second output is drawn only when its first equals a. The
    // test fails only if both outputs match in order.
    EXPECT_FALSE(mtRandom() == a && mtRandom() == b);
}

} // namespace
