// The per-type records of a diagram file that follow a block's name record:
// the image records of blocks that show bitmaps and the records of the
// built-in block families, with the plot records (plot_records.h) and the
// layout records (layout_strings.h) in their places.
#pragma once
#include "tnuser.h"

// Writes every per-type record of the block in file order: images, its
// family's records, plot records, layout records.
void writeTypeRecords(Node *node);

// Installs writeTypeRecords as the writer's per-type hook, the readers of the
// family letters (a record for a block of another family is skipped as a bad
// block record) and the fixed layouts of the built-in kinds saved by layout.
void installTypeRecords();

// Most values a checkpointed time delay may bring back: a larger count in a
// file is refused.
enum { MAX_DELAY_RECORD_VALUES = 1 << 22 };
// Most rows a transfer function's table record may bring back.
enum { MAX_LINEAR_TABLE_ROWS = 1 << 16 };
