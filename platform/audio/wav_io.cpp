/*
 * Reads and writes 8- and 16-bit PCM WAV files through libsndfile, as whole mono arrays of doubles
 * or as streamed raw bytes. On the reading side a file is opened twice: checkHeaders walks its
 * chunks with stdio, then libsndfile opens the same path and its own view of the format is checked
 * again. Whole-file writers share writeInfo for the header and writeSamples for conversion and
 * closing. The stream classes keep the libsndfile handle between calls, so open or create must
 * succeed before bytes can move.
 */
#include "platform/audio/wav_io.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Builds the value byte by byte, so the little-endian RIFF fields read the same on any host and
// need no alignment: 40 1F 00 00 gives 8000.
uint32_t get32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

// Walks the chunks of a RIFF WAVE file: a usable "fmt " and a "data" chunk.
WavStatus checkHeaders(std::FILE *file, int *bits, int maxChannels = 1) {
    unsigned char riff[12];
    // A file shorter than 12 bytes or without the RIFF mark counts as unreadable; a RIFF file of
    // another kind is a bad format.
    if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0) return WavStatus::CannotRead;
    if (std::memcmp(riff + 8, "WAVE", 4) != 0) return WavStatus::BadFormat;
    bool format = false;
    for (;;) {
        unsigned char head[8];
        if (std::fread(head, 1, 8, file) != 8) return WavStatus::BadFormat;
        uint32_t size = get32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            // Only the first 16 bytes matter here; a longer chunk's extra bytes are skipped below.
            if (size < 16 || std::fread(fmt, 1, 16, file) != 16) return WavStatus::BadFormat;
            int tag = get16(fmt), channels = get16(fmt + 2), width = get16(fmt + 14);
            uint32_t rate = get32(fmt + 4);
            if (tag != 1 || channels < 1 || channels > maxChannels || (width != 8 && width != 16) || rate == 0) return WavStatus::BadFormat;
            *bits = width;
            format = true;
            size -= 16;
        } else if (std::memcmp(head, "data", 4) == 0) {
            // The walk ends at the data chunk, so a "fmt " chunk has to come before it.
            return format ? WavStatus::Ok : WavStatus::BadFormat;
        }
        // RIFF pads chunks to an even length, so a 5-byte chunk is skipped with 6 bytes. After
        // "fmt " only the rest is skipped: 2 bytes for a size of 18.
        if (std::fseek(file, long(size + (size & 1)), SEEK_CUR) != 0) return WavStatus::BadFormat;
    }
}

} // namespace

WavReader::~WavReader() {
    if (sound) sf_close(static_cast<SNDFILE *>(sound));
}

// The handle is stored before the last format check, so after BadFormat the destructor still
// closes it. Rate, width and frame count are set only on success.
WavStatus WavReader::open(const char *path) {
    std::FILE *file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return WavStatus::CannotRead;
    int width = 0;
    WavStatus status = checkHeaders(file, &width);
    std::fclose(file);
    if (status != WavStatus::Ok) return status;
    SF_INFO info{};
    SNDFILE *opened = sf_open(path, SFM_READ, &info);
    if (!opened) return WavStatus::CannotRead;
    sound = opened;
    int subtype = info.format & SF_FORMAT_SUBMASK;
    if (info.channels != 1 || (subtype != SF_FORMAT_PCM_U8 && subtype != SF_FORMAT_PCM_16) || info.frames < 0)
        return WavStatus::BadFormat;
    sampleRate = info.samplerate;
    sampleBits = width;
    frameCount = size_t(info.frames);
    return WavStatus::Ok;
}

WavStatus WavReader::read(double *out) {
    if (!sound) return WavStatus::CannotRead;
    short chunk[16384];
    size_t done = 0;
    while (done < frameCount) {
        // The file is mono, so frames and samples count alike: 40000 frames are read as 16384,
        // 16384 and 7232.
        sf_count_t want = sf_count_t(std::min(frameCount - done, sizeof chunk / sizeof chunk[0]));
        sf_count_t got = sf_read_short(static_cast<SNDFILE *>(sound), chunk, want);
        // A short read fails the whole call, although earlier blocks are already in out.
        if (got != want) return WavStatus::CannotRead;
        // libsndfile widens 8-bit samples to (s - 128) * 256.
        if (sampleBits == 8)
            for (sf_count_t i = 0; i < got; ++i) out[done + size_t(i)] = chunk[i] / 256 + 128;
        else
            for (sf_count_t i = 0; i < got; ++i) out[done + size_t(i)] = chunk[i];
        done += size_t(got);
    }
    return WavStatus::Ok;
}

WavStatus readWav(const char *path, WavSamples *out) {
    WavReader reader;
    WavStatus status = reader.open(path);
    if (status != WavStatus::Ok) return status;
    // Reads into a local vector, so a failure leaves the caller's WavSamples untouched.
    std::vector<double> values(reader.frames());
    status = reader.read(values.data());
    if (status != WavStatus::Ok) return status;
    out->rate = reader.rate();
    out->bits = reader.bits();
    out->values = std::move(values);
    return WavStatus::Ok;
}

namespace {

// Declared early for both writers. It takes over the open handle and closes it on success and
// failure alike.
WavStatus writeSamples(SNDFILE *sound, const double *values, size_t count, int bits);

SF_INFO writeInfo(int rate, int bits) {
    SF_INFO info{};
    // A rate of zero or less is written as 1.
    info.samplerate = std::max(rate, 1);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    return info;
}

} // namespace

WavStatus writeWav(const char *path, const double *values, size_t count, int rate, int bits) {
    SF_INFO info = writeInfo(rate, bits);
    SNDFILE *sound = path ? sf_open(path, SFM_WRITE, &info) : nullptr;
    if (!sound) return WavStatus::CannotWrite;
    return writeSamples(sound, values, count, bits);
}

WavStatus writeWavDescriptor(int descriptor, const double *values, size_t count, int rate, int bits) {
    SF_INFO info = writeInfo(rate, bits);
    // Cleared so that a failure without a system reason does not show an errno left from earlier
    // calls.
    errno = 0;
    // The last argument 0 tells libsndfile to leave the descriptor open when the handle is closed.
    SNDFILE *sound = descriptor >= 0 ? sf_open_fd(descriptor, SFM_WRITE, &info, 0) : nullptr;
    if (!sound) return WavStatus::CannotWrite;
    return writeSamples(sound, values, count, bits);
}

namespace {

WavStatus writeSamples(SNDFILE *sound, const double *values, size_t count, int bits) {
    short chunk[16384];
    size_t done = 0;
    bool ok = true;
    while (ok && done < count) {
        size_t n = std::min(count - done, sizeof chunk / sizeof chunk[0]);
        const double *in = values + done;
        // Clipped, NaN as 0, truncated: branch-free so that it vectorizes.
        if (bits == 8)
            for (size_t i = 0; i < n; ++i) {
                double v = in[i] == in[i] ? std::min(std::max(in[i], 0.0), 255.0) : 0.0;
                // The 8-bit value goes into the high byte of a short, the reverse of the reader's
                // step: 200.7 truncates to 200 and becomes 72 * 256 = 18432, which reads back as
                // 18432 / 256 + 128 = 200.
                chunk[i] = short((int(v) - 128) * 256);
            }
        else
            for (size_t i = 0; i < n; ++i) {
                double v = in[i] == in[i] ? std::min(std::max(in[i], -32768.0), 32767.0) : 0.0;
                chunk[i] = short(int(v));
            }
        ok = sf_write_short(sound, chunk, sf_count_t(n)) == sf_count_t(n);
        done += n;
    }
    // Saved before sf_close, which may change errno and hide why the write failed.
    int error = errno;
    // Closing also finishes the header, so a failed close makes the file count as not written even
    // when each block went through.
    int closed = sf_close(sound);
    if (!ok) errno = error;
    return ok && closed == 0 ? WavStatus::Ok : WavStatus::CannotWrite;
}

} // namespace

// ---- Streaming ------------------------------------------------------------

WavStreamReader::~WavStreamReader() {
    if (sound) sf_close(static_cast<SNDFILE *>(sound));
}

// Can be called again on the same reader: the previous file is closed first, and a failed open
// leaves no file, so read then returns -1.
WavStatus WavStreamReader::open(const char *path) {
    if (sound) sf_close(static_cast<SNDFILE *>(sound));
    sound = nullptr;
    std::FILE *file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return WavStatus::CannotRead;
    int width = 0;
    WavStatus status = checkHeaders(file, &width, 2);
    std::fclose(file);
    if (status != WavStatus::Ok) return status;
    SF_INFO info{};
    SNDFILE *opened = sf_open(path, SFM_READ, &info);
    if (!opened) return WavStatus::CannotRead;
    int subtype = info.format & SF_FORMAT_SUBMASK;
    if (info.channels < 1 || info.channels > 2 || (subtype != SF_FORMAT_PCM_U8 && subtype != SF_FORMAT_PCM_16)) {
        // The handle is not yet stored in the object, so it has to be closed here.
        sf_close(opened);
        return WavStatus::BadFormat;
    }
    sound = opened;
    fmt.channels = info.channels;
    fmt.rate = info.samplerate;
    fmt.bits = width;
    return WavStatus::Ok;
}

long WavStreamReader::read(unsigned char *out, size_t n) {
    if (!sound) return -1;
    size_t frame = size_t(fmt.channels * fmt.bits / 8);
    // Rounds down to whole frames: with 16-bit stereo a frame is 4 bytes, so a request for 10
    // reads 8. A request smaller than a frame returns 0, like the end of the data.
    n -= n % frame;
    if (n == 0) return 0;
    sf_count_t got = sf_read_raw(static_cast<SNDFILE *>(sound), out, sf_count_t(n));
    if (got < 0) return -1;
    // A file cut inside a frame: the broken frame is not handed out.
    return long(got - got % sf_count_t(frame));
}

bool WavStreamReader::rewind() {
    // sf_seek returns the new frame position, so 0 is success and -1 a failure.
    return sound && sf_seek(static_cast<SNDFILE *>(sound), 0, SEEK_SET) == 0;
}

// The result of close is lost here; a caller that must know whether the file was completed calls
// close itself first.
WavStreamWriter::~WavStreamWriter() {
    close();
}

// Finishes any file still open before checking the format, so a refused format also leaves the
// writer closed.
WavStatus WavStreamWriter::create(const char *path, const WavFormat &format) {
    close();
    if (format.channels < 1 || format.channels > 2 || (format.bits != 8 && format.bits != 16))
        return WavStatus::BadFormat;
    SF_INFO info{};
    info.samplerate = std::max(format.rate, 1);
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | (format.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    sound = path ? sf_open(path, SFM_WRITE, &info) : nullptr;
    return sound ? WavStatus::Ok : WavStatus::CannotWrite;
}

bool WavStreamWriter::write(const unsigned char *bytes, size_t n) {
    if (!sound) return false;
    return sf_write_raw(static_cast<SNDFILE *>(sound), bytes, sf_count_t(n)) == sf_count_t(n);
}

bool WavStreamWriter::close() {
    if (!sound) return true;
    int closed = sf_close(static_cast<SNDFILE *>(sound));
    // Cleared so that a second close, such as the destructor's, does nothing and returns true.
    sound = nullptr;
    return closed == 0;
}
