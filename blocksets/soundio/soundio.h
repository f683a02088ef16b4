// The audio blocks: "audioIn" outputs the sample frames of a WAV file or a
// capture device, one frame per time step; "audioOut" writes its input
// frames to a WAV file or plays them on an output device. The time step
// sets the sample rate. Problems go to the library's event log.
#pragma once

#include "tnuser.h"

#include <cstddef>
#include <cstdint>

// The wave format of a block's device or file (PCM).
struct SoundioWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

enum {
    AIN_STEREO = 1,
    AIN_LOOP = 2,
    AIN_WAIT_FIRST = 4,
    AIN_SHOW_ICON = 8,
    AOUT_STEREO = 1,
    AOUT_PLAYING = 2,
    AOUT_USER_RATE = 4,
    AOUT_STARTED = 8,
    AOUT_SHOW_ICON = 16,
};

// "audioIn" parameters (layout "IsIfIcIs" saved; the rest run time).
struct AudioInRecord {
    int32_t source;      // 1 audio device, 0 WAV file
    char *fileName;      // host heap
    int32_t saved1;      // kept in files only
    float saved2;
    int32_t sampleWidth; // 0 8 bit, 1 16 bit
    uint8_t flags;       // AIN_*
    int32_t saved3;
    char *device;        // device name, host heap; null or empty: the default
    void *capture;       // audio::Stream
    void *captureBuffer; // unused: the stream holds its ring
    SoundioWaveFormat format;
    uint32_t captureNext; // next byte to take from the capture ring
    uint32_t captureSize;
    uint32_t readPos;     // in the local buffer
    void *reader;         // WavStreamReader
    uint32_t valid;       // bytes valid in the local buffer
    unsigned char *local; // host heap
    uint32_t capacity;
};

// "audioOut" parameters (layout "IsIIcIs" saved; the rest run time).
struct AudioOutRecord {
    int32_t destination; // 1 audio device, 0 WAV file
    char *fileName;
    int32_t initialDelay; // steps before playback starts
    int32_t userRate;     // Hz, for a file with AOUT_USER_RATE
    uint8_t flags;        // AOUT_*
    int32_t sampleWidth;
    char *device;
    void *writer;   // WavStreamWriter
    uint32_t writePos; // in the device ring
    unsigned char *local;
    uint32_t capacity;
    void *sound;       // audio::Stream
    void *soundBuffer; // unused: the stream holds its ring
    SoundioWaveFormat format;
    uint32_t bufferSize;
    int32_t delayLeft;
    uint32_t filled;
};

namespace soundio {
// Kind 0 logs an error, 1 an information entry.
void logEvent(int kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
} // namespace soundio

extern "C" {
TNAPI int32_t tnxInit(void);
TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t b);
TNAPI intptr_t aboutEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI int32_t audioInScPA(int16_t *slot);
TNAPI void audioInScPI(void *params);
TNAPI int32_t audioInScSS(void *params, int32_t *runCount);
TNAPI int32_t audioInScSE(void *params, int32_t *runCount);
TNAPI void audioInSc(void *params, void *inputs, void *outputs);
TNAPI int32_t audioInScPC(void *params, intptr_t window);
TNAPI intptr_t audioInScEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
TNAPI int32_t audioOutScPA(int16_t *slot);
TNAPI void audioOutScPI(void *params);
TNAPI int32_t audioOutScSS(void *params, int32_t *runCount);
TNAPI int32_t audioOutScSE(void *params, int32_t *runCount);
TNAPI void audioOutSc(void *params, void *inputs, void *outputs);
TNAPI int32_t audioOutScPC(void *params, intptr_t window);
TNAPI intptr_t audioOutScEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
}
