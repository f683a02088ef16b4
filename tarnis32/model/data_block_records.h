// The diagram-file records ("d") of the import, export and map blocks: the
// settings of their DataBlockRecord, and the checkpointed data of an
// export column ("dD", read only).
#pragma once

#include "tnuser.h"

// Records a checkpointed column may bring back; a larger count is refused.
enum { MAX_DATA_RECORD_VALUES = 4000000 };

// Reads one "d" record of the current block (its letter consumed). A record
// for a block of another kind is refused as a bad block record.
void readDataBlockRecord(int letter);
// Writes the block's "d" records in file order.
void writeDataBlockRecords(Node *node);
