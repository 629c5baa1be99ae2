// The voice that plays one SoundFont region: an oscillator over the region's 16-bit sample data
// with looping, a resonant lowpass, and the envelopes and LFOs of the SoundFont model. The one
// modulation envelope drives two Envelope instances (pitch and cutoff) and the one modulation
// LFO three Lfo instances (pitch, attenuation, cutoff), each in its destination's units.
#pragma once

#include <cstdint>

#include "Capacities.h"
#include "soundfont/Region.h"
#include "voice/Envelope.h"
#include "voice/IndexedFilter.h"
#include "voice/Lfo.h"
#include "voice/Tables.h"
#include "voice/Voice.h"
#include "voice/VolumeEnvelope.h"

namespace kv9 {

class SoundFontVoice : public Voice {
public:
    // rateTables: the voice manager's tables for its output rate (not owned). Host thread.
    SoundFontVoice(int outputCount, const RateTables& rateTables);

    // Host thread (or audio thread through setPolyphony): idle, silent filter, no pan.
    int reset() override;
    // Host thread, audio stopped: also the filter's rate and the rate tables.
    int setSampleRate(float rate) override;
    // Audio thread: replays the last region for control (nothing before any region).
    int start(const VoiceControl& control) override;
    // Audio thread: a 10 ms fade from where the volume envelope stands; its length, or 0 when
    // the voice is already inaudible.
    int cut() override;

    // Audio thread: the channel record changed.
    void pitchChanged(const VoiceControl& control) override;
    void panChanged(const VoiceControl& control) override;
    void vibratoChanged(const VoiceControl& control) override;
    void cutoffChanged(const VoiceControl& control) override;
    void resonanceChanged(const VoiceControl& control) override;

    // Audio thread: starts the note of control on region (which must stay valid while the
    // voice sounds).
    virtual int startRegion(const VoiceControl& control, const Region& region);

    // Envelope times in output samples (see the .cpp). Any thread once the tables are built.
    virtual int32_t attackTime(int offset, int timecents) const;
    virtual int32_t decayTime(int offset, int timecents, int keySlope, int key, int sustain,
                              int fullScale) const;
    virtual int32_t sustainLevel(int value) const { return value; }
    virtual int32_t releaseTime(int offset, int timecents, int level, int fullScale) const;

    // The manager's scratch buffers of blockSize samples that the voice renders through: those
    // of its slot in the render group, set before each render (not a virtual operation: only
    // the manager's SoundFont voices render through them). Audio thread, or host thread.
    void setScratchBuffers(float* floatBuffer, int16_t* shortBuffer);

    const Region* region() const { return region_; }
    int16_t pitchBase() const { return pitchBase_; }
    int16_t cutoffBase() const { return cutoffBase_; }
    int16_t baseAttenuation() const { return baseAttenuation_; }
    int16_t outputAttenuation(int i) const { return outputAttenuation_[i]; }
    // Samples a change of volume or pan takes to reach the voice (1 ms), and whether one is
    // still on its way.
    int32_t gainRampLength() const { return rampLength_; }
    bool gainRamping() const { return rampDone_ < rampLength_; }
    const VolumeEnvelope& volumeEnvelope() const { return volumeEnvelope_; }
    const IndexedFilter& filter() const { return filter_; }
    const Lfo& vibratoLfo() const { return vibratoLfo_; }

protected:
    void startPitch() override;
    void releasePitch() override;
    void renderPitch(int n) override;
    void startAmp() override;
    void releaseAmp() override;
    void renderAmp(float* const* outputs, int n) override;
    void startFilter() override;
    void releaseFilter() override;
    void renderFilter(int n, FilterGroup& group) override;

private:
    bool notifiable(const VoiceControl& control) const { return sounding() && ownedBy(control); }
    int resonanceIndex(const VoiceControl& control) const;
    // The gain of an output at attenuation `output` (960 or more: the output is silent) under
    // the curve value `curve`.
    float outputGain(int output, int curve) const
    {
        return output >= kSilenceCentibels ? 0.0f : tables_.attenuationGain(output + curve);
    }
    template <bool Constant> void runOscillator(int n, int32_t increment);

    const SharedTables& tables_;
    const RateTables* rateTables_; // the process-wide set of the voice's rate
    float* floatBuffer_ = nullptr;
    int16_t* shortBuffer_ = nullptr;
    const Region* region_ = nullptr;

    Envelope pitchEnvelope_{16};
    Lfo vibratoLfo_{12};
    Lfo modLfoPitch_{12};
    int16_t pitchBase_ = 0;    // cents of the note relative to the sample's own pitch
    int16_t channelPitch_ = 0; // the owner's pitch

    // Oscillator, in sample points from the region's first point (positions only grow, so an
    // index never points before the data; past the end nothing is read).
    const int16_t* data_ = nullptr;
    int32_t position_ = 0;
    int32_t loopEnd_ = 0;
    int32_t end_ = 0;
    int32_t loopLength_ = 0; // points; 0: not looping
    int32_t phase_ = 0;      // fraction in Q14, plus the pending increment
    // Samples of the block being rendered before the sample ran out (the block's length when
    // it did not): set by the pitch stage, read by the amplifier, which ends the voice.
    int32_t soundEnd_ = 0;

    int16_t outputAttenuation_[kOutputCount] = {kSilenceCentibels, kSilenceCentibels};
    // A change of outputAttenuation while the note sounds: the mix crossfades from the gain of
    // rampFrom to that of outputAttenuation over rampLength samples, rampDone of them rendered.
    int16_t rampFrom_[kOutputCount] = {kSilenceCentibels, kSilenceCentibels};
    int32_t rampLength_ = 1;
    int32_t rampDone_ = 1;
    int16_t baseAttenuation_ = 0;
    VolumeEnvelope volumeEnvelope_;
    Lfo tremolo_{16};

    IndexedFilter filter_;
    Envelope filterEnvelope_{23};
    Lfo filterLfo_{16};
    int16_t cutoffBase_ = 0;

    // Set by releasePitch and releaseFilter: the envelope runs its release. A cut releases only
    // the volume envelope, so during its fade the pitch and filter envelopes keep the stage
    // they were in.
    bool pitchReleased_ = false;
    bool filterReleased_ = false;
};

} // namespace kv9
