// The channel services of the real-time I/O library that the rt-DataIn and
// rt-DataOut blocks call with their channel record. No board driver exists
// in this program, so every channel answers as on a machine without boards:
// configuring fails, reads deliver 0 and writes are accepted.
#pragma once

#include "tarnis32/model/node_record_types.h"

// Reads the channel's current value into *value; 1.
int getRTData(RtChannelRecord *channel, double *value);
// Writes value to the channel; 1.
int setRTData(RtChannelRecord *channel, double value);
// Configures the channel on its board; 0 when the driver is not available.
int RTConfigChan(RtChannelRecord *channel);
// Shows the driver's last error text as a diagnostic message; 0.
int RTPrintErr();
