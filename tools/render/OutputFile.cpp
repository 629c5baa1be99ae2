/*
 * Implements the temporary-file cycle for output: begin() derives a hidden name in the target
 * folder and creates that file, the caller writes to it and closes it, and commit() renames it.
 * The open_ flag means that a temporary file exists and still has to be removed, so abandon() and
 * the destructor delete it on paths that do not reach a successful commit. writeWholeFile() runs
 * the whole cycle for one block of memory.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define KV9_GETPID _getpid
#else
#include <unistd.h>
#define KV9_GETPID getpid
#endif

namespace kv9::render {

namespace {

std::string folderOf(const std::string& path)
{
    // The separator stays on the folder, so out/a.png gives out/ and the pieces join without
    // adding one; a bare a.png gives an empty folder, meaning the current one.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

PendingFile::~PendingFile()
{
    abandon();
}

bool PendingFile::begin(const std::string& finalPath, std::string& message)
{
    abandon();
    final_ = finalPath;
    if (nameOf(finalPath).empty()) {
        message = "cannot write " + finalPath + ": it names a folder, not a file";
        return false;
    }
    // A hidden name with the process id: two renders into one folder never share it.
    temporary_ = folderOf(finalPath) + "." + nameOf(finalPath) + ".part" +
                 std::to_string(static_cast<long>(KV9_GETPID()));
    std::FILE* probe = std::fopen(temporary_.c_str(), "wb");
    if (probe == nullptr) {
        message = "cannot write " + finalPath + ": " + std::strerror(errno);
        temporary_.clear();
        return false;
    }
    std::fclose(probe);
    open_ = true;
    return true;
}

bool PendingFile::commit(std::string& message)
{
    if (!open_) {
        message = "internal error: nothing to commit for " + final_;
        return false;
    }
#if defined(_WIN32)
    std::remove(final_.c_str()); // rename does not replace on Windows
#endif
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        // errno is read before abandon(), whose remove call may change it.
        message = "cannot write " + final_ + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    open_ = false;
    return true;
}

void PendingFile::abandon()
{
    if (open_) std::remove(temporary_.c_str());
    open_ = false;
}

bool writeWholeFile(const std::string& path, const void* bytes, std::size_t size,
                    std::string& message)
{
    PendingFile pending;
    if (!pending.begin(path, message)) return false;
    std::FILE* f = std::fopen(pending.temporaryPath().c_str(), "wb");
    if (f == nullptr) {
        message = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes, 1, size, f) == size;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here although
    // fwrite took everything.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        message = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return pending.commit(message);
}

} // namespace kv9::render
