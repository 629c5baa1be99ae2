// Audio output of kv9-render without libsndfile (the Windows build): WAV only, 16-bit or 24-bit
// PCM or 32-bit float, little-endian, written under a temporary name until complete. Samples
// are the renderer's floats as they stand (float) or converted as the Linux build's libsndfile
// converts them (PCM), so both builds write the same bytes.
#include "AudioFile.h"
#include "PcmConversion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kv9::render {

namespace {

// Appends the low 16 bits with the lowest byte first, whatever the byte order of the machine:
// 0x1234 becomes 34 12.
void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value & 0xff));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xff));
}

// Byte by byte: GCC 12 takes a range insert into an empty vector here for an overflow
// (-Wstringop-overflow, a false report the 32-bit mingw build makes).
void putId(std::vector<unsigned char>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(id[i]));
}

int bytesPerSample(SampleFormat format)
{
    return format == SampleFormat::pcm16 ? 2 : format == SampleFormat::pcm24 ? 3 : 4;
}

// RIFF header, format chunk (and the fact chunk float data carries) and the data chunk's
// header, for `frames` frames.
std::vector<unsigned char> header(SampleFormat format, int rate, int channels, std::uint64_t frames)
{
    const bool isFloat = format == SampleFormat::float32;
    const unsigned width = static_cast<unsigned>(bytesPerSample(format));
    const std::uint32_t dataBytes =
        static_cast<std::uint32_t>(frames * static_cast<std::uint64_t>(width * channels));
    std::vector<unsigned char> h;
    putId(h, "RIFF");
    put32(h, 0); // patched below
    putId(h, "WAVE");
    putId(h, "fmt ");
    put32(h, isFloat ? 18 : 16);
    put16(h, isFloat ? 3 : 1);
    put16(h, static_cast<unsigned>(channels));
    put32(h, static_cast<std::uint32_t>(rate));
    put32(h, static_cast<std::uint32_t>(rate) * width * static_cast<unsigned>(channels));
    put16(h, width * static_cast<unsigned>(channels));
    put16(h, width * 8);
    if (isFloat) {
        put16(h, 0);
        putId(h, "fact");
        put32(h, 4);
        put32(h, static_cast<std::uint32_t>(frames));
    }
    putId(h, "data");
    put32(h, dataBytes);
    const std::uint32_t riffBytes = static_cast<std::uint32_t>(h.size() - 8) + dataBytes;
    for (int i = 0; i < 4; ++i)
        h[4 + i] = static_cast<unsigned char>((riffBytes >> (8 * i)) & 0xff);
    return h;
}

} // namespace

AudioWriter::~AudioWriter()
{
    close();
}

// Closes the file without completing its header; commit does that itself. Repeated calls are
// harmless, as file_ is null after the first.
void AudioWriter::close()
{
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool AudioWriter::open(const std::string& path, SampleFormat format, int sampleRate, int channels,
                       std::string& message)
{
    const std::string ext = lowerExtension(path);
    if (ext == ".flac") {
        message = "cannot write " + path + ": this build of kv9-render writes WAV files only";
        return false;
    }
    if (ext != ".wav") {
        message = "cannot write " + path + ": the output must end in .wav";
        return false;
    }
    // The extension is checked first, so a refused name never reaches pending_.
    if (!pending_.begin(path, message)) return false;
    file_ = std::fopen(pending_.temporaryPath().c_str(), "wb");
    if (file_ == nullptr) {
        message = "cannot write " + path + ": " + std::strerror(errno);
        pending_.abandon();
        return false;
    }
    format_ = format;
    sampleRate_ = sampleRate;
    channels_ = channels;
    // Counted up by write and used by commit for the final header, so each newly opened file has
    // to start from zero.
    frames_ = 0;
    // The header's sizes are written again when the file is complete.
    const std::vector<unsigned char> h = header(format, sampleRate, channels, 0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        message = "cannot write " + path + ": " + std::strerror(errno);
        // Closed before the pending file is given up, since Windows normally refuses to remove or
        // rename a file that is open.
        close();
        pending_.abandon();
        return false;
    }
    return true;
}

bool AudioWriter::write(const float* interleaved, std::int64_t frames, std::string& message)
{
    if (file_ == nullptr) return false;
    const std::size_t count =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    const int width = bytesPerSample(format_);
    std::vector<unsigned char> bytes(count * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* at = bytes.data() + i * static_cast<std::size_t>(width);
        if (format_ == SampleFormat::float32) {
            std::uint32_t bits;
            std::memcpy(&bits, &interleaved[i], sizeof bits);
            for (int b = 0; b < 4; ++b)
                at[b] = static_cast<unsigned char>((bits >> (8 * b)) & 0xff);
            continue;
        }
        const std::int32_t value = pcmSample(interleaved[i], 8 * width);
        for (int b = 0; b < width; ++b)
            at[b] =
                static_cast<unsigned char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xff);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        message = "cannot write " + pending_.finalPath() + ": " + std::strerror(errno);
        return false;
    }
    frames_ += static_cast<std::uint64_t>(frames);
    return true;
}

bool AudioWriter::commit(std::string& message)
{
    if (file_ == nullptr) return false;
    // The header's length depends on the format alone, so this one covers the provisional header
    // exactly and leaves the samples behind it untouched.
    const std::vector<unsigned char> h = header(format_, sampleRate_, channels_, frames_);
    const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                    std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    // Runs even if the rewrite failed, so the handle is always released. Its result counts as
    // well, since buffered bytes may reach the disk only here.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !closed) {
        message = "cannot write " + pending_.finalPath() + ": " + std::strerror(errno);
        pending_.abandon();
        return false;
    }
    return pending_.commit(message);
}

} // namespace kv9::render
