#include "tarnis32/model/export_writers.h"

#include "tarnis32/model/data_table_search.h"
#include "tarnis32/model/export_file.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat_file.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/text_data_file.h"
#include "tarnis32/model/text_helpers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// One writer thread and what it tells the user-interface thread when it
// has ended: writer threads never show anything themselves.
struct WriterRun {
    std::thread thread;
    std::atomic<bool> done{false};
    Node *block = nullptr;
    int error = 0; // errno of a failed write, 0 when written
    std::string path;
};

WriterRun *runOf(DataBlockRecord *r) {
    return static_cast<WriterRun *>(r->writer.thread);
}

// Records whose writer thread may still run (user-interface thread only).
std::unordered_set<DataBlockRecord *> &runningWriters() {
    static struct Running {
        std::unordered_set<DataBlockRecord *> records;
        // A program that ends lets its last writers finish their files.
        ~Running() {
            for (DataBlockRecord *r : records)
                if (WriterRun *run = runOf(r)) {
                    run->thread.join();
                    delete run;
                    r->writer.thread = nullptr;
                }
        }
    } running;
    return running.records;
}

// Waits for the record's writer; a write that failed is reported here, on
// the user-interface thread, unless the block is going away.
void join(DataBlockRecord *r, bool report = true) {
    WriterRun *run = runOf(r);
    if (!run) return;
    run->thread.join();
    if (report && run->error) reportExportFailure(run->block, run->path, run->error);
    delete run;
    r->writer.thread = nullptr;
    runningWriters().erase(r);
}

// What one writer works from: copies of everything it reads of the block,
// and the second columns, which only it touches until it is joined.
struct WriterJob {
    DataBlockRecord snapshot{}; // settings; columns and tables are not used
    DataWriterParams params{};
    std::string comment, stampFormat, matrixName;
    std::vector<int64_t> stamps;
    double interval = 0;
    bool matrixForm = false;
    std::unique_ptr<ExportFile> file;
    WriterRun *run = nullptr;
};

double stepOf() {
    return simSettings.stepInUse > 0 ? simSettings.stepInUse : simSettings.timeStep;
}

bool anySamples(const DataBlockRecord *r) {
    int n = std::clamp(r->columnCount, 0, int(kDataColumnCount));
    for (int c = 0; c < n; ++c)
        if (r->columns[c].samples.count) return true;
    return false;
}

// The second column array, made on first use.
bool ensureWriterObjects(DataBlockRecord *r) {
    if (!r->writer.columns) {
        r->writer.columns = static_cast<DataColumn *>(galloc(unsigned(kDataColumnCount * sizeof(DataColumn))));
        if (!r->writer.columns) return false;
        std::memset(static_cast<void *>(r->writer.columns), 0, kDataColumnCount * sizeof(DataColumn));
    }
    return true;
}

// Swaps the three fields of columns [0, n) with the second array's
// (only those holding samples when onlyFilled); the rows handed over.
int swapColumns(DataBlockRecord *r, int n, bool onlyFilled, int *swapped) {
    int rows = 0;
    *swapped = 0;
    for (int c = 0; c < n; ++c) {
        DList &mine = r->columns[c].samples;
        if (onlyFilled && mine.count == 0) continue;
        std::swap(mine, r->writer.columns[c].samples);
        mine.count = 0;
        // The buffers the run gets back hold a flush as the ones handed over
        // did, so that sampling does not grow them step by step.
        unsigned handed = r->writer.columns[c].samples.capacity;
        if (mine.capacity < handed) reserveDList(&mine, handed);
        rows = std::max(rows, int(r->writer.columns[c].samples.count));
        ++*swapped;
    }
    return rows;
}

// The copies the writer takes; the block's stamps start again with the
// next sample.
WriterJob *makeJob(Node *block, DataBlockRecord *r, int rows) {
    auto *job = new WriterJob;
    job->snapshot = *r;
    if (r->comment) job->comment = r->comment;
    if (r->stampFormat) job->stampFormat = r->stampFormat;
    job->snapshot.comment = r->comment ? job->comment.data() : nullptr;
    job->snapshot.stampFormat = r->stampFormat ? job->stampFormat.data() : nullptr;
    if (r->stamps.times && r->stamps.count > 0) job->stamps.assign(r->stamps.times, r->stamps.times + r->stamps.count);
    job->snapshot.stamps = {int32_t(job->stamps.size()), int32_t(job->stamps.size()), job->stamps.data()};
    r->stamps.count = 0;
    job->params = r->writer;
    job->params.writtenUpTo = r->writtenUpTo;
    job->params.sampleCount = r->writtenUpTo + rows;
    job->params.thread = nullptr;
    job->interval = r->interval;
    job->matrixForm = !compareNoCaseExact(getFileExt(block->name), ".m");
    std::string path = expandPathMacros(block->name);
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    job->matrixName = name.empty() ? "tnxData" : name;
    return job;
}

// The job's outcome goes back to the user-interface thread, which reports
// it when it joins the writer.
void endJob(WriterJob *job) {
    if (!job->file->finish()) {
        job->run->error = job->file->error();
        job->run->path = job->file->path();
    }
    job->run->done = true;
    delete job;
}

void textWriterThread(WriterJob *job) {
    ExportFile &file = *job->file;
    writeExportRows(&job->snapshot, &job->params, job->interval, job->matrixForm,
                    [&file](const char *data, size_t size) { return file.write(data, size); });
    for (int c = 0; c < std::clamp(job->params.columnCount, 0, int(kDataColumnCount)); ++c)
        job->params.columns[c].samples.count = 0;
    endJob(job);
}

// One level-4 record: {0, rows, columns, 0, name length + 1}, the name, then
// each column's rows; the row count is the doubles every column carries.
void binaryWriterThread(WriterJob *job) {
    ExportFile &file = *job->file;
    std::vector<DList *> columns;
    size_t rows = SIZE_MAX;
    for (int c = 0; c < std::clamp(job->params.columnCount, 0, int(kDataColumnCount)); ++c) {
        DList &d = job->params.columns[c].samples;
        if (d.count == 0) continue;
        columns.push_back(&d);
        rows = std::min(rows, size_t(d.count));
    }
    if (!columns.empty()) {
        int32_t header[5] = {0, int32_t(rows), int32_t(columns.size()), 0, int32_t(job->matrixName.size() + 1)};
        file.write(header, sizeof header);
        file.write(job->matrixName.c_str(), job->matrixName.size() + 1);
        for (DList *d : columns) file.write(d->values, rows * sizeof(double));
    }
    for (DList *d : columns) d->count = 0;
    endJob(job);
}

// The common part of both starters: wait, copy, open, swap, start.
int startWriter(Node *block, bool binary) {
    auto *r = static_cast<DataBlockRecord *>(block ? block->typeRecord : nullptr);
    if (!r || !block->name || !block->name[0]) return 0;
    if (!anySamples(r)) return 1;
    // The previous writer reads the second columns until it ends: swapping
    // before would hand it buffers the run fills.
    join(r);
    // Without objects of its own the write is done here and now.
    if (!ensureWriterObjects(r))
        return binary ? writeExportMatFile(block)
                      : writeExportTextFile(block, !compareNoCaseExact(getFileExt(block->name), ".m"));
    r->writer.columnCount = std::clamp(r->columnCount, 0, int(kDataColumnCount));
    r->writer.writtenUpTo = r->writtenUpTo;
    r->writer.sampleCount = r->sampleCount;
    r->writer.interval = r->decimation;
    r->interval = stepOf() * (r->decimation + 1);
    bool append = r->writtenUpTo != 0 || (r->optionsA & DBA_APPEND) || isContinuedExportRun();
    auto file = std::make_unique<ExportFile>();
    if (!openExportFile(block, *file, append)) return 0;
    int swapped = 0;
    int rows = swapColumns(r, r->writer.columnCount, binary, &swapped);
    if (swapped == 0) return 1; // the file is left as it was
    WriterJob *job = makeJob(block, r, rows);
    job->file = std::move(file);
    // The header goes with the first write of a sequence of runs.
    if (!binary) r->optionsB |= DBB_HEADER_WRITTEN;
    r->writtenUpTo += rows;
    if (r->optionsA & DBA_PERIODIC_FLUSH) r->sampleCount = 0;
    auto *run = new WriterRun;
    run->block = block;
    job->run = run;
    r->writer.thread = run;
    run->thread = std::thread(binary ? binaryWriterThread : textWriterThread, job);
    runningWriters().insert(r);
    return 1;
}

} // namespace

int startExportTextWriter(Node *block) { return startWriter(block, false); }
int startExportBinaryWriter(Node *block) { return startWriter(block, true); }

void waitForExportWriter(Node *block) {
    if (auto *r = static_cast<DataBlockRecord *>(block ? block->typeRecord : nullptr)) join(r);
}

void waitForExportWriters() {
    std::vector<DataBlockRecord *> records(runningWriters().begin(), runningWriters().end());
    for (DataBlockRecord *r : records) join(r);
}

void reportFinishedExportWriters() {
    std::vector<DataBlockRecord *> records;
    for (DataBlockRecord *r : runningWriters())
        if (runOf(r) && runOf(r)->done) records.push_back(r);
    for (DataBlockRecord *r : records) join(r);
}

void freeExportWriter(DataBlockRecord *r) {
    if (!r) return;
    join(r, false);
    if (r->writer.columns) {
        for (int c = 0; c < kDataColumnCount; ++c) freeDList(&r->writer.columns[c].samples);
        gfree(r->writer.columns);
        r->writer.columns = nullptr;
    }
    if (r->writer.slot) {
        ffileClose(r->writer.slot);
        gfreeIfSet(r->writer.slot->buffer);
        gfree(r->writer.slot);
        r->writer.slot = nullptr;
    }
}
