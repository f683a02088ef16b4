// Design of IIR filters for the transfer-function block: an analog low-pass
// prototype with unit cutoff, one class per method, moved to the requested
// band and, for a discrete filter, through the bilinear transform.
#pragma once

#include <vector>

enum IirMethod { IIR_BUTTERWORTH = 0, IIR_BESSEL = 1, IIR_CHEBYSHEV = 2, IIR_INVERSE_CHEBYSHEV = 3 };
enum IirBand { IIR_LOW_PASS = 0, IIR_HIGH_PASS = 1, IIR_BAND_PASS = 2, IIR_BAND_STOP = 3 };

// What the IIR dialog asks for. ripple, epsilon and order are written back.
struct IirFilterRequest {
    int method = IIR_BUTTERWORTH;
    int bandType = IIR_LOW_PASS;
    double lowCutoff = 0;
    double highCutoff = 0;
    double width = 0;           // transition width
    double attenuation = 0;
    double *ripple = nullptr;
    double *epsilon = nullptr;
    int *order = nullptr;
    int orderGiven = 0;
    double frequencyScale = 1;  // 2 pi for Hz, else 1
    int epsilonGiven = 0;
    int decibels = 0;
    double gain = 1;            // pass-band gain
    int discrete = 0;
    double sampleTime = 1;
};

// The analog prototype of one design. Coefficients are in ascending powers
// of s; after a band-pass or band-stop transform they hold 2n + 1 entries.
class IirPrototype {
public:
    virtual ~IirPrototype() = default;

    int order = 0;
    std::vector<double> numerator;
    std::vector<double> denominator;
    std::vector<double> work;
    int bandType = IIR_LOW_PASS;
    int method = IIR_BUTTERWORTH;
    double w1 = 0, w2 = 0;
    double gain = 1;
    double attenuation = 0;     // a linear ratio once the order is computed
    double wc = 1, wa = 1;
    double epsilon = 0, ripple = 0;
    bool decibels = false, epsilonGiven = false, orderGiven = false;

    virtual void normalizeSpec() = 0;
    virtual void computeOrder() = 0;
    virtual void computePoles() = 0;
    virtual void computeNumerator() = 0;

    // wa/wc, wc/wa, w1/wa or wa/w1 by the band type.
    double selectivity() const;
    // The order of a design rounded up, at least 1; a request that
    // gives no finite order (no attenuation, wa inside the pass band) gets 1.
    void setOrderFrom(double exact);
    // The attenuation as a ratio: 10^(A/20) in decibels.
    void attenuationToRatio();
    void bandTransform();
};

class ButterworthPrototype : public IirPrototype {
public:
    void normalizeSpec() override {}
    void computeOrder() override;
    void computePoles() override;
    void computeNumerator() override;
};

class BesselPrototype : public IirPrototype {
public:
    void normalizeSpec() override {}
    void computeOrder() override;
    void computePoles() override;
    void computeNumerator() override;
};

class ChebyshevPrototype : public IirPrototype {
public:
    void normalizeSpec() override;
    void computeOrder() override;
    void computePoles() override;
    void computeNumerator() override;
};

class InverseChebyshevPrototype : public ChebyshevPrototype {
public:
    void computePoles() override;
    void computeNumerator() override;
};

// Runs the design and returns the shared design text: the numerator
// coefficients from the highest power down, a zero byte, then the
// denominator the same way. Writes the final order and, for the Chebyshev
// methods, |ripple| and epsilon back (-1 to both for the other methods).
const char *designIirFilter(const IirFilterRequest &request);

// p_0..p_N (ascending in s) through s = (2/T)(z - 1)/(z + 1), times (z + 1)^N:
// the coefficients in ascending powers of z.
std::vector<double> bilinearTransform(const std::vector<double> &p, double sampleTime);

// The text buffer shared by the filter designers: two coefficient lists
// (each value by formatDouble14) separated by a zero byte.
const char *setDesignText(const std::vector<double> &numHighFirst,
                          const std::vector<double> &denHighFirst);
