// A host thread loading banks and moving parameters while the audio thread renders blocks full
// of notes: the bank hand-over must never let a voice read a freed bank, and every shared value
// must be free of data races (this binary runs under ThreadSanitizer in the test suite).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoundFontBuilder.h"
#include "platform/Dialogs.h"
#include "plugin/Parameters.h"
#include "plugin/ProgramState.h"
#include "plugin/SoundFontPlugin.h"
#include "vst/Vst2.h"

namespace kv9::test {
namespace {

vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float)
{
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Any dialog answers at once: cancel, and the message box its only button.
class SilentDialogs : public platform::DialogHandler {
public:
    SilentDialogs() { previous_ = platform::setDialogHandler(this); }
    ~SilentDialogs() override { platform::setDialogHandler(previous_); }
    int openFile(const platform::OpenFileRequest&, char*, std::size_t) override
    {
        dialogs.fetch_add(1);
        return -1;
    }
    platform::MessageAnswer message(const platform::MessageRequest&) override
    {
        messages.fetch_add(1);
        return platform::MessageAnswer::ok;
    }
    std::atomic<int> dialogs{0};
    std::atomic<int> messages{0};

private:
    platform::DialogHandler* previous_ = nullptr;
};

struct Event {
    std::uint8_t status, data1, data2;
    int delta;
};

void sendEvents(vst::AEffect* effect, const std::vector<Event>& events)
{
    std::vector<vst::VstMidiEvent> records(events.size());
    std::vector<vst::VstEvent*> pointers;
    for (size_t i = 0; i < events.size(); ++i) {
        vst::VstMidiEvent& e = records[i];
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof e;
        e.deltaFrames = events[i].delta;
        e.midiData[0] = static_cast<char>(events[i].status);
        e.midiData[1] = static_cast<char>(events[i].data1);
        e.midiData[2] = static_cast<char>(events[i].data2);
        pointers.push_back(reinterpret_cast<vst::VstEvent*>(&e));
    }
    // The host's list: a count, a reserved word, then the pointers.
    std::vector<std::uint8_t> list(sizeof(vst::VstEvents) + pointers.size() * sizeof(void*));
    auto* header = reinterpret_cast<vst::VstEvents*>(list.data());
    header->numEvents = static_cast<vst::int32>(pointers.size());
    std::memcpy(header->events, pointers.data(), pointers.size() * sizeof(void*));
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, header, 0.0f);
}

TEST(BankSwapThreads, LoadingWhileRenderingNeverRacesOrCrashes)
{
    SilentDialogs dialogs;
    const std::string bankA = SoundFontBuilder::sineBank(441.0, 60).writeTemp("threads-a.sf2");
    const std::string bankB =
        SoundFontBuilder::sineBank(660.0, 60, 22050, 20000).writeTemp("threads-b.sf2");
    const std::string missing = bankA + ".missing";
    const std::string damaged = bankA + ".damaged.sf2";
    {
        // A bank whose last chunk is cut short.
        std::vector<std::uint8_t> bytes = SoundFontBuilder::sineBank(300.0, 60).build();
        bytes.resize(bytes.size() - 100);
        std::ofstream out(damaged, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const std::string paths[] = {bankA, bankB, missing, damaged};

    auto plugin = std::make_unique<SoundFontPlugin>(hostCallback, EngineSettings{});
    ASSERT_FALSE(plugin->constructionFailed);
    vst::AEffect* effect = plugin->getAeffect();
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, 128, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::atomic<int> audibleBlocks{0};

    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        int key = 40;
        while (!done.load() || blocks.load() < 50) {
            // Every block: a chord of note-ons at several offsets and the note-offs of the last.
            std::vector<Event> events;
            for (int k = 0; k < 6; ++k) {
                events.push_back({0x90, static_cast<std::uint8_t>(key + k * 5), 100, k * 20});
                events.push_back({0x80, static_cast<std::uint8_t>(key - 3 + k * 5), 0, k * 20 + 3});
            }
            key = key >= 80 ? 40 : key + 3;
            sendEvents(effect, events);
            float* outputs[2] = {left.data(), right.data()};
            effect->processReplacing(effect, nullptr, outputs, 128);
            double sum = 0;
            for (int i = 0; i < 128; ++i) {
                if (!std::isfinite(left[i]) || !std::isfinite(right[i])) finite.store(false);
                sum += std::fabs(left[i]);
            }
            if (sum > 0) audibleBlocks.fetch_add(1);
            blocks.fetch_add(1);
        }
    });

    int loaded = 0;
    int failed = 0;
    for (int round = 0; round < 48; ++round) {
        const std::string& path = paths[(round / 2) % 4];
        if (round % 2 == 0) {
            // Through the file parameter as a host does it: off, then on with the new path.
            effect->setParameter(effect, kParamFile, 0.0f);
            plugin->setFilePath(path.c_str(), 0);
            effect->setParameter(effect, kParamFile, 1.0f);
        } else {
            // As the editor's file menu does it.
            (plugin->loadSoundFont(path.c_str(), 0) == 0 ? loaded : failed)++;
        }
        // Parameters the audio thread applies, and the modes.
        effect->setParameter(effect, kParamVolume, float(round % 5) / 4.0f);
        effect->setParameter(effect, kParamPoly, float(round % 8) / 7.0f);
        effect->setParameter(effect, kParamProgram, float(round % 2) / 127.0f);
        effect->setParameter(effect, kParamCutoff, float(round % 3) / 2.0f);
        effect->setParameter(effect, kParamOscillatorMode, float(round % 4) / 3.0f);
        effect->setParameter(effect, kParamFilterMode, float(round % 5) / 4.0f);
        char text[kEntryTextSize];
        plugin->programEntryText(text, 0, 0, 0, 0);
        plugin->fileEntryText(text, 0);
        void* chunk = nullptr;
        effect->dispatcher(effect, vst::effGetChunk, 0, 0, &chunk, 0.0f);
        // Let a few blocks pass now and then, so hand-overs meet blocks in every phase.
        if (round % 3 == 0) {
            const int until = blocks.load() + 2;
            while (blocks.load() < until)
                std::this_thread::yield();
        }
    }
    // A restore of a bank while rendering, too.
    effect->setParameter(effect, kParamVolume, 1.0f);
    effect->setParameter(effect, kParamProgram, 0.0f);
    plugin->setFilePath(bankB.c_str(), 0);
    effect->setParameter(effect, kParamFile, 1.0f);
    void* chunk = nullptr;
    const auto size = effect->dispatcher(effect, vst::effGetChunk, 0, 0, &chunk, 0.0f);
    std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(chunk),
                                    static_cast<std::uint8_t*>(chunk) + size);
    EXPECT_EQ(effect->dispatcher(effect, vst::effSetChunk, 0, size, saved.data(), 0.0f), size);
    const int before = audibleBlocks.load();
    const int until = blocks.load() + 20;
    while (blocks.load() < until)
        std::this_thread::yield();
    done.store(true);
    audio.join();

    EXPECT_TRUE(finite.load());
    EXPECT_EQ(loaded, 12);
    EXPECT_EQ(failed, 12);
    EXPECT_EQ(effect->getParameter(effect, kParamFile), 1.0f);
    EXPECT_GT(audibleBlocks.load(), before); // the restored bank plays
    EXPECT_EQ(dialogs.dialogs.load(), 0);    // no program restore named a missing bank
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(plugin->bankPending());
    plugin.reset(); // everything handed back is released by now
}

} // namespace
} // namespace kv9::test
