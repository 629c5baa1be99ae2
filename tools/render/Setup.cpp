#include "Setup.h"

#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kv9::render {

namespace fs = std::filesystem;

namespace {

// Upper limit for a state file, 1,048,576 bytes; a file of exactly that size is still accepted.
constexpr std::uintmax_t kMaxStateBytes = 1 << 20;

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A bank is worth handing to the plug-in only when it is a file that can be read and whose
// first 12 bytes are a RIFF header of form "sfbk" (the plug-in's own first check); the
// plug-in reads the rest. False with the reason when it is not.
bool probeBank(const std::string& path, std::string& reason)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        reason = "no such file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        reason = "not a file";
        return false;
    }
    // The C standard does not require fopen to set errno, so it is cleared first; if it is still 0
    // after a failure, EIO supplies the text instead of a stale error from an earlier call.
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        reason = std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    char header[12] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    // The length test comes first, so a file shorter than 12 bytes is rejected whatever it holds.
    // Bytes 4 to 7, the RIFF size, are not compared.
    if (got < sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "sfbk", 4) != 0) {
        reason = "not a SoundFont 2 bank (no RIFF sfbk header)";
        return false;
    }
    return true;
}

// Makes the path absolute because it goes into the plug-in's state, where a relative path would
// depend on the working directory of whichever process reads it.
bool checkBank(const std::string& path, std::string& absolute, std::string& message)
{
    std::string reason;
    if (!probeBank(path, reason)) {
        message = "--bank " + path + ": " + reason;
        return false;
    }
    std::error_code ec;
    absolute = fs::absolute(path, ec).lexically_normal().string();
    if (ec) absolute = path;
    // The path field has 260 bytes and one must stay zero as the terminator, so 259 bytes pass and
    // 260 do not. loadBank copies the path relying on this limit.
    if (absolute.size() >= kv9plugin::kPathBytes) {
        message = "--bank " + path + ": the full path is longer than " +
                  std::to_string(kv9plugin::kPathBytes - 1) + " characters, more than kv-9 keeps";
        return false;
    }
    return true;
}

bool parseAssignment(const std::string& text, SetupOptions::Assignment& out, std::string& message)
{
    // Splitting at the last '=' lets a name contain one itself: "A=B=0.5" gives the name "A=B" and
    // the value 0.5. An '=' in first place would leave an empty name and is refused.
    const std::size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0) {
        message = "--param " + text + ": write it as NAME=VALUE";
        return false;
    }
    out.name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end pointer must have moved and
    // must stand on the terminator: "0.5x" fails. It also accepts "nan" and "inf"; isfinite is
    // needed because a NaN would slip through the range test below, where both comparisons are
    // false.
    if (value.empty() || end == value.c_str() || *end != '\0' || !std::isfinite(v)) {
        message = "--param " + text + ": '" + value + "' is not a number";
        return false;
    }
    if (v < 0.0 || v > 1.0) {
        message = "--param " + text + ": the value must be between 0 and 1";
        return false;
    }
    out.value = static_cast<float>(v);
    return true;
}

// Stores the float's bits lowest byte first on any host: 1.0f, bits 0x3F800000, becomes 00 00 80
// 3F. The caller must make sure that offset + 4 lies within the chunk.
void putFloat(std::vector<std::uint8_t>& chunk, std::size_t offset, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        chunk[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Reads four bytes, lowest first, by starting at the highest and shifting: 05 00 00 00 gives 5.
// There is no bounds check, so callers compare the chunk's size before calling.
std::int32_t getInt(const std::vector<std::uint8_t>& chunk, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | chunk[offset + i];
    return static_cast<std::int32_t>(v);
}

// Where each version of kv-9's state chunk keeps the bank's path and its file switch, by the
// chunk's size (each size has one version).
struct ChunkLayout {
    std::size_t size;
    std::int32_t version;
    std::size_t path;
    std::size_t file;
};
// Columns are size, version, path offset and switch offset. The first row must agree with the
// kv9plugin constants that loadBank writes with. In each row the 260-byte path field and the
// 4-byte switch fit inside the size, which is what keeps bankOfState within the chunk.
constexpr ChunkLayout kChunkLayouts[] = {
    {560, 5, 152, 412}, {460, 4, 48, 308}, {520, 3, 112, 372},
    {432, 2, 96, 28},   {380, 1, 96, 28},  {376, 0, 96, 28},
};

} // namespace

std::string bankOfStateChunk(const std::vector<std::uint8_t>& chunk)
{
    for (const ChunkLayout& layout : kChunkLayouts) {
        if (chunk.size() != layout.size || getInt(chunk, 0) != layout.version) continue;
        float file = 0.0f;
        std::memcpy(&file, chunk.data() + layout.file, sizeof file);
        if (!(file >= 1.0f)) return {};
        const char* path = reinterpret_cast<const char*>(chunk.data() + layout.path);
        return std::string(path, strnlen(path, kv9plugin::kPathBytes));
    }
    return {};
}

namespace {

bool requireKv9(const PluginInstance& plugin, const char* option, std::string& message)
{
    if (isKv9(plugin)) return true;
    message =
        std::string(option) + " needs the kv-9 plug-in; this one is '" + plugin.effectName() + "'";
    return false;
}

// Why kv-9 refused its last bank, on one line ("File Open Error: bank.sf3: ... is not
// supported"); "damaged bank?" when the plug-in does not say more.
std::string refusalOf(const PluginInstance& plugin)
{
    std::string reason =
        plugin.vendorText(kv9plugin::kLoadFailureQuery, 0, kv9plugin::kLoadFailureBytes);
    if (reason.empty()) return "damaged bank?";
    // The short message alone: the bank's own structure was refused.
    if (reason.find('\n') == std::string::npos) reason += ": damaged bank?";
    for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at))
        reason.replace(at, 1, ": ");
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return reason;
}

// While it lives, a bank load inside the plug-in that has run for a second draws a bar on
// standard error from a thread of its own (kv-9 answers the progress query from any thread).
class LoadBar {
public:
    LoadBar(const PluginInstance& plugin, bool enabled)
    {
        if (enabled && isKv9(plugin)) thread_ = std::thread([this, &plugin] { run(plugin); });
    }
    ~LoadBar()
    {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    LoadBar(const LoadBar&) = delete;
    LoadBar& operator=(const LoadBar&) = delete;

private:
    void run(const PluginInstance& plugin)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
        bool shown = false;
        while (!done_) {
            const vst::intptr percent = plugin.vendorValue(kv9plugin::kLoadProgressQuery, 0);
            if (percent >= 0 && percent <= 100) {
                constexpr int kWidth = 40;
                std::string bar(static_cast<std::size_t>(percent * kWidth / 100), '#');
                bar.resize(kWidth, '.');
                std::fprintf(stderr, "\rloading the bank [%s] %3d%%", bar.c_str(),
                             static_cast<int>(percent));
                std::fflush(stderr);
                shown = true;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
        }
        if (shown) std::fprintf(stderr, "\r%*s\r", 72, "");
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Hands the plug-in a state chunk and returns once the restore is complete; false when it
// refused the chunk. kv-9 loads the bank a restore names on a thread of its own and answers
// the progress query with 0 to 100 until it is in: the restore is complete (its bank and the
// values that follow it applied) once the answer is -1. A plug-in that does not answer -1
// before the restore does not know the query (it restores inside effSetChunk) and is not
// waited for.
bool restoreChunk(PluginInstance& plugin, const std::vector<std::uint8_t>& chunk, bool loadProgress)
{
    const LoadBar bar(plugin, loadProgress);
    const bool tracked =
        isKv9(plugin) && plugin.vendorValue(kv9plugin::kLoadProgressQuery, 0) == -1;
    if (!plugin.setChunk(chunk)) return false;
    while (tracked && plugin.vendorValue(kv9plugin::kLoadProgressQuery, 0) >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

bool loadBank(PluginInstance& plugin, const SetupOptions& options, std::string& message)
{
    // A host restores a project by handing back the state chunk; kv-9's chunk carries the
    // bank's path and its file switch, so the bank travels the same way.
    std::vector<std::uint8_t> chunk = plugin.getChunk();
    if (chunk.empty()) {
        message = "--bank: the plug-in gives no state chunk to carry the bank in";
        return false;
    }
    if (chunk.size() != kv9plugin::kChunkSize || getInt(chunk, 0) != kv9plugin::kChunkVersion) {
        message = "--bank: the plug-in's state chunk (" + std::to_string(chunk.size()) +
                  " bytes) is not the kv-9 layout this kv9-render knows";
        return false;
    }
    std::fill(chunk.begin() + kv9plugin::kPathOffset,
              chunk.begin() + kv9plugin::kPathOffset + kv9plugin::kPathBytes, 0);
    std::memcpy(chunk.data() + kv9plugin::kPathOffset, options.bankAbsolute.data(),
                options.bankAbsolute.size());
    putFloat(chunk, kv9plugin::kFileValueOffset, 1.0f);
    if (!restoreChunk(plugin, chunk, options.loadProgress)) {
        message = "--bank " + options.bankPath + ": the plug-in refused the state carrying it";
        return false;
    }
    if (plugin.getParameter(kv9plugin::kFile) < 1.0f) {
        message = "--bank " + options.bankPath + ": the plug-in could not load it (" +
                  refusalOf(plugin) + ")";
        return false;
    }
    return true;
}

} // namespace

// The count is a minimum, so a plug-in with the same id and more parameters still passes, and the
// fixed parameter indices used here are certain to exist.
bool isKv9(const PluginInstance& plugin)
{
    return plugin.effect()->uniqueID == kv9plugin::kUniqueId &&
           plugin.parameterCount() >= kv9plugin::kParameterCount;
}

// Stops at the first problem, in the order parameters, bank, state. The assignments are cleared
// first so that a repeated call does not add them twice.
bool checkSetupFiles(SetupOptions& options, std::string& message)
{
    options.assignments.clear();
    for (const std::string& text : options.parameters) {
        SetupOptions::Assignment a;
        if (!parseAssignment(text, a, message)) return false;
        options.assignments.push_back(a);
    }
    if (!options.bankPath.empty() && !checkBank(options.bankPath, options.bankAbsolute, message))
        return false;
    if (!options.statePath.empty()) {
        std::error_code ec;
        const std::string& path = options.statePath;
        if (!fs::is_regular_file(path, ec)) {
            message =
                "--state " + path + (fs::exists(path, ec) ? ": not a file" : ": no such file");
            return false;
        }
        // The size is checked before reading, so a large file named by mistake is not pulled into
        // memory.
        const std::uintmax_t size = fs::file_size(path, ec);
        if (ec || size == 0 || size > kMaxStateBytes) {
            message = "--state " + path + ": " +
                      (size == 0 ? std::string("the file is empty")
                                 : std::string("too large for a state chunk"));
            return false;
        }
        if (!readFile(path, options.state)) {
            message = "--state " + path + ": cannot be read";
            return false;
        }
    }
    return true;
}

int findParameter(const PluginInstance& plugin, const std::string& name, std::string& message)
{
    const int count = plugin.parameterCount();
    // A lone "#" is treated as an ordinary name: strtol would turn the empty rest into 0 and
    // silently pick parameter 0. With 112 parameters "#111" is the last one accepted, and a number
    // too big for long is clamped by strtol and fails the range test.
    if (name.size() > 1 && name[0] == '#') {
        char* end = nullptr;
        const long n = std::strtol(name.c_str() + 1, &end, 10);
        if (*end == '\0' && n >= 0 && n < count) return static_cast<int>(n);
        message =
            "--param " + name + ": the plug-in has parameters #0 to #" + std::to_string(count - 1);
        return -1;
    }
    std::vector<int> exact, stem;
    for (int i = 0; i < count; ++i) {
        const std::string reported = plugin.parameterName(i);
        if (reported.empty()) continue;
        if (reported == name) exact.push_back(i);
        // The stem is the part before the first " #": a reported "Gain #0" has it at position 4,
        // so the name "Gain" matches.
        const std::size_t hash = reported.find(" #");
        if (hash != std::string::npos && reported.compare(0, hash, name) == 0 &&
            hash == name.size())
            stem.push_back(i);
    }
    // Exact names win over stems. If the plug-in reports "Gain #0" and "Gain #1", then "Gain"
    // finds two stems and is refused as ambiguous, while "Gain #1" finds one parameter; a plain
    // "Gain" beside them would be chosen alone.
    const std::vector<int>& found = !exact.empty() ? exact : stem;
    if (found.empty()) {
        message = "--param: the plug-in has no parameter named '" + name + "' (--info lists them)";
        return -1;
    }
    if (found.size() > 1) {
        message = "--param: '" + name + "' names parameters";
        for (int i : found)
            message += " #" + std::to_string(i);
        message += "; write #N=VALUE for the one you mean";
        return -1;
    }
    return found.front();
}

bool applySetup(PluginInstance& plugin, const SetupOptions& options, std::string& message)
{
    // The bank a state names is loaded by the plug-in, which tells only a user looking at its
    // editor why it failed; a bank that --bank replaces does not matter.
    const std::string stateBank =
        !options.state.empty() && options.bankPath.empty() && isKv9(plugin)
            ? bankOfStateChunk(options.state)
            : std::string();
    std::string reason;
    if (!stateBank.empty() && !probeBank(stateBank, reason)) {
        message = "--state " + options.statePath + ": its bank " + stateBank + ": " + reason;
        return false;
    }
    if (!options.state.empty() && !restoreChunk(plugin, options.state, options.loadProgress)) {
        message = "--state " + options.statePath + ": the plug-in refused this state (" +
                  std::to_string(options.state.size()) + " bytes)";
        return false;
    }
    if (!stateBank.empty() && plugin.getParameter(kv9plugin::kFile) < 1.0f) {
        message = "--state " + options.statePath + ": the plug-in could not load its bank " +
                  stateBank + " (" + refusalOf(plugin) + ")";
        return false;
    }
    if (!options.bankPath.empty()) {
        if (!requireKv9(plugin, "--bank", message) || !loadBank(plugin, options, message))
            return false;
    }
    if (options.bankSelect >= 0) {
        if (!requireKv9(plugin, "--bank-select", message)) return false;
        plugin.setParameter(kv9plugin::kBank, static_cast<float>(options.bankSelect) / 127.0f);
    }
    if (options.program >= 0) {
        if (!requireKv9(plugin, "--program", message)) return false;
        plugin.setParameter(kv9plugin::kProgram, static_cast<float>(options.program) / 127.0f);
    }
    if (options.drum && !makeDrumPart(plugin, message)) return false;
    for (const SetupOptions::Assignment& a : options.assignments) {
        const int index = findParameter(plugin, a.name, message);
        if (index < 0) return false;
        plugin.setParameter(index, a.value);
    }
    return true;
}

bool saveState(PluginInstance& plugin, const std::string& path, std::string& message)
{
    const std::vector<std::uint8_t> chunk = plugin.getChunk();
    if (chunk.empty()) {
        message = "--save-state " + path + ": the plug-in gave no state chunk";
        return false;
    }
    // writeWholeFile puts its own reason into the message, which then only gets the option's name
    // in front.
    if (!writeWholeFile(path, chunk.data(), chunk.size(), message)) {
        message = "--save-state: " + message;
        return false;
    }
    return true;
}

bool makeDrumPart(PluginInstance& plugin, std::string& message)
{
    if (!requireKv9(plugin, "a drum part", message)) return false;
    plugin.setParameter(kv9plugin::kType, kv9plugin::kDrumValue);
    return true;
}

std::string findDefaultPlugin(const std::string& argv0, std::string& message)
{
#if defined(_WIN32)
    const char* fileName = "kv9.dll";
    const char listSeparator = ';';
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    fs::path program = self;
#else
    const char* fileName = "kv9.so";
    const char listSeparator = ':';
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) program = fs::absolute(argv0, ec);
#endif
    std::vector<fs::path> candidates;
    auto consider = [&](const fs::path& folder) {
        const fs::path file = folder / fileName;
        if (std::find(candidates.begin(), candidates.end(), file) == candidates.end())
            candidates.push_back(file);
    };
    if (!program.empty()) consider(program.parent_path());
#if defined(KV9_INSTALL_VST_DIR)
    // Where `make install` put the plug-in when it installed this kv9-render.
    consider(KV9_INSTALL_VST_DIR);
#endif
    // VST_PATH is the folder list several hosts read.
    if (const char* list = std::getenv("VST_PATH"); list != nullptr) {
        std::string folders = list;
        std::size_t start = 0;
        while (start <= folders.size()) {
            const std::size_t end = std::min(folders.find(listSeparator, start), folders.size());
            if (end > start) consider(fs::path(folders.substr(start, end - start)));
            start = end + 1;
        }
    }
#if !defined(_WIN32)
    // ~/.vst is where `make install` puts the plug-in by default; the others are the folders
    // Linux hosts search, the system's own under the prefix kv9-render was installed to first.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        consider(fs::path(home) / ".vst");
    if (!program.empty()) consider(program.parent_path().parent_path() / "lib" / "vst");
    consider("/usr/local/lib/vst");
    consider("/usr/lib/vst");
#endif
    for (const fs::path& p : candidates) {
        std::error_code exists;
        if (fs::is_regular_file(p, exists)) return p.string();
    }
    message = std::string("no ") + fileName + " found; looked in";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        message += (i == 0 ? " " : ", ") + candidates[i].parent_path().string();
    message += ". Give the plug-in with --plugin PATH, or name its folder in VST_PATH";
    return {};
}

} // namespace kv9::render
