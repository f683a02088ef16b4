/*
 * Moves sound between byte rings and audio streams. Each stream has a ring; a clock, either
 * PortAudio's callback or DrivenBackend::advance, plays from it or captures into it, while callers
 * fill it and start or stop the stream. The ring's lock guards its data, position and running flag
 * between the two sides. backend() chooses which implementation playFile opens its stream on.
 */
#include "platform/audio/audio_device.h"

#include "platform/audio/wav_io.h"

#include <portaudio.h>

#include <algorithm>
#include <cstring>

namespace audio {

// ---- Rings ----------------------------------------------------------------

void Ring::reset(size_t bytes, unsigned char silence) {
    // Leaves the ring silent, rewound and stopped. The once flag is not touched.
    std::lock_guard<std::mutex> guard(lock);
    data.assign(bytes, silence);
    position = 0;
    running = false;
}

// Wraps at the end: with 10 bytes in the ring, offset 8 and n 4 fill places 8, 9, 0 and 1. It
// takes no lock, because capture calls it with the non-recursive lock already held; other callers
// must hold it too.
void Ring::put(size_t offset, const unsigned char *in, size_t n) {
    if (data.empty()) return;
    for (size_t i = 0; i < n; ++i)
        data[(offset + i) % data.size()] = in[i];
}

void Ring::get(size_t offset, unsigned char *out, size_t n) const {
    // An empty ring would make the modulo below divide by zero.
    if (data.empty()) return;
    for (size_t i = 0; i < n; ++i)
        out[i] = data[(offset + i) % data.size()];
}

// Fills all n bytes in every case, since the device plays whatever is in the buffer. A stopped
// ring gives silence and keeps its position.
void Ring::play(unsigned char *out, size_t n, unsigned char silence) {
    std::lock_guard<std::mutex> guard(lock);
    if (!running || data.empty()) {
        std::memset(out, silence, n);
        return;
    }
    if (once && position + n >= data.size()) {
        // Example: size 100, position 80, n 30 gives 20 bytes of sound and 10 of silence, then the
        // ring rewinds and stops. An exact fit stops here as well, so the start is not heard
        // again.
        size_t left = data.size() - position;
        get(position, out, left);
        std::memset(out + left, silence, n - left);
        position = 0;
        running = false;
        return;
    }
    get(position, out, n);
    position = (position + n) % data.size();
}

// Input is dropped while the ring is stopped. While it runs, new bytes overwrite the oldest after
// each full turn.
void Ring::capture(const unsigned char *in, size_t n) {
    std::lock_guard<std::mutex> guard(lock);
    if (!running || data.empty()) return;
    put(position, in, n);
    position = (position + n) % data.size();
}

namespace {

// Samples of 8 bits are unsigned with their middle at 128; signed 16-bit samples rest at 0.
unsigned char silenceOf(const Format &format) {
    return format.bits == 8 ? 128 : 0;
}

// ---- PortAudio ----------------------------------------------------------------

Result fromPa(PaError error) {
    // Several PortAudio codes share one Result, and those not listed become Generic, so the exact
    // cause is lost to the caller.
    switch (error) {
    case paNoError: return Result::Ok;
    case paInsufficientMemory: return Result::OutOfMemory;
    case paInvalidChannelCount:
    case paInvalidSampleRate:
    case paSampleFormatNotSupported: return Result::BadFormat;
    case paInvalidDevice:
    case paDeviceUnavailable: return Result::NoDriver;
    case paNotInitialized: return Result::Uninitialized;
    case paBadIODeviceCombination:
    case paIncompatibleStreamHostApi:
    case paBadStreamPtr:
    case paInvalidFlag: return Result::InvalidParam;
    case paStreamIsNotStopped: return Result::Allocated;
    default: return Result::Generic;
    }
}

// PortAudio keeps this object's address for the callback, so it must stay in place until the
// stream is closed.
class PaStreamOf : public Stream {
  public:
    ~PaStreamOf() override {
        if (stream) {
            // Abort does not wait for queued sound. After the close no callback can run, so the
            // ring can then be destroyed with the base class.
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
        }
    }
    Result start() override {
        {
            // Set before the stream starts, so the first callback already finds the ring running.
            // The lock is released before calling PortAudio, as the callback needs it.
            std::lock_guard<std::mutex> guard(ring.lock);
            ring.running = true;
        }
        // Starting an active stream would be an error, so for one only the ring is set running
        // again.
        PaError e = Pa_IsStreamActive(stream) == 1 ? paNoError : Pa_StartStream(stream);
        return fromPa(e);
    }
    Result stop() override {
        // Called without the lock: it waits for pending buffers, and a callback needing the lock
        // meanwhile would block it forever.
        PaError e = Pa_StopStream(stream);
        std::lock_guard<std::mutex> guard(ring.lock);
        ring.running = false;
        return fromPa(e);
    }
    static int callback(const void *in, void *out, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags, void *self) {
        auto *s = static_cast<PaStreamOf *>(self);
        // PortAudio counts frames and the ring counts bytes: 256 frames of 4 bytes are 1024.
        size_t n = frames * size_t(s->format.frameBytes());
        if (out) s->ring.play(static_cast<unsigned char *>(out), n, silenceOf(s->format));
        if (in) s->ring.capture(static_cast<const unsigned char *>(in), n);
        // The stream goes on after a once ring has ended, delivering silence until stop().
        return paContinue;
    }
    PaStream *stream = nullptr;
};

class PortAudioBackend : public Backend {
  public:
    ~PortAudioBackend() override {
        // Terminate must pair with a successful initialize, which may never have happened.
        if (initialized) Pa_Terminate();
    }
    Result open(bool capture, const std::string &device, const Format &format, size_t ringBytes,
                std::unique_ptr<Stream> *out) {
        if (Result r = init(); r != Result::Ok) return r;
        PaDeviceIndex index = paNoDevice;
        if (device.empty()) {
            index = capture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        } else {
            // The channel test skips a device of the right name but the wrong direction. If
            // several match, the last one is taken.
            for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
                if (const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
                    info && device == info->name && (capture ? info->maxInputChannels : info->maxOutputChannels) > 0)
                    index = i;
        }
        if (index == paNoDevice) return Result::NoDriver;
        auto made = std::make_unique<PaStreamOf>();
        made->format = format;
        made->ring.reset(ringBytes, silenceOf(format));
        PaStreamParameters p{};
        p.device = index;
        p.channelCount = format.channels;
        p.sampleFormat = format.bits == 8 ? paUInt8 : paInt16;
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        p.suggestedLatency = capture ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        PaError e = Pa_OpenStream(&made->stream, capture ? &p : nullptr, capture ? nullptr : &p, format.rate,
                                  paFramesPerBufferUnspecified, paNoFlag, PaStreamOf::callback, made.get());
        if (e != paNoError) {
            // Keeps the destructor from aborting and closing a stream that was never opened.
            made->stream = nullptr;
            return fromPa(e);
        }
        *out = std::move(made);
        return Result::Ok;
    }
    Result openPlayback(const std::string &device, const Format &format, size_t ringBytes,
                        std::unique_ptr<Stream> *out) override {
        return open(false, device, format, ringBytes, out);
    }
    Result openCapture(const std::string &device, const Format &format, size_t ringBytes,
                       std::unique_ptr<Stream> *out) override {
        return open(true, device, format, ringBytes, out);
    }
    // Uses the same channel test as open, so a listed name is one that open can find for that
    // direction.
    std::vector<std::string> devices(bool capture) override {
        std::vector<std::string> names;
        if (init() != Result::Ok) return names;
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
            if (const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
                info && (capture ? info->maxInputChannels : info->maxOutputChannels) > 0)
                names.emplace_back(info->name);
        return names;
    }

  private:
    // A failure is not remembered, so the next call tries again.
    Result init() {
        if (!initialized) {
            PaError e = Pa_Initialize();
            if (e != paNoError) return fromPa(e);
            initialized = true;
        }
        return Result::Ok;
    }
    bool initialized = false;
};

Backend *current = nullptr;

} // namespace

Backend &portAudio() {
    static PortAudioBackend instance;
    return instance;
}

Backend &backend() {
    return current ? *current : portAudio();
}

// The replacement is not owned and must live as long as it is in use. Null goes back to PortAudio.
void setBackend(Backend *replacement) {
    current = replacement;
}

namespace {
// Holds the stream started by playFile. It remains after the sound has ended, until
// stopPlayingFile or the next playFile.
std::unique_ptr<Stream> playing;
// A file longer than this plays its start only.
constexpr size_t kMaxPlayedBytes = size_t(64) << 20;
} // namespace

bool playFile(const std::string &path) {
    // Comes first, so even a call that then fails has ended the previous sound.
    stopPlayingFile();
    if (path.empty()) return false;
    WavStreamReader reader;
    if (reader.open(path.c_str()) != WavStatus::Ok) return false;
    const WavFormat &f = reader.format();
    Format format{f.channels, f.rate, f.bits};
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 15];
    long n;
    // The limit is tested before each read, so the total can pass it by less than one chunk of 32
    // KB. An error in the middle plays what was read so far.
    while (bytes.size() < kMaxPlayedBytes && (n = reader.read(chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.empty()) return false;
    std::unique_ptr<Stream> stream;
    // The ring is exactly as long as the sound, so a once ring ends on its last byte.
    if (backend().openPlayback("", format, bytes.size(), &stream) != Result::Ok) return false;
    {
        std::lock_guard<std::mutex> guard(stream->ring.lock);
        stream->ring.put(0, bytes.data(), bytes.size());
        // Must be set before start, or the sound would repeat.
        stream->ring.once = true;
    }
    if (stream->start() != Result::Ok) return false;
    playing = std::move(stream);
    return true;
}

void stopPlayingFile() {
    if (playing) playing->stop();
    playing.reset();
}

// ---- The driven clock -----------------------------------------------------------

struct DrivenBackend::Driven : Stream {
    // Registers with the owner so that advance reaches this stream. The destructor uses the owner
    // again, so the owner must outlive its streams.
    Driven(DrivenBackend *owner, bool capture) : owner(owner), capture(capture) {
        std::lock_guard<std::mutex> guard(owner->streamsLock);
        owner->streams.push_back(this);
    }
    ~Driven() override {
        // Waits for a running advance to finish, which may be using this stream.
        std::lock_guard<std::mutex> guard(owner->streamsLock);
        owner->streams.erase(std::find(owner->streams.begin(), owner->streams.end(), this));
    }
    Result start() override {
        std::lock_guard<std::mutex> guard(ring.lock);
        ring.running = true;
        return Result::Ok;
    }
    Result stop() override {
        std::lock_guard<std::mutex> guard(ring.lock);
        ring.running = false;
        return Result::Ok;
    }
    DrivenBackend *owner;
    bool capture;
};

Result DrivenBackend::openPlayback(const std::string &device, const Format &format, size_t ringBytes,
                                   std::unique_ptr<Stream> *out) {
    // An empty name means the default device and is accepted even when the list is empty.
    if (!device.empty() && std::find(names.begin(), names.end(), device) == names.end()) return Result::NoDriver;
    auto made = std::make_unique<Driven>(this, false);
    made->format = format;
    made->ring.reset(ringBytes, silenceOf(format));
    *out = std::move(made);
    return Result::Ok;
}

Result DrivenBackend::openCapture(const std::string &device, const Format &format, size_t ringBytes,
                                  std::unique_ptr<Stream> *out) {
    if (!device.empty() && std::find(names.begin(), names.end(), device) == names.end()) return Result::NoDriver;
    auto made = std::make_unique<Driven>(this, true);
    made->format = format;
    made->ring.reset(ringBytes, silenceOf(format));
    *out = std::move(made);
    return Result::Ok;
}

std::vector<std::string> DrivenBackend::devices(bool) {
    return names;
}

// Takes the place of the device's clock: each call moves every running stream on by the given
// frames. Locks are taken in the order streamsLock, then ring lock.
void DrivenBackend::advance(size_t frames) {
    std::lock_guard<std::mutex> guard(streamsLock);
    for (Driven *s : streams) {
        size_t n = frames * size_t(s->format.frameBytes());
        std::vector<unsigned char> bytes(n);
        if (s->capture) {
            // Captured bytes are a running count shared by all capture streams. It also moves on
            // for a stopped stream, whose ring drops the bytes.
            for (unsigned char &b : bytes)
                b = nextCaptured++;
            s->ring.capture(bytes.data(), n);
        } else {
            bool running;
            {
                std::lock_guard<std::mutex> ringGuard(s->ring.lock);
                // Read before play, which clears the flag when a once ring ends; otherwise the
                // last block would be missing from played. The inner scope frees the lock that
                // play takes itself.
                running = s->ring.running;
            }
            s->ring.play(bytes.data(), n, silenceOf(s->format));
            if (running) played.insert(played.end(), bytes.begin(), bytes.end());
        }
    }
}

} // namespace audio
