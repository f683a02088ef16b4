/*
 * Stages a file write so that a failure can be undone. open chooses the way: a non-empty temporary
 * name means the bytes go to a sibling file that finish renames over target, an empty one means
 * they go straight to the target, with start holding the length to cut back to. write keeps the
 * first errno in code, and a code already set makes finish roll back through discard. The free
 * functions keep two process-wide records: a flag for lost data and the blocks that have already
 * reported.
 */
#include "tarnis32/model/export_file.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> lost{false};

// Holds addresses for comparison only; a block stays in until forgetExportFailure takes it out.
std::unordered_set<const Node *> &reportedBlocks() {
    static std::unordered_set<const Node *> blocks;
    return blocks;
}

} // namespace

// A write that never reached finish is undone, not committed.
ExportFile::~ExportFile() {
    if (fd >= 0) discard();
}

bool ExportFile::open(const std::string &path, bool append) {
    if (fd >= 0) discard();
    code = 0;
    target = path;
    temporary.clear();
    appending = append;
    if (path.empty()) {
        code = ENOENT;
        return false;
    }
    std::string real = path;
    std::error_code error;
    if (fs::is_symlink(path, error)) {
        // The link stays; the file it names is replaced.
        fs::path resolved = fs::weakly_canonical(path, error);
        if (!error) real = resolved.string();
    }
    struct stat old {};
    bool exists = ::stat(real.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        code = EISDIR;
        return false;
    }
    if (append || (exists && !S_ISREG(old.st_mode))) {
        // Appending, or a device or a pipe: nothing to rename over.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append && (!exists || S_ISREG(old.st_mode)) ? O_APPEND : 0);
        do {
            fd = ::open(real.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            code = errno;
            return false;
        }
        struct stat now {};
        // -1 means no cutting back, as for a device or a pipe.
        start = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) ? now.st_size : -1;
        // Also set for a device or a pipe opened to replace, so that finish skips fsync, which a
        // pipe refuses.
        appending = true;
        return true;
    }
    fs::path file(real);
    fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // The same directory keeps the rename within one file system; /data/run.csv gives
    // /data/.run.csv.XXXXXX, and mkstemp fills in the X's.
    temporary = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        code = errno;
        temporary.clear();
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The new file keeps the old one's permissions; a new one gets the usual.
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) {
        code = errno;
        discard();
        return false;
    }
    // finish renames over the resolved name, which leaves a symbolic link in place.
    target = real;
    return true;
}

bool ExportFile::write(const void *data, size_t size) {
    if (fd < 0 || code) return false;
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A count of 0 sets no errno, so EIO ends the loop with an error.
            code = n == 0 ? EIO : errno;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool ExportFile::finish() {
    if (fd < 0) {
        if (!code) code = EBADF;
        return false;
    }
    if (code) {
        discard();
        return false;
    }
    if (!appending) {
        // On the disk before the rename makes it the file.
        if (::fsync(fd) != 0) code = errno;
    }
    // close can still report a delayed write error, which must stop the rename.
    if (::close(fd) != 0 && !code) code = errno;
    fd = -1;
    if (code) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        else if (start >= 0 && ::truncate(target.c_str(), start) != 0) {
            // The cut failed too; the error already names the cause.
        }
        temporary.clear();
        return false;
    }
    if (!temporary.empty()) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            code = errno;
            ::unlink(temporary.c_str());
            temporary.clear();
            return false;
        }
        temporary.clear();
    }
    return true;
}

void ExportFile::discard() {
    if (fd < 0) return;
    if (!temporary.empty()) {
        ::close(fd);
        ::unlink(temporary.c_str());
        temporary.clear();
    } else {
        // An appended write that failed ends where it began.
        if (start >= 0 && ::ftruncate(fd, start) != 0) {
            // Nothing more to do: the error is reported already.
        }
        ::close(fd);
    }
    fd = -1;
}

void reportExportFailure(Node *block, const std::string &path, int error) {
    // Set before the return below, so a loss counts even without a block or for a repeat.
    lost = true;
    if (!block || !reportedBlocks().insert(block).second) return;
    nodeErrMsg(block, "Export block %d: can't write '%s': %s", block ? int(block->id) : 0, path.c_str(),
               std::strerror(error ? error : EIO));
}

void forgetExportFailure(Node *block) {
    reportedBlocks().erase(block);
}

void markExportDataLost() {
    lost = true;
}

bool exportDataLost() {
    return lost;
}

void clearExportDataLost() {
    lost = false;
}
