// The five SoundFont files loaded most recently, newest first, for the editor's File menu. The
// list is kept between uses of the plug-in in a small per-user file (platform/UserSettings.h);
// a missing or damaged file gives an empty list.
//
// Threads: `add` runs on the thread that loads a bank (a host thread, or the plug-in's loader
// thread), the queries on the editor's thread. Every operation holds the list's own lock, so
// adds and queries may come at once from any of them (never from the audio thread). The lock is
// never held while the store is written: a query never waits for the disk.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Capacities.h"

namespace kv9 {

constexpr int kRecentFileCount = 5;
constexpr int kRecentDisplayNameSize = 64; // display name bytes, terminator included
// The store's file inside the settings folder, and the largest store read back.
constexpr const char* kRecentFilesStoreName = "recent-files";
constexpr int kRecentFilesStoreMaxBytes = 16 * 1024;

class RecentFiles {
public:
    enum class Store {
        none, // kept in memory only
        user, // loaded from and saved to the user's settings folder
    };

    // Host thread (plug-in construction). With Store::user the list is read from its store.
    explicit RecentFiles(Store store = Store::user);

    // Loading thread. Puts `path` first: an entry with the same file name (name and extension,
    // compared exactly) moves up and takes the new path, otherwise the oldest entry beyond five
    // is dropped. Then the list is saved (outside the list's lock; of two adds at once, the list
    // of the later one is what the store keeps). A null path, or the path that is entry 0
    // already, changes nothing and writes nothing.
    void add(const char* path);

    // Editor thread. The number of entries, 0 to 5.
    int count() const;
    // Editor thread. Copies entry k's path into `destination` (kPathLength bytes); an empty text
    // for k outside 0..count-1.
    void path(int k, char* destination) const;
    // Editor thread. Copies entry k's display name (file name and extension, at most 63
    // characters) into `destination` (kRecentDisplayNameSize bytes); an empty text for k
    // outside 0..count-1.
    void displayName(int k, char* destination) const;
    // Editor thread. Copies every entry's display name and path, all under one hold of the
    // lock, so that the names and paths belong to one list; answers their number, 0 to 5.
    int copyEntries(char (&displayNames)[kRecentFileCount][kRecentDisplayNameSize],
                    char (&paths)[kRecentFileCount][kPathLength]) const;

    // The text the store holds for this list, and the list a store text gives. Parsing answers
    // false for a damaged text, leaving the list empty.
    std::string serialize() const;
    bool parse(const std::string& text);

private:
    struct Entry {
        char displayName[kRecentDisplayNameSize];
        char path[kPathLength];
    };

    static void setEntry(Entry& entry, const char* path);
    std::string serializeHeld() const; // the lock held

    mutable std::mutex mutex_;
    std::uint64_t changes_ = 0; // under mutex_: the number of changes made by add
    std::mutex storeMutex_;     // held while the store is written, never with mutex_
    std::uint64_t stored_ = 0;  // under storeMutex_: the change the store holds
    Store store_;
    int count_ = 0;
    Entry entries_[kRecentFileCount] = {};
};

} // namespace kv9
