/*
 * Keeps small per-user files in one product folder under the APPDATA directory, read and written
 * whole. Both directions build their path with the same folder helper, but only a write creates
 * the folder, so a read before it exists fails. A write fills a uniquely named temporary file,
 * flushes and closes it, then renames it over the real name, so a failure part way leaves the
 * earlier content in place. Failures, running out of memory among them, come back as false.
 */
#include "platform/UserSettings.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Capacities.h"

namespace kv9::platform {
namespace {

constexpr const char* kFolderName = kProductName;

bool settingsFolder(std::string& out)
{
    char buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("APPDATA", buffer, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, not a copied length, so
    // MAX_PATH or more means there is no usable path in it.
    if (length == 0 || length >= MAX_PATH) return false;
    out.assign(buffer, length);
    if (out.back() != '\\' && out.back() != '/') out += '\\';
    out += kFolderName;
    return true;
}

bool makeFolder(const std::string& folder)
{
    if (CreateDirectoryA(folder.c_str(), nullptr)) return true;
    // A plain file of this name gives the same error, so the attributes decide whether it really
    // is a folder.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// With the process id, this keeps the temporary names of simultaneous writers apart, whether they
// are threads or processes.
std::atomic<unsigned> temporaryCounter{0};

} // namespace

bool settingsFilePath(const char* fileName, std::string& out)
{
    out.clear();
    if (!fileName || !fileName[0]) return false;
    try {
        if (!settingsFolder(out)) return false;
        out += '\\';
        out += fileName;
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

bool readSettingsFile(const char* fileName, std::string& out, std::size_t maxBytes)
{
    out.clear();
    try {
        std::string path;
        if (!settingsFilePath(fileName, path)) return false;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool ok = true;
        char buffer[4096];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
                ok = false;
                break;
            }
            if (n == 0) break;
            // Tested before appending: a file of exactly maxBytes is accepted, one byte more fails
            // the read and clears out.
            if (out.size() + n > maxBytes) {
                ok = false;
                break;
            }
            out.append(buffer, n);
        }
        CloseHandle(file);
        if (!ok) out.clear();
        return ok;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

bool writeSettingsFile(const char* fileName, const std::string& content)
{
    try {
        std::string folder;
        if (!fileName || !fileName[0] || !settingsFolder(folder) || !makeFolder(folder))
            return false;
        const std::string path = folder + '\\' + fileName;
        const std::string temporary = path + ".tmp." + std::to_string(GetCurrentProcessId()) + '.' +
                                      std::to_string(temporaryCounter.fetch_add(1));
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool ok = true;
        std::size_t done = 0;
        while (ok && done < content.size()) {
            DWORD n = 0;
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
            // A successful write of zero bytes counts as a failure, since the loop would otherwise
            // never advance.
            ok = WriteFile(file, content.data() + done, chunk, &n, nullptr) && n > 0;
            done += n;
        }
        ok = ok && FlushFileBuffers(file);
        // CloseHandle stands first so that the handle is closed even after a failed write. It
        // precedes the rename because the file was opened without sharing.
        ok = CloseHandle(file) && ok;
        ok = ok && MoveFileExA(temporary.c_str(), path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok) {
            DeleteFileA(temporary.c_str());
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace kv9::platform
