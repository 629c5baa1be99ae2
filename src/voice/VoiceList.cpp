/*
 * Keeps live entries packed at the front of a fixed array, so a removal shifts the later ones
 * down.
 */
#include "voice/VoiceList.h"

namespace kv9 {

void VoiceList::reset(int capacity)
{
    count_ = 0;
    capacity_ = capacity < 0 ? 0 : (capacity > kMaxVoices ? kMaxVoices : capacity);
}

int VoiceList::push(int32_t index)
{
    if (count_ >= capacity_) return Result::listFull;
    entries_[count_++] = index;
    return 0;
}

int VoiceList::removeAt(int i)
{
    if (count_ <= 0 || i < 0 || i >= count_) return Result::listEmpty;
    // Removing i = 1 from 4, 7, 9 leaves 9 at index 1, so a caller's removing loop must visit i
    // again.
    for (int j = i + 1; j < count_; ++j)
        entries_[j - 1] = entries_[j];
    --count_;
    return 0;
}

void VoiceList::removeValue(int32_t value)
{
    for (int i = 0; i < count_; ++i) {
        if (entries_[i] == value) {
            removeAt(i);
            return;
        }
    }
}

} // namespace kv9
