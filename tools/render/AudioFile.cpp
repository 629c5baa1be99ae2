/*
 * Writes interleaved float samples to a WAV or FLAC file through libsndfile, under a temporary
 * name that takes the final path only when commit() succeeds. After open(), samples take one of
 * two paths: 16- and 24-bit WAV data is packed into pcm_ and written raw in large pieces, while
 * FLAC and float WAV data goes to libsndfile as floats. pcmBytes_, set by open(), selects the
 * path. A null file_ means nothing is open, and write() and commit() then return false without
 * setting a message.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include "PcmConversion.h"

namespace kv9::render {

namespace {

// Converted samples gathered before one write: libsndfile writes every call straight to the
// file, and a call per 512-frame block costs a system call each.
constexpr std::size_t kPcmFlushBytes = std::size_t{1} << 18;

} // namespace

AudioWriter::~AudioWriter()
{
    // Samples still waiting in pcm_ are dropped here, so a writer destroyed without commit() does
    // not complete its output.
    close();
}

void AudioWriter::close()
{
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
}

bool AudioWriter::open(const std::string& path, SampleFormat format, int sampleRate, int channels,
                       std::string& message)
{
    const std::string ext = lowerExtension(path);
    int container = 0;
    if (ext == ".wav")
        container = SF_FORMAT_WAV;
    else if (ext == ".flac")
        container = SF_FORMAT_FLAC;
    else {
        message = "cannot write " + path + ": the output must end in .wav or .flac";
        return false;
    }
    int encoding = format == SampleFormat::pcm16   ? SF_FORMAT_PCM_16
                   : format == SampleFormat::pcm24 ? SF_FORMAT_PCM_24
                                                   : SF_FORMAT_FLOAT;
    if (container == SF_FORMAT_FLAC && format == SampleFormat::float32) {
        message = "cannot write " + path + ": FLAC holds 16- or 24-bit samples, not float";
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = container | encoding;
    if (!sf_format_check(&info)) {
        message = "cannot write " + path + ": libsndfile does not offer this format";
        return false;
    }
    // The extension and format checks come first, so a refused request creates no temporary file.
    if (!pending_.begin(path, message)) return false;
    file_ = sf_open(pending_.temporaryPath().c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        // There is no handle after a failed open, so the null argument asks libsndfile for its
        // last global error.
        message = "cannot write " + path + ": " + sf_strerror(nullptr);
        pending_.abandon();
        return false;
    }
    if (format != SampleFormat::float32) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // 16- and 24-bit WAV samples are converted here, as libsndfile converts them with clipping
    // on (PcmConversion.h), and written raw in large pieces.
    pcmBytes_ = container == SF_FORMAT_WAV && format != SampleFormat::float32
                    ? (format == SampleFormat::pcm16 ? 2 : 3)
                    : 0;
    channels_ = channels;
    pcm_.clear();
    sf_set_string(file_, SF_STR_SOFTWARE, "kv9-render");
    return true;
}

bool AudioWriter::write(const float* interleaved, std::int64_t frames, std::string& message)
{
    if (file_ == nullptr) return false;
    if (pcmBytes_ > 0) {
        const std::size_t count =
            static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
        const std::size_t start = pcm_.size();
        pcm_.resize(start + count * static_cast<std::size_t>(pcmBytes_));
        // The pointer is taken after the resize, which may move the buffer. 512 stereo frames at
        // 16 bits add 2048 bytes, so the 128th such block reaches 262144 and triggers a flush.
        packPcm(interleaved, count, pcmBytes_, pcm_.data() + start);
        return pcm_.size() < kPcmFlushBytes || flushPcm(message);
    }
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        message = "cannot write " + pending_.finalPath() + ": " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool AudioWriter::flushPcm(std::string& message)
{
    const auto size = static_cast<sf_count_t>(pcm_.size());
    if (size > 0 && sf_write_raw(file_, pcm_.data(), size) != size) {
        message = "cannot write " + pending_.finalPath() + ": " + sf_strerror(file_);
        return false;
    }
    // Clearing keeps the vector's capacity, so later blocks reuse the memory.
    pcm_.clear();
    return true;
}

bool AudioWriter::commit(std::string& message)
{
    if (file_ == nullptr) return false;
    if (!flushPcm(message)) {
        close();
        pending_.abandon();
        return false;
    }
    // Closing can itself fail while writing out the last data, so its result is checked before the
    // rename. file_ is cleared either way, which keeps the destructor from closing it twice.
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        message = "cannot write " + pending_.finalPath() + ": " + sf_error_number(closed);
        pending_.abandon();
        return false;
    }
    return pending_.commit(message);
}

} // namespace kv9::render
