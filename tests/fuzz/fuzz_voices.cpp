// Plays notes through the voice manager on a small bank whose sample data, loop points,
// sample rate and zone generators come from the input, at an output rate, channel settings and
// slice lengths the input chooses. Whatever the values, every read of the
// oscillator, filters and mixers stays inside its data (the sanitizers watch) and the output
// stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SoundFontBuilder.h"
#include "voice/VoiceManager.h"

namespace {

// Reads the input front to back; past its end every value is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::int16_t value() { return static_cast<std::int16_t>(word()); }
    bool done() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Generators a zone may carry anywhere (not the range, instrument, sample or unused ones).
bool usable(unsigned number)
{
    switch (number) {
    case 14:
    case 18:
    case 19:
    case 20:
    case 41:
    case 42:
    case 43:
    case 44:
    case 49:
    case 53:
    case 55:
    case 59:
        return false;
    default:
        return number < 59;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv9;
    Input in(data, size);

    kv9::test::SampleDesc sample;
    sample.data.resize(2 + static_cast<std::size_t>(in.byte()) * 8);
    for (std::int16_t& point : sample.data)
        point = in.value();
    const auto points = static_cast<std::uint32_t>(sample.data.size());
    sample.loopStart = in.word() % (points + 1);
    sample.loopEnd = in.word() % (points + 1);
    const std::uint32_t rates[] = {400, 8000, 22050, 44100, 96000, 192000};
    sample.rate = rates[in.byte() % 6];
    sample.rootKey = static_cast<std::uint8_t>(in.byte() % 128);
    sample.correction = static_cast<std::int8_t>(in.byte());

    std::vector<kv9::test::Generator> generators;
    for (int count = in.byte() % 16; count > 0; --count) {
        const unsigned number = in.byte();
        const std::int16_t amount = in.value();
        if (usable(number)) generators.push_back({static_cast<std::uint16_t>(number), amount});
    }
    kv9::test::SoundFontBuilder builder;
    const int s = builder.addSample(sample);
    const int i =
        builder.addInstrument({.name = "i", .zones = {{.generators = generators, .sample = s}}});
    builder.addPreset({.name = "p", .zones = {{.instrument = i}}});
    const std::vector<std::uint8_t> bank = builder.build();

    // One manager per output rate lives across runs (building the rate tables for every input
    // would leave little time for the rendering); each run leaves it silent and empty.
    constexpr int kBlockSize = 769;
    static VoiceManager* managers[4] = {};
    const float outputRates[] = {8000.0f, 44100.0f, 48000.0f, 192000.0f};
    const int rate = in.byte() % 4;
    if (!managers[rate]) {
        managers[rate] = new VoiceManager(kMaxVoices, 2);
        managers[rate]->setSampleRate(outputRates[rate]);
        managers[rate]->setBlockSize(kBlockSize);
        if (managers[rate]->resume() != 0) std::abort();
    }
    VoiceManager& manager = *managers[rate];
    if (manager.file(0)->attach(bank.data(), static_cast<std::int32_t>(bank.size())) != 0) return 0;
    VoiceControl control;
    control.pitchFlags = 1 | (in.byte() & 6);
    control.ampFlags = 3 | (in.byte() & 4);
    control.filterFlags = in.byte() & 7;
    manager.selectPreset(control, 0, 0, 0);

    std::vector<float> left(kBlockSize), right(kBlockSize);
    float* outputs[2] = {left.data(), right.data()};
    for (int step = 0; step < 400 && !in.done(); ++step) {
        switch (in.byte() % 6) {
        case 0:
        case 1:
            control.key = static_cast<std::uint8_t>(in.byte() % 128);
            control.velocity = static_cast<std::uint8_t>(1 + in.byte() % 127);
            manager.noteOn(control);
            break;
        case 2:
            control.key = static_cast<std::uint8_t>(in.byte() % 128);
            control.heldCount = 1;
            manager.noteOff(control, 255);
            control.heldCount = 0;
            break;
        case 3:
            control.pitch = in.value();
            control.cutoffOffset = static_cast<std::int16_t>(static_cast<std::int8_t>(in.byte()));
            control.resonanceOffset =
                static_cast<std::int16_t>(static_cast<std::int8_t>(in.byte()));
            manager.broadcastPitch(control);
            manager.broadcastCutoff(control);
            manager.broadcastResonance(control);
            break;
        default: {
            const int n = 1 + in.word() % kBlockSize;
            manager.renderReplacing(nullptr, outputs, n);
            for (int j = 0; j < n; ++j)
                if (!std::isfinite(left[static_cast<std::size_t>(j)]) ||
                    !std::isfinite(right[static_cast<std::size_t>(j)]))
                    std::abort();
            break;
        }
        }
    }
    // Every voice refers to control and to the bank: silence them all and play the fade ring
    // out (it empties as it plays) before both go.
    manager.silenceChannel(control);
    for (int done = 0; done <= manager.fadeLength(); done += kBlockSize)
        manager.renderReplacing(nullptr, outputs, kBlockSize);
    if (manager.activeList().count() + manager.releasedList().count() != 0) std::abort();
    manager.closeFile(0);
    return 0;
}
