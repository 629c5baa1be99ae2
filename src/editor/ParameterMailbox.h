// The hand-over of parameter changes from any thread to the editor's thread. A change is one
// atomic store of the value and one atomic OR of its bit into a dirty mask: the audio thread
// never waits, allocates or draws. The editor's thread takes the dirty mask in its idle call
// and applies the latest value of each marked parameter to the controls. Several changes of one
// parameter between two idle calls arrive as the last one.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace kv9 {

class ParameterMailbox {
public:
    static constexpr int kSize = 128; // parameter indexes 0 to 127; others are refused

    // Any thread. Records `value` as the latest value of `index` and marks it.
    void post(int index, float value)
    {
        if (index < 0 || index >= kSize) return;
        values[index].store(value, std::memory_order_relaxed);
        dirty[index / 32].fetch_or(std::uint32_t(1) << (index % 32), std::memory_order_release);
    }

    // Editor thread. Calls `apply(index, value)` for every marked parameter in rising order and
    // clears its mark first, so a change made during the call is kept for the next one.
    template <typename Apply> void take(Apply&& apply)
    {
        for (int word = 0; word < kWords; ++word) {
            std::uint32_t bits = dirty[word].exchange(0, std::memory_order_acquire);
            while (bits != 0) {
                const int bit = std::countr_zero(bits);
                bits &= bits - 1;
                const int index = word * 32 + bit;
                apply(index, values[index].load(std::memory_order_relaxed));
            }
        }
    }

    // Editor thread. Clears the marks of indexes `first` to `last` (inclusive) without applying
    // them: their values are about to be read afresh.
    void discard(int first, int last)
    {
        for (int index = first; index <= last && index < kSize; ++index)
            if (index >= 0)
                dirty[index / 32].fetch_and(~(std::uint32_t(1) << (index % 32)),
                                            std::memory_order_acq_rel);
    }

    // Any thread. True while some change waits.
    bool pending() const
    {
        for (const auto& word : dirty)
            if (word.load(std::memory_order_acquire) != 0) return true;
        return false;
    }

private:
    static constexpr int kWords = kSize / 32;
    std::atomic<float> values[kSize] = {};
    std::atomic<std::uint32_t> dirty[kWords] = {};
};

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace kv9
