// State chunks cross between the Linux and the Windows builds (KV9_WINDOWS_BUILD: a cross
// build folder holding kv9-render.exe, kv9-wine-host.exe and kv9.dll; make test-windows sets it
// and provides the wine prefix). Each side saves a chunk through kv9-render's --save-state; the
// other restores it as a host does (the test host here, kv9-wine-host.exe --restore under wine:
// effSetChunk, then effGetChunk): the parameters and the stored bank path come back byte for
// byte. A path the restoring system cannot open goes through the file slot's missing-file
// handling on both systems alike: with no display the locate dialog answers as cancelled, the
// bank stays unloaded, and the saved state keeps the path and its switch on for a later
// restore where the file is back.
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PLUGIN_PATH)
#error "KV9_RENDER_PATH and KV9_PLUGIN_PATH must name the programs these tests run"
#endif

#include "../render/RunTool.h"
#include "SoundFontBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using kv9::test::runTool;
using kv9::test::slurp;
using kv9::test::SoundFontBuilder;
using kv9::test::TempFolder;
using kv9::test::ToolResult;

constexpr std::size_t kChunkBytes = 560;
constexpr std::size_t kPathOffset = 152;
constexpr std::size_t kFileValueOffset = 412;

// Removes DISPLAY for the test's lifetime: dialogs of either build then answer as cancelled.
class NoDisplay {
public:
    NoDisplay()
    {
        if (const char* d = std::getenv("DISPLAY")) old_ = d;
        unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (old_) setenv("DISPLAY", old_->c_str(), 1);
    }

private:
    std::optional<std::string> old_;
};

struct Side {
    std::string program; // what runs: kv9-render, or wine
    std::string tool;    // kv9-render.exe under wine, else empty
    std::string plugin;
    std::string host; // kv9-wine-host.exe for the Windows side, else empty (the test host)
    ToolResult save(const std::vector<std::string>& options, const TempFolder& dir) const
    {
        std::vector<std::string> args = {"--plugin", plugin, "--info", "-q"};
        args.insert(args.end(), options.begin(), options.end());
        if (!tool.empty()) args.insert(args.begin(), tool);
        return runTool(program, args, dir);
    }
    // Restores the chunk in `in` as a host does and returns the chunk then saved; empty when
    // the restore failed (the reason in `why`).
    std::string restore(const std::string& in, const TempFolder& dir, std::string& why) const
    {
        if (!host.empty()) {
            const ToolResult r = runTool(program, {host, plugin, "--restore", in, "out.fxs"}, dir);
            why = r.err;
            return r.status == 0 ? slurp(dir / "out.fxs") : std::string();
        }
        kv9test::TestHost h(plugin);
        if (!h.loaded() || h.open() == nullptr) {
            why = "the test host could not open " + plugin;
            return {};
        }
        std::string state = slurp(dir / in);
        h.dispatch(vst::effSetChunk, 1, vst::intptr(state.size()), state.data());
        void* chunk = nullptr;
        const vst::intptr bytes = h.dispatch(vst::effGetChunk, 1, 0, &chunk);
        return chunk != nullptr && bytes > 0
                   ? std::string(static_cast<const char*>(chunk), std::size_t(bytes))
                   : std::string();
    }
};

std::string pathIn(const std::string& chunk)
{
    return std::string(chunk.c_str() + kPathOffset);
}

float fileSwitchOf(const std::string& chunk)
{
    float v;
    std::memcpy(&v, chunk.data() + kFileValueOffset, sizeof v);
    return v;
}

TEST(WindowsState, ChunksCrossBetweenLinuxAndWindows)
{
    const char* build = std::getenv("KV9_WINDOWS_BUILD");
    if (build == nullptr || build[0] == 0) GTEST_SKIP() << "KV9_WINDOWS_BUILD is not set";
    const NoDisplay noDisplay;
    const Side linux{KV9_RENDER_PATH, "", KV9_PLUGIN_PATH, ""};
    const Side windows{"/usr/bin/wine", std::string(build) + "/kv9-render.exe",
                       std::string(build) + "/kv9.dll", std::string(build) + "/kv9-wine-host.exe"};
    const std::vector<std::string> settings = {"--bank",  "bank.sf2", "--program", "1",
                                               "--param", "q #0=0.8", "--param",   "#83=0.25"};

    for (const bool fromLinux : {true, false}) {
        SCOPED_TRACE(fromLinux ? "saved on Linux" : "saved on Windows");
        const Side& saver = fromLinux ? linux : windows;
        const Side& loader = fromLinux ? windows : linux;
        TempFolder dir;
        SoundFontBuilder bank = SoundFontBuilder::sineBank();
        bank.addPreset({.name = "Second", .bank = 0, .program = 1, .zones = {{.instrument = 0}}});
        ASSERT_TRUE(bank.writeFile(dir / "bank.sf2"));

        std::vector<std::string> save = settings;
        save.insert(save.end(), {"--save-state", "saved.fxs"});
        const ToolResult saved = saver.save(save, dir);
        ASSERT_EQ(saved.status, 0) << saved.err;
        const std::string original = slurp(dir / "saved.fxs");
        ASSERT_EQ(original.size(), kChunkBytes);
        ASSERT_EQ(fileSwitchOf(original), 1.0f) << "the bank did not load where it was saved";
        const std::string storedPath = pathIn(original);
        // Each system stores its own absolute path of the bank.
        if (fromLinux)
            EXPECT_EQ(storedPath.front(), '/') << storedPath;
        else
            EXPECT_EQ(storedPath.substr(1, 2), ":\\") << storedPath;

        // The other system restores it and saves it again.
        std::string why;
        const std::string again = loader.restore("saved.fxs", dir, why);
        ASSERT_EQ(again.size(), kChunkBytes) << why;
        EXPECT_EQ(pathIn(again), storedPath);
        // Wine shows Linux's files under a drive of its own, so a Linux path opens there; a
        // Windows path opens nowhere on Linux and is kept as the missing bank it is.
        EXPECT_EQ(again, original) << "the chunk changed on its way through the other system";

        // A bank gone from where the chunk says: both systems handle the missing file alike.
        std::filesystem::remove(dir / "bank.sf2");
        const std::string l = linux.restore("saved.fxs", dir, why);
        ASSERT_EQ(l.size(), kChunkBytes) << why;
        const std::string w = windows.restore("saved.fxs", dir, why);
        ASSERT_EQ(w.size(), kChunkBytes) << why;
        EXPECT_EQ(l, w) << "Linux and Windows restore a chunk with a missing bank differently";
        EXPECT_EQ(w, original) << "the missing bank's path or switch was not kept";
    }
}

} // namespace
