// Reads arbitrary bytes as a WAV file: what is accepted is mono 8- or
// 16-bit PCM with every sample inside its range; streamed, mono or stereo
// whole frames, and reading again after a rewind.
#include "platform/audio/wav_io.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path = "fuzz-" + std::to_string(getpid()) + ".wav";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    WavSamples wav;
    if (readWav(path.c_str(), &wav) == WavStatus::Ok) {
        if (wav.bits != 8 && wav.bits != 16) __builtin_trap();
        double low = wav.bits == 8 ? 0 : -32768, high = wav.bits == 8 ? 255 : 32767;
        for (double v : wav.values)
            if (v < low || v > high) __builtin_trap();
    }
    WavStreamReader stream;
    if (stream.open(path.c_str()) == WavStatus::Ok) {
        const WavFormat &f = stream.format();
        if ((f.bits != 8 && f.bits != 16) || f.channels < 1 || f.channels > 2) __builtin_trap();
        unsigned char bytes[4096];
        for (int pass = 0; pass < 2; ++pass) {
            long n;
            while ((n = stream.read(bytes, sizeof bytes - 1)) > 0)
                if (n % (f.channels * f.bits / 8) != 0) __builtin_trap();
            stream.rewind();
        }
    }
    std::remove(path.c_str());
    return 0;
}
