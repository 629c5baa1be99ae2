// The plug-in's single program: every parameter value, the program name and the SoundFont path,
// laid out exactly as the version 5 state chunk the host saves, plus the last value of each
// parameter that was turned into sound.
//
// Threads: parameter values are written by the host's threads (setParameter, setChunk) and by the
// audio thread (the channel writing MIDI changes back), and read by both. The block therefore
// stays a plain struct, so the chunk layout is byte for byte the saved one, and every value is
// read and written through std::atomic_ref with relaxed ordering: each value stands alone, and
// the frame's applyPending flag (release on the writer's side, acquire on the audio side) orders
// a batch of changes against the pass that applies them. The applied copies and unloadPending are
// never saved and are std::atomic outright. Name and path are touched only by the host's and the
// editor's threads and the plug-in's bank loader, never by the audio thread; the plug-in's load
// lock keeps the path's writers and readers apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Capacities.h"

namespace kv9 {

constexpr std::int32_t kProgramStateVersion = 5;
constexpr int kProgramStateNameSize = 128; // bytes of the name field, terminator included
constexpr int kPartValueCount = 33;        // parameters 19, 80 to 111 as the block orders them

// The persisted block, 560 bytes. Offsets are those of the saved chunk; the static_asserts below
// the struct hold them.
struct ProgramBlock {
    std::int32_t version;
    char name[kProgramStateNameSize];
    float poly;         // parameter 0
    float ignoreBank;   // parameter 1
    float reserved0[3]; // always 0
    char path[kPathLength];
    // Parameters 19, 80, 81, 82, 94, 95, 83 to 93, 96 to 108, 109 to 111, in this order.
    float part[kPartValueCount];
    float reserved1[4]; // always 0
};

static_assert(sizeof(ProgramBlock) == 560);
static_assert(offsetof(ProgramBlock, version) == 0);
static_assert(offsetof(ProgramBlock, name) == 4);
static_assert(offsetof(ProgramBlock, poly) == 132);
static_assert(offsetof(ProgramBlock, ignoreBank) == 136);
static_assert(offsetof(ProgramBlock, reserved0) == 140);
static_assert(offsetof(ProgramBlock, path) == 152);
static_assert(offsetof(ProgramBlock, part) == 412);
static_assert(offsetof(ProgramBlock, reserved1) == 544);
static_assert(alignof(ProgramBlock) >= std::atomic_ref<float>::required_alignment);

// Byte offset of parameter `index`'s value inside ProgramBlock, or -1 when the parameter has no
// stored value (2 to 18, 20 to 79, and anything outside 0..111).
int valueOffsetOf(int index);

// Fills `block` with the defaults: version 5, name "kv-9", every value at its default, reserved
// fields 0. The path is left as it is.
void fillDefaults(ProgramBlock& block);

class ProgramState {
public:
    // A new state: every field zero, an empty path, every applied value at -1 (never applied).
    // Callers fill it with setDefaults before use.
    ProgramState();
    virtual ~ProgramState();

    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    // Host thread. Version 5, name "kv-9", every value at its default, reserved fields 0.
    virtual void setDefaults();
    // Host/editor thread. Copies the name with its terminator into `text`, which must hold
    // kProgramStateNameSize bytes. The program number is ignored (there is one program).
    virtual void getName(int program, char* text) const;
    // Host/editor thread. Stores the first 127 characters of `text` and a terminator; the rest of
    // the field is cleared. A null text changes nothing. The program number is ignored.
    virtual void setName(int program, const char* text);
    // Host thread. There is one program; copying it onto itself does nothing.
    virtual void copyProgram(int from, int to);

    // Any thread. The stored value of parameter `index`; 0 for an index without a value.
    float value(int index) const;
    // Any thread. Stores v unchanged (values outside 0..1 too). Returns false, storing nothing,
    // for an index without a value.
    bool setValue(int index, float v);
    // Any thread. Whether parameter `index` has a stored value.
    static bool hasValue(int index) { return valueOffsetOf(index) >= 0; }

    // Audio thread (and any thread that re-arms a parameter). The value last turned into sound;
    // -1 when never applied or when re-arming asked for it to be sent again.
    float applied(int index) const;
    void setApplied(int index, float v);
    // Any thread. Asks for parameter `index` to be sent again at the next application (its
    // applied copy becomes a never-applied mark). A pass that is acting on the parameter at that
    // moment does not swallow the request: the mark alternates between -1 and -2, so the pass's
    // commitApplied always sees that the copy moved.
    void rearm(int index);

    // Any thread. Every value is sent again at the next application, whatever it held before
    // (a restored program sounds as it does in a new instance).
    void rearmAll();
    // Audio thread. Whether parameter `index` waits for the application: its value differs from
    // its applied copy (as changed() tells).
    bool pending(int index) const
    {
        float value;
        float seen;
        return changed(index, value, seen);
    }

    // Audio thread. True when parameter `index`'s value differs from its applied copy as a 32-bit
    // float (two NaNs count as equal, so a NaN value is applied once, not on every pass).
    // `value` receives the value read and `seen` the applied copy read, for commitApplied.
    bool changed(int index, float& value, float& seen) const;
    // Audio thread. After acting on `value`, records it as applied unless another thread re-armed
    // the parameter (or the channel wrote a value back) since `seen` was read; in that case the
    // newer applied copy stays and the next pass sends again when it must.
    void commitApplied(int index, float seen, float value);
    // Audio thread (channel write-back). Stores v both as the value and as its applied copy, so
    // the plug-in does not send the change back to the channel it came from.
    void mirror(int index, float v);

    // Any thread. The close-at-next-application flag of file slot `slot` (0 when out of range).
    bool unloadPending(int slot) const;
    void setUnloadPending(int slot);
    void clearUnloadPending(int slot);
    // Audio thread. Clears the flag and tells whether it was set.
    bool takeUnloadPending(int slot);
    // Any thread. Whether file slot `slot` counts as holding a file: its `file` parameter
    // (19 + slot) is on and no unload is pending.
    bool holdsFile(int slot) const;

    // Host/editor thread. The SoundFont path of file slot `slot` (slot 0 only; null otherwise).
    // The buffer holds kPathLength bytes and always ends in a terminator.
    char* path(int slot);
    const char* path(int slot) const;
    // Host/editor thread. Copies at most kPathLength - 1 characters of `text` and a terminator;
    // the rest of the field is cleared. Null text or an unknown slot changes nothing.
    void setPath(int slot, const char* text);

    // Host/editor thread. The name as stored (always terminated inside its field).
    const char* name() const { return block_.name; }

    // Host thread. Copies the whole block out, reading each value atomically, so the copy is a
    // consistent snapshot of every field even while the audio thread writes values back.
    void snapshot(ProgramBlock& out) const;
    // Host thread. Replaces the whole block by `in`, writing each value atomically. The name and
    // the path are cut inside their fields whatever `in` holds.
    void restore(const ProgramBlock& in);

    // For tests and the chunk code: the raw block. Read values through value() while another
    // thread may write them.
    const ProgramBlock& block() const { return block_; }

private:
    float* slotOf(int index);
    const float* slotOf(int index) const;

    ProgramBlock block_{};
    std::atomic<float> applied_[kParameterCount];
    std::atomic<int> unloadPending_[kMaxFileSlots];
};

} // namespace kv9
