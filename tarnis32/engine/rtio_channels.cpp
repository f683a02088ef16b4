#include "tarnis32/engine/rtio_channels.h"

// Without a driver the boards' value arrays are never filled: the last
// value of every input is the 0 it had when the library was loaded.
int getRTData(RtChannelRecord *, double *value) {
    if (value) *value = 0.0;
    return 1;
}

int setRTData(RtChannelRecord *, double) {
    return 1;
}

int RTConfigChan(RtChannelRecord *) {
    return 0;
}

int RTPrintErr() {
    debMsg("Kestrel.sys has not been started");
    return 0;
}
