// The bank hand-over on its own, with a voice manager and file objects that count themselves:
// which object ends in the slot for each sequence of requests, and that every object is
// deleted exactly once, by the host side or at the end, never while it is in the slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SoundFontBuilder.h"
#include "plugin/BankExchange.h"
#include "voice/VoiceManager.h"

namespace kv9::test {
namespace {

int alive = 0;

struct CountedFile : SoundFontFile {
    CountedFile() { ++alive; }
    ~CountedFile() override { --alive; }
};

class ExchangeRig {
public:
    ExchangeRig() : manager(8, 2), exchange(manager, 0)
    {
        bank = SoundFontBuilder::sineBank(441.0, 60).build();
        installed = new CountedFile;
        manager.installFile(0, installed);
        manager.setSampleRate(44100.0f);
        manager.setBlockSize(64);
        EXPECT_EQ(manager.resume(), 0);
        exchange.setInstalled(installed);
    }
    CountedFile* loaded()
    {
        auto* file = new CountedFile;
        EXPECT_EQ(file->attach(bank.data(), static_cast<std::int32_t>(bank.size())), 0);
        return file;
    }
    std::vector<std::uint8_t> bank;
    VoiceManager manager;
    BankExchange exchange;
    CountedFile* installed;
};

TEST(BankExchange, TheNewestRequestWins)
{
    alive = 0;
    {
        ExchangeRig rig;
        EXPECT_EQ(rig.exchange.adoptPending(), BankExchange::Adopted::nothing);

        // A bank replaces the installed object, which is released by the next host call.
        CountedFile* a = rig.loaded();
        rig.exchange.publish(a);
        EXPECT_EQ(rig.exchange.hostBank(), a);
        EXPECT_EQ(rig.manager.file(0), rig.installed);
        EXPECT_EQ(rig.exchange.adoptPending(), BankExchange::Adopted::bank);
        EXPECT_EQ(rig.manager.file(0), a);
        EXPECT_EQ(alive, 2);
        rig.exchange.collect();
        EXPECT_EQ(alive, 1);

        // Two banks before a block: the first is never played and goes at once.
        CountedFile* b = rig.loaded();
        CountedFile* c = rig.loaded();
        rig.exchange.publish(b);
        rig.exchange.publish(c);
        EXPECT_EQ(alive, 2); // a in the slot, c waiting
        EXPECT_EQ(rig.exchange.adoptPending(), BankExchange::Adopted::bank);
        EXPECT_EQ(rig.manager.file(0), c);

        // An unload overtakes a bank not yet taken; the bank is parked for the host side.
        CountedFile* d = rig.loaded();
        rig.exchange.publish(d);
        rig.exchange.requestUnload();
        EXPECT_EQ(rig.exchange.adoptPending(), BankExchange::Adopted::unloaded);
        EXPECT_EQ(rig.manager.file(0), nullptr);
        EXPECT_EQ(alive, 2); // c handed back, d parked (a went at d's publish)
        rig.exchange.collect();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(rig.exchange.hostBank(), nullptr); // the shown bank is gone

        // An unload of an empty slot hands nothing back; a failed load's empty object goes in.
        rig.exchange.requestUnload();
        EXPECT_EQ(rig.exchange.adoptPending(), BankExchange::Adopted::unloaded);
        rig.exchange.publish(new CountedFile);
        EXPECT_EQ(rig.exchange.adoptPending(), BankExchange::Adopted::empty);
        EXPECT_NE(rig.manager.file(0), nullptr);
        EXPECT_EQ(alive, 1);

        // Left waiting at the end: released by the exchange, the slot's object by the manager.
        rig.exchange.publish(rig.loaded());
        rig.exchange.requestUnload();
        rig.exchange.publish(rig.loaded());
    }
    EXPECT_EQ(alive, 0);
}

TEST(BankExchange, TheOldBanksVoicesStopBeforeItIsHandedBack)
{
    alive = 0;
    ExchangeRig rig;
    CountedFile* a = rig.loaded();
    rig.exchange.publish(a);
    rig.exchange.adoptPending();
    VoiceControl control;
    ASSERT_EQ(rig.manager.selectPreset(control, 0, 0, 0), 0);
    control.key = 60;
    control.velocity = 100;
    ASSERT_EQ(rig.manager.noteOn(control), 0);
    EXPECT_GT(rig.manager.activeList().count(), 0);
    rig.exchange.publish(rig.loaded());
    rig.exchange.adoptPending();
    // Nothing plays from the old bank, and its preset is no longer selected.
    EXPECT_EQ(rig.manager.activeList().count(), 0);
    EXPECT_EQ(rig.manager.regionSetOf(control)->count(), 0);
}

} // namespace
} // namespace kv9::test
