// The VST 3 bundle, loaded through its module entry points and driven by our own VST 3 host,
// next to the VST 2 plug-in loaded by the VST 2 test host: the factory and its class, the
// buses, the parameters and the MIDI mapping, the program list, renders that equal the VST 2
// plug-in's bit for bit, the state in both directions, and hosts that misbehave.
#if defined(KV9_VST3_BUNDLE) && defined(KV9_PLUGIN_PATH)

#include "AllocationCounter.h"
#include "SoundFontBuilder.h"
#include "TestHost.h"
#include "Vst3Host.h"

#include "vst3/Vst3Ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kv9test;
using namespace vst3;
using kv9::test::SoundFontBuilder;
namespace gen = kv9::gen;
namespace ids = kv9::vst3ids;

// Both hosts run at this rate, and it is the sample bank's rate as well.
constexpr int kRate = 44100;

// The state chunk's bank path and file switch (version 5 layout).
constexpr std::size_t kChunkPathOffset = 152;
// 152 + 260 = 412, so the path field ends just where the file switch begins.
constexpr std::size_t kChunkPathBytes = 260;
constexpr std::size_t kChunkFileOffset = 412;

// Turns a String128 into a string the VST 2 texts can be compared with. It stops at a zero or
// after 128 units, and anything beyond ASCII becomes a question mark, so the comparison is exact
// for ASCII texts only.
std::string toUtf8(const char16* text)
{
    std::string out;
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        out += static_cast<char>(text[i] < 128 ? text[i] : '?');
    return out;
}

// A MIDI message of a song at a sample time.
struct SongEvent {
    // Counted in frames from the start of the song; the renderers turn it into an offset within a
    // block.
    int time;
    // Messages with a single data byte, such as a program change, leave data2 at 0.
    std::uint8_t status, data1, data2;
};

// One script for both renderers, so that any difference in the output comes from the plug-ins and
// not from the input.
struct Song {
    const char* name;
    std::vector<SongEvent> events;
    int length;                                    // frames rendered
    std::vector<std::pair<int, float>> parameters; // set before processing starts
};

// Two presets share one looped sine. Only the name of program 0 can be chosen, so two banks can
// differ in a name and in nothing else.
SoundFontBuilder sweepBank(const char* presetName = "Lead")
{
    SoundFontBuilder b;
    // At 441 Hz and 44100 frames a second a period is 100 frames, so the loop of 9900 frames holds
    // 99 whole periods and joins without a step.
    const int s = b.addSample({.name = "sine",
                               .rate = 44100,
                               .rootKey = 69,
                               .data = kv9::test::sine(441.0, 44100, 10000),
                               .loopStart = 0,
                               .loopEnd = 9900});
    // SoundFont times are in timecents: -3986 is 2^(-3986/1200), about 0.1 s of attack, and -2400
    // is 0.25 s of release. An attenuation of 60 centibels is 6 dB.
    const int i = b.addInstrument({.name = "lead",
                                   .zones = {{.generators = {{gen::sampleModes, 1},
                                                             {gen::attackVolEnv, -3986},
                                                             {gen::releaseVolEnv, -2400},
                                                             {gen::initialAttenuation, 60}},
                                              .sample = s}}});
    b.addPreset({.name = presetName, .bank = 0, .program = 0, .zones = {{.instrument = i}}});
    // Program 5 exists so that the program changes in the songs and in the allocation test land on
    // a preset.
    b.addPreset({.name = "Second", .bank = 0, .program = 5, .zones = {{.instrument = i}}});
    return b;
}

// The golden songs of the renderer's tests, in samples, plus poly pressure.
std::vector<Song> songs()
{
    // Each song runs on past its last note-off, so the release is compared too. In the last one
    // the pedal holds the note from its note-off at 4000 until 9000, and the channel pressure at
    // 9001 falls into the release.
    return {
        {"chord-and-bend",
         {{0, 0x90, 60, 100},
          {0, 0x90, 64, 90},
          {0, 0x90, 67, 80},
          {11025, 0xE0, 0x00, 0x60},
          {15000, 0xA0, 64, 40},
          {22050, 0x80, 60, 0},
          {22050, 0x80, 64, 0},
          {22050, 0x80, 67, 0}},
         33075 + 22050,
         {}},
        {"filter-and-pan",
         {{0, 0xB0, 74, 30},
          {0, 0xB0, 10, 20},
          {0, 0x90, 57, 120},
          {11025, 0xB0, 74, 100},
          {22050, 0x80, 57, 0}},
         33075 + 22050,
         {{97, 0.8f}}},
        {"volume-and-pan-glides",
         {{0, 0x90, 69, 110},
          {5512, 0xB0, 7, 60},
          {11025, 0xB0, 11, 30},
          {16537, 0xB0, 10, 0},
          {16537, 0xB0, 11, 127},
          {22050, 0xB0, 7, 127},
          {27562, 0x80, 69, 0}},
         33075 + 22050,
         {}},
        {"program-and-sustain",
         {{0, 0xC0, 5, 0},
          {0, 0xB0, 64, 127},
          {100, 0x90, 62, 90},
          {4000, 0x80, 62, 0},
          {9000, 0xB0, 64, 0},
          {9001, 0xD0, 30, 0}},
         30000,
         {}},
    };
}

// A fresh chunk of the VST 2 plug-in with the bank at `path` switched on.
std::vector<std::uint8_t> chunkWithBank(TestHost& vst2, const std::string& path)
{
    void* data = nullptr;
    // The call returns the size and points `data` at memory the plug-in owns, which is why the
    // bytes are copied into a vector.
    const auto size = static_cast<std::size_t>(vst2.dispatch(vst::effGetChunk, 0, 0, &data));
    // The last field written below is the four-byte switch at 412, so the chunk must have at least
    // 416 bytes. An empty result tells the test that it failed.
    if (data == nullptr || size < kChunkFileOffset + 4) return {};
    std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data),
                                    static_cast<std::uint8_t*>(data) + size);
    // The field is cleared first, so that nothing of an older, longer path is left behind the new
    // one.
    std::memset(chunk.data() + kChunkPathOffset, 0, kChunkPathBytes);
    // At most 259 bytes are copied, which leaves a zero at the end of the field; a longer path is
    // cut.
    std::memcpy(chunk.data() + kChunkPathOffset, path.data(),
                std::min(path.size(), kChunkPathBytes - 1));
    const float on = 1.0f;
    std::memcpy(chunk.data() + kChunkFileOffset, &on, sizeof on); // little-endian machines
    return chunk;
}

// Reads the chunk as it stands, for byte comparisons; empty when the plug-in gives none.
std::vector<std::uint8_t> vst2Chunk(TestHost& vst2)
{
    void* data = nullptr;
    const auto size = static_cast<std::size_t>(vst2.dispatch(vst::effGetChunk, 0, 0, &data));
    if (data == nullptr) return {};
    return {static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size};
}

struct Stereo {
    std::vector<float> left, right;
};

// Renders the song in a fresh VST 2 instance: rate and block size, then the chunk, then the song's
// parameters, and only then processing. renderVst3 keeps the same order, without which the two
// renders could not be compared.
Stereo renderVst2(const std::vector<std::uint8_t>& chunk, const Song& song, int block)
{
    Stereo out{std::vector<float>(song.length), std::vector<float>(song.length)};
    TestHost host(KV9_PLUGIN_PATH);
    EXPECT_TRUE(host.loaded()) << host.loadError();
    // The result is silence here; the test that compares the renders checks the reference's peak
    // and so notices.
    if (host.open() == nullptr) return out;
    host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    host.dispatch(vst::effSetBlockSize, 0, block);
    // The dispatcher takes a plain void pointer for every opcode, hence the cast.
    EXPECT_NE(host.dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(chunk.size()),
                            const_cast<std::uint8_t*>(chunk.data())),
              0);
    EXPECT_TRUE(host.settle());
    for (const auto& [index, value] : song.parameters)
        host.setParameter(index, value);
    host.dispatch(vst::effMainsChanged, 0, 1);
    for (int start = 0; start < song.length; start += block) {
        // The last block may be shorter: 55125 frames in blocks of 1024 make 53 full ones and one
        // of 853.
        const int frames = std::min(block, song.length - start);
        // Picks the messages that fall into this block and makes their times relative to it: time
        // 11025 in blocks of 1024 is offset 785 of the block that starts at 10240.
        std::vector<vst::VstMidiEvent> events;
        for (const SongEvent& e : song.events)
            if (e.time >= start && e.time < start + frames)
                events.push_back(TestHost::midiEvent(e.time - start, e.status, e.data1, e.data2));
        if (!events.empty()) host.sendEvents(events);
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        host.processReplacing(outputs, frames);
    }
    host.dispatch(vst::effMainsChanged, 0, 0);
    return out;
}

// Turns one song message into what a VST 3 host sends: notes and poly pressure as events,
// controllers, pitch bend and channel pressure as changes of the parameter the MIDI mapping
// names, a program change as the program change parameter.
void addVst3Message(Vst3Instance& plugin, const SongEvent& e, int offset, EventList& events,
                    ParamChanges& changes)
{
    // The channel bits are dropped, so every message of a song goes out on channel 0.
    const int kind = e.status & 0xF0;
    ParamID id = 0;
    switch (kind) {
    case 0x90:
        // Songs write note-offs as 0x80, so a 0x90 with velocity 0 gets no special treatment here.
        events.events.push_back(Vst3Instance::noteOn(offset, e.data1, e.data2));
        break;
    case 0x80:
        events.events.push_back(Vst3Instance::noteOff(offset, e.data1, e.data2));
        break;
    case 0xA0: {
        Event p{};
        p.sampleOffset = offset;
        p.type = Event::kPolyPressureEvent;
        p.polyPressure.pitch = e.data1;
        p.polyPressure.pressure = static_cast<float>(e.data2) / 127.0f;
        p.polyPressure.noteId = -1;
        events.events.push_back(p);
        break;
    }
    case 0xB0:
        // ASSERT macros return from the function, which is why this one returns void. On a failure
        // the message is dropped, the test is marked failed and the caller goes on.
        ASSERT_EQ(plugin.mapping->getMidiControllerAssignment(0, 0, e.data1, id), kResultOk);
        changes.add(id, offset, e.data2 / 127.0);
        break;
    case 0xD0:
        // Channel pressure carries its value in data1, and the mapping knows it by a controller
        // number of its own, like pitch bend.
        ASSERT_EQ(plugin.mapping->getMidiControllerAssignment(0, 0, kAfterTouch, id), kResultOk);
        changes.add(id, offset, e.data1 / 127.0);
        break;
    case 0xE0:
        ASSERT_EQ(plugin.mapping->getMidiControllerAssignment(0, 0, kPitchBend, id), kResultOk);
        // The two 7-bit halves make one 14-bit value, high half in data2: 0x60 and 0x00 give 96 *
        // 128 = 12288, and 12288 / 16383 is about 0.75.
        changes.add(id, offset, ((e.data2 << 7) | e.data1) / 16383.0);
        break;
    case 0xC0:
        // A program change is not a controller, so it does not go through the mapping; program 5
        // is sent as 5/127.
        changes.add(ids::kProgramChange, offset, e.data1 / 127.0);
        break;
    default:
        break;
    }
}

// The VST 3 twin of renderVst2: same chunk, same parameters, same cuts into blocks. It uses EXPECT
// and early returns because ASSERT cannot be used in a function that returns a value.
Stereo renderVst3(Vst3Module& module, const std::vector<std::uint8_t>& chunk, const Song& song,
                  int block)
{
    Stereo out{std::vector<float>(song.length), std::vector<float>(song.length)};
    Vst3Instance plugin(module, ids::kInstrumentClass);
    EXPECT_TRUE(plugin.ok());
    if (!plugin.ok() || plugin.mapping == nullptr) return out;
    EXPECT_EQ(plugin.setState(chunk), kResultOk);
    // The song's indices serve as parameter IDs directly, since the first 112 IDs equal the VST 2
    // indices.
    for (const auto& [index, value] : song.parameters)
        plugin.controller->setParamNormalized(static_cast<ParamID>(index), value);
    EXPECT_TRUE(plugin.start(kRate, block));
    for (int start = 0; start < song.length; start += block) {
        const int frames = std::min(block, song.length - start);
        // New lists for each block, because the offsets in them count from the block's start.
        EventList events;
        ParamChanges changes;
        for (const SongEvent& e : song.events)
            if (e.time >= start && e.time < start + frames)
                addVst3Message(plugin, e, e.time - start, events, changes);
        EXPECT_EQ(plugin.process(frames, out.left.data() + start, out.right.data() + start, &events,
                                 &changes),
                  kResultOk);
    }
    plugin.stop();
    return out;
}

// The index of the first sample that differs in its bits, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different length count as differing at 0, so they can never pass for equal.
    if (a.size() != b.size()) return 0;
    // Comparing bits is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits
    // are equal.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return -1;
}

// The largest magnitude, 0 for an empty vector; tests use it to tell sound from silence.
double peak(const std::vector<float>& samples)
{
    double p = 0.0;
    for (float v : samples)
        p = std::max(p, static_cast<double>(std::fabs(v)));
    return p;
}

// Loads the module anew for each test. The fixture outlives the test's body, so instances declared
// there are released before the module is unloaded.
class Vst3Plugin : public testing::Test {
protected:
    void SetUp() override
    {
        module = std::make_unique<Vst3Module>(KV9_VST3_BUNDLE);
        // A fatal failure in SetUp keeps the test's body from running, so the tests may use the
        // module's factory unchecked.
        ASSERT_TRUE(module->loaded()) << module->error();
    }
    std::unique_ptr<Vst3Module> module;
};

// Asks for the class through all three generations of the factory interface, which have to agree,
// and then checks what the factory refuses.
TEST_F(Vst3Plugin, FactoryOffersOneInstrumentClassWithItsFixedId)
{
    IPluginFactory* factory = module->factory;
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "velumra");
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo plain{};
    ASSERT_EQ(factory->getClassInfo(0, &plain), kResultOk);
    EXPECT_STREQ(plain.category, "Audio Module Class");
    EXPECT_STREQ(plain.name, "kv-9");
    // Projects keep the class ID: it is this one, for ever. On Linux its bytes are the four
    // words big-end first; on Windows the first eight are in the GUID's order.
#if defined(_WIN32)
    const unsigned char expected[16] = {0x29, 0xDD, 0x6A, 0xFA, 0x5B, 0xBF, 0x99, 0x6B,
                                        0x3F, 0x2A, 0x37, 0xB4, 0xC2, 0x10, 0x96, 0x13};
#else
    const unsigned char expected[16] = {0xFA, 0x6A, 0xDD, 0x29, 0xBF, 0x5B, 0x6B, 0x99,
                                        0x3F, 0x2A, 0x37, 0xB4, 0xC2, 0x10, 0x96, 0x13};
#endif
    // A class ID is 16 raw bytes that may contain zeros, so it is compared with memcmp and not as
    // a string.
    EXPECT_EQ(std::memcmp(plain.cid, expected, 16), 0);

    auto* factory2 = query<IPluginFactory2>(factory, iid::IPluginFactory2);
    ASSERT_NE(factory2, nullptr);
    PClassInfo2 info2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_STREQ(info2.subCategories, "Instrument|Sampler");
    EXPECT_EQ(std::memcmp(info2.cid, expected, 16), 0);
    // query() hands over a reference of its own, which has to go back before the fixture releases
    // the factory and unloads the module.
    factory2->release();

    auto* factory3 = query<IPluginFactory3>(factory, iid::IPluginFactory3);
    ASSERT_NE(factory3, nullptr);
    PClassInfoW infoW{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::u16string(infoW.name), u"kv-9");
    EXPECT_EQ(factory3->getClassInfoUnicode(1, &infoW), kInvalidArgument);
    factory3->release();

    // Another class ID, an index past the end and null arguments are refused.
    EXPECT_NE(factory->getClassInfo(1, &plain), kResultOk);
    TUID other = {};
    TUID component;
    iid::IComponent.toBytes(component);
    // Starts as a pointer that is not null, so that the null found after the refusal must have
    // been written by the factory.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_NE(factory->createInstance(other, component, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(factory->createInstance(nullptr, component, &obj), kResultOk);
    EXPECT_NE(factory->getFactoryInfo(nullptr), kResultOk);
}

// Hosts find out what a plug-in can do by asking, so a wrong yes is as harmful as a wrong no; both
// are checked.
TEST_F(Vst3Plugin, InstanceAnswersForItsInterfacesAndNoOthers)
{
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    EXPECT_NE(plugin.mapping, nullptr);
    EXPECT_NE(plugin.units, nullptr);
    // Interfaces it does not have: the answer is no and the pointer null.
    for (const Uid& unknown : {iid::IPluginFactory, iid::IBStream, iid::IPlugView,
                               iid::IComponentHandler, Uid{1, 2, 3, 4}}) {
        TUID bytes;
        unknown.toBytes(bytes);
        // Not null to begin with, so the check below proves that a refused query clears it.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(plugin.component->queryInterface(bytes, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
    EXPECT_EQ(plugin.component->queryInterface(nullptr, nullptr), kInvalidArgument);
    // The controller is the component itself.
    TUID controllerId;
    // kResultFalse tells the host that there is no separate controller class, so it has to query
    // the component as Vst3Instance does.
    EXPECT_EQ(plugin.component->getControllerClassId(controllerId), kResultFalse);
}

// Checks the counts in both directions, the details of the two buses, and the refusal of indices
// and arrangements that do not exist.
TEST_F(Vst3Plugin, BusesAreOneEventInputAndOneStereoOutput)
{
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    IComponent* c = plugin.component;
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(c->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_TRUE(bus.flags & BusInfo::kDefaultActive);
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.mediaType, kEvent);
    // The same output variable is used throughout, so for these two calls only the result counts:
    // index 1 is one past the single output, and there is no audio input at all.
    EXPECT_NE(c->getBusInfo(kAudio, kOutput, 1, bus), kResultOk);
    EXPECT_NE(c->getBusInfo(kAudio, kInput, 0, bus), kResultOk);

    SpeakerArrangement stereo = kStereo;
    SpeakerArrangement mono = kSpeakerL;
    // The one arrangement accepted is no input and one stereo output; mono, or an input bus beside
    // it, is refused.
    EXPECT_EQ(plugin.processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultOk);
    EXPECT_NE(plugin.processor->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    EXPECT_NE(plugin.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    SpeakerArrangement got = 0;
    // Asked after the two refusals, so it also shows that they did not change the arrangement.
    ASSERT_EQ(plugin.processor->getBusArrangement(kOutput, 0, got), kResultOk);
    EXPECT_EQ(got, kStereo);

    // 32-bit samples only.
    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_NE(plugin.processor->canProcessSampleSize(kSample64), kResultOk);
    // Asking whether 64-bit works and setting it up anyway are separate calls, and a host may skip
    // the first.
    ProcessSetup wide{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(plugin.processor->setupProcessing(wide), kResultOk);
}

// Walks the list in its three parts: indices 0 to 111 as in the VST 2 plug-in, 112 for the program
// change, and from 113 on the hidden MIDI parameters.
TEST_F(Vst3Plugin, ParametersAreTheVst2OnesWithTheirIdsTextsAndDefaults)
{
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    TestHost vst2(KV9_PLUGIN_PATH);
    ASSERT_NE(vst2.open(), nullptr);
    IEditController* c = plugin.controller;
    ASSERT_EQ(c->getParameterCount(), ids::kParameterCount);

    int named = 0;
    for (int i = 0; i < 112; ++i) {
        SCOPED_TRACE(i);
        ParameterInfo info{};
        ASSERT_EQ(c->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        // Cleared for each index, so an index without a name reads as an empty string.
        char name[64] = {};
        vst2.dispatch(vst::effGetParamName, i, 0, name);
        EXPECT_EQ(toUtf8(info.title), name);
        // The fresh VST 2 instance supplies the expected default. Index i is set only further
        // down, after it has been compared.
        EXPECT_FLOAT_EQ(static_cast<float>(info.defaultNormalizedValue), vst2.getParameter(i));
        EXPECT_FLOAT_EQ(static_cast<float>(c->getParamNormalized(info.id)), vst2.getParameter(i));
        if (name[0] != 0) {
            ++named;
            EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
        }
        // Hosts list as controls what is automatable, and as the plug-in's outputs what is
        // read-only: an index without a parameter is neither, so a host shows nothing of it.
        EXPECT_FALSE(info.flags & ParameterInfo::kIsReadOnly);
        if (name[0] == 0) {
            EXPECT_TRUE(info.flags & ParameterInfo::kIsHidden);
            EXPECT_FALSE(info.flags & ParameterInfo::kCanAutomate);
        }
        // The display of a few values, as the VST 2 plug-in shows them (not the file switch:
        // turned on without a bank it turns itself off again).
        if (i == 19) continue;
        // Both ends and a value between steps: with 24 steps 0.37 is 8.88, so the two plug-ins
        // have to round alike to show the same text.
        for (float v : {0.0f, 0.37f, 1.0f}) {
            vst2.setParameter(i, v);
            char display[64] = {};
            vst2.dispatch(vst::effGetParamDisplay, i, 0, display);
            String128 text{};
            // The text is asked for a given value without setting it, so the VST 3 instance keeps
            // its defaults while the VST 2 one is changed.
            ASSERT_EQ(c->getParamStringByValue(info.id, v, text), kResultOk);
            EXPECT_EQ(toUtf8(text), display) << "value " << v;
        }
    }
    // The other 77 of the 112 indices are the unnamed ones, checked above as hidden and not
    // automatable.
    EXPECT_EQ(named, 35);

    // Step counts: switches 1, stepped values their steps, continuous 0.
    struct StepCase {
        int index;
        int steps;
    };
    // A step count is one less than the number of values: 48 steps are 49 values and 1 step is a
    // switch.
    for (const StepCase& s :
         {StepCase{0, 7}, StepCase{1, 1}, StepCase{19, 1}, StepCase{81, 0}, StepCase{82, 48},
          StepCase{83, 127}, StepCase{86, 2}, StepCase{90, 24}, StepCase{109, 3}, StepCase{110, 1},
          StepCase{111, 4}}) {
        ParameterInfo info{};
        ASSERT_EQ(c->getParameterInfo(s.index, info), kResultOk);
        EXPECT_EQ(info.stepCount, s.steps) << "parameter " << s.index;
    }

    // The program change parameter, then the hidden MIDI parameters.
    ParameterInfo program{};
    ASSERT_EQ(c->getParameterInfo(112, program), kResultOk);
    EXPECT_EQ(program.id, ids::kProgramChange);
    EXPECT_TRUE(program.flags & ParameterInfo::kIsProgramChange);
    // 127 steps are 128 programs, the same number as the program list has.
    EXPECT_EQ(program.stepCount, 127);
    for (int i = 113; i < ids::kParameterCount; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(c->getParameterInfo(i, info), kResultOk);
        EXPECT_TRUE(info.flags & ParameterInfo::kIsHidden);
        EXPECT_FALSE(info.flags & ParameterInfo::kCanAutomate);
    }
    // Before the host sends them anything the MIDI parameters hold a reset part's values, so a
    // host restoring them from a project changes nothing.
    struct MidiCase {
        ParamID id;
        double value;
    };
    // The values of a reset part in MIDI terms: volume 100, pan 64, expression 127, sustain 0 and
    // the bend at its centre, 8192.
    for (const MidiCase& m :
         {MidiCase{ids::kMidiController + 7, 100.0 / 127.0},
          MidiCase{ids::kMidiController + 10, 64.0 / 127.0},
          MidiCase{ids::kMidiController + 11, 1.0}, MidiCase{ids::kMidiController + 64, 0.0},
          MidiCase{ids::kPitchBend, 8192.0 / 16383.0}}) {
        // The tolerance takes up float rounding and is far below one step, which is about 6e-5
        // even for the 14-bit bend.
        EXPECT_NEAR(c->getParamNormalized(m.id), m.value, 1e-7) << "parameter " << m.id;
        ParameterInfo info{};
        // The MIDI parameters follow each other in ID order from index 113, so controller 7 is at
        // 113 + 7 = 120.
        ASSERT_EQ(c->getParameterInfo(static_cast<int32>(113 + m.id - ids::kMidiController), info),
                  kResultOk);
        EXPECT_EQ(info.id, m.id);
        EXPECT_NEAR(info.defaultNormalizedValue, m.value, 1e-7);
    }
    ParameterInfo none{};
    // The count itself is the first index past the end.
    EXPECT_NE(c->getParameterInfo(ids::kParameterCount, none), kResultOk);
    EXPECT_NE(c->getParameterInfo(-1, none), kResultOk);
}

// Two controllers that shared a parameter would overwrite each other's values, so the IDs have to
// differ within a channel; across channels they have to be the same.
TEST_F(Vst3Plugin, MidiMappingNamesADistinctHiddenParameterPerController)
{
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    std::vector<ParamID> seen;
    for (int channel : {0, 9, 15}) {
        // Runs past the 128 MIDI controllers to the two extra numbers VST 3 gives to channel
        // pressure and pitch bend.
        for (int cc = 0; cc <= kPitchBend; ++cc) {
            ParamID id = 0;
            ASSERT_EQ(plugin.mapping->getMidiControllerAssignment(0, static_cast<int16>(channel),
                                                                  static_cast<CtrlNumber>(cc), id),
                      kResultOk);
            // IDs 0 to 111 are the plug-in's own parameters, and no controller may be mapped onto
            // one of them.
            EXPECT_GE(id, 112u);
            // Channel 0 comes first and fills the list, which the other channels are then compared
            // with by controller number.
            if (channel == 0)
                seen.push_back(id);
            else
                EXPECT_EQ(id, seen[static_cast<std::size_t>(cc)]); // every channel plays the part
        }
    }
    // Sorted only after the loop, because until then the position in the list is the controller
    // number.
    std::sort(seen.begin(), seen.end());
    // unique() returns the end when no two neighbours are equal, which in a sorted list means that
    // there are no duplicates.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    ParamID id = 0;
    // Bus 1, controller 130 and channel 16 are each just past the valid range while the other
    // arguments are fine.
    EXPECT_NE(plugin.mapping->getMidiControllerAssignment(1, 0, 7, id), kResultOk);
    EXPECT_NE(plugin.mapping->getMidiControllerAssignment(0, 0, 130, id), kResultOk);
    EXPECT_NE(plugin.mapping->getMidiControllerAssignment(0, 16, 7, id), kResultOk);
}

// Four songs at three block sizes, each rendered by fresh instances on both sides, so no voice or
// controller value carries over from one case to the next.
TEST_F(Vst3Plugin, RendersEqualTheVst2PluginBitForBitAtSeveralBlockSizes)
{
    const std::string bank = sweepBank().writeTemp("vst3-bank.sf2");
    ASSERT_FALSE(bank.empty());
    TestHost vst2(KV9_PLUGIN_PATH);
    ASSERT_NE(vst2.open(), nullptr);
    const std::vector<std::uint8_t> chunk = chunkWithBank(vst2, bank);
    ASSERT_FALSE(chunk.empty());

    for (const Song& song : songs()) {
        // The sizes put events at different places in a block: frame 11025 is offset 0 with 441
        // (25 * 441) and offset 785 with 1024.
        for (int block : {64, 441, 1024}) {
            SCOPED_TRACE(std::string(song.name) + " in blocks of " + std::to_string(block));
            const Stereo reference = renderVst2(chunk, song, block);
            const Stereo test = renderVst3(*module, chunk, song, block);
            // Two silent renders would be equal as well, so the reference has to be heard first.
            ASSERT_GT(peak(reference.left), 0.01) << "the VST 2 render is silent";
            EXPECT_EQ(firstDifference(reference.left, test.left), -1);
            EXPECT_EQ(firstDifference(reference.right, test.right), -1);
        }
    }
}

// A parameter change inside a block takes effect at its offset: one VST 3 block with the
// change at 300 sounds as the VST 2 plug-in does when its host cuts the block there and sets
// the parameter before the first part (the VST 2 plug-in applies at a block's end).
TEST_F(Vst3Plugin, ParameterChangesTakeEffectAtTheirOffsets)
{
    const std::string bank = sweepBank().writeTemp("vst3-bank.sf2");
    ASSERT_FALSE(bank.empty());
    TestHost vst2(KV9_PLUGIN_PATH);
    ASSERT_NE(vst2.open(), nullptr);
    const std::vector<std::uint8_t> chunk = chunkWithBank(vst2, bank);
    constexpr int kFrames = 1024;
    constexpr int kAt = 300;
    constexpr int kVolume = 83;

    vst2.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    vst2.dispatch(vst::effSetBlockSize, 0, kFrames);
    ASSERT_NE(vst2.dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(chunk.size()),
                            const_cast<std::uint8_t*>(chunk.data())),
              0);
    EXPECT_TRUE(vst2.settle());
    vst2.dispatch(vst::effMainsChanged, 0, 1);
    // Room for two blocks: the first starts the note without a change, the second contains the
    // change.
    std::vector<float> left2(2 * kFrames), right2(2 * kFrames);
    vst2.sendEvents({TestHost::midiEvent(0, 0x90, 69, 120)});
    float* first[2] = {left2.data(), right2.data()};
    vst2.processReplacing(first, kFrames);
    // Set before the part of 300 frames, so it takes effect at that part's end, at frame 1024 +
    // 300 = 1324 of the buffer.
    vst2.setParameter(kVolume, 20.0f / 127.0f);
    float* a[2] = {left2.data() + kFrames, right2.data() + kFrames};
    vst2.processReplacing(a, kAt);
    // The remaining 724 frames are the first to sound with the new volume.
    float* b[2] = {left2.data() + kFrames + kAt, right2.data() + kFrames + kAt};
    vst2.processReplacing(b, kFrames - kAt);

    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(chunk), kResultOk);
    ASSERT_TRUE(plugin.start(kRate, kFrames));
    std::vector<float> left3(2 * kFrames), right3(2 * kFrames);
    EventList notes;
    notes.events.push_back(Vst3Instance::noteOn(0, 69, 120));
    ASSERT_EQ(plugin.process(kFrames, left3.data(), right3.data(), &notes), kResultOk);
    ParamChanges changes;
    // The same change as one point at offset 300; the 1024 frames are then rendered in a single
    // call.
    changes.add(kVolume, kAt, 20.0 / 127.0);
    ASSERT_EQ(
        plugin.process(kFrames, left3.data() + kFrames, right3.data() + kFrames, nullptr, &changes),
        kResultOk);
    EXPECT_EQ(firstDifference(left2, left3), -1);
    EXPECT_EQ(firstDifference(right2, right3), -1);
    // A change that arrives through process() has to show in the controller as well.
    EXPECT_FLOAT_EQ(static_cast<float>(plugin.controller->getParamNormalized(kVolume)),
                    20.0f / 127.0f);
}

TEST_F(Vst3Plugin, StateIsTheVst2ChunkByteForByteInBothDirections)
{
    const std::string bank = sweepBank().writeTemp("vst3-bank.sf2");
    ASSERT_FALSE(bank.empty());
    TestHost vst2(KV9_PLUGIN_PATH);
    ASSERT_NE(vst2.open(), nullptr);
    std::vector<std::uint8_t> chunk = chunkWithBank(vst2, bank);
    ASSERT_NE(
        vst2.dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(chunk.size()), chunk.data()),
        0);
    // Values away from the usual ones, so that a field that is lost or swapped on the way changes
    // the bytes.
    vst2.setParameter(83, 0.25f);
    vst2.setParameter(97, 0.75f);
    vst2.setParameter(89, 5.0f / 127.0f);
    vst2.setParameter(87, 8.0f / 127.0f);
    vst2.setParameter(96, 30.0f / 127.0f);
    // Taken after the parameters are set, so the chunk contains them.
    const std::vector<std::uint8_t> fromVst2 = vst2Chunk(vst2);

    // VST 2 chunk into the VST 3 state, and back out unchanged.
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    // Seven bytes a read force the plug-in to keep reading until it has the whole chunk, and to do
    // so again when the controller gets the stream.
    ASSERT_EQ(plugin.setState(fromVst2, 7), kResultOk); // a stream that gives 7 bytes a read
    const std::vector<std::uint8_t> fromVst3 = plugin.getState();
    EXPECT_EQ(fromVst3, fromVst2);
    EXPECT_FLOAT_EQ(static_cast<float>(plugin.controller->getParamNormalized(83)), 0.25f);
    // The program change parameter shows the restored part's program, and the MIDI parameters
    // of the controllers that plug-in parameters send (bank select, cutoff, volume) their
    // values: a host that sends them back on load changes nothing.
    struct Mirror {
        ParamID id;
        float value;
    };
    // These follow parameters 89, 87, 96 and 83 set above. The volume of 0.25 would be 31.75 in
    // MIDI steps, so it also shows that the mirrored value is not rounded to a step.
    for (const Mirror& m : {Mirror{ids::kProgramChange, 5.0f / 127.0f},
                            Mirror{ids::kMidiController + 0, 8.0f / 127.0f},
                            Mirror{ids::kMidiController + 74, 30.0f / 127.0f},
                            Mirror{ids::kMidiController + 7, 0.25f}})
        EXPECT_FLOAT_EQ(static_cast<float>(plugin.controller->getParamNormalized(m.id)), m.value)
            << "parameter " << m.id;

    // And the VST 3 state into a fresh VST 2 instance gives the same bytes again.
    TestHost other(KV9_PLUGIN_PATH);
    ASSERT_NE(other.open(), nullptr);
    std::vector<std::uint8_t> copy = fromVst3;
    ASSERT_NE(
        other.dispatch(vst::effSetChunk, 0, static_cast<vst::intptr>(copy.size()), copy.data()), 0);
    // Passing the bytes on is not enough: the VST 2 instance has to write the same chunk again
    // from what it understood.
    EXPECT_EQ(vst2Chunk(other), fromVst3);

    // A second instance takes the first one's state as it stands.
    Vst3Instance second(*module, ids::kInstrumentClass);
    ASSERT_EQ(second.setState(fromVst3), kResultOk);
    // Asked at once after setState, with nothing processed in between.
    EXPECT_EQ(second.getState(), fromVst3);
}

// Feeds in chunks that are wrong in different ways and checks after each one that not a byte of
// the instance's own state has changed.
TEST_F(Vst3Plugin, DamagedStateIsRefusedAndTheInstanceKeepsItsOwn)
{
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    // Moves a parameter first, so that falling back to defaults on a refusal would not pass for
    // keeping the state.
    plugin.controller->setParamNormalized(83, 0.5);
    const std::vector<std::uint8_t> before = plugin.getState();
    ASSERT_FALSE(before.empty());

    std::vector<std::uint8_t> wrongVersion = before;
    // Flipping bits always gives another value, whatever the first byte holds.
    wrongVersion[0] ^= 0x7F;
    std::vector<std::uint8_t> tooLong = before;
    tooLong.push_back(0);
    std::vector<std::uint8_t> huge(1 << 20, 0xAB);
    // In order: empty, far too short, cut off after 100 bytes, a changed first byte, one byte too
    // many, and a megabyte of filler. The trace below gives the index.
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {},           {1, 2, 3}, std::vector<std::uint8_t>(before.begin(), before.begin() + 100),
        wrongVersion, tooLong,   huge,
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(plugin.setState(damaged[i]), kResultOk);
        EXPECT_EQ(plugin.getState(), before);
    }
    // Calls the component directly, because Vst3Instance always passes a stream.
    EXPECT_NE(plugin.component->setState(nullptr), kResultOk);
    EXPECT_NE(plugin.component->getState(nullptr), kResultOk);
}

// Follows the names through three loads: a first bank, the same bank again and one with another
// name. The handler counts the announcements.
TEST_F(Vst3Plugin, ProgramListNamesTheBanksPresetsAndIsAnnouncedWhenTheBankChanges)
{
    const std::string first = sweepBank("Lead").writeTemp("vst3-first.sf2");
    const std::string second = sweepBank("Organ").writeTemp("vst3-second.sf2");
    ASSERT_FALSE(first.empty() || second.empty());
    TestHost vst2(KV9_PLUGIN_PATH);
    ASSERT_NE(vst2.open(), nullptr);

    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    IUnitInfo* units = plugin.units;
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    // The root unit has to point at the list, as this is how a host gets from the unit to its
    // program names.
    EXPECT_EQ(unit.programListId, list.id);
    EXPECT_EQ(list.programCount, 128);
    String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
    EXPECT_EQ(toUtf8(name), "0: -----"); // no bank yet
    // Program 128 is one past the end, and the ID after the list's own belongs to no list.
    EXPECT_NE(units->getProgramName(list.id, 128, name), kResultOk);
    EXPECT_NE(units->getProgramName(list.id + 1, 0, name), kResultOk);

    ASSERT_EQ(plugin.setState(chunkWithBank(vst2, first)), kResultOk);
    // One announcement, although setState() gives the chunk to the component and then to the
    // controller.
    EXPECT_EQ(plugin.handler.count(HandlerCall::kProgramListChange), 1);
    ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
    EXPECT_EQ(toUtf8(name), "0: Lead");
    ASSERT_EQ(units->getProgramName(list.id, 5, name), kResultOk);
    EXPECT_EQ(toUtf8(name), "5: Second");
    // The program change parameter has to show the same text as the list: 5/127 is step 5 of 127.
    ASSERT_EQ(plugin.controller->getParamStringByValue(ids::kProgramChange, 5.0 / 127.0, name),
              kResultOk);
    EXPECT_EQ(toUtf8(name), "5: Second");

    // The same bank again changes no name: nothing to announce.
    ASSERT_EQ(plugin.setState(chunkWithBank(vst2, first)), kResultOk);
    // The count is a running total, so an unchanged 1 means that the second load announced
    // nothing.
    EXPECT_EQ(plugin.handler.count(HandlerCall::kProgramListChange), 1);
    // This bank differs from the first in the name of program 0, which is enough for an
    // announcement.
    ASSERT_EQ(plugin.setState(chunkWithBank(vst2, second)), kResultOk);
    EXPECT_EQ(plugin.handler.count(HandlerCall::kProgramListChange), 2);
    ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
    EXPECT_EQ(toUtf8(name), "0: Organ");
}

TEST_F(Vst3Plugin, HostsThatCallOutOfOrderGetSilenceOrARefusalNeverACrash)
{
    // Filled with 1.0, so that the silence found below must have been written by the plug-in.
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    {
        // Process before setup and activation: silence.
        Vst3Instance plugin(*module, ids::kInstrumentClass);
        ASSERT_TRUE(plugin.ok());
        EventList notes;
        notes.events.push_back(Vst3Instance::noteOn(0, 60, 100));
        // The result is left open; what counts is that the buffers are silent.
        plugin.process(512, left.data(), right.data(), &notes);
        EXPECT_EQ(peak(left), 0.0);
        EXPECT_EQ(peak(right), 0.0);
        // Activation without setupProcessing runs at the default rate.
        EXPECT_EQ(plugin.component->setActive(1), kResultOk);
        EXPECT_EQ(plugin.process(512, left.data(), right.data(), &notes), kResultOk);
        // 64-bit processing refused.
        ProcessData wide{};
        wide.symbolicSampleSize = kSample64;
        wide.numSamples = 64;
        EXPECT_NE(plugin.processor->process(wide), kResultOk);
        // No buffers, a parameter flush of no samples, offsets far outside the block.
        ProcessData empty{};
        // No output buses are given although 256 frames are asked for, so the plug-in has nowhere
        // to write.
        empty.numSamples = 256;
        EXPECT_EQ(plugin.processor->process(empty), kResultOk);
        ParamChanges flush;
        flush.add(83, 0, 0.3);
        // Hosts send changes without audio this way, so a block of 0 frames with null buffers has
        // to be accepted.
        EXPECT_EQ(plugin.process(0, nullptr, nullptr, nullptr, &flush), kResultOk);
        EventList wild;
        // Each entry breaks a rule: an offset before the block, one far behind it, a pitch and a
        // channel beyond MIDI's range.
        wild.events.push_back(Vst3Instance::noteOn(-50, 60, 100));
        wild.events.push_back(Vst3Instance::noteOn(100000, 300, 100, 40));
        ParamChanges far;
        // Likewise for changes: an offset far past the block, an ID that does not exist, and a
        // negative offset with a value above 1.
        far.add(83, 999999, 0.4);
        far.add(100000, 10, 0.4);
        far.add(ids::kPitchBend, -7, 2.0);
        EXPECT_EQ(plugin.process(512, left.data(), right.data(), &wild, &far), kResultOk);
        // A change placed after the block's end is not lost: the parameter has its value when the
        // call returns.
        EXPECT_FLOAT_EQ(static_cast<float>(plugin.controller->getParamNormalized(83)), 0.4f);
        // Activated twice, then deactivated twice.
        EXPECT_EQ(plugin.component->setActive(1), kResultOk);
        EXPECT_EQ(plugin.component->setActive(0), kResultOk);
        EXPECT_EQ(plugin.component->setActive(0), kResultOk);
        EXPECT_EQ(plugin.controller->createView("something else"), nullptr);
        EXPECT_EQ(plugin.controller->createView(nullptr), nullptr);
    }
    {
        // Initialized as component and as controller: the first terminate leaves the other
        // side working; after the second (and a third, out of turn) every call is refused.
        Vst3Instance plugin(*module, ids::kInstrumentClass);
        ASSERT_TRUE(plugin.ok());
        // Vst3Instance initialized both sides, so this takes back one of two initializations and
        // the component has to go on working.
        EXPECT_EQ(plugin.controller->terminate(), kResultOk);
        EXPECT_FALSE(plugin.getState().empty());
        EXPECT_EQ(plugin.component->setActive(1), kResultOk);
        EXPECT_EQ(plugin.component->setActive(0), kResultOk);
        EXPECT_EQ(plugin.component->terminate(), kResultOk);
        EXPECT_EQ(plugin.component->terminate(), kResultOk);
        EXPECT_NE(plugin.component->setActive(1), kResultOk);
        EXPECT_NE(plugin.process(64, left.data(), right.data()), kResultOk);
        // Vst3Instance::getState() turns the component's refusal into an empty vector. The
        // destructor afterwards deactivates and terminates once more, which has to be harmless
        // too.
        EXPECT_TRUE(plugin.getState().empty());
        EXPECT_EQ(plugin.controller->createView("editor"), nullptr);
    }
}

// The host's GUI thread reads values, texts, names and the state while its audio thread plays
// and automates: every answer stays whole (the thread sanitizer build checks the sharing).
TEST_F(Vst3Plugin, TheControllerSideReadsWhileTheAudioThreadPlays)
{
    const std::string bank = sweepBank().writeTemp("vst3-threads.sf2");
    TestHost vst2(KV9_PLUGIN_PATH);
    ASSERT_NE(vst2.open(), nullptr);
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(chunkWithBank(vst2, bank)), kResultOk);
    // Measured before the audio thread starts; the state keeps this size whatever the parameters'
    // values are.
    const std::size_t stateSize = plugin.getState().size();
    ASSERT_TRUE(plugin.start(kRate, 128));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        // 400 blocks of 128 frames are a little over a second of sound, rendered as fast as the
        // thread can.
        for (int b = 0; b < 400; ++b) {
            EventList events;
            ParamChanges changes;
            events.events.push_back(Vst3Instance::noteOn(b % 128, 60 + b % 12, 100));
            // Ends the note begun six blocks earlier: block 6 gives (6 + 6) % 12 = 0, pitch 60,
            // which block 0 started. So only a few notes are held at a time.
            events.events.push_back(Vst3Instance::noteOff(127, 60 + (b + 6) % 12));
            // Offset and value both move with b, so the volume sweeps from 0 to 1 while the other
            // thread reads it.
            changes.add(83, b % 128, (b % 128) / 127.0);
            changes.add(ids::kMidiController + 74, 3, (b % 128) / 127.0);
            plugin.process(128, left.data(), right.data(), &events, &changes);
        }
        done = true;
    });
    int reads = 0;
    // Reads for as long as the audio thread plays, so the two overlap on every pass but perhaps
    // the last.
    while (!done) {
        const double volume = plugin.controller->getParamNormalized(83);
        // A value read while half written could fall outside the range.
        EXPECT_TRUE(volume >= 0.0 && volume <= 1.0);
        String128 text{};
        EXPECT_EQ(plugin.controller->getParamStringByValue(83, volume, text), kResultOk);
        EXPECT_EQ(plugin.units->getProgramName(ids::kProgramList, reads % 128, text), kResultOk);
        EXPECT_EQ(plugin.getState().size(), stateSize);
        ++reads;
    }
    // Joined before stop(), so that processing is not switched off under a running process() call.
    audio.join();
    plugin.stop();
    // With no read at all the threads never overlapped and the checks above proved nothing.
    EXPECT_GT(reads, 0);
}

// The audio thread's calls allocate nothing: notes, controllers, bend and a program change
// through the MIDI mapping, and parameter changes inside blocks. Only the sanitizer build sees
// the module's allocations (elsewhere the module carries its own C++ runtime, whose operator new
// no counter of the test program can replace); make test runs that build.
TEST_F(Vst3Plugin, ProcessingAllocatesNothing)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counted in the AddressSanitizer build only";
#else
    const std::string bank = sweepBank().writeTemp("vst3-realtime.sf2");
    TestHost vst2(KV9_PLUGIN_PATH);
    ASSERT_NE(vst2.open(), nullptr);
    Vst3Instance plugin(*module, ids::kInstrumentClass);
    ASSERT_TRUE(plugin.ok());
    ASSERT_EQ(plugin.setState(chunkWithBank(vst2, bank)), kResultOk);
    ASSERT_TRUE(plugin.start(kRate, 256));
    std::vector<float> left(256), right(256);
    // The lists of every block, made before counting.
    std::vector<EventList> events(8);
    // Filling a vector allocates, so all eight blocks' lists are built up here and the counted
    // loop merely passes them on.
    std::vector<ParamChanges> changes(8);
    for (int b = 0; b < 8; ++b) {
        events[b].events.push_back(Vst3Instance::noteOn(10 * b, 60 + b, 100));
        events[b].events.push_back(Vst3Instance::noteOff(200, 60 + b - 1));
        changes[b].add(ids::kMidiController + 7, 5, (100 - b) / 127.0);
        // Moves the bend a little further in each block, from the centre 8192 up to 8892, so every
        // block brings a real change.
        changes[b].add(ids::kPitchBend, 50, (8192 + 100 * b) / 16383.0);
        changes[b].add(83, 128, (90 + b) / 127.0);
        changes[b].add(97, 0, (50 + b) / 127.0);
        // Even blocks choose program 0 and odd ones 5, so each block switches between the bank's
        // two presets.
        changes[b].add(ids::kProgramChange, 0, (b % 2 ? 5 : 0) / 127.0);
    }
    // Block 0 runs before the counter exists, so whatever a first call sets up is not counted.
    ASSERT_EQ(plugin.process(256, left.data(), right.data(), &events[0], &changes[0]), kResultOk);
    kv9::test::AllocationCounter counter;
    for (int b = 1; b < 8; ++b)
        ASSERT_EQ(plugin.process(256, left.data(), right.data(), &events[b], &changes[b]),
                  kResultOk);
    EXPECT_EQ(counter.allocations(), 0);
    // `left` holds the last block; sound in it shows that the count comes from real rendering and
    // not from an idle plug-in.
    EXPECT_GT(peak(left), 0.0);
#endif
}

} // namespace

#endif
