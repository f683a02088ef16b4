// Mono 8- and 16-bit PCM WAV files. Samples keep their stored values:
// 8-bit as 0 to 255, 16-bit as -32768 to 32767. The RIFF headers are
// checked here before libsndfile reads the file.
#pragma once

#include <cstddef>
#include <vector>

enum class WavStatus {
    Ok,
    CannotWrite, // the file cannot be created or written
    CannotRead,  // the file cannot be opened, has no RIFF chunk, or a read fails
    BadFormat,   // not 8- or 16-bit mono PCM WAVE, or no data chunk
};

struct WavSamples {
    int rate = 0; // samples per second
    int bits = 0; // 8 or 16
    std::vector<double> values;
};

WavStatus readWav(const char *path, WavSamples *out);
// Writes values as bits-wide samples (8 or 16) at rate samples per second;
// each value is truncated to an integer and clipped to the sample's range.
WavStatus writeWav(const char *path, const double *values, size_t count, int rate, int bits);
