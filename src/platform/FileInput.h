// The operating system's file input, reduced to what the streams need: open a file for reading,
// ask its size, read, move the read position, close. One implementation per OS
// (platform/posix, platform/win32); the streams never see an OS type.
#pragma once

#include <cstdint>

namespace kv9::platform {

// An open file, or kInvalidFile. Wide enough for a POSIX descriptor or a Win32 handle.
using FileHandle = std::intptr_t;
constexpr FileHandle kInvalidFile = -1;

// Where a seek counts from.
enum class SeekFrom { start = 0, current = 1, end = 2 };

// Opens an existing file for reading, shared with other readers. kInvalidFile on failure.
// Thread: any (the thread that loads a bank).
FileHandle openFileForReading(const char* path);

// Why the last openFileForReading on the calling thread failed, in the system's own words
// ("No such file or directory", "not a regular file"); "" after one that succeeded, or before
// any. Valid until the thread's next open. Thread: any (each thread has its own).
const char* lastOpenFailure();

// The file's size in bytes, or -1 when it cannot be known.
std::int64_t fileSize(FileHandle file);

// Reads up to length bytes. Returns the number of bytes delivered (0 at the end of the file),
// or -1 when the read failed.
std::int64_t readFile(FileHandle file, void* buffer, std::int64_t length);

// Moves the read position. Returns the new position from the start, or -1 on failure.
std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekFrom from);

// Gives the file back. Ignores kInvalidFile.
void closeFile(FileHandle file);

// What tells one state of a file on disk from another: the file itself (its device and inode;
// on Windows its volume serial number and file index), so that every name of it (a link, a hard
// link, another spelling of the path) is the same file, and its size, modification time and
// change time. Any rewrite moves the change time, even one that restores the modification time
// afterwards (as copies that keep times do), so two opens that see the same identity read the
// same bytes.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::int64_t size = -1;
    std::int64_t modified = 0; // nanoseconds (POSIX) or 100 ns units (Win32) since the epoch
    std::int64_t changed = 0;  // the same units: the last change of content or attributes
    bool operator==(const FileIdentity&) const = default;
};

// Fills identity for an existing regular file. False when the path does not resolve or names
// something else. Thread: any (the thread that loads a bank).
bool identifyFile(const char* path, FileIdentity& identity);

} // namespace kv9::platform
