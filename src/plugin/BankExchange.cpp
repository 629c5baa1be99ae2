#include "plugin/BankExchange.h"

#include "voice/VoiceManager.h"

namespace kv9 {

namespace {
// The unload request travels through the same pointer as a fresh bank: the address of this
// object, which is never put into a slot and never deleted.
SoundFontFile unloadMark;

SoundFontFile* unloadRequest()
{
    return &unloadMark;
}

void release(SoundFontFile* object)
{
    if (object != unloadRequest()) delete object;
}
} // namespace

BankExchange::BankExchange(VoiceManager& voices, int slot) : voices_(voices), slot_(slot) {}

BankExchange::~BankExchange()
{
    release(pending_.exchange(nullptr, std::memory_order_acq_rel));
    release(overtaken_.exchange(nullptr, std::memory_order_acq_rel));
    for (auto& place : retired_)
        release(place.exchange(nullptr, std::memory_order_acq_rel));
}

void BankExchange::publish(SoundFontFile* fresh)
{
    collect();
    hostBank_.store(fresh, std::memory_order_release);
    // Release: the bank's parsed data, written on this thread, is complete before the audio
    // thread can see the pointer.
    SoundFontFile* overtaken = pending_.exchange(fresh, std::memory_order_acq_rel);
    // The audio thread never took it, so nothing reads it.
    release(overtaken);
}

void BankExchange::requestUnload()
{
    SoundFontFile* overtaken = pending_.exchange(unloadRequest(), std::memory_order_acq_rel);
    // Possibly on the audio thread: an overtaken bank is only parked for the host thread.
    if (overtaken != nullptr && overtaken != unloadRequest())
        overtaken_.store(overtaken, std::memory_order_release);
}

int BankExchange::freeRetiredPlace() const
{
    for (int i = 0; i < kRetiredBankCapacity; ++i)
        if (retired_[i].load(std::memory_order_acquire) == nullptr) return i;
    return -1;
}

void BankExchange::retire(int place, SoundFontFile* object)
{
    // Release: every read of the object on the audio thread happens before the host thread
    // can take it for deletion.
    retired_[place].store(object, std::memory_order_release);
}

BankExchange::Adopted BankExchange::adoptPending()
{
    if (pending_.load(std::memory_order_acquire) == nullptr) return Adopted::nothing;
    const int place = freeRetiredPlace();
    if (place < 0) return Adopted::nothing; // carried out at a later block, after a collect
    SoundFontFile* request = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (request == nullptr) return Adopted::nothing;
    const bool unload = request == unloadRequest();
    SoundFontFile* old = voices_.exchangeFile(slot_, unload ? nullptr : request);
    if (old != nullptr && old != request) retire(place, old);
    if (unload) return Adopted::unloaded;
    return request->isLoaded() != 0 ? Adopted::bank : Adopted::empty;
}

bool BankExchange::detach()
{
    if (voices_.file(slot_) == nullptr) return true; // nothing loaded, nothing to hand back
    const int place = freeRetiredPlace();
    if (place < 0) return false;
    SoundFontFile* old = voices_.exchangeFile(slot_, nullptr);
    if (old != nullptr) retire(place, old);
    return true;
}

void BankExchange::collect()
{
    auto drop = [this](std::atomic<SoundFontFile*>& place) {
        SoundFontFile* object = place.exchange(nullptr, std::memory_order_acq_rel);
        if (object == nullptr) return;
        // The host side stops showing a bank that is gone.
        SoundFontFile* shown = object;
        hostBank_.compare_exchange_strong(shown, nullptr, std::memory_order_acq_rel);
        release(object);
    };
    drop(overtaken_);
    for (auto& place : retired_)
        drop(place);
}

} // namespace kv9
