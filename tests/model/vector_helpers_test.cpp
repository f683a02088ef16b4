/*
 * Checks the sizing of double and complex vectors and the search in an integer list. Sizing
 * returns 1 on success and 0 for a zero or impossible count; in the latter cases the count becomes
 * 0 but the storage stays with the vector. Each test therefore frees the values itself, whatever
 * the count says. Sizing a double vector also clears its first value, which sizing a complex
 * vector does not.
 */
#include "tarnis32/model/vector_helpers.h"

#include "tnuser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DoubleVecTest, SizingToZeroKeepsTheStorage) {
    DoubleVec v{};
    ASSERT_EQ(setDoubleVecSize(&v, 4), 1);
    double *storage = v.values;
    v.values[1] = 7;
    EXPECT_EQ(setDoubleVecSize(&v, 0), 0);
    EXPECT_EQ(v.count, 0);
    // The same pointer and the old 7 show that nothing was freed or cleared, so the storage can be
    // used again.
    EXPECT_EQ(v.values, storage);
    EXPECT_EQ(v.values[1], 7.0);
    gfree(v.values);
}

TEST(DoubleVecTest, SizingAnEmptyVectorGivesZeroedStorage) {
    DoubleVec v{};
    EXPECT_EQ(setDoubleVecSize(&v, 3), 1);
    EXPECT_EQ(v.count, 3);
    ASSERT_NE(v.values, nullptr);
    EXPECT_GE(gsize(v.values), 3 * 8);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(v.values[i], 0.0);
    gfree(v.values);
}

TEST(DoubleVecTest, ResizingKeepsValuesButClearsTheFirst) {
    DoubleVec v{};
    setDoubleVecSize(&v, 2);
    v.values[0] = 5;
    v.values[1] = 6;
    EXPECT_EQ(setDoubleVecSize(&v, 50), 1);
    EXPECT_EQ(v.count, 50);
    EXPECT_GE(gsize(v.values), 50 * 8);
    // Only entry 0 is reset; entry 1 survives the move to larger storage, and the added entries
    // are zero.
    EXPECT_EQ(v.values[0], 0.0);
    EXPECT_EQ(v.values[1], 6.0);
    EXPECT_EQ(v.values[49], 0.0);
    // Smaller again: the same storage.
    double *storage = v.values;
    v.values[0] = 1;
    // Shrinking keeps the storage, yet the 1 just stored in entry 0 is cleared again.
    EXPECT_EQ(setDoubleVecSize(&v, 10), 1);
    EXPECT_EQ(v.values, storage);
    EXPECT_EQ(v.values[0], 0.0);
    gfree(v.values);
}

TEST(DoubleVecTest, ImpossibleCountsLeaveTheVectorEmpty) {
    DoubleVec v{};
    setDoubleVecSize(&v, 2);
    double *storage = v.values;
    v.values[0] = 3;
    // At 8 bytes a value, 1 << 30 entries would need 2^33 bytes, more than a 32-bit size can hold.
    for (int n : {-1, 1 << 30}) {
        EXPECT_EQ(setDoubleVecSize(&v, n), 0) << n;
        EXPECT_EQ(v.count, 0);
        EXPECT_EQ(v.values, storage);
    }
    gfree(v.values);
}

TEST(ComplexVecTest, SizingUsesPairsAndClearsNothing) {
    ComplexVec v{};
    EXPECT_EQ(setComplexVecSize(&v, 2), 1);
    EXPECT_EQ(v.count, 2);
    EXPECT_GE(gsize(v.values), 2 * 16);
    v.values[0] = 1;  // real of entry 0
    v.values[1] = -1; // imaginary of entry 0
    v.values[3] = 4;  // imaginary of entry 1
    EXPECT_EQ(setComplexVecSize(&v, 40), 1);
    EXPECT_EQ(v.count, 40);
    EXPECT_GE(gsize(v.values), 40 * 16);
    EXPECT_EQ(v.values[0], 1.0);
    EXPECT_EQ(v.values[1], -1.0);
    EXPECT_EQ(v.values[3], 4.0);
    // Forty pairs are 80 doubles, so index 79 is the imaginary part of the last entry.
    EXPECT_EQ(v.values[79], 0.0);

    double *storage = v.values;
    EXPECT_EQ(setComplexVecSize(&v, 0), 0);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.values, storage);
    EXPECT_EQ(setComplexVecSize(&v, -3), 0);
    EXPECT_EQ(v.count, 0);
    gfree(v.values);
}

TEST(IntListTest, FindIntInList) {
    std::vector<int32_t> values{4, 9, -2, 9, 0};
    IntList list{int32_t(values.size()), int32_t(values.size()), values.data()};
    struct Case {
        int key, expected;
    };
    // The value 9 stands at indexes 1 and 3, and the first is returned. A missing key gives -1.
    for (Case k : {Case{4, 0}, Case{9, 1}, Case{0, 4}, Case{-2, 2}, Case{5, -1}})
        EXPECT_EQ(findIntInList(&list, k.key), k.expected) << k.key;

    // Only the first count values are looked at.
    list.count = 3;
    // The 0 is still in the array at index 4, but beyond the count of 3.
    EXPECT_EQ(findIntInList(&list, 0), -1);

    IntList empty{0, 0, nullptr};
    // With a count of 0 the null pointer must not be read.
    EXPECT_EQ(findIntInList(&empty, 0), -1);
}

} // namespace
