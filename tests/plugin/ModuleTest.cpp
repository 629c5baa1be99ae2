// The shipped module as a host loads it: parameter texts through the dispatcher, and a bank
// named in a restored chunk loaded, played and saved again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "SoundFontBuilder.h"
#include "TestHost.h"
#include "vst/Vst2.h"

namespace kv9::test {
namespace {

std::string text(kv9test::TestHost& host, vst::int32 opcode, int index)
{
    char buffer[80];
    // Filled with non-zero bytes so that the empty name expected for index 7 proves the plug-in
    // wrote a terminator itself, and did not just leave the buffer alone.
    std::memset(buffer, 'x', sizeof buffer);
    host.dispatch(opcode, index, 0, buffer);
    return buffer;
}

std::vector<std::uint8_t> chunkOf(kv9test::TestHost& host)
{
    // effGetChunk stores a pointer to the plug-in's own memory here, so the bytes are copied out
    // before a later call can change them.
    void* data = nullptr;
    const vst::intptr size = host.dispatch(vst::effGetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0) return {};
    return {static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size};
}

TEST(PluginModule, ParametersAndARestoredBankThroughTheRealModule)
{
    kv9test::TestHost host(KV9_PLUGIN_PATH);
    ASSERT_TRUE(host.loaded()) << host.loadError();
    ASSERT_NE(host.open(), nullptr);

    EXPECT_EQ(text(host, vst::effGetParamName, 83), "vol #0");
    EXPECT_EQ(text(host, vst::effGetParamDisplay, 83), "100");
    EXPECT_EQ(text(host, vst::effGetParamName, 7), "");
    host.setParameter(0, 0.5f);
    EXPECT_EQ(text(host, vst::effGetParamDisplay, 0), "40");
    EXPECT_EQ(host.getParameter(0), 0.5f);

    // A chunk naming a bank, with the file on.
    const std::string bank = SoundFontBuilder::sineBank(441.0, 60).writeTemp("module.sf2");
    std::vector<std::uint8_t> chunk = chunkOf(host);
    ASSERT_EQ(chunk.size(), 560u);
    // The path field runs from 152 to 411, right up to the file value at 412. Clearing it first
    // ends the path, since the copy below brings no terminator.
    std::memset(chunk.data() + 152, 0, 260);
    std::memcpy(chunk.data() + 152, bank.c_str(), bank.size());
    const float on = 1.0f;
    std::memcpy(chunk.data() + 412, &on, 4);

    host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host.dispatch(vst::effSetBlockSize, 0, 512);
    host.dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(host.dispatch(vst::effSetChunk, 0, 560, chunk.data()), 560);
    EXPECT_TRUE(host.settle());
    // A chunk whose bank is missing reads back 0 here, so 1 shows that the load succeeded.
    EXPECT_EQ(host.getParameter(19), 1.0f);

    // No note-off follows, so the key stays down for all 8 blocks, 4096 samples or about 93 ms.
    host.sendEvents({kv9test::TestHost::midiEvent(0, 0x90, 60, 100)});
    double sum = 0;
    for (int block = 0; block < 8; ++block) {
        kv9test::StereoBuffers out(512, 0.0f);
        host.processReplacing(out.outputs(), 512);
        for (float x : out.left)
            sum += double(x) * x;
    }
    EXPECT_GT(std::sqrt(sum / (8 * 512)), 0.01);
    // Neither loading the bank nor playing it may alter a byte of the state.
    EXPECT_EQ(chunkOf(host), chunk);
    host.dispatch(vst::effMainsChanged, 0, 0);
}

} // namespace
} // namespace kv9::test
