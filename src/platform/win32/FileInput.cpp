// Win32 file input: CreateFileA, GetFileSizeEx, ReadFile, SetFilePointerEx, CloseHandle, and
// GetFileInformationByHandle(Ex) for a file's identity.
#include "platform/FileInput.h"

#include <cstdio>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kv9::platform {

namespace {

HANDLE toHandle(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

thread_local char openFailure[160];

void noteOpenFailure(const char* text)
{
    std::strncpy(openFailure, text, sizeof openFailure - 1);
    openFailure[sizeof openFailure - 1] = 0;
}

// The system's text for the error, without the full stop and line break it ends with.
void noteError(DWORD error)
{
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, openFailure, sizeof openFailure, nullptr);
    std::size_t end = n < sizeof openFailure ? n : 0;
    while (end > 0 && std::strchr(".\r\n \t", openFailure[end - 1]) != nullptr)
        --end;
    openFailure[end] = 0;
    if (end == 0)
        std::snprintf(openFailure, sizeof openFailure, "system error %lu",
                      static_cast<unsigned long>(error));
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
    // A name with a wildcard names no file: '?' is also what the system's ANSI conversion puts
    // for a character the code page lacks, and such a name must not reach another file.
    if (std::strpbrk(path, "?*") != nullptr) {
        noteOpenFailure("the name holds a wildcard ('?' or '*') or a character the system "
                        "cannot spell");
        return kInvalidFile;
    }
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        noteError(GetLastError());
        return kInvalidFile;
    }
    // Only a file on disk: no console, printer port, pipe or other device ("CON", "NUL",
    // "\\.\pipe\..."), which could block a read or never end.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        noteOpenFailure("not a regular file");
        CloseHandle(h);
        return kInvalidFile;
    }
    if (!GetFileInformationByHandle(h, &info)) {
        noteError(GetLastError());
        CloseHandle(h);
        return kInvalidFile;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        noteOpenFailure("not a regular file");
        CloseHandle(h);
        return kInvalidFile;
    }
    return reinterpret_cast<FileHandle>(h);
}

std::int64_t fileSize(FileHandle file)
{
    LARGE_INTEGER size;
    if (file == kInvalidFile || !GetFileSizeEx(toHandle(file), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

std::int64_t readFile(FileHandle file, void* buffer, std::int64_t length)
{
    if (file == kInvalidFile || length < 0) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    std::int64_t done = 0;
    // ReadFile takes 32-bit counts; a whole bank is read in as few calls as it allows.
    while (done < length) {
        const std::int64_t rest = length - done;
        const DWORD ask = rest > 0x40000000 ? 0x40000000u : static_cast<DWORD>(rest);
        DWORD got = 0;
        if (!ReadFile(toHandle(file), out + done, ask, &got, nullptr)) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekFrom from)
{
    if (file == kInvalidFile) return -1;
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    const DWORD method = from == SeekFrom::start     ? FILE_BEGIN
                         : from == SeekFrom::current ? FILE_CURRENT
                                                     : FILE_END;
    if (!SetFilePointerEx(toHandle(file), distance, &at, method)) return -1;
    return static_cast<std::int64_t>(at.QuadPart);
}

void closeFile(FileHandle file)
{
    if (file != kInvalidFile) CloseHandle(toHandle(file));
}

bool identifyFile(const char* path, FileIdentity& identity)
{
    if (!path) return false;
    // Opened for its attributes only, shared with every reader and writer, so the file itself
    // answers (a link names the file it points at). Folders cannot be opened this way.
    const HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    const bool known =
        GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) &&
        GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(file);
    if (!known) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                        info.ftLastWriteTime.dwLowDateTime;
    identity.changed = basic.ChangeTime.QuadPart;
    return true;
}

} // namespace kv9::platform
