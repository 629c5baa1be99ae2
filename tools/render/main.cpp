// kv9-render: plays a Standard MIDI File through the kv-9 plug-in (or any VST 2 instrument)
// the way a DAW renders a project, and writes the result as WAV or FLAC, with a picture of it
// on request. Every failure ends with one message naming the problem and a non-zero status.
#include "AudioFile.h"
#include "MidiFile.h"
#include "OutputFile.h"
#include "Picture.h"
#include "PluginHost.h"
#include "Renderer.h"
#include "Setup.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define KV9_ISATTY _isatty
#define KV9_FILENO _fileno
#else
#include <unistd.h>
#define KV9_ISATTY isatty
#define KV9_FILENO fileno
#endif

namespace {

using namespace kv9::render;

volatile int gInterrupted = 0;

extern "C" void onInterrupt(int)
{
    gInterrupted = 1;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "kv9-render: %s\n", message.c_str());
    return 1;
}

std::string channelList(std::uint16_t mask)
{
    std::string text;
    for (int c = 0; c < 16; ++c)
        if (mask & (1u << c)) text += (text.empty() ? "" : ", ") + std::to_string(c + 1);
    return text.empty() ? "none" : text;
}

double toDb(float level)
{
    return level > 0.0f ? 20.0 * std::log10(level) : -INFINITY;
}

std::string minutesAndSeconds(double seconds)
{
    char text[32];
    const int minutes = static_cast<int>(seconds / 60.0);
    std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - minutes * 60.0);
    return text;
}

// A bar on standard error, redrawn at most ten times a second.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled, int sampleRate) : enabled_(enabled), rate_(sampleRate) {}
    void update(std::int64_t done, std::int64_t expected)
    {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        constexpr int kWidth = 40;
        const double fraction =
            expected > 0 ? std::min(1.0, static_cast<double>(done) / expected) : 1.0;
        const int filled = static_cast<int>(fraction * kWidth);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r[%s] %3d%%  %s / %s", bar.c_str(),
                     static_cast<int>(fraction * 100.0),
                     minutesAndSeconds(static_cast<double>(done) / rate_).c_str(),
                     minutesAndSeconds(static_cast<double>(expected) / rate_).c_str());
        std::fflush(stderr);
    }
    void finish()
    {
        if (enabled_ && shown_) std::fprintf(stderr, "\r%*s\r", 72, "");
        shown_ = false;
    }

private:
    bool enabled_;
    int rate_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

std::string defaultOutputFor(const std::string& midiPath)
{
    return std::filesystem::path(midiPath).stem().string() + ".wav";
}

// True when two paths name one file: the same existing file, or the same place if either is
// still to be made.
bool sameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
        return std::filesystem::equivalent(a, b, ec);
    const auto full = [](const std::string& p) {
        std::error_code e;
        return std::filesystem::absolute(p, e).lexically_normal();
    };
    return full(a) == full(b);
}

void printInfo(PluginInstance& plugin, const std::string& path, const char* entry)
{
    const vst::AEffect* e = plugin.effect();
    const std::uint32_t id = static_cast<std::uint32_t>(e->uniqueID);
    auto printable = [](std::uint32_t c) {
        c &= 0xFF;
        return (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    };
    std::printf("plug-in   %s (entry point %s)\n", path.c_str(), entry);
    std::printf("name      %s\n", plugin.effectName().c_str());
    std::printf("product   %s\n", plugin.productString().c_str());
    std::printf("vendor    %s, version %d\n", plugin.vendorString().c_str(),
                plugin.vendorVersion());
    std::printf("unique id '%c%c%c%c', VST version %d\n", printable(id >> 24), printable(id >> 16),
                printable(id >> 8), printable(id), plugin.vstVersion());
    std::printf("outputs   %d, programs %d, parameters %d%s%s\n", e->numOutputs, e->numPrograms,
                e->numParams, (e->flags & vst::effFlagsIsSynth) ? ", instrument" : "",
                (e->flags & vst::effFlagsProgramChunks) ? ", state chunk" : "");
    int unnamed = 0;
    std::printf("\n  #  name            value  display\n");
    for (int i = 0; i < e->numParams; ++i) {
        const std::string name = plugin.parameterName(i);
        if (name.empty()) {
            ++unnamed;
            continue;
        }
        const std::string label = plugin.parameterLabel(i);
        std::printf("%3d  %-14s %6.3f  %s%s%s\n", i, name.c_str(), plugin.getParameter(i),
                    plugin.parameterDisplay(i).c_str(), label.empty() ? "" : " ", label.c_str());
    }
    if (unnamed > 0) std::printf("(%d parameters without a name are not listed)\n", unnamed);
}

// The whole program; main adds the last word on anything thrown.
int run(int argc, char** argv)
{
    CLI::App app{"kv9-render: renders a Standard MIDI File through the kv-9 VST 2 plug-in into "
                 "a WAV or FLAC file"};
    app.set_version_flag("--version", "kv9-render 1.0");
    SetupOptions setup;
    std::string midiPath;
    std::string outputPath;
    std::string formatText = "24";
    std::string picturePath;
    std::string pluginPath;
    std::string channelsText = "all";
    int sampleRate = 44100;
    int blockSize = 512;
    double tailSeconds = 3.0;
    double gainDb = 0.0;
    bool info = false;
    bool quiet = false;

    app.add_option("midi", midiPath, "Standard MIDI File to render (format 0 or 1)");
    app.add_option("-o,--output", outputPath,
                   "audio file to write, .wav or .flac (default: the MIDI file's name with .wav, "
                   "in the current folder)");
    app.add_option("--format", formatText, "sample format: 16, 24 or float (default 24)");
    app.add_option("--picture", picturePath, "also write a PNG: waveform above spectrogram");
    app.add_option("--plugin", pluginPath,
                   "VST 2 plug-in library (default: the kv9.so next to kv9-render)");
    app.add_option("--bank", setup.bankPath, "SoundFont 2 bank to load");
    app.add_option("--bank-select", setup.bankSelect, "bank number for the starting preset")
        ->check(CLI::Range(0, 127));
    app.add_option("--program", setup.program, "program number for the starting preset")
        ->check(CLI::Range(0, 127));
    app.add_flag("--drum", setup.drum, "play the part as a drum kit");
    app.add_option("--param", setup.parameters,
                   "NAME=VALUE: set a parameter (names as --info lists them, values 0 to 1)");
    app.add_option("--state", setup.statePath, "load a state chunk saved by --save-state");
    app.add_option("--save-state", setup.saveStatePath,
                   "write the plug-in's state chunk after the options are applied");
    app.add_option("--rate", sampleRate, "sample rate in Hz (default 44100)")
        ->check(CLI::Range(8000, 384000));
    app.add_option("--block", blockSize, "block size in samples (default 512)")
        ->check(CLI::Range(1, 8192));
    app.add_option("--tail", tailSeconds,
                   "seconds rendered after the song's end at most, stopping once silent "
                   "(default 3)")
        ->check(CLI::Range(0.0, 600.0));
    app.add_option("--gain", gainDb,
                   "gain in dB applied to the mix before it is written (default 0; a render "
                   "that clips says how far to lower it)")
        ->check(CLI::Range(-120.0, 40.0));
    app.add_option("--channels", channelsText,
                   "all: one instance per MIDI channel that plays, channel 10 as drums "
                   "(default); N: channel N alone");
    app.add_flag("--info", info, "print the plug-in's names and parameters, then exit");
    app.add_flag("-q,--quiet", quiet, "no progress bar and no summary");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    SampleFormat sampleFormat;
    if (!parseSampleFormat(formatText, sampleFormat))
        return fail("--format " + formatText + ": choose 16, 24 or float");
    int onlyChannel = -1;
    if (channelsText != "all") {
        char* end = nullptr;
        const long n = std::strtol(channelsText.c_str(), &end, 10);
        if (end == channelsText.c_str() || *end != '\0' || n < 1 || n > 16)
            return fail("--channels " + channelsText + ": give all or a channel from 1 to 16");
        onlyChannel = static_cast<int>(n) - 1;
    }
    if (!info && midiPath.empty()) return fail("no MIDI file given (see --help)");

    if (!info && outputPath.empty()) outputPath = defaultOutputFor(midiPath);
    // No output may land on a file the render reads, or on another output.
    struct Named {
        const char* what;
        std::string path;
        bool output;
    };
    const Named named[] = {{"the MIDI file", midiPath, false},
                           {"the bank", setup.bankPath, false},
                           {"the --state file", setup.statePath, false},
                           {"the audio output", info ? std::string() : outputPath, true},
                           {"the picture", picturePath, true},
                           {"the --save-state file", setup.saveStatePath, true}};
    for (std::size_t i = 0; i < std::size(named); ++i)
        for (std::size_t j = 0; j < std::size(named); ++j)
            if (i != j && named[i].output && (j < i || !named[j].output) &&
                sameFile(named[i].path, named[j].path))
                return fail(std::string(named[i].what) + " " + named[i].path + " is also " +
                            named[j].what + "; choose another name");

#if defined(KV9_RENDER_NO_PICTURE)
    if (!picturePath.empty())
        return fail("this build of kv9-render draws no pictures; leave out --picture");
#endif
    std::string message;
    // Everything the user named is checked before any work is done.
    if (!checkSetupFiles(setup, message)) return fail(message);

    MidiSong song;
    std::uint16_t channels = 0;
    if (!info) {
        if (loadMidiFile(midiPath, song, message) != MidiResult::ok) return fail(message);
        const std::uint16_t playing = song.channelsWithNotes();
        if (playing == 0) return fail(midiPath + " has no notes to render");
        if (onlyChannel >= 0) {
            if ((playing & (1u << onlyChannel)) == 0)
                return fail("channel " + std::to_string(onlyChannel + 1) + " plays no notes in " +
                            midiPath + " (channels with notes: " + channelList(playing) + ")");
            channels = static_cast<std::uint16_t>(1u << onlyChannel);
        } else {
            channels = playing;
        }
    }

    if (pluginPath.empty()) {
        pluginPath = findDefaultPlugin(argc > 0 ? argv[0] : "", message);
        if (pluginPath.empty()) return fail(message);
    }
#if !defined(_WIN32)
    // An offline render never waits for a click: with no display to open, the plug-in's
    // message boxes and file dialogs answer as if cancelled, and its failures reach us as
    // results (a bank that did not load leaves its file switch off).
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
#endif
    PluginLibrary library;
    if (!library.load(pluginPath, message)) return fail(message);
    setHostSettings(HostSettings{static_cast<double>(sampleRate), blockSize});

    if (info) {
        PluginInstance plugin;
        if (!plugin.open(library, message)) return fail(message);
        if (!applySetup(plugin, setup, message)) return fail(message);
        if (!setup.saveStatePath.empty() && !saveState(plugin, setup.saveStatePath, message))
            return fail(message);
        printInfo(plugin, pluginPath, library.entryName());
        return 0;
    }

    // One instance per channel that plays, each given the same options; channel 10 plays drums.
    std::vector<Part> parts;
    for (int c = 0; c < 16; ++c) {
        if ((channels & (1u << c)) == 0) continue;
        Part part;
        part.channel = c;
        part.instance = std::make_unique<PluginInstance>();
        if (!part.instance->open(library, message)) return fail(message);
        if (!applySetup(*part.instance, setup, message)) return fail(message);
        if (parts.empty() && !setup.saveStatePath.empty() &&
            !saveState(*part.instance, setup.saveStatePath, message))
            return fail(message);
        if (c == kDrumChannel && !makeDrumPart(*part.instance, message)) return fail(message);
        parts.push_back(std::move(part));
    }

    AudioWriter writer;
    if (!writer.open(outputPath, sampleFormat, sampleRate, 2, message)) return fail(message);
    // The picture's folder is checked now too, not after a long render.
    if (!picturePath.empty()) {
        PendingFile probe;
        if (!probe.begin(picturePath, message)) return fail(message);
    }

    std::vector<float> keepLeft, keepRight;
    std::vector<float> interleaved(static_cast<std::size_t>(blockSize) * 2);
    const bool keep = !picturePath.empty();
    BlockSink sink = [&](const float* left, const float* right, int frames, std::string& why) {
        for (int i = 0; i < frames; ++i) {
            interleaved[2 * static_cast<std::size_t>(i)] = left[i];
            interleaved[2 * static_cast<std::size_t>(i) + 1] = right[i];
        }
        if (keep) {
            keepLeft.insert(keepLeft.end(), left, left + frames);
            keepRight.insert(keepRight.end(), right, right + frames);
        }
        return writer.write(interleaved.data(), frames, why);
    };
    ProgressBar bar(!quiet && KV9_ISATTY(KV9_FILENO(stderr)) != 0, sampleRate);
    ProgressSink progress = [&](std::int64_t done, std::int64_t expected) {
        bar.update(done, expected);
    };

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;
    settings.tailSeconds = tailSeconds;
    settings.gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    RenderStats stats;
    const bool rendered =
        renderSong(song, parts, settings, sink, progress, &gInterrupted, stats, message);
    bar.finish();
    parts.clear(); // instances closed before the files are finished
    if (!rendered) return fail(message);
    if (!writer.commit(message)) return fail(message);
#if !defined(KV9_RENDER_NO_PICTURE)
    if (keep && !writePicture(picturePath, keepLeft, keepRight, sampleRate, message))
        return fail(message);
#endif

    // An integer file cannot hold what lies beyond full scale: say how far to turn down.
    if (stats.clipped > 0 && sampleFormat != SampleFormat::float32) {
        const double over = toDb(stats.peak);
        std::fprintf(stderr, "kv9-render: clipped %lld sample%s; peak %+.1f dBFS: try --gain %g\n",
                     static_cast<long long>(stats.clipped), stats.clipped == 1 ? "" : "s", over,
                     gainDb - std::ceil(over + 0.1));
    }
    if (!quiet) {
        const double seconds = static_cast<double>(stats.frames) / sampleRate;
        std::printf("kv9-render: %s -> %s (%s, %d Hz)\n", midiPath.c_str(), outputPath.c_str(),
                    sampleFormatName(sampleFormat), sampleRate);
        std::printf("  %zu instance%s for channel%s %s\n",
                    static_cast<std::size_t>(std::popcount(static_cast<unsigned>(channels))),
                    std::popcount(static_cast<unsigned>(channels)) == 1 ? "" : "s",
                    std::popcount(static_cast<unsigned>(channels)) == 1 ? "" : "s",
                    channelList(channels).c_str());
        std::printf("  length %s (%.2f s), peak %.1f dBFS", minutesAndSeconds(seconds).c_str(),
                    seconds, toDb(stats.peak));
        if (stats.clipped > 0)
            std::printf(", %lld samples clipped", static_cast<long long>(stats.clipped));
        std::printf("\n  CPU %.2f s, %.1fx real time\n", stats.cpuSeconds,
                    stats.cpuSeconds > 0.0 ? seconds / stats.cpuSeconds : 0.0);
        if (keep) std::printf("  picture %s\n", picturePath.c_str());
        if (stats.peak == 0.0f)
            std::printf("  the render is silent%s\n",
                        setup.bankPath.empty() && setup.statePath.empty()
                            ? ": no bank was given (--bank FILE.sf2, or --state)"
                            : "");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Every failure ends with one message and a non-zero status, whatever threw it (the
    // plug-in included: it runs inside this process).
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail("out of memory: the render needs more memory than this machine gives it");
    } catch (const std::exception& e) {
        return fail(std::string("unexpected error: ") + e.what());
    } catch (...) {
        return fail("unexpected error (an exception of unknown type)");
    }
}
