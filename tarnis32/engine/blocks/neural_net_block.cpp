/*
 * Moves a neural-net block's weights between memory and a text file, driven by run hooks: the
 * start hook may read on the first run, the finish hook may write. Both go to neuralNetFileIO,
 * which opens the file, handles an optional header line of settings, then passes the hidden layers
 * and the output layer in order to neuralNetLayerIO. Layer sizes come from the block's record, not
 * from the file. The engine request is always refused, so weight values are parsed but go no
 * further than one shared buffer. The file functions work on a single current file, which is
 * closed at the end.
 */
#include "tarnis32/engine/blocks/neural_net_block.h"

#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/neural_net_records.h"
#include "tarnis32/model/node.h"

#include <vector>

const char *const kNeuralNetMissing = "Neural Net option not installed";
const char *const kNeuralNetSetupDiffers = "Warning: `%s' neural net setup differs from block";
const char *const kNeuralNetCannotOpen = "Can't open file %s";

namespace {

constexpr int kNeuralNetKind = 73;
// A layer larger than this is refused: the record, not the file, sizes it,
// and no network of this program comes near it.
constexpr long long kMaxLayerWeights = 1 << 24;

// Every request to the absent engine.
int initNeuralNetEngine() {
    return -1;
}

int reportNeuralNetResult(int code) {
    if (code < 0) winMsg(kNeuralNetMissing);
    return code;
}

NeuralNetRecord *recordOf(Node *node) {
    // A record smaller than the structure is treated as absent, so no field is read beyond its
    // memory.
    return node && node->typeRecord && size_t(gsize(node->typeRecord)) >= sizeof(NeuralNetRecord)
               ? static_cast<NeuralNetRecord *>(node->typeRecord)
               : nullptr;
}

void writeWeightLine(const float *w, long long count) {
    for (long long i = 0; i < count; ++i)
        filePrint("%g ", double(w[i]));
    filePrint("\n");
}

void readWeightLine(float *w, long long count) {
    for (long long i = 0; i < count; ++i) {
        w[i] = float(readDouble());
        // Consumes the one character after the number, such as the space writeWeightLine puts
        // there.
        getC();
    }
}

int neuralNetLayerIO(long long count, bool write) {
    static std::vector<float> buffer;
    // Must come before the resize, where a negative count would turn into a huge size.
    if (count < 0 || count > kMaxLayerWeights) return 0;
    buffer.resize(size_t(count));
    if (write) {
        // The engine is asked before any output, so a refusal leaves no partial line in the file.
        if (reportNeuralNetResult(initNeuralNetEngine()) < 0) return 0;
        writeWeightLine(buffer.data(), count);
        return 1;
    }
    readWeightLine(buffer.data(), count);
    return reportNeuralNetResult(initNeuralNetEngine()) >= 0 ? 1 : 0;
}

int startNeuralNet(Node *block, int *) {
    NeuralNetRecord *r = recordOf(block);
    // Later runs of a multi-run do not read the file again.
    if (r && r->readWeightsAtStart && getRunCount() == 1) neuralNetFileIO(block, 0);
    return START_THEN_DEFAULT;
}

void finishNeuralNet(Node *block) {
    NeuralNetRecord *r = recordOf(block);
    if (r && r->saveWeightsAtEnd) neuralNetFileIO(block, 1);
}

} // namespace

void neuralNetFileIO(Node *block, int write) {
    NeuralNetRecord *r = recordOf(block);
    if (!r || !block->name || !block->name[0]) return;
    if (!fileOpen(block->name, write ? (FS_TEXT | FS_TRUNCATE | FS_CREATE | FS_WRITE) : FS_TEXT)) {
        debMsg(kNeuralNetCannotOpen, block->name);
        return;
    }
    if (write) {
        filePrint("#");
        writeNeuralNetParams(r);
        filePrint(",%d\n", int(r->method));
    } else {
        int c = getC();
        // The header is optional: any other first character belongs to the weights and is pushed
        // back.
        if (c == '#') {
            // Parsed into a copy, so the file never changes the block's settings. A difference
            // marks the block and warns, but reading goes on.
            NeuralNetRecord copy = *r;
            readNeuralNetParams(&copy);
            copy.method = readInt();
            if (neuralNetSetupDiffers(&copy, r)) {
                setNodeErr(block);
                debMsg(kNeuralNetSetupDiffers, block->name);
            }
        } else if (c != -1) {
            ungetC(c);
        }
    }
    long long inputs = r->inputs, outputs = r->outputs, hidden = neuralNetHiddenSize(r);
    int layers = neuralNetHiddenLayerCount(r), bias = neuralNetBias(r);
    if (layers < 0 || layers > 1024) layers = 0;
    // With 3 inputs, 4 hidden units, bias 1, 2 outputs and two hidden layers, the sizes are
    // (3+1)*4 = 16, (4+1)*4 = 20 and, for the output layer, 2*(4+1) = 10.
    for (int layer = 0; layer < layers; ++layer)
        neuralNetLayerIO((layer == 0 ? inputs + bias : hidden + bias) * hidden, write != 0);
    bool category = usesCategoryLayer(r) != 0;
    neuralNetLayerIO(outputs * ((layers > 0 || category) ? hidden + bias : inputs + bias), write != 0);
    fileClose();
}

void registerNeuralNetBlock() {
    KindRunHooks hooks;
    hooks.start = startNeuralNet;
    hooks.finish = finishNeuralNet;
    setKindRunHooks(kNeuralNetKind, hooks);
}
