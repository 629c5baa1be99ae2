#include "soundfont/SoundFontBank.h"

#include <algorithm>
#include <condition_variable>
#include <new>

#include "platform/FileInput.h"
#include "soundfont/ResultCodes.h"
#include "soundfont/SoundFontRecords.h"

namespace kv9 {

namespace {

std::atomic<int> liveBanks{0};

// The banks loaded from files, by the identity of the file they were read from. An entry holds
// its bank weakly: the bank goes when its last user lets go, and the entry is swept by a later
// open. While a thread loads a file its entry says so, and other threads opening the same file
// wait for that load instead of reading the file a second time.
struct SharingTable {
    struct Entry {
        platform::FileIdentity identity;
        std::weak_ptr<const SoundFontBank> bank;
        bool loading = false;
    };

    std::mutex mutex;
    std::condition_variable loaded;
    std::vector<Entry> entries;

    // Caller holds the mutex.
    std::vector<Entry>::iterator find(const platform::FileIdentity& identity)
    {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const Entry& e) { return e.identity == identity; });
    }
    void sweep()
    {
        std::erase_if(entries, [](const Entry& e) { return !e.loading && e.bank.expired(); });
    }
};

// Lives as long as the module (a host unloads the plug-in's library with it). A bank released
// after the table is gone never touches it: banks do not unregister, their entries are swept by
// later opens.
SharingTable& sharingTable()
{
    static SharingTable table;
    return table;
}

// Keeps what the parser said about a failed load for the caller, when it asked.
void keepFailure(const SoundFontParser& parser, std::string* failure)
{
    if (!failure) return;
    try {
        *failure = parser.loadFailure();
    } catch (const std::bad_alloc&) {
        failure->clear();
    }
}

int loadUnshared(const char* name, std::shared_ptr<const SoundFontBank>& out, std::string* failure)
{
    out.reset();
    auto* bank = new (std::nothrow) SoundFontBank;
    if (!bank) return Result::outOfMemory;
    // Opening goes through the parser of an object nobody else can see yet; once handed out,
    // the bank is only read.
    const int result = const_cast<SoundFontParser&>(bank->parser()).open(name);
    if (result != Result::ok) {
        keepFailure(bank->parser(), failure);
        delete bank;
        return result;
    }
    try {
        out.reset(bank);
    } catch (const std::bad_alloc&) {
        // shared_ptr deletes the bank when its control block cannot be allocated.
        return Result::outOfMemory;
    }
    return Result::ok;
}

} // namespace

SoundFontBank::SoundFontBank()
{
    liveBanks.fetch_add(1, std::memory_order_relaxed);
}

SoundFontBank::~SoundFontBank()
{
    liveBanks.fetch_sub(1, std::memory_order_relaxed);
}

int SoundFontBank::liveCount()
{
    return liveBanks.load(std::memory_order_relaxed);
}

int SoundFontBank::sharedCount()
{
    SharingTable& table = sharingTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return static_cast<int>(std::count_if(table.entries.begin(), table.entries.end(),
                                          [](const auto& e) { return !e.bank.expired(); }));
}

int SoundFontBank::openShared(const char* name, std::shared_ptr<const SoundFontBank>& out,
                              std::string* failure)
{
    out.reset();
    if (failure) failure->clear();
    platform::FileIdentity identity;
    // A file whose identity cannot be taken is loaded on its own (and fails as it fails).
    if (!platform::identifyFile(name, identity)) return loadUnshared(name, out, failure);

    SharingTable& table = sharingTable();
    std::unique_lock<std::mutex> lock(table.mutex);
    try {
        for (;;) {
            const auto found = table.find(identity);
            if (found == table.entries.end()) break;
            if (std::shared_ptr<const SoundFontBank> live = found->bank.lock()) {
                out = std::move(live);
                return Result::ok;
            }
            if (!found->loading) {
                table.entries.erase(found);
                break;
            }
            // Another thread reads this file now: its bank (or its failure) is awaited.
            table.loaded.wait(lock);
        }
        table.sweep();
        table.entries.push_back({identity, {}, true});
    } catch (const std::bad_alloc&) {
        lock.unlock();
        return loadUnshared(name, out, failure);
    }
    lock.unlock();

    std::shared_ptr<const SoundFontBank> fresh;
    const int result = loadUnshared(name, fresh, failure);
    // Only a whole bank read from an unchanged file is offered to others.
    platform::FileIdentity after;
    bool share = false;
    try {
        share = result == Result::ok && platform::identifyFile(name, after) && after == identity;
    } catch (const std::bad_alloc&) {
        share = false;
    }

    lock.lock();
    const auto mine = std::find_if(table.entries.begin(), table.entries.end(), [&](const auto& e) {
        return e.loading && e.identity == identity;
    });
    if (mine != table.entries.end()) {
        if (share) {
            mine->bank = fresh;
            mine->loading = false;
        } else {
            table.entries.erase(mine);
        }
    }
    lock.unlock();
    table.loaded.notify_all();
    out = std::move(fresh);
    return result;
}

int SoundFontBank::attach(const void* block, std::int32_t length,
                          std::shared_ptr<const SoundFontBank>& out, std::string* failure)
{
    out.reset();
    if (failure) failure->clear();
    auto* bank = new (std::nothrow) SoundFontBank;
    if (!bank) return Result::outOfMemory;
    const int result = bank->parser_.attach(block, length);
    if (result != Result::ok) {
        keepFailure(bank->parser_, failure);
        delete bank;
        return result;
    }
    try {
        out.reset(bank);
    } catch (const std::bad_alloc&) {
        return Result::outOfMemory;
    }
    return Result::ok;
}

std::shared_ptr<const ResolvedPresets> SoundFontBank::presetsAt(float outputRate) const
{
    std::lock_guard<std::mutex> lock(ratesMutex_);
    try {
        std::erase_if(rates_, [](const auto& r) { return r.expired(); });
        for (const auto& r : rates_)
            if (auto live = r.lock(); live && live->outputRate == outputRate) return live;
        std::shared_ptr<const ResolvedPresets> built = resolveAll(parser_, outputRate);
        if (built) rates_.push_back(built);
        return built;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<const ResolvedPresets> SoundFontBank::resolveAll(const SoundFontParser& parser,
                                                                 float outputRate)
{
    auto resolved = std::make_shared<ResolvedPresets>();
    resolved->outputRate = outputRate;
    const int count = std::max(parser.presetCount(), 0);
    resolved->presets.resize(static_cast<std::size_t>(count));
    std::unique_ptr<Region[]> scratch(new Region[kMaxRegionsPerSet]);
    const ChunkRef& phdr = parser.chunk(ChunkKind::phdr);
    long work = 0;
    for (int i = 0; i < count; ++i) {
        if (work >= kMaxEagerResolveWork || resolved->regions.size() >= kMaxEagerRegions) break;
        const record::PresetHeader h = record::presetHeader(phdr, static_cast<unsigned>(i));
        if (h.bank > 255 || h.preset > 255) continue; // no request reaches it
        const int n = parser.resolve(static_cast<std::uint16_t>(i), outputRate, scratch.get(),
                                     kMaxRegionsPerSet, &work);
        ResolvedPresets::Entry& entry = resolved->presets[static_cast<std::size_t>(i)];
        entry.first = static_cast<std::uint32_t>(resolved->regions.size());
        entry.count = static_cast<std::uint16_t>(n);
        entry.resolved = true;
        resolved->regions.insert(resolved->regions.end(), scratch.get(), scratch.get() + n);
    }
    return resolved;
}

} // namespace kv9
