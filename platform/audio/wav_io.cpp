#include "platform/audio/wav_io.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

uint32_t get32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

// Walks the chunks of a RIFF WAVE file: a usable "fmt " and a "data" chunk.
WavStatus checkHeaders(std::FILE *file, int *bits) {
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0) return WavStatus::CannotRead;
    if (std::memcmp(riff + 8, "WAVE", 4) != 0) return WavStatus::BadFormat;
    bool format = false;
    for (;;) {
        unsigned char head[8];
        if (std::fread(head, 1, 8, file) != 8) return WavStatus::BadFormat;
        uint32_t size = get32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, file) != 16) return WavStatus::BadFormat;
            int tag = get16(fmt), channels = get16(fmt + 2), width = get16(fmt + 14);
            uint32_t rate = get32(fmt + 4);
            if (tag != 1 || channels != 1 || (width != 8 && width != 16) || rate == 0) return WavStatus::BadFormat;
            *bits = width;
            format = true;
            size -= 16;
        } else if (std::memcmp(head, "data", 4) == 0) {
            return format ? WavStatus::Ok : WavStatus::BadFormat;
        }
        if (std::fseek(file, long(size + (size & 1)), SEEK_CUR) != 0) return WavStatus::BadFormat;
    }
}

} // namespace

WavStatus readWav(const char *path, WavSamples *out) {
    std::FILE *file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return WavStatus::CannotRead;
    int bits = 0;
    WavStatus status = checkHeaders(file, &bits);
    std::fclose(file);
    if (status != WavStatus::Ok) return status;

    SF_INFO info{};
    SNDFILE *sound = sf_open(path, SFM_READ, &info);
    if (!sound) return WavStatus::CannotRead;
    int subtype = info.format & SF_FORMAT_SUBMASK;
    if (info.channels != 1 || (subtype != SF_FORMAT_PCM_U8 && subtype != SF_FORMAT_PCM_16) || info.frames < 0) {
        sf_close(sound);
        return WavStatus::BadFormat;
    }
    std::vector<short> samples(size_t(info.frames));
    sf_count_t got = samples.empty() ? 0 : sf_read_short(sound, samples.data(), info.frames);
    sf_close(sound);
    if (got != info.frames) return WavStatus::CannotRead;
    out->rate = info.samplerate;
    out->bits = bits;
    out->values.resize(samples.size());
    // libsndfile widens 8-bit samples to (s - 128) * 256.
    for (size_t i = 0; i < samples.size(); ++i)
        out->values[i] = bits == 8 ? samples[i] / 256 + 128 : samples[i];
    return WavStatus::Ok;
}

WavStatus writeWav(const char *path, const double *values, size_t count, int rate, int bits) {
    SF_INFO info{};
    info.samplerate = std::max(rate, 1);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE *sound = path ? sf_open(path, SFM_WRITE, &info) : nullptr;
    if (!sound) return WavStatus::CannotWrite;
    std::vector<short> samples(count);
    for (size_t i = 0; i < count; ++i) {
        double v = std::isnan(values[i]) ? 0 : std::trunc(values[i]);
        if (bits == 8)
            samples[i] = short((std::clamp(v, 0.0, 255.0) - 128) * 256);
        else
            samples[i] = short(std::clamp(v, -32768.0, 32767.0));
    }
    sf_count_t written = count ? sf_write_short(sound, samples.data(), sf_count_t(count)) : 0;
    int closed = sf_close(sound);
    return written == sf_count_t(count) && closed == 0 ? WavStatus::Ok : WavStatus::CannotWrite;
}
