// The transforms of a buffer through a whole run of a diagram file: an fft
// and an ifft fed by a buffer hold the transform of the buffer's current
// contents, checked against a direct sum over those contents.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/type_records.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using runtest::RunFixture;

constexpr int kLength = 8;
const double kTwoPi = 6.283185307179586;

// The packed real transform of x: the zero and the Nyquist terms, then
// the real and imaginary parts of terms 1 to N/2 - 1 (kernel e^{+i}).
std::vector<double> directFft(const std::vector<double> &x) {
    int n = int(x.size());
    std::vector<double> out(x.size(), 0.0);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (int j = 0; j < n; ++j) {
            re += x[j] * std::cos(kTwoPi * k * j / n);
            im += x[j] * std::sin(kTwoPi * k * j / n);
        }
        if (k == 0) out[0] = re;
        else if (k == n / 2) out[1] = re;
        else out[2 * k] = re, out[2 * k + 1] = im;
    }
    return out;
}

// The samples whose packed transform is x.
std::vector<double> directIfft(const std::vector<double> &x) {
    int n = int(x.size());
    std::vector<double> out(x.size(), 0.0);
    for (int j = 0; j < n; ++j) {
        double sum = x[0] + x[1] * ((j % 2) ? -1.0 : 1.0);
        for (int k = 1; k < n / 2; ++k)
            sum += 2 * (x[2 * k] * std::cos(kTwoPi * k * j / n) +
                        x[2 * k + 1] * std::sin(kTwoPi * k * j / n));
        out[j] = sum / n;
    }
    return out;
}

class MatrixSpectraRunTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords(); // the buffer's record, as the program makes it
        AppOptions |= AO_NO_END_MESSAGE;
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }
    static Node *ofKind(int kind) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i)
            if (auto *b = static_cast<Node *>(nodes->items[i]); b && b->kind == kind) return b;
        ADD_FAILURE() << "no block of kind " << kind;
        return nullptr;
    }
};

// The buffer is sized before its run start reads its parameter text; a
// transform sized from it kept the default length of 16, its spare
// elements kept the last transform and every step built on it.
TEST_F(MatrixSpectraRunTest, ATransformOfABufferTransformsItsCurrentContents) {
    std::string path = std::string(TN_TEST_DATA) + "/run/fft_of_buffer.tnx";
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? std::string() : services.boxes[0]);
    startSimulation();
    Node *buffer = ofKind(102);
    ASSERT_TRUE(buffer && buffer->output.v.m);
    MATRIX *held = buffer->output.v.m;
    ASSERT_EQ(held->rows, 1);
    ASSERT_EQ(held->cols, kLength);
    std::vector<double> contents(held->elements, held->elements + kLength);
    EXPECT_NE(contents[kLength - 1], 0.0) << "the buffer is full";

    const struct {
        int kind;
        std::vector<double> expected;
    } cases[] = {{103, directFft(contents)}, {104, directIfft(contents)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind == 103 ? "fft" : "ifft");
        Node *transform = ofKind(c.kind);
        ASSERT_TRUE(transform && transform->output.v.m);
        MATRIX *out = transform->output.v.m;
        EXPECT_EQ(out->rows, 1);
        ASSERT_EQ(out->cols, kLength);
        for (int k = 0; k < kLength; ++k)
            EXPECT_NEAR(out->elements[k], c.expected[k], 1e-12) << "element " << k;
    }
    // The integrals of the transform stay of the order of its elements.
    for (uint32_t i = 0; i < getGlobalNodes()->count; ++i) {
        auto *b = static_cast<Node *>(getGlobalNodes()->items[i]);
        if (b && b->kind == KIND_INTEGRATOR) EXPECT_LT(std::fabs(b->output.v.d), 10.0);
    }
}

} // namespace
