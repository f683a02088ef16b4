// ".wav" files of the import and export blocks: fixtures from sox and by
// hand, files written here read back by sox.
#include "tarnis32/model/wav_file.h"

#include "test_support.h"

#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TN_TEST_DATA) / "datafiles";

// The shell prints nothing and exits with 0 when it finds sox. Where sox is not installed, the
// tests leave out their sox checks and still run the rest.
bool haveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// Returns what the command prints on standard output, gathered in pieces of up to 511 characters,
// so long lines are joined again. The exit status is dropped, and a pipe that cannot be opened
// gives an empty string, so a failed command shows up as a text that does not match.
std::string run(const std::string &command) {
    std::string out;
    if (std::FILE *pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), int(buffer.size()), pipe)) out += buffer.data();
        pclose(pipe);
    }
    return out;
}

class WavFileTest : public DiagramTest {
  protected:
    // Kind 7 is the block these tests hand to readWavFile, kind 8 the one for writeWavFile; the
    // last two arguments of make swap between them. The name is cut after 63 characters, so a
    // longer path would name another file.
    Node *block(int kind, const fs::path &path) {
        Node *node = make(kind, kind == 8 ? 1 : 0, kind == 8 ? 0 : 1);
        std::snprintf(node->name, 64, "%s", path.c_str());
        return node;
    }
    // A block's name holds 63 characters, fewer than a fixture's path in a
    // deep checkout: the fixture is copied into the test's own folder (the
    // current one) and named there.
    Node *fixtureBlock(const char *file) {
        // A fixture that does not exist is passed over without an error, and the block then names
        // an absent file. The missing.wav case relies on this.
        fs::path from = kFixtures / file;
        // A test may ask for the same fixture twice, as the first one does with tone16.wav;
        // without the overwrite option the second copy would throw.
        if (fs::exists(from)) fs::copy_file(from, temp.dir / file, fs::copy_options::overwrite_existing);
        return block(7, file);
    }
    // The cast is unchecked, so it suits just the nodes made by block, whose record is a
    // DataBlockRecord.
    static DataBlockRecord *rec(Node *node) { return static_cast<DataBlockRecord *>(node->typeRecord); }
    // Copies the samples of column 0, so the result stays valid when the node's list changes
    // later.
    static std::vector<double> first(Node *node) {
        const DList &d = rec(node)->columns[0].samples;
        return {d.values, d.values + d.count};
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &box : services.recorder.boxes) out.push_back(box.text);
        return out;
    }
    TempDirTest temp;
};

// Samples arrive as the integers stored in the file, not scaled to -1..1: signed for 16 bits, and
// 0 to 255 with the middle at 128 for 8 bits. The interval is one over the sample rate, so
// 0.000125 stands for 8000 samples a second.
TEST_F(WavFileTest, MonoPcmReadsWithItsStoredValues) {
    struct Case {
        const char *file;
        int bits, points;
        double interval;
        std::vector<double> values; // empty: not compared
    } cases[] = {
        {"edges16.wav", 16, 4, 1.0 / 4000, {-32768, 0, 32767, -1}},
        {"edges8.wav", 8, 3, 1.0 / 2000, {0, 128, 255}},
        {"list_chunk.wav", 16, 2, 1.0 / 100, {5, -5}},
        {"tone16.wav", 16, 1000, 0.000125, {}},
        {"tone8.wav", 8, 100, 1.0 / 11025, {}},
    };
    for (const Case &c : cases) {
        Node *node = fixtureBlock(c.file);
        // A leftover value in another column must be gone after the read, which the count of 0
        // below checks.
        addDListValue(&rec(node)->columns[3].samples, 9);
        ASSERT_EQ(readWavFile(node), 0) << c.file;
        auto *r = rec(node);
        EXPECT_EQ(r->precision, c.bits) << c.file;
        EXPECT_EQ(r->pointCount, c.points) << c.file;
        EXPECT_EQ(r->fileColumns, 1) << c.file;
        EXPECT_DOUBLE_EQ(r->interval, c.interval) << c.file;
        // The end time counts a full interval for each sample: edges16.wav has 4 samples at 1/4000
        // s and ends at 0.001, not at the 0.00075 of its last sample.
        EXPECT_DOUBLE_EQ(r->endTime, c.points * c.interval) << c.file;
        EXPECT_EQ(r->columns[3].samples.count, 0u) << c.file;
        if (!c.values.empty()) {
            EXPECT_EQ(first(node), c.values) << c.file;
        }
    }
    EXPECT_TRUE(texts().empty());
    // A new block on the same file still has end time 0, so the value checked above was set by
    // readWavFile and not by making the block.
    EXPECT_EQ(rec(fixtureBlock("tone16.wav"))->endTime, 0);
}

// The index tells two failures apart: 3 goes with the format warning, 2 with the warning that the
// file cannot be read. A file without a RIFF start counts as unreadable, while a RIFF file that is
// not a wave gets the format warning.
TEST_F(WavFileTest, OtherFilesAreRefusedWithTheirWarning) {
    const std::string format = "Input file must be an 8 or 16-bit mono PCM .wav file";
    const std::string unreadable = "Cannot read input WAVE file";
    struct Case {
        const char *file;
        int index;
        const std::string &text;
    } cases[] = {
        {"stereo.wav", 3, format},      {"deep24.wav", 3, format},     {"float.wav", 3, format},
        {"no_data.wav", 3, format},     {"not_wave.wav", 3, format},   {"not_riff.wav", 2, unreadable},
        {"missing.wav", 2, unreadable}, {"ragged.txt", 2, unreadable},
    };
    for (const Case &c : cases) {
        // The recorder keeps the boxes of earlier cases; clearing it lets the check below demand
        // exactly one box for this file.
        services.recorder.boxes.clear();
        Node *node = fixtureBlock(c.file);
        EXPECT_EQ(readWavFile(node), c.index) << c.file;
        ASSERT_EQ(texts(), std::vector<std::string>{c.text}) << c.file;
        // The icon is a field of several bits, and other icons share some of them, so the masked
        // value is compared with the whole constant instead of being tested for non-zero.
        EXPECT_EQ(services.recorder.boxes[0].type & MB_ICONWARNING, unsigned(MB_ICONWARNING));
    }
}

TEST_F(WavFileTest, ExportWritesRoundedRateAndClippedSamples) {
    struct Case {
        int bits;
        double interval;
        std::vector<double> values, stored;
        int rate;
    } cases[] = {
        {16, 1.0 / 8000, {0, 100.9, -100.9, 40000, -40000, 32767}, {0, 100, -100, 32767, -32768, 32767}, 8000},
        {16, 0.0001, {1, 2}, {1, 2}, 10000},
        {8, 1.0 / 22050, {0, 255, 300, -5, 128.7}, {0, 255, 255, 0, 128}, 22050},
        {4, 0.001, {7}, {7}, 1000}, // 8 bits and below write 8-bit samples
    };
    // Numbers the output files by case, so out0.wav, which the sox part at the end reads, is the
    // first 16-bit case.
    int n = 0;
    for (const Case &c : cases) {
        fs::path path = temp.dir / ("out" + std::to_string(n++) + ".wav");
        Node *out = block(8, path);
        rec(out)->interval = c.interval;
        for (double v : c.values) addDListValue(&rec(out)->columns[0].samples, v);
        ASSERT_EQ(writeWavFile(out, c.bits), 0) << path;
        Node *in = block(7, path);
        ASSERT_EQ(readWavFile(in), 0) << path;
        EXPECT_EQ(first(in), c.stored) << path;
        EXPECT_EQ(rec(in)->precision, c.bits > 8 ? 16 : 8);
        EXPECT_DOUBLE_EQ(1 / rec(in)->interval, c.rate) << path;
        if (haveSox()) {
            std::string info;
            // Each call prints one line, in the order rate, bits, channels, so the first case
            // collects 8000, 16 and 1.
            for (const char *option : {"-r", "-b", "-c"})
                info += run(std::string("sox --i ") + option + " '" + path.string() + "'");
            EXPECT_EQ(info, std::to_string(c.rate) + "\n" + (c.bits > 8 ? "16" : "8") + "\n1\n") << path;
        }
    }
    if (haveSox()) {
        // sox's own reading of the first file: full scale is 32768.
        std::string dat = run("sox '" + (temp.dir / "out0.wav").string() + "' -t dat - | grep -v '^;'");
        std::vector<double> scaled;
        double t, v;
        // Each line holds a time and a value. The loop steps past one line end at a time and stops
        // at the first text that is not two numbers, which includes the end of the output.
        for (const char *p = dat.c_str(); std::sscanf(p, "%lf %lf", &t, &v) == 2;) {
            // sox prints fractions with limited digits; multiplying by 32768 and rounding brings
            // back the stored integer, so 0.0030517578 becomes 100.
            scaled.push_back(std::round(v * 32768));
            p = std::strchr(p, '\n');
            if (!p) break;
            ++p;
        }
        EXPECT_EQ(scaled, (std::vector<double>{0, 100, -100, 32767, -32768, 32767}));
    }
}

// Both calls return 1 but with different texts: the first cannot open its file because the folders
// are absent, the second has a usable path but no interval set.
TEST_F(WavFileTest, UnwritableFileAndMissingIntervalWarn) {
    Node *nowhere = block(8, temp.dir / "no" / "such" / "x.wav");
    rec(nowhere)->interval = 0.001;
    EXPECT_EQ(writeWavFile(nowhere, 16), 1);
    Node *untimed = block(8, temp.dir / "x.wav");
    EXPECT_EQ(writeWavFile(untimed, 16), 1);
    // The message quotes the name held in the block, so the expected text is built from that and
    // not from the path, which may have been cut to fit.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Cannot open `" + std::string(nowhere->name) + "'. Try again?",
                                                 "Cannot write output WAVE file"}));
}

} // namespace
