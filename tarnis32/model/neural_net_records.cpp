/*
 * Moves a neural-net block's parameters between its record, its dialog and the diagram file, and
 * derives the network's sizes from the chosen method. One field table serves both writing and
 * reading, so the two stay in step. The method is not in that table and travels separately after
 * the fields. Reading also takes two older layouts, and both directions get the record through
 * recordOf, which checks it first.
 */
#include "tarnis32/model/neural_net_records.h"
#include "tarnis32/model/kept_records.h"

#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/node.h"

#include <cstddef>

namespace {

constexpr int kNeuralNetKind = 73;

DlgFieldDesc row(int kind, int id, size_t offset) {
    DlgFieldDesc d{};
    d.kind = int8_t(kind);
    d.controlId = id;
    d.offset = int32_t(offset);
    return d;
}

// Skips one ',' between values when it is there.
void comma() {
    skipBlanks();
    if (peekC() == ',') getC();
}

// Gives null unless the block is of the right kind and its allocation is at least as large as
// NeuralNetRecord, so callers cannot reach past a shorter one.
NeuralNetRecord *recordOf(Node *node) {
    return node && node->kind == kNeuralNetKind && node->typeRecord &&
                   size_t(gsize(node->typeRecord)) >= sizeof(NeuralNetRecord)
               ? static_cast<NeuralNetRecord *>(node->typeRecord)
               : nullptr;
}

} // namespace

const DlgFieldDesc *getNeuralNetFieldTable() {
    using R = NeuralNetRecord;
    // The row order is the order of the values in the file, so a row inserted in the middle would
    // shift the values of existing diagrams. The zeroed last row ends the table, as no count is
    // passed along with it.
    static const DlgFieldDesc table[] = {
        row(DLG_FIELD_UINT, NN_INPUTS, offsetof(R, inputs)),
        row(DLG_FIELD_UINT, NN_OUTPUTS, offsetof(R, outputs)),
        row(DLG_FIELD_UINT, NN_CATEGORIES, offsetof(R, categories)),
        row(DLG_FIELD_UINT, NN_HIDDEN_LAYERS, offsetof(R, hiddenLayers)),
        row(DLG_FIELD_UINT, NN_NEURONS, offsetof(R, neuronsPerLayer)),
        row(DLG_FIELD_DOUBLE, NN_LEARN_RATE, offsetof(R, learnRate)),
        row(DLG_FIELD_DOUBLE, NN_MOMENTUM, offsetof(R, momentum)),
        row(DLG_FIELD_DOUBLE, NN_WEIGHT_RANGE, offsetof(R, weightRange)),
        row(DLG_FIELD_CHECK, NN_SAVE_WEIGHTS, offsetof(R, saveWeightsAtEnd)),
        row(DLG_FIELD_CHECK, NN_LEARN, offsetof(R, learn)),
        row(DLG_FIELD_CHECK, NN_READ_WEIGHTS, offsetof(R, readWeightsAtStart)),
        row(DLG_FIELD_UINT, NN_MAX_EPOCHS, offsetof(R, maxEpochs)),
        DlgFieldDesc{},
    };
    return table;
}

void writeNeuralNetParams(const NeuralNetRecord *record) {
    if (record) writeDlgFields(getNeuralNetFieldTable(), record);
}

void readNeuralNetParams(NeuralNetRecord *record) {
    if (record) readDlgFields(getNeuralNetFieldTable(), record);
}

int neuralNetHiddenSize(const NeuralNetRecord *r) {
    // With 5 categories and 20 neurons per layer, Kohonen and probabilistic give 5 and the other
    // methods 20.
    return r->method == NN_KOHONEN || r->method == NN_PROBABILISTIC ? r->categories : r->neuronsPerLayer;
}

// The stored hiddenLayers counts only for the back propagation methods; for the others the method
// fixes the number and the field is ignored.
int neuralNetHiddenLayerCount(const NeuralNetRecord *r) {
    switch (r->method) {
    case NN_KOHONEN:
        return 0;
    case NN_PROBABILISTIC:
    case NN_GENERAL_REGRESSION:
        return 1;
    default:
        return r->hiddenLayers;
    }
}

int neuralNetBias(const NeuralNetRecord *r) {
    return r->method == NN_BACK_PROP || r->method == NN_BP_MOMENTUM ? 1 : 0;
}

int usesCategoryLayer(const NeuralNetRecord *r) {
    return r->method == NN_KOHONEN || r->method == NN_PROBABILISTIC ? 1 : 0;
}

int neuralNetSetupDiffers(const NeuralNetRecord *a, const NeuralNetRecord *b) {
    // Compares the derived sizes, so a field the method ignores makes no difference: two Kohonen
    // set-ups with 10 and 20 neurons per layer are equal if the rest matches. Rates, momentum and
    // flags are not compared, as they do not change the shape.
    return a->method != b->method || a->inputs != b->inputs || a->outputs != b->outputs ||
           neuralNetHiddenSize(a) != neuralNetHiddenSize(b) ||
           neuralNetHiddenLayerCount(a) != neuralNetHiddenLayerCount(b);
}

void writeNeuralNetRecords(Node *node) {
    NeuralNetRecord *r = recordOf(node);
    if (!r) return;
    filePrint("UP=");
    writeNeuralNetParams(r);
    filePrint(",%d\n", int(r->method));
}

void readNeuralNetRecord(int) {
    Node *node = getReadNode();
    NeuralNetRecord *r = recordOf(node);
    if (!r) {
        // The catalogue has no neural-net row yet: a block read as the
        // compound that stands for an unknown type keeps the lines as read.
        if (node && node->kind == KIND_COMPOUND) {
            keepRestOfRecord(node, 'U');
            return;
        }
        reportBadToken("block record");
        if (getLastC() != '\n') skipRestOfLine();
        return;
    }
    int key = getC();
    if (!expectChar('=')) return;
    switch (key) {
    case 'P': {
        // Read back what "UP=" wrote: the fields, then the method.
        readNeuralNetParams(r);
        // A line that ends after the fields has no method, and the record keeps the one it had. It
        // also keeps it when the number is outside 0 to 4.
        if (getLastC() != '\n') {
            int method = 0;
            if (readField(&method) && method >= 0 && method <= NN_GENERAL_REGRESSION) r->method = method;
        }
        break;
    }
    case 'l': {
        // The older learn record: one flag.
        int flag = 0;
        if (readField(&flag)) r->learn = uint8_t(flag != 0);
        break;
    }
    case 'p': {
        // The older layout: inputs, outputs, hidden layers and neurons per
        // layer as 16-bit values, the method, then learn rate, momentum and
        // weight range.
        int values[5] = {};
        // Stops at the first value that cannot be read. The values after it stay 0 and are still
        // stored below, where a method of 0 means back propagation.
        for (int i = 0; i < 5; ++i) {
            if (i) comma();
            if (!readField(&values[i])) break;
        }
        // The casts keep the low 16 bits, so 70000 would become 4464.
        r->inputs = int16_t(values[0]);
        r->outputs = int16_t(values[1]);
        r->hiddenLayers = int16_t(values[2]);
        r->neuronsPerLayer = int16_t(values[3]);
        if (values[4] >= 0 && values[4] <= NN_GENERAL_REGRESSION) r->method = values[4];
        double *reals[3] = {&r->learnRate, &r->momentum, &r->weightRange};
        for (double *real : reals) {
            comma();
            // The reals after a failed one keep what the record already held, unlike the integers
            // above.
            if (!readReal(real)) break;
        }
        break;
    }
    default:
        reportBadToken("block record");
        break;
    }
    // Leaves the file at the start of the next line. If the line end has already been read,
    // skipping again would swallow the following record.
    if (getLastC() != '\n') skipRestOfLine();
}
