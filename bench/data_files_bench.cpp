// Data files: MAT and WAV import and export of 10^6 samples against libmatio
// and libsndfile called directly (the ratio of each pair is what counts),
// and text-table import time per row from 10^4 to 10^6 rows; the check of
// a compressed level-5 file whose array inflates to 256 MB, with the
// program's peak memory after it.
#include "platform/audio/wav_io.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat_file.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/text_data_file.h"
#include "tarnis32/model/wav_file.h"

#include <benchmark/benchmark.h>
#include <matio.h>
#include <sndfile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Times the program's own file import and export, with libmatio and libsndfile doing the same job
// for the plain MAT and WAV cases. A Block stands in for a diagram block: fill gives it the sample
// series, its name is the file path, and the import and export functions take its node. Import
// cases write their file before the timed loop, so creating it is not measured. The files share
// one temporary folder, and each benchmark uses file names of its own there.
constexpr int kSamples = 1000000;

const fs::path &folder() {
    // The static runs its initialiser on the first call, so the folder is created once; the
    // process ID keeps two runs apart.
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tn-data-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A data block on its own, outside any diagram.
struct Block {
    DataBlockRecord record{};
    char name[256] = {};
    Node node{};
    explicit Block(const fs::path &path) {
        std::snprintf(name, sizeof name, "%s", path.c_str());
        node.name = name;
        node.kind = 8;
        // The node points at this object's own name and record, so a Block must stay where it was
        // built: a copied node would still refer to the old object.
        node.typeRecord = &record;
        record.precision = 16;
        record.pointCount = 1024;
        record.outputMode = 1;
        record.separator = '\t';
    }
    ~Block() { freeDataBlockRecord(&record); }
    void fill(int n) {
        // Whole numbers from 0 to 29999, which fit a 16-bit sample without clipping: i = 5000
        // gives 35000 mod 30000 = 5000.
        for (int i = 0; i < n; ++i) addDListValue(&record.columns[0].samples, std::fmod(i * 7.0, 30000.0));
        record.columnCount = 1;
        // The count is set, not added to, while the values are appended, so fill belongs on a
        // fresh Block, once.
        record.sampleCount = n;
    }
};

std::vector<double> samples() {
    std::vector<double> v(kSamples);
    // The same series as Block::fill, so both sides of an export pair write equal data.
    for (int i = 0; i < kSamples; ++i) v[size_t(i)] = std::fmod(i * 7.0, 30000.0);
    return v;
}

void BM_MatExport(benchmark::State &state) {
    Block block(folder() / "export.mat");
    block.fill(kSamples);
    for (auto _ : state) {
        // Reset before each pass, so that every export starts from the same record state instead
        // of where the last one ended.
        block.record.writtenUpTo = 0;
        benchmark::DoNotOptimize(writeExportMatFile(&block.node));
    }
}
BENCHMARK(BM_MatExport)->Unit(benchmark::kMillisecond);

void BM_MatExportLibmatio(benchmark::State &state) {
    std::vector<double> data = samples();
    std::string path = (folder() / "direct.mat").string();
    for (auto _ : state) {
        mat_t *mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT4);
        size_t dims[2] = {data.size(), 1};
        // With MAT_F_DONT_COPY_DATA the variable borrows the vector's buffer: data must outlive
        // it, and Mat_VarFree leaves the buffer alone.
        matvar_t *var = Mat_VarCreate("direct", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data.data(), MAT_F_DONT_COPY_DATA);
        Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE);
        Mat_VarFree(var);
        Mat_Close(mat);
    }
}
BENCHMARK(BM_MatExportLibmatio)->Unit(benchmark::kMillisecond);

// A level-5 file holding one compressed rows x cols double array of zeros,
// deflated piece by piece (nothing of its inflated size is ever held).
void writeCompressedZeros(const fs::path &path, uint32_t rows, uint32_t cols) {
    // The array element before compression, as 32-bit words: its tag, flags, dimensions, the
    // one-letter name, then the tag of the values. Sizes are 32-bit, so rows * cols * 8 plus the
    // 48 bytes here must stay below 4 GiB.
    std::vector<uint32_t> head = {14, 0, 6, 8, 6, 0, 5, 8, rows, cols, 1u | (1u << 16), 'x', 9, rows * cols * 8};
    // The size leaves out the element's own two-word tag: (14 - 2) * 4 = 48 bytes plus the values,
    // 268435504 for 4096 x 8192.
    head[1] = uint32_t((head.size() - 2) * 4) + rows * cols * 8;
    std::string out;
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::vector<unsigned char> zeros(1 << 20), chunk(1 << 16);
    // Deflates one piece of input and appends what comes out. A completely filled chunk may mean
    // more output is waiting, so the loop runs until some room is left; it tests at the end
    // because the finishing call brings no input but still has output.
    auto feed = [&](const void *data, size_t n, int flush) {
        z.next_in = static_cast<Bytef *>(const_cast<void *>(data));
        z.avail_in = uInt(n);
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char *>(chunk.data()), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head.data(), head.size() * 4, Z_NO_FLUSH);
    // Counted in 64 bits and fed from the same 1 MiB of zeros, 256 times for 256 MiB.
    for (uint64_t left = uint64_t(rows) * cols * 8; left > 0;) {
        size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
        feed(zeros.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    // Writes out what zlib still holds and ends the stream, so it must follow the last piece and
    // precede deflateEnd.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    // 116 bytes of text padded with blanks, 8 zero bytes and 4 of version and byte order make the
    // 128-byte header.
    std::string header(116, ' ');
    std::memcpy(header.data(), "MATLAB 5.0 MAT-file", 19);
    header += std::string(8, '\0');
    header += {'\x00', '\x01', 'I', 'M'}; // version 0x0100, little-endian
    // The outer tag carries the compressed size, known only once deflating is done; hence the
    // whole stream is collected before the file is written.
    uint32_t tag[2] = {15, uint32_t(out.size())};
    std::ofstream file(path, std::ios::binary);
    file << header;
    file.write(reinterpret_cast<const char *>(tag), sizeof tag);
    file << out;
}

void BM_MatCheckCompressed(benchmark::State &state) {
    fs::path path = folder() / "compressed.mat";
    writeCompressedZeros(path, 4096, 8192);
    for (auto _ : state) {
        // No read call follows: the time is that of opening and closing alone.
        openMatFile(path.c_str());
        closeMatFile();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_kB"] = double(fs::file_size(path)) / 1024;
    // Linux gives ru_maxrss in kB. It is the peak of the whole process so far, so benchmarks run
    // earlier in it count too; filter for this one to see its own figure.
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_MatCheckCompressed)->Unit(benchmark::kMillisecond);

void BM_MatImport(benchmark::State &state) {
    Block block(folder() / "import.mat");
    block.fill(kSamples);
    writeExportMatFile(&block.node);
    // One pointer serves all the passes and is released after the loop.
    MATRIX *m = nullptr;
    for (auto _ : state) {
        openMatFile(block.name);
        benchmark::DoNotOptimize(readMatFile(&m));
        closeMatFile();
    }
    gfreeIfSet(m);
}
BENCHMARK(BM_MatImport)->Unit(benchmark::kMillisecond);

void BM_MatImportLibmatio(benchmark::State &state) {
    Block block(folder() / "import_direct.mat");
    block.fill(kSamples);
    writeExportMatFile(&block.node);
    for (auto _ : state) {
        mat_t *mat = Mat_Open(block.name, MAT_ACC_RDONLY);
        matvar_t *var = Mat_VarReadNext(mat);
        benchmark::DoNotOptimize(var->data);
        Mat_VarFree(var);
        Mat_Close(mat);
    }
}
BENCHMARK(BM_MatImportLibmatio)->Unit(benchmark::kMillisecond);

void BM_WavExport(benchmark::State &state) {
    Block block(folder() / "export.wav");
    block.fill(kSamples);
    block.record.interval = 1.0 / 44100;
    for (auto _ : state) benchmark::DoNotOptimize(writeWavFile(&block.node, 16));
}
BENCHMARK(BM_WavExport)->Unit(benchmark::kMillisecond);

void BM_WavExportLibsndfile(benchmark::State &state) {
    std::vector<double> data = samples();
    std::string path = (folder() / "direct.wav").string();
    for (auto _ : state) {
        std::vector<short> shorts(data.size());
        // The conversion to 16 bits is inside the timed loop, because the program's exporter also
        // starts from doubles.
        for (size_t i = 0; i < data.size(); ++i) shorts[i] = short(data[i]);
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *sound = sf_open(path.c_str(), SFM_WRITE, &info);
        sf_write_short(sound, shorts.data(), sf_count_t(shorts.size()));
        sf_close(sound);
    }
}
BENCHMARK(BM_WavExportLibsndfile)->Unit(benchmark::kMillisecond);

void BM_WavImport(benchmark::State &state) {
    Block out(folder() / "import.wav");
    out.fill(kSamples);
    out.record.interval = 1.0 / 44100;
    writeWavFile(&out.node, 16);
    // A second block on the same path, so the import starts from a record that does not already
    // hold the samples.
    Block in(folder() / "import.wav");
    for (auto _ : state) benchmark::DoNotOptimize(readWavFile(&in.node));
}
BENCHMARK(BM_WavImport)->Unit(benchmark::kMillisecond);

void BM_WavImportLibsndfile(benchmark::State &state) {
    Block out(folder() / "import_direct.wav");
    out.fill(kSamples);
    out.record.interval = 1.0 / 44100;
    writeWavFile(&out.node, 16);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *sound = sf_open(out.name, SFM_READ, &info);
        // Opening for reading has filled in info; with one channel, the frame count is also the
        // number of shorts.
        std::vector<short> shorts(size_t(info.frames));
        sf_read_short(sound, shorts.data(), info.frames);
        sf_close(sound);
        // Widened to doubles within the timing, to match an import that ends in a block's sample
        // lists.
        std::vector<double> values(shorts.begin(), shorts.end());
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_WavImportLibsndfile)->Unit(benchmark::kMillisecond);

// Text import: the time per row should not grow with the table.
void BM_TextImport(benchmark::State &state) {
    int rows = int(state.range(0));
    fs::path path = folder() / ("table" + std::to_string(rows) + ".txt");
    {
        // The inner scope closes the stream, so the table is fully on disk before the first
        // import.
        std::ofstream file(path);
        file << "#I=0;1;0.001\n";
        for (int i = 0; i < rows; ++i) file << i * 0.001 << '\t' << std::sin(i * 0.01) << '\t' << i << '\n';
    }
    Block block(path);
    block.node.kind = 7;
    for (auto _ : state) {
        FileSlot *slot = ffileOpen(block.name, FS_TEXT, getFileSlot(1));
        benchmark::DoNotOptimize(readTextDataFile(slot, &block.node));
        ffileClose(slot);
    }
    // Makes the report give rows per second, which should be about equal at the three sizes.
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TextImport)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
