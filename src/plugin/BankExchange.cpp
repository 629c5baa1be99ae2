#include "plugin/BankExchange.h"

#include "voice/VoiceManager.h"

namespace kv9 {

BankExchange::BankExchange(VoiceManager& voices, int slot) : voices_(voices), slot_(slot) {}

BankExchange::~BankExchange()
{
    delete pending_.exchange(nullptr, std::memory_order_acq_rel);
    for (auto& place : retired_)
        delete place.exchange(nullptr, std::memory_order_acq_rel);
}

void BankExchange::publish(SoundFontFile* fresh)
{
    collect();
    hostBank_.store(fresh, std::memory_order_release);
    // Release: the bank's parsed data, written on this thread, is complete before the audio
    // thread can see the pointer.
    SoundFontFile* overtaken = pending_.exchange(fresh, std::memory_order_acq_rel);
    // The audio thread never took it, so nothing reads it.
    delete overtaken;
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

bool BankExchange::adoptPending(bool& holdsBank)
{
    holdsBank = false;
    if (pending_.load(std::memory_order_acquire) == nullptr) return false;
    const int place = freeRetiredPlace();
    if (place < 0) return false; // taken at a later block, once the host has collected
    SoundFontFile* fresh = pending_.exchange(nullptr, std::memory_order_acq_rel);
    if (fresh == nullptr) return false;
    SoundFontFile* old = voices_.exchangeFile(slot_, fresh);
    if (old != nullptr && old != fresh) retire(place, old);
    holdsBank = fresh->isLoaded() != 0;
    return true;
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
    for (auto& place : retired_) {
        SoundFontFile* object = place.exchange(nullptr, std::memory_order_acq_rel);
        if (object == nullptr) continue;
        // The host side stops showing a bank that is gone.
        SoundFontFile* shown = object;
        hostBank_.compare_exchange_strong(shown, nullptr, std::memory_order_acq_rel);
        delete object;
    }
}

} // namespace kv9
