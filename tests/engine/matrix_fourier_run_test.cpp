// The transforms of a buffer through a whole run of a diagram file: an fft
// and an ifft fed by a buffer hold the transform of the buffer's current
// contents, checked against a direct sum over those contents.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/type_records.h"

#include <cmath>
#include <map>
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

// A probe of the elements of a transform, split by a vecToScalar. The
// buffer samples after the blocks it feeds have run, as a delay does, and
// the probe runs after it: the transform is that of the contents the probe
// saw at the step before.
struct Probe {
    Node *buffer;
    bool inverse;
    std::vector<double> before = std::vector<double>(kLength, 0.0);
    int steps = 0;
    double worst = 0.0;
};
std::map<Node *, Probe> probes;

void compareWithBuffer(Node *node) {
    Probe &p = probes.at(node);
    MATRIX *held = p.buffer->output.v.m;
    if (!held || held->rows != 1 || held->cols != kLength) {
        p.worst = INFINITY;
        return;
    }
    std::vector<double> expected = p.inverse ? directIfft(p.before) : directFft(p.before);
    for (int k = 0; k < kLength; ++k)
        p.worst = std::fmax(p.worst, std::fabs(getInputValue(node, k + 1) - expected[k]));
    p.before.assign(held->elements, held->elements + kLength);
    ++p.steps;
}

class MatrixSpectraRunTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords(); // the buffer's record, as the program makes it
        AppOptions |= AO_NO_END_MESSAGE;
        probes.clear();
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }
    static std::vector<Node *> ofKind(int kind) {
        std::vector<Node *> found;
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i)
            if (auto *b = static_cast<Node *>(nodes->items[i]); b && b->kind == kind)
                found.push_back(b);
        return found;
    }
    static Node *feeding(Node *block) {
        Wart *tab = getInputWart(block, 1);
        return tab && tab->source ? tab->source->owner : nullptr;
    }
};

// The buffer is sized before its run start reads its parameter text; a
// transform sized from it kept the default length of 16, its spare
// elements kept the last transform and every step built on it.
TEST_F(MatrixSpectraRunTest, ATransformOfABufferTransformsItsCurrentContents) {
    std::string path = std::string(TN_TEST_DATA) + "/run/fft_of_buffer.tnx";
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? std::string() : services.boxes[0]);
    std::vector<Node *> buffers = ofKind(102);
    ASSERT_EQ(buffers.size(), 1u);
    for (Node *split : ofKind(80)) {
        Node *transform = feeding(split);
        ASSERT_TRUE(transform && (transform->kind == 103 || transform->kind == 104));
        Node *probe = makeTestBlock(compareWithBuffer, kLength, 0);
        for (int k = 1; k <= kLength; ++k)
            nodeConnect(split, k, 0, probe, k, 1);
        probes.emplace(probe, Probe{buffers[0], transform->kind == 104});
    }
    ASSERT_EQ(probes.size(), 2u);

    startSimulation();
    for (const auto &[node, p] : probes) {
        SCOPED_TRACE(p.inverse ? "ifft" : "fft");
        EXPECT_GE(p.steps, 100);
        EXPECT_LT(p.worst, 1e-12);
    }
    for (Node *transform : {ofKind(103)[0], ofKind(104)[0]})
        EXPECT_EQ(transform->output.v.m->cols, kLength);
    // The integrals of the transforms stay of the order of their elements.
    for (Node *integ : ofKind(KIND_INTEGRATOR))
        EXPECT_LT(std::fabs(integ->output.v.d), 10.0);
}

} // namespace
