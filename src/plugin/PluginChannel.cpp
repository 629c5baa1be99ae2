#include "plugin/PluginChannel.h"

#include "midi/Controllers.h"
#include "plugin/Parameters.h"
#include "plugin/ProgramState.h"
#include "plugin/SoundFontPlugin.h"

namespace kv9 {

namespace {
// The divisions of the write-back, made in single precision as the editor and the saved
// programs expect them.
constexpr float kOver127 = 0.007874016f;
constexpr float kOver24 = 0.041666668f;
constexpr float kOver48 = 0.020833334f;
constexpr float kOver16384 = 0.00006103515625f;
} // namespace

PluginChannel::PluginChannel(int port, int index, SoundFontEngine& engine, int outputCount,
                             SoundFontPlugin& plugin, ActivityLink& activity)
    : SoundFontChannel(port, index, engine, engine, outputCount), plugin(plugin), activity(activity)
{
}

PluginChannel::~PluginChannel() = default;

bool PluginChannel::pluginIsApplying() const
{
    return plugin.applying.load(std::memory_order_acquire) != 0;
}

void PluginChannel::mirror(int parameter, float value, Mirror when, bool tellEditor)
{
    if (when == Mirror::skippedWhileApplying && pluginIsApplying()) return;
    const int n = parameter + index;
    ProgramState* state = plugin.programState;
    // The pass applies parameters in order, bank and program after the type: a value still
    // waiting in the pass would otherwise be overwritten by the assignment's reset before it
    // reaches the channel.
    if (assigning && state != nullptr && state->pending(n) && pluginIsApplying()) return;
    if (state != nullptr) state->mirror(n, value);
    if (tellEditor)
        if (EffectEditor* editor = plugin.getEditor()) editor->setParameter(n, value);
}

void PluginChannel::flash()
{
    // The light shows MIDI from the host: the messages the plug-in sends the part itself while
    // it applies its parameters (a knob, automation, a restore) leave it dark.
    if (pluginIsApplying()) return;
    activity.flash(index);
}

void PluginChannel::noteOff(const MidiMessage& message)
{
    SoundFontChannel::noteOff(message);
    flash();
}

void PluginChannel::noteOn(const MidiMessage& message)
{
    SoundFontChannel::noteOn(message);
    flash();
}

void PluginChannel::controlChange(const MidiMessage& message)
{
    SoundFontChannel::controlChange(message);
    flash();
}

void PluginChannel::pitchBend(const MidiMessage& message)
{
    SoundFontChannel::pitchBend(message);
    flash();
}

void PluginChannel::setProgram(int value)
{
    SoundFontChannel::setProgram(value);
    // A program change always reaches the parameter, also one the plug-in makes itself: the
    // channel may hold another number than the one sent (a rhythm part's map), and the
    // parameter shows what plays.
    mirror(kParamProgram, static_cast<float>(program) * kOver127, Mirror::always);
    flash();
}

void PluginChannel::setBankSelect(int value)
{
    // With "ignore bank" on, a bank select received as MIDI keeps the bank the channel has.
    // The plug-in's own bank parameter still takes effect, so a saved bank comes back with its
    // program.
    if (ProgramState* state = plugin.programState)
        if (isOn(state->value(kParamIgnoreBank)) && !pluginIsApplying())
            value = controllers[midi::cc::kBankSelect];
    SoundFontChannel::setBankSelect(value);
    mirror(kParamBank, static_cast<float>(value) * kOver127, Mirror::always);
}

void PluginChannel::syncBankSelect(int value)
{
    SoundFontChannel::syncBankSelect(value);
    mirror(kParamBank, static_cast<float>(value) * kOver127, Mirror::skippedWhileApplying, false);
}

void PluginChannel::setVolume(int value)
{
    SoundFontChannel::setVolume(value);
    mirror(kParamVolume, static_cast<float>(value) * kOver127);
}

void PluginChannel::setPan(int value)
{
    SoundFontChannel::setPan(value);
    mirror(kParamPan, static_cast<float>(value) * kOver127);
}

void PluginChannel::setBrightness(int value)
{
    SoundFontChannel::setBrightness(value);
    mirror(kParamCutoff, static_cast<float>(value) * kOver127);
}

void PluginChannel::setResonance(int value)
{
    SoundFontChannel::setResonance(value);
    mirror(kParamResonance, static_cast<float>(value) * kOver127);
}

void PluginChannel::setAttackTime(int value)
{
    SoundFontChannel::setAttackTime(value);
    mirror(kParamAttack, static_cast<float>(value) * kOver127);
}

void PluginChannel::setDecayTime(int value)
{
    SoundFontChannel::setDecayTime(value);
    mirror(kParamDecay, static_cast<float>(value) * kOver127);
}

void PluginChannel::setReleaseTime(int value)
{
    SoundFontChannel::setReleaseTime(value);
    mirror(kParamRelease, static_cast<float>(value) * kOver127);
}

void PluginChannel::setVibratoRate(int value)
{
    SoundFontChannel::setVibratoRate(value);
    mirror(kParamVibratoRate, static_cast<float>(value) * kOver127);
}

void PluginChannel::setVibratoDepth(int value)
{
    SoundFontChannel::setVibratoDepth(value);
    mirror(kParamVibratoDepth, static_cast<float>(value) * kOver127);
}

void PluginChannel::setVibratoDelay(int value)
{
    SoundFontChannel::setVibratoDelay(value);
    mirror(kParamVibratoDelay, static_cast<float>(value) * kOver127);
}

void PluginChannel::setPitchBendSensitivity(int value)
{
    SoundFontChannel::setPitchBendSensitivity(value);
    mirror(kParamBendRange, static_cast<float>(value) * kOver24);
}

void PluginChannel::setFineTuning(int value)
{
    SoundFontChannel::setFineTuning(value);
    mirror(kParamTune, static_cast<float>(value - 8192) * kOver16384 + 0.5f);
}

void PluginChannel::setCoarseTuning(int value)
{
    SoundFontChannel::setCoarseTuning(value);
    mirror(kParamKey, static_cast<float>(value - 64) * kOver48 + 0.5f);
}

} // namespace kv9
