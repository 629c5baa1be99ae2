/*
 * Adapts the instrument core to VST 3 hosts through one reference-counted object that answers for
 * both component and controller. initialize has to come first, because it creates the core that
 * the audio, state and parameter calls work on, and the last terminate destroys it. In process,
 * parameter queues and note events are flattened into fixed arrays, sorted by sample offset and
 * handed to the core in one call. Values of parameters below 112 are read from the core, while the
 * program change and MIDI parameters are mirrored in atomics that both process and the controller
 * calls write. Edits made in the core travel back to the host through the listener callbacks at
 * the end.
 */
#include "vst3/Vst3Instrument.h"

#include "vst3/Vst3Text.h"
#include "vst3/Vst3View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kv9 {

namespace {

using namespace vst3;
using namespace vst3ids;

// The largest state a stream may hand in: every accepted chunk is far smaller, and a stream
// that goes on beyond this is not one of ours.
constexpr int kMaxStateBytes = 4096;

// A normalized value as the plug-in's float, NaN taken as 0.
float toFloat(ParamValue value)
{
    // Infinities become 0 as well. Finite values are passed on without being limited to 0..1.
    if (!std::isfinite(value)) return 0.0f;
    return static_cast<float>(value);
}

// A 7-bit MIDI data byte from a normalized value.
std::uint8_t toMidi7(ParamValue value)
{
    // This test comes first because lround has no defined result for NaN or infinity.
    if (!std::isfinite(value)) return 0;
    // Rounds to the nearest step, halves away from zero: 0.5 gives 63.5 and so 64, while 1.2 gives
    // 152 and is clamped to 127. The bounds are long to match what lround returns, as std::clamp
    // needs one type.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * 127.0), 0L, 127L));
}

// What a hidden MIDI parameter holds before the host sends it anything: the part's own value
// where a plug-in parameter also sends that controller (volume, pan, bank, the filter and
// envelope controllers, ...), else the value a part has after a reset (expression full, bend
// centred, the rest 0). A host that restores these parameters from a project then sends the
// part what it already has.
double midiDefault(int number)
{
    // Channel pressure (128) and pitch bend (129) are not controller numbers, so they skip the
    // lookup and take their value from the switch.
    const int parameter = number < 128 ? InstrumentCore::parameterOfController(number) : -1;
    if (parameter >= 0) return InstrumentCore::parameterDefault(parameter);
    switch (number) {
    case 11:
        return 1.0;
    case 129:
        // The centre lies just above one half, about 0.50003. Multiplied by 16383 and rounded in
        // process it gives exactly 8192, even after being stored as a float.
        return 8192.0 / 16383.0;
    default:
        return 0.0;
    }
}

// Accepts 256 to 385. Callers rely on this before they use id - kMidiController as an index into
// midiValues_, which has 130 entries.
bool isMidiParameter(ParamID id)
{
    return id >= kMidiController && id < kMidiController + kMidiParameterCount;
}

} // namespace

Vst3Instrument* Vst3Instrument::create()
{
    // The object has no core yet; initialize makes it. Until then the calls that need one return
    // an error or a neutral value.
    return new (std::nothrow) Vst3Instrument();
}

Vst3Instrument::~Vst3Instrument()
{
    // terminate tears down only when at most one initialize is outstanding. Clearing the count
    // forces the full teardown even if the host released the object without matching every
    // initialize.
    initializations_ = 0;
    terminate();
}

// ---- FUnknown ----

tresult Vst3Instrument::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // FUnknown and IPluginBase are bases of more than one interface here, so a cast to them would
    // be ambiguous. They go through IComponent each time, which also gives a host comparing
    // FUnknown pointers the same address for the same object.
    if (iid::FUnknown.matches(iid) || iid::IComponent.matches(iid) || iid::IPluginBase.matches(iid))
        *obj = static_cast<IComponent*>(this);
    else if (iid::IAudioProcessor.matches(iid))
        *obj = static_cast<IAudioProcessor*>(this);
    else if (iid::IEditController.matches(iid))
        *obj = static_cast<IEditController*>(this);
    else if (iid::IMidiMapping.matches(iid))
        *obj = static_cast<IMidiMapping*>(this);
    else if (iid::IUnitInfo.matches(iid))
        *obj = static_cast<IUnitInfo*>(this);
    if (*obj == nullptr) return kNoInterface;
    // The caller owns this reference and has to release it.
    addRef();
    return kResultOk;
}

uint32 Vst3Instrument::addRef()
{
    // Relaxed order is enough, since whoever adds a reference already holds one and the object
    // cannot vanish meanwhile.
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 Vst3Instrument::release()
{
    // Acquire-release makes the writes of threads that released earlier visible to the one that
    // deletes. The count is kept in a local because no member may be read after the delete.
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- IPluginBase ----

tresult Vst3Instrument::initialize(FUnknown* context)
{
    // The component and the controller are one object: a host may initialize it through each
    // interface, and terminate it through each. The instrument lives until the last terminate.
    if (core_) {
        // Two initialize calls leave the count at 2, so the first terminate only lowers it to 1
        // and the second one tears down.
        ++initializations_;
        return kResultOk;
    }
    core_ = InstrumentCore::create(this);
    // The count is still 0 and core_ is null here, so a later initialize can try again from the
    // start.
    if (!core_) return kOutOfMemory;
    initializations_ = 1;
    refreshProgramList(); // the names the host reads first; no handler is told yet
    for (int n = 0; n < kMidiParameterCount; ++n)
        midiValues_[n].store(static_cast<float>(midiDefault(n)), std::memory_order_relaxed);
    // Has to follow the loop above: it replaces the defaults with the core's current values for
    // controllers that a plug-in parameter also sends. In the other order the defaults would
    // overwrite them.
    takePartValues();
    return kResultOk;
}

tresult Vst3Instrument::terminate()
{
    // Also lets a terminate without a matching initialize through to the teardown below, which
    // tolerates a missing view, handler and core.
    if (initializations_ > 1) {
        --initializations_;
        return kResultOk;
    }
    initializations_ = 0;
    // The view was created with a reference to this object, so it is detached while the core still
    // exists.
    if (view_ != nullptr) view_->detachInstrument();
    view_ = nullptr;
    // Releases the references held on the host's handler and unit handler, and leaves both null so
    // that later callbacks do nothing.
    setComponentHandler(nullptr);
    core_.reset();
    active_ = false;
    return kResultOk;
}

// ---- IComponent ----

tresult Vst3Instrument::getControllerClassId(TUID classId)
{
    // The component is its own controller (hosts find it through queryInterface).
    return kResultFalse;
}

tresult Vst3Instrument::setIoMode(IoMode mode)
{
    return kNotImplemented;
}

// Besides answering the host, this serves getBusInfo, activateBus and getUnitByBus as the test for
// whether a type and direction exist at all.
int32 Vst3Instrument::getBusCount(MediaType type, BusDirection dir)
{
    if (type == kEvent && dir == kInput) return 1;
    if (type == kAudio && dir == kOutput) return 1;
    return 0;
}

tresult Vst3Instrument::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (index != 0 || getBusCount(type, dir) == 0) return kInvalidArgument;
    // Zeroing first gives every field a defined value, including the parts of the name that the
    // copy does not fill.
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kEvent) {
        // Matches getMidiControllerAssignment, which accepts channels 0 to 15.
        bus.channelCount = 16;
        copyText(bus.name, "MIDI In", 128);
    } else {
        bus.channelCount = 2;
        copyText(bus.name, "Output", 128);
    }
    return kResultOk;
}

tresult Vst3Instrument::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    return kNotImplemented;
}

tresult Vst3Instrument::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    // Only checks that the bus exists. What process writes depends on active_ and on the buffers
    // the host passes, not on this state.
    return index == 0 && getBusCount(type, dir) != 0 ? kResultOk : kInvalidArgument;
}

tresult Vst3Instrument::setActive(TBool state)
{
    if (!core_) return kNotInitialized;
    if (state != 0)
        core_->start();
    else
        core_->stop();
    // The release store pairs with the acquire loads in process and setParamNormalized: a thread
    // that sees true also sees everything start did.
    active_.store(state != 0, std::memory_order_release);
    return kResultOk;
}

tresult Vst3Instrument::componentSetState(IBStream* state)
{
    if (!core_) return kNotInitialized;
    if (state == nullptr) return kInvalidArgument;
    // One byte more than the limit, so that a stream that is too long can be told from one of
    // exactly 4096 bytes: it fills the buffer to 4097 and is refused below.
    unsigned char bytes[kMaxStateBytes + 1];
    int32 total = 0;
    for (;;) {
        int32 got = 0;
        const int32 want = kMaxStateBytes + 1 - total;
        if (want <= 0) break;
        // A stream may deliver its bytes in pieces, so reading goes on until it fails, returns
        // nothing or the buffer is full. A failure after some bytes just ends the loop, and
        // loadState judges what arrived.
        if (state->read(bytes + total, want, &got) != kResultOk || got <= 0) break;
        // Limits the count to what was asked for, so a stream that reports more cannot push total
        // past the buffer.
        total += std::min(got, want);
    }
    if (total == 0 || total > kMaxStateBytes) return kResultFalse;
    if (!core_->loadState(bytes, total)) return kResultFalse;
    // Runs only after the core has accepted the chunk. The mirrored MIDI and program values then
    // follow the new state; on a refusal they stay as they were.
    takePartValues();
    refreshProgramList();
    return kResultOk;
}

tresult Vst3Instrument::componentGetState(IBStream* state)
{
    if (!core_) return kNotInitialized;
    if (state == nullptr) return kInvalidArgument;
    const void* data = nullptr;
    const int size = core_->saveState(&data);
    if (size <= 0 || data == nullptr) return kInternalError;
    int32 written = 0;
    // A short write counts as a failure, because the host would otherwise keep a truncated chunk.
    // The cast is there because write takes a non-const pointer.
    if (state->write(const_cast<void*>(data), size, &written) != kResultOk || written != size)
        return kResultFalse;
    return kResultOk;
}

// ---- IAudioProcessor ----

tresult Vst3Instrument::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                           SpeakerArrangement* outputs, int32 numOuts)
{
    // The one layout accepted is no audio input and a single stereo output. After a refusal the
    // host can ask getBusArrangement for what is offered.
    if (numIns == 0 && numOuts == 1 && outputs != nullptr && outputs[0] == kStereo)
        return kResultOk;
    return kResultFalse;
}

tresult Vst3Instrument::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (dir != kOutput || index != 0) return kInvalidArgument;
    arr = kStereo;
    return kResultOk;
}

tresult Vst3Instrument::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

tresult Vst3Instrument::setupProcessing(ProcessSetup& setup)
{
    if (!core_) return kNotInitialized;
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    core_->setSampleRate(setup.sampleRate);
    core_->setMaxBlockSize(setup.maxSamplesPerBlock);
    // An offline render (an export) waits for a restored bank before its first block.
    core_->setOffline(setup.processMode == kOffline);
    return kResultOk;
}

tresult Vst3Instrument::setProcessing(TBool state)
{
    // Nothing is switched here; starting and stopping the core belongs to setActive.
    return core_ ? kResultOk : kNotInitialized;
}

uint32 Vst3Instrument::getTailSamples()
{
    // Releases ring on after the last note: the host keeps processing until the output is
    // silent.
    return 0xFFFFFFFFu;
}

tresult Vst3Instrument::process(ProcessData& data)
{
    if (!core_) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32) return kResultFalse;
    // A negative count is treated as an empty block, which keeps the size passed to memset below
    // valid.
    const int frames = std::max(0, data.numSamples);
    float* outputs[2] = {nullptr, nullptr};
    // With no output bus, fewer than two channels or no buffer list, both pointers stay null and
    // the block is still processed for its messages and changes.
    if (data.numOutputs > 0 && data.outputs != nullptr && data.outputs[0].numChannels >= 2 &&
        data.outputs[0].channelBuffers32 != nullptr) {
        outputs[0] = data.outputs[0].channelBuffers32[0];
        outputs[1] = data.outputs[0].channelBuffers32[1];
        // Tells the host that neither channel is to be taken as silent.
        data.outputs[0].silenceFlags = 0;
    }

    // Controller and program messages from the MIDI mapping come first in the list, so that at
    // one offset they reach the part before the notes.
    int messageCount = 0;
    int changeCount = 0;
    // Messages beyond the fixed capacity are dropped, because the audio thread must not allocate.
    // Each one keeps its position of arrival, which the sort below uses to settle ties.
    auto addMessage = [&](int offset, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
        if (messageCount >= InstrumentCore::kMaxMessages) return;
        messages_[messageCount] = {{offset, status, d1, d2}, messageCount};
        ++messageCount;
    };
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) continue;
            const ParamID id = queue->getParameterId();
            const int32 points = queue->getPointCount();
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(p, offset, value) != kResultOk) continue;
                // A plug-in parameter's ID is also its index in the core. These points go to the
                // change list; the other known IDs become MIDI messages, and unknown IDs are
                // ignored.
                if (id < kPluginParameterCount) {
                    if (changeCount >= InstrumentCore::kMaxChanges) continue;
                    changes_[changeCount] = {{offset, static_cast<int>(id), toFloat(value)},
                                             changeCount};
                    ++changeCount;
                } else if (id == kProgramChange) {
                    programValue_.store(toFloat(value), std::memory_order_relaxed);
                    // A program change has one data byte, so the second is 0. Messages made from
                    // parameters carry channel 0, since a parameter ID holds no channel.
                    addMessage(offset, 0xC0, toMidi7(value), 0);
                } else if (isMidiParameter(id)) {
                    // Also kept for getParamNormalized, so the controller shows what was last
                    // sent. With several points in a queue, the last one stays.
                    midiValues_[id - kMidiController].store(toFloat(value),
                                                            std::memory_order_relaxed);
                    if (id == kPitchBend) {
                        // A value that is not finite gives the centre here and not 0, which would
                        // be a full bend down.
                        const long bend = std::isfinite(value)
                                              ? std::clamp(std::lround(value * 16383.0), 0L, 16383L)
                                              : 8192L;
                        // Splits the 14-bit bend into two 7-bit bytes, low one first: 8192 gives 0
                        // and 64, 16383 gives 127 and 127.
                        addMessage(offset, 0xE0, static_cast<std::uint8_t>(bend & 0x7F),
                                   static_cast<std::uint8_t>(bend >> 7));
                    } else if (id == kChannelPressure) {
                        addMessage(offset, 0xD0, toMidi7(value), 0);
                    } else {
                        // The controller number is the distance from the first MIDI ID: 263 - 256
                        // = 7.
                        addMessage(offset, 0xB0, static_cast<std::uint8_t>(id - kMidiController),
                                   toMidi7(value));
                    }
                }
            }
        }
    }
    if (IEventList* events = data.inputEvents) {
        const int32 count = events->getEventCount();
        for (int32 i = 0; i < count; ++i) {
            Event e{};
            if (events->getEvent(i, e) != kResultOk) continue;
            switch (e.type) {
            case Event::kNoteOnEvent: {
                // The masks keep the channel inside the low half of the status byte and the pitch
                // inside a 7-bit data byte, whatever the host sends.
                const auto channel = static_cast<std::uint8_t>(e.noteOn.channel & 0x0F);
                const auto pitch = static_cast<std::uint8_t>(e.noteOn.pitch & 0x7F);
                addMessage(e.sampleOffset, 0x90 | channel, pitch, toMidi7(e.noteOn.velocity));
                break;
            }
            case Event::kNoteOffEvent: {
                const auto channel = static_cast<std::uint8_t>(e.noteOff.channel & 0x0F);
                const auto pitch = static_cast<std::uint8_t>(e.noteOff.pitch & 0x7F);
                addMessage(e.sampleOffset, 0x80 | channel, pitch, toMidi7(e.noteOff.velocity));
                break;
            }
            case Event::kPolyPressureEvent: {
                const auto channel = static_cast<std::uint8_t>(e.polyPressure.channel & 0x0F);
                const auto pitch = static_cast<std::uint8_t>(e.polyPressure.pitch & 0x7F);
                addMessage(e.sampleOffset, 0xA0 | channel, pitch, toMidi7(e.polyPressure.pressure));
                break;
            }
            default:
                break; // other event kinds have no MIDI message the part plays
            }
        }
    }

    // In place and without allocation; ties keep the order of arrival.
    std::sort(messages_, messages_ + messageCount, [](const Message& a, const Message& b) {
        // std::sort does not keep equal elements in order, so arrival decides ties. A controller
        // that arrived as number 0 and a note as number 5, both at offset 64, stay in that order.
        return a.midi.offset != b.midi.offset ? a.midi.offset < b.midi.offset : a.order < b.order;
    });
    std::sort(changes_, changes_ + changeCount, [](const Change& a, const Change& b) {
        return a.change.offset != b.change.offset ? a.change.offset < b.change.offset
                                                  : a.order < b.order;
    });
    // The core takes plain arrays, so the sorted entries are copied without their order field.
    for (int i = 0; i < messageCount; ++i)
        sortedMidi_[i] = messages_[i].midi;
    for (int i = 0; i < changeCount; ++i)
        sortedChanges_[i] = changes_[i].change;

    if (!active_.load(std::memory_order_acquire)) {
        // Not active: nothing plays. A parameter flush still sets its values.
        for (int i = 0; i < changeCount; ++i)
            core_->setParameter(sortedChanges_[i].index, sortedChanges_[i].value);
        // Clears the buffers so that the host does not play what they held before.
        for (float* output : outputs)
            if (output != nullptr && frames > 0)
                std::memset(output, 0, sizeof(float) * static_cast<std::size_t>(frames));
        // A call that set a plug-in parameter or had no frames counts as a successful flush. A
        // request for audio alone reports that the instance is not active.
        return changeCount > 0 || frames == 0 ? kResultOk : kNotInitialized;
    }
    core_->process(sortedMidi_, messageCount, sortedChanges_, changeCount, outputs, frames);
    return kResultOk;
}

// ---- IEditController ----

tresult Vst3Instrument::setComponentState(IBStream* state)
{
    // The component's own setState already took the state: the two are one object.
    return kResultOk;
}

tresult Vst3Instrument::controllerSetState(IBStream* state)
{
    return kResultOk;
}

tresult Vst3Instrument::controllerGetState(IBStream* state)
{
    return kResultOk;
}

int32 Vst3Instrument::getParameterCount()
{
    return kParameterCount;
}

// The list has 243 entries in three runs: indexes 0 to 111 are the plug-in's parameters with the
// same IDs, 112 is the program change with ID 200, and 113 to 242 are the MIDI parameters with IDs
// 256 to 385. Hosts use the index only here; other calls take the ID.
tresult Vst3Instrument::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (!core_ || paramIndex < 0 || paramIndex >= kParameterCount) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    if (paramIndex < static_cast<int32>(kPluginParameterCount)) {
        char text[InstrumentCore::kTextSize];
        info.id = static_cast<ParamID>(paramIndex);
        core_->parameterName(paramIndex, text);
        copyText(info.title, text, 128);
        copyText(info.shortTitle, text, 128);
        // Steps are one less than the number of values, and 0 means continuous.
        // normalizedParamToPlain relies on the same figure.
        info.stepCount = InstrumentCore::parameterSteps(paramIndex);
        info.defaultNormalizedValue = InstrumentCore::parameterDefault(paramIndex);
        // Indexes without a parameter stay in the list (their values travel in the state) but
        // are not shown. They are not read-only: hosts take read-only parameters for the
        // plug-in's outputs and show them as such.
        info.flags = text[0] != 0 ? ParameterInfo::kCanAutomate : ParameterInfo::kIsHidden;
        return kResultOk;
    }
    if (paramIndex == static_cast<int32>(kPluginParameterCount)) {
        info.id = kProgramChange;
        copyText(info.title, "Program", 128);
        copyText(info.shortTitle, "Program", 128);
        info.stepCount = 127;
        info.defaultNormalizedValue = 0.0;
        info.flags =
            ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
        return kResultOk;
    }
    // For example, index 120 gives 120 - 112 - 1 = 7, hence ID 263 and the title "CC 7".
    const int midi = paramIndex - static_cast<int32>(kPluginParameterCount) - 1;
    info.id = kMidiController + static_cast<ParamID>(midi);
    char title[32];
    if (midi == 128)
        std::snprintf(title, sizeof title, "Channel Pressure");
    else if (midi == 129)
        std::snprintf(title, sizeof title, "Pitch Bend");
    else
        std::snprintf(title, sizeof title, "CC %d", midi);
    copyText(info.title, title, 128);
    copyText(info.shortTitle, title, 128);
    info.stepCount = midi == 129 ? 16383 : 127;
    info.defaultNormalizedValue = midiDefault(midi);
    info.flags = ParameterInfo::kIsHidden;
    return kResultOk;
}

tresult Vst3Instrument::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                              String128 string)
{
    if (!core_ || string == nullptr) return kInvalidArgument;
    char text[InstrumentCore::kTextSize];
    if (id < kPluginParameterCount) {
        core_->parameterDisplay(static_cast<int>(id), toFloat(valueNormalized), text);
    } else if (id == kProgramChange) {
        core_->programName(toMidi7(valueNormalized), text);
    } else if (id == kPitchBend) {
        // Shown as a signed distance from the centre, from -8192 to 8191. This branch has to come
        // before the isMidiParameter test, which also accepts the pitch bend ID.
        std::snprintf(text, sizeof text, "%ld",
                      std::lround(toFloat(valueNormalized) * 16383.0) - 8192);
    } else if (isMidiParameter(id)) {
        std::snprintf(text, sizeof text, "%d", toMidi7(valueNormalized));
    } else {
        return kInvalidArgument;
    }
    copyText(string, text, 128);
    return kResultOk;
}

tresult Vst3Instrument::getParamValueByString(ParamID id, TChar* string,
                                              ParamValue& valueNormalized)
{
    // Typed text is not converted, and valueNormalized is left untouched.
    return kResultFalse;
}

ParamValue Vst3Instrument::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    if (id < kPluginParameterCount) {
        // For a stepped parameter the plain value is the step number: with 4 steps, 0.5 becomes 2.
        // The result is not rounded, so values between steps stay between them.
        const int steps = InstrumentCore::parameterSteps(static_cast<int>(id));
        return steps > 0 ? valueNormalized * steps : valueNormalized;
    }
    if (id == kProgramChange) return valueNormalized * 127.0;
    if (id == kPitchBend) return valueNormalized * 16383.0;
    if (isMidiParameter(id)) return valueNormalized * 127.0;
    return valueNormalized;
}

ParamValue Vst3Instrument::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    if (id < kPluginParameterCount) {
        // The inverse of normalizedParamToPlain. The test for steps above 0 also prevents a
        // division by zero for continuous parameters.
        const int steps = InstrumentCore::parameterSteps(static_cast<int>(id));
        return steps > 0 ? plainValue / steps : plainValue;
    }
    if (id == kProgramChange) return plainValue / 127.0;
    if (id == kPitchBend) return plainValue / 16383.0;
    if (isMidiParameter(id)) return plainValue / 127.0;
    return plainValue;
}

ParamValue Vst3Instrument::getParamNormalized(ParamID id)
{
    if (!core_) return 0.0;
    if (id < kPluginParameterCount) return core_->parameter(static_cast<int>(id));
    if (id == kProgramChange) return programValue_.load(std::memory_order_relaxed);
    if (isMidiParameter(id))
        return midiValues_[id - kMidiController].load(std::memory_order_relaxed);
    return 0.0;
}

tresult Vst3Instrument::setParamNormalized(ParamID id, ParamValue value)
{
    if (!core_) return kNotInitialized;
    if (id < kPluginParameterCount) {
        // While processing runs the value reaches the instrument through process, at its
        // offset; the controller shows what the instrument holds.
        if (!active_.load(std::memory_order_acquire))
            core_->setParameter(static_cast<int>(id), toFloat(value));
        return kResultOk;
    }
    if (id == kProgramChange) {
        // Only the displayed value changes here. The part switches program when the host delivers
        // the change through process; the MIDI parameters below work the same way.
        programValue_.store(toFloat(value), std::memory_order_relaxed);
        return kResultOk;
    }
    if (isMidiParameter(id)) {
        midiValues_[id - kMidiController].store(toFloat(value), std::memory_order_relaxed);
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult Vst3Instrument::setComponentHandler(IComponentHandler* handler)
{
    // Returning early matters for more than speed: releasing and then re-adding the same handler
    // could drop its last reference in between.
    if (handler == handler_) return kResultOk;
    if (unitHandler_ != nullptr) unitHandler_->release();
    unitHandler_ = nullptr;
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    if (handler_ != nullptr) {
        handler_->addRef();
        void* unit = nullptr;
        TUID id;
        iid::IUnitHandler.toBytes(id);
        // A successful queryInterface has already added a reference, so none is added here, and
        // the release above balances it. A host without this interface leaves unitHandler_ null.
        if (handler_->queryInterface(id, &unit) == kResultOk && unit != nullptr)
            unitHandler_ = static_cast<IUnitHandler*>(unit);
    }
    return kResultOk;
}

IPlugView* Vst3Instrument::createView(FIDString name)
{
    if (!core_ || name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
    if (view_ != nullptr) return nullptr; // one editor at a time
    // view_ is a plain note of the open editor, with no reference taken here. It is cleared by
    // viewClosed or terminate, and until then further requests get null.
    view_ = Vst3View::create(*this);
    return view_;
}

void Vst3Instrument::viewClosed(Vst3View* view)
{
    // The comparison keeps a view that is no longer the current one from clearing the entry of its
    // successor.
    if (view_ == view) view_ = nullptr;
}

// ---- IMidiMapping ----

tresult Vst3Instrument::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                    CtrlNumber number, ParamID& id)
{
    // Every channel of the one event bus plays the part.
    if (busIndex != 0 || channel < 0 || channel > 15) return kResultFalse;
    // The limit is the VST 3 controller number 129, not the parameter ID of the same name, which
    // is 256 + 129 = 385. The mapping is a plain offset, so controller 7 gives ID 263 on each of
    // the 16 channels.
    if (number < 0 || number > vst3::kPitchBend) return kResultFalse;
    id = kMidiController + static_cast<ParamID>(number);
    return kResultOk;
}

// ---- IUnitInfo ----

tresult Vst3Instrument::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    copyText(info.name, "Root", 128);
    // Ties the program list to the root unit, the unit that the program change parameter also
    // belongs to.
    info.programListId = kProgramList;
    return kResultOk;
}

tresult Vst3Instrument::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kProgramList;
    copyText(info.name, "Presets", 128);
    info.programCount = InstrumentCore::kProgramCount;
    return kResultOk;
}

tresult Vst3Instrument::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (!core_ || listId != kProgramList || programIndex < 0 ||
        programIndex >= InstrumentCore::kProgramCount || name == nullptr)
        return kInvalidArgument;
    char text[InstrumentCore::kTextSize];
    core_->programName(programIndex, text);
    copyText(name, text, 128);
    return kResultOk;
}

tresult Vst3Instrument::getProgramInfo(ProgramListID listId, int32 programIndex,
                                       const char* attributeId, String128 attributeValue)
{
    return kResultFalse;
}

tresult Vst3Instrument::hasProgramPitchNames(ProgramListID listId, int32 programIndex)
{
    return kResultFalse;
}

tresult Vst3Instrument::getProgramPitchName(ProgramListID listId, int32 programIndex,
                                            int16 midiPitch, String128 name)
{
    return kResultFalse;
}

tresult Vst3Instrument::selectUnit(UnitID unitId)
{
    // With a single unit there is no selection to store, so this only confirms the ID.
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

tresult Vst3Instrument::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex,
                                     int32 channel, UnitID& unitId)
{
    if (getBusCount(type, dir) == 0 || busIndex != 0) return kInvalidArgument;
    unitId = kRootUnitId;
    return kResultOk;
}

tresult Vst3Instrument::setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data)
{
    return kNotImplemented;
}

void Vst3Instrument::takePartValues()
{
    for (int n = 0; n < 128; ++n) {
        // A negative result means that no plug-in parameter sends this controller. Its mirrored
        // value is then left alone, as the core has nothing to replace it with.
        const int parameter = InstrumentCore::parameterOfController(n);
        if (parameter >= 0)
            midiValues_[n].store(core_->parameter(parameter), std::memory_order_relaxed);
    }
    programValue_.store(core_->parameter(InstrumentCore::programParameter()),
                        std::memory_order_relaxed);
}

void Vst3Instrument::refreshProgramList()
{
    // Makes the call harmless before initialize and after terminate.
    if (!core_) return;
    // FNV-1a over every name: a bank with other presets gives other names.
    std::uint64_t digest = 1469598103934665603ull;
    char text[InstrumentCore::kTextSize];
    for (int p = 0; p < InstrumentCore::kProgramCount; ++p) {
        core_->programName(p, text);
        for (const char* c = text; *c != 0; ++c) {
            // The cast keeps characters above 127 from being sign-extended, which would flip the
            // upper bits of the digest as well.
            digest ^= static_cast<unsigned char>(*c);
            digest *= 1099511628211ull;
        }
        // Marks the end of each name, so that moving a letter across a boundary, such as "AB", "C"
        // against "A", "BC", feeds different bytes to the digest.
        digest ^= 0xFF;
        digest *= 1099511628211ull;
    }
    if (digest == programListDigest_) return;
    // Stored before the host is told, so that a refresh the host triggers from inside these
    // notifications finds nothing new and returns.
    programListDigest_ = digest;
    if (unitHandler_ != nullptr)
        unitHandler_->notifyProgramListChange(kProgramList, kAllProgramInvalid);
    // The program parameter's text comes from these names, so the host is also asked to read the
    // values again.
    if (handler_ != nullptr) handler_->restartComponent(kParamValuesChanged);
}

// ---- InstrumentListener ----

void Vst3Instrument::editBegun(int index)
{
    // The index can serve as the ID because plug-in parameters use the same numbers for both. The
    // handler is null until the host sets one and again after terminate.
    if (handler_ != nullptr) handler_->beginEdit(static_cast<ParamID>(index));
}

void Vst3Instrument::editEnded(int index)
{
    if (handler_ != nullptr) handler_->endEdit(static_cast<ParamID>(index));
}

void Vst3Instrument::edited(int index, float value)
{
    // The host learns the new value between editBegun and editEnded, which lets it record the
    // movement as one gesture.
    if (handler_ != nullptr) handler_->performEdit(static_cast<ParamID>(index), value);
    if (index == 19 || index == 88) refreshProgramList(); // the file switch, bank LSB (slot)
}

void Vst3Instrument::valuesChanged()
{
    // Used when values changed without single edits being reported: the host then reads them again
    // through getParamNormalized.
    if (handler_ != nullptr) handler_->restartComponent(kParamValuesChanged);
}

} // namespace kv9
