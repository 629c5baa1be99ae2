/*
 * Turns normalised parameter values into texts, MIDI messages and engine calls. A sparse table
 * describes the parameters in use, and a lookup built from it at compile time serves the name,
 * default and display functions. Nearly all number translations go through scaled(), and those
 * that end as a data byte, table index or voice count are then clamped. applyParameters() ties
 * this together: for each changed value in ProgramState it sends what parameterMessages() yields,
 * makes the matching engine call and records the value as applied. Its order matters, because a
 * file or slot change re-arms the program, which is visited later in the pass.
 */
#include "plugin/Parameters.h"

#include "midi/Controllers.h"
#include "plugin/ProgramState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kv9 {
namespace {

// Scales back to exactly 64, the middle data byte: 64/127 x 127 + 0.5 is about 64.5, cut to 64.
constexpr float kCentre127 = 64.0f / 127.0f;

// Carries its own index so that the table can skip unused parameters. The index must lie in
// 0..111; as the lookup is constexpr, one outside it does not compile.
struct Entry {
    int index;
    ParameterInfo info;
};

using D = ParameterDisplay;

// clang-format off
constexpr Entry kEntries[] = {
    {0,   {"poly",          0.0f,            D::voices,    0,                    -1, -1}},
    {1,   {"ignore bank",   0.0f,            D::onOff,     0,                    -1, -1}},
    {19,  {"file #%d",      0.0f,            D::onOff,     0,                    -1,  0}},
    {80,  {"ch #%d",        0.0f,            D::zero,      0,                    -1,  1}},
    {81,  {"tune #%d",      0.5f,            D::cents,     0,                    -1,  2}},
    {82,  {"key #%d",       0.5f,            D::semitones, 0,                    -1,  3}},
    {83,  {"vol #%d",       100.0f / 127.0f, D::steps,     kDataSteps,            7,  6}},
    {84,  {"pan #%d",       kCentre127,      D::steps,     kDataSteps,           10,  7}},
    {85,  {"bus #%d",       0.0f,            D::zero,      0,                    -1,  8}},
    {86,  {"type #%d",      0.0f,            D::steps,     kTypeSteps,           -1,  9}},
    {87,  {"bank #%d",      0.0f,            D::steps,     kDataSteps,            0, 10}},
    {88,  {"bankL #%d",     0.0f,            D::steps,     kDataSteps,           -1, 11}},
    {89,  {"prg #%d",       0.0f,            D::steps,     kDataSteps,           -1, 12}},
    {90,  {"bend #%d",      2.0f / 24.0f,    D::steps,     kBendRangeSteps,      -1, 13}},
    {91,  {"portatime #%d", 0.0f,            D::steps,     kDataSteps,            5, 14}},
    {92,  {"portasw #%d",   1.0f,            D::steps,     kDataSteps,           65, 15}},
    {93,  {"mono #%d",      0.0f,            D::onOff,     0,                    -1, 16}},
    {94,  {"veldepth #%d",  kCentre127,      D::steps,     kDataSteps,           -1,  4}},
    {95,  {"offset #%d",    kCentre127,      D::steps,     kDataSteps,           -1,  5}},
    {96,  {"cutoff #%d",    kCentre127,      D::steps,     kDataSteps,           74, 17}},
    {97,  {"q #%d",         kCentre127,      D::steps,     kDataSteps,           71, 18}},
    {98,  {"attack #%d",    kCentre127,      D::steps,     kDataSteps,           73, 19}},
    {99,  {"decay #%d",     kCentre127,      D::steps,     kDataSteps,           75, 20}},
    {100, {"release #%d",   kCentre127,      D::steps,     kDataSteps,           72, 21}},
    {101, {"sustain #%d",   kCentre127,      D::steps,     kDataSteps,           18, 22}},
    {102, {"attack2 #%d",   kCentre127,      D::steps,     kDataSteps,           48, 23}},
    {103, {"decay2 #%d",    kCentre127,      D::steps,     kDataSteps,           49, 24}},
    {104, {"release2 #%d",  kCentre127,      D::steps,     kDataSteps,           51, 25}},
    {105, {"sustain #%d",   kCentre127,      D::steps,     kDataSteps,           50, 26}},
    {106, {"vibrate #%d",   kCentre127,      D::steps,     kDataSteps,           76, 27}},
    {107, {"vibdepth #%d",  kCentre127,      D::steps,     kDataSteps,           77, 28}},
    {108, {"vibdelay #%d",  kCentre127,      D::steps,     kDataSteps,           78, 29}},
    {109, {"oscmode #%d",   1.0f,            D::steps,     kOscillatorModeSteps, -1, 30}},
    {110, {"ampmode #%d",   1.0f,            D::steps,     kAmpModeSteps,        -1, 31}},
    {111, {"filmode #%d",   1.0f,            D::steps,     kFilterModeSteps,     -1, 32}},
};
// clang-format on

constexpr std::array<const ParameterInfo*, kParameterCount> buildLookup()
{
    // Value-initialised, so indices without an entry (2 to 18 and 20 to 79) stay null. If two
    // entries had the same index, the later one would win.
    std::array<const ParameterInfo*, kParameterCount> lookup{};
    for (const Entry& e : kEntries)
        lookup[e.index] = &e.info;
    return lookup;
}

constexpr std::array<const ParameterInfo*, kParameterCount> kLookup = buildLookup();

constexpr int kPart = 0; // the one part's number, shown in the names

// Scaled index into a table of `size` entries, held inside it.
int heldIndex(float v, int n, int size)
{
    // With n = 3 and size = 4, a value of 2.0 scales to 6 and is held to 3; NaN scales to 0 and
    // picks the first entry.
    return std::clamp(scaled(v, n), 0, size - 1);
}

void write(char* text, const char* format, auto... args)
{
    // snprintf cuts long text and still terminates it, but it relies on the caller's buffer having
    // the full kParameterTextSize bytes.
    std::snprintf(text, kParameterTextSize, format, args...);
}

} // namespace

const ParameterInfo* parameterInfo(int index)
{
    // Tested before the cast below, which would turn a negative index into a huge one.
    if (index < 0 || index >= kParameterCount) return nullptr;
    return kLookup[static_cast<std::size_t>(index)];
}

float parameterDefault(int index)
{
    const ParameterInfo* info = parameterInfo(index);
    return info ? info->defaultValue : 0.0f;
}

void parameterName(int index, char* text)
{
    const ParameterInfo* info = parameterInfo(index);
    if (!info) {
        text[0] = '\0';
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // Names without "%d", such as "poly", simply leave the extra argument unused, which C allows.
    // A new name may hold at most this one int conversion.
    std::snprintf(text, kParameterTextSize, info->nameFormat, kPart);
#pragma GCC diagnostic pop
}

void parameterDisplay(int index, float v, char* text)
{
    const ParameterInfo* info = parameterInfo(index);
    if (!info) {
        text[0] = '\0';
        return;
    }
    switch (info->display) {
    case D::none:
        text[0] = '\0';
        break;
    case D::voices:
        // Not clamped, unlike polyphonyOf(): 1.0 shows 64, and an out-of-range 2.0 shows 120.
        write(text, "%d", scaled(v, kPolySteps) * 8 + 8);
        break;
    case D::onOff:
        write(text, "%s", isOn(v) ? "on" : "off");
        break;
    case D::zero:
        write(text, "%d", 0);
        break;
    case D::cents:
        write(text, "%2.1f", (static_cast<double>(v) - 0.5) * 200.0);
        break;
    case D::semitones:
        // The middle value 0.5 scales to 24 and shows 0; 0.0 shows -24 and 1.0 shows 24.
        write(text, "%d", scaled(v, kKeySteps) - kKeyCentre);
        break;
    case D::steps:
        write(text, "%d", scaled(v, info->steps));
        break;
    }
}

int scaled(float v, int n)
{
    constexpr double kLimit = 16777216.0; // 2^24
    // The product is made in single precision and only the 0.5 is added in double; changing that
    // can move values that sit on a step boundary. The cut toward zero rounds halves up for
    // positive input only: a product of -2 becomes -1.5 and gives -1.
    const double x = static_cast<double>(v * static_cast<float>(n)) + 0.5;
    // Must precede the cast: clamp passes NaN through, and converting it to int is undefined.
    if (std::isnan(x)) return 0;
    return static_cast<int>(std::clamp(x, -kLimit, kLimit));
}

int midiDataOf(float v)
{
    return std::clamp(scaled(v, kDataSteps), 0, 127);
}

int polyphonyOf(float v)
{
    return std::clamp(scaled(v, kPolySteps) * 8 + 8, 8, kMaxVoices);
}

// 0.5 gives the centre 8192. 1.0 reaches 16384 and is held to 16383, while 0.0 gives 1, since
// -8191.5 is cut to -8191.
int fineTuneOf(float v)
{
    // (v - 0.5) x 16384 + 0.5 cut toward zero is scaled(v - 0.5, 16384).
    return std::clamp(8192 + scaled(static_cast<float>(static_cast<double>(v) - 0.5), 16384), 0,
                      16383);
}

int coarseTuneOf(float v)
{
    int k;
    // Each side measures its distance from the centre, so scaled() gets no negative input and both
    // round alike: 0.0 gives 64 - 24 = 40 and 1.0 gives 88. One signed formula would give 41 for
    // 0.0.
    if (v >= 0.5f)
        k = 64 + scaled(static_cast<float>(static_cast<double>(v) - 0.5), kKeySteps);
    else
        k = 64 - scaled(static_cast<float>(0.5 - static_cast<double>(v)), kKeySteps);
    return std::clamp(k, 0, 127); // NaN fails both tests above and lands in the second: 64
}

int bendRangeOf(float v)
{
    return std::clamp(scaled(v, kBendRangeSteps), 0, 127);
}

int rhythmMapOf(float v)
{
    return heldIndex(v, kTypeSteps, kTypeSteps + 1);
}

int fileSlotOf(float v)
{
    // A value of 2.0 gives 254 here instead of being folded onto slot 127.
    return scaled(v, kDataSteps);
}

int oscillatorModeOf(float v)
{
    static constexpr int kCodes[] = {1, 3, 5, 7};
    // n steps have n + 1 positions, hence the size passed. The default 1.0 picks index 3, code 7;
    // 0.5 scales to 2, code 5.
    return kCodes[heldIndex(v, kOscillatorModeSteps, kOscillatorModeSteps + 1)];
}

int ampModeOf(float v)
{
    static constexpr int kCodes[] = {3, 7};
    return kCodes[heldIndex(v, kAmpModeSteps, kAmpModeSteps + 1)];
}

int filterModeOf(float v)
{
    static constexpr int kCodes[] = {0, 1, 3, 5, 7};
    return kCodes[heldIndex(v, kFilterModeSteps, kFilterModeSteps + 1)];
}

int parameterMessages(int index, float v, ControllerMessage* out)
{
    using namespace midi::cc;
    auto cc = [](int controller, int value) {
        return ControllerMessage{static_cast<std::uint8_t>(controller),
                                 static_cast<std::uint8_t>(value)};
    };
    switch (index) {
    case kParamPoly:
        out[0] = cc(kAllSoundOff, 0); // before the voice count changes
        return 1;
    case kParamTune: {
        // For 0.75, t is 8192 + 4096 = 12288, sent as 96 and 0. The RPN number goes first because
        // data entry acts on whichever RPN is selected.
        const int t = fineTuneOf(v);
        out[0] = cc(kRpnMsb, 0);
        out[1] = cc(kRpnLsb, midi::rpn::kFineTuning);
        out[2] = cc(kDataEntry, t / 128);
        out[3] = cc(kDataEntryLsb, t % 128);
        return 4;
    }
    case kParamKey:
        out[0] = cc(kRpnMsb, 0);
        out[1] = cc(kRpnLsb, midi::rpn::kCoarseTuning);
        out[2] = cc(kDataEntry, coarseTuneOf(v));
        return 3;
    case kParamBendRange:
        out[0] = cc(kRpnMsb, 0);
        out[1] = cc(kRpnLsb, midi::rpn::kPitchBendSensitivity);
        out[2] = cc(kDataEntry, bendRangeOf(v));
        return 3;
    case kParamMono:
        out[0] = isOn(v) ? cc(kMonoOn, 1) : cc(kPolyOn, 0);
        return 1;
    default:
        break;
    }
    // The parameters handled above have controller -1 in the table, so the plain controllers are
    // left for this path. Without one, nothing is written to `out`.
    const ParameterInfo* info = parameterInfo(index);
    if (info && info->controller >= 0) {
        out[0] = cc(info->controller, midiDataOf(v));
        return 1;
    }
    return 0;
}

namespace {

void sendMessages(int index, float v, ParameterTarget& target)
{
    ControllerMessage messages[kMaxParameterMessages];
    const int count = parameterMessages(index, v, messages);
    for (int i = 0; i < count; ++i)
        target.controlChange(messages[i].controller, messages[i].value);
}

} // namespace

void applyParameters(ProgramState& state, ParameterTarget& target)
{
    constexpr int kSlot = 0;
    float v;
    float seen;
    // v is a local copy used for the messages, the engine call and the commit, so all three agree
    // even if another thread stores a newer value meanwhile.
    if (state.changed(kParamPoly, v, seen)) {
        sendMessages(kParamPoly, v, target);
        target.setPolyphony(polyphonyOf(v));
        state.commitApplied(kParamPoly, seen, v);
    }
    // Handled before the loop, so a program re-armed here is sent again in this same pass.
    if (state.takeUnloadPending(kSlot)) {
        target.closeFile(kSlot);
        target.setPolyphony(-1);
        if (fileSlotOf(state.value(kParamBankLsb)) == kSlot) {
            target.controlChange(midi::cc::kAllSoundOff, 0);
            state.rearm(kParamProgram);
        }
        state.setValue(kParamFile, 0.0f);
    }
    for (const int index : kApplyOrder) {
        if (!state.changed(index, v, seen)) continue;
        // Parameters with a case below have no controller, so this sends nothing for them.
        // kParamChannel has neither and is only recorded as applied.
        sendMessages(index, v, target);
        switch (index) {
        case kParamBus:
            target.setOutputBus(0);
            break;
        case kParamType:
            // Comes before bank and program in kApplyOrder, so their own values are sent after the
            // assignment and have the last word.
            target.assignRhythmPart(rhythmMapOf(v));
            break;
        case kParamBankLsb:
            target.setFileOfSlot(fileSlotOf(v));
            break;
        case kParamProgram:
            target.programChange(midiDataOf(v));
            break;
        case kParamVelocityDepth:
            target.setVelocitySenseDepth(midiDataOf(v));
            break;
        case kParamVelocityOffset:
            target.setVelocitySenseOffset(midiDataOf(v));
            break;
        default:
            break;
        }
        state.commitApplied(index, seen, v);
        // The program directly follows bank LSB in kApplyOrder, so the re-arm is served by the
        // next turn of this loop; moving it ahead would delay it to a later pass.
        if (index == kParamBankLsb)
            state.rearm(kParamProgram); // the program is sent again for the new slot
    }
}

} // namespace kv9
