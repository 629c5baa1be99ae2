// The settings folder found from the user database: without HOME it comes from the user's own
// entry, and looking it up on several threads at once, while other code of the process asks
// the database about another user, always names the user's own folder.
#include <gtest/gtest.h>

// POSIX only: the POSIX user database; Windows takes the folder from %APPDATA%.
#if !defined(_WIN32)

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/UserSettings.h"

namespace kv9::test {
namespace {

// Removes an environment variable for the life of the object.
class WithoutVariable {
public:
    explicit WithoutVariable(const char* name) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        ::unsetenv(name);
    }
    ~WithoutVariable()
    {
        if (old_) ::setenv(name_, old_->c_str(), 1);
    }
    WithoutVariable(const WithoutVariable&) = delete;
    WithoutVariable& operator=(const WithoutVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string homeOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_dir ? found->pw_dir : "";
}

TEST(UserSettings, TheFolderWithoutHomeComesFromTheUsersOwnEntryOnEveryThread)
{
    const std::string home = homeOf(::getuid());
    if (home.empty() || home[0] != '/') GTEST_SKIP() << "this user has no home folder entry";
    const uid_t other = ::getuid() == 0 ? 65534 : 0; // nobody, or root
    const std::string otherHome = homeOf(other);
    if (otherHome.empty() || otherHome == home) GTEST_SKIP() << "no second user to ask about";

    std::string expected;
    std::vector<std::string> wrong;
    {
        WithoutVariable noHome("HOME");
        WithoutVariable noConfig("XDG_CONFIG_HOME");
        ASSERT_TRUE(platform::settingsFilePath("recent-files", expected));
        EXPECT_EQ(expected, home + "/.config/kv-9/recent-files");

        std::atomic<bool> done{false};
        // Other code of the host process asking about another user all the while.
        std::thread asker([&] {
            while (!done.load())
                ::getpwuid(other);
        });
        std::vector<std::thread> lookers;
        std::vector<std::vector<std::string>> seen(4);
        for (auto& list : seen)
            lookers.emplace_back([&list] {
                for (int i = 0; i < 2000; ++i) {
                    std::string path;
                    if (!platform::settingsFilePath("recent-files", path)) path = "(none)";
                    list.push_back(path);
                }
            });
        for (std::thread& t : lookers)
            t.join();
        done.store(true);
        asker.join();
        for (const auto& list : seen)
            for (const std::string& path : list)
                if (path != expected) wrong.push_back(path);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " lookups gave another folder, first "
                               << (wrong.empty() ? "" : wrong.front());
}

} // namespace
} // namespace kv9::test

#endif // !defined(_WIN32)
