// The small system services: the millisecond clock and the pause, which addresses are opened as
// web pages, the test opener that replaces the browser, and the exact argument vector the
// browser opener receives (through a fake xdg-open placed first on PATH): the address reaches it
// as one argument, never through a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "platform/System.h"

namespace kv9 {
namespace {

namespace fs = std::filesystem;

TEST(SystemClock, TicksAdvanceWithTheSleep)
{
    const std::uint32_t before = platform::tickCount();
    platform::sleepMilliseconds(30);
    const std::uint32_t elapsed = platform::tickCount() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
    // Nothing to sleep: returns at once.
    const std::uint32_t again = platform::tickCount();
    platform::sleepMilliseconds(0);
    platform::sleepMilliseconds(-5);
    EXPECT_LT(platform::tickCount() - again, 1000u);
}

TEST(SystemWebPage, OnlyPrintableHttpAddressesCount)
{
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://velumra.example/kv-9/", true},
        {"http://velumra.example/", true},
        {"https://example.invalid/a?b=1&c=$(id)", true},
        {"https://", false},
        {"http://", false},
        {"ftp://velumra.example/", false},
        {"file:///etc/passwd", false},
        {"-https://velumra.example/", false},
        {"HTTPS://velumra.example/", false},
        {"https://velumra.example/a b", false},
        {"https://velumra.example/\n--help", false},
        {"https://velumra.example/\xc3\xa9", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::isWebAddress(c.url), c.accepted) << (c.url ? c.url : "(null)");
}

std::vector<std::string> openedUrls;
bool recordingOpener(const char* url)
{
    openedUrls.emplace_back(url);
    return true;
}

TEST(SystemWebPage, AnInstalledOpenerReplacesTheBrowserUntilRemoved)
{
    openedUrls.clear();
    EXPECT_EQ(platform::setWebPageOpener(recordingOpener), nullptr);
    EXPECT_TRUE(platform::openWebPage("https://velumra.example/kv-9/"));
    // Refused addresses never reach the opener.
    EXPECT_FALSE(platform::openWebPage("javascript:alert(1)"));
    EXPECT_FALSE(platform::openWebPage(nullptr));
    EXPECT_EQ(platform::setWebPageOpener(nullptr), &recordingOpener);
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], "https://velumra.example/kv-9/");
}

// The browser opener of Linux: xdg-open found on PATH.
#if !defined(_WIN32)
class FakeBrowserFolder {
public:
    FakeBrowserFolder()
    {
        const char* base = std::getenv("TEST_TMPDIR");
        std::string pattern =
            ((base && base[0]) ? fs::path(base) : fs::temp_directory_path()) / "kv9-web-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~FakeBrowserFolder()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Waits for the fake opener, which runs on its own, to write its file.
std::string waitForFile(const fs::path& file)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text.back() == '#') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(SystemWebPage, XdgOpenGetsTheAddressAsOneArgument)
{
    FakeBrowserFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path log = folder.path / "arguments";
    const fs::path script = folder.path / "xdg-open";
    {
        // Shell built-ins only: PATH holds nothing but this folder. The closing '#' tells the
        // reader that the whole line is written.
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << log.string() << "\"\n"
            << "printf '#' >> \"" << log.string() << "\"\n";
    }
    chmod(script.c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", folder.path.c_str(), 1);
    const char* url = "https://example.invalid/a?b=1&c=$(touch${IFS}pwned)`id`;x";
    const bool started = platform::openWebPage(url);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started);
    const std::string seen = waitForFile(log);
    EXPECT_EQ(seen, std::string("1|") + url + "|#");
    EXPECT_FALSE(fs::exists(folder.path / "pwned"));
}

TEST(SystemWebPage, NoOpenerOnThePathReportsFailure)
{
    FakeBrowserFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", folder.path.c_str(), 1);
    const bool started = platform::openWebPage("https://velumra.example/kv-9/");
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_FALSE(started);
}

#endif

} // namespace
} // namespace kv9
