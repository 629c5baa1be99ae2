/*
 * Records what a plug-in frame does while it renders and counts the allocations made through the
 * replaced operator new, so a test host can read both from one shared log. A static observer,
 * installed during static initialisation, turns each render slice, message and parameter
 * application into a log entry. The replaced new and delete operators go through one pair of
 * functions that keep the counters in that same log and can make one chosen allocation fail. The
 * exported functions give out the log, the engine behind an effect record and the editor's pixels.
 */
#include "TestHooks.h"

#include "gui/AEffGUIEditor.h"
#include "gui/CFrame.h"
#include "plugin/FrameObserver.h"
#include "plugin/SoundFontPlugin.h"
#include "vst/FpuGuard.h"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
// The export table comes from kv9_testhooks.def.
#define KV9_HOOK_EXPORT extern "C"
#else
#define KV9_HOOK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kv9::testhooks {

namespace {

// Static storage starts as zeros before any constructor runs, so allocations made during static
// initialisation are counted correctly too.
Log hookLog;

// Keeps the earliest kLogCapacity entries and only counts later ones, so a nonzero lost tells the
// reader that the record is incomplete. Writing into the fixed array allocates nothing and so
// leaves the allocation counters alone.
void append(const Entry& entry)
{
    if (hookLog.count >= kLogCapacity) {
        ++hookLog.lost;
        return;
    }
    hookLog.entries[hookLog.count++] = entry;
}

void* allocate(std::size_t size)
{
    ++hookLog.allocations;
    // The count has already gone up, so failAt = 3 fails the third call; the fourth succeeds again
    // because only equality fails.
    if (hookLog.failAt != 0 && hookLog.allocations == hookLog.failAt) return nullptr;
    // malloc(0) may return null, which the callers would take for a failed allocation, so an empty
    // request gets one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++hookLog.live;
    return block;
}

void release(void* block)
{
    // Deleting null is legal and was never counted as live, so it must not lower the balance.
    if (block == nullptr) return;
    --hookLog.live;
    std::free(block);
}

// Every frame of the module reports to this one log.
class LogObserver final : public FrameObserver {
public:
    void rendering(bool replacing, int position, int frames, float* const* outputs,
                   int count) override
    {
        Entry entry{};
        entry.kind = replacing ? kRenderReplacing : kRenderAccumulate;
        entry.position = position;
        entry.frames = frames;
        entry.fpuMode = static_cast<std::uint32_t>(fpu::readMode());
        // Buffers at outputs 0 and 2 alone give 1 | 4 = 5.
        for (int i = 0; i < count; ++i)
            if (outputs[i] != nullptr) entry.outputs |= 1 << i;
        append(entry);
    }

    void handingOn(int position, const MidiMessage& message) override
    {
        Entry entry{};
        entry.kind = kMessage;
        entry.position = position;
        entry.status = message.status;
        entry.length = message.length;
        entry.data0 = message.data[0];
        entry.data1 = message.data[1];
        append(entry);
    }

    void applying(int position, int applyingFlag) override
    {
        Entry entry{};
        entry.kind = kApply;
        entry.position = position;
        entry.applying = applyingFlag;
        append(entry);
    }
};

// Installed while the module loads, before a host can make a plug-in of it.
LogObserver logObserver;
// Defined after logObserver because objects in one source file are constructed in order, so the
// observer exists before it is registered.
struct Installer {
    Installer() { installFrameObserver(&logObserver); }
} installer;

} // namespace

void* allocateOrThrow(std::size_t size)
{
    void* block = allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* allocateNoThrow(std::size_t size) noexcept
{
    return allocate(size);
}
void releaseBlock(void* block) noexcept
{
    release(block);
}

} // namespace kv9::testhooks

KV9_HOOK_EXPORT kv9::testhooks::Log* kv9TestHookLog()
{
    return &kv9::testhooks::hookLog;
}

KV9_HOOK_EXPORT kv9::MidiEngine* kv9TestHookEngine(vst::AEffect* record)
{
    kv9::AudioEffect* effect = kv9::AudioEffect::fromAeffect(record);
    if (effect == nullptr) return nullptr;
    // The downcast is unchecked, so the record has to belong to a SoundFontPlugin; the return then
    // converts to its MidiEngine base.
    return static_cast<kv9::SoundFontPlugin*>(effect);
}

KV9_HOOK_EXPORT const std::uint32_t* kv9TestHookEditorPixels(vst::AEffect* record, int* width,
                                                             int* height)
{
    kv9::AudioEffect* effect = kv9::AudioEffect::fromAeffect(record);
    auto* editor =
        effect != nullptr ? dynamic_cast<kv9::gui::AEffGUIEditor*>(effect->getEditor()) : nullptr;
    kv9::gui::CFrame* frame = editor != nullptr ? editor->getFrame() : nullptr;
    // A missing effect, editor or frame all end here, with *width and *height left as they were.
    if (frame == nullptr) return nullptr;
    const kv9::gui::FrameBuffer& pixels = frame->getFrameBuffer();
    if (width != nullptr) *width = pixels.width();
    if (height != nullptr) *height = pixels.height();
    return pixels.pixels();
}

// Every allocation of the module goes through the log, so a test can fail any one of them and
// see that nothing stays allocated. The module keeps these definitions to itself.
void* operator new(std::size_t size)
{
    return kv9::testhooks::allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return kv9::testhooks::allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return kv9::testhooks::allocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return kv9::testhooks::allocateNoThrow(size);
}
void operator delete(void* block) noexcept
{
    kv9::testhooks::releaseBlock(block);
}
void operator delete[](void* block) noexcept
{
    kv9::testhooks::releaseBlock(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    kv9::testhooks::releaseBlock(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    kv9::testhooks::releaseBlock(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    kv9::testhooks::releaseBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    kv9::testhooks::releaseBlock(block);
}
