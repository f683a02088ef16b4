/*
 * Thin file layer over POSIX descriptors, with an IoFile handle for reading, writing and seeking.
 * Failures store an errno value in a per-thread variable that lastIoError returns and ioErrorText
 * turns into words. Success does not reset that variable, so it has meaning only after a call has
 * failed.
 */
#include "platform/core/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Descriptors opened here are owned and closed with the handle; attached ones belong to the caller
// and outlive it.
struct IoFile {
    int descriptor;
    bool ownsDescriptor;
};

namespace {

thread_local int lastError = 0;

// Returns -1 so that read and seek can record the error and fail in one statement.
int failWith(int error) {
    lastError = error;
    return -1;
}

int openFlags(IoAccess access, IoCreate create) {
    int flags = O_CLOEXEC;
    switch (access) {
    case IoAccess::Read:
        flags |= O_RDONLY;
        break;
    case IoAccess::Write:
        flags |= O_WRONLY;
        break;
    case IoAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    switch (create) {
    case IoCreate::MustExist:
        break;
    case IoCreate::OpenOrCreate:
        flags |= O_CREAT;
        break;
    case IoCreate::Truncate:
        flags |= O_CREAT | O_TRUNC;
        break;
    }
    return flags;
}

} // namespace

IoFile *openIoFile(const char *path, IoAccess access, IoCreate create) {
    if (!path || !*path) {
        failWith(ENOENT);
        return nullptr;
    }
    int fd;
    do {
        // The mode 0666 applies only when the file is created, and the process umask narrows it.
        // An open interrupted by a signal is tried again.
        fd = ::open(path, openFlags(access, create), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failWith(errno);
        return nullptr;
    }
    // Windows refuses to open a directory as a file; so do we.
    struct stat info;
    // Opening a directory for reading succeeds on Linux, so it has to be detected afterwards.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        failWith(EISDIR);
        return nullptr;
    }
    IoFile *file = new (std::nothrow) IoFile{fd, true};
    if (!file) {
        ::close(fd);
        failWith(ENOMEM);
    }
    return file;
}

IoFile *attachIoFile(int descriptor) {
    if (descriptor < 0) {
        failWith(EBADF);
        return nullptr;
    }
    IoFile *file = new (std::nothrow) IoFile{descriptor, false};
    if (!file) failWith(ENOMEM);
    return file;
}

// Makes one successful read, so the count may be less than size; 0 means the end of the file.
long readIoFile(IoFile *file, void *data, size_t size) {
    if (!file) return failWith(EBADF);
    for (;;) {
        ssize_t n = ::read(file->descriptor, data, size);
        if (n >= 0) return long(n);
        if (errno != EINTR) return failWith(errno);
    }
}

// Repeats until all bytes are written, and on an error returns the count so far, not -1: if 6 of
// 10 bytes went out before the disk filled, it returns 6 and lastIoError gives the reason. Callers
// compare the result with size.
long writeIoFile(IoFile *file, const void *data, size_t size) {
    if (!file) return failWith(EBADF);
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(file->descriptor, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            lastError = errno;
            break;
        }
        // Without this a write that makes no progress would loop forever.
        if (n == 0) {
            lastError = EIO;
            break;
        }
        done += size_t(n);
    }
    return long(done);
}

int64_t seekIoFile(IoFile *file, int64_t offset, IoWhence whence) {
    if (!file) return failWith(EBADF);
    int how = whence == IoWhence::Begin     ? SEEK_SET
              : whence == IoWhence::Current ? SEEK_CUR
                                            : SEEK_END;
    off_t at = ::lseek(file->descriptor, off_t(offset), how);
    if (at < 0) return failWith(errno);
    return int64_t(at);
}

bool syncFileToDisk(const char *path) {
    if (!path) return false;
    // fsync acts on the file, not on the descriptor that wrote it, so a fresh read-only one is
    // enough.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failWith(errno);
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    if (!ok) failWith(errno);
    ::close(fd);
    return ok;
}

bool closeIoFile(IoFile *file) {
    if (!file) return true;
    bool ok = true;
    if (file->ownsDescriptor && ::close(file->descriptor) != 0) {
        // Linux releases the descriptor even when close reports an error.
        failWith(errno);
        ok = false;
    }
    // The handle is freed even when close failed, so it must not be used or closed again.
    delete file;
    return ok;
}

int lastIoError() {
    return lastError;
}

std::string ioErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling buffer.
    const char *text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? text : "";
}
