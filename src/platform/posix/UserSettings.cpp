#include "platform/UserSettings.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Capacities.h"

namespace kv9::platform {
namespace {

constexpr const char* kFolderName = kProductName;
// The user-database entry buffer: the size the system suggests (or this one when it suggests
// none), doubled while an entry does not fit, up to the limit.
constexpr std::size_t kEntryBufferStart = 1024;
constexpr std::size_t kEntryBufferLimit = std::size_t{1024} * 1024;

bool homeDirectory(std::string& out)
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        out = home;
        return true;
    }
    // getpwuid_r fills buffers of the caller's, so two lookups at once (two plug-in instances,
    // or the host asking about another user) never share one result.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : kEntryBufferStart;
    for (; size <= kEntryBufferLimit; size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == EINTR) {
            size /= 2; // the same size again
            continue;
        }
        if (error == ERANGE) continue; // an entry longer than the buffer: a larger one
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return false;
        out = found->pw_dir;
        return true;
    }
    return false;
}

bool settingsFolder(std::string& out)
{
    // A relative XDG_CONFIG_HOME is to be ignored, as an unset one.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        out = config;
    } else {
        if (!homeDirectory(out)) return false;
        out += "/.config";
    }
    out += '/';
    out += kFolderName;
    return true;
}

// Creates `folder` and every missing folder above it (mode 0700, as for a user's own settings).
bool makeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeAll(int fd, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::atomic<unsigned> temporaryCounter{0};

} // namespace

bool settingsFilePath(const char* fileName, std::string& out)
{
    out.clear();
    if (!fileName || !fileName[0]) return false;
    try {
        if (!settingsFolder(out)) return false;
        out += '/';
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
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char buffer[4096];
        bool ok = true;
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
                ok = false;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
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
        if (!fileName || !fileName[0] || !settingsFolder(folder) || !makeFolders(folder))
            return false;
        const std::string path = folder + '/' + fileName;
        // Unique within the process too, for two plug-in instances saving at once.
        const std::string temporary = path + ".tmp." + std::to_string(getpid()) + '.' +
                                      std::to_string(temporaryCounter.fetch_add(1));
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        bool ok = writeAll(fd, content) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) {
            unlink(temporary.c_str());
            return false;
        }
        // Make the rename itself durable.
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace kv9::platform
