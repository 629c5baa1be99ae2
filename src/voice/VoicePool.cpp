#include "voice/VoicePool.h"

#include "Capacities.h"

#include "voice/FilterGroup.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv9 {

VoicePool::VoicePool(int maxVoices, int outputCount)
    : outputCount_(std::clamp(outputCount, 1, kOutputCount)),
      maxVoices_(std::clamp(maxVoices, 1, kMaxVoices))
{
}

VoicePool::~VoicePool()
{
    for (Voice*& v : voices_) {
        delete v;
        v = nullptr;
    }
}

template <typename F> void VoicePool::forEachSpare(F&& f)
{
    for (int i = 0; i < fades_.spareCount(); ++i)
        f(fades_.spare(i));
}

Voice* VoicePool::makeSpare(void* pool)
{
    return static_cast<VoicePool*>(pool)->createSpareVoice();
}

void VoicePool::prepareFading(void* pool, Voice* voice, int slot)
{
    static_cast<VoicePool*>(pool)->prepareFadingVoice(voice, slot);
}

FadeRing VoicePool::fadeRing(float** channels) const
{
    for (int c = 0; c < outputCount_; ++c)
        channels[c] = fadeRing_[c].get();
    return {channels, outputCount_, fadeLength_, fadePosition_, blockSize_};
}

void VoicePool::setDeferredFadeLimit(int limit)
{
    fades_.setLimit(limit);
    if (fades_.count() > fades_.limit()) flushFades();
}

int VoicePool::resume()
{
    for (int i = 0; i < maxVoices_; ++i) {
        if (!voices_[i]) {
            voices_[i] = new (std::nothrow) Voice(outputCount_);
            if (!voices_[i]) return Result::outOfMemory;
        }
    }
    fades_.makeSpares(&VoicePool::makeSpare, this);
    // The ring is cleared below: tails still to come are dropped with it.
    dropFades();
    int r = setPolyphony(-1);
    if (r != 0) return r;
    r = setSampleRate(sampleRate_);
    if (r != 0) return r;
    r = setBlockSize(blockSize_);
    if (r != 0) return r;
    for (int c = 0; c < outputCount_; ++c) {
        if (fadeRing_[c]) std::fill_n(fadeRing_[c].get(), fadeLength_, 0.0f);
    }
    fadePosition_ = 0;
    fadeActive_ = 0;
    return 0;
}

int VoicePool::setSampleRate(float rate)
{
    if (!(rate > 0.0f)) rate = kDefaultSampleRate;
    flushFades();
    // 0.01 in single precision, product in double: the same count as a voice's fade.
    fadeLength_ =
        static_cast<int32_t>(static_cast<double>(rate) * static_cast<double>(kFadeSeconds));
    for (int c = 0; c < outputCount_; ++c) {
        if (!fadeRing_[c] || rate != ringRate_) {
            fadeRing_[c].reset(new (std::nothrow) float[std::max(fadeLength_, 1)]());
            if (!fadeRing_[c]) return Result::blockAllocationFailed;
            // A fresh ring holds no tails; its old position may lie past the new length.
            fadePosition_ = 0;
            fadeActive_ = 0;
        }
    }
    if (!fades_.hasStores() || rate != ringRate_) {
        const int r = fades_.sizeStores(fadeLength_, outputCount_);
        if (r != 0) return r;
    }
    ringRate_ = rate;
    const bool changed = rate != sampleRate_;
    sampleRate_ = rate;
    int first = 0;
    for (int i = 0; i < maxVoices_; ++i) {
        if (!voices_[i]) continue;
        int r = voices_[i]->setSampleRate(rate);
        if (r != 0 && first == 0) first = r;
    }
    forEachSpare([&](Voice* v) {
        const int r = v->setSampleRate(rate);
        if (r != 0 && first == 0) first = r;
    });
    // A voice started at the old rate counts its pitch step, envelope stages and LFO periods in
    // samples of that rate: it would play on out of tune and out of time. Every voice stops,
    // and the audio after the change starts from silence.
    if (changed && polyphony_ >= 0) {
        const int r = setPolyphony(polyphony_);
        if (r != 0 && first == 0) first = r;
    }
    return first;
}

int VoicePool::setBlockSize(int n)
{
    flushFades();
    blockSize_ = n > 0 ? n : kDefaultBlockSize;
    int first = 0;
    for (int i = 0; i < maxVoices_; ++i) {
        if (!voices_[i]) continue;
        int r = voices_[i]->setBlockSize(blockSize_);
        if (r != 0 && first == 0) first = r;
    }
    forEachSpare([&](Voice* v) {
        const int r = v->setBlockSize(blockSize_);
        if (r != 0 && first == 0) first = r;
    });
    return first;
}

int VoicePool::setPolyphony(int n)
{
    if (n >= 0) {
        polyphony_ = std::min(n, maxVoices_);
    } else if (polyphony_ < 0) {
        polyphony_ = maxVoices_;
    }
    // Tails already stolen keep sounding from the ring, as they would had they been rendered
    // at their steal.
    flushFades();
    for (int i = 0; i < maxVoices_; ++i) {
        if (!voices_[i]) continue;
        int r = voices_[i]->reset();
        if (r != 0) return r;
    }
    for (int i = 0; i < fades_.spareCount(); ++i) {
        const int r = fades_.spare(i)->reset();
        if (r != 0) return r;
    }
    freeList_.reset(polyphony_);
    activeList_.reset(polyphony_);
    releasedList_.reset(polyphony_);
    for (int i = 0; i < polyphony_; ++i)
        freeList_.push(i);
    return 0;
}

int VoicePool::allocate(const VoiceControl& control)
{
    if (!freeList_.empty()) {
        int index = freeList_[0];
        freeList_.removeAt(0);
        return index;
    }
    if (!releasedList_.empty()) {
        // The voice released longest ago.
        int index = releasedList_[0];
        releasedList_.removeAt(0);
        steal(index);
        return index;
    }
    if (!activeList_.empty()) {
        // The oldest voice of the same channel, else the oldest of all.
        int at = 0;
        for (int i = 0; i < activeList_.count(); ++i) {
            if (voices_[activeList_[i]]->owner() == &control) {
                at = i;
                break;
            }
        }
        int index = activeList_[at];
        activeList_.removeAt(at);
        steal(index);
        return index;
    }
    return -1;
}

bool VoicePool::renderTail(Voice* v, int32_t& samples, int32_t& position)
{
    // Pieces never cross the ring's end and never exceed the scratch buffers' size.
    float* ring[kOutputCount] = {};
    while (samples > 0) {
        const int piece = std::min({samples, fadeLength_ - position, blockSize_});
        for (int c = 0; c < outputCount_; ++c)
            ring[c] = fadeRing_[c].get() + position;
        const bool idle = v->renderBlock(nullptr, ring, piece) != 0;
        samples -= piece;
        position += piece;
        if (position >= fadeLength_) position = 0;
        if (idle) return true;
    }
    return false;
}

void VoicePool::steal(int index)
{
    Voice* v = voices_[index];
    int32_t n = v->state() == kVoiceIdle ? 0 : v->cut();
    n = std::min(n, fadeLength_);
    if (n > 0) {
        fadeActive_ = 1;
        if (Voice* spare = fades_.defer(v, n, fadePosition_)) {
            // The stolen voice leaves its slot to a spare and fades over the slices that follow;
            // the slot is free for the new note at once.
            voices_[index] = spare;
            voiceReplaced(index);
            return;
        }
        // No room to defer: the tail goes into the ring now, after every tail stolen before it,
        // from the current ring position on, so that it lines up with the next slice.
        flushFades();
        int32_t position = fadePosition_;
        renderTail(v, n, position);
    }
    v->setIdle();
}

void VoicePool::flushFades()
{
    float* channels[kOutputCount] = {};
    fades_.flush(fadeRing(channels), &VoicePool::prepareFading, this);
}

void VoicePool::dropFades()
{
    fades_.drop();
}

int VoicePool::noteOn(const VoiceControl& control)
{
    int index = allocate(control);
    if (index < 0) return 0;
    voices_[index]->start(control);
    activeList_.push(index);
    return 0;
}

template <typename Pred> int VoicePool::releaseMatching(Pred pred)
{
    for (int i = 0; i < activeList_.count();) {
        int index = activeList_[i];
        if (pred(voices_[index])) {
            int r = releasedList_.push(index);
            if (r != 0) return r;
            r = activeList_.removeAt(i);
            if (r != 0) return r;
        } else {
            ++i;
        }
    }
    return 0;
}

int VoicePool::noteOff(VoiceControl& control, int previousKey)
{
    return releaseMatching([&](Voice* v) { return v->noteOff(control, 0) != 0; });
}

int VoicePool::allNotesOff(const VoiceControl& control)
{
    return releaseMatching([&](Voice* v) { return v->noteOff(control, 1) != 0; });
}

void VoicePool::silenceChannel(const VoiceControl& control)
{
    auto owned = [&](Voice* v) { return v->owner() == &control; };
    stealMatching(activeList_, owned);
    stealMatching(releasedList_, owned);
}

void VoicePool::sustainNoteOff(const VoiceControl& control)
{
    for (int i = 0; i < activeList_.count(); ++i)
        voices_[activeList_[i]]->holdBySustain(control);
}

void VoicePool::pedalUp(const VoiceControl& control)
{
    releaseMatching([&](Voice* v) { return v->releaseSustained(control) != 0; });
}

#define KV9_BROADCAST(name, notification)                                                          \
    void VoicePool::name(const VoiceControl& control)                                              \
    {                                                                                              \
        for (int i = 0; i < activeList_.count(); ++i)                                              \
            voices_[activeList_[i]]->notification(control);                                        \
        for (int i = 0; i < releasedList_.count(); ++i)                                            \
            voices_[releasedList_[i]]->notification(control);                                      \
    }
KV9_BROADCAST(broadcastPitch, pitchChanged)
KV9_BROADCAST(broadcastPan, panChanged)
KV9_BROADCAST(broadcastCutoff, cutoffChanged)
KV9_BROADCAST(broadcastResonance, resonanceChanged)
KV9_BROADCAST(broadcastVibrato, vibratoChanged)
#undef KV9_BROADCAST

void VoicePool::renderVoices(int n, int joined)
{
    // Voices render in groups: each voice of a group has its own scratch slot, so the group's
    // filters can run together between the voices' source and mix stages. The held voices come
    // first, then the released ones, and they mix into the outputs in that order. The first
    // group's source stages and filters have already run when the slice began, together with
    // those of the fading voices that joined it, before the fade ring was added to the outputs.
    constexpr int kGroup = FilterGroup::kCapacity;
    bool idle[kMaxVoices] = {};
    FilterGroup filters;
    for (int first = 0; first < memberCount_; first += kGroup) {
        const int count = std::min(kGroup, memberCount_ - first);
        if (first > 0 || joined < 0) {
            startGroup(first, count, n, filters);
            filters.run(n);
        }
        for (int k = 0; k < count; ++k) {
            const int32_t index = members_[first + k];
            idle[index] = voices_[index]->renderMix(outputs_, n, rendering_[k]) != 0;
        }
    }
    // Finished voices leave their list and join the free list, in list order.
    VoiceList* lists[2] = {&activeList_, &releasedList_};
    for (VoiceList* list : lists) {
        for (int i = 0; i < list->count();) {
            const int32_t index = (*list)[i];
            if (idle[index]) {
                list->removeAt(i);
                freeList_.push(index);
            } else {
                ++i;
            }
        }
    }
}

void VoicePool::collectMembers()
{
    VoiceList* lists[2] = {&activeList_, &releasedList_};
    memberCount_ = 0;
    for (VoiceList* list : lists)
        for (int i = 0; i < list->count(); ++i)
            members_[memberCount_++] = (*list)[i];
}

void VoicePool::startGroup(int first, int count, int n, FilterGroup& filters)
{
    for (int k = 0; k < count; ++k) {
        useScratchSlot(members_[first + k], k);
        rendering_[k] = voices_[members_[first + k]]->renderSource(n, filters);
    }
}

namespace {

template <bool Replacing> void moveRing(float* ring, int count, float* out)
{
    if (out) {
        if constexpr (Replacing) {
            std::memcpy(out, ring, sizeof(float) * static_cast<size_t>(count));
        } else {
            for (int j = 0; j < count; ++j)
                out[j] += ring[j];
        }
    }
    std::fill_n(ring, count, 0.0f);
}

} // namespace

template <bool Replacing> void VoicePool::renderSlice(float* const* outputs, int n)
{
    for (int c = 0; c < kOutputCount; ++c)
        outputs_[c] = c < outputCount_ ? outputs[c] : nullptr;
    collectMembers();

    if (!fadeActive_) {
        if constexpr (Replacing) {
            for (int c = 0; c < outputCount_; ++c)
                if (outputs_[c]) std::fill_n(outputs_[c], n, 0.0f);
        }
        renderVoices(n, -1);
        return;
    }

    // Fading voices whose next piece is this slice run their filters in the pass of the first
    // group of held voices where it has room: a tail stolen from a few voices would otherwise
    // pay a pass of its own. Their pieces and the order of every sum stay what they were.
    constexpr int kGroup = FilterGroup::kCapacity;
    const int firstCount = std::min(kGroup, memberCount_);
    int joined = 0;
    FilterGroup filters;
    float* channels[kOutputCount] = {};
    const FadeRing tails = fadeRing(channels);
    if (fades_.count() > 0) {
        // The other tails' pieces render first: they use the scratch slots the first group
        // is about to fill.
        joined = fades_.renderApart(tails, n, memberCount_ > 0 ? kGroup - firstCount : 0,
                                    &VoicePool::prepareFading, this);
    }
    startGroup(0, firstCount, n, filters);
    if (joined > 0) fades_.startJoined(firstCount, n, filters, &VoicePool::prepareFading, this);
    filters.run(n);
    if (fades_.count() > 0) fades_.finishJoined(tails, n);

    // The ring plays ahead of the voices. Its time runs with the output even for an output
    // without a buffer, so a tail never plays late.
    const int length = fadeLength_;
    const int position = fadePosition_;
    const int ahead = length - position;
    for (int c = 0; c < outputCount_; ++c) {
        float* ring = fadeRing_[c].get();
        float* out = outputs_[c];
        if (length <= n) {
            moveRing<Replacing>(ring + position, ahead, out);
            moveRing<Replacing>(ring, position, out ? out + ahead : nullptr);
            if constexpr (Replacing) {
                if (out) std::fill_n(out + length, n - length, 0.0f);
            }
        } else if (ahead > n) {
            moveRing<Replacing>(ring + position, n, out);
        } else {
            moveRing<Replacing>(ring + position, ahead, out);
            moveRing<Replacing>(ring, n - ahead, out ? out + ahead : nullptr);
        }
    }
    if (length <= n) {
        fadePosition_ = 0;
        fadeActive_ = 0;
    } else {
        fadePosition_ = (position + n) % length;
    }

    renderVoices(n, joined);
}

namespace {

// The voices render through scratch buffers of blockSize samples, so a longer request is
// rendered as consecutive slices of at most that size.
template <typename F>
void inSlices(float* const* outputs, int outputCount, int n, int blockSize, F&& slice)
{
    float* shifted[kOutputCount] = {};
    for (int done = 0; done < n; done += blockSize) {
        for (int c = 0; c < outputCount; ++c)
            shifted[c] = (outputs && outputs[c]) ? outputs[c] + done : nullptr;
        slice(shifted, std::min(n - done, blockSize));
    }
}

} // namespace

void VoicePool::render(const float* const* inputs, float* const* outputs, int n)
{
    inSlices(outputs, outputCount_, n, blockSize_,
             [this](float* const* o, int k) { renderSlice<false>(o, k); });
}

void VoicePool::renderReplacing(const float* const* inputs, float* const* outputs, int n)
{
    inSlices(outputs, outputCount_, n, blockSize_,
             [this](float* const* o, int k) { renderSlice<true>(o, k); });
}

} // namespace kv9
