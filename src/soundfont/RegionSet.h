// The regions of one channel's selected preset: a fixed array of kMaxRegionsPerChannel
// records allocated once, overwritten in place by each load. A program change allocates
// nothing.
//
// The regions point into the bank's block: the bank must stay loaded while the set holds a
// count above 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Capacities.h"
#include "soundfont/Region.h"

namespace kv9 {

class SoundFontFile;

class RegionSet {
public:
    // Empty: count 0, name "-", bank, bank LSB and program 255, output rate kDefaultSampleRate.
    RegionSet();
    RegionSet(const RegionSet&) = delete;
    RegionSet& operator=(const RegionSet&) = delete;
    virtual ~RegionSet();

    // Allocates the records (once; later calls keep them). Result::ok, or
    // Result::outOfMemory when allocation fails.
    // Thread: host (construction of the voice manager).
    virtual int allocateRegions();

    // Resolves the preset into the records. 0; on any failure (no file, no bank, no preset,
    // records not allocated) Result::presetNotFound and an empty set named "-". Thread: audio
    // (program change) or host while audio is stopped.
    int load(SoundFontFile* file, int bank, int bankLsb, int program, int drum);
    // load, and when the process-wide preset fallback is on, retries a failed load with
    // (bank, 0, program), then (0, 0, program), then (0, 0, 0), drum flag unchanged. The
    // result is that of the last load. Thread: as load.
    int loadWithFallback(SoundFontFile* file, int bank, int bankLsb, int program, int drum);
    // Stores a new output rate and rebuilds a loaded preset for it; the same rate again does
    // nothing. 0. Thread: audio or host while audio is stopped (rate changes).
    int setOutputRate(float rate);
    // Forgets the preset (count 0, name "-"), e.g. before the bank is released. Thread: as
    // load.
    void clear();

    // The record for i below the capacity (null before allocateRegions), else null.
    Region* region(int i)
    {
        return (i >= 0 && i < kMaxRegionsPerSet && records_) ? &records_[i] : nullptr;
    }
    const Region* region(int i) const
    {
        return (i >= 0 && i < kMaxRegionsPerSet && records_) ? &records_[i] : nullptr;
    }
    int count() const { return count_; }
    int capacity() const { return capacity_; }
    const char* name() const { return name_; }
    SoundFontFile* file() const { return file_; }
    int bank() const { return bank_; }
    int bankLsb() const { return bankLsb_; }
    int program() const { return program_; }
    int drum() const { return drum_; }
    float outputRate() const { return outputRate_; }

    // The process-wide preset-fallback switch (on at start-up; the plug-in turns it off).
    // Thread: any.
    static void setPresetFallback(bool on) { fallback_.store(on, std::memory_order_relaxed); }
    static bool presetFallback() { return fallback_.load(std::memory_order_relaxed); }

private:
    void empty();

    char name_[kPresetNameLength];
    std::uint16_t count_ = 0;
    std::uint16_t capacity_ = kMaxRegionsPerSet;
    std::unique_ptr<Region[]> records_;
    SoundFontFile* file_ = nullptr; // not owned
    std::uint8_t bank_ = 255;
    std::uint8_t bankLsb_ = 255;
    std::uint8_t program_ = 255;
    std::int32_t drum_ = 0;
    float outputRate_ = kDefaultSampleRate;

    static std::atomic<bool> fallback_;
};

} // namespace kv9
