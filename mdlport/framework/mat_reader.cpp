/*
 * Loads the real numeric variables of a MAT file into the workspace as text. The whole file is
 * read into memory and its structure checked element by element, and libmatio gets only the part
 * before the first damage, so variables ahead of it can still be used. Two handles on the same
 * data then work together, one walking through the variable headers and one fetching values. The
 * result code tells an unreadable file, an HDF5 one and one of another format apart.
 */
#include "mdlport/framework/mat_reader.h"

#include "mdlport/framework/mexpr.h"
#include "mdlport/framework/translator.h"
#include "mdlport/framework/workspace.h"

#include <matio.h>
#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace mdl {

namespace {

using Bytes = std::vector<unsigned char>;

// Files above this are not read.
constexpr size_t kMaxFileSize = size_t(1) << 30;

// Built byte by byte, so p needs no alignment and the machine's own byte order plays no part.
uint32_t get32(const unsigned char *p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// One array's contents: flags, dimensions, name and the sub-elements lie
// inside it, nested arrays too, and the dimensions claim no more elements
// than the bytes could hold.
bool checkArray(const unsigned char *base, size_t size, bool big, int depth) {
    // Arrays can nest, so the limit bounds the recursion whatever the file holds.
    if (depth > 16) return false;
    // A nested array may be empty; at the top level flags and dimensions are required.
    if (size == 0 && depth > 0) return true;
    size_t pos = 0;
    int index = 0, arrayClass = 0;
    while (pos < size) {
        if (size - pos < 8) return false;
        const unsigned char *tag = base + pos;
        uint32_t type = get32(tag, big), count = get32(tag + 4, big);
        size_t data = pos + 8, next;
        // For example, 0x00020001 means type 1 with 2 bytes, which lie in the second half of the
        // 8-byte tag.
        if (type >> 16) { // the small form: the count in the upper half
            count = type >> 16;
            type &= 0xFFFF;
            if (count > 4) return false;
            data = pos + 4;
            next = pos + 8;
        } else {
            if (count > size - pos - 8) return false;
            // Elements are padded to multiples of 8: 12 bytes at offset 8 end at 20, and the next
            // starts at 24. The last one may lack its padding, hence the limit to size.
            next = std::min(size, (data + count + 7) & ~size_t(7));
        }
        if (index == 0) {
            if (type != 6 || count != 8) return false;
            // The class is the lowest byte of the first flag word, which stands last in big-endian
            // order. The required count of 8 ensures the byte is there.
            arrayClass = big ? base[data + 3] : base[data];
        } else if (index == 1) {
            // Each dimension takes 4 bytes, so 2 to 64 of them are accepted.
            if (type != 5 || count % 4 != 0 || count < 8 || count > 256) return false;
            unsigned long long elements = 1;
            for (uint32_t i = 0; i < count; i += 4) {
                int32_t dim = int32_t(get32(base + data + i, big));
                if (dim < 0) return false;
                elements *= uint64_t(dim);
                // Stopping here keeps the product within 64 bits: before each multiplication it is
                // at most size, itself no more than 2^30, and a dimension is below 2^31.
                if (elements > size) break;
            }
            if (arrayClass != 5 && elements > size) return false; // sparse sizes are nominal
        } else if (type == 14 && !checkArray(base + data, count, big, depth + 1)) {
            return false;
        }
        pos = next;
        ++index;
    }
    return index >= 3 || (index == 2 && size == pos);
}

// True only when the stream reaches its proper end; after false, out may hold a part of the data.
bool inflated(const unsigned char *in, size_t size, Bytes &out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<unsigned char *>(in);
    z.avail_in = uInt(std::min<size_t>(size, 0xFFFFFFFFu));
    unsigned char chunk[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        // A small input can expand enormously, so the output has the same limit as a file. The
        // status set here ends the loop and makes the result false.
        if (out.size() > kMaxFileSize) status = Z_MEM_ERROR;
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break; // truncated
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// The bytes of a level-5 file up to its first damaged or cut element.
size_t level5Prefix(const Bytes &file, bool big) {
    // Elements start after the 128-byte header, which the caller has made sure is present.
    size_t pos = 128, size = file.size();
    while (pos < size) {
        if (size - pos < 8) break;
        uint32_t type = get32(&file[pos], big), count = get32(&file[pos + 4], big);
        if (count > size - pos - 8) break;
        if (type == 14) {
            if (!checkArray(&file[pos + 8], count, big, 0)) break;
        } else if (type == 15) {
            Bytes inner;
            if (!inflated(&file[pos + 8], count, inner) || inner.size() < 8) break;
            // The inflated bytes have to form an array element with a tag of its own, checked like
            // an uncompressed one.
            uint32_t innerType = get32(inner.data(), big), innerCount = get32(inner.data() + 4, big);
            if (innerType != 14 || innerCount > inner.size() - 8 || !checkArray(inner.data() + 8, innerCount, big, 0))
                break;
        } else {
            break;
        }
        size_t next = pos + 8 + size_t(count);
        // Only plain arrays are padded: 20 bytes at offset 136 end at 156 and the next element
        // starts at 160. After a compressed element the next follows directly.
        if (type == 14) next = std::min(size, (next + 7) & ~size_t(7));
        pos = next;
    }
    return pos;
}

// The bytes of a level-4 file up to its first damaged or cut record.
size_t level4Prefix(const Bytes &file) {
    size_t pos = 0, size = file.size();
    // Each record begins with five 32-bit words, followed by the name and the data.
    while (pos < size && size - pos >= 20) {
        const unsigned char *p = &file[pos];
        bool big = false;
        int32_t type = int32_t(get32(p, false));
        // A value out of range suggests the other byte order: big-endian 1000 read as
        // little-endian is negative, and the second try gives 1000.
        if (type < 0 || type > 4052) {
            big = true;
            type = int32_t(get32(p, true));
        }
        if (type < 0 || type > 4052) break;
        // The type is read by its decimal digits: 1020 gives machine 1, zero 0, precision 2 and
        // kind 0. The machine digit has to agree with the byte order found above.
        int machine = type / 1000, zero = type / 100 % 10, precision = type / 10 % 10, kind = type % 10;
        if (machine != (big ? 1 : 0) || zero != 0 || precision > 5 || kind != 0) break;
        int32_t rows = int32_t(get32(p + 4, big)), cols = int32_t(get32(p + 8, big));
        int32_t imaginary = int32_t(get32(p + 12, big)), nameLength = int32_t(get32(p + 16, big));
        if (rows < 0 || cols < 0 || nameLength < 1 || size_t(nameLength) > size - pos - 20) break;
        static const int widths[] = {8, 4, 4, 2, 2, 1};
        unsigned long long data = (unsigned long long)rows * cols * widths[precision] * (imaginary ? 2 : 1);
        if (data > size - pos - 20 - size_t(nameLength)) break;
        pos += 20 + size_t(nameLength) + size_t(data);
    }
    return pos;
}

// Integers are widened before printing, so that 8-bit values come out as numbers and not as
// characters.
template <typename T> void appendValues(const void *data, size_t n, std::vector<std::string> &out) {
    const T *v = static_cast<const T *>(data);
    char text[32];
    for (size_t i = 0; i < n; ++i) {
        if constexpr (std::is_floating_point_v<T>) {
            out.push_back(formatNumber(double(v[i])));
        } else if constexpr (std::is_signed_v<T>) {
            std::snprintf(text, sizeof text, "%lld", (long long)v[i]);
            out.push_back(text);
        } else {
            std::snprintf(text, sizeof text, "%llu", (unsigned long long)v[i]);
            out.push_back(text);
        }
    }
}

bool elementTexts(enum matio_classes type, const void *data, size_t n, std::vector<std::string> &out) {
    switch (type) {
    case MAT_C_DOUBLE: appendValues<double>(data, n, out); return true;
    case MAT_C_SINGLE: appendValues<float>(data, n, out); return true;
    case MAT_C_INT8: appendValues<int8_t>(data, n, out); return true;
    case MAT_C_UINT8: appendValues<uint8_t>(data, n, out); return true;
    case MAT_C_INT16: appendValues<int16_t>(data, n, out); return true;
    case MAT_C_UINT16: appendValues<uint16_t>(data, n, out); return true;
    case MAT_C_INT32: appendValues<int32_t>(data, n, out); return true;
    case MAT_C_UINT32: appendValues<uint32_t>(data, n, out); return true;
    case MAT_C_INT64: appendValues<int64_t>(data, n, out); return true;
    case MAT_C_UINT64: appendValues<uint64_t>(data, n, out); return true;
    default: return false;
    }
}

// The checked bytes as a file libmatio can open by name.
class PrefixFile {
  public:
    // A failure leaves path empty, which the reader takes as a file that could not be opened.
    PrefixFile(const Bytes &file, size_t size) {
        fd = memfd_create("mat-prefix", MFD_CLOEXEC);
        if (fd < 0) return;
        size_t done = 0;
        while (done < size) {
            // One write may take fewer bytes than asked, so the loop goes on from where it
            // stopped.
            ssize_t n = ::write(fd, file.data() + done, size - done);
            if (n <= 0) {
                ::close(fd);
                fd = -1;
                return;
            }
            done += size_t(n);
        }
        // The name is valid only while fd is open, so the object has to outlive the opening of
        // both handles.
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~PrefixFile() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    std::string path;
};

// Reading values moves the file position, so they come through dataHandle and the walk over
// infoHandle is not disturbed.
void readVariables(mat_t *infoHandle, mat_t *dataHandle, WorkspaceList &workspace) {
    while (matvar_t *info = Mat_VarReadNextInfo(infoHandle)) {
        // Frees the header on every way out of the round, the many continue statements and
        // exceptions included.
        struct Release {
            matvar_t *v;
            ~Release() { Mat_VarFree(v); }
        } release{info};
        // The range covers the floating-point and integer classes; cells, structures, text and
        // sparse arrays are passed over.
        if (info->class_type < MAT_C_DOUBLE || info->class_type > MAT_C_UINT64 || !info->name) continue;
        std::string name = info->name;
        size_t elements = 1;
        bool tooMany = false;
        for (int i = 0; i < info->rank; ++i) {
            // Tested by division, because the product itself could overflow; a zero dimension is
            // left out of the division.
            if (info->dims[i] && elements > size_t(kMaxElements) / info->dims[i]) tooMany = true;
            elements *= info->dims[i];
        }
        if (tooMany) continue;
        if (info->rank > 2) {
            std::string shape;
            for (int i = 0; i < info->rank; ++i)
                shape += (i ? "x" : "") + std::to_string(info->dims[i]);
            // A real array of more than two dimensions is entered without a value and its shape,
            // such as 2x3x4, goes to the log. A complex one is only logged.
            if (!info->isComplex) workspace.setEntry(name, "");
            ConversionLog().writeFormat("The variable %s has dimension %s. The data in column-major order follow.\r\n",
                                        name.c_str(), shape.c_str());
            continue;
        }
        if (info->isComplex) continue;
        size_t rows = info->rank > 0 ? info->dims[0] : 0, cols = info->rank > 1 ? info->dims[1] : 1;
        std::vector<std::string> texts;
        // An empty variable needs no read: a 0 by 0 one becomes "[]".
        if (elements) {
            Bytes buffer(elements * Mat_SizeOfClass(info->class_type));
            if (Mat_VarReadDataLinear(dataHandle, info, buffer.data(), 0, 1, int(elements)) != 0) continue;
            if (!elementTexts(info->class_type, buffer.data(), elements, texts)) continue;
        }
        std::string value;
        // A single element is written as a bare number, without brackets.
        if (elements == 1) {
            value = texts[0];
        } else {
            value = "[";
            for (size_t i = 0; i < rows; ++i) {
                if (i) value += ";";
                // Data is stored by columns and written by rows: 1, 2, 3, 4 as a 2 by 2 matrix
                // gives "[ 1 3; 2 4]".
                for (size_t j = 0; j < cols; ++j) value += " " + texts[j * rows + i];
            }
            value += "]";
        }
        workspace.setEntry(name, value);
    }
}

} // namespace

MatReadResult readMatWorkspace(const std::string &path, WorkspaceList &workspace) {
    Bytes file;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return MAT_NOT_OPENED;
        in.seekg(0, std::ios::end);
        std::streamoff length = in.tellg();
        // A length that cannot be found is negative and counts as not opened, as does a file over
        // the limit.
        if (length < 0 || size_t(length) > kMaxFileSize) return MAT_NOT_OPENED;
        in.seekg(0);
        file.resize(size_t(length));
        if (length && !in.read(reinterpret_cast<char *>(file.data()), length)) return MAT_NOT_OPENED;
    }
    size_t prefix = 0;
    if (file.size() >= 128 && std::memcmp(file.data(), "MATLAB", 6) == 0 &&
        ((file[126] == 'I' && file[127] == 'M') || (file[126] == 'M' && file[127] == 'I'))) {
        bool big = file[126] == 'M';
        // The version follows the byte order given by the two letters at 126, so it can be read
        // only after them.
        unsigned version = big ? unsigned(file[124]) << 8 | file[125] : unsigned(file[125]) << 8 | file[124];
        if (version == 0x0200) return MAT_HDF5;
        if (version != 0x0100) return MAT_NOT_MAT;
        prefix = level5Prefix(file, big);
        // The header already shows the format, so a file without a usable element counts as read,
        // with no variables. Level 4 has no such header, and there an empty prefix means another
        // format.
        if (prefix <= 128) return MAT_READ;
    } else {
        prefix = level4Prefix(file);
        if (prefix == 0) return MAT_NOT_MAT;
    }
    // The static initializer installs the log function once per process, before the first Mat_Open
    // here.
    static bool quiet = [] {
        // libmatio's own diagnostics: the conversion log says what matters.
        Mat_LogInitFunc("mdlport", [](int, char *) {});
        return true;
    }();
    (void)quiet;
    PrefixFile copy(file, prefix);
    // A file that passed whole is opened by its own path; otherwise the shortened copy takes its
    // place.
    const std::string &name = prefix == file.size() ? path : copy.path;
    if (name.empty()) return MAT_NOT_OPENED;
    mat_t *infoHandle = Mat_Open(name.c_str(), MAT_ACC_RDONLY);
    // Opened only if the first handle was, so each handle is closed below on its own condition.
    mat_t *dataHandle = infoHandle ? Mat_Open(name.c_str(), MAT_ACC_RDONLY) : nullptr;
    if (infoHandle && dataHandle) readVariables(infoHandle, dataHandle, workspace);
    if (dataHandle) Mat_Close(dataHandle);
    if (infoHandle) Mat_Close(infoHandle);
    return infoHandle && dataHandle ? MAT_READ : MAT_NOT_MAT;
}

} // namespace mdl
