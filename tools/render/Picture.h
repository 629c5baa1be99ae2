// The picture of a render: the waveform of the mix above its spectrogram (log frequency,
// 20 Hz to the Nyquist frequency, 100 dB of range), as a PNG written under a temporary name.
#pragma once

#include <string>
#include <vector>

namespace kv9::render {

struct PictureSize {
    int width = 1200;
    int waveHeight = 200;
    int spectrumHeight = 360;
};

// `left` and `right` hold the whole render at `sampleRate`. False with a message on failure.
bool writePicture(const std::string& path, const std::vector<float>& left,
                  const std::vector<float>& right, int sampleRate, std::string& message,
                  const PictureSize& size = PictureSize{});

} // namespace kv9::render
