// 8- and 16-bit PCM WAV files: whole mono files as sample values, and
// mono or stereo files streamed as stored bytes. Samples keep their values:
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

// An open file, read in one go into the caller's storage.
class WavReader {
  public:
    WavReader() = default;
    WavReader(const WavReader &) = delete;
    WavReader &operator=(const WavReader &) = delete;
    ~WavReader();
    WavStatus open(const char *path);
    // All frames into out (room for frames() values).
    WavStatus read(double *out);
    int rate() const { return sampleRate; }
    int bits() const { return sampleBits; }
    size_t frames() const { return frameCount; }

  private:
    void *sound = nullptr;
    int sampleRate = 0, sampleBits = 0;
    size_t frameCount = 0;
};

WavStatus readWav(const char *path, WavSamples *out);
// Writes values as bits-wide samples (8 or 16) at rate samples per second;
// each value is truncated to an integer and clipped to the sample's range.
WavStatus writeWav(const char *path, const double *values, size_t count, int rate, int bits);
// The same into an open, seekable descriptor, which stays open; on failure
// errno holds the system's reason when the system gave one.
WavStatus writeWavDescriptor(int descriptor, const double *values, size_t count, int rate, int bits);

// ---- Streaming: raw PCM bytes of 8- or 16-bit, mono or stereo files ------

struct WavFormat {
    int channels = 1; // 1 or 2
    int rate = 0;     // frames per second
    int bits = 8;     // 8 (unsigned) or 16 (signed little-endian)
};

// Reads the data chunk sequentially as stored bytes.
class WavStreamReader {
  public:
    WavStreamReader() = default;
    WavStreamReader(const WavStreamReader &) = delete;
    WavStreamReader &operator=(const WavStreamReader &) = delete;
    ~WavStreamReader();
    WavStatus open(const char *path);
    const WavFormat &format() const { return fmt; }
    // Up to n bytes (whole frames); the count read, 0 at the end, -1 on error.
    long read(unsigned char *out, size_t n);
    // Back to the start of the data.
    bool rewind();

  private:
    void *sound = nullptr;
    WavFormat fmt;
};

// Writes stored bytes into a new file; close completes the RIFF sizes.
class WavStreamWriter {
  public:
    WavStreamWriter() = default;
    WavStreamWriter(const WavStreamWriter &) = delete;
    WavStreamWriter &operator=(const WavStreamWriter &) = delete;
    ~WavStreamWriter();
    WavStatus create(const char *path, const WavFormat &format);
    // n bytes of whole frames.
    bool write(const unsigned char *bytes, size_t n);
    bool close();

  private:
    void *sound = nullptr;
};
