// Golden renders: short fixture songs on fixture banks, rendered by kv9-render through the
// real plug-in and compared with the renders kept in tests/data. They guard the sound against
// unintended change; a change on purpose regenerates them with KV9_UPDATE_GOLDEN=1 and says
// why in the commit.
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PLUGIN_PATH)
#error "KV9_RENDER_PATH and KV9_PLUGIN_PATH must name the programs these tests run"
#endif

#include "Goldens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// Both paths are macros set by the build; without either of them the whole file compiles to
// nothing.
const std::string kTool = KV9_RENDER_PATH;
const std::string kPlugin = KV9_PLUGIN_PATH;
// Renders closer to their golden than this pass: 60 dB leaves room for the last bit of
// rounding of a compiler or library change, and none for an audible one.
constexpr double kMinimumSnrDb = 60.0;

TEST(GoldenRender, RendersMatchTheirGoldens)
{
    // The variable's presence is what counts, so even an empty value or 0 turns updating on.
    const bool update = std::getenv("KV9_UPDATE_GOLDEN") != nullptr;
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        TempFolder dir;
        ASSERT_TRUE(g.bank().writeFile(dir / "bank.sf2"));
        kv9::test::writeBytes(dir / "song.mid", g.song);
        const std::string golden =
            std::string(KV9_TEST_DATA_DIR) + "/render-golden-" + g.name + ".flac";
        // The song and the bank are named relative to the folder the tool is run in. When
        // updating, the output path is the golden itself, so the tool overwrites it directly.
        std::vector<std::string> args = {"song.mid",
                                         "--plugin",
                                         kPlugin,
                                         "--bank",
                                         "bank.sf2",
                                         "-o",
                                         update ? golden : dir / "out.flac",
                                         "--format",
                                         "24",
                                         "-q"};
        args.insert(args.end(), g.options.begin(), g.options.end());
        const ToolResult r = runTool(kTool, args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // When updating, the golden has just been written and there is nothing to compare it with,
        // so such a run checks no more than that the tool succeeded.
        if (update) continue;
        Audio reference, test;
        ASSERT_TRUE(kv9::test::readAudio(golden, reference))
            << "no golden render " << golden << "; make it with KV9_UPDATE_GOLDEN=1";
        ASSERT_TRUE(kv9::test::readAudio(dir / "out.flac", test));
        ASSERT_EQ(test.frames(), reference.frames());
        double peak = 0.0;
        for (float v : reference.samples)
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
        // Two silent renders have no difference and would pass with an infinite ratio, so the
        // golden itself must reach a peak above 0.01.
        ASSERT_GT(peak, 0.01) << "the golden render is silent";
        EXPECT_GE(snrDb(reference, test), kMinimumSnrDb);
    }
}

} // namespace
