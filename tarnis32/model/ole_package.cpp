/*
 * Splits an OLE package stream into its label, paths and contents, and derives a plain file name
 * from them. parseOlePackage reads the leading size with one Reader, then runs a second one over
 * just that many bytes, so no later field can reach past the declared end. Fields go into out as
 * they are read, so a failed parse can leave it partly filled. packageFileName works afterwards on
 * the stored names alone.
 */
#include "tarnis32/model/ole_package.h"

#include <cstddef>

const char *const kOlePackageStream = "\001Ole10Native";

namespace {

constexpr uint16_t kEmbeddedFile = 3;
constexpr size_t kMaxNameBytes = 200;

class Reader {
  public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool u16(uint16_t &v) {
        // at_ never exceeds size_, so the subtraction cannot wrap; a failed read moves nothing.
        if (size_ - at_ < 2) return false;
        v = uint16_t(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        return true;
    }
    bool u32(uint32_t &v) {
        if (size_ - at_ < 4) return false;
        v = uint32_t(data_[at_]) | uint32_t(data_[at_ + 1]) << 8 | uint32_t(data_[at_ + 2]) << 16 |
            uint32_t(data_[at_ + 3]) << 24;
        at_ += 4;
        return true;
    }
    // A text ended by a zero byte; false when no zero comes.
    bool text(std::string &out) {
        for (size_t i = at_; i < size_; ++i)
            if (data_[i] == 0) {
                out.assign(reinterpret_cast<const char *>(data_ + at_), i - at_);
                at_ = i + 1;
                return true;
            }
        return false;
    }
    bool bytes(size_t count, const uint8_t **out) {
        // Comparing with what is left avoids adding a large count to at_, which could wrap. The
        // pointer handed out is into the caller's data, not a copy.
        if (size_ - at_ < count) return false;
        *out = data_ + at_;
        at_ += count;
        return true;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

std::string baseName(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

bool parseOlePackage(const std::vector<uint8_t> &stream, OlePackage &out, std::string *why) {
    auto fail = [&](const char *reason) {
        if (why) *why = reason;
        return false;
    };
    Reader head(stream.data(), stream.size());
    uint32_t size = 0;
    if (!head.u32(size)) return fail("the package stream is shorter than its size field");
    // The size field was read, so at least 4 bytes exist and the subtraction cannot wrap. Bytes
    // after the declared size are ignored.
    if (size > stream.size() - 4) return fail("the package's size runs past the end of its stream");
    Reader r(stream.data() + 4, size);
    uint16_t flags = 0, reserved = 0, type = 0;
    uint32_t tempLength = 0, dataSize = 0;
    if (!r.u16(flags) || !r.text(out.label) || !r.text(out.sourcePath))
        return fail("the package's names are cut short");
    if (!r.u16(reserved) || !r.u16(type)) return fail("the package's kind is cut short");
    if (type != kEmbeddedFile) return fail("the package links to a file instead of holding one");
    const uint8_t *temp = nullptr, *data = nullptr;
    if (!r.u32(tempLength) || !r.bytes(tempLength, &temp))
        return fail("the package's temporary path runs past its end");
    out.tempPath.assign(reinterpret_cast<const char *>(temp), tempLength);
    if (size_t zero = out.tempPath.find('\0'); zero != std::string::npos) out.tempPath.resize(zero);
    if (!r.u32(dataSize) || !r.bytes(dataSize, &data))
        return fail("the package's contents run past its end");
    out.contents.assign(data, data + dataSize);
    return true;
}

std::string sanitizePackageFileName(const std::string &name) {
    std::string base = baseName(name), clean;
    for (char c : base) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be dropped; the
        // cast keeps them.
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) clean += c;
    }
    size_t first = clean.find_first_not_of(' ');
    size_t last = clean.find_last_not_of(' ');
    clean = first == std::string::npos ? std::string() : clean.substr(first, last - first + 1);
    if (clean.empty() || clean == "." || clean == "..") return "package";
    if (clean.size() > kMaxNameBytes) {
        // Keep the extension, by which the desktop picks the program.
        size_t dot = clean.rfind('.');
        // An ending counts as an extension up to 16 bytes, dot included: a 300-byte name ending in
        // ".txt" keeps its first 196 bytes plus those 4.
        std::string ext =
            dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : "";
        clean = clean.substr(0, kMaxNameBytes - ext.size()) + ext;
    }
    return clean;
}

std::string packageFileName(const OlePackage &package) {
    for (const std::string *name : {&package.sourcePath, &package.label, &package.tempPath}) {
        std::string clean = sanitizePackageFileName(*name);
        // "package" is also the fallback for an unusable name, so it is accepted only when the
        // base name really reads so; otherwise the next name is tried.
        if (clean != "package" || baseName(*name) == "package") return clean;
    }
    return "package";
}
