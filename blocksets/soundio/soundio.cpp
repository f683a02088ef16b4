/*
 * Runs audio input and output blocks, each bound to a sound device or a wave file. A block's
 * record holds its stream, reader or writer and a local byte buffer: steps move one frame at a
 * time through that buffer, and larger pieces go between it and the device ring or the file.
 * audioInScSS and audioOutScSS sort the records into four lists; tnxEvent then opens what they
 * need through startRun and closes it through stopRun. Failures to open go to the event log and
 * leave the record without its stream or file, and the run goes on.
 */
#include "blocksets/soundio/soundio.h"

#include "blocksets/soundio/event_log.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/wav_io.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" TNAPI void getSimTimeStep(double *out);

namespace soundio {

// Kind 0 is an error, any other kind a plain message that setLogErrorsOnly(true) filters out. Text
// beyond 511 characters is cut.
void logEvent(int kind, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    addLogEntry(kind == 0, text);
}

namespace {

TnWindow mainWindow = nullptr;
// The records of the current run, filled by the SS calls and emptied by stopRun. The lists do not
// own them, so a destroyed block has to be erased here before its record goes away.
std::vector<AudioInRecord *> captureBlocks, inputFiles;
std::vector<AudioOutRecord *> playbackBlocks, outputFiles;
// Input files opened in this run: the program's run-start pass steps the
// blocks before the run-start event, and a file opened by that first step
// is not opened again.
std::vector<AudioInRecord *> openedInputs;

// The record sizes here must agree with what audioInScPA and audioOutScPA return; both use sizeof
// of the same structs.
USER_MENU_ITEM menu[] = {
    {"&Blocks", "Soundio", -2, 0, 0, nullptr},
    {"&Audio", "Soundio", -1, 0, 0, nullptr},
    {"audioIn", "audioInSc", 0, 1, int32_t(sizeof(AudioInRecord)), "Input data to soundio "},
    {"audioOut", "audioOutSc", 1, 0, int32_t(sizeof(AudioOutRecord)), "Output data to soundio "},
    {nullptr, nullptr, 0, 0, 0, nullptr},
};

// A device failure: the operation's text and what the result means.
void logDeviceError(const char *operation, audio::Result result) {
    const char *meaning = nullptr;
    // Shown only for a result that the switch does not name, as a signed number: -2147467259.
    unsigned code = 0x80004005;
    switch (result) {
    case audio::Result::Ok: return;
    case audio::Result::Unsupported: meaning = ": The function called is not supported at this time"; break;
    case audio::Result::Generic: meaning = ": An undetermined error occurred inside the DirectSound subsystem"; break;
    case audio::Result::OutOfMemory:
        meaning = ": The DirectSound subsystem could not allocate sufficient memory to complete the request";
        break;
    case audio::Result::InvalidParam: meaning = ": An invalid parameter was passed to the returning function"; break;
    case audio::Result::Allocated:
        meaning = ": The request failed because resources, such as a priority level, were already in use by "
                  "another caller";
        break;
    case audio::Result::BadFormat: meaning = ": The specified wave format is not supported"; break;
    case audio::Result::NoDriver: meaning = ": No sound driver is available for use"; break;
    case audio::Result::Uninitialized:
        meaning = ": The DirectSound subsystem method has not been initialized before other methods were called";
        break;
    }
    char text[256];
    if (meaning)
        std::snprintf(text, sizeof text, "%s%s", operation, meaning);
    else
        std::snprintf(text, sizeof text, "%s (hr = %d)", operation, int(code));
    logEvent(0, "%s", text);
}

Node *currentBlock() {
    return reinterpret_cast<Node *>(tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0));
}

// Gives null for no block as well as for the answer -1, so callers need just one check before they
// cast.
void *recordOf(Node *block) {
    if (!block) return nullptr;
    intptr_t params = tarnisRequest(TRQ_GET_BLOCK_PARAMS, block, 0);
    return params == -1 ? nullptr : reinterpret_cast<void *>(params);
}

// The step functions do nothing while this is true; otherwise one time step could take or put more
// than one frame.
bool integrating() {
    return tarnisRequest(TRQ_GET_INTEG_STATE, nullptr, 0) != 0;
}

// Rates beyond this are taken as this: a step far too small must not ask
// for buffers of gigabytes.
constexpr double kMaxRate = 1000000;

int simulationRate() {
    double step = 0;
    getSimTimeStep(&step);
    double rate = step > 0 ? std::floor(1.0 / step) : 0;
    // Written as a negated test so that a NaN also ends up as 1. A step of 0.001 gives 1000; a
    // step of zero, below zero or above one second gives 1, so the rate is never 0.
    if (!(rate >= 1)) return 1;
    return int(std::min(rate, kMaxRate));
}

// Any nonzero width means 16 bits. Stereo at 44100 with 16 bits gives a blockAlign of 4 and 176400
// bytes per second.
void fillFormat(SoundioWaveFormat *f, int rate, bool stereo, int width) {
    f->formatTag = 1;
    f->channels = stereo ? 2 : 1;
    f->bitsPerSample = width ? 16 : 8;
    f->blockAlign = uint16_t(f->channels * f->bitsPerSample / 8);
    f->samplesPerSec = uint32_t(rate);
    f->avgBytesPerSec = uint32_t(rate) * f->blockAlign;
    f->extraSize = 0;
}

audio::Format deviceFormat(const SoundioWaveFormat &f) {
    return audio::Format{f.channels, int(f.samplesPerSec), f.bitsPerSample};
}

// Only leaves a message; the run goes on at the rate it has.
void checkRate(int rate) {
    if (rate != 8000 && rate != 11025 && rate != 22050 && rate != 44100)
        logEvent(1, "Non-standard simulation speed detected");
}

// 16-bit samples are signed and rest at 0, while 8-bit samples are unsigned and rest at their
// middle, 128.
unsigned char silence(int width) {
    return width ? 0 : 128;
}

// Sizes the local buffer for the run's rate; true when it was replaced.
bool sizeLocal(unsigned char **local, uint32_t *capacity, int channels, int width) {
    // A tenth of a second, but at least 1024 frames: 44100 gives 4410 frames, or 17640 bytes in
    // 16-bit stereo, while 8000 gives 1024 instead of 800.
    uint32_t frames = uint32_t(std::max(1024, simulationRate() / 10));
    uint32_t need = frames * uint32_t(channels) * (width ? 2u : 1u);
    // The buffer grows but does not shrink, so capacity can be larger than need. The fill and
    // flush code goes by capacity for that reason.
    if (*local && *capacity >= need) return false;
    gfreeIfSet(*local);
    *local = static_cast<unsigned char *>(galloc(need));
    *capacity = *local ? need : 0;
    // When galloc fails, the pointer is null and capacity is 0, yet the result is still true;
    // callers must test the pointer before they touch samples.
    if (*local) std::memset(*local, silence(width), need);
    return true;
}

audio::Stream *streamOf(void *p) {
    return static_cast<audio::Stream *>(p);
}

// Building a std::string from a null pointer is undefined, so a missing name becomes an empty one.
std::string deviceName(const char *text) {
    return text ? text : "";
}

// ---- Run start --------------------------------------------------------------------

void openPlayback(AudioOutRecord *r) {
    // This flag lets audioOutSc take samples, even when the device below fails to open. The delay
    // is counted in steps and starts again with each run.
    r->flags |= AOUT_STARTED;
    r->delayLeft = r->initialDelay;
    // A stream still on the record, as after a failed stop, is kept and not opened a second time.
    if (r->sound) return;
    int rate = simulationRate();
    checkRate(rate);
    fillFormat(&r->format, rate, r->flags & AOUT_STEREO, r->sampleWidth);
    std::unique_ptr<audio::Stream> stream;
    // The ring holds two seconds of sound: 352800 bytes for 16-bit stereo at 44100.
    size_t bytes = 2 * size_t(r->format.avgBytesPerSec);
    audio::Result result = audio::backend().openPlayback(deviceName(r->device), deviceFormat(r->format), bytes, &stream);
    // A named device that cannot be opened is replaced by the default one, with a message. Without
    // a name the first try already was the default, so there is no second try.
    if (result != audio::Result::Ok && r->device && r->device[0]) {
        result = audio::backend().openPlayback("", deviceFormat(r->format), bytes, &stream);
        if (result == audio::Result::Ok) logEvent(1, "Direct Sound has been initialized using the default device");
    }
    if (result != audio::Result::Ok) {
        logDeviceError("DirectSoundCreate failed", result);
        return;
    }
    r->bufferSize = uint32_t(bytes);
    // From here the record owns the stream through a plain pointer; stopRun or the destroy event
    // deletes it.
    r->sound = stream.release();
}

void openCapture(AudioInRecord *r) {
    // Makes stepCapture give silence until the device has delivered one whole local buffer.
    r->flags |= AIN_WAIT_FIRST;
    if (r->capture) return;
    int rate = simulationRate();
    checkRate(rate);
    fillFormat(&r->format, rate, r->flags & AIN_STEREO, r->sampleWidth);
    std::unique_ptr<audio::Stream> stream;
    // One second of sound, half of what playback uses.
    size_t bytes = size_t(r->format.avgBytesPerSec);
    audio::Result result = audio::backend().openCapture(deviceName(r->device), deviceFormat(r->format), bytes, &stream);
    if (result != audio::Result::Ok && r->device && r->device[0]) {
        result = audio::backend().openCapture("", deviceFormat(r->format), bytes, &stream);
        if (result == audio::Result::Ok)
            logEvent(1, "Direct Sound Capture has been initialized using the default device");
    }
    if (result != audio::Result::Ok) {
        logDeviceError("DirectSoundCaptureCreate failed", result);
        return;
    }
    // Capture starts at once, unlike playback, which waits for data. If the start fails, the
    // unique_ptr deletes the stream and the record keeps none.
    if (audio::Result started = stream->start(); started != audio::Result::Ok) {
        logDeviceError("Start failed", started);
        return;
    }
    r->captureSize = uint32_t(bytes);
    r->captureNext = 0;
    r->capture = stream.release();
}

void openInputFile(AudioInRecord *r) {
    if (std::find(openedInputs.begin(), openedInputs.end(), r) != openedInputs.end()) return;
    // Noted before the open is tried, so a file that fails is logged once and not tried again at
    // every step of the run.
    openedInputs.push_back(r);
    delete static_cast<WavStreamReader *>(r->reader);
    auto *reader = new WavStreamReader;
    r->reader = nullptr;
    if (reader->open(r->fileName) != WavStatus::Ok) {
        logEvent(0, "AudioIn: FileOpen failed");
        delete reader;
        return;
    }
    const WavFormat &f = reader->format();
    fillFormat(&r->format, f.rate, f.channels == 2, f.bits == 16);
    // Maps 8 bits to 0 and 16 bits to 1. The file's width replaces the one set in the block, and
    // sizeLocal and takeSample then follow it.
    r->sampleWidth = f.bits / 8 - 1;
    r->readPos = 0;
    r->reader = reader;
}

void openOutputFile(AudioOutRecord *r) {
    r->flags |= AOUT_STARTED;
    r->filled = 0;
    // A writer left on the record is dropped before the new one is made, and the pointer is
    // cleared so that a failed create leaves null.
    delete static_cast<WavStreamWriter *>(r->writer);
    r->writer = nullptr;
    int rate = simulationRate();
    checkRate(rate);
    // With AOUT_USER_RATE the header gets the user's rate. The samples are not resampled: there is
    // still one frame per step, so the file plays faster or slower than the simulation ran.
    fillFormat(&r->format, (r->flags & AOUT_USER_RATE) ? r->userRate : rate, r->flags & AOUT_STEREO, r->sampleWidth);
    auto *writer = new WavStreamWriter;
    WavFormat f{r->format.channels, int(r->format.samplesPerSec), r->format.bitsPerSample};
    if (writer->create(r->fileName, f) != WavStatus::Ok) {
        logEvent(0, "AudioOut: FileOpen failed");
        delete writer;
        return;
    }
    r->writer = writer;
}

// Needs the lists complete, so it runs after the SS calls of all blocks. An input file already
// opened by an early step is skipped in openInputFile.
void startRun() {
    for (AudioOutRecord *r : playbackBlocks)
        openPlayback(r);
    for (AudioInRecord *r : captureBlocks)
        openCapture(r);
    for (AudioInRecord *r : inputFiles)
        openInputFile(r);
    for (AudioOutRecord *r : outputFiles)
        openOutputFile(r);
}

// ---- Run end ---------------------------------------------------------------------------

void stopRun() {
    for (AudioInRecord *r : captureBlocks) {
        audio::Stream *s = streamOf(r->capture);
        if (!s) continue;
        // A stream that will not stop stays on its record instead of being deleted, and
        // openCapture will find it there in the next run.
        if (audio::Result result = s->stop(); result != audio::Result::Ok) {
            logDeviceError("AudioIn: Stop failed", result);
            continue;
        }
        delete s;
        r->capture = nullptr;
    }
    for (AudioOutRecord *r : playbackBlocks) {
        audio::Stream *s = streamOf(r->sound);
        if (!s) continue;
        if (audio::Result result = s->stop(); result != audio::Result::Ok) {
            logDeviceError("AudioOut: Stop failed", result);
            continue;
        }
        r->flags &= uint8_t(~AOUT_PLAYING);
        delete s;
        r->sound = nullptr;
    }
    for (AudioOutRecord *r : outputFiles) {
        auto *writer = static_cast<WavStreamWriter *>(r->writer);
        if (!writer) continue;
        // The last, partly filled buffer is written before the close; without this, up to a tenth
        // of a second or 1024 frames would be missing from the end. It must also come before the
        // local buffers are freed below.
        if (r->filled && r->local && !writer->write(r->local, r->filled)) logEvent(0, "Writing into the file failed");
        r->filled = 0;
        if (!writer->close()) logEvent(0, "Writing into the file failed");
        delete writer;
        r->writer = nullptr;
    }
    for (AudioInRecord *r : inputFiles) {
        delete static_cast<WavStreamReader *>(r->reader);
        r->reader = nullptr;
    }
    // Lets the next run open its input files anew.
    openedInputs.clear();
    // The local buffers go too: a record copied between runs then holds no
    // pointer of its original's.
    for (auto *list : {&captureBlocks, &inputFiles})
        for (AudioInRecord *r : *list) {
            gfreeIfSet(r->local);
            r->local = nullptr;
            r->capacity = r->valid = r->readPos = 0;
        }
    for (auto *list : {&playbackBlocks, &outputFiles})
        for (AudioOutRecord *r : *list) {
            gfreeIfSet(r->local);
            r->local = nullptr;
            r->capacity = r->filled = 0;
        }
    // Each block is closed once, whichever of stop and abort comes first.
    captureBlocks.clear();
    inputFiles.clear();
    playbackBlocks.clear();
    outputFiles.clear();
}

// ---- Steps -----------------------------------------------------------------------------

// Fills the local buffer from the file: silence past the end, or the file
// again with loop.
void fillFromFile(AudioInRecord *r, WavStreamReader *reader) {
    size_t done = 0;
    bool rewound = false;
    // With loop, a file of 3000 data bytes fills a buffer of 4096 with all 3000 and then its first
    // 1096. The next fill goes on from there.
    while (done < r->capacity) {
        long got = reader->read(r->local + done, r->capacity - done);
        if (got < 0) {
            logEvent(0, "Reading from the file failed");
            break;
        }
        done += size_t(got);
        // Data after a rewind permits another one, so a short file can repeat many times within
        // one buffer. Two rewinds with nothing read between them end the loop.
        if (got > 0) rewound = false;
        if (done == r->capacity) break;
        // An empty data chunk gives silence, even with loop.
        if (!(r->flags & AIN_LOOP) || rewound || !reader->rewind()) break;
        rewound = true;
    }
    // Whatever a read error or the file's end left open becomes silence. The whole buffer then
    // counts as valid, so the block keeps giving silence to the end of the run.
    std::memset(r->local + done, silence(r->sampleWidth), r->capacity - done);
    r->valid = r->capacity;
}

void takeCaptured(AudioInRecord *r, audio::Stream *s, uint32_t n) {
    // The device side shares the ring, so the copy is made under its lock. The caller must not
    // hold that lock already, since std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> guard(s->ring.lock);
    s->ring.get(r->captureNext, r->local, n);
    // Wraps at the ring's end; the max keeps the division away from zero.
    r->captureNext = uint32_t((r->captureNext + n) % std::max<uint32_t>(r->captureSize, 1));
}

void stepCapture(AudioInRecord *r) {
    audio::Stream *s = streamOf(r->capture);
    if (!s) return;
    int channels = r->flags & AIN_STEREO ? 2 : 1;
    if (sizeLocal(&r->local, &r->capacity, channels, r->sampleWidth)) {
        // A new buffer is full of silence, and it counts as valid so that it is played out before
        // captured data is fetched.
        r->valid = r->capacity;
        r->readPos = 0;
    }
    uint32_t available;
    {
        std::lock_guard<std::mutex> guard(s->ring.lock);
        // Bytes captured but not yet taken, across the wrap: with a ring of 1000, position 100 and
        // captureNext 900 it is 200. Equal positions count as nothing new.
        available = uint32_t((s->ring.position + r->captureSize - r->captureNext) % std::max<uint32_t>(r->captureSize, 1));
    }
    // While waiting, readPos goes back to 0 at every step, so takeSample reads the same silent
    // frame again and captureNext stays put. The first full buffer ends the wait.
    if (r->flags & AIN_WAIT_FIRST) {
        if (available < r->capacity) {
            if (r->readPos == 0 || r->readPos >= r->valid) std::memset(r->local, silence(r->sampleWidth), r->capacity);
        } else {
            takeCaptured(r, s, r->capacity);
            r->flags &= uint8_t(~AIN_WAIT_FIRST);
        }
        r->readPos = 0;
        r->valid = r->capacity;
        return;
    }
    // Takes what there is, up to one buffer. With nothing available valid becomes 0, takeSample
    // gives its silent value, and the next step tries again.
    if (r->readPos >= r->valid) {
        uint32_t n = std::min(available, r->capacity);
        takeCaptured(r, s, n);
        r->valid = n;
        r->readPos = 0;
    }
}

void stepInputFile(AudioInRecord *r) {
    auto *reader = static_cast<WavStreamReader *>(r->reader);
    int channels = r->flags & AIN_STEREO ? 2 : 1;
    if (sizeLocal(&r->local, &r->capacity, channels, r->sampleWidth)) r->readPos = 0;
    // readPos is 0 only before the first sample of a buffer, since takeSample moves it on after
    // each fill. Testing it here makes the first step read from the file.
    if (r->readPos == 0 || r->readPos >= r->capacity) {
        fillFromFile(r, reader);
        r->readPos = 0;
    }
}

// Reads one sample at readPos and moves on; stereo callers call it twice, left first. The values
// are not scaled: 8 bits give 0 to 255, 16 bits give -32768 to 32767.
double takeSample(AudioInRecord *r) {
    unsigned char *p = r->local + r->readPos;
    if (r->sampleWidth) {
        if (r->readPos + 2 > r->valid) return 0;
        r->readPos += 2;
        // Low byte first, then taken as signed: the bytes 00 80 give 0x8000, which is -32768.
        return double(int16_t(uint16_t(p[0] | p[1] << 8)));
    }
    // Past the valid bytes the 8-bit resting value is returned, and readPos stays where it is.
    if (r->readPos + 1 > r->valid) return 128;
    r->readPos += 1;
    return double(p[0]);
}

void putSample(AudioOutRecord *r, double value) {
    // The integer part, cut to the sample's width without clipping.
    double whole = std::isfinite(value) ? std::trunc(value) : 0.0;
    // Converting a double outside the range of long long is undefined, so such values become 0, as
    // NaN and infinity do above.
    long long v = whole > 9e18 || whole < -9e18 ? 0 : (long long)whole;
    if (r->sampleWidth) {
        // A sample that does not fit is dropped. The step functions empty a full buffer before
        // this is called, so normally there is room.
        if (r->filled + 2 > r->capacity) return;
        // Low byte first. 40000 is 0x9C40, stored as 40 9C, and plays as -25536; in 8 bits, 300 is
        // stored as 44.
        r->local[r->filled++] = uint8_t(v & 0xff);
        r->local[r->filled++] = uint8_t((v >> 8) & 0xff);
    } else {
        if (r->filled + 1 > r->capacity) return;
        r->local[r->filled++] = uint8_t(v & 0xff);
    }
}

// inputs is an array of pointers to signals. A missing array, an empty cell or a type other than
// these three counts as 0.
double inputValue(void *inputs, int n) {
    const SIGNAL *cell = inputs ? static_cast<SIGNAL **>(inputs)[n] : nullptr;
    if (!cell) return 0;
    switch (cell->type) {
    case T_DOUBLE: return cell->v.d;
    case T_INT:
    case T_LONG: return cell->v.i;
    default: return 0;
    }
}

void stepPlayback(AudioOutRecord *r) {
    audio::Stream *s = streamOf(r->sound);
    if (!s) return;
    // Counts steps, not buffers, and stops once the sound plays.
    if (!(r->flags & AOUT_PLAYING)) --r->delayLeft;
    if (r->filled < r->capacity) return;
    {
        std::lock_guard<std::mutex> guard(s->ring.lock);
        s->ring.put(r->writePos, r->local, r->capacity);
    }
    // The next buffer goes right behind this one in the ring, and back to its start at the end.
    r->writePos = uint32_t((r->writePos + r->capacity) % std::max<uint32_t>(r->bufferSize, 1));
    r->filled = 0;
    // Tested only after a full buffer went into the ring, so playback can start later than the
    // delay says. At 11025 with a delay of 11025, buffers of 1102 frames go out at steps 1103,
    // 2205 and so on; step 11021 still has 4 left, so the sound starts at step 12123. A failed
    // start is tried again with the next full buffer.
    if (r->delayLeft < 1 && !(r->flags & AOUT_PLAYING)) {
        if (audio::Result result = s->start(); result != audio::Result::Ok)
            logDeviceError("Play failed", result);
        else
            r->flags |= AOUT_PLAYING;
    }
}

// Without a writer the full buffer is thrown away, so a file that could not be created costs just
// its log entry.
void stepOutputFile(AudioOutRecord *r) {
    auto *writer = static_cast<WavStreamWriter *>(r->writer);
    if (r->filled < r->capacity) return;
    if (writer && !writer->write(r->local, r->filled)) logEvent(0, "Writing into the file failed");
    r->filled = 0;
}

// ---- Texts ---------------------------------------------------------------------------------

char textBuffer[512];

// All answers share textBuffer, so a text holds only until the next call. The format attribute
// lets the compiler check the arguments.
intptr_t answer(const char *format, ...) __attribute__((format(printf, 1, 2)));
intptr_t answer(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(textBuffer, sizeof textBuffer, format, args);
    va_end(args);
    return reinterpret_cast<intptr_t>(textBuffer);
}

} // namespace
} // namespace soundio

using namespace soundio;

extern "C" {

TNAPI int32_t tnxInit(void) {
    tarnisRequest(TRQ_GET_VERSION, nullptr, 0);
    setUserBlockMenu(menu);
    return 0;
}

TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t) {
    switch (code) {
    case WM_TNX_WINDOW_HANDLE: mainWindow = reinterpret_cast<TnWindow>(a); break;
    case TSE_PRE_SIM_START:
        // Drops records of an earlier run that was not closed. The SS calls must come after this
        // event, or their records would be lost from the lists.
        openedInputs.clear();
        captureBlocks.clear();
        inputFiles.clear();
        playbackBlocks.clear();
        outputFiles.clear();
        break;
    case TSE_POST_SIM_START: startRun(); break;
    // An aborted run sends only the post-stop event: it closes them too.
    case WM_TNX_STOP_SIM:
    // Both events can arrive for one run. The first call empties the lists, so the second finds
    // nothing left to close.
    case TSE_POST_SIM_STOP: stopRun(); break;
    default: break;
    }
    return 0;
}

TNAPI intptr_t aboutEvent(TnWindow, int code, intptr_t, intptr_t) {
    if (code == WM_COMMAND) {
        mBox(MB_OK | MB_ICONINFORMATION, "About Tarnis Audio I/O\n\nTarnis audio block set, version 1.0");
        return -2;
    }
    return code == WM_TNX_CREATE ? TBF_MENU_ONLY : 0;
}

TNAPI int32_t audioInScPA(int16_t *) {
    return int32_t(sizeof(AudioInRecord));
}

// Sets the defaults of a new block: device input with 8 bits. Of the flags just the icon bit is
// cleared; the others keep what they had.
TNAPI void audioInScPI(void *params) {
    auto *r = static_cast<AudioInRecord *>(params);
    if (!r) return;
    r->source = 1;
    r->saved1 = 2;
    r->saved2 = 16.0f;
    r->sampleWidth = 0;
    r->flags = uint8_t(r->flags & ~AIN_SHOW_ICON);
    r->saved3 = 1024;
}

// Source 1 joins the device list, any other value the file list. Nothing is opened yet; that is
// left to startRun or the first step.
TNAPI int32_t audioInScSS(void *params, int32_t *) {
    auto *r = static_cast<AudioInRecord *>(params);
    if (!r) return 0;
    (r->source == 1 ? captureBlocks : inputFiles).push_back(r);
    r->readPos = 0;
    r->captureNext = 0;
    return 0;
}

TNAPI int32_t audioInScSE(void *, int32_t *) {
    return 0;
}

TNAPI void audioInSc(void *params, void *, void *outputs) {
    auto *r = static_cast<AudioInRecord *>(params);
    // Returns before readPos moves, so the sound advances by one frame per time step.
    if (integrating()) return;
    if (r->source == 1) {
        if (!r->capture) return;
        stepCapture(r);
    } else {
        // Serves the steps that come before startRun. The list check keeps out records that joined
        // no run, and openInputFile ignores a file it has already tried.
        if (!r->reader && std::find(inputFiles.begin(), inputFiles.end(), r) != inputFiles.end()) openInputFile(r);
        if (!r->reader) return;
        stepInputFile(r);
    }
    if (!r->local || !outputs) return;
    auto *out = static_cast<SIGNAL *>(outputs);
    out[0].type = T_DOUBLE;
    // The samples lie interleaved in the buffer, so this call has to come before the one for the
    // right channel.
    out[0].v.d = takeSample(r);
    if (r->flags & AIN_STEREO) {
        out[1].type = T_DOUBLE;
        out[1].v.d = takeSample(r);
    }
}

TNAPI intptr_t audioInScEvent(TnWindow, int code, intptr_t wParam, intptr_t lParam) {
    switch (code) {
    case WM_TNX_GET_PARAM_DESC: return reinterpret_cast<intptr_t>("IsIfIcIs");
    case WM_TNX_GET_BLOCK_NAME: {
        auto *r = static_cast<AudioInRecord *>(recordOf(currentBlock()));
        if (!r) return 0;
        return answer("audio input\n%d bit; %s", r->sampleWidth ? 16 : 8, r->flags & AIN_STEREO ? "Stereo" : "Mono");
    }
    case WM_TNX_CREATE: return 2;
    case WM_TNX_DESTROY: {
        // A nonzero wParam leaves the record and all it owns untouched.
        if (wParam != 0) return 0;
        Node *block = lParam ? reinterpret_cast<Node *>(lParam) : currentBlock();
        if (auto *r = static_cast<AudioInRecord *>(recordOf(block))) {
            // Taken out of the lists first, so that a later startRun or stopRun cannot reach a
            // record whose contents are gone.
            std::erase(captureBlocks, r);
            std::erase(inputFiles, r);
            std::erase(openedInputs, r);
            delete static_cast<WavStreamReader *>(r->reader);
            delete streamOf(r->capture);
            gfreeIfSet(r->local);
            gfreeIfSet(r->fileName);
            gfreeIfSet(r->device);
            // Cleared pointers keep a second destroy of the same record from freeing anything
            // twice.
            r->reader = r->capture = nullptr;
            r->local = nullptr;
            r->fileName = r->device = nullptr;
        }
        return 0;
    }
    case WM_TNX_GET_BITMAP_NAME: {
        auto *r = static_cast<AudioInRecord *>(recordOf(currentBlock()));
        return r && (r->flags & AIN_SHOW_ICON) ? reinterpret_cast<intptr_t>("microphone.bmp") : 0;
    }
    case WM_TNX_CONNECTOR_NAME: {
        auto *r = static_cast<AudioInRecord *>(recordOf(currentBlock()));
        if (!r || !(r->flags & AIN_STEREO)) return 0;
        // Output connectors have negative numbers here and input connectors positive ones, as in
        // audioOutScEvent.
        if (wParam == -1) return reinterpret_cast<intptr_t>("left");
        if (wParam == -2) return reinterpret_cast<intptr_t>("right");
        return 0;
    }
    case WM_TNX_GET_CONNECTOR_TYPE: return wParam < 0 ? T_DOUBLE : 0;
    default: return 0;
    }
}

TNAPI int32_t audioOutScPA(int16_t *) {
    return int32_t(sizeof(AudioOutRecord));
}

// Defaults to the device with 8 bits and a start delay of 11025 steps. The stereo bit is left as
// it was.
TNAPI void audioOutScPI(void *params) {
    auto *r = static_cast<AudioOutRecord *>(params);
    if (!r) return;
    r->destination = 1;
    r->initialDelay = 11025;
    r->userRate = 22050;
    r->flags = uint8_t(r->flags & ~(AOUT_PLAYING | AOUT_USER_RATE | AOUT_SHOW_ICON));
    r->sampleWidth = 0;
}

TNAPI int32_t audioOutScSS(void *params, int32_t *) {
    auto *r = static_cast<AudioOutRecord *>(params);
    if (!r) return 0;
    (r->destination == 1 ? playbackBlocks : outputFiles).push_back(r);
    // Clearing AOUT_STARTED holds audioOutSc back until openPlayback or openOutputFile sets it
    // again.
    r->flags &= uint8_t(~(AOUT_STARTED | AOUT_PLAYING));
    r->filled = 0;
    r->writePos = 0;
    return 0;
}

TNAPI int32_t audioOutScSE(void *, int32_t *) {
    return 0;
}

TNAPI void audioOutSc(void *params, void *inputs, void *) {
    auto *r = static_cast<AudioOutRecord *>(params);
    // The program's run-start pass comes before the devices and files
    // open: nothing is taken until they are.
    if (integrating() || !(r->flags & AOUT_STARTED)) return;
    int channels = r->flags & AOUT_STEREO ? 2 : 1;
    // A replaced buffer holds none of the earlier samples, so filling starts over.
    if (sizeLocal(&r->local, &r->capacity, channels, r->sampleWidth)) r->filled = 0;
    if (!r->local) return;
    // The full buffer is passed on before the new frame is put, so putSample finds room for it.
    // Stereo adds left and then right, the order in which takeSample's callers read.
    if (r->destination == 1)
        stepPlayback(r);
    else
        stepOutputFile(r);
    putSample(r, inputValue(inputs, 0));
    if (channels == 2) putSample(r, inputValue(inputs, 1));
}

TNAPI intptr_t audioOutScEvent(TnWindow, int code, intptr_t wParam, intptr_t lParam) {
    switch (code) {
    case WM_TNX_GET_PARAM_DESC: return reinterpret_cast<intptr_t>("IsIIcIs");
    case WM_TNX_GET_BLOCK_NAME: {
        auto *r = static_cast<AudioOutRecord *>(recordOf(currentBlock()));
        if (!r) return 0;
        return answer("audio output\n%d bit; %s", r->sampleWidth ? 16 : 8, r->flags & AOUT_STEREO ? "Stereo" : "Mono");
    }
    case WM_TNX_CREATE: return 2;
    case WM_TNX_DESTROY: {
        if (wParam != 0) return 0;
        Node *block = lParam ? reinterpret_cast<Node *>(lParam) : currentBlock();
        if (auto *r = static_cast<AudioOutRecord *>(recordOf(block))) {
            std::erase(playbackBlocks, r);
            std::erase(outputFiles, r);
            // Deleted here without the flush that stopRun does, so samples still in the local
            // buffer are not written.
            delete static_cast<WavStreamWriter *>(r->writer);
            delete streamOf(r->sound);
            gfreeIfSet(r->local);
            gfreeIfSet(r->fileName);
            gfreeIfSet(r->device);
            r->writer = r->sound = nullptr;
            r->local = nullptr;
            r->fileName = r->device = nullptr;
        }
        return 0;
    }
    case WM_TNX_GET_BITMAP_NAME: {
        auto *r = static_cast<AudioOutRecord *>(recordOf(currentBlock()));
        return r && (r->flags & AOUT_SHOW_ICON) ? reinterpret_cast<intptr_t>("speaker.bmp") : 0;
    }
    case WM_TNX_CONNECTOR_NAME: {
        auto *r = static_cast<AudioOutRecord *>(recordOf(currentBlock()));
        if (!r || !(r->flags & AOUT_STEREO)) return 0;
        if (wParam == 1) return reinterpret_cast<intptr_t>("left");
        if (wParam == 2) return reinterpret_cast<intptr_t>("right");
        return 0;
    }
    case WM_TNX_GET_CONNECTOR_TYPE: return wParam > 0 ? T_DOUBLE : 0;
    default: return 0;
    }
}

} // extern "C"
