// Audio devices as the blocks see them: a playback ring the program fills
// ahead of a play position, and a capture ring the device fills ahead of a
// read position. The rings sit over callback streams: PortAudio's in the
// program, a driven clock in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace audio {

struct Format {
    int channels = 1;
    int rate = 8000;
    int bits = 8;
    int frameBytes() const { return channels * bits / 8; }
};

// Results of device calls; each maps onto one message of the blocks' log.
enum class Result { Ok, Unsupported, Generic, OutOfMemory, InvalidParam, Allocated, BadFormat, NoDriver, Uninitialized };

// A byte ring and the device's position in it; the stream's callback moves
// the position (and fills the ring when capturing), the blocks lock around it.
class Ring {
  public:
    void reset(size_t bytes, unsigned char silence);
    size_t size() const { return data.size(); }
    // Copies n bytes at offset (wrapping) into or out of the ring.
    void put(size_t offset, const unsigned char *in, size_t n);
    void get(size_t offset, unsigned char *out, size_t n) const;
    size_t position = 0;
    bool running = false;
    bool once = false; // stops at the end instead of looping
    mutable std::mutex lock;

    // The stream's side: n bytes played from, or captured into, the position.
    void play(unsigned char *out, size_t n, unsigned char silence);
    void capture(const unsigned char *in, size_t n);

  private:
    std::vector<unsigned char> data;
};

class Stream {
  public:
    virtual ~Stream() = default;
    virtual Result start() = 0;
    virtual Result stop() = 0;
    Ring ring;
    Format format;
};

class Backend {
  public:
    virtual ~Backend() = default;
    // device: a device name, empty for the default; NoDriver when it names
    // none. The ring holds ringBytes.
    virtual Result openPlayback(const std::string &device, const Format &format, size_t ringBytes,
                                std::unique_ptr<Stream> *out) = 0;
    virtual Result openCapture(const std::string &device, const Format &format, size_t ringBytes,
                               std::unique_ptr<Stream> *out) = 0;
    // Names of the output or input devices.
    virtual std::vector<std::string> devices(bool capture) = 0;
};

// PortAudio's, initialized on first use.
Backend &portAudio();

// Streams moved by hand: advance() plays or captures frames of every
// started stream, as a device's clock would.
class DrivenBackend : public Backend {
  public:
    Result openPlayback(const std::string &device, const Format &format, size_t ringBytes,
                        std::unique_ptr<Stream> *out) override;
    Result openCapture(const std::string &device, const Format &format, size_t ringBytes,
                       std::unique_ptr<Stream> *out) override;
    std::vector<std::string> devices(bool capture) override;
    void advance(size_t frames);
    // What playback streams played, and the bytes captures receive (a ramp).
    std::vector<unsigned char> played;
    unsigned char nextCaptured = 0;
    std::vector<std::string> names{"Fake device"};

  private:
    struct Driven;
    std::mutex streamsLock;
    std::vector<Driven *> streams;
    friend struct Driven;
};

// Plays a WAV file once on the default device, in the background, in
// place of what played before; false when it cannot be read or played.
bool playFile(const std::string &path);
void stopPlayingFile();

// The backend the blocks use (PortAudio unless a test sets another).
Backend &backend();
void setBackend(Backend *replacement);

} // namespace audio
