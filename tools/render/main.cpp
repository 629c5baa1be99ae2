// kv9-render: plays a Standard MIDI File through the kv-9 plug-in (or any VST 2 instrument)
// the way a DAW renders a project, and writes the result as WAV or FLAC, with a picture of it
// on request. Every failure ends with one message naming the problem and a non-zero status.
#include "AudioFile.h"
#include "BankPresets.h"
#include "MidiFile.h"
#include "OutputFile.h"
#include "PartThreads.h"
#include "Picture.h"
#include "PluginHost.h"
#include "Renderer.h"
#include "Setup.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <limits>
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
    return level > 0.0f ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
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
            expected > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(expected))
                         : 1.0;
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

// Everything the command line sets, and what checkOptions derives from it.
struct Options {
    SetupOptions setup;
    RenderSettings render; // rate, block size and tail as given
    std::string midiPath;
    std::string outputPath;
    std::string formatText = "24";
    std::string picturePath;
    std::string pluginPath;
    std::string channelsText = "all";
    double gainDb = 0.0;
    bool gainGiven = false; // --gain given: a fixed gain instead of the level set for the file
    int jobs = 0;           // threads to render on; 0: one per core
    bool info = false;
    bool quiet = false;

    SampleFormat sampleFormat = SampleFormat::pcm24;
    int onlyChannel = -1; // 0-based, or -1 for every channel that plays
};

void describeOptions(CLI::App& app, Options& o)
{
    app.set_version_flag("--version", "kv9-render 1.0");
    app.add_option("midi", o.midiPath, "Standard MIDI File to render (format 0 or 1)");
    app.add_option("-o,--output", o.outputPath,
                   "audio file to write, .wav or .flac (default: the MIDI file's name with .wav, "
                   "in the current folder)");
    app.add_option("--format", o.formatText, "sample format: 16, 24 or float (default 24)");
    app.add_option("--picture", o.picturePath, "also write a PNG: waveform above spectrogram");
    app.add_option("--plugin", o.pluginPath,
                   "VST 2 plug-in library (default: the kv9.so beside kv9-render, else where "
                   "make install put it, else in $VST_PATH, ~/.vst or the system's VST folders)");
    app.add_option("--bank", o.setup.bankPath, "SoundFont 2 bank to load");
    app.add_option("--bank-select", o.setup.bankSelect,
                   "bank number for the starting preset; it takes effect with --program, or "
                   "at the song's next program change, as a MIDI bank select does")
        ->check(CLI::Range(0, 127));
    app.add_option("--program", o.setup.program, "program number for the starting preset")
        ->check(CLI::Range(0, 127));
    app.add_flag("--drum", o.setup.drum, "play the part as a drum kit");
    app.add_option("--param", o.setup.parameters,
                   "NAME=VALUE: set a parameter (names as --info lists them, values 0 to 1)");
    app.add_option("--state", o.setup.statePath, "load a state chunk saved by --save-state");
    app.add_option("--save-state", o.setup.saveStatePath,
                   "write the plug-in's state chunk after the options are applied");
    app.add_option("--rate", o.render.sampleRate, "sample rate in Hz (default 44100)")
        ->check(CLI::Range(8000, 384000));
    app.add_option("--block", o.render.blockSize, "block size in samples (default 512)")
        ->check(CLI::Range(1, 8192));
    app.add_option("--tail", o.render.tailSeconds,
                   "seconds rendered after the song's end at most, stopping once silent "
                   "(default 3)")
        ->check(CLI::Range(0.0, 600.0));
    app.add_option("--gain", o.gainDb,
                   "fixed gain in dB applied to the mix before it is written (default: none, "
                   "and a 16- or 24-bit file whose mix would clip is scaled to peak at "
                   "-0.3 dBFS)")
        ->check(CLI::Range(-120.0, 40.0))
        ->each([&o](const std::string&) { o.gainGiven = true; });
    app.add_option("--jobs", o.jobs,
                   "threads the instances render on (default: one per core); the output is "
                   "the same for any number")
        ->check(CLI::Range(1, 256));
    app.add_option("--channels", o.channelsText,
                   "all: one instance per MIDI channel that plays, channel 10 as drums "
                   "(default); N: channel N alone");
    app.add_flag("--info", o.info, "print the plug-in's names and parameters, then exit");
    app.add_flag("-q,--quiet", o.quiet, "no progress bar and no summary");
}

// Everything the user named is checked before any work is done: the sample format, the
// channel choice, that no output lands on a file the render reads or on another output, and
// the files of the setup.
bool checkOptions(Options& o, std::string& message)
{
    if (!parseSampleFormat(o.formatText, o.sampleFormat)) {
        message = "--format " + o.formatText + ": choose 16, 24 or float";
        return false;
    }
    if (o.channelsText != "all") {
        char* end = nullptr;
        const long n = std::strtol(o.channelsText.c_str(), &end, 10);
        if (end == o.channelsText.c_str() || *end != '\0' || n < 1 || n > 16) {
            message = "--channels " + o.channelsText + ": give all or a channel from 1 to 16";
            return false;
        }
        o.onlyChannel = static_cast<int>(n) - 1;
    }
    if (!o.info && o.midiPath.empty()) {
        message = "no MIDI file given (see --help)";
        return false;
    }

    o.render.gain = static_cast<float>(std::pow(10.0, o.gainDb / 20.0));

    if (!o.info && o.outputPath.empty()) o.outputPath = defaultOutputFor(o.midiPath);
    struct Named {
        const char* what;
        std::string path;
        bool output;
    };
    const Named named[] = {{"the MIDI file", o.midiPath, false},
                           {"the bank", o.setup.bankPath, false},
                           {"the --state file", o.setup.statePath, false},
                           {"the audio output", o.info ? std::string() : o.outputPath, true},
                           {"the picture", o.picturePath, true},
                           {"the --save-state file", o.setup.saveStatePath, true}};
    for (std::size_t i = 0; i < std::size(named); ++i)
        for (std::size_t j = 0; j < std::size(named); ++j)
            if (i != j && named[i].output && (j < i || !named[j].output) &&
                sameFile(named[i].path, named[j].path)) {
                message = std::string(named[i].what) + " " + named[i].path + " is also " +
                          named[j].what + "; choose another name";
                return false;
            }

#if defined(KV9_RENDER_NO_PICTURE)
    if (!o.picturePath.empty()) {
        message = "this build of kv9-render draws no pictures; leave out --picture";
        return false;
    }
#endif
    o.setup.loadProgress = !o.quiet && KV9_ISATTY(KV9_FILENO(stderr)) != 0;
    return checkSetupFiles(o.setup, message);
}

// Reads the song and settles the channels to render: every channel with notes, or the one the
// user chose, which must play.
bool loadSong(const Options& o, MidiSong& song, std::uint16_t& channels, std::string& message)
{
    if (loadMidiFile(o.midiPath, song, message) != MidiResult::ok) return false;
    const std::uint16_t playing = song.channelsWithNotes();
    if (playing == 0) {
        message = o.midiPath + " has no notes to render";
        return false;
    }
    if (o.onlyChannel < 0) {
        channels = playing;
        return true;
    }
    if ((playing & (1u << o.onlyChannel)) == 0) {
        message = "channel " + std::to_string(o.onlyChannel + 1) + " plays no notes in " +
                  o.midiPath + " (channels with notes: " + channelList(playing) + ")";
        return false;
    }
    channels = static_cast<std::uint16_t>(1u << o.onlyChannel);
    return true;
}

// Loads the plug-in library (the kv9.so next to kv9-render unless one was named) and tells
// the host side the render's rate and block size.
bool loadPlugin(Options& o, const char* argv0, PluginLibrary& library, std::string& message)
{
    if (o.pluginPath.empty()) {
        o.pluginPath = findDefaultPlugin(argv0, message);
        if (o.pluginPath.empty()) return false;
    }
#if !defined(_WIN32)
    // An offline render never waits for a click: with no display to open, the plug-in's
    // message boxes and file dialogs answer as if cancelled, and its failures reach us as
    // results (a bank that did not load leaves its file switch off).
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
#endif
    if (!library.load(o.pluginPath, message)) return false;
    setHostSettings(HostSettings{static_cast<double>(o.render.sampleRate), o.render.blockSize});
    return true;
}

// --info: one instance with the options applied, its state saved when asked, then its names
// and parameters printed.
bool showInfo(const Options& o, PluginLibrary& library, std::string& message)
{
    PluginInstance plugin;
    if (!plugin.open(library, message)) return false;
    if (!applySetup(plugin, o.setup, message)) return false;
    if (!o.setup.saveStatePath.empty() && !saveState(plugin, o.setup.saveStatePath, message))
        return false;
    printInfo(plugin, o.pluginPath, library.entryName());
    return true;
}

// One instance per channel that plays, each given the same options; channel 10 plays drums.
// The first instance's state is what --save-state writes.
bool openParts(const Options& o, PluginLibrary& library, std::uint16_t channels,
               std::vector<Part>& parts, std::string& message)
{
    for (int c = 0; c < 16; ++c) {
        if ((channels & (1u << c)) == 0) continue;
        Part part;
        part.channel = c;
        part.instance = std::make_unique<PluginInstance>();
        if (!part.instance->open(library, message)) return false;
        if (!applySetup(*part.instance, o.setup, message)) return false;
        if (parts.empty() && !o.setup.saveStatePath.empty() &&
            !saveState(*part.instance, o.setup.saveStatePath, message))
            return false;
        if (c == kDrumChannel && !makeDrumPart(*part.instance, message)) return false;
        parts.push_back(std::move(part));
    }
    return true;
}

// The level an integer file can hold: a sample whose scaled value rounds beyond the format's
// largest integer would be clipped.
float fullScaleOf(SampleFormat format)
{
    const double full = format == SampleFormat::pcm16 ? 32768.0 : 8388608.0;
    return static_cast<float>((full - 0.5) / full);
}

// Where a render that would clip its integer file is placed: 0.3 dB under full scale.
constexpr double kLevelledPeakDb = -0.3;

// Rendered floats kept in a hidden file beside the output until the whole render has been
// seen, so that the level can be set from its peak before anything is converted.
class Spool {
public:
    ~Spool()
    {
        if (file_ != nullptr) std::fclose(file_);
    }
    bool open(const std::string& outputPath, std::string& message)
    {
        if (!pending_.begin(outputPath + ".spool", message)) return false;
        file_ = std::fopen(pending_.temporaryPath().c_str(), "w+b");
        if (file_ == nullptr) {
            message = "cannot write beside " + outputPath + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    bool write(const float* interleaved, std::size_t count, std::string& message)
    {
        if (std::fwrite(interleaved, sizeof(float), count, file_) == count) return true;
        message = "cannot write beside " + pending_.finalPath() + ": " + std::strerror(errno);
        return false;
    }
    // Hands back everything written, scaled by `gain`, in pieces of `buffer`'s size.
    bool replay(float gain, std::vector<float>& buffer, AudioWriter& writer, int channels,
                std::string& message)
    {
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            message = "cannot read back " + pending_.temporaryPath() + ": " + std::strerror(errno);
            return false;
        }
        for (;;) {
            const std::size_t got = std::fread(buffer.data(), sizeof(float), buffer.size(), file_);
            if (got == 0) break;
            for (std::size_t i = 0; i < got; ++i)
                buffer[i] *= gain;
            if (!writer.write(buffer.data(), static_cast<std::int64_t>(got) / channels, message))
                return false;
        }
        if (std::ferror(file_) != 0) {
            message = "cannot read back " + pending_.temporaryPath();
            return false;
        }
        return true;
    }

private:
    PendingFile pending_; // never committed: removed with the spool
    std::FILE* file_ = nullptr;
};

// Renders the song into the audio file (and the picture when asked). The output files are
// opened before the render, so that a folder that cannot be written fails at once rather than
// after a long render; the instances are closed before the files are finished. An integer file
// without --gain is written once the render is whole: scaled to peak at -0.3 dBFS when it would
// clip, as it stands otherwise. `levelGain` tells the factor applied.
bool renderToFiles(const Options& o, const MidiSong& song, std::vector<Part>& parts,
                   RenderStats& stats, float& levelGain, std::string& message)
{
    const int sampleRate = o.render.sampleRate;
    levelGain = 1.0f;
    AudioWriter writer;
    if (!writer.open(o.outputPath, o.sampleFormat, sampleRate, 2, message)) return false;
    const bool keep = !o.picturePath.empty();
    if (keep) {
        PendingFile probe;
        if (!probe.begin(o.picturePath, message)) return false;
    }
    const bool levelled = !o.gainGiven && o.sampleFormat != SampleFormat::float32;
    Spool spool;
    if (levelled && !spool.open(o.outputPath, message)) return false;

    std::vector<float> keepLeft, keepRight;
    std::vector<float> interleaved(static_cast<std::size_t>(o.render.blockSize) * 2);
    BlockSink sink = [&](const float* left, const float* right, int frames, std::string& why) {
        interleave(left, right, frames, interleaved.data());
        if (keep) {
            keepLeft.insert(keepLeft.end(), left, left + frames);
            keepRight.insert(keepRight.end(), right, right + frames);
        }
        if (levelled)
            return spool.write(interleaved.data(), 2 * static_cast<std::size_t>(frames), why);
        return writer.write(interleaved.data(), frames, why);
    };
    ProgressBar bar(!o.quiet && KV9_ISATTY(KV9_FILENO(stderr)) != 0, sampleRate);
    ProgressSink progress = [&](std::int64_t done, std::int64_t expected) {
        bar.update(done, expected);
    };

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    RenderSettings settings = o.render;
    settings.threads = o.jobs > 0 ? o.jobs : defaultRenderThreads(static_cast<int>(parts.size()));
    const bool rendered =
        renderSong(song, parts, settings, sink, progress, &gInterrupted, stats, message);
    bar.finish();
    parts.clear(); // instances closed before the files are finished
    if (!rendered) return false;
    if (levelled) {
        if (stats.peak > fullScaleOf(o.sampleFormat))
            levelGain = static_cast<float>(std::pow(10.0, kLevelledPeakDb / 20.0) / stats.peak);
        if (!spool.replay(levelGain, interleaved, writer, 2, message)) return false;
        if (levelGain != 1.0f) {
            for (float& v : keepLeft)
                v *= levelGain;
            for (float& v : keepRight)
                v *= levelGain;
        }
    }
    if (!writer.commit(message)) return false;
#if defined(KV9_RENDER_NO_PICTURE)
    return true; // --picture was refused with the options
#else
    return !keep || writePicture(o.picturePath, keepLeft, keepRight, sampleRate, message);
#endif
}

// What lay beyond full scale, and what was done about it: a levelled integer file says by how
// much it was scaled; one with a fixed --gain that clipped says how far to turn down; a float
// file keeps its peaks and says what an integer file would need.
void reportLevel(const Options& o, const RenderStats& stats, float levelGain)
{
    const double peak = toDb(stats.peak);
    const double suggestion = o.gainDb - std::ceil(peak + 0.1);
    if (levelGain != 1.0f) {
        std::fprintf(stderr,
                     "kv9-render: the mix peaks at %+.1f dBFS, beyond a %s file's full scale: "
                     "scaled by %.1f dB to peak at %.1f dBFS (--gain DB sets a fixed gain)\n",
                     peak, sampleFormatName(o.sampleFormat), toDb(levelGain), kLevelledPeakDb);
        return;
    }
    if (stats.clipped == 0) return;
    if (o.sampleFormat == SampleFormat::float32) {
        std::fprintf(stderr,
                     "kv9-render: %lld sample%s over full scale, peak %+.1f dBFS, kept in the "
                     "float file; a 16- or 24-bit file of this mix is scaled to fit, or give "
                     "--gain %g\n",
                     static_cast<long long>(stats.clipped), stats.clipped == 1 ? "" : "s", peak,
                     suggestion);
        return;
    }
    std::fprintf(stderr, "kv9-render: clipped %lld sample%s; peak %+.1f dBFS: try --gain %g\n",
                 static_cast<long long>(stats.clipped), stats.clipped == 1 ? "" : "s", peak,
                 suggestion);
}

// Why a render came out silent, as far as kv9-render can tell: no bank, or a part that plays
// a bank and program the bank does not have.
std::string silenceReason(const Options& o, const MidiSong& song, std::uint16_t channels)
{
    std::string bank = o.setup.bankAbsolute;
    if (bank.empty() && !o.setup.state.empty()) bank = bankOfStateChunk(o.setup.state);
    if (bank.empty()) return ": no bank was given (--bank FILE.sf2, or --state)";
    std::vector<PresetNumber> presets;
    if (!readBankPresets(bank, presets)) return {};
    const std::string name = std::filesystem::path(bank).filename().string();
    std::string missing;
    int missingCount = 0;
    for (int c = 0; c < 16; ++c) {
        if ((channels & (1u << c)) == 0) continue;
        const bool drum = c == kDrumChannel || o.setup.drum;
        for (const PresetNumber& p :
             presetsPlayed(song, c, o.setup.bankSelect, o.setup.program, drum))
            if (std::find(presets.begin(), presets.end(), p) == presets.end()) {
                const std::string text =
                    "bank " + std::to_string(p.bank) + " program " + std::to_string(p.program);
                if (missing.find(text) != std::string::npos) continue;
                if (++missingCount <= 4) missing += (missing.empty() ? "" : "; ") + text;
            }
    }
    if (missing.empty()) return {};
    std::vector<int> banks;
    for (const PresetNumber& p : presets)
        if (std::find(banks.begin(), banks.end(), p.bank) == banks.end()) banks.push_back(p.bank);
    std::sort(banks.begin(), banks.end());
    std::string bankList;
    for (int b : banks)
        bankList += (bankList.empty() ? "" : ", ") + std::to_string(b);
    return ": " + name + " has no preset at " + missing + (missingCount > 4 ? "; ..." : "") +
           " (its banks: " + bankList +
           "; --info lists the parameters, --bank-select and "
           "--program choose the starting preset)";
}

void printSummary(const Options& o, const MidiSong& song, std::uint16_t channels,
                  const RenderStats& stats, float levelGain)
{
    const int sampleRate = o.render.sampleRate;
    const double seconds = static_cast<double>(stats.frames) / sampleRate;
    const int instances = std::popcount(static_cast<unsigned>(channels));
    std::printf("kv9-render: %s -> %s (%s, %d Hz)\n", o.midiPath.c_str(), o.outputPath.c_str(),
                sampleFormatName(o.sampleFormat), sampleRate);
    std::printf("  %zu instance%s for channel%s %s\n", static_cast<std::size_t>(instances),
                instances == 1 ? "" : "s", instances == 1 ? "" : "s",
                channelList(channels).c_str());
    std::printf("  length %s (%.2f s), peak %.1f dBFS", minutesAndSeconds(seconds).c_str(), seconds,
                toDb(stats.peak * levelGain));
    if (levelGain != 1.0f)
        std::printf(" (scaled by %.1f dB)", toDb(levelGain));
    else if (stats.clipped > 0)
        std::printf(o.sampleFormat == SampleFormat::float32 ? ", %lld samples over full scale"
                                                            : ", %lld samples clipped",
                    static_cast<long long>(stats.clipped));
    std::printf("\n  CPU %.2f s, %.1fx real time, %.2f s wall\n", stats.cpuSeconds,
                stats.cpuSeconds > 0.0 ? seconds / stats.cpuSeconds : 0.0, stats.wallSeconds);
    if (!o.picturePath.empty()) std::printf("  picture %s\n", o.picturePath.c_str());
    if (stats.peak == 0.0f)
        std::printf("  the render is silent%s\n", silenceReason(o, song, channels).c_str());
}

// The steps of a render, in order; every failure ends with one message and status 1.
int run(int argc, char** argv)
{
    CLI::App app{"kv9-render: renders a Standard MIDI File through the kv-9 VST 2 plug-in into "
                 "a WAV or FLAC file"};
    Options options;
    describeOptions(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    std::string message;
    if (!checkOptions(options, message)) return fail(message);
    MidiSong song;
    std::uint16_t channels = 0;
    if (!options.info && !loadSong(options, song, channels, message)) return fail(message);
    PluginLibrary library;
    if (!loadPlugin(options, argc > 0 ? argv[0] : "", library, message)) return fail(message);
    if (options.info) return showInfo(options, library, message) ? 0 : fail(message);

    std::vector<Part> parts;
    if (!openParts(options, library, channels, parts, message)) return fail(message);
    RenderStats stats;
    float levelGain = 1.0f;
    if (!renderToFiles(options, song, parts, stats, levelGain, message)) return fail(message);
    reportLevel(options, stats, levelGain);
    if (!options.quiet) printSummary(options, song, channels, stats, levelGain);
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
