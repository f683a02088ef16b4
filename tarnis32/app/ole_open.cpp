/*
 * Copies the package stored for a block's OLE item out of the diagram's compound file into a new
 * temporary folder and starts xdg-open on the copy. openOlePackage drives the sequence: it finds
 * the stream, parses it, has it written and launches the program. Until a package stream is found
 * it returns NotPackage silently; after that, each failure shows a message box before Failed is
 * returned.
 */
#include "tarnis32/app/ole_open.h"

#include "platform/core/process.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/ole_item_data.h"
#include "tarnis32/model/ole_package.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folders made for opened packages; removed when the program ends
// (the desktop's program may read its file long after xdg-open returned).
struct TempFolders {
    std::vector<std::string> paths;
    // Runs with the static destructors, so a normal exit clears the folders while an abort leaves
    // them. The error_code overload keeps a folder that can't be removed from stopping the loop.
    ~TempFolders() {
        for (const std::string &path : paths) {
            std::error_code error;
            fs::remove_all(path, error);
        }
    }
} tempFolders;

void tell(const std::string &text) {
    appServices().messageBox(text.c_str(), getProductName(), MB_OK | MB_ICONEXCLAMATION);
}

// write may take fewer bytes than asked, so the loop resumes at done: if 60 of 100 bytes go out
// first, the next call offers 40 from offset 60. Empty data succeeds without a call.
bool writeAll(int fd, const std::vector<uint8_t> &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

std::string writePackageToTempFile(const OlePackage &package, std::string *why) {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnis-object-XXXXXX";
    // mkdtemp fills in the six X characters in place, so it needs a writable, null-terminated copy
    // of the pattern.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!::mkdtemp(folder.data())) {
        if (why) *why = std::strerror(errno);
        return {};
    }
    std::string dir = folder.data();
    tempFolders.paths.push_back(dir);
    std::string path = dir + "/" + packageFileName(package);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return {};
    }
    bool written = writeAll(fd, package.contents);
    // Kept before close can overwrite errno. A close error counts only when the writes succeeded,
    // so the first failure is the one reported.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        if (why) *why = std::strerror(error);
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

OleOpenResult openOlePackage(const Node *block, const tn::ole::CompoundFile *storage) {
    const OleItemData *item = oleItemData(block);
    uint32_t number = 0;
    if (!item || !storage || !oleItemNumber(*item, &number)) return OleOpenResult::NotPackage;
    // Item number 3 gives a path that starts with "Embedding 3/", followed by the package stream's
    // name.
    std::string streamPath = "Embedding " + std::to_string(number) + "/" + kOlePackageStream;
    const tn::ole::StorageEntry *stream = storage->find(streamPath);
    if (!stream || stream->isStorage) return OleOpenResult::NotPackage;
    OlePackage package;
    std::string why;
    if (!parseOlePackage(stream->data, package, &why)) {
        tell("The embedded file cannot be opened: " + why + ".");
        return OleOpenResult::Failed;
    }
    std::string path = writePackageToTempFile(package, &why);
    if (path.empty()) {
        tell("The embedded file " + packageFileName(package) +
             " cannot be opened: it could not be written to a temporary file (" + why + ").");
        return OleOpenResult::Failed;
    }
    if (startProcess("xdg-open", {"xdg-open", path}) < 0) {
        tell("Can't start xdg-open to open the embedded file " + packageFileName(package) + ": " +
             std::strerror(errno) + ".");
        return OleOpenResult::Failed;
    }
    return OleOpenResult::Started;
}
