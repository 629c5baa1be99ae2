/*
 * Writes rendered float audio to WAV or FLAC through libsndfile. A caller opens, writes any number
 * of blocks and then commits; file_ is non-null just between a successful open and the close. The
 * samples go to the temporary path of pending_, and only commit, after a clean close, asks
 * pending_ to put the file in place.
 */
#include "AudioFile.h"

#include <sndfile.h>

namespace kv9::render {

// Members are destroyed after this body, so the handle is already closed when pending_ goes.
AudioWriter::~AudioWriter()
{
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
    // Checked before pending_ is involved, so a refused format or channel count starts no output.
    if (!sf_format_check(&info)) {
        message = "cannot write " + path + ": libsndfile does not offer this format";
        return false;
    }
    if (!pending_.begin(path, message)) return false;
    file_ = sf_open(pending_.temporaryPath().c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        // There is no handle after a failed open; a null argument asks libsndfile for the error of
        // that open.
        message = "cannot write " + path + ": " + sf_strerror(nullptr);
        pending_.abandon();
        return false;
    }
    // Without clipping, a float beyond full scale could wrap round to the opposite sign in the
    // integer conversion.
    if (format != SampleFormat::float32) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_set_string(file_, SF_STR_SOFTWARE, "kv9-render");
    return true;
}

bool AudioWriter::write(const float* interleaved, std::int64_t frames, std::string& message)
{
    if (file_ == nullptr) return false;
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        message = "cannot write " + pending_.finalPath() + ": " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool AudioWriter::commit(std::string& message)
{
    if (file_ == nullptr) return false;
    // Closing can fail too, as it finishes the header and buffered data. The handle is gone
    // afterwards, so the message comes from the returned code.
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
