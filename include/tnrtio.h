/* The records the program hands the real-time I/O library (librtio32.so),
 * and the library's exports. The library calls back the host's debMsg and
 * winMsg only. */
#pragma once

#include <stdint.h>

/* The channel of one rt-DataIn or rt-DataOut block; the block owns it. */
struct RtChannelRecord {
    uint8_t flags;        /* bit 0 input channel; bit 2 through the external multiplexer */
    int8_t channelType;   /* range, gain or thermocouple type index ("Ra" 1st) */
    uint8_t spare;        /* 12 once registered ("Ra" 2nd) */
    uint8_t reserved0;    /* "Ra" 3rd */
    int32_t channelClass; /* -2 digital, -1 counter, 0 analog, 1 thermocouple ("Rc" 1st) */
    int32_t channel;      /* 0 to 47 ("Rc" 2nd) */
    char *name;           /* the block's title text (not owned) */
    uint8_t flags2;       /* "Rf"; bit 2 repeats bit 2 of flags */
    uint8_t muxSubchannel; /* 0 to 15 ("Rc" 3rd) */
    uint8_t board;        /* 0 to 15 ("Rc" 4th) */
    uint8_t reserved1;    /* "Rc" 5th */
    int32_t muxGain;      /* external multiplexer gain ("Rc" 6th) */
};

/* What the run hands the boards at start-up; 16 bytes. */
struct RtRunRecord {
    uint8_t reserved0[2];
    uint8_t flags; /* bit 0: pace the run by a board clock */
    uint8_t reserved1[5];
    double timeStep; /* seconds */
};

#ifdef __cplusplus
static_assert(sizeof(RtRunRecord) == 16, "RtRunRecord is 16 bytes");
extern "C" {
#endif

#define RTIO_API __attribute__((visibility("default")))

RTIO_API int setRTData(struct RtChannelRecord *record, double value);
RTIO_API int getRTData(struct RtChannelRecord *record, double *value);
RTIO_API int RTConfigChan(struct RtChannelRecord *record);
RTIO_API int RTPrintErr(void);
RTIO_API int RTShutDown(void);
RTIO_API const char *rtInfo(int kind, struct RtChannelRecord *record, int *flags);
RTIO_API int RTStartUp(const struct RtRunRecord *record);
RTIO_API int RTTimeStep(void);
RTIO_API int RTPreConfig(void);
RTIO_API char *RTGetInitStr(void);

#ifdef __cplusplus
}
#endif
