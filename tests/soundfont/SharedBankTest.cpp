// One bank in memory for every file object of the process that opens the same file: shared
// while anyone holds it, freed with its last user, loaded anew when the file changed, never
// shared after a failed load; and every preset resolved once per bank and rate, giving the
// regions a resolution from the bank's zones gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FileSlotFakes.h"
#include "SoundFontBuilder.h"
#include "soundfont/RegionSet.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontBank.h"
#include "soundfont/SoundFontFile.h"

namespace kv9 {
namespace {

using namespace kv9::test;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A bank of `presets` presets (programs 0, 1, ...), each a sine instrument.
std::vector<std::uint8_t> bankOf(int presets, const char* name = "Shared")
{
    SoundFontBuilder b;
    b.bankName(name);
    const int s = b.addSample({.data = sine(440, 44100, 400)});
    const int i = b.addInstrument({.zones = {{.sample = s}}});
    for (int p = 0; p < presets; ++p)
        b.addPreset({.program = static_cast<std::uint16_t>(p), .zones = {{.instrument = i}}});
    return b.build();
}

// Reads every byte of the file object's image: a freed image fails under AddressSanitizer.
long checksum(const SoundFontFile& f)
{
    long sum = 0;
    for (std::int32_t k = 0; k < f.size(); ++k)
        sum += f.data()[k];
    return sum;
}

TEST(SharedBank, OneImageForEveryOpenOfTheSameFileFreedWithTheLastUser)
{
    TempFolder folder;
    const fs::path path = folder.path("shared.sf2");
    writeFile(path, bankOf(3));
    fs::create_directory(folder.path("sub"));
    fs::create_symlink(path, folder.path("link.sf2"));
    const int before = SoundFontBank::liveCount();

    // The same file by three names: its own, through a folder and "..", through a link.
    const std::string names[] = {path.string(), folder.path("sub/../shared.sf2"),
                                 folder.path("link.sf2")};
    auto first = std::make_unique<SoundFontFile>();
    ASSERT_EQ(first->open(names[0].c_str()), Result::ok);
    const long sum = checksum(*first);
    std::vector<std::unique_ptr<SoundFontFile>> others;
    for (const std::string& name : {names[1], names[2]}) {
        others.push_back(std::make_unique<SoundFontFile>());
        ASSERT_EQ(others.back()->open(name.c_str()), Result::ok) << name;
        EXPECT_EQ(others.back()->data(), first->data()) << name << " shares the image";
        EXPECT_EQ(others.back()->resolvedPresets(), first->resolvedPresets())
            << "and the presets resolved at the same rate";
    }
    EXPECT_EQ(SoundFontBank::liveCount(), before + 1);

    // Letting go in any order: the others keep reading the whole image.
    first->close();
    EXPECT_EQ(checksum(*others[0]), sum);
    EXPECT_EQ(others[0]->findPreset(0, 0, 2, 0, nullptr), Result::ok);
    first.reset();
    others[0].reset();
    EXPECT_EQ(checksum(*others[1]), sum);
    EXPECT_EQ(SoundFontBank::liveCount(), before + 1);
    others[1]->close();
    EXPECT_EQ(SoundFontBank::liveCount(), before) << "freed with its last user";
    others.clear();
    EXPECT_EQ(SoundFontBank::liveCount(), before) << "and only once";

    // Nobody holds it any more: the next open reads the file again.
    SoundFontFile again;
    ASSERT_EQ(again.open(names[0].c_str()), Result::ok);
    EXPECT_EQ(checksum(again), sum);
    EXPECT_EQ(SoundFontBank::liveCount(), before + 1);
}

TEST(SharedBank, AFileChangedOnDiskIsANewBank)
{
    struct Case {
        const char* what;
        int presetsAfter;
        bool newTime;
    } cases[] = {
        {"rewritten with another size", 5, false},
        {"rewritten with the same size and a new modification time", 3, true},
        // As a copy that keeps times leaves it (cp -p, tar, rsync -t).
        {"rewritten with the same size and its modification time restored", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path path = fs::path(folder.path("changing.sf2"));
        writeFile(path, bankOf(3, "Before"));
        SoundFontFile old;
        ASSERT_EQ(old.open(path.string().c_str()), Result::ok);
        const long oldSum = checksum(old);

        const fs::file_time_type stamp = fs::last_write_time(path);
        writeFile(path, bankOf(c.presetsAfter, "Afterw")); // same length as "Before"
        fs::last_write_time(path, c.newTime ? stamp + std::chrono::seconds(2) : stamp);
        ASSERT_EQ(fs::file_size(path) == static_cast<std::uintmax_t>(old.size()),
                  c.presetsAfter == 3);

        SoundFontFile fresh;
        ASSERT_EQ(fresh.open(path.string().c_str()), Result::ok);
        EXPECT_NE(fresh.data(), old.data());
        EXPECT_STREQ(fresh.bankName(), "Afterw");
        EXPECT_EQ(fresh.presetCount(), c.presetsAfter);
        // The object that opened the old file keeps playing the old bank.
        EXPECT_STREQ(old.bankName(), "Before");
        EXPECT_EQ(checksum(old), oldSum);
    }
}

// A hard link is the same file under another name: one bank for both. A copy is another file: a
// bank of its own.
TEST(SharedBank, HardLinksShareOneBankAndCopiesDoNot)
{
    TempFolder folder;
    const fs::path path = folder.path("linked.sf2");
    writeFile(path, bankOf(2));
    fs::create_hard_link(path, folder.path("hard-link.sf2"));
    fs::copy_file(path, folder.path("copy.sf2"), fs::copy_options::none);
    const int before = SoundFontBank::liveCount();

    SoundFontFile first;
    ASSERT_EQ(first.open(path.string().c_str()), Result::ok);
    SoundFontFile linked;
    ASSERT_EQ(linked.open(folder.path("hard-link.sf2").c_str()), Result::ok);
    EXPECT_EQ(linked.data(), first.data());
    EXPECT_EQ(SoundFontBank::liveCount(), before + 1);

    SoundFontFile copied;
    ASSERT_EQ(copied.open(folder.path("copy.sf2").c_str()), Result::ok);
    EXPECT_NE(copied.data(), first.data());
    EXPECT_EQ(SoundFontBank::liveCount(), before + 2);
}

TEST(SharedBank, AFailedLoadIsNeverShared)
{
    TempFolder folder;
    const fs::path path = fs::path(folder.path("broken.sf2"));
    std::vector<std::uint8_t> bank = bankOf(2);
    writeFile(path, std::vector<std::uint8_t>(bank.begin(), bank.end() - 40)); // last chunk cut
    const int before = SoundFontBank::liveCount();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SoundFontFile f;
        EXPECT_EQ(f.open(path.string().c_str()), Result::chunkOverrun);
        EXPECT_EQ(f.data(), nullptr);
        EXPECT_EQ(SoundFontBank::liveCount(), before);
    }
    // Mended on disk (new size): it loads.
    writeFile(path, bank);
    SoundFontFile f;
    EXPECT_EQ(f.open(path.string().c_str()), Result::ok);
    EXPECT_EQ(f.presetCount(), 2);
}

// Two instances on two threads load and drop the same file over and over (run under
// ThreadSanitizer): every open finds a whole bank, and the last one to let go frees it.
TEST(SharedBank, TwoThreadsLoadAndDropTheSameFile)
{
    TempFolder folder;
    const fs::path path = fs::path(folder.path("raced.sf2"));
    writeFile(path, bankOf(4));
    const std::string name = path.string();
    const int before = SoundFontBank::liveCount();
    long expected = 0;
    {
        SoundFontFile probe;
        ASSERT_EQ(probe.open(name.c_str()), Result::ok);
        expected = checksum(probe);
    }
    auto worker = [&](int* failures) {
        for (int k = 0; k < 200; ++k) {
            auto f = std::make_unique<SoundFontFile>();
            if (f->open(name.c_str()) != Result::ok || checksum(*f) != expected ||
                f->findPreset(0, 0, 3, 0, nullptr) != Result::ok)
                ++*failures;
            if (k % 2) f->close(); // dropped by close or by destruction
        }
    };
    int failures[2] = {};
    std::thread a(worker, &failures[0]);
    std::thread b(worker, &failures[1]);
    a.join();
    b.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    EXPECT_EQ(SoundFontBank::liveCount(), before);
}

// Every field of a region, for comparing regions built two ways.
auto fieldsOf(const Region& r)
{
    return std::make_tuple(
        r.sampleStart, r.sampleEnd, r.loopStart, r.loopEnd, r.sampleLink, r.sampleType,
        r.bitsPerSample, r.sampleModes, r.modLfoDelay, r.modLfoQuarterPeriod, r.modLfoToPitch,
        r.modLfoToVolume, r.modLfoToCutoff, r.vibLfoDelay, r.vibLfoRate, r.vibLfoDepth,
        r.modEnvDelay, r.modEnvAttack, r.modEnvHold, r.modEnvDecay, r.modEnvSustain,
        r.modEnvRelease, r.modEnvHoldKeySlope, r.modEnvDecayKeySlope, r.modEnvToPitch,
        r.modEnvToCutoff, r.volEnvDelay, r.volEnvAttack, r.volEnvHold, r.volEnvDecay,
        r.volEnvSustain, r.volEnvRelease, r.volEnvHoldKeySlope, r.volEnvDecayKeySlope, r.tuning,
        r.attenuation, r.panLeft, r.panRight, r.filterEnabled, r.filterCutoff, r.filterQ,
        r.velocityToCutoff, r.keyToCutoff, r.keyLo, r.keyHi, r.velLo, r.velHi, r.keynum, r.velocity,
        r.scaleTuning, r.exclusiveClass, r.rootKey);
}

// A program change copies the regions resolved when the bank was loaded (or when the rate
// changed); they are exactly those the bank's zones give at that rate, for every preset of a
// real General MIDI bank.
TEST(SharedBank, PresetsResolvedAtLoadMatchAResolutionFromTheZones)
{
    const char* env = std::getenv("KV9_TEST_BANK");
    if (!env || !fs::exists(env)) GTEST_SKIP() << "KV9_TEST_BANK is not set";
    SoundFontFile file;
    ASSERT_EQ(file.open(env), Result::ok);
    RegionSet set;
    ASSERT_EQ(set.allocateRegions(), 0);
    std::vector<Region> direct(kMaxRegionsPerSet);
    const SoundFontParser& parser = *file.parser();
    int checked = 0;
    for (float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        file.setOutputRate(rate);
        set.setOutputRate(rate);
        ASSERT_NE(file.resolvedPresets(), nullptr);
        ASSERT_EQ(file.resolvedPresets()->outputRate, rate);
        for (int drum = 0; drum < 2; ++drum)
            for (int program = 0; program < 128; ++program) {
                int count = -1;
                const int expected = parser.buildRegions(0, 0, program, drum, rate, direct.data(),
                                                         &count, kMaxRegionsPerSet, nullptr);
                ASSERT_EQ(set.load(&file, 0, 0, program, drum),
                          expected == 0 ? 0 : Result::presetNotFound);
                if (expected != 0) continue;
                ASSERT_EQ(set.count(), count);
                for (int k = 0; k < count; ++k)
                    ASSERT_EQ(fieldsOf(*set.region(k)), fieldsOf(direct[k]))
                        << "program " << program << " drum " << drum << " region " << k;
                ++checked;
            }
    }
    EXPECT_GT(checked, 200);
}

} // namespace
} // namespace kv9
