// The channel the plug-in puts into its engine: a SoundFont channel that also honours the
// plug-in's "ignore bank" setting, writes what MIDI changes back into the plug-in's parameters
// (so the host and the editor show what the music did), and tells the editor about activity.
//
// Every operation runs where SoundFontChannel's do: the audio thread between render slices, or
// the host thread while processing is stopped. The editor calls made from here only record
// (the editor does its drawing in its idle calls).
#pragma once

#include "channel/SoundFontChannel.h"
#include "plugin/ActivityLink.h"

namespace kv9 {

class SoundFontEngine;
class SoundFontPlugin;

class PluginChannel : public SoundFontChannel {
public:
    // Host thread, while the engine creates its channels. `plugin` is not owned; its program
    // state and editor may be absent (the channel then leaves them alone). `activity` (the
    // plug-in's, outliving the channel) carries the flashes to the editor's display.
    PluginChannel(int port, int index, SoundFontEngine& engine, int outputCount,
                  SoundFontPlugin& plugin, ActivityLink& activity);
    ~PluginChannel() override;

    void noteOff(const MidiMessage& message) override;
    void noteOn(const MidiMessage& message) override;
    void controlChange(const MidiMessage& message) override;
    void pitchBend(const MidiMessage& message) override;
    void setProgram(int value) override;
    void setBankSelect(int value) override;
    void syncBankSelect(int value) override;
    void setVolume(int value) override;
    void setPan(int value) override;
    void setBrightness(int value) override;
    void setResonance(int value) override;
    void setAttackTime(int value) override;
    void setDecayTime(int value) override;
    void setReleaseTime(int value) override;
    void setVibratoRate(int value) override;
    void setVibratoDepth(int value) override;
    void setVibratoDelay(int value) override;
    void setPitchBendSensitivity(int value) override;
    void setFineTuning(int value) override;
    void setCoarseTuning(int value) override;

private:
    enum class Mirror {
        skippedWhileApplying,
        // Written also while the plug-in applies its parameters, except for the bank and the
        // program a rhythm-part assignment chooses while the same pass is still to apply bank
        // and program values of its own (a restored drum part, or type, bank and program moved
        // together): those values are the ones that must come through.
        always,
    };
    // Writes `value` into parameter `parameter` + index as its value and its applied copy (when
    // the program state exists), then tells the editor unless `tellEditor` is false. Skipped
    // entirely while the plug-in applies its own parameters, unless `when` says always.
    void mirror(int parameter, float value, Mirror when = Mirror::skippedWhileApplying,
                bool tellEditor = true);
    bool pluginIsApplying() const;
    void flash();

    SoundFontPlugin& plugin; // not owned
    ActivityLink& activity;  // not owned
};

} // namespace kv9
