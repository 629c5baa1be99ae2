// The golden songs rendered by the Windows builds under wine against this build.
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PLUGIN_PATH)
#error "KV9_RENDER_PATH and KV9_PLUGIN_PATH must name the programs these tests run"
#endif

#include "../render/Goldens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kv9::test::Audio;
using kv9::test::Golden;
using kv9::test::goldens;
using kv9::test::runTool;
using kv9::test::snrDb;
using kv9::test::TempFolder;
using kv9::test::ToolResult;

const std::string kTool = KV9_RENDER_PATH;
const std::string kPlugin = KV9_PLUGIN_PATH;

// The Windows builds (KV9_WINDOWS_BUILD: a cross build folder holding kv9-render.exe and
// kv9.dll; make test-windows sets it) render each golden song under wine exactly as this
// build does: both compute in SSE2 registers with the same code, so the samples agree to the
// bit, compared as 32-bit float WAV files; and the Windows kv9-render converts to 16 and 24
// bits itself, giving the integers libsndfile gives here.
TEST(GoldenRender, WindowsBuildRendersWhatLinuxRenders)
{
    const char* build = std::getenv("KV9_WINDOWS_BUILD");
    if (build == nullptr || build[0] == 0) GTEST_SKIP() << "KV9_WINDOWS_BUILD is not set";
    const std::string windowsTool = std::string(build) + "/kv9-render.exe";
    const std::string windowsPlugin = std::string(build) + "/kv9.dll";
    for (const Golden& g : goldens()) {
        for (const char* format : {"float", "16", "24"}) {
            SCOPED_TRACE(testing::Message() << g.name << ", " << format);
            TempFolder dir;
            ASSERT_TRUE(g.bank().writeFile(dir / "bank.sf2"));
            kv9::test::writeBytes(dir / "song.mid", g.song);
            auto arguments = [&](const std::string& plugin, const std::string& out) {
                std::vector<std::string> args = {"song.mid", "--plugin", plugin, "--bank",
                                                 "bank.sf2", "-o",       out,    "--format",
                                                 format,     "-q"};
                args.insert(args.end(), g.options.begin(), g.options.end());
                return args;
            };
            const ToolResult linux = runTool(kTool, arguments(kPlugin, "linux.wav"), dir);
            ASSERT_EQ(linux.status, 0) << linux.err;
            std::vector<std::string> wineArgs = arguments(windowsPlugin, "windows.wav");
            wineArgs.insert(wineArgs.begin(), windowsTool);
            const ToolResult windows = runTool("/usr/bin/wine", wineArgs, dir);
            ASSERT_EQ(windows.status, 0) << windows.err;

            Audio reference, test;
            ASSERT_TRUE(kv9::test::readAudio(dir / "linux.wav", reference));
            ASSERT_TRUE(kv9::test::readAudio(dir / "windows.wav", test));
            EXPECT_EQ(test.rate, reference.rate);
            EXPECT_EQ(test.channels, reference.channels);
            ASSERT_EQ(test.frames(), reference.frames());
            double peak = 0.0;
            for (float v : reference.samples)
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
            ASSERT_GT(peak, 0.01) << "the Linux render is silent";
            std::size_t differing = 0, first = 0;
            for (std::size_t i = 0; i < reference.samples.size(); ++i)
                if (std::memcmp(&reference.samples[i], &test.samples[i], sizeof(float)) != 0 &&
                    differing++ == 0)
                    first = i;
            EXPECT_EQ(differing, 0u)
                << "first difference at sample " << first << " (" << reference.samples[first]
                << " on Linux, " << test.samples[first] << " on Windows); SNR "
                << snrDb(reference, test) << " dB";
        }
    }
}

} // namespace
