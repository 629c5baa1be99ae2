/*
 * Plays one region of a SoundFont as a note: it turns the region's generators and the channel's
 * control values into settings for the envelopes, LFOs and filter. startRegion stores the region
 * and its owner first, because the pitch, filter and amplitude starts all read them. While the
 * note sounds, the notification methods move offsets, depths and levels without restarting any
 * generator. Release and cut then shorten the envelopes from wherever they stand. In each chain of
 * generators a single one carries the base value, and the start and notification methods must
 * agree on which.
 */
#include "voice/SoundFontVoice.h"

#include "soundfont/ResultCodes.h"

#include <algorithm>
#include <cstdlib>

namespace kv9 {

namespace {

// Levels and offsets are 16-bit; a sum of extreme generator values saturates instead of
// wrapping into the opposite sign.
int16_t saturate16(int32_t v)
{
    // The clamp comes before the cast: 40000 becomes 32767, where the cast alone would give
    // -25536.
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Key scaling of a hold or decay: slope × key / 128, rounding toward minus infinity.
int32_t keyScaled(int32_t timecents, int32_t slope, int key)
{
    // With slope 100 and key 60 the shift adds 46 (from 46.875); with slope -100 it adds -47.
    return timecents + ((slope * key) >> 7);
}

} // namespace

// Only the address of rateTables is kept, so the set must outlive its use here, which lasts until
// setSampleRate puts another in its place.
SoundFontVoice::SoundFontVoice(int outputCount, const RateTables& rateTables)
    : Voice(outputCount), tables_(sharedTables()), rateTables_(&rateTables)
{
    filter_.minCutoff = kVoiceMinCutoff;
}

int SoundFontVoice::reset()
{
    for (int16_t& a : outputAttenuation_)
        a = kSilenceCentibels;
    // Equal counts mean that no gain glide is under way.
    rampDone_ = rampLength_;
    filter_.minCutoff = kVoiceMinCutoff;
    int r = filter_.reset();
    int base = Voice::reset();
    // Both resets run whatever the first one answers; the filter's error takes precedence.
    return r != 0 ? r : base;
}

int SoundFontVoice::setSampleRate(float rate)
{
    Voice::setSampleRate(rate);
    // At least one sample, because panChanged divides by this length.
    rampLength_ = std::max(1, static_cast<int32_t>(static_cast<double>(sampleRate_) *
                                                   static_cast<double>(kGainRampSeconds)));
    rampDone_ = rampLength_;
    int r = filter_.setSampleRate(sampleRate_);
    if (r != 0) return r;
    // The set of the new rate, built once in the process; the old one stays until then.
    const RateTables* tables = rateTablesFor(sampleRate_);
    if (!tables) return Result::outOfMemory;
    rateTables_ = tables;
    return 0;
}

int SoundFontVoice::start(const VoiceControl& control)
{
    // Without a region there is nothing to play; the call reports success and leaves the state as
    // it is.
    if (!region_) return 0;
    return startRegion(control, *region_);
}

void SoundFontVoice::setScratchBuffers(float* floatBuffer, int16_t* shortBuffer)
{
    floatBuffer_ = floatBuffer;
    // A filter that follows the control stream must follow the new buffer.
    if (filter_.control) filter_.setControl(shortBuffer);
    shortBuffer_ = shortBuffer;
}

// ---- Time functions: all in output samples. ----

int32_t SoundFontVoice::attackTime(int offset, int timecents) const
{
    return rateTables_->offsetEnvelopeTime(timecents, offset);
}

// A decay time in this model is the time of a full-scale fall, so the time to reach the
// sustain level is proportional to it.
int32_t SoundFontVoice::decayTime(int offset, int timecents, int keySlope, int key, int sustain,
                                  int fullScale) const
{
    // The time is held in 64 bits because it is multiplied by the level before the division. A
    // full fall of 48000 samples with sustain 250 of 1000 gives 12000.
    int64_t t = rateTables_->offsetEnvelopeTime(keyScaled(timecents, keySlope, key), offset);
    // This also keeps a zero full scale out of the division below; a fall of no height gets the
    // table's shortest time.
    if (fullScale == 0 || sustain == 0) return rateTables_->samples(kMinTimecents);
    return static_cast<int32_t>(t * std::min(sustain, fullScale) / fullScale);
}

// A release starts wherever the envelope stands, so only the remaining fraction of the
// full-scale time is used.
int32_t SoundFontVoice::releaseTime(int offset, int timecents, int level, int fullScale) const
{
    int64_t t = rateTables_->offsetEnvelopeTime(timecents, offset);
    if (fullScale == 0 || level == 0) return rateTables_->samples(kMinTimecents);
    // The level is capped at full scale, so a release never lasts longer than the full-scale time.
    return static_cast<int32_t>(t * std::min(level, fullScale) / fullScale);
}

// ---- Note start. ----

int SoundFontVoice::startRegion(const VoiceControl& control, const Region& region)
{
    region_ = &region;
    // The state stays at starting through all three stages, so a panChanged in that span sets the
    // levels at once instead of gliding from those of the previous note.
    state_ = kVoiceStarting;
    owner_ = &control;
    startPitch();
    startFilter();
    startAmp();
    state_ = kVoiceHeld;
    exclusiveClass_ = region.exclusiveClass;
    return 0;
}

void SoundFontVoice::startPitch()
{
    Voice::startPitch();
    const Region& r = *region_;
    const VoiceControl& c = *owner_;

    // Root key 255 turns key tracking off, leaving only the tuning. Otherwise key 67 on root 60
    // with scale tuning 100 and tuning -5 gives 695 cents.
    const int32_t keyOffset = r.rootKey == 255 ? 0 : key_ + c.transpose - r.rootKey;
    pitchBase_ = saturate16(r.scaleTuning * keyOffset + r.tuning);
    channelPitch_ = c.pitch;

    data_ = r.sampleStart;
    phase_ = 0;
    position_ = 0;
    // The end and the loop end are counted from the sample start, as position_ is.
    end_ = static_cast<int32_t>(r.sampleEnd - r.sampleStart);
    loopLength_ = 0;
    if (r.sampleModes & 1) {
        loopEnd_ = static_cast<int32_t>(r.loopEnd - r.sampleStart);
        // A loop length of 0 means no loop, which is also what reversed loop points come to.
        loopLength_ = std::max<int32_t>(0, static_cast<int32_t>(r.loopEnd - r.loopStart));
    }

    // The region can only clear generator flags, here and in the filter and amplitude starts; none
    // is set, so they must be in place before this point.
    if (r.modEnvToPitch == 0) pitchFlags_ &= ~kPitchEnvelopeFlag;
    pitchReleased_ = false;
    int16_t p = saturate16(pitchBase_ + channelPitch_);

    if (pitchFlags_ & kPitchEnvelopeFlag) {
        const int32_t delay = rateTables_->samples(r.modEnvDelay);
        const int32_t attack = attackTime(0, r.modEnvAttack);
        const int32_t hold =
            rateTables_->samples(keyScaled(r.modEnvHold, r.modEnvHoldKeySlope, key_));
        // The size of the sustain share without its sign: a depth of -1200 with sustain 250 gives
        // 300.
        const int16_t amount = saturate16(std::abs(r.modEnvToPitch * r.modEnvSustain / 1000));
        const int32_t decay =
            decayTime(0, r.modEnvDecay, r.modEnvDecayKeySlope, key_, r.modEnvSustain, 1000);
        pitchEnvelope_.setup(0, r.modEnvToPitch, p, delay, attack, hold, decay, amount);
        pitchEnvelope_.current = p; // a release before the first block starts from the base
        // The envelope now carries the base pitch, so the vibrato below gets offset 0; otherwise
        // the base would count twice.
        p = 0;
    }
    if (pitchFlags_ & kPitchLfoFlag) {
        vibratoLfo_.clear();
        vibratoLfo_.setOffset(p);
        vibratoLfo_.setDelay(rateTables_->vibratoDelay(2 * c.vibratoDelayOffset + r.vibLfoDelay));
        vibratoLfo_.setQuarterPeriod(rateTables_->lfoQuarter(c.vibratoRateOffset + r.vibLfoRate));
        // Sets the depth by the same formula that later control changes use. It does nothing
        // unless the LFO flag is set and the control passes notifiable.
        vibratoChanged(c);
        modLfoPitch_.clear();
        if (r.modLfoToPitch != 0) {
            modLfoPitch_.setDelay(rateTables_->samples(r.modLfoDelay));
            modLfoPitch_.setQuarterPeriod(r.modLfoQuarterPeriod);
            modLfoPitch_.setAmplitude(r.modLfoToPitch);
        }
    }
}

int SoundFontVoice::resonanceIndex(const VoiceControl& control) const
{
    // Multiplying before dividing keeps the precision: a filterQ of 100 gives 56, and a resonance
    // offset of 3 raises that to 62.
    return region_->filterQ * 128 / 225 + 2 * control.resonanceOffset;
}

void SoundFontVoice::startFilter()
{
    Voice::startFilter();
    const Region& r = *region_;
    const VoiceControl& c = *owner_;
    filterReleased_ = false;
    if (r.filterEnabled == 0) filterFlags_ &= ~kFilterOnFlag;
    // With the filter off nothing below is set up; cutoffChanged and resonanceChanged test the
    // same flag and leave it alone too.
    if (!(filterFlags_ & kFilterOnFlag)) return;

    filter_.reset(); // each note starts from a silent filter
    int32_t base = r.filterCutoff;
    // Full velocity 127 applies the whole amount and lower ones a proportional part, truncated
    // toward zero: velocity 100 with -2400 adds -1889.
    if (r.velocityToCutoff != 0) base += velocity_ * r.velocityToCutoff / 127;
    if (r.keyToCutoff != 0) base += key_ * r.keyToCutoff / 127;
    cutoffBase_ = saturate16(base);
    if (r.modEnvToCutoff == 0) filterFlags_ &= ~kFilterEnvelopeFlag;

    const int resonance = resonanceIndex(c);
    if (resonance != filter_.resonanceIndex) filter_.setResonanceIndex(resonance);

    int16_t cutoff = saturate16(cutoffBase_ + c.cutoffOffset);
    if (filterFlags_ & kFilterEnvelopeFlag) {
        const int32_t delay = rateTables_->samples(r.modEnvDelay);
        const int32_t attack = attackTime(c.filterAttackOffset, r.modEnvAttack);
        const int32_t hold =
            rateTables_->samples(keyScaled(r.modEnvHold, r.modEnvHoldKeySlope, key_));
        const int16_t amount = saturate16(std::abs(r.modEnvSustain * r.modEnvToCutoff / 1000));
        const int32_t decay = decayTime(c.filterDecayOffset, r.modEnvDecay, r.modEnvDecayKeySlope,
                                        key_, r.modEnvSustain, 1000);
        filterEnvelope_.setup(0, r.modEnvToCutoff, cutoff, delay, attack, hold, decay, amount);
        filterEnvelope_.current = cutoff;
        // As with pitch, the envelope has taken over the base, and a filter LFO after it swings
        // around 0.
        cutoff = 0;
    }
    if (filterFlags_ & kFilterLfoFlag) {
        if (r.modLfoToCutoff == 0) {
            filterFlags_ &= ~kFilterLfoFlag;
        } else {
            filterLfo_.clear();
            filterLfo_.setOffset(cutoff);
            filterLfo_.setDelay(rateTables_->samples(r.modLfoDelay));
            filterLfo_.setQuarterPeriod(r.modLfoQuarterPeriod);
            filterLfo_.setAmplitude(r.modLfoToCutoff);
        }
    }
    // This test must follow both blocks above, since each may have cleared its flag for a region
    // with zero depth.
    if (filterFlags_ & (kFilterEnvelopeFlag | kFilterLfoFlag)) {
        filter_.setControl(shortBuffer_); // the cutoff follows the curve sample by sample
    } else {
        // Without a moving cutoff the note holds the envelope's peak cutoff.
        filter_.setControl(nullptr);
        filter_.setCutoffIndex(r.modEnvToCutoff + cutoff);
    }
}

void SoundFontVoice::startAmp()
{
    Voice::startAmp();
    const Region& r = *region_;
    const VoiceControl& c = *owner_;
    // Velocity and region attenuation form the envelope's base; the pan and channel levels are
    // kept apart in outputAttenuation_, so they can glide without touching the envelope.
    baseAttenuation_ = saturate16(c.velocityAttenuation + r.attenuation);

    const int32_t delay = rateTables_->samples(r.volEnvDelay);
    const int32_t attack = attackTime(c.attackOffset, r.volEnvAttack);
    const int32_t hold = rateTables_->samples(keyScaled(r.volEnvHold, r.volEnvHoldKeySlope, key_));
    const int16_t sustain = r.volEnvSustain;
    // The volume envelope's full scale is silence in centibels, where the modulation envelope's is
    // 1000.
    const int32_t decay = decayTime(c.decayOffset, r.volEnvDecay, r.volEnvDecayKeySlope, key_,
                                    r.volEnvSustain, kSilenceCentibels);
    volumeEnvelope_.setup(baseAttenuation_, delay, attack, hold, decay, sustain);

    if (ampFlags_ & kTremoloFlag) {
        if (r.modLfoToVolume == 0) {
            ampFlags_ &= ~kTremoloFlag;
        } else {
            // A positive depth raises the volume, so it lowers the attenuation.
            tremolo_.clear();
            tremolo_.setDelay(rateTables_->samples(r.modLfoDelay));
            tremolo_.setQuarterPeriod(r.modLfoQuarterPeriod);
            // Negating -32768 gives 32768, which does not fit in 16 bits; the saturation makes it
            // 32767.
            tremolo_.setAmplitude(saturate16(-r.modLfoToVolume));
        }
    }
}

// ---- Notifications. ----

void SoundFontVoice::panChanged(const VoiceControl& control)
{
    if (!notifiable(control) || !region_) return;
    // The new levels are gathered apart, because the glide below still needs the old ones in
    // outputAttenuation_.
    int16_t next[kOutputCount] = {};
    bool moved = false;
    for (int i = 0; i < outputCount_; ++i) {
        // Even outputs take the left pan and odd ones the right.
        const int16_t pan = (i & 1) ? region_->panRight : region_->panLeft;
        next[i] = saturate16(control.outputAttenuation[i] + pan);
        // One moved output restarts the glide for all of them, since they share rampDone_. If none
        // moved, a glide under way runs on undisturbed.
        moved = moved || next[i] != outputAttenuation_[i];
    }
    if (state_ == kVoiceStarting) {
        // A note starts at its level; its attack is the volume envelope's.
        rampDone_ = rampLength_;
    } else if (moved) {
        // The new level glides in from the one heard now, which lies between the two ends of a
        // glide still under way.
        for (int i = 0; i < outputCount_; ++i) {
            if (!gainRamping()) {
                rampFrom_[i] = outputAttenuation_[i];
                continue;
            }
            // The present level is found between gains and then turned back into an attenuation. A
            // glide from gain 1.0 to 0.5 that is 64 samples into 256 stands at 0.875.
            const float w = static_cast<float>(rampDone_) / static_cast<float>(rampLength_);
            const float from = outputGain(rampFrom_[i], 0);
            const float to = outputGain(outputAttenuation_[i], 0);
            rampFrom_[i] = static_cast<int16_t>(tables_.attenuationOfGain(from + (to - from) * w));
        }
        // Cleared only after the loop, because every output's present level is worked out from the
        // old progress.
        rampDone_ = 0;
    }
    for (int i = 0; i < outputCount_; ++i)
        outputAttenuation_[i] = next[i];
}

void SoundFontVoice::pitchChanged(const VoiceControl& control)
{
    if (!notifiable(control)) return;
    channelPitch_ = control.pitch;
    const int16_t p = saturate16(pitchBase_ + channelPitch_);
    // The offset goes to the generator that startPitch gave the base to. The vibrato receives it
    // only when no envelope runs, or the pitch would be added twice.
    if (pitchFlags_ & kPitchEnvelopeFlag) {
        pitchEnvelope_.setOffset(p);
    } else if (pitchFlags_ & kPitchLfoFlag) {
        vibratoLfo_.setOffset(p);
    }
    // With neither, the pitch stage reads channelPitch each block.
}

void SoundFontVoice::vibratoChanged(const VoiceControl& control)
{
    if (!notifiable(control) || !(pitchFlags_ & kPitchLfoFlag)) return;
    const int d = region_->vibLfoDepth;
    const int s = 2 * control.vibratoDepthOffset + d;
    int32_t amplitude;
    // The table is looked up by magnitude and the sign put back afterwards. With an offset of 5, a
    // depth of 30 looks up 40, and a depth of -30 looks up 20 and negates the result, extra
    // included.
    if (d >= 0) {
        amplitude = tables_.vibratoDepth(s) + control.vibratoExtra;
    } else {
        amplitude = -(tables_.vibratoDepth(-s) + control.vibratoExtra);
    }
    vibratoLfo_.setAmplitude(saturate16(amplitude));
}

void SoundFontVoice::cutoffChanged(const VoiceControl& control)
{
    if (!notifiable(control) || !(filterFlags_ & kFilterOnFlag)) return;
    const int16_t v = saturate16(cutoffBase_ + control.cutoffOffset);
    // The same precedence as in startFilter: envelope, then LFO, then the fixed cutoff, which
    // includes the envelope depth as it did at the start.
    if (filterFlags_ & kFilterEnvelopeFlag) {
        filterEnvelope_.setOffset(v);
    } else if (filterFlags_ & kFilterLfoFlag) {
        filterLfo_.setOffset(v);
    } else {
        filter_.setCutoffIndex(region_->modEnvToCutoff + v); // skipped when unchanged
    }
}

void SoundFontVoice::resonanceChanged(const VoiceControl& control)
{
    if (!notifiable(control) || !(filterFlags_ & kFilterOnFlag)) return;
    const int resonance = resonanceIndex(control);
    if (resonance != filter_.resonanceIndex) filter_.setResonanceIndex(resonance);
}

// ---- Release and cut. ----

void SoundFontVoice::releasePitch()
{
    if (pitchFlags_ & kPitchEnvelopeFlag) {
        // current includes the offset, so the difference is the envelope's own height, and its
        // absolute value serves depths of either sign. Standing 300 cents from the offset with a
        // depth of 1200, the release takes a quarter of its full time.
        const int level = std::abs(pitchEnvelope_.current - pitchEnvelope_.offset);
        pitchEnvelope_.release(
            releaseTime(0, region_->modEnvRelease, level, std::abs(region_->modEnvToPitch)));
        pitchReleased_ = true;
    }
    // Loop until release: the sample plays on past the loop to its end.
    if (region_->sampleModes & 2) loopLength_ = 0;
}

void SoundFontVoice::releaseAmp()
{
    const int a = volumeEnvelope_.current;
    if (a > kSilenceCentibels) {
        state_ = kVoiceIdle; // already inaudible
        return;
    }
    // The remaining distance to silence sets the length, so a louder note takes longer to fade. At
    // exactly kSilenceCentibels the distance is 0 and releaseTime gives its shortest time.
    int32_t n = releaseTime(owner_->releaseOffset, region_->volEnvRelease, kSilenceCentibels - a,
                            kSilenceCentibels);
    // releaseFloor_ is the fewest samples a release may take, however short the region's own time
    // is.
    n = std::max(n, releaseFloor_);
    volumeEnvelope_.release(n);
    state_ = kVoiceReleasing;
}

void SoundFontVoice::releaseFilter()
{
    if (filterFlags_ & kFilterEnvelopeFlag) {
        const int level = std::abs(filterEnvelope_.current - filterEnvelope_.offset);
        // The pitch and filter envelopes share the region's release time, but only the filter's is
        // shifted by a channel offset.
        filterEnvelope_.release(releaseTime(owner_->filterReleaseOffset, region_->modEnvRelease,
                                            level, std::abs(region_->modEnvToCutoff)));
        filterReleased_ = true;
    }
}

// Ends the note with a fade of fadeSamples_ in place of the region's release time, and answers the
// length of that fade. A voice already releasing starts over with this fade from its present
// level. Only the volume envelope is touched; pitch and filter go on as they were.
int SoundFontVoice::cut()
{
    if (state_ == kVoiceIdle) return 0;
    if (volumeEnvelope_.current > kSilenceCentibels) {
        state_ = kVoiceIdle;
        return 0;
    }
    const int32_t n = fadeSamples_;
    // Without a fade length the voice goes idle at once and no envelope release is set up.
    if (n <= 0) {
        state_ = kVoiceIdle;
        return n;
    }
    volumeEnvelope_.release(n);
    state_ = kVoiceReleasing;
    return n;
}

} // namespace kv9
