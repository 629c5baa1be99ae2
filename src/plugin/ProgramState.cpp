/*
 * Holds the saved values beside a second array of applied copies, and tells from their difference
 * what still has to be sent. setValue writes the block alone, so changed reports a difference;
 * once the value has been acted on, commitApplied records it. mirror writes both sides and leaves
 * no difference, while rearm spoils the applied copy to force a resend. snapshot and restore move
 * the block only, leaving applied copies and unload flags as they are.
 */
#include "plugin/ProgramState.h"

#include <cmath>
#include <cstring>

#include "Capacities.h"
#include "plugin/Parameters.h"

namespace kv9 {
namespace {

// Relaxed is enough for a single value: nothing else is published through it. Batches are
// ordered by the frame's applyPending flag.
constexpr auto kRelaxed = std::memory_order_relaxed;

float loadValue(const float& slot)
{
    return std::atomic_ref<float>(const_cast<float&>(slot)).load(kRelaxed);
}

void storeValue(float& slot, float v)
{
    std::atomic_ref<float>(slot).store(v, kRelaxed);
}

// Copies at most `size - 1` characters of a text that may lack a terminator inside `size`
// bytes, and clears the rest of the field.
void copyField(char* field, const char* text, std::size_t size)
{
    // The limit of size - 1 keeps a byte for the terminator: 200 characters for the 128-byte name
    // give length 127 and one zero byte.
    const std::size_t length = strnlen(text, size - 1);
    // memmove, because text may be the field itself, as when the pointer from path(0) is handed
    // back to setPath.
    std::memmove(field, text, length);
    std::memset(field + length, 0, size - length);
}

bool validSlot(int slot)
{
    return slot >= 0 && slot < kMaxFileSlots;
}

} // namespace

int valueOffsetOf(int index)
{
    // These two have fields of their own outside the part array, so they are answered before
    // partSlot is consulted. The others are four bytes apart: partSlot 2 gives 412 + 2 * 4 = 420.
    if (index == kParamPoly) return static_cast<int>(offsetof(ProgramBlock, poly));
    if (index == kParamIgnoreBank) return static_cast<int>(offsetof(ProgramBlock, ignoreBank));
    const ParameterInfo* info = parameterInfo(index);
    if (!info || info->partSlot < 0) return -1;
    return static_cast<int>(offsetof(ProgramBlock, part)) + info->partSlot * 4;
}

void fillDefaults(ProgramBlock& block)
{
    block.version = kProgramStateVersion;
    copyField(block.name, kProductName, sizeof block.name);
    block.poly = parameterDefault(kParamPoly);
    block.ignoreBank = parameterDefault(kParamIgnoreBank);
    for (float& r : block.reserved0)
        r = 0.0f;
    for (int index = 0; index < kParameterCount; ++index) {
        const ParameterInfo* info = parameterInfo(index);
        if (info && info->partSlot >= 0) block.part[info->partSlot] = info->defaultValue;
    }
    for (float& r : block.reserved1)
        r = 0.0f;
}

ProgramState::ProgramState()
{
    // -1 lies outside 0..1, so the first pass finds every value in that range changed, a stored 0
    // included.
    for (auto& a : applied_)
        a.store(-1.0f, kRelaxed);
    for (auto& u : unloadPending_)
        u.store(0, kRelaxed);
}

ProgramState::~ProgramState() = default;

void ProgramState::setDefaults()
{
    ProgramBlock defaults;
    // fillDefaults leaves the path untouched and restore writes the whole block, so the current
    // path must be copied in first; otherwise restore would store uninitialised bytes.
    snapshot(defaults);
    fillDefaults(defaults);
    restore(defaults);
}

void ProgramState::getName(int, char* text) const
{
    std::memcpy(text, block_.name, sizeof block_.name);
}

void ProgramState::setName(int, const char* text)
{
    if (text) copyField(block_.name, text, sizeof block_.name);
}

void ProgramState::copyProgram(int, int) {}

float* ProgramState::slotOf(int index)
{
    const int offset = valueOffsetOf(index);
    if (offset < 0) return nullptr;
    if (index == kParamPoly) return &block_.poly;
    if (index == kParamIgnoreBank) return &block_.ignoreBank;
    return &block_.part[parameterInfo(index)->partSlot];
}

const float* ProgramState::slotOf(int index) const
{
    return const_cast<ProgramState*>(this)->slotOf(index);
}

float ProgramState::value(int index) const
{
    const float* slot = slotOf(index);
    return slot ? loadValue(*slot) : 0.0f;
}

bool ProgramState::setValue(int index, float v)
{
    float* slot = slotOf(index);
    if (!slot) return false;
    storeValue(*slot, v);
    return true;
}

float ProgramState::applied(int index) const
{
    if (index < 0 || index >= kParameterCount) return -1.0f;
    return applied_[index].load(kRelaxed);
}

void ProgramState::setApplied(int index, float v)
{
    if (index >= 0 && index < kParameterCount) applied_[index].store(v, kRelaxed);
}

void ProgramState::rearm(int index)
{
    if (index < 0 || index >= kParameterCount) return;
    float current = applied_[index].load(kRelaxed);
    // A failed exchange reloads current, and the mark is chosen again from it. If a pass has read
    // -1 as seen and this stores -2, its commitApplied still expects -1, fails, and the resend
    // stays due. Storing -1 again would let that commit succeed.
    while (!applied_[index].compare_exchange_weak(current, current == -1.0f ? -2.0f : -1.0f,
                                                  kRelaxed)) {
    }
}

void ProgramState::rearmAll()
{
    for (int index = 0; index < kParameterCount; ++index)
        if (hasValue(index)) rearm(index);
}

bool ProgramState::changed(int index, float& value, float& seen) const
{
    // Returning here leaves value and seen unwritten, so callers may use them only for an index
    // that has a value.
    if (!hasValue(index)) return false;
    seen = applied_[index].load(kRelaxed);
    value = this->value(index);
    if (std::isnan(value) && std::isnan(seen)) return false;
    return value != seen;
}

void ProgramState::commitApplied(int index, float seen, float value)
{
    if (index < 0 || index >= kParameterCount) return;
    // Fails, leaving the newer copy, when resendProgram, a load or the channel's write-back
    // stored an applied copy while the action ran.
    applied_[index].compare_exchange_strong(seen, value, kRelaxed);
}

void ProgramState::mirror(int index, float v)
{
    if (setValue(index, v)) applied_[index].store(v, kRelaxed);
}

bool ProgramState::unloadPending(int slot) const
{
    return validSlot(slot) && unloadPending_[slot].load(std::memory_order_acquire) != 0;
}

void ProgramState::setUnloadPending(int slot)
{
    if (validSlot(slot)) unloadPending_[slot].store(1, std::memory_order_release);
}

void ProgramState::clearUnloadPending(int slot)
{
    if (validSlot(slot)) unloadPending_[slot].store(0, std::memory_order_release);
}

bool ProgramState::takeUnloadPending(int slot)
{
    // One exchange reads and clears together, so a request set just afterwards waits for the next
    // call instead of being wiped unseen.
    return validSlot(slot) && unloadPending_[slot].exchange(0, std::memory_order_acq_rel) != 0;
}

bool ProgramState::holdsFile(int slot) const
{
    return validSlot(slot) && isOn(value(kParamFile + slot)) && !unloadPending(slot);
}

char* ProgramState::path(int slot)
{
    return slot == 0 ? block_.path : nullptr;
}

const char* ProgramState::path(int slot) const
{
    return slot == 0 ? block_.path : nullptr;
}

void ProgramState::setPath(int slot, const char* text)
{
    if (slot == 0 && text) copyField(block_.path, text, sizeof block_.path);
}

// Goes field by field rather than by one memcpy because the floats may be written meanwhile, and
// each needs its own atomic load. Name and path are copied plainly, as the audio thread does not
// touch them.
void ProgramState::snapshot(ProgramBlock& out) const
{
    out.version = block_.version;
    std::memcpy(out.name, block_.name, sizeof out.name);
    out.poly = loadValue(block_.poly);
    out.ignoreBank = loadValue(block_.ignoreBank);
    for (int i = 0; i < 3; ++i)
        out.reserved0[i] = block_.reserved0[i];
    std::memcpy(out.path, block_.path, sizeof out.path);
    for (int i = 0; i < kPartValueCount; ++i)
        out.part[i] = loadValue(block_.part[i]);
    for (int i = 0; i < 4; ++i)
        out.reserved1[i] = block_.reserved1[i];
}

// The version is taken over unchecked. Applied copies stay, so a restored value equal to its
// applied copy is not sent again unless the caller also uses rearmAll.
void ProgramState::restore(const ProgramBlock& in)
{
    block_.version = in.version;
    copyField(block_.name, in.name, sizeof block_.name);
    storeValue(block_.poly, in.poly);
    storeValue(block_.ignoreBank, in.ignoreBank);
    for (int i = 0; i < 3; ++i)
        block_.reserved0[i] = in.reserved0[i];
    copyField(block_.path, in.path, sizeof block_.path);
    for (int i = 0; i < kPartValueCount; ++i)
        storeValue(block_.part[i], in.part[i]);
    for (int i = 0; i < 4; ++i)
        block_.reserved1[i] = in.reserved1[i];
}

} // namespace kv9
