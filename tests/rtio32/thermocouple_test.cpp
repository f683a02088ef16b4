#include <gtest/gtest.h>

#include "rtio32/thermocouple.h"

enum { B, E, J, K, R, S, T };

TEST(Thermocouple, KnownCasesOfTheTables) {
    // 25 °C at the cold-junction sensor adds K's 1000.25 µV.
    EXPECT_NEAR(linearizeThermocouple(0.0f, 0.6f, K), 24.245f, 0.001f);
    // 21846 µV is still J's second row; above the last row gives 0.
    EXPECT_NEAR(thermocoupleTemperature(21846.0f, J), 400.0f, 1.5f);
    EXPECT_EQ(thermocoupleTemperature(43100.5f, J), 0.0f);
    EXPECT_EQ(linearizeThermocouple(0.01f, 0.6f, 7), 0.0f);
    EXPECT_EQ(linearizeThermocouple(0.01f, 0.6f, -1), 0.0f);
}

TEST(Thermocouple, TypeBBelowZeroStaysNearZeroDegrees) {
    float t = thermocoupleTemperature(-5.0f, B);
    EXPECT_LT(t, 1.0f);
    EXPECT_GT(t, -10.0f);
}

// NIST ITS-90 reference points (mV at °C). The tables are older fits, so
// each type gets the tolerance measured over its points: the largest errors
// are R and S near 1000 °C (5.7 and 4.5 °C), E at -100 °C (2.2 °C), R at
// 500 °C (1.4 °C), E and J near 100 and 500 °C (1.3, 1.2 °C), K at -100 °C
// (0.8 °C); everything else is within 0.7 °C.
TEST(Thermocouple, FollowsItsNinetyReferencePoints) {
    const double tolerance[] = {1.5, 2.5, 1.5, 1.0, 6.0, 5.0, 0.7}; // B E J K R S T
    struct Point {
        int type;
        double millivolts, celsius;
    } points[] = {
        {K, 4.096, 100},   {K, 8.138, 200},   {K, 20.644, 500},  {K, 41.276, 1000},
        {K, -3.554, -100}, {J, 5.269, 100},   {J, 27.393, 500},  {J, -4.633, -100},
        {E, 6.319, 100},   {E, 37.005, 500},  {E, -5.237, -100}, {T, 4.279, 100},
        {T, 14.862, 300},  {T, -3.379, -100}, {R, 4.471, 500},   {R, 10.506, 1000},
        {S, 4.233, 500},   {S, 9.587, 1000},  {B, 1.792, 600},   {B, 4.834, 1000},
        {B, 10.099, 1500},
    };
    for (const Point &p : points)
        EXPECT_NEAR(thermocoupleTemperature(float(p.millivolts * 1000.0), p.type), p.celsius,
                    tolerance[p.type])
            << "type " << "BEJKRST"[p.type] << " at " << p.millivolts << " mV";
}
