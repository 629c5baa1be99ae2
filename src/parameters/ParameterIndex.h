// The parameter facts that the instrument core and the editor share: the index of every parameter
// the plug-in acts on and the step counts n of the parameters read as scaled(v, n) = v x n + 0.5
// cut toward zero. A stored value v of such a parameter selects step scaled(v, n), and a menu
// entry k writes v = k / n. This header includes nothing and is included from every layer that
// names a parameter.
#pragma once

namespace kv9 {

enum ParameterIndex : int {
    kParamPoly = 0,
    kParamIgnoreBank = 1,
    kParamFile = 19, // the file slot's switch; slot s is kParamFile + s
    kParamChannel = 80,
    kParamTune = 81,
    kParamKey = 82,
    kParamVolume = 83,
    kParamPan = 84,
    kParamBus = 85,
    kParamType = 86,
    kParamBank = 87,
    kParamBankLsb = 88,
    kParamProgram = 89,
    kParamBendRange = 90,
    kParamPortamentoTime = 91,
    kParamPortamentoSwitch = 92,
    kParamMono = 93,
    kParamVelocityDepth = 94,
    kParamVelocityOffset = 95,
    kParamCutoff = 96,
    kParamResonance = 97,
    kParamAttack = 98,
    kParamDecay = 99,
    kParamRelease = 100,
    kParamSustain = 101,
    kParamAttack2 = 102,
    kParamDecay2 = 103,
    kParamRelease2 = 104,
    kParamSustain2 = 105,
    kParamVibratoRate = 106,
    kParamVibratoDepth = 107,
    kParamVibratoDelay = 108,
    kParamOscillatorMode = 109,
    kParamAmpMode = 110,
    kParamFilterMode = 111,
};

// The part's parameters run from here to kParamFilterMode.
constexpr int kParamPartFirst = kParamChannel;

// ---- step counts n of scaled(v, n) ----------------------------------------------------------
constexpr int kDataSteps = 127; // a 7-bit MIDI data byte: volume, pan, bank, program, ...
constexpr int kPolySteps = 7;   // 8 to 64 voices in eights
constexpr int kKeySteps = 48;   // -24 to +24 semitones
constexpr int kKeyCentre = kKeySteps / 2;
constexpr int kBendRangeSteps = 24;     // 0 to 24 semitones
constexpr int kTypeSteps = 2;           // melodic, and the two drum maps
constexpr int kOscillatorModeSteps = 3; // four oscillator modes
constexpr int kAmpModeSteps = 1;        // two amplifier modes
constexpr int kFilterModeSteps = 4;     // five filter modes

} // namespace kv9
