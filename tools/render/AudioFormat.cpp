// What both audio writers of kv9-render share: the sample formats by name and the output's
// extension.
#include "AudioFile.h"

#include <algorithm>
#include <cctype>

namespace kv9::render {

std::string lowerExtension(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    // Both separators are accepted. A dot before the last one belongs to a folder: "takes.v2/song"
    // has no extension, while "Song.1.WAV" gives ".wav".
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Also accepts "32f" for float. The match is exact and case-sensitive, and format keeps its value
// when the text is refused.
bool parseSampleFormat(const std::string& text, SampleFormat& format)
{
    if (text == "16")
        format = SampleFormat::pcm16;
    else if (text == "24")
        format = SampleFormat::pcm24;
    else if (text == "float" || text == "32f")
        format = SampleFormat::float32;
    else
        return false;
    return true;
}

const char* sampleFormatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::pcm16:
        return "16-bit";
    case SampleFormat::pcm24:
        return "24-bit";
    case SampleFormat::float32:
        return "32-bit float";
    }
    return "";
}

} // namespace kv9::render
