// Audio output of kv9-render through libsndfile: WAV or FLAC chosen by the file's extension,
// 16-bit, 24-bit or 32-bit float samples, written under a temporary name until complete. The
// Windows build, which has no libsndfile, writes WAV files itself (AudioFileWav.cpp).
#pragma once

#include "OutputFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace kv9::render {

enum class SampleFormat { pcm16, pcm24, float32 };

// Parses "16", "24" or "float"; false for anything else.
bool parseSampleFormat(const std::string& text, SampleFormat& format);
const char* sampleFormatName(SampleFormat format);
// The extension of `path` (".wav"), lower case; empty when it has none.
std::string lowerExtension(const std::string& path);

class AudioWriter {
public:
    AudioWriter() = default;
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Checks the extension (.wav, .flac) against the sample format and opens the temporary
    // file. False with a message naming the path and the problem.
    bool open(const std::string& path, SampleFormat format, int sampleRate, int channels,
              std::string& message);
    // Appends interleaved frames. Integer formats clip samples beyond full scale.
    bool write(const float* interleaved, std::int64_t frames, std::string& message);
    // Closes the file and renames it into place.
    bool commit(std::string& message);

private:
    void close();

#if defined(KV9_RENDER_PLAIN_WAV)
    // AudioFileWav.cpp: the file and what its header must say when it is complete.
    std::FILE* file_ = nullptr;
    SampleFormat format_ = SampleFormat::pcm16;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::uint64_t frames_ = 0;
#else
    SNDFILE* file_ = nullptr;
    // A 16- or 24-bit WAV file: bytes per sample (0 for other files), channels, and the samples
    // converted but not yet handed to libsndfile (which writes each call straight to the file).
    int pcmBytes_ = 0;
    int channels_ = 0;
    std::vector<unsigned char> pcm_;
    bool flushPcm(std::string& message);
#endif
    PendingFile pending_;
};

} // namespace kv9::render
