#include "voice/DeferredFades.h"

#include <algorithm>
#include <new>

#include "soundfont/ResultCodes.h"
#include "voice/FilterGroup.h"

namespace kv9 {

DeferredFades::~DeferredFades()
{
    for (int i = 0; i < spareCount_; ++i)
        delete spares_[i];
    for (int i = 0; i < count_; ++i)
        delete fading_[i].voice;
}

void DeferredFades::makeSpares(Voice* (*make)(void*), void* context)
{
    if (sparesMade_) return;
    sparesMade_ = true;
    while (spareCount_ < kMaxFadingVoices) {
        Voice* spare = make(context);
        if (!spare) break;
        spares_[spareCount_++] = spare;
    }
}

int DeferredFades::sizeStores(int32_t fadeLength, int outputCount)
{
    storeLength_ = std::max(fadeLength, 1);
    storeOutputs_ = outputCount;
    // Only spare voices defer fades.
    const size_t size = static_cast<size_t>(storeLength_) * static_cast<size_t>(outputCount) *
                        (sparesMade_ && spareCount_ > 0 ? kMaxFadingVoices : 0);
    tailStore_.reset(size > 0 ? new (std::nothrow) float[size]() : nullptr);
    return size > 0 && !tailStore_ ? Result::blockAllocationFailed : 0;
}

void DeferredFades::setLimit(int limit)
{
    limit_ = std::clamp(limit, 0, kMaxFadingVoices);
}

float* DeferredFades::tailOf(int32_t store, int output) const
{
    return tailStore_.get() + (static_cast<size_t>(store) * static_cast<size_t>(storeOutputs_) +
                               static_cast<size_t>(output)) *
                                  static_cast<size_t>(storeLength_);
}

Voice* DeferredFades::defer(Voice* v, int32_t samples, int32_t position)
{
    if (spareCount_ == 0 || count_ >= limit_ || !tailStore_) return nullptr;
    int32_t store = 0;
    while (storeTaken_[store])
        ++store;
    storeTaken_[store] = true;
    fading_[count_++] = {v, samples, 0, 0, position, store, false, false, false};
    return spares_[--spareCount_];
}

int DeferredFades::pieceOf(const FadeRing& ring, const Fading& f)
{
    // The pieces of a steal rendered at once: they never cross the ring's end and never exceed
    // the scratch buffers' size.
    return std::min({f.total - f.rendered, ring.length - f.piecePosition, ring.blockSize});
}

void DeferredFades::renderAhead(const FadeRing& ring, const int32_t* upTo, Prepare prepare,
                                void* context)
{
    // A tail's samples depend only on its own pieces, not on what renders beside them, so the
    // fades render round by round, each round the next piece of every fade that needs one.
    // Within a round, fades whose pieces have the same length (fades stolen together: a chord
    // that steals, a channel cut) form groups, as held voices do: one filter pass for the group
    // instead of one for each tail.
    constexpr int kGroup = FilterGroup::kCapacity;
    for (;;) {
        int32_t pending[kMaxFadingVoices];
        int pendingCount = 0;
        for (int i = 0; i < count_; ++i)
            if (!fading_[i].idle && fading_[i].rendered < upTo[i]) pending[pendingCount++] = i;
        if (pendingCount == 0) return;
        bool taken[kMaxFadingVoices] = {};
        for (int a = 0; a < pendingCount; ++a) {
            if (taken[a]) continue;
            const int piece = pieceOf(ring, fading_[pending[a]]);
            int32_t members[kGroup];
            int count = 0;
            for (int b = a; b < pendingCount && count < kGroup; ++b) {
                if (!taken[b] && pieceOf(ring, fading_[pending[b]]) == piece) {
                    taken[b] = true;
                    members[count++] = pending[b];
                }
            }
            renderGroup(ring, members, count, piece, prepare, context);
        }
    }
}

void DeferredFades::renderGroup(const FadeRing& ring, const int32_t* members, int count, int piece,
                                Prepare prepare, void* context)
{
    constexpr int kGroup = FilterGroup::kCapacity;
    FilterGroup filters;
    bool rendering[kGroup];
    for (int k = 0; k < count; ++k) {
        Fading& f = fading_[members[k]];
        prepare(context, f.voice, k);
        rendering[k] = f.voice->renderSource(piece, filters);
    }
    filters.run(piece);
    float* store[kOutputCount] = {};
    for (int k = 0; k < count; ++k) {
        Fading& f = fading_[members[k]];
        // The voice mixes into its store, which is cleared a piece at a time as the tail is
        // rendered, not whole at the steal: the note-on that steals costs no more than the
        // hand-over of the slot.
        for (int c = 0; c < ring.outputCount; ++c) {
            store[c] = tailOf(f.store, c) + f.rendered;
            std::fill_n(store[c], piece, 0.0f);
        }
        f.idle = f.voice->renderMix(store, piece, rendering[k]) != 0;
        f.rendered += piece;
        f.piecePosition += piece;
        if (f.piecePosition >= ring.length) f.piecePosition = 0;
    }
}

void DeferredFades::addTail(const FadeRing& ring, Fading& f, int32_t upTo, int32_t position) const
{
    // Only what was rendered: after a voice fell idle its part of the ring stays untouched.
    upTo = std::min(upTo, f.rendered);
    while (f.played < upTo) {
        const int count = std::min(upTo - f.played, ring.length - position);
        for (int c = 0; c < ring.outputCount; ++c) {
            float* to = ring.channels[c] + position;
            const float* tail = tailOf(f.store, c) + f.played;
            for (int j = 0; j < count; ++j)
                to[j] += tail[j];
        }
        f.played += count;
        position += count;
        if (position >= ring.length) position = 0;
    }
}

void DeferredFades::retire(const Fading& f)
{
    f.voice->setIdle();
    spares_[spareCount_++] = f.voice;
    storeTaken_[f.store] = false;
}

void DeferredFades::render(const FadeRing& ring, int n, Prepare prepare, void* context)
{
    renderApart(ring, n, 0, prepare, context);
    finishJoined(ring, n);
}

int DeferredFades::renderApart(const FadeRing& ring, int n, int room, Prepare prepare,
                               void* context)
{
    int32_t upTo[kMaxFadingVoices];
    int joined = 0;
    for (int i = 0; i < count_; ++i) {
        Fading& f = fading_[i];
        upTo[i] = std::min(f.total, f.played + n);
        // A tail joins when its next piece is exactly this slice: the same piece it renders
        // apart, run in the held voices' filter pass instead of one of its own.
        f.joined = joined < room && !f.idle && f.rendered == f.played &&
                   f.rendered + n == upTo[i] && pieceOf(ring, f) == n;
        f.sourced = false;
        if (f.joined) {
            ++joined;
            upTo[i] = f.rendered;
        }
    }
    renderAhead(ring, upTo, prepare, context);
    return joined;
}

void DeferredFades::startJoined(int firstSlot, int n, FilterGroup& group, Prepare prepare,
                                void* context)
{
    int slot = firstSlot;
    for (int i = 0; i < count_; ++i) {
        Fading& f = fading_[i];
        if (!f.joined) continue;
        prepare(context, f.voice, slot++);
        f.sourced = f.voice->renderSource(n, group);
    }
}

void DeferredFades::finishJoined(const FadeRing& ring, int n)
{
    float* store[kOutputCount] = {};
    for (int i = 0; i < count_; ++i) {
        Fading& f = fading_[i];
        if (!f.joined) continue;
        for (int c = 0; c < ring.outputCount; ++c) {
            store[c] = tailOf(f.store, c) + f.rendered;
            std::fill_n(store[c], n, 0.0f);
        }
        f.idle = f.voice->renderMix(store, n, f.sourced) != 0;
        f.rendered += n;
        f.piecePosition += n;
        if (f.piecePosition >= ring.length) f.piecePosition = 0;
        f.joined = false;
    }
    // Tails are added in the order of their steals, so every ring sample is the same sum it
    // would be had each tail been added whole at its steal.
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        Fading f = fading_[i];
        addTail(ring, f, std::min(f.total, f.played + n), ring.position);
        if (f.played >= f.total || (f.idle && f.played >= f.rendered)) {
            retire(f);
        } else {
            fading_[kept++] = f;
        }
    }
    count_ = kept;
}

void DeferredFades::flush(const FadeRing& ring, Prepare prepare, void* context)
{
    int32_t upTo[kMaxFadingVoices];
    for (int i = 0; i < count_; ++i)
        upTo[i] = fading_[i].total;
    renderAhead(ring, upTo, prepare, context);
    for (int i = 0; i < count_; ++i) {
        Fading& f = fading_[i];
        addTail(ring, f, f.total, ring.position);
        retire(f);
    }
    count_ = 0;
}

void DeferredFades::drop()
{
    for (int i = 0; i < count_; ++i)
        retire(fading_[i]);
    count_ = 0;
}

} // namespace kv9
