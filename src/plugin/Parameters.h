// The 112 parameters kv-9 shows its host: names, defaults and display texts, and the pure
// translations of a parameter value into the MIDI data and engine settings that the plug-in
// sends to its part, and the application pass that sends them. Everything here is a function of
// its arguments: no state of its own, no allocation, callable from any thread, the audio thread
// included.
//
// Values outside 0..1 (a host may send them, a restored chunk may hold them) are stored and shown
// unchanged, but every translation that ends as a MIDI data byte, a table index or a count is
// held inside its range here, so no such value can reach past the end of a table further on.
#pragma once

#include <cstdint>

#include "Capacities.h"
#include "parameters/ParameterIndex.h"

namespace kv9 {

static_assert(kParamFilterMode == kParameterCount - 1);

// Bytes a parameter name or display text may take, terminator included. Hosts nominally give
// 8 characters but pass larger buffers; the interface allows writing up to 64 bytes.
constexpr int kParameterTextSize = 64;

enum class ParameterDisplay : std::uint8_t {
    none,      // unused parameter: empty text
    voices,    // scaled(v, 7) x 8 + 8
    onOff,     // "on" at 1.0 or more, else "off"
    zero,      // always "0"
    cents,     // "%2.1f" of (v - 0.5) x 200
    semitones, // scaled(v, 48) - 24
    steps,     // scaled(v, steps)
};

struct ParameterInfo {
    const char* nameFormat; // "%d" is filled with the part number 0
    float defaultValue;
    ParameterDisplay display;
    std::uint8_t steps;     // n of scaled(v, n) for ParameterDisplay::steps
    std::int8_t controller; // the controller a plain "CC n" parameter sends, else -1
    std::int8_t partSlot;   // index into ProgramBlock::part, or -1 for 0 and 1
};

// The table entry of parameter `index`, or null for an unused index or one outside 0..111.
const ParameterInfo* parameterInfo(int index);

// Any thread. The default value of parameter `index` (0 for an unused index).
float parameterDefault(int index);

// Any thread. Writes the parameter's name into `text` (kParameterTextSize bytes); empty for an
// unused index.
void parameterName(int index, char* text);

// Any thread. Writes the display of value v for parameter `index` into `text`
// (kParameterTextSize bytes, cut to fit); empty for an unused index.
void parameterDisplay(int index, float v, char* text);

// v x n plus 0.5, cut toward zero. Well defined for every float: NaN gives 0 and results are
// held within +-2^24 so later arithmetic on them cannot overflow.
int scaled(float v, int n);

// A switch parameter is on from 1.0 up.
inline bool isOn(float v)
{
    return v >= 1.0f;
}

// ---- Translations into MIDI and engine settings ----------------------------------------------
// Each result is held inside the range its receiver indexes with; the display functions above
// show the unclamped values.

// A 7-bit MIDI data byte from scaled(v, 127), held to 0..127 (volume, pan, bank, program,
// portamento, filter, envelope and vibrato controllers, velocity sense depth and offset).
int midiDataOf(float v);
// Voices for setPolyphony: scaled(v, 7) x 8 + 8, held to 8..kMaxVoices.
int polyphonyOf(float v);
// The 14-bit fine-tuning value t = 8192 + ((v - 0.5) x 16384 + 0.5 cut toward zero), held to
// 0..16383; RPN 1 sends t / 128 as CC 6 and t mod 128 as CC 38.
int fineTuneOf(float v);
// The coarse-tuning data k: 64 + scaled(v - 0.5, 48) from 0.5 up, else 64 - scaled(0.5 - v, 48);
// held to 0..127 (40 to 88 for v in 0..1).
int coarseTuneOf(float v);
// Bend range in semitones for RPN 0: scaled(v, 24), held to 0..127.
int bendRangeOf(float v);
// Rhythm duty for assignRhythmPart: scaled(v, 2), held to 0..2 (0 melodic, 1 or 2 a map).
int rhythmMapOf(float v);
// The file slot named by bank LSB: scaled(v, 127), not held (setFileOfSlot ignores a slot it
// does not have, and callers compare it with a slot number).
int fileSlotOf(float v);
// Mode words for the engine: scaled(v, 3) -> 1, 3, 5, 7; scaled(v, 1) -> 3, 7;
// scaled(v, 4) -> 0, 1, 3, 5, 7. The scaled index is held inside each table.
int oscillatorModeOf(float v);
int ampModeOf(float v);
int filterModeOf(float v);

struct ControllerMessage {
    std::uint8_t controller;
    std::uint8_t value;
    bool operator==(const ControllerMessage&) const = default;
};

constexpr int kMaxParameterMessages = 4;

// The controller messages that applying parameter `index` with value v sends to the part's
// channel, in order, written to `out` (kMaxParameterMessages entries); returns their count.
// Parameters whose effect is an engine or channel call rather than a controller (0's
// setPolyphony, 85, 86, 88, 89, 94, 95) give only the messages they send: 0 gives CC 120 = 0,
// the others none.
int parameterMessages(int index, float v, ControllerMessage* out);

// The order in which applyParameters visits the part parameters after poly and the pending
// unload.
// clang-format off
constexpr int kApplyOrder[] = {
    kParamTune, kParamKey, kParamChannel, kParamVolume,
    kParamPan, kParamBus, kParamType, kParamBank,
    kParamBankLsb, kParamProgram, kParamBendRange, kParamPortamentoTime,
    kParamPortamentoSwitch, kParamMono, kParamVelocityDepth, kParamVelocityOffset,
    kParamCutoff, kParamResonance, kParamAttack, kParamDecay,
    kParamRelease, kParamSustain, kParamAttack2, kParamDecay2,
    kParamRelease2, kParamSustain2, kParamVibratoRate, kParamVibratoDepth,
    kParamVibratoDelay};
// clang-format on

// ---- The application pass -------------------------------------------------------------------

class ProgramState;

// What the application pass acts on: the part's channel and the engine, as the plug-in reaches
// them. The plug-in implements it; every call comes on the thread that runs the pass (the audio
// thread at the end of a block while processing runs, the caller's thread while suspended).
class ParameterTarget {
public:
    virtual ~ParameterTarget() = default;
    // The part channel's controlChange with data bytes (controller, value), both 0..127.
    virtual void controlChange(int controller, int value) = 0;
    // The part channel's programChange with first data byte `program` (0..127), called on the
    // channel directly.
    virtual void programChange(int program) = 0;
    // The voice manager's setPolyphony: 8..64 voices, or -1 to keep the count and silence every
    // voice.
    virtual void setPolyphony(int voices) = 0;
    // The voice manager's closeFile of `slot`.
    virtual void closeFile(int slot) = 0;
    // The engine's setOutputBus(0, 0, bus), assignRhythmPart(0, 0, map) and the voice manager's
    // setFileOfSlot(0, 0, slot).
    virtual void setOutputBus(int bus) = 0;
    virtual void assignRhythmPart(int map) = 0;
    virtual void setFileOfSlot(int slot) = 0;
    // The channel's velocity sense depth and offset, 0..127.
    virtual void setVelocitySenseDepth(int depth) = 0;
    virtual void setVelocitySenseOffset(int offset) = 0;
};

// The plug-in's applyParameters: turns every stored value that differs from its applied copy
// into its action on `target`, in this order, recording each value as applied after its action:
// poly (CC 120 = 0, then setPolyphony); a pending unload of slot 0 (closeFile, setPolyphony(-1),
// and, when bank LSB names slot 0, CC 120 = 0 and the program re-armed; then `file` = 0); then
// the part parameters in kApplyOrder, so a bank change reaches the channel before the program
// change of the same pass. Parameters 1, 19 and 109 to 111 are not part of the pass.
void applyParameters(ProgramState& state, ParameterTarget& target);

} // namespace kv9
