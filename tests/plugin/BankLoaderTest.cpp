// Banks asked for on the audio thread (the file parameter automated there) are opened, parsed
// and freed on the plug-in's loader thread, never on the audio thread, and still arrive and
// play; loads asked for on several threads at once take turns (this binary runs under
// ThreadSanitizer in the test suite); the loader starts only in an instance that has a bank to
// load.
#include "PluginRig.h"

#include "AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugin/RecentFiles.h"

namespace kv9::test {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes the calling thread has read through system calls so far (-1 where the system does
// not count them per thread).
long long bytesReadByThisThread()
{
#if defined(_WIN32)
    // Windows counts no reads per thread; under wine this file would be the count of wine's
    // own thread, which reads for the emulation too.
    return -1;
#endif
    std::FILE* io = std::fopen("/proc/thread-self/io", "r");
    if (io == nullptr) return -1;
    long long bytes = -1;
    if (std::fscanf(io, "rchar: %lld", &bytes) != 1) bytes = -1;
    std::fclose(io);
    return bytes;
}

// The test's thread acting as the host's audio thread: it processes blocks, and between them
// sets parameters as automation does. Nothing here allocates.
class AudioThread {
public:
    explicit AudioThread(PluginRig& rig) : rig_(rig) {}

    void block()
    {
        float* outputs[2] = {left_, right_};
        rig_.effect->processReplacing(rig_.effect, nullptr, outputs, kFrames);
    }
    // Blocks until `done` holds (checked between blocks), at most a minute (a load stores
    // the recent files and waits for the disk, which a busy machine can make slow); false on
    // timeout.
    template <typename Done> bool blocksUntil(Done done)
    {
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (Clock::now() > limit) return false;
            block();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        block();
        return true;
    }

private:
    static constexpr int kFrames = 128;
    PluginRig& rig_;
    float left_[kFrames] = {};
    float right_[kFrames] = {};
};

TEST(BankLoader, AutomationOnTheAudioThreadLoadsAndFreesBanksElsewhere)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("automated.sf2");
    const auto bankBytes = static_cast<long long>(std::filesystem::file_size(bank));
    PluginRig rig;
    rig.plugin->setFilePath(bank.c_str(), 0);
    rig.start();
    AudioThread audio(rig);
    audio.block(); // this thread is the audio thread from now on
    EXPECT_LT(rig.noteLevel(), 1e-6);

    struct Step {
        const char* what;
        float value;
        float fileAfter;
        bool audible;
    };
    const Step steps[] = {
        {"automation turns the file on", 1.0f, 1.0f, true},
        {"automation turns it off", 0.0f, 0.0f, false},
        {"and on again", 1.0f, 1.0f, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const long long readBefore = bytesReadByThisThread();
        std::int64_t allocations = 0;
        std::int64_t deallocations = 0;
        bool arrived = false;
        {
            AllocationCounter counter;
            rig.set(kParamFile, step.value);
            // Until the audio thread plays from the bank (or from none).
            arrived = audio.blocksUntil([&] {
                const SoundFontFile* playing = rig.plugin->file(0);
                const bool loaded = playing != nullptr && playing->isLoaded() != 0;
                return rig.get(kParamFile) == step.fileAfter && loaded == step.audible &&
                       !rig.plugin->bankPending();
            });
            allocations = counter.allocations();
            deallocations = counter.deallocations();
        }
        const long long readAfter = bytesReadByThisThread();
        EXPECT_TRUE(arrived) << "the loader never carried the change out";
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(deallocations, 0);
        if (readBefore >= 0 && readAfter >= 0) {
            EXPECT_LT(readAfter - readBefore, bankBytes) << "the bank was read on this thread";
        }
        EXPECT_EQ(rig.noteLevel() > 0.01, step.audible);
    }
    EXPECT_TRUE(rig.plugin->loaderRunning());
    char recent[kPathLength] = {};
    rig.plugin->recentFiles()->path(0, recent);
    EXPECT_EQ(recent, bank);
}

// A bank the audio thread asked for that cannot be loaded leaves the file off without a
// message box (nothing waits for the user on the loader thread), and so does the same load
// asked for on the host's thread: only the user's own loads in the editor tell the user.
TEST(BankLoader, AFailedAutomatedLoadShowsNoMessage)
{
    ScriptedDialogs dialogs;
    const std::string missing = sineBankFile("here-and-gone.sf2") + ".gone";
    PluginRig rig(false);
    rig.plugin->setEditor(new RecordingEditor);
    rig.plugin->setFilePath(missing.c_str(), 0);
    rig.start();
    AudioThread audio(rig);
    audio.block();
    const SoundFontFile* before = rig.plugin->hostBank();
    rig.set(kParamFile, 1.0f);
    // The loader has tried once it handed over the (empty) object of its failed load.
    EXPECT_TRUE(audio.blocksUntil([&] { return rig.plugin->hostBank() != before; }));
    EXPECT_EQ(rig.get(kParamFile), 0.0f);
    EXPECT_TRUE(dialogs.messages.empty());
    rig.hostSet(kParamFile, 1.0f);
    EXPECT_TRUE(dialogs.messages.empty()) << "a host's load is not the user's either";
}

// Automation of the file made on the audio thread before a restore never wins over it, however
// late the loader gets to it: the restored state alone decides whether its bank plays, in both
// directions. Automation made after the restore is carried out as usual.
TEST(BankLoader, ARestoreDiscardsFileRequestsMadeBeforeIt)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("restored-over.sf2");
    struct Case {
        const char* what;
        float restored;
        float automated;
    };
    const Case cases[] = {
        {"a state with its bank on, restored after automation turned it off", 1.0f, 0.0f},
        {"a state with its bank off, restored after automation turned it on", 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginRig rig(false);
        ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
        const std::vector<std::uint8_t> stateOn = rig.getChunk();
        rig.hostSet(kParamFile, 0.0f);
        const std::vector<std::uint8_t> stateOff = rig.getChunk();
        // The file starts the other way round from what the automation asks for.
        if (isOn(c.automated) == isOn(rig.get(kParamFile))) rig.hostSet(kParamFile, 1.0f);
        rig.start();
        AudioThread audio(rig);
        audio.block();

        rig.set(kParamFile, c.automated);
        std::thread host([&] { rig.setChunk(isOn(c.restored) ? stateOn : stateOff); });
        host.join();
        EXPECT_TRUE(audio.blocksUntil(
            [&] { return rig.plugin->loaderIdle() && !rig.plugin->bankPending(); }));
        // A restored file that is off is closed by the application at a block's end, and the
        // slot emptied at the next block's start.
        for (int i = 0; i < 4; ++i)
            audio.block();
        const SoundFontFile* playing = rig.plugin->file(0);
        EXPECT_EQ(rig.get(kParamFile), c.restored);
        EXPECT_EQ(playing != nullptr && playing->isLoaded() != 0, isOn(c.restored));

        // Automation after the restore still counts.
        rig.set(kParamFile, c.automated);
        EXPECT_TRUE(audio.blocksUntil([&] {
            const SoundFontFile* now = rig.plugin->file(0);
            return rig.get(kParamFile) == c.automated &&
                   (now != nullptr && now->isLoaded() != 0) == isOn(c.automated) &&
                   !rig.plugin->bankPending();
        }));
    }
}

// A host that sets the file from inside a block (here from its answer to a callback the block
// makes), on a thread that is not known as an audio thread and with processing not even
// resumed: the block still loads nothing, and the bank arrives once processing runs.
std::atomic<bool> fileFromCallback{false};

vst::intptr settingHostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32, vst::intptr,
                                void*, float)
{
    if (opcode == vst::audioMasterPinConnected && effect != nullptr &&
        fileFromCallback.exchange(false))
        effect->setParameter(effect, kParamFile, 1.0f);
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(BankLoader, AFileChangeFromInsideABlockIsLeftToTheLoader)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("inside-a-block.sf2");
    auto plugin = std::make_unique<SoundFontPlugin>(settingHostCallback, EngineSettings{});
    ASSERT_FALSE(plugin->constructionFailed);
    vst::AEffect* effect = plugin->getAeffect();
    plugin->setFilePath(bank.c_str(), 0);
    float left[128] = {}, right[128] = {};
    float* outputs[2] = {left, right};
    std::int64_t allocations = -1;
    std::thread firstBlock([&] {
        fileFromCallback.store(true);
        AllocationCounter counter;
        effect->processReplacing(effect, nullptr, outputs, 128);
        allocations = counter.allocations();
    });
    firstBlock.join();
    EXPECT_FALSE(fileFromCallback.load()) << "the block asked the host";
    // No allocation: the block opened and parsed nothing itself. (What the file parameter reads
    // now depends on timing: the loader looks for requests while blocks run and may already
    // have loaded the bank.)
    EXPECT_EQ(allocations, 0);

    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (plugin->file(0) == nullptr || plugin->file(0)->isLoaded() == 0) {
        ASSERT_LT(Clock::now(), limit) << "the bank never arrived";
        effect->processReplacing(effect, nullptr, outputs, 128);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(effect->getParameter(effect, kParamFile), 1.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
}

TEST(BankLoader, OnlyAnInstanceWithABankToLoadStartsIt)
{
    ScriptedDialogs dialogs;
    {
        // A scanner: opened, asked, resumed, suspended and closed; a state without a bank.
        PluginRig rig(false);
        rig.dispatch(vst::effOpen);
        rig.setChunk(rig.getChunk());
        rig.start();
        rig.render(256);
        rig.set(kParamFile, 1.0f); // automation with no bank named: nothing to load
        rig.render(256);
        rig.stop();
        EXPECT_FALSE(rig.plugin->loaderRunning());
        EXPECT_EQ(rig.get(kParamFile), 0.0f);
    }
    const std::string bank = sineBankFile("loader-start.sf2");
    PluginRig rig(false);
    rig.plugin->setFilePath(bank.c_str(), 0);
    EXPECT_TRUE(rig.plugin->loaderRunning());
}

// The instance is closed while the loader is in the middle of loads the audio thread asked for:
// the loader finishes and is joined first.
TEST(BankLoader, ClosingWhileTheLoaderWorksWaitsForIt)
{
    ScriptedDialogs dialogs;
    const std::string bank = sineBankFile("closing.sf2", 330.0);
    for (int round = 0; round < 20; ++round) {
        PluginRig rig(false);
        rig.plugin->setFilePath(bank.c_str(), 0);
        rig.start();
        AudioThread audio(rig);
        audio.block();
        for (int i = 0; i < round % 4; ++i) {
            rig.set(kParamFile, (i % 2) == 0 ? 1.0f : 0.0f);
            audio.block();
        }
        rig.set(kParamFile, 1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 10));
    }
}

// Automation of the file on the audio thread, restores and editor loads on two host threads,
// and the editor reading the recent files and entry texts on a third, all at once.
TEST(BankLoader, LoadsOnSeveralThreadsTakeTurns)
{
    ScriptedDialogs dialogs;
    const std::string banks[] = {sineBankFile("turns-a.sf2", 330.0),
                                 sineBankFile("turns-b.sf2", 440.0),
                                 sineBankFile("turns-c.sf2", 550.0)};
    PluginRig rig(false);
    // States naming each bank, made in this instance.
    std::vector<std::vector<std::uint8_t>> states;
    for (const std::string& bank : banks) {
        ASSERT_EQ(rig.plugin->loadSoundFont(bank.c_str(), 0), 0);
        states.push_back(rig.getChunk());
    }
    rig.start();

    std::atomic<bool> done{false};
    std::atomic<int> audioBlocks{0};
    std::thread audioThread([&] {
        AudioThread audio(rig);
        for (int i = 0; !done.load() || i < 200; ++i) {
            if (i % 7 == 0) rig.set(kParamFile, (i / 7) % 2 == 0 ? 0.0f : 1.0f);
            audio.block();
            audioBlocks.fetch_add(1);
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread restorer([&] {
        for (int i = 0; i < 30; ++i)
            rig.setChunk(states[static_cast<size_t>(i) % states.size()]);
    });
    std::thread editor([&] {
        char text[kEntryTextSize];
        char path[kPathLength];
        char name[kRecentDisplayNameSize];
        while (!done.load()) {
            if (RecentFiles* recent = rig.plugin->recentFiles()) {
                for (int k = 0; k < recent->count(); ++k) {
                    recent->path(k, path);
                    recent->displayName(k, name);
                }
            }
            rig.plugin->fileEntryText(text, 0);
            rig.plugin->programEntryText(text, 0, 0, 0, 0);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 30; ++i)
        rig.plugin->loadSoundFont(banks[static_cast<size_t>(i + 1) % 3].c_str(), 0);
    restorer.join();
    done.store(true);
    audioThread.join();
    editor.join();

    // The list holds each bank once, newest first, and never more than it has room for.
    RecentFiles* recent = rig.plugin->recentFiles();
    ASSERT_NE(recent, nullptr);
    EXPECT_LE(recent->count(), kRecentFileCount);
    std::set<std::string> names;
    for (int k = 0; k < recent->count(); ++k) {
        char name[kRecentDisplayNameSize];
        recent->displayName(k, name);
        EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

// The recent-files list is made once, whichever threads ask for it first.
TEST(BankLoader, TheRecentFilesListIsMadeOnce)
{
    for (int round = 0; round < 20; ++round) {
        PluginRig rig(false);
        std::atomic<int> ready{0};
        std::vector<RecentFiles*> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < static_cast<int>(seen.size())) {
                }
                seen[t] = rig.plugin->recentFiles();
            });
        for (std::thread& t : threads)
            t.join();
        for (RecentFiles* list : seen)
            EXPECT_EQ(list, seen[0]);
    }
}

} // namespace
} // namespace kv9::test
