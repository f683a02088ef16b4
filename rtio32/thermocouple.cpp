/*
 * Turns thermocouple voltages into temperatures with piecewise polynomials in microvolts.
 * linearizeThermocouple() converts the cold-junction reading to degrees, adds the voltage that
 * temperature stands for, and passes the sum in microvolts to thermocoupleTemperature(). That
 * function tries the rows of the chosen type in order and evaluates the first one that holds the
 * value, so row order matters.
 */
#include "rtio32/thermocouple.h"

#include <iterator>

namespace {

enum Bound { FROM_INCLUSIVE, FROM_EXCLUSIVE, OTHERWISE };

// One polynomial piece. c[k] is the factor of E to the power k; entries above degree are left zero
// and are not read. For OTHERWISE rows holds() does not look at from.
struct Row {
    Bound bound;
    float from; // lower end, with bound
    float to;   // upper end, inclusive unless toExclusive
    bool toExclusive;
    int degree;
    float c[5];
};

// seebeck is in volts per degree and scales the cold-junction correction. count must match the
// length of the rows array, as the search relies on it.
struct Type {
    float seebeck;
    const Row *rows;
    int count;
};

// The first row excludes 786, so exactly 786 µV goes to the second row, while 5777 µV still
// belongs to the second and not the third. For example, 1000 µV takes the second row and gives
// about 448.8 °C.
const Row kB[] = {
    {FROM_INCLUSIVE, 0, 786, true, 4,
     {0.f, 0.89244741f, -0.00057447032f, 1.8053618e-07f, -1.971912e-11f}},
    {OTHERWISE, 0, 5777, false, 4,
     {189.46288f, 0.30966136f, -5.8100679e-05f, 8.2483966e-09f, -4.7591775e-13f}},
    {FROM_EXCLUSIVE, 5777, 11850, false, 4,
     {344.18085f, 0.17031473f, -8.9696914e-06f, 4.0789444e-10f, -6.6410259e-15f}},
};
// At 0 µV the first row wins because it is tried first and includes its upper end; both rows give
// 0 there.
const Row kE[] = {
    {FROM_INCLUSIVE, -9836, 0, false, 4,
     {0.f, 0.0028161888f, -8.5940055e-06f, -1.4930918e-09f, -8.7987587e-14f}},
    {OTHERWISE, 0, 76500, false, 4,
     {0.f, 0.016410783f, -1.3560189e-07f, 1.8600343e-12f, -8.5537341e-18f}},
};
const Row kJ[] = {
    {FROM_INCLUSIVE, -7200, 0, false, 3, {0.f, 0.021505559f, 7.0760632e-07f, 1.4905371e-10f}},
    {OTHERWISE, 0, 21846, false, 3, {0.f, 0.019473886f, -1.1226744e-07f, 2.7239573e-12f}},
    {FROM_EXCLUSIVE, 21846, 43100, false, 3,
     {-95.029594f, 0.027038308f, -2.3904272e-07f, 1.6991082e-12f}},
};
const Row kK[] = {
    {FROM_INCLUSIVE, -54160, 0, false, 3, {0.f, 0.027891399f, 1.492657e-06f, 4.2157153e-10f}},
    {OTHERWISE, 0, 16395, false, 3, {0.f, 0.024153681f, 9.0047642e-08f, -4.6004854e-12f}},
    {FROM_EXCLUSIVE, 16395, 54900, false, 3,
     {4.0419731f, 0.025198679f, -9.015482e-08f, 1.549693e-12f}},
};
const Row kR[] = {
    {FROM_INCLUSIVE, 0, 11846, false, 4,
     {0.f, 0.15239494f, -1.3755675e-05f, 1.2610922e-09f, -4.4281249e-14f}},
    {OTHERWISE, 0, 19533, false, 3, {56.939888f, 0.10992545f, -2.4547544e-06f, 5.1322231e-11f}},
    {FROM_EXCLUSIVE, 19533, 20950, false, 2, {425.75748f, 0.052056335f, 5.4466915e-07f}},
};
const Row kS[] = {
    {FROM_INCLUSIVE, 0, 10754, false, 4,
     {0.f, 0.15445375f, -1.3349067e-05f, 1.3626587e-09f, -5.3270847e-14f}},
    {OTHERWISE, 0, 17360, false, 4,
     {12.226507f, 0.12706383f, -3.2873313e-06f, 8.3038097e-11f, -1.3019379e-16f}},
    {FROM_EXCLUSIVE, 17360, 18700, false, 2, {417.65335f, 0.055919129f, 8.6928191e-07f}},
};
const Row kT[] = {
    {FROM_INCLUSIVE, -3410, 0, false, 4,
     {0.f, 0.023837101f, -2.98788e-06f, -7.1945799e-10f, -1.00419e-13f}},
    {OTHERWISE, 0, 20870, false, 4,
     {0.f, 0.025661301f, -6.1954898e-07f, 2.21816e-11f, -3.55009e-16f}},
};

// Indexed by the type number of the public functions, so the order B, E, J, K, R, S, T must stay.
// Type B has a factor of 0, so its cold junction adds nothing.
const Type kTypes[] = {
    {0.0f, kB, 3},        {0.0000598f, kE, 2},  {0.00005108f, kJ, 3}, {0.00004001f, kK, 3},
    {0.00000562f, kR, 3}, {0.0000057f, kS, 3},  {0.00003967f, kT, 2},
};

bool holds(const Row &row, const Row &first, float e) {
    bool above = row.toExclusive ? e < row.to : e <= row.to;
    switch (row.bound) {
    case FROM_INCLUSIVE:
        return e >= row.from && above;
    case FROM_EXCLUSIVE:
        return e > row.from && above;
    case OTHERWISE:
        // Every E below the first row's range belongs here too.
        return above || e < first.from;
    }
    return false;
}

// Evaluates the polynomial from the highest power down (Horner's scheme). The cast rounds the
// product to float before the addition; without it the last digits could differ where the compiler
// keeps extra precision.
float evaluate(const Row &row, float e) {
    float t = row.c[row.degree];
    for (int k = row.degree - 1; k >= 0; --k) t = float(t * e) + row.c[k];
    return t;
}

} // namespace

float thermocoupleTemperature(float e, int type) {
    if (type < 0 || type >= int(std::size(kTypes))) return 0.0f;
    const Type &tc = kTypes[type];
    for (int k = 0; k < tc.count; ++k) {
        const Row &row = tc.rows[k];
        if (!holds(row, tc.rows[0], e)) continue;
        // Type B has no row below 0 µV: there it follows its first row
        // (about 0 °C), not the second, which is about 189 °C.
        if (type == 0 && e < 0) return evaluate(tc.rows[0], e);
        return evaluate(row, e);
    }
    // Reached when the value lies above the end of the last row, or is NaN, for which every
    // comparison in holds() is false.
    return 0.0f;
}

float linearizeThermocouple(float volts, float coldJunctionVolts, int type) {
    // Checked here as well as in thermocoupleTemperature(), because kTypes[type] is read before
    // that call.
    if (type < 0 || type >= int(std::size(kTypes))) return 0.0f;
    // Example for type 3 (K): 0.6 V from the sensor is 25 degrees, which adds 0.00100025 V. With
    // 0.001 V measured the total is about 2000 µV, or roughly 48.6 °C.
    float coldJunction = coldJunctionVolts / 0.024f;
    float total = volts + float(kTypes[type].seebeck * coldJunction);
    return thermocoupleTemperature(float(total * 1000000.0f), type);
}
