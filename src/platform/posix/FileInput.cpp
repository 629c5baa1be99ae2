// POSIX file input: open(2), fstat(2), fcntl(2), read(2), lseek(2), close(2).
#include "platform/FileInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv9::platform {

namespace {

thread_local char openFailure[160];

void noteOpenFailure(const char* text)
{
    std::strncpy(openFailure, text, sizeof openFailure - 1);
    openFailure[sizeof openFailure - 1] = 0;
}

// strerror_r comes in two forms: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* errorText(const char* text, const char*)
{
    return text;
}

[[maybe_unused]] const char* errorText(int failed, const char* buffer)
{
    return failed == 0 ? buffer : "unknown error";
}

void noteErrno(int error)
{
    char buffer[sizeof openFailure];
    buffer[0] = 0;
    noteOpenFailure(errorText(::strerror_r(error, buffer, sizeof buffer), buffer));
}

} // namespace

const char* lastOpenFailure()
{
    return openFailure;
}

FileHandle openFileForReading(const char* path)
{
    openFailure[0] = 0;
    if (!path || !path[0]) {
        noteOpenFailure("no file name");
        return kInvalidFile;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come (a restored
    // state naming one would hang the host). Only regular files are banks: a FIFO, a folder or
    // a device is refused as a file that could not be opened.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        noteErrno(errno);
        return kInvalidFile;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        noteErrno(errno);
        ::close(fd);
        return kInvalidFile;
    }
    if (!S_ISREG(st.st_mode)) {
        noteOpenFailure("not a regular file");
        ::close(fd);
        return kInvalidFile;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        noteErrno(errno);
        ::close(fd);
        return kInvalidFile;
    }
    return fd;
}

std::int64_t fileSize(FileHandle file)
{
    struct stat st;
    if (file < 0 || ::fstat(static_cast<int>(file), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t readFile(FileHandle file, void* buffer, std::int64_t length)
{
    if (file < 0 || length < 0) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    std::int64_t done = 0;
    // read(2) may deliver less than asked before the end; keep reading until the end or an
    // error, so a short count means the file really ended.
    while (done < length) {
        ssize_t got =
            ::read(static_cast<int>(file), out + done, static_cast<size_t>(length - done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekFrom from)
{
    if (file < 0) return -1;
    int whence = from == SeekFrom::start     ? SEEK_SET
                 : from == SeekFrom::current ? SEEK_CUR
                                             : SEEK_END;
    off_t at = ::lseek(static_cast<int>(file), static_cast<off_t>(offset), whence);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

void closeFile(FileHandle file)
{
    if (file >= 0) ::close(static_cast<int>(file));
}

bool identifyFile(const char* path, FileIdentity& identity)
{
    if (!path) return false;
    // stat follows links: a link names the file it points at.
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.file = static_cast<std::uint64_t>(st.st_ino);
    identity.size = static_cast<std::int64_t>(st.st_size);
    identity.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    identity.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return true;
}

} // namespace kv9::platform
