// A loaded SoundFont bank as the instances of one process share it: the parsed file image and,
// for each output rate in use, every preset resolved into regions. A bank never changes once
// it is built; the file objects that play it hold it by reference count, and the last one to
// let go frees it (always on a host thread: file objects are released off the audio thread).
//
// Banks opened from a file are shared: an open that finds a bank already loaded from the same
// file (the same file on its device, by any of its names, with the same size, modification and
// change time) takes that one instead of reading the file again. A file changed on disk since is a new bank; a failed load is never shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "soundfont/Region.h"
#include "soundfont/SoundFontParser.h"

namespace kv9 {

// Every preset of a bank resolved at one output rate, so that a program change on the audio
// thread copies regions instead of walking the bank's zones.
struct ResolvedPresets {
    struct Entry {
        std::uint32_t first = 0; // index of the preset's first region in regions
        std::uint16_t count = 0;
        bool resolved = false; // false: resolve on demand (the eager pass ran out of budget)
    };

    float outputRate = 0.0f;
    std::vector<Region> regions;
    std::vector<Entry> presets; // one per preset header, by header index
};

// The eager pass resolves presets in header order until one of these is spent; the presets
// after it (only a hostile bank gets there) are resolved when a program change asks for them.
constexpr long kMaxEagerResolveWork = 64 * kMaxResolveWork;
constexpr std::size_t kMaxEagerRegions = std::size_t{1} << 18;

class SoundFontBank {
public:
    SoundFontBank();
    ~SoundFontBank();
    SoundFontBank(const SoundFontBank&) = delete;
    SoundFontBank& operator=(const SoundFontBank&) = delete;

    // Host thread. The bank loaded from the file name: a shared one when the same file is
    // loaded already, else a newly loaded one (shared from now on when the file's identity
    // could be taken and did not change during the load). The parser's codes; Result::outOfMemory
    // when no bank object could be made. Two threads opening the same file at once load it once.
    // When failure is given, a failed load leaves there what the parser could say about it.
    static int openShared(const char* name, std::shared_ptr<const SoundFontBank>& out,
                          std::string* failure = nullptr);
    // Host thread. A bank over the caller's block (not copied; it must outlive the bank), never
    // shared. Codes as SoundFontParser::attach.
    static int attach(const void* block, std::int32_t length,
                      std::shared_ptr<const SoundFontBank>& out, std::string* failure = nullptr);

    // Any thread (the bank is only read once built).
    const SoundFontParser& parser() const { return parser_; }

    // Host thread. The bank's presets resolved at outputRate: built on the first request for
    // that rate and shared while anyone holds it. Null when it cannot be allocated.
    std::shared_ptr<const ResolvedPresets> presetsAt(float outputRate) const;

    // Any thread, for tests and benchmarks: bank objects alive in the process, and the banks
    // the sharing table can hand out.
    static int liveCount();
    static int sharedCount();

private:
    static std::shared_ptr<const ResolvedPresets> resolveAll(const SoundFontParser& parser,
                                                             float outputRate);

    SoundFontParser parser_;
    mutable std::mutex ratesMutex_;
    mutable std::vector<std::weak_ptr<const ResolvedPresets>> rates_;
};

} // namespace kv9
