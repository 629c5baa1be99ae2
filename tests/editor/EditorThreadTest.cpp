// The editor while the audio thread plays notes and controllers (which flash the LED and write
// parameters back) and a host thread automates parameters: the GUI thread opens the window,
// idles, turns knobs, presses buttons, chooses in menus and closes it again, many times. Under
// ThreadSanitizer (the suite's TSan stage) every value that crosses threads must be free of
// data races, and the audio thread must never wait for the editor.
#include "AllocationCounter.h"
#include "EditorRig.h"
#include "TestHost.h"
#include "platform/Dialogs.h"
#include "plugin/PluginEditorHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace kv9::test {
namespace {

// The host's audio thread, from construction until stop: each block, `events(step)` hands the
// plug-in its MIDI (effProcessEvents), then 128 frames are rendered.
class AudioThread {
public:
    AudioThread(vst::AEffect* effect, std::function<void(int step)> events)
        : thread([this, effect, events = std::move(events)] {
              std::vector<float> left(128), right(128);
              float* outputs[2] = {left.data(), right.data()};
              for (int step = 0; !stopped.load(); ++step) {
                  events(step);
                  effect->processReplacing(effect, nullptr, outputs, 128);
                  blocks.fetch_add(1);
              }
          })
    {
    }
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void stop()
    {
        stopped.store(true);
        if (thread.joinable()) thread.join();
    }
    long played() const { return blocks.load(); }
    // Returns once `count` more blocks have been played.
    void playOn(long count) const
    {
        const long start = blocks.load();
        while (blocks.load() < start + count)
            std::this_thread::yield();
    }

private:
    std::atomic<bool> stopped{false};
    std::atomic<long> blocks{0};
    std::thread thread; // last: it starts once the rest exists
};

TEST(EditorThreads, AutomationAndMidiWhileTheEditorIsOpenedClickedAndClosed)
{
    EditorRig e;
    e.rig.start(44100.0f, 128);
    e.load(programBankFile("threads.sf2"));
    vst::AEffect* effect = e.rig.effect;

    std::atomic<bool> stop{false};
    AudioThread audio(effect, [effect](int step) {
        if (step % 50 == 1) {
            // A program change from MIDI, after the block before: the program list follows it.
            vst::VstMidiEvent change =
                kv9test::TestHost::midiEvent(0, 0xC0, std::uint8_t((step - 1) % 8));
            struct {
                vst::int32 numEvents;
                vst::intptr reserved;
                vst::VstEvent* events[1];
            } one{1, 0, {reinterpret_cast<vst::VstEvent*>(&change)}};
            effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &one, 0.0f);
        }
        vst::VstMidiEvent events[3] = {
            kv9test::TestHost::midiEvent(0, 0x90, std::uint8_t(60 + step % 12), 100),
            kv9test::TestHost::midiEvent(10, 0xB0, 7, std::uint8_t(step % 128)),
            kv9test::TestHost::midiEvent(20, 0x80, std::uint8_t(60 + (step + 6) % 12), 0),
        };
        vst::VstEvent* pointers[3];
        for (int i = 0; i < 3; ++i)
            pointers[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
        struct {
            vst::int32 numEvents;
            vst::intptr reserved;
            vst::VstEvent* events[3];
        } record{3, 0, {pointers[0], pointers[1], pointers[2]}};
        effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &record, 0.0f);
    });
    std::thread automation([&] {
        const int parameters[] = {0, 81, 82, 83, 84, 86, 87, 89, 90, 96, 97, 98, 106, 109, 110};
        int i = 0;
        while (!stop.load()) {
            const int p = parameters[i % int(std::size(parameters))];
            effect->setParameter(effect, p, float((i * 37) % 101) / 100.0f);
            ++i;
            std::this_thread::yield();
        }
    });

    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(e.open());
        for (int i = 0; i < 10; ++i) {
            e.idle();
            e.press(210, 40); // the cutoff knob, dragged
            e.frame()->onMouseMove(EditorRig::at(210, 30 - i));
            e.release(210, 30 - i);
            e.clickAt(kButtons[4].rect); // program plus
            e.clickAt(kButtons[1].rect); // bank up
            e.choose(e.editor->optionMenu(kTagOscillator), i % 4);
            e.choose(e.editor->setupMenu(), kSetupResetFilter);
            if (i == 5) e.choose(e.editor->helpMenu(), kHelpAbout);
            if (i == 7)
                e.editor->aboutPage()->valueChanged(nullptr, e.editor->aboutPage()->getOkButton());
            e.key('u', vst::MODIFIER_SHIFT);
            e.wheel(1.0f);
            e.picture();
        }
        e.close();
    }
    stop = true;
    audio.stop();
    automation.join();
    EXPECT_GT(audio.played(), 0);
}

// The LED follows the notes the audio thread plays while the GUI thread opens and closes the
// window again and again: the flashes reach each window through the plug-in. Then the editor
// the plug-in made goes while the notes still play: none of their flashes may reach it.
TEST(EditorThreads, TheLedFollowsNotesAcrossOpenAndCloseAndTheEditorMayGoWhileTheyPlay)
{
    EditorRig e;
    e.rig.start(44100.0f, 128);
    e.load(programBankFile("flashes.sf2"));
    AudioThread audio(e.rig.effect, [&e](int step) {
        // A note and its release, each flashing the LED.
        e.rig.midi(0x90, std::uint8_t(60 + step % 12), 100);
        e.rig.midi(0x80, std::uint8_t(60 + step % 12), 0);
    });

    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(e.open());
        bool lit = false;
        for (int wait = 0; wait < 5000 && !lit; ++wait) {
            e.idle();
            lit = e.editor->activityLed()->isLit();
            if (!lit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(lit) << cycle;
        e.close();
    }
    // The editor is deleted as the notes go on; blocks played after it went flash nobody.
    e.rig.plugin->setEditor(nullptr);
    e.editor = nullptr;
    audio.playOn(20);
    audio.stop();
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// What the audio thread tells the open editor (parameter write-backs, the LED) allocates
// nothing: rendering notes and controllers with the panel shown makes no heap allocation.
TEST(EditorThreads, TheAudioThreadAllocatesNothingForTheOpenEditor)
{
    EditorRig e;
    e.rig.start(44100.0f, 256);
    e.load(programBankFile("allocations.sf2"));
    ASSERT_TRUE(e.open());
    e.idle(2);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    auto play = [&](int step) {
        e.rig.midi(0x90, std::uint8_t(60 + step % 12), 100);
        e.rig.midi(0xB0, 7, std::uint8_t(step % 128));
        e.rig.midi(0xB0, 74, std::uint8_t((step * 5) % 128));
        e.rig.midi(0xC0, std::uint8_t(step % 2 == 0 ? 0 : 5));
        e.rig.midi(0xE0, 0, std::uint8_t(step % 128));
        e.rig.midi(0x80, std::uint8_t(60 + (step + 6) % 12), 0);
        e.rig.effect->processReplacing(e.rig.effect, nullptr, outputs, 256);
    };
    for (int step = 0; step < 8; ++step) // every table and voice touched once
        play(step);
    AllocationCounter counter;
    for (int step = 0; step < 64; ++step)
        play(step);
    EXPECT_EQ(counter.allocations(), 0);
    e.idle();
    EXPECT_TRUE(e.editor->activityLed()->isLit());
    EXPECT_FLOAT_EQ(e.editor->knob(kParamCutoff)->getValue(), float((63 * 5) % 128) / 127.0f);
    e.close();
}

} // namespace
} // namespace kv9::test

namespace kv9::test {
namespace {

// Hosts that automate from several threads at once, with values outside 0..1 (the bank type,
// bank and slot among them, which rebuild the program list), while the GUI thread opens, idles,
// rescales and closes the window.
TEST(EditorThreads, ManyHostThreadsWhileTheWindowOpensRescalesAndCloses)
{
    EditorRig e;
    e.rig.start(44100.0f, 128);
    const std::string good = programBankFile("threads-many.sf2");
    e.load(good);
    vst::AEffect* effect = e.rig.effect;
    std::atomic<bool> stop{false};

    std::vector<std::thread> automation;
    for (int t = 0; t < 3; ++t)
        automation.emplace_back([&, t] {
            const float values[] = {0.0f,
                                    0.25f,
                                    1.0f,
                                    -1.0f,
                                    2.0f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity()};
            const int parameters[] = {0,  1,  81, 82, 83,  84,  86,  87,  88,  89,  90,
                                      96, 97, 98, 99, 100, 106, 107, 108, 109, 110, 111};
            int i = t;
            while (!stop.load()) {
                effect->setParameter(effect, parameters[i % int(std::size(parameters))],
                                     values[(i / 3) % int(std::size(values))]);
                ++i;
                std::this_thread::yield();
            }
        });

    const vst::int32 scaleIndex = vst::fourCC('P', 'r', 'e', 'S');
    const vst::intptr scaleValue = vst::fourCC('A', 'e', 'C', 's');
    for (int cycle = 0; cycle < 30; ++cycle) {
        ASSERT_TRUE(e.open());
        for (int i = 0; i < 5; ++i) {
            e.idle();
            e.rig.dispatch(vst::effVendorSpecific, scaleIndex, scaleValue, nullptr,
                           (cycle + i) % 2 == 0 ? 2.0f : 1.0f);
            e.key('d', vst::MODIFIER_SHIFT);
            e.picture();
        }
        e.close();
        e.idle();
    }
    stop = true;
    for (std::thread& t : automation)
        t.join();
}

// Host threads automating the file parameter (each load puts the bank first in the recent
// files) while the editor is open and idling: the GUI thread rebuilds the File menu from the
// list the loads write. Every menu shows whole names of banks that were loaded, no more than
// the list holds, and never two entries for one file.
TEST(EditorThreads, BankLoadsOnHostThreadsWhileTheFileMenuIsRebuilt)
{
    EditorRig e;
    e.rig.start(44100.0f, 128);
    const std::string banks[] = {programBankFile("threads-recent-a.sf2"),
                                 programBankFile("threads-recent-b.sf2"),
                                 programBankFile("threads-recent-c.sf2")};
    vst::AEffect* effect = e.rig.effect;
    e.load(banks[0]);
    ASSERT_TRUE(e.open());
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 2; ++t)
        hosts.emplace_back([&, t] {
            for (int i = t; !stop.load(); ++i) {
                e.rig.plugin->setFilePath(banks[i % 3].c_str(), 0);
                effect->setParameter(effect, kParamFile, 0.0f);
                effect->setParameter(effect, kParamFile, 1.0f);
            }
        });
    const std::vector<std::string> ours = {"threads-recent-a.sf2", "threads-recent-b.sf2",
                                           "threads-recent-c.sf2"};
    bool whole = true;
    for (int i = 0; i < 300 && whole; ++i) {
        e.idle();
        const std::vector<std::string> entries = EditorRig::entries(e.editor->fileMenu());
        // The four fixed entries, a separator and at most five files, the newest one ours.
        whole = entries.size() >= 6u && entries.size() <= 10u &&
                std::find(ours.begin(), ours.end(), entries[5]) != ours.end();
        for (std::size_t k = 5; k < entries.size() && whole; ++k)
            whole = !entries[k].empty() &&
                    std::count(entries.begin() + 5, entries.end(), entries[k]) == 1;
        EXPECT_TRUE(whole) << ::testing::PrintToString(entries);
    }
    stop = true;
    for (std::thread& t : hosts)
        t.join();
    e.close();
}

// A message box that stays up until the test lets it go: a load the user started holds the
// load lock while it waits for them.
class HeldMessages : public platform::DialogHandler {
public:
    HeldMessages() { previous_ = platform::setDialogHandler(this); }
    ~HeldMessages() override { platform::setDialogHandler(previous_); }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    int openFile(const platform::OpenFileRequest&, char*, std::size_t) override { return -1; }
    platform::MessageAnswer message(const platform::MessageRequest&) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        shown_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return platform::MessageAnswer::ok;
    }
    void waitUntilShown()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return shown_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    platform::DialogHandler* previous_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool shown_ = false;
    bool released_ = false;
};

// While a load on another thread is held up (here by its message box, with the load lock held),
// the GUI thread still idles, rebuilds the file field, the File menu and the program list, and
// reads the entry texts and the recent files: none of it waits for the load. (The GUI side runs
// on a thread of its own so that a wait shows as a failure instead of a test that never ends.)
TEST(EditorThreads, TheEditorNeverWaitsForALoadThatIsHeldUp)
{
    EditorRig e;
    const std::string bank = programBankFile("threads-held-up.sf2");
    e.load(bank);
    ASSERT_TRUE(e.open());
    e.idle();

    HeldMessages messages;
    std::thread user([&] {
        PluginEditorHost host(*e.rig.plugin);
        host.setFilePath((bank + ".not-here.sf2").c_str(), 0);
        host.setParameterAutomated(kParamFile, 0.0f);
        host.setParameterAutomated(kParamFile, 1.0f); // fails and tells the user, who waits
    });
    messages.waitUntilShown();

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int listed = -1;
    std::thread gui([&] {
        PluginEditorHost host(*e.rig.plugin);
        char text[kEntryTextSize];
        host.fileEntryText(text, 0);
        for (int program = 0; program < 128; ++program)
            host.programEntryText(text, 0, 0, program, 0);
        EditorHost::RecentFileList recent;
        host.recentFileList(recent);
        host.missingFile(0, nullptr);
        // A file change and a bank change reach the editor: its next idle rebuilds the field,
        // the File menu and the program list.
        e.editor->setParameter(kParamFile, 0.0f);
        e.editor->setParameter(kParamBank, 0.0f);
        e.idle(2);
        std::lock_guard<std::mutex> lock(mutex);
        listed = recent.count;
        done = true;
        finished.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        returned = finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    }
    EXPECT_TRUE(returned) << "the GUI thread waited for the load";
    messages.release();
    user.join();
    gui.join();
    EXPECT_GE(listed, 1);
    e.close();
}

} // namespace
} // namespace kv9::test
