/*
 * Moves a voice through its states and splits its rendering into stages. start leaves the voice
 * held; a note-off then releases it, or holdBySustain parks it until releaseSustained. The
 * releasing methods call the pitch, amp and filter hooks and do not assign state_ themselves.
 * Requests from a control that does not own the voice return 0 and change nothing.
 */
#include "voice/Voice.h"

#include "Capacities.h"

#include "voice/FilterGroup.h"

namespace kv9 {

Voice::Voice(int outputCount)
    : outputCount_(outputCount < 1 ? 1 : (outputCount > 2 ? 2 : outputCount))
{
}

int Voice::reset()
{
    // Feeding the stored rate back through the virtual call recomputes what depends on it. An
    // error skips the block size, but the voice still becomes idle.
    int r = setSampleRate(sampleRate_);
    if (r == 0) r = setBlockSize(blockSize_);
    state_ = kVoiceIdle;
    return r;
}

int Voice::setSampleRate(float rate)
{
    if (!(rate > 0.0f)) rate = kDefaultSampleRate;
    sampleRate_ = rate;
    // Single-precision factors, product in double: 440 and 661 samples at 44100 Hz.
    fadeSamples_ =
        static_cast<int32_t>(static_cast<double>(rate) * static_cast<double>(kFadeSeconds));
    releaseFloor_ =
        static_cast<int32_t>(static_cast<double>(rate) * static_cast<double>(kReleaseFloorSeconds));
    return 0;
}

int Voice::setBlockSize(int n)
{
    blockSize_ = n > 0 ? n : kDefaultBlockSize;
    return 0;
}

int Voice::start(const VoiceControl& control)
{
    state_ = kVoiceStarting;
    // Set before the hooks, which read the note through this pointer; control must therefore
    // outlive its use here.
    owner_ = &control;
    startPitch();
    startFilter();
    startAmp();
    state_ = kVoiceHeld;
    return 0;
}

int Voice::cut()
{
    state_ = kVoiceIdle;
    return 0;
}

void Voice::startPitch()
{
    key_ = owner_->key;
    velocity_ = owner_->velocity;
    heldCount_ = owner_->heldCount;
    pitchFlags_ = owner_->pitchFlags;
    // Matches no positive class in matchesForCut, so a class cut passes this voice by unless a
    // class is assigned later.
    exclusiveClass_ = -1;
}

void Voice::startAmp()
{
    ampFlags_ = owner_->ampFlags;
    panChanged(*owner_);
}

void Voice::startFilter()
{
    filterFlags_ = owner_->filterFlags;
}

// Repeated presses of one key stack: a note-off releases only the voices of the most recent
// press still held, the one whose heldCount + 1 reaches the key's current count.
bool Voice::keyConditionHolds(const VoiceControl& control) const
{
    // With a current count of 2, a voice that stored 1 passes (1 + 1 >= 2) and one that stored 0
    // does not.
    return key_ == control.key && heldCount_ + 1 >= control.heldCount;
}

int Voice::noteOff(const VoiceControl& control, int allNotes)
{
    if (!ownedBy(control)) return 0;
    if (allNotes) {
        // Releasing all notes skips the key test and includes sustained voices, which a single
        // note-off leaves sounding.
        if (state_ != kVoiceHeld && state_ != kVoiceSustained) return 0;
    } else if (state_ != kVoiceHeld || !keyConditionHolds(control)) {
        return 0;
    }
    releasePitch();
    releaseAmp();
    releaseFilter();
    return 1;
}

int Voice::holdBySustain(const VoiceControl& control)
{
    if (!ownedBy(control) || state_ != kVoiceHeld || !keyConditionHolds(control)) return 0;
    state_ = kVoiceSustained;
    return 1;
}

int Voice::releaseSustained(const VoiceControl& control)
{
    if (!ownedBy(control) || state_ != kVoiceSustained) return 0;
    releasePitch();
    releaseAmp();
    releaseFilter();
    return 1;
}

int Voice::matchesForCut(const VoiceControl& control, int exclusiveClass) const
{
    // The range test depends on the numeric order of the state constants. A positive class then
    // decides alone, without comparing keys.
    if (state_ < kVoiceHeld || state_ > kVoiceSustained || !ownedBy(control)) return 0;
    if (exclusiveClass > 0) return exclusiveClass == exclusiveClass_ ? 1 : 0;
    return key_ == control.key ? 1 : 0;
}

int Voice::renderBlock(const float* const* inputs, float* const* outputs, int n)
{
    FilterGroup group;
    const bool rendering = renderSource(n, group);
    // Must run between the two stages: renderFilter has received the group by now, and the mix
    // follows.
    group.run(n);
    return renderMix(outputs, n, rendering);
}

bool Voice::renderSource(int n, FilterGroup& group)
{
    if (state_ < kVoiceHeld || state_ > kVoiceSustained || n <= 0) return false;
    renderPitch(n);
    renderFilter(n, group);
    return true;
}

int Voice::renderMix(float* const* outputs, int n, bool rendering)
{
    if (rendering) renderAmp(outputs, n);
    // Checked after the mix, so a voice that becomes idle during this block is reported at once.
    return state_ == kVoiceIdle ? 1 : 0;
}

} // namespace kv9
