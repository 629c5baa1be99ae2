#include "plugin/RecentFiles.h"

#include <cstring>
#include <new>

#include "platform/UserSettings.h"
#include "soundfont/Streams.h"

namespace kv9 {
namespace {

constexpr const char* kStoreHeader = "kv-9 recent files 1\n";

void copyCut(char* destination, const char* text, std::size_t size)
{
    const std::size_t length = strnlen(text, size - 1);
    std::memcpy(destination, text, length);
    std::memset(destination + length, 0, size - length);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One path per line: '%', control characters (a line break in a file name included) and DEL
// are written as %XX so every line of the store is one whole path.
void appendEscaped(std::string& out, const char* path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char* p = path; *p; ++p) {
        // Unsigned, because a plain char may be negative from 0x80 up and would then pass the c <
        // 0x20 test and index kHex below zero. A line feed becomes %0A, a percent sign %25.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '%' || c < 0x20 || c == 0x7f) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

} // namespace

RecentFiles::RecentFiles(Store store) : store_(store)
{
    if (store_ != Store::user) return;
    std::string text;
    if (platform::readSettingsFile(kRecentFilesStoreName, text, kRecentFilesStoreMaxBytes))
        parse(text);
}

void RecentFiles::setEntry(Entry& entry, const char* path)
{
    copyCut(entry.path, path, sizeof entry.path);
    char name[kFileNameLength];
    fileNameOf(entry.path, name);
    copyCut(entry.displayName, name, sizeof entry.displayName);
}

void RecentFiles::add(const char* path)
{
    if (!path) return;
    std::string text;
    std::uint64_t change = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        char name[kFileNameLength];
        fileNameOf(path, name);
        int found = -1;
        for (int i = 0; i < count_ && found < 0; ++i) {
            char stored[kFileNameLength];
            fileNameOf(entries_[i].path, stored);
            if (std::strcmp(stored, name) == 0) found = i;
        }
        Entry added{};
        setEntry(added, path);
        // The newest entry again, with the same path: the list and its store stay as they are.
        if (found == 0 && std::strcmp(entries_[0].path, added.path) == 0) return;
        const int last = found >= 0 ? found : (count_ < kRecentFileCount ? count_ : count_ - 1);
        for (int i = last; i > 0; --i)
            entries_[i] = entries_[i - 1];
        if (found < 0 && count_ < kRecentFileCount) ++count_;
        entries_[0] = added;
        if (store_ != Store::user) return;
        try {
            text = serializeHeld();
        } catch (const std::bad_alloc&) {
            return; // the list stays right in memory; the store keeps its last good state
        }
        change = ++changes_;
    }
    // Written with only the store's lock held, so the editor's queries go on meanwhile. Adds
    // that store at once are put in the order they changed the list: a text older than the one
    // stored already is dropped.
    std::lock_guard<std::mutex> hold(storeMutex_);
    if (change <= stored_) return;
    stored_ = change;
    try {
        platform::writeSettingsFile(kRecentFilesStoreName, text);
    } catch (const std::bad_alloc&) {
        // The store keeps its last good state.
    }
}

int RecentFiles::count() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
}

void RecentFiles::path(int k, char* destination) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (k < 0 || k >= count_) {
        destination[0] = '\0';
        return;
    }
    copyCut(destination, entries_[k].path, kPathLength);
}

void RecentFiles::displayName(int k, char* destination) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (k < 0 || k >= count_) {
        destination[0] = '\0';
        return;
    }
    copyCut(destination, entries_[k].displayName, kRecentDisplayNameSize);
}

int RecentFiles::copyEntries(char (&displayNames)[kRecentFileCount][kRecentDisplayNameSize],
                             char (&paths)[kRecentFileCount][kPathLength]) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    for (int k = 0; k < kRecentFileCount; ++k) {
        const bool used = k < count_;
        copyCut(displayNames[k], used ? entries_[k].displayName : "", kRecentDisplayNameSize);
        copyCut(paths[k], used ? entries_[k].path : "", kPathLength);
    }
    return count_;
}

std::string RecentFiles::serialize() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return serializeHeld();
}

std::string RecentFiles::serializeHeld() const
{
    // An empty list is stored as the header alone, which parse accepts as a valid list of no
    // entries.
    std::string text = kStoreHeader;
    for (int i = 0; i < count_; ++i) {
        appendEscaped(text, entries_[i].path);
        text += '\n';
    }
    return text;
}

bool RecentFiles::parse(const std::string& text)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Emptied before any check, so each early return below leaves an empty list; entries are
    // gathered in parsed and copied over only once the whole text has passed.
    count_ = 0;
    std::memset(entries_, 0, sizeof entries_);
    const std::size_t headerLength = std::strlen(kStoreHeader);
    if (text.compare(0, headerLength, kStoreHeader) != 0) return false;
    Entry parsed[kRecentFileCount] = {};
    int count = 0;
    std::size_t at = headerLength;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos || end == at || count == kRecentFileCount)
            return false; // cut short, an empty line, or more entries than the list holds
        char path[kPathLength];
        std::size_t length = 0;
        for (std::size_t i = at; i < end; ++i) {
            char c = text[i];
            if (c == '%') {
                // Both digits must lie before the line's end. %41 gives 4 * 16 + 1 = 65, the
                // letter A.
                if (i + 2 >= end) return false;
                const int high = hexValue(text[i + 1]);
                const int low = hexValue(text[i + 2]);
                if (high < 0 || low < 0) return false;
                c = static_cast<char>(high * 16 + low);
                i += 2;
            }
            // Checked after decoding, so %00 is refused as well as a raw zero byte; either would
            // end the path early.
            if (c == '\0' || length == kPathLength - 1) return false;
            path[length++] = c;
        }
        path[length] = '\0';
        setEntry(parsed[count++], path);
        at = end + 1;
    }
    std::memcpy(entries_, parsed, sizeof entries_);
    count_ = count;
    return true;
}

} // namespace kv9
