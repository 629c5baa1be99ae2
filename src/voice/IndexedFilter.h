// IndexedFilter: the voice's lowpass, addressed by a 0..127 cutoff index (10 Hz at 0, about 102
// cents per step) and a 0..127 resonance index, both mapped through tables so that a controller
// or a per-sample control stream moves them without a transcendental call.
//
// A filter's cutoffTable is built from its limits for the rate it was given and looked up again
// only when the rate changes. The tables are immutable and process-wide, one for each rate and
// pair of limits: the first filter to need one builds it (host thread), every other filter at
// that rate and with those limits points at the same table, so filters of instances at different
// rates never share one. The damping table is rate-independent and shared (SharedTables).
#pragma once

#include "Capacities.h"
#include "voice/StateVariableFilter.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kv9 {

class IndexedFilter : public StateVariableFilter {
public:
    // Builds the shared tables on first use. Host thread (voice construction).
    IndexedFilter();

    // Detaches the control stream, then clears the state and re-applies rate and indexes.
    // Audio thread (note start) or host thread.
    int reset() override;
    // Stores the rate, rebuilds cutoffTable when the rate differs from the one it was built for,
    // then re-applies the cutoff and resonance indexes. Result 0. Host thread, audio stopped.
    int setSampleRate(float rate) override;
    // The lowpass of input 0 added into / stored in output 0, following the control stream
    // when one is attached. Audio thread.
    void process(float* const* inputs, float* const* outputs, int n) override;
    void processReplacing(float* const* inputs, float* const* outputs, int n) override;
    // In place on buffer 0: buffer + lowpass, or lowpass. Audio thread.
    void processInPlace(float* const* buffers, int n) override;
    void processInPlaceReplacing(float* const* buffers, int n) override;

    // Sets the cutoff index (clamped to 0..127) and f from cutoffTable; nothing when the index
    // equals the current one. Audio thread.
    void setCutoffIndex(int index);
    // Sets the resonance index (clamped to 0..127), the damping from the damping table and the
    // input gain from the resonance gain table (a resonant filter passes its band below unity).
    // Audio thread.
    void setResonanceIndex(int index);
    // Attaches a stream of cutoff indexes, one per sample of the next process calls, or
    // detaches it (nullptr). The stream must hold as many values as each call processes.
    // Audio thread.
    void setControl(const int16_t* stream) { control = stream; }

    // One sample of a control stream: a requested index that differs from index moves index
    // (clamped) and fc (from table); a repeated one leaves both alone. Both sides are computed
    // and merged under a mask, so an irregular stream costs no mispredicted branch, and the
    // selection stays off the filter's feedback path.
    static inline void follow(int32_t requested, int32_t& index, float& fc, const float* table)
    {
        const int32_t clamped = std::clamp(requested, 0, kMaxIndex);
        const uint32_t moved = 0u - static_cast<uint32_t>(requested != index);
        index = static_cast<int32_t>((static_cast<uint32_t>(clamped) & moved) |
                                     (static_cast<uint32_t>(index) & ~moved));
        fc = std::bit_cast<float>((std::bit_cast<uint32_t>(table[clamped]) & moved) |
                                  (std::bit_cast<uint32_t>(fc) & ~moved));
    }

    int32_t cutoffIndex = kMaxIndex; // -1: not applied by setSampleRate
    int32_t resonanceIndex = 0;      // -1: not applied by setSampleRate
    const int16_t* control = nullptr;
    // Zeros until the first rate; then the process-wide table of the filter's rate and limits.
    // Read-only for every thread; setSampleRate (host thread, audio stopped) moves the pointer.
    static constexpr float kNoCutoffTable[kIndexEntries] = {};
    const float* cutoffTable = kNoCutoffTable;
    float cutoffTableRate = 0.0f; // rate cutoffTable was built for; 0 before the first build

private:
    template <bool Accumulate> void run(const float* in, float* out, int n);

    const float* dampingTable;
    const float* resonanceGainTable;
};

} // namespace kv9
