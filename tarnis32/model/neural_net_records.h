// The neural-net block's parameter record: its binding table (shared with
// its dialog), its diagram-file records and the comparison of two set-ups.
#pragma once

#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

// Control ids of the neural-net dialog that the table binds.
enum : int {
    NN_INPUTS = 550,
    NN_HIDDEN_LAYERS = 552,
    NN_SAVE_WEIGHTS = 558,
    NN_WEIGHT_RANGE = 559,
    NN_LEARN = 567,
    NN_READ_WEIGHTS = 568,
    NN_MOMENTUM = 571,
    NN_OUTPUTS = 573,
    NN_CATEGORIES = 575,
    NN_LEARN_RATE = 577,
    NN_MAX_EPOCHS = 579,
    NN_NEURONS = 581,
};
// The methods, 0-4: back propagation, with momentum, Kohonen/LVQ,
// probabilistic, general regression.
enum : int { NN_BACK_PROP, NN_BP_MOMENTUM, NN_KOHONEN, NN_PROBABILISTIC, NN_GENERAL_REGRESSION };

// The record's fields as the dialog and the file see them, in order.
const DlgFieldDesc *getNeuralNetFieldTable();

// The numeric fields on the current line of the current file, ','-separated.
void writeNeuralNetParams(const NeuralNetRecord *record);
void readNeuralNetParams(NeuralNetRecord *record);

// The derived sizes: the hidden size H, the hidden layer count L, the bias
// column B, and whether the last layer is a category layer.
int neuralNetHiddenSize(const NeuralNetRecord *record);
int neuralNetHiddenLayerCount(const NeuralNetRecord *record);
int neuralNetBias(const NeuralNetRecord *record);
int usesCategoryLayer(const NeuralNetRecord *record);
// 1 when two set-ups give networks of another shape.
int neuralNetSetupDiffers(const NeuralNetRecord *a, const NeuralNetRecord *b);

// The block's records in the diagram file: "UP=" with the fields and the
// method; reading takes "UP" back, and the older "Ul" and "Up".
void writeNeuralNetRecords(Node *node);
void readNeuralNetRecord(int letter);
