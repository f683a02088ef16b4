// The import and export blocks' ".wav" files: an import reads the samples
// into its first column, an export writes its first column.
#pragma once

#include "tnuser.h"

// The warning texts, by the index the functions return.
enum {
    WAV_UNKNOWN_ERROR = 0,
    WAV_CANNOT_WRITE = 1,
    WAV_CANNOT_READ = 2,
    WAV_BAD_FORMAT = 3,
};
const char *wavMessageText(int index);

// Writes the export block's first column as bits-wide mono PCM (16 when bits
// is above 8, else 8) at the rate 1 / interval, rounded. 0 on success, else
// the index of the warning shown.
int writeWavFile(Node *block, int bits);
// Reads the block's file into its first column (all columns emptied first),
// setting precision to the sample width, fileColumns 1, pointCount,
// interval 1 / rate and endTime. 0 on success, else the warning's index.
int readWavFile(Node *block);
