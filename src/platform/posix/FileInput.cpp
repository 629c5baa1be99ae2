// POSIX file input: open(2), fstat(2), fcntl(2), read(2), lseek(2), close(2).
#include "platform/FileInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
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

// A read of this many bytes or more has the pages it lands in made present first.
constexpr std::int64_t kPrefaultFrom = std::int64_t{1} << 20;

// Makes the whole pages of a buffer about to be read into present and writable in one call.
// A bank's block is fresh memory: without this, the read's copy faults once for every 4 KiB
// page (36,000 traps for a 148 MB bank), and each trap costs more than the page's copy. The
// pages hold nothing yet, so nothing is lost; a kernel without the request, or a buffer it
// refuses, is read as before.
void prefaultForRead([[maybe_unused]] unsigned char* buffer, [[maybe_unused]] std::int64_t length)
{
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif
    if (length < kPrefaultFrom) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto first = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t from = (first + page - 1) & ~static_cast<std::uintptr_t>(page - 1);
    const std::uintptr_t to =
        (first + static_cast<std::uintptr_t>(length)) & ~static_cast<std::uintptr_t>(page - 1);
    if (to <= from) return;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the page-aligned part of the caller's buffer
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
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
    prefaultForRead(out, length);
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
