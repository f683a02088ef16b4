// MAT files through libmatio, behind a check of the file's headers.
#include "tarnis32/model/mat_file.h"

#include "tarnis32/model/export_file.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/text_data_file.h"

#include <matio.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUnrecognized[] = "Unrecognized format in .mat file";

// Arrays are found through one handle and their data read through another:
// reading the data moves the handle's position.
struct MatState {
    mat_t *mat = nullptr;
    mat_t *data = nullptr;
    bool recognized = false;
    int level4Left = -1; // level-4 records a read may still reach; -1: level 5
};
MatState state;

uint32_t get32(const unsigned char *p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The bytes of the file, or of an inflated element, read where asked: the
// checks read the tags only, never the data.
class Source {
  public:
    virtual ~Source() = default;
    virtual size_t size() const = 0;
    virtual bool read(size_t offset, void *out, size_t n) const = 0;
};

class FileSource : public Source {
  public:
    explicit FileSource(const char *path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) length = size_t(info.st_size);
    }
    ~FileSource() override {
        if (fd >= 0) ::close(fd);
    }
    bool opened() const { return fd >= 0; }
    size_t size() const override { return length; }
    bool read(size_t offset, void *out, size_t n) const override {
        if (offset > length || n > length - offset) return false;
        return ::pread(fd, out, n, off_t(offset)) == ssize_t(n);
    }

  private:
    int fd;
    size_t length = 0;
};

// The level-4 records a read may reach, read record by record as the
// reader does: each lies inside the file, has a known element type and
// stays under the size limit; the first one that does not (trailing bytes,
// a damaged header) ends the file. Text and sparse records count: reading
// skips them. 0 when not even the first record is whole.
int countLevel4Records(const Source &file) {
    size_t pos = 0, size = file.size();
    int count = 0;
    while (pos < size) {
        unsigned char p[20];
        if (!file.read(pos, p, 20)) break;
        bool big = false;
        int32_t type = int32_t(get32(p, false));
        if (type < 0 || type > 4052) {
            big = true;
            type = int32_t(get32(p, true));
        }
        if (type < 0 || type > 4052) break;
        int machine = type / 1000, zero = type / 100 % 10, precision = type / 10 % 10, kind = type % 10;
        if (machine != (big ? 1 : 0) || zero != 0 || precision > 5 || kind > 2) break;
        int32_t rows = int32_t(get32(p + 4, big)), cols = int32_t(get32(p + 8, big));
        int32_t imaginary = int32_t(get32(p + 12, big)), nameLength = int32_t(get32(p + 16, big));
        if (rows < 0 || cols < 0 || nameLength < 1 || size_t(nameLength) > size - pos - 20) break;
        static const int widths[] = {8, 4, 4, 2, 2, 1};
        long long elements = (long long)rows * cols;
        if (elements > MAT_DATA_LIMIT / 8) break;
        long long data = elements * widths[precision] * (imaginary ? 2 : 1);
        size_t next = pos + 20 + size_t(nameLength);
        if ((unsigned long long)data > size - next) break;
        pos = next + size_t(data);
        ++count;
    }
    return count;
}

// One array element's contents (size bytes from base, after its tag):
// flags, dimensions, name and the sub-elements after them all lie inside
// it, nested arrays too, and the dimensions claim no more elements than the
// bytes could hold.
bool checkArray(const Source &src, size_t base, size_t size, bool big, int depth) {
    if (depth > 16) return false;
    if (size == 0 && depth > 0) return true; // an empty cell entry
    size_t pos = 0;
    int index = 0;
    int arrayClass = 0;
    while (pos < size) {
        unsigned char tag[8];
        if (size - pos < 8 || !src.read(base + pos, tag, 8)) return false;
        uint32_t type = get32(tag, big), count = get32(tag + 4, big);
        size_t data = pos + 8, next;
        if (type >> 16) { // small element: the count is in the upper half
            count = type >> 16;
            type &= 0xFFFF;
            if (count > 4) return false;
            data = pos + 4;
            next = pos + 8;
        } else {
            if (count > size - pos - 8) return false;
            next = std::min(size, (data + count + 7) & ~size_t(7));
        }
        if (index == 0) {
            unsigned char flags[8];
            if (type != 6 || count != 8 || !src.read(base + data, flags, 8)) return false;
            arrayClass = big ? flags[3] : flags[0];
        } else if (index == 1) {
            unsigned char dims[256];
            if (type != 5 || count % 4 != 0 || count < 8 || count > sizeof dims || !src.read(base + data, dims, count))
                return false;
            unsigned long long elements = 1;
            for (uint32_t i = 0; i < count; i += 4) {
                int32_t dim = int32_t(get32(dims + i, big));
                if (dim < 0) return false;
                elements *= uint64_t(dim);
                if (elements > size) break;
            }
            if (arrayClass != 5 && elements > size) return false; // sparse dimensions are nominal
        } else if (type == 14 && !checkArray(src, base + data, count, big, depth + 1)) {
            return false;
        }
        pos = next;
        ++index;
    }
    return index >= 3 || (index == 2 && size == pos);
}

// A compressed element, inflated while it is read: reads come at offsets
// that never go back before the previous read's, so only the bytes from
// the last read on are kept (a few chunks of 64 KiB, besides zlib's own
// window), whatever the element inflates to. More than limit bytes, or a
// damaged stream, fail the read.
class InflateSource : public Source {
  public:
    InflateSource(const Source &file, size_t offset, size_t size, size_t limit)
        : file(file), offset(offset), length(size), limit(limit) {
        ok = initialised = inflateInit(&z) == Z_OK;
    }
    // A stream that failed half-way still holds zlib's state.
    ~InflateSource() override {
        if (initialised) inflateEnd(&z);
    }
    size_t size() const override { return SIZE_MAX; }
    bool read(size_t at, void *out, size_t n) const override {
        if (!ok || at < windowStart) return false;
        for (;;) {
            // Nothing before this read is asked for again.
            size_t drop = std::min(at - windowStart, window.size());
            window.erase(window.begin(), window.begin() + long(drop));
            windowStart += drop;
            if (windowStart + window.size() >= at + n) break;
            if (!more()) return false;
        }
        if (n) std::memcpy(out, window.data() + (at - windowStart), n);
        return true;
    }
    // Inflates the rest; true with the element's whole size when the
    // stream ends well within the limit.
    bool drain(size_t *total) const {
        while (ok && !ended) {
            windowStart += window.size();
            window.clear();
            if (!more()) break;
        }
        *total = windowStart + window.size();
        return ok && ended;
    }

  private:
    // One more piece of output appended to the window.
    bool more() const {
        if (ended) return false;
        unsigned char chunk[65536];
        for (;;) {
            if (z.avail_in == 0) {
                size_t n = std::min(sizeof input, length - consumed);
                if (n == 0 || !file.read(offset + consumed, input, n)) return ok = false; // truncated
                consumed += n;
                z.next_in = input;
                z.avail_in = uInt(n);
            }
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return ok = false;
            size_t produced = sizeof chunk - z.avail_out;
            if (windowStart + window.size() + produced > limit) return ok = false;
            window.insert(window.end(), chunk, chunk + produced);
            if (status == Z_STREAM_END) ended = true;
            if (produced || ended) return true;
        }
    }

    const Source &file;
    size_t offset, length, limit;
    mutable z_stream z{};
    bool initialised = false;
    mutable bool ok = false, ended = false;
    mutable size_t consumed = 0;
    mutable unsigned char input[65536];
    mutable std::vector<unsigned char> window;
    mutable size_t windowStart = 0;
};

// Every top-level element of a level-5 file lies inside the file and holds
// a well-formed array.
bool checkLevel5(const Source &file) {
    size_t size = file.size();
    unsigned char head[128];
    if (size < 128 || !file.read(0, head, 128)) return false;
    uint16_t version = uint16_t(head[124] | head[125] << 8);
    bool big = head[126] == 'M' && head[127] == 'I';
    if (!big && !(head[126] == 'I' && head[127] == 'M')) return false;
    if (big) version = uint16_t(version >> 8 | version << 8);
    if (version != 0x0100) return false; // 7.3 files are HDF5
    size_t pos = 128;
    while (pos < size) {
        unsigned char tag[8];
        if (size - pos < 8 || !file.read(pos, tag, 8)) return false;
        uint32_t type = get32(tag, big), count = get32(tag + 4, big);
        if (count > size - pos - 8) return false;
        if (type == 14) {
            if (!checkArray(file, pos + 8, count, big, 0)) return false;
        } else if (type == 15) {
            InflateSource inner(file, pos + 8, count, size_t(MAT_DATA_LIMIT) + 65536);
            unsigned char innerTag[8];
            if (!inner.read(0, innerTag, 8)) return false;
            uint32_t innerType = get32(innerTag, big), innerCount = get32(innerTag + 4, big);
            size_t total = 0;
            if (innerType != 14 || !checkArray(inner, 8, innerCount, big, 0) || !inner.drain(&total) ||
                innerCount > total - 8)
                return false;
        } else {
            return false;
        }
        pos += 8 + size_t(count);
        if (type == 14) pos = std::min(size, (pos + 7) & ~size_t(7));
    }
    return true;
}

template <typename T> void convert(const void *data, double *out, size_t n) {
    const T *values = static_cast<const T *>(data);
    for (size_t i = 0; i < n; ++i) out[i] = double(values[i]);
}

bool toDoubles(enum matio_classes type, const void *data, double *out, size_t n) {
    switch (type) {
    case MAT_C_DOUBLE: std::memcpy(out, data, n * sizeof(double)); return true;
    case MAT_C_SINGLE: convert<float>(data, out, n); return true;
    case MAT_C_INT8: convert<int8_t>(data, out, n); return true;
    case MAT_C_UINT8: convert<uint8_t>(data, out, n); return true;
    case MAT_C_INT16: convert<int16_t>(data, out, n); return true;
    case MAT_C_UINT16: convert<uint16_t>(data, out, n); return true;
    case MAT_C_INT32: convert<int32_t>(data, out, n); return true;
    case MAT_C_UINT32: convert<uint32_t>(data, out, n); return true;
    case MAT_C_INT64: convert<int64_t>(data, out, n); return true;
    case MAT_C_UINT64: convert<uint64_t>(data, out, n); return true;
    default: return false;
    }
}

} // namespace

int openMatFile(const char *path) {
    closeMatFile();
    if (!path) return 0;
    std::string expanded = expandPathMacros(path);
    FileSource file(expanded.c_str());
    if (!file.opened()) return 0;
    char head[10] = {};
    bool level5 = file.read(0, head, 10) && std::memcmp(head, "MATLAB 5.0", 10) == 0;
    if (level5) {
        state.recognized = checkLevel5(file);
    } else {
        state.level4Left = countLevel4Records(file);
        state.recognized = state.level4Left > 0;
    }
    if (state.recognized) {
        static bool quiet = [] {
            // libmatio's own diagnostics: the reader says what is wrong itself.
            Mat_LogInitFunc("tarnis32", [](int, char *) {});
            return true;
        }();
        (void)quiet;
        state.mat = Mat_Open(expanded.c_str(), MAT_ACC_RDONLY);
        state.data = Mat_Open(expanded.c_str(), MAT_ACC_RDONLY);
        state.recognized = state.mat && state.data;
    }
    return 1;
}

void closeMatFile() {
    if (state.mat) Mat_Close(state.mat);
    if (state.data) Mat_Close(state.data);
    state = MatState{};
}

int readMatFile(MATRIX **m) {
    if (!state.recognized || !state.mat) {
        debMsg(kUnrecognized);
        return 0;
    }
    matvar_t *info = nullptr;
    for (;;) {
        // Level 4: only the records the check found whole, numeric ones.
        if (state.level4Left == 0) return 0;
        info = Mat_VarReadNextInfo(state.mat);
        if (!info) return 0;
        if (state.level4Left < 0) break;
        --state.level4Left;
        if (info->class_type >= MAT_C_DOUBLE && info->class_type <= MAT_C_UINT64) break;
        Mat_VarFree(info);
        info = nullptr;
    }
    struct Release {
        matvar_t *v;
        ~Release() {
            if (v) Mat_VarFree(v);
        }
    } release{info};
    if (info->class_type < MAT_C_DOUBLE || info->class_type > MAT_C_UINT64) {
        return 1;
    }
    if (info->rank < 1 || info->rank > 2) {
        return 0;
    }
    size_t rowCount = info->dims[0], colCount = info->rank > 1 ? info->dims[1] : 1;
    if (rowCount > size_t(INT_MAX) || colCount > size_t(INT_MAX) ||
        (colCount && rowCount > size_t(MAT_DATA_LIMIT / 8) / colCount)) {
        debMsg(kUnrecognized);
        return 0;
    }
    long long rows = (long long)rowCount, cols = (long long)colCount, elements = rows * cols;
    // An array without elements is an empty vector (a zero column count
    // would make a vector of its rows).
    MATRIX *x = elements ? matReDecl(*m, int(rows), int(cols)) : matReDecl(*m, 0, 0);
    if (!x) return 0;
    *m = x;
    if (elements == 0) return 1;
    // Doubles go straight into the matrix; other classes through a buffer.
    bool direct = info->class_type == MAT_C_DOUBLE && !info->isComplex;
    std::vector<unsigned char> real, imaginary;
    void *target = x->elements;
    mat_complex_split_t split{};
    if (!direct) {
        real.resize(size_t(elements) * Mat_SizeOfClass(info->class_type));
        target = real.data();
        if (info->isComplex) {
            imaginary.resize(real.size());
            split = {real.data(), imaginary.data()};
            target = &split;
        }
    }
    if (Mat_VarReadDataLinear(state.data, info, target, 0, 1, int(elements)) != 0 ||
        (!direct && !toDoubles(info->class_type, real.data(), x->elements, size_t(elements)))) {
        debMsg(kUnrecognized);
        return 0;
    }
    return 1;
}

int writeExportMatFile(Node *block) {
    auto *record = static_cast<DataBlockRecord *>(block->typeRecord);
    if (!record || !block->name || !*block->name) return 0;
    std::string path = expandPathMacros(block->name);
    // The matrix is named after the file, without its folder and extension.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty()) name = "tnxData";

    bool periodic = record->optionsA & DBA_PERIODIC_FLUSH;
    int first = periodic ? 0 : std::max(record->writtenUpTo, 0);
    int columnCount = std::clamp(record->columnCount, 0, int(kDataColumnCount));
    std::vector<const DList *> columns;
    long long rows = LLONG_MAX;
    for (int c = 0; c < columnCount; ++c) {
        const DList &samples = record->columns[c].samples;
        if (samples.count == 0) continue;
        columns.push_back(&samples);
        rows = std::min(rows, (long long)samples.count - first);
    }
    // Each record's header gives the rows its columns carry.
    if (columns.empty()) rows = 0;
    rows = std::max(rows, 0LL);

    bool append = record->writtenUpTo != 0 || (record->optionsA & DBA_APPEND) || isContinuedExportRun();
    ExportFile file;
    if (!openExportFile(block, file, append)) return 0;
    // One level-4 record, written here in both cases: libmatio takes no
    // second array of the same name, and a new file is written beside the
    // old one and renamed over it.
    if (!columns.empty()) {
        int32_t header[5] = {0, int32_t(rows), int32_t(columns.size()), 0, int32_t(name.size() + 1)};
        file.write(header, sizeof header);
        file.write(name.c_str(), name.size() + 1);
        for (const DList *c : columns) file.write(c->values + first, size_t(rows) * sizeof(double));
    }
    if (!file.finish()) {
        reportExportFailure(block, file.path(), file.error());
        return 0;
    }
    int written = !columns.empty();
    if (written && !periodic) record->writtenUpTo = record->sampleCount;
    return written;
}
