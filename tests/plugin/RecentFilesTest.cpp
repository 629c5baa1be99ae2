// The recent files list: its order, its cuts, and its store between uses (written whole to a
// temporary file and renamed; a missing or damaged store gives an empty list).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"
#include "platform/UserSettings.h"
#include "plugin/RecentFiles.h"

namespace kv9 {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;
using test::TempFolder;

using Entries = std::vector<std::pair<std::string, std::string>>; // display name, path

// Reads the list back through its public calls, index 0 first, so a comparison checks order,
// display names and paths together.
Entries entriesOf(const RecentFiles& list)
{
    Entries out;
    for (int k = 0; k < list.count(); ++k) {
        char name[kRecentDisplayNameSize];
        char path[kPathLength];
        list.displayName(k, name);
        list.path(k, path);
        out.emplace_back(name, path);
    }
    return out;
}

// Gives an empty string when the file can't be opened, so a caller that needs the file to exist
// has to check for that.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, because the damaged-store cases delete them. The temporary
// stream closes at the end of the statement, so the bytes are in the file before a list reads it.
void writeAll(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(RecentFiles, AddKeepsTheNewestFirst)
{
    const std::string longName = std::string(100, 'n') + ".sf2";
    struct Case {
        const char* what;
        std::vector<std::string> added;
        Entries expected;
    };
    // Expected entries are newest first. Entries match by file name without the folder: after
    // /a/x.sf2, /a/y.sf2 and /b/x.sf2, the last add takes the place of the first x.sf2 and moves
    // to the top with its new path, leaving two entries.
    const Case cases[] = {
        {"empty", {}, {}},
        {"same file name in another folder replaces the entry",
         {"/a/x.sf2", "/a/y.sf2", "/b/x.sf2"},
         {{"x.sf2", "/b/x.sf2"}, {"y.sf2", "/a/y.sf2"}}},
        {"six names keep the five most recent",
         {"/1.sf2", "/2.sf2", "/3.sf2", "/4.sf2", "/5.sf2", "/6.sf2"},
         {{"6.sf2", "/6.sf2"},
          {"5.sf2", "/5.sf2"},
          {"4.sf2", "/4.sf2"},
          {"3.sf2", "/3.sf2"},
          {"2.sf2", "/2.sf2"}}},
        {"the newest again changes only its path",
         {"/a/x.sf2", "/a/y.sf2", "/c/y.sf2"},
         {{"y.sf2", "/c/y.sf2"}, {"x.sf2", "/a/x.sf2"}}},
        {"a middle entry moves to the top",
         {"/a.sf2", "/b.sf2", "/c.sf2", "/b.sf2"},
         {{"b.sf2", "/b.sf2"}, {"c.sf2", "/c.sf2"}, {"a.sf2", "/a.sf2"}}},
        {"the oldest of a full list moves to the top",
         {"/1.sf2", "/2.sf2", "/3.sf2", "/4.sf2", "/5.sf2", "/1.sf2"},
         {{"1.sf2", "/1.sf2"},
          {"5.sf2", "/5.sf2"},
          {"4.sf2", "/4.sf2"},
          {"3.sf2", "/3.sf2"},
          {"2.sf2", "/2.sf2"}}},
        {"file names compare case-sensitively",
         {"/a/X.sf2", "/a/x.sf2"},
         {{"x.sf2", "/a/x.sf2"}, {"X.sf2", "/a/X.sf2"}}},
        {"Windows and POSIX folders name the same file",
         {"C:\\banks\\x.sf2", "/home/u/x.sf2"},
         {{"x.sf2", "/home/u/x.sf2"}}},
        {"a drive without a folder", {"D:piano.sf2"}, {{"piano.sf2", "D:piano.sf2"}}},
        {"a long file name is cut in the display only",
         {"/b/" + longName},
         {{longName.substr(0, 63), "/b/" + longName}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This test doesn't redirect the settings folders, so the list must work without a store;
        // each case also has to start empty.
        RecentFiles list(RecentFiles::Store::none);
        for (const std::string& path : c.added)
            list.add(path.c_str());
        EXPECT_EQ(entriesOf(list), c.expected);
    }
}

TEST(RecentFiles, OutOfRangeQueriesAndNullPathsGiveNothing)
{
    RecentFiles list(RecentFiles::Store::none);
    // Filled beforehand so that an empty result proves the call wrote to the buffer instead of
    // leaving it alone.
    char text[kPathLength] = "untouched";
    list.displayName(0, text);
    EXPECT_STREQ(text, "");
    list.add("/a/x.sf2");
    list.add(nullptr);
    EXPECT_EQ(list.count(), 1);
    // With one entry, 1 is the first index past the end; 5 is the first past a full list.
    for (int k : {5, -1, 1, 1000}) {
        std::strcpy(text, "untouched");
        list.displayName(k, text);
        EXPECT_STREQ(text, "") << k;
        std::strcpy(text, "untouched");
        list.path(k, text);
        EXPECT_STREQ(text, "") << k;
    }
    // At 407 characters this is longer than an entry can hold; the list keeps the front of the
    // path and still terminates it.
    const std::string longPath = "/" + std::string(400, 'p') + "/x.sf2";
    list.add(longPath.c_str());
    list.path(0, text);
    EXPECT_EQ(std::string(text), longPath.substr(0, kPathLength - 1));
}

// Two loads on two threads add at once while the editor reads the list: every entry stays
// whole, no file is listed twice, and the count never passes the list's room (this binary runs
// under ThreadSanitizer in the test suite).
TEST(RecentFiles, AddsOnTwoThreadsWhileTheEditorReads)
{
    RecentFiles list(RecentFiles::Store::none);
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    auto adder = [&list](const char* folder) {
        // Seven file names compete for five places and both threads use the same names, so the run
        // mixes evictions, moves to the top and replacements by the other folder's path.
        for (int i = 0; i < 2000; ++i) {
            const std::string path =
                std::string(folder) + "/bank-" + std::to_string(i % 7) + ".sf2";
            list.add(path.c_str());
        }
    };
    std::thread reader([&] {
        while (!done.load()) {
            // The count may be out of date by the time the entries are read. That does no harm,
            // since adds never shorten the list and every index below the count stays valid.
            const int count = list.count();
            if (count < 0 || count > kRecentFileCount) badReads.fetch_add(1);
            for (int k = 0; k < count; ++k) {
                char name[kRecentDisplayNameSize];
                char path[kPathLength];
                list.displayName(k, name);
                list.path(k, path);
                // An empty or torn name fails this test. The path isn't compared with the name,
                // because an add between the two calls can put another entry at index k.
                if (std::strncmp(name, "bank-", 5) != 0) badReads.fetch_add(1);
            }
        }
    });
    std::thread first(adder, "/first");
    std::thread second(adder, "/second");
    first.join();
    second.join();
    // Set after both adders have finished, so the reader overlaps them throughout, and before its
    // join, which would otherwise never return.
    done.store(true);
    reader.join();
    EXPECT_EQ(badReads.load(), 0);
    ASSERT_EQ(list.count(), kRecentFileCount);
    std::set<std::string> names;
    for (const auto& [name, path] : entriesOf(list))
        EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
}

// Points HOME and XDG_CONFIG_HOME at two separate temporary folders, so a test can tell which one
// the store went to. The folders are declared before the variables because members are built in
// that order and destroyed in reverse: the paths exist when the variables are set and outlive
// them.
class RecentFilesStore : public ::testing::Test {
protected:
    TempFolder home;
    TempFolder config;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment configVariable{"XDG_CONFIG_HOME", config.path().c_str()};

    fs::path storeFile() const { return config.path() / "kv-9" / "recent-files"; }
};

TEST_F(RecentFilesStore, TheListSurvivesFromOneUseToTheNext)
{
    {
        RecentFiles first;
        EXPECT_EQ(first.count(), 0);
        first.add("/banks/a.sf2");
        // The store holds one path per line and uses % for escapes, so a line break or a percent
        // sign in a path comes back intact only if it is escaped on writing.
        first.add("/banks/with\nline break.sf2");
        first.add("/banks/100% piano.sf2");
    }
    RecentFiles second;
    EXPECT_EQ(entriesOf(second), (Entries{{"100% piano.sf2", "/banks/100% piano.sf2"},
                                          {"with\nline break.sf2", "/banks/with\nline break.sf2"},
                                          {"a.sf2", "/banks/a.sf2"}}));
    EXPECT_TRUE(fs::is_regular_file(storeFile()));
    for (const auto& entry : fs::directory_iterator(storeFile().parent_path()))
        EXPECT_EQ(entry.path().filename(), "recent-files") << "a temporary file was left behind";
}

TEST_F(RecentFilesStore, WithoutXdgConfigHomeTheStoreIsInTheHomeFolder)
{
    // Unset, empty and relative values all count as no setting and fall back to .config under
    // HOME. The cast gives the braced list a single element type.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/folder"}) {
        SCOPED_TRACE(value ? value : "unset");
        ScopedEnvironment unset("XDG_CONFIG_HOME", value);
        // Without this, the file left by the previous round would satisfy the check below even if
        // nothing had been written.
        fs::remove_all(home.path() / ".config");
        RecentFiles list;
        list.add("/banks/home.sf2");
        EXPECT_TRUE(fs::is_regular_file(home.path() / ".config" / "kv-9" / "recent-files"));
        EXPECT_EQ(entriesOf(RecentFiles()), (Entries{{"home.sf2", "/banks/home.sf2"}}));
    }
    // The fixture's own folder must stay untouched through all three rounds.
    EXPECT_FALSE(fs::exists(config.path() / "kv-9"));
}

TEST_F(RecentFilesStore, AMissingOrDamagedStoreGivesAnEmptyList)
{
    const std::string header = "kv-9 recent files 1\n";
    struct Case {
        const char* what;
        std::string content;
        int count;
    };
    // A count of -1 means no file is written, which separates "no store" from "empty file". One
    // bad line rejects the whole store: in "last line cut short" the intact /a.sf2 is dropped too.
    // The two length cases sit on either side of the limit: 259 characters with the slash load,
    // 260 do not. Strings with zero bytes give their length explicitly, or they would end at the
    // first zero.
    const Case cases[] = {
        {"a good store", header + "/a.sf2\n/b.sf2\n", 2},
        {"a good empty store", header, 0},
        {"no store", "", -1},
        {"empty file", "", 0},
        {"another header", "kv-9 recent files 2\n/a.sf2\n", 0},
        {"no header", "/a.sf2\n", 0},
        {"last line cut short", header + "/a.sf2\n/b.s", 0},
        {"an empty line", header + "/a.sf2\n\n/b.sf2\n", 0},
        {"six entries", header + "/1\n/2\n/3\n/4\n/5\n/6\n", 0},
        {"a bad escape", header + "/a%G1.sf2\n", 0},
        {"an escape cut short", header + "/a.sf2%4\n", 0},
        {"an escaped zero byte", header + "/a%00.sf2\n", 0},
        {"a raw zero byte", header + std::string("/a\0b.sf2\n", 9), 0},
        {"a path too long", header + "/" + std::string(259, 'p') + "\n", 0},
        {"the longest path", header + "/" + std::string(258, 'p') + "\n", 1},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), 0},
        {"larger than a store can be", header + std::string(20000, 'x') + "\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the folder as well, so no case sees the store that the previous one's add wrote.
        fs::remove_all(storeFile().parent_path());
        if (c.count >= 0) writeAll(storeFile(), c.content);
        RecentFiles list;
        EXPECT_EQ(list.count(), std::max(c.count, 0));
        // A damaged store is replaced by a good one at the next add.
        list.add("/new.sf2");
        // A fresh list reads what reached the disk: the good store goes from 2 entries to 3, while
        // a rejected one holds just the new entry.
        EXPECT_EQ(RecentFiles().count(), std::max(c.count, 0) + 1);
    }
}

// The store is never rewritten in place: a reader that holds the old file keeps a whole old
// list, and a write that fails part way leaves the old store as it was.
TEST_F(RecentFilesStore, TheStoreIsReplacedWholeOrNotAtAll)
{
    RecentFiles list;
    list.add("/banks/old.sf2");
    const std::string oldContent = readAll(storeFile());
    ASSERT_FALSE(oldContent.empty());

    // A hard link is a second name for the same file, so writing in place would show through it,
    // while a rename leaves it with the old content. It lies outside the store's folder so that
    // the file count below doesn't include it.
    const fs::path held = config.path() / "held-link";
    fs::create_hard_link(storeFile(), held);
    list.add("/banks/new.sf2");
    EXPECT_EQ(readAll(held), oldContent) << "the store was rewritten in place";
    EXPECT_EQ(RecentFiles().count(), 2);
    const std::string twoEntries = readAll(storeFile());

    // Let the next write fail after a few bytes: the file size limit stops it.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. It has to be ignored
    // before the limit is lowered, so that the write returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The header takes 20 bytes, so the write stops four bytes into the first path. The hard limit
    // is left as it was, which lets the soft limit be raised again afterwards.
    small.rlim_cur = 24;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    list.add("/banks/a third bank with a long name.sf2");
    // Restored before the checks, since the limit covers every file this process writes, including
    // any test output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(list.count(), 3) << "the list in memory is right even when the store is not";
    EXPECT_EQ(readAll(storeFile()), twoEntries);
    EXPECT_EQ(RecentFiles().count(), 2);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(storeFile().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "recent-files") << "a temporary file was left behind";
        ++files;
    }
    // Exactly one file means the old store is still there and the partly written one was removed.
    EXPECT_EQ(files, 1);
}

// Adds on two threads at once each write the store outside the list's lock; the store ends with
// the list as the last add left it, never an older one. Adding the newest entry again changes
// nothing and writes nothing.
TEST_F(RecentFilesStore, ConcurrentAddsStoreTheLastListAndARepeatWritesNothing)
{
    RecentFiles list;
    auto adder = [&list](const char* folder) {
        for (int i = 0; i < 40; ++i) {
            const std::string path = std::string(folder) + "/bank-" + std::to_string(i) + ".sf2";
            list.add(path.c_str());
        }
    };
    std::thread first(adder, "/first");
    std::thread second(adder, "/second");
    first.join();
    second.join();
    // Compared after both joins, when the list no longer changes. If a slower thread had put an
    // older list in place last, the bytes would differ.
    EXPECT_EQ(readAll(storeFile()), list.serialize());

    // The link keeps the present file alive, so its identity can't be reused by a new one. The two
    // names stay equivalent until a rename puts another file in the store's place.
    const fs::path held = config.path() / "held-link";
    fs::create_hard_link(storeFile(), held);
    char newest[kPathLength];
    list.path(0, newest);
    list.add(newest);
    EXPECT_TRUE(fs::equivalent(held, storeFile())) << "the store was written again";
    // Shows that the check above can fail: a real change does replace the file.
    list.add("/banks/another.sf2");
    EXPECT_FALSE(fs::equivalent(held, storeFile()));
}

TEST_F(RecentFilesStore, TheFolderIsCreatedWhereNoneExists)
{
    // Neither level exists yet, so the add has to create both as well as the kv-9 folder inside
    // them.
    const fs::path deep = config.path() / "not" / "yet";
    ScopedEnvironment nested("XDG_CONFIG_HOME", deep.c_str());
    RecentFiles list;
    list.add("/banks/a.sf2");
    EXPECT_TRUE(fs::is_regular_file(deep / "kv-9" / "recent-files"));
    std::string path;
    ASSERT_TRUE(platform::settingsFilePath("recent-files", path));
    EXPECT_EQ(path, (deep / "kv-9" / "recent-files").string());
}

} // namespace
} // namespace kv9
