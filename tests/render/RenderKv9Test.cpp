// kv9-render with the real kv9.so, the parts that need no bank: the plug-in is found through
// its entry point, reports itself as kv-9, and survives several instances opened, run and
// closed in one process as a DAW does with a multi-channel song.
#if !defined(KV9_RENDER_PATH) || !defined(KV9_PLUGIN_PATH)
#error "KV9_RENDER_PATH and KV9_PLUGIN_PATH must name the programs these tests run"
#endif

#include "RunTool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kv9::test::runTool;
using kv9::test::TempFolder;
using kv9::test::ToolResult;

const std::string kTool = KV9_RENDER_PATH;
const std::string kPlugin = KV9_PLUGIN_PATH;

TEST(RenderKv9, InfoShowsThePlugInAsAHostSeesIt)
{
    TempFolder dir;
    const ToolResult r = runTool(kTool, {"--info", "--plugin", kPlugin}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"(entry point VSTPluginMain)", "name      kv-9", "product   kv-9",
                             "vendor    velumra, version 1", "unique id 'kv09', VST version 2300",
                             "outputs   2, programs 1, parameters 112, instrument, state chunk"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

TEST(RenderKv9, ManyInstancesOpenRunAndClose)
{
    TempFolder dir;
    const std::string song =
        std::string(KV9_TEST_DATA_DIR) + "/../../tools/render/demo/demo-song.mid";
    const ToolResult r =
        runTool(kTool, {song, "--plugin", kPlugin, "-o", "demo.wav", "--tail", "0"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 instances for channels 1, 2, 3, 4, 10"), std::string::npos) << r.out;
    kv9::test::Audio audio;
    ASSERT_TRUE(kv9::test::readAudio(dir / "demo.wav", audio));
    EXPECT_GT(audio.frames(), 40u * 44100u);
}

} // namespace
