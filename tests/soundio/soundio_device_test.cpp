// The audio blocks' device paths on a driven clock, with the little of the
// host they call standing in here; and the event log.
#include "blocksets/soundio/event_log.h"
#include "blocksets/soundio/soundio.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/wav_io.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <atomic>

namespace {
double timeStep = 1.0 / 11025;
} // namespace

// ---- The host calls the blocks make ----------------------------------------------
extern "C" {
TNAPI void getSimTimeStep(double *out) {
    *out = timeStep;
}
TNAPI intptr_t tarnisRequest(int, void *, intptr_t) {
    return 0;
}
TNAPI void *galloc(unsigned size) {
    return std::calloc(1, size);
}
TNAPI int gfree(void *p) {
    std::free(p);
    return 1;
}
TNAPI int gfreeIfSet(void *p) {
    std::free(p);
    return 1;
}
TNAPI int setUserBlockMenu(USER_MENU_ITEM *) {
    return 1;
}
TNAPI int mBox(unsigned, const char *, ...) {
    return 0;
}
}

namespace {

using soundio::logEntries;

class SoundioDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        audio::setBackend(&fake);
        soundio::clearLog();
        soundio::setLogErrorsOnly(false);
        timeStep = 1.0 / 11025;
    }
    void TearDown() override {
        tnxEvent(WM_TNX_STOP_SIM, 0, 0);
        audio::setBackend(nullptr);
    }
    void start() {
        tnxEvent(TSE_PRE_SIM_START, 0, 0);
        int32_t runs = 0;
        if (in.source || in.fileName) audioInScSS(&in, &runs);
        if (out.destination || out.fileName) audioOutScSS(&out, &runs);
        tnxEvent(TSE_POST_SIM_START, 0, 0);
    }
    void finish() {
        tnxEvent(WM_TNX_STOP_SIM, 0, 0);
        free(in.local);
        free(out.local);
        in.local = nullptr;
        out.local = nullptr;
    }
    // One step of a block with its signals as the program passes them.
    void stepOut(double left, double right = 0) {
        SIGNAL cells[2]{};
        cells[0].type = cells[1].type = T_DOUBLE;
        cells[0].v.d = left;
        cells[1].v.d = right;
        SIGNAL *inputs[2] = {&cells[0], &cells[1]};
        audioOutSc(&out, inputs, nullptr);
    }
    double stepIn() {
        SIGNAL cells[2]{};
        audioInSc(&in, nullptr, cells);
        return cells[0].v.d;
    }
    bool logged(const std::string &text) {
        for (const soundio::LogEntry &e : logEntries())
            if (e.text == text) return true;
        return false;
    }
    audio::DrivenBackend fake;
    AudioInRecord in{};
    AudioOutRecord out{};
};

} // namespace

// With the default delay of 11025 steps at 11025 Hz and buffers of 1102
// bytes, playing starts with the buffer handed over at step 12122 (the
// eleventh full buffer after the delay ran out); what plays is what went in.
TEST_F(SoundioDevices, PlaybackStartsAfterTheDelayWithAFullBuffer) {
    audioOutScPI(&out);
    start();
    int startedAt = 0;
    // Steps count from 0, as the run's do.
    for (int step = 0; step < 13500; ++step) {
        stepOut(step % 200);
        if (!startedAt && (out.flags & AOUT_PLAYING)) startedAt = step;
    }
    EXPECT_EQ(startedAt, 12122);
    EXPECT_EQ(out.capacity, 1102u);
    EXPECT_EQ(out.bufferSize, 2u * 11025u);
    fake.advance(1102);
    ASSERT_EQ(fake.played.size(), 1102u);
    // The ring's first buffer holds steps 0 .. 1101.
    for (size_t i = 0; i < 1102; ++i)
        ASSERT_EQ(fake.played[i], i % 200) << i;
    finish();
    EXPECT_TRUE(logEntries().empty());
}

// Captured bytes come out one frame per step once a first full buffer is
// there; before that the block outputs silence.
TEST_F(SoundioDevices, CaptureWaitsForItsFirstBuffer) {
    audioInScPI(&in);
    in.sampleWidth = 0;
    start();
    ASSERT_NE(in.capture, nullptr);
    EXPECT_EQ(stepIn(), 128);
    EXPECT_TRUE(in.flags & AIN_WAIT_FIRST);
    fake.advance(1500);
    EXPECT_EQ(stepIn(), 0);
    EXPECT_FALSE(in.flags & AIN_WAIT_FIRST);
    for (int i = 1; i < 1102; ++i)
        ASSERT_EQ(stepIn(), i % 256) << i;
    // The rest of what was captured, then nothing new until more comes.
    for (int i = 1102; i < 1500; ++i)
        ASSERT_EQ(stepIn(), i % 256) << i;
    EXPECT_EQ(stepIn(), 128);
    finish();
}

// The device's clock runs on its own thread, as a callback stream's does,
// while the blocks step: what plays is whole buffers of what went in, and
// capture hands out only bytes the device wrote.
TEST_F(SoundioDevices, DeviceThreadAndStepsShareTheRings) {
    audioOutScPI(&out);
    out.initialDelay = 0;
    audioInScPI(&in);
    start();
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) {
            fake.advance(64);
            std::this_thread::yield();
        }
    });
    for (int step = 0; step < 30000; ++step) {
        stepOut(7);
        double captured = stepIn();
        ASSERT_TRUE(captured >= 0 && captured <= 255) << step;
    }
    done = true;
    clock.join();
    finish();
    for (unsigned char b : fake.played)
        ASSERT_TRUE(b == 7 || b == 128);
}

// A device name that matches none falls back to the default device and
// says so; with Log Errors Only that information is not kept; a
// non-standard rate is logged and used; the buffers follow the rate.
TEST_F(SoundioDevices, DevicesFallBackAndRatesAreReported) {
    struct Case {
        double step;
        int width;
        bool stereo;
        uint32_t capacity;
        bool nonStandard;
    } cases[] = {{1.0 / 11025, 0, false, 1102, false}, {1.0 / 44100, 1, true, 17640, false}, {0.001, 0, false, 1024, true},
                   // A step far too small: the rate stops at 1 MHz.
                   {1e-12, 0, false, 100000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        soundio::clearLog();
        timeStep = c.step;
        audioOutScPI(&out);
        out.sampleWidth = c.width;
        out.flags = c.stereo ? AOUT_STEREO : 0;
        char device[] = "{00000000-0000-0000-0000-000000000000}";
        out.device = device;
        start();
        stepOut(0);
        EXPECT_EQ(out.capacity, c.capacity);
        EXPECT_TRUE(logged("Direct Sound has been initialized using the default device"));
        EXPECT_EQ(logged("Non-standard simulation speed detected"), c.nonStandard);
        finish();
        out.device = nullptr;
    }
    soundio::clearLog();
    soundio::setLogErrorsOnly(true);
    fake.names.clear(); // no devices at all, not even a default one
    struct NoDefault : audio::DrivenBackend {
        audio::Result openPlayback(const std::string &, const audio::Format &, size_t, std::unique_ptr<audio::Stream> *) override {
            return audio::Result::NoDriver;
        }
    } none;
    audio::setBackend(&none);
    char device[] = "Gone";
    out.device = device;
    start();
    ASSERT_EQ(logEntries().size(), 1u);
    EXPECT_EQ(logEntries()[0].text, "DirectSoundCreate failed: No sound driver is available for use");
    EXPECT_TRUE(logEntries()[0].error);
    EXPECT_EQ(out.sound, nullptr);
    stepOut(1); // accumulates, plays nothing
    finish();
    out.device = nullptr;
}

// A run that is aborted sends only the post-stop event: the output file is
// completed all the same, with the samples of the unfinished buffer.
TEST_F(SoundioDevices, AbortedRunCompletesTheOutputFile) {
    std::string path = ::testing::TempDir() + "soundio_aborted_" + std::to_string(::getpid()) + ".wav";
    audioOutScPI(&out);
    out.destination = 0;
    out.fileName = path.data();
    start();
    for (int step = 0; step < 1500; ++step)
        stepOut(step % 100);
    tnxEvent(TSE_POST_SIM_STOP, 0, 0);
    EXPECT_EQ(out.writer, nullptr);
    WavStreamReader reader;
    ASSERT_EQ(reader.open(path.c_str()), WavStatus::Ok);
    EXPECT_EQ(reader.format().rate, 11025);
    unsigned char bytes[2000];
    ASSERT_EQ(reader.read(bytes, sizeof bytes), 1500);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(bytes[i], i % 100) << i;
    finish();
    out.fileName = nullptr;
    std::remove(path.c_str());
}

// A stereo 16-bit file cut inside a frame hands out whole frames only.
TEST(SoundioWavStream, CutFileGivesWholeFrames) {
    std::string path = ::testing::TempDir() + "soundio_cut_" + std::to_string(::getpid()) + ".wav";
    const unsigned char header[] = {'R', 'I', 'F', 'F', 0xb4, 1, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16, 0, 0, 0, 1, 0, 2, 0, 0x40, 0x1f, 0, 0, 0, 0x7d, 0, 0,
                                    4, 0, 16, 0, 'd', 'a', 't', 'a', 0x90, 1, 0, 0};
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(header, 1, sizeof header, file);
    for (int i = 0; i < 13; ++i)
        std::fputc(i, file);
    std::fclose(file);
    WavStreamReader reader;
    ASSERT_EQ(reader.open(path.c_str()), WavStatus::Ok);
    EXPECT_EQ(reader.format().channels, 2);
    unsigned char bytes[64];
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 12);
    EXPECT_EQ(reader.read(bytes, sizeof bytes), 0);
    std::remove(path.c_str());
}

// The date and time of an entry as the "intl" settings show them.
TEST(SoundioLog, DateAndTimeTexts) {
    soundio::LogEntry e{"x", 2026, 12, 20, 13, 5, 7, 600, false};
    soundio::IntlSettings defaults;
    EXPECT_EQ(soundio::formatLogDate(e, defaults), "12/20/26");
    EXPECT_EQ(soundio::formatLogTime(e, defaults), " 1:05:08 pm");
    soundio::IntlSettings european;
    european.iDate = 1;
    european.iTime = 1;
    european.iTLZero = 1;
    european.sDate = '.';
    european.sShortDate = "dd.MM.yyyy";
    EXPECT_EQ(soundio::formatLogDate(e, european), "20.12.2026");
    EXPECT_EQ(soundio::formatLogTime(e, european), "13:05:08");
    soundio::LogEntry late{"x", 2026, 1, 2, 23, 59, 59, 500, false};
    EXPECT_EQ(soundio::formatLogTime(late, european), "00:00:00");
    EXPECT_EQ(soundio::formatLogTime(late, defaults), "12:00:00 am");
    soundio::IntlSettings iso = european;
    iso.iDate = 2;
    iso.sDate = '-';
    EXPECT_EQ(soundio::formatLogDate(late, iso), "2026-01-02");
    soundio::IntlSettings odd = defaults;
    odd.iDate = 7;
    EXPECT_EQ(soundio::formatLogDate(late, odd), "1/02/26");
    soundio::IntlSettings wide = defaults;
    wide.s2359 = "nachm.";
    wide.s1159 = "vorm.";
    EXPECT_EQ(soundio::formatLogTime(e, wide), " 1:05:08 nachm.");
}

// Entries from several threads all arrive; Log Errors Only keeps errors;
// the list shows the latest 1024.
TEST(SoundioLog, EntriesAreKeptAndFiltered) {
    soundio::clearLog();
    soundio::setLogErrorsOnly(false);
    std::thread a([] {
        for (int i = 0; i < 700; ++i)
            soundio::logEvent(1, "info %d", i);
    });
    std::thread b([] {
        for (int i = 0; i < 700; ++i)
            soundio::logEvent(0, "error %d", i);
    });
    a.join();
    b.join();
    EXPECT_EQ(soundio::logEntries(5000).size(), 1400u);
    EXPECT_EQ(soundio::logEntries().size(), 1024u);
    soundio::clearLog();
    soundio::setLogErrorsOnly(true);
    soundio::logEvent(1, "Direct Sound has been initialized using the default device");
    soundio::logEvent(0, "DirectSoundCreate failed%s", ": No sound driver is available for use");
    auto kept = soundio::logEntries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].error);
    soundio::setLogErrorsOnly(false);
    soundio::clearLog();
    soundio::logEvent(0, "%s", std::string(600, 'x').c_str());
    EXPECT_EQ(soundio::logEntries()[0].text.size(), 511u);
}
