// Runs kv9-render as a user does (its own process, arguments as given) and reads back what it
// wrote, for the end-to-end tests.
#pragma once

#include "MidiBytes.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kv9::test {

// Starts a program in a child process inside a scratch folder, and writes the input files and
// decodes the audio files around such a run. A test creates a TempFolder, puts its inputs there,
// hands the folder to runTool and then reads the results through paths built with the folder's
// slash operator. The folder has to outlive those reads, because its destructor deletes everything
// in it.
struct ToolResult {
    int status = -1; // exit status, or -1 when the program did not exit normally (a crash)
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = testing::TempDir() + "kv9-render-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer.
        path_ = mkdtemp(pattern.data());
        std::filesystem::create_directory(path_ / ".config");
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // Names of the files the folder holds.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // The order is unspecified and subfolders are not entered; .config is listed too.
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                          const TempFolder& folder)
{
    const std::string outPath = folder / ".stdout";
    const std::string errPath = folder / ".stderr";
    ToolResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        std::FILE* out = std::freopen(outPath.c_str(), "w", stdout);
        std::FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        // _exit skips the exit handlers and stdio buffers inherited from the test process.
        if (out == nullptr || err == nullptr) _exit(127);
        if (chdir(folder.path().c_str()) != 0) _exit(127);
        // The plug-in keeps a recent-files list per user; a test keeps it in its own folder.
        setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, so a program that cannot start shows up as status 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code of 2 gives 2; death by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    // Removed once read, so that files() does not list the captures.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    // Six stereo samples make 3 frames; the check avoids dividing by zero.
    std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
    // Unchecked: frame 2, channel 1 in stereo reads samples[5].
    float at(std::size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

inline bool readAudio(const std::string& path, Audio& audio)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return false;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    // Counts frames, not samples, hence the buffer of frames times channels.
    const sf_count_t got = sf_readf_float(f, audio.samples.data(), info.frames);
    sf_close(f);
    // A short read returns false, though audio has already been overwritten.
    return got == info.frames;
}

} // namespace kv9::test
