// A bounded ordered list of voice indexes. The pool keeps every voice index in exactly one of
// three such lists (free, active, released); the order is the order of events (start, release).
#pragma once

#include <cstdint>

#include "Capacities.h"
#include "soundfont/ResultCodes.h"

namespace kv9 {

// Used on the audio thread only (or while audio is stopped); never allocates.
class VoiceList {
public:
    // Empties the list and sets its capacity (limited to 0..kMaxVoices).
    void reset(int capacity);
    // Appends index; Result::listFull when the list is full.
    int push(int32_t index);
    // Removes entry i keeping the order of the rest; Result::listEmpty when the list is empty
    // (or i is not an entry).
    int removeAt(int i);
    // Removes the first entry equal to value, if any.
    void removeValue(int32_t value);

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }
    int32_t operator[](int i) const { return entries_[i]; }

private:
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t entries_[kMaxVoices] = {};
};

} // namespace kv9
