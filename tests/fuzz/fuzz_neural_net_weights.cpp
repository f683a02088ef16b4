// Arbitrary bytes as a neural-net weights file: reading it must neither
// crash nor change the block's set-up.
#include "tarnis32/engine/blocks/neural_net_block.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/neural_net_records.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"
#include "tnuser.h"

#include <cstdio>
#include <cstring>

namespace {

class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned) override { return IDOK; }
};

SilentServices services;
const NodeGenInfo kNeuralNetType = {"neuralNet", 1, 1, 0, nullptr, nullptr, 73, 0, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One node is built on the first input and serves all later ones, so a setting changed by one
    // read would carry over into the next.
    static Node *net = [] {
        setAppServices(&services);
        AppOptions &= ~uint32_t(AO_QUIET);
        Node *node = makeDefaultNode(&kNeuralNetType);
        // The name matches the file written below; the read is handed only the node, not a path.
        setNodeName(node, "fuzz_weights.net");
        auto *r = static_cast<NeuralNetRecord *>(node->typeRecord);
        r->inputs = 3;
        r->outputs = 2;
        r->hiddenLayers = 2;
        r->neuronsPerLayer = 4;
        r->method = NN_BP_MOMENTUM;
        return node;
    }();
    FILE *f = std::fopen("fuzz_weights.net", "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto *r = static_cast<NeuralNetRecord *>(net->typeRecord);
    // Copied straight before the read, so that the byte comparison after it sees changes made by
    // that call alone. Any pointer in the record is compared by address, not by what it points to.
    NeuralNetRecord before = *r;
    neuralNetFileIO(net, 0);
    if (std::memcmp(&before, r, sizeof before) != 0) __builtin_trap();
    // The node outlives this input, so an error flag left by a bad file must not reach the next
    // one.
    net->flags &= uint8_t(~NF_ERROR);
    return 0;
}
