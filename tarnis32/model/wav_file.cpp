/*
 * Moves sample data between a block's first data column and a mono WAV file, leaving the sample
 * coding to the platform's WAV functions. Both directions need the block's record and name and
 * stop with a warning when either is missing. The writer opens an export file, fills it and then
 * finishes it, so a write error is noted on the file and reported at the end. The reader sets the
 * record's count and timing fields after the samples are in.
 */
#include "tarnis32/model/wav_file.h"

#include "platform/audio/wav_io.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/export_file.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/text_data_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Gives back the index it was given, so a caller can show the message and leave with the failure
// code in one statement.
int warn(int index) {
    appServices().messageBox(wavMessageText(index), getProductName(), MB_OK | MB_ICONWARNING);
    return index;
}

int statusIndex(WavStatus status) {
    switch (status) {
    case WavStatus::Ok: return -1;
    case WavStatus::CannotWrite: return WAV_CANNOT_WRITE;
    case WavStatus::CannotRead: return WAV_CANNOT_READ;
    case WavStatus::BadFormat: return WAV_BAD_FORMAT;
    }
    return WAV_UNKNOWN_ERROR;
}

} // namespace

const char *wavMessageText(int index) {
    static const char *const texts[] = {"Unknown error", "Cannot write output WAVE file", "Cannot read input WAVE file",
                                        "Input file must be an 8 or 16-bit mono PCM .wav file"};
    return index >= 0 && index < 4 ? texts[index] : texts[0];
}

int writeWavFile(Node *block, int bits) {
    auto *record = static_cast<DataBlockRecord *>(block->typeRecord);
    if (!record || !block->name) return warn(WAV_CANNOT_WRITE);
    // The rate is rounded: truncation made 7999 of 1 / (1 / 8000).
    double rate = record->interval > 0 ? std::round(1.0 / record->interval) : 0;
    // The negated comparison also turns away NaN, and an interval of 0 or less arrives here as
    // rate 0. The upper bound keeps int(rate) in range.
    if (!(rate >= 1) || rate > 2147483647.0) return warn(WAV_CANNOT_WRITE);
    const DList &samples = record->columns[0].samples;
    // Beside the old file and renamed over it, as every export is.
    ExportFile file;
    if (!openExportFile(block, file, false)) return WAV_CANNOT_WRITE;
    errno = 0;
    if (writeWavDescriptor(file.descriptor(), samples.values, samples.count, int(rate), bits > 8 ? 16 : 8) !=
        WavStatus::Ok)
        file.fail(errno);
    if (!file.finish()) {
        reportExportFailure(block, file.path(), file.error());
        return WAV_CANNOT_WRITE;
    }
    return 0;
}

int readWavFile(Node *block) {
    auto *record = static_cast<DataBlockRecord *>(block->typeRecord);
    if (!record || !block->name) return warn(WAV_CANNOT_READ);
    WavReader wav;
    std::string path = expandPathMacros(block->name);
    WavStatus status = wav.open(path.c_str());
    if (status != WavStatus::Ok) return warn(statusIndex(status));
    size_t frames = wav.frames();
    // Keeps the column's byte size within a signed 32-bit count: at 8 bytes a double, 268435455
    // frames pass and 268435456 do not.
    if (frames > 0x7fffffff / sizeof(double)) return warn(WAV_CANNOT_READ);
    // A read that fails below leaves the columns empty, since first.count is set after it.
    for (DataColumn &column : record->columns) column.samples.count = 0;
    DList &first = record->columns[0].samples;
    if (frames) {
        reserveDList(&first, unsigned(frames));
        if (!first.values || first.capacity < frames) return warn(WAV_UNKNOWN_ERROR);
        status = wav.read(first.values);
        if (status != WavStatus::Ok) return warn(statusIndex(status));
    }
    first.count = unsigned(frames);
    record->precision = uint8_t(wav.bits());
    record->fileColumns = 1;
    record->pointCount = int(frames);
    record->interval = 1.0 / wav.rate();
    record->endTime = double(frames) / wav.rate();
    return 0;
}
