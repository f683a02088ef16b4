// The audio blocks in the program, loaded from its plug-in folder: WAV
// files made and checked with sox pass through audioIn, a gain of 1 and
// audioOut unchanged.
#include "support/batch_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string shell(const std::string &command) {
    std::string out;
    if (std::FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A quoted text of the diagram file for raw bytes.
std::string quoted(const std::string &text) {
    return "\"" + text + "\"";
}

std::string flagText(int flags) {
    return quoted(flags ? std::string(1, char(flags)) : std::string());
}

class SoundioFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        work = fs::temp_directory_path() /
               ("tn_soundio_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work);
    }
    void TearDown() override { fs::remove_all(work); }

    std::string raw(const char *file) { return shell("sox '" + (work / file).string() + "' -t raw - 2>/dev/null"); }

    // audioIn "in.wav" -> gain 1 -> audioOut "out.wav" for steps steps of
    // 1/rate, or a constant into audioOut.
    batchrun::Result runDiagram(const std::string &body, double end, const char *step) {
        std::ofstream(work / "audio.tnx", std::ios::binary)
            << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=" << end << "\nPP=" << step << "\n"
            << body << "cEOF\n";
        return batchrun::run(TN_PROGRAM, work, "audio.tnx", "addons70=soundio\n");
    }
    static std::string audioIn(int id, const char *file, int width, int flags, int ports) {
        return "N." + std::to_string(id) + "=\"soundio.audioInSc\"@16x16#0," + std::to_string(ports) +
               "\nn=\"soundio.audioInSc\"\nDLI[1]=\n0\nDLs[1]=\n" + quoted(file) + "\nDLI[1]=\n2\nDLf[1]=\n16\nDLI[1]=\n" +
               std::to_string(width) + "\nDLc[1]=\n" + flagText(flags) + "\nDLI[1]=\n1024\nDLs[1]=\n0\nDLE\n";
    }
    static std::string audioOut(int id, const char *file, int width, int flags, int ports, int rate = 22050) {
        return "N." + std::to_string(id) + "=\"soundio.audioOutSc\"@200x16#" + std::to_string(ports) +
               ",0\nn=\"soundio.audioOutSc\"\nDLI[1]=\n0\nDLs[1]=\n" + quoted(file) + "\nDLI[1]=\n11025\nDLI[1]=\n" +
               std::to_string(rate) + "\nDLc[1]=\n" + flagText(flags) + "\nDLI[1]=\n" + std::to_string(width) +
               "\nDLs[1]=\n0\nDLE\n";
    }
    fs::path work;
};

constexpr const char *kStep11025 = "9.070294784580499e-05";

struct PassCase {
    int bits;
    bool stereo;
    bool loop;
};

} // namespace

// Every sample of the file comes out of audioOut as it went in; past the
// end of the file audioIn gives silence, or with Loop the file again. The
// output file gets the simulation's rate and the block's format.
TEST_F(SoundioFiles, FilesPassThroughUnchanged) {
    const PassCase cases[] = {{8, false, false}, {16, false, false}, {8, true, false}, {16, true, false},
                              {8, false, true},  {16, true, true}};
    for (const PassCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bit, " + (c.stereo ? "stereo" : "mono") + (c.loop ? ", loop" : ""));
        int channels = c.stereo ? 2 : 1;
        // 1500 frames of two tones: more than one local buffer (1102 frames).
        std::string make = "sox -r 11025 -n -r 11025 -c " + std::to_string(channels) + " -b " + std::to_string(c.bits) +
                           (c.bits == 8 ? " -e unsigned-integer '" : " -e signed-integer '") +
                           (work / "in.wav").string() + "' synth 1500s sine 440 sine 660 vol 0.8 2>&1";
        ASSERT_EQ(shell(make), "");
        std::string body = audioIn(1, "in.wav", c.bits == 16, (c.stereo ? 1 : 0) | (c.loop ? 2 : 0), channels) +
                           "N.2=\"gain\"(1)@100x16\n" + (c.stereo ? "N.3=\"gain\"(1)@100x80\n" : "") +
                           audioOut(4, "out.wav", c.bits == 16, c.stereo ? 1 : 0, channels) + "I.2.i1=1.o1\nI.4.i1=2.o1\n" +
                           (c.stereo ? "I.3.i1=1.o2\nI.4.i2=3.o1\n" : "");
        // 4000 steps: the file and more than 1.5 times again.
        batchrun::Result r = runDiagram(body, 3999 * (1 / 11025.0), kStep11025);
        ASSERT_EQ(r.status, 0) << r.report();
        std::string in = raw("in.wav"), out = raw("out.wav");
        size_t frame = size_t(channels * c.bits / 8);
        ASSERT_EQ(in.size(), 1500 * frame);
        ASSERT_GE(out.size(), 3990 * frame) << r.report();
        EXPECT_EQ(out.substr(0, in.size()), in);
        std::string rest = out.substr(in.size());
        if (c.loop) {
            EXPECT_EQ(rest.substr(0, in.size()), in);
            EXPECT_EQ(rest.substr(in.size()), in.substr(0, rest.size() - in.size()));
        } else {
            EXPECT_EQ(rest, std::string(rest.size(), c.bits == 8 ? char(128) : char(0)));
        }
        std::string file = " '" + (work / "out.wav").string() + "' 2>&1";
        EXPECT_EQ(shell("sox --i -r" + file), "11025\n");
        EXPECT_EQ(shell("sox --i -c" + file), std::to_string(channels) + "\n");
        EXPECT_EQ(shell("sox --i -b" + file), std::to_string(c.bits) + "\n");
        fs::remove(work / "out.wav");
    }
}

// The integer part of the input, cut to 8 bits without clipping: 300.7
// writes 44; a user rate goes into the file; the last partial buffer is
// written at the end of the run.
TEST_F(SoundioFiles, OutputTruncatesAndCutsSamples) {
    std::string body = "N.1=\"const\"(300.7)@16x16\n" + audioOut(2, "out.wav", 0, 4, 1, 8000) + "I.2.i1=1.o1\n";
    batchrun::Result r = runDiagram(body, 0.0099, "0.001");
    ASSERT_EQ(r.status, 0) << r.report();
    std::string out = raw("out.wav");
    ASSERT_GE(out.size(), 9u) << r.report();
    EXPECT_LE(out.size(), 11u);
    EXPECT_EQ(out, std::string(out.size(), char(44)));
    EXPECT_EQ(shell("sox --i -r '" + (work / "out.wav").string() + "' 2>&1"), "8000\n");
}

// A missing or damaged input file and an output file that cannot be made
// leave the run going: silence comes out and nothing crashes.
TEST_F(SoundioFiles, BadFilesAreLoggedNotFatal) {
    std::ofstream(work / "bad.wav") << "RIFF\x10\0\0\0WAVEjunk";
    for (const char *name : {"missing.wav", "bad.wav"}) {
        SCOPED_TRACE(name);
        std::string body = audioIn(1, name, 0, 0, 1) + audioOut(2, "no/such/dir/out.wav", 0, 0, 1) +
                           "N.3=\"display\"@300x16\nn=\"shown\"\nI.2.i1=1.o1\nI.3.i1=1.o1\n";
        batchrun::Result r = runDiagram(body, 0.01, "0.001");
        EXPECT_EQ(r.status, 0) << r.report();
        EXPECT_FALSE(fs::exists(work / "no"));
    }
}
