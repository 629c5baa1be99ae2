#include "Renderer.h"

#include "PartThreads.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

namespace kv9::render {

double processCpuSeconds()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    auto seconds = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

namespace {

// Past the song's end, quiet frames are held back here: they reach the sink only when a louder
// frame follows them, and are dropped when the render ends in silence.
class QuietHold {
public:
    QuietHold(std::size_t capacity, int blockSize)
        : left_(capacity), right_(capacity), blockSize_(blockSize)
    {
    }
    std::size_t size() const { return size_; }
    // Appends up to the room left; returns how many frames were taken.
    std::size_t add(const float* left, const float* right, std::size_t frames)
    {
        const std::size_t take = std::min(frames, left_.size() - size_);
        std::copy(left, left + take, left_.begin() + static_cast<std::ptrdiff_t>(size_));
        std::copy(right, right + take, right_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += take;
        return take;
    }
    // Hands every held frame to the sink in pieces of at most a block.
    bool flush(const BlockSink& sink, std::string& message)
    {
        for (std::size_t at = 0; at < size_;) {
            const int piece = static_cast<int>(
                std::min<std::size_t>(size_ - at, static_cast<std::size_t>(blockSize_)));
            if (!sink(left_.data() + at, right_.data() + at, piece, message)) return false;
            at += static_cast<std::size_t>(piece);
        }
        size_ = 0;
        return true;
    }

private:
    std::vector<float> left_, right_;
    std::size_t size_ = 0;
    int blockSize_;
};

// The largest magnitude among the samples; a NaN counts as none.
float peakOf(const float* samples, int frames)
{
    float peak = 0.0f;
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Four lanes at a time. maxps answers its second operand when either is a NaN, so the
    // running peak goes second, as std::max keeps its first.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 lanes = _mm_setzero_ps();
    for (; i + 4 <= frames; i += 4)
        lanes = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i), magnitude), lanes);
    float four[4];
    _mm_storeu_ps(four, lanes);
    for (const float v : four)
        peak = std::max(peak, v);
#endif
    for (; i < frames; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

} // namespace

namespace {

// One block of the render: where it starts, its length, and the song's events it carries.
struct PlannedBlock {
    std::int64_t pos = 0;
    int frames = 0;
    std::size_t firstEvent = 0, endEvent = 0;
};

// A run of blocks rendered ahead: the instances render every block of the run, each into its
// own buffers, then the threads add them up, each a stretch of the run's frames, always in
// part order; the run is handed on while the next one renders. Each instance still sees
// exactly the blocks a one-block-at-a-time render gives it, and every sample of the mix is the
// same sum, so nothing about the sound depends on the threads.
struct AheadRun {
    std::vector<PlannedBlock> blocks;
    std::size_t frames = 0;
    std::vector<std::vector<float>> outputs; // per instance: left, then right, the run's frames
    std::vector<float> mixed;                // the same for the mix
};

// Frames in one run, about 1.5 s: the threads meet rarely, so the instances' unequal loads
// even out within a run (4 threads on a 12-channel song: 0.13 s at 16384 frames, 0.09-0.11 s
// here, 0.23-0.26 s on one). Each instance holds two runs of two channels: 1 MiB.
constexpr int kFramesAhead = 65536;

} // namespace

bool renderSong(const MidiSong& song, std::vector<Part>& parts, const RenderSettings& settings,
                const BlockSink& sink, const ProgressSink& progress, const volatile int* stop,
                RenderStats& stats, std::string& message)
{
    stats = RenderStats{};
    const std::int64_t rate = settings.sampleRate;
    const std::int64_t songEnd = song.sampleAt(song.endTime, rate);
    const std::int64_t tail =
        std::llround(std::max(settings.tailSeconds, 0.0) * static_cast<double>(rate));
    const std::int64_t limit = songEnd + tail;
    stats.songFrames = songEnd;
    const auto holdFrames = static_cast<std::size_t>(
        std::max<long long>(1, std::llround(settings.silenceHold * static_cast<double>(rate))));
    const int blockSize = settings.blockSize;
    const int blocksAhead = std::max(1, kFramesAhead / blockSize);
    const auto aheadFrames =
        static_cast<std::size_t>(blocksAhead) * static_cast<std::size_t>(blockSize);

    // Where every event falls, worked out once; the list is in time order already.
    std::vector<std::int64_t> eventSample(song.events.size());
    for (std::size_t i = 0; i < song.events.size(); ++i)
        eventSample[i] = song.sampleAt(song.events[i].time, rate);

    const std::size_t partCount = parts.size();
    std::vector<EventList> lists;
    lists.reserve(partCount);
    for (std::size_t p = 0; p < partCount; ++p)
        lists.emplace_back(settings.maxEventsPerBlock);
    AheadRun runs[2];
    for (AheadRun& run : runs) {
        run.blocks.reserve(static_cast<std::size_t>(blocksAhead));
        run.outputs.assign(partCount, std::vector<float>(2 * aheadFrames));
        run.mixed.assign(2 * aheadFrames, 0.0f);
    }
    std::vector<int> counts(partCount);
    std::vector<float> left(static_cast<std::size_t>(blockSize));
    std::vector<float> right(static_cast<std::size_t>(blockSize));
    QuietHold held(holdFrames, blockSize);
    PartThreads threads(std::max(1, std::min(settings.threads, static_cast<int>(partCount))));

    auto partFor = [&](const MidiEvent& e, std::size_t p) {
        return parts[p].channel < 0 || parts[p].channel == e.channel();
    };

    // Plans the next run of blocks: their lengths and the events each carries.
    std::size_t next = 0;     // first event not yet planned
    std::int64_t planned = 0; // frames planned
    auto plan = [&](AheadRun& run) {
        run.blocks.clear();
        run.frames = 0;
        while (static_cast<int>(run.blocks.size()) < blocksAhead && planned < limit) {
            // The block that reaches the song's end stops there, so every block after it lies
            // in the tail.
            const std::int64_t stopAt = planned < songEnd ? songEnd : limit;
            int frames = static_cast<int>(std::min<std::int64_t>(blockSize, stopAt - planned));
            // Split the block before the event that would overflow some instance's list.
            std::fill(counts.begin(), counts.end(), 0);
            std::size_t end = next;
            while (end < song.events.size() && eventSample[end] < planned + frames) {
                bool full = false;
                for (std::size_t p = 0; p < partCount; ++p)
                    if (partFor(song.events[end], p) && counts[p] == settings.maxEventsPerBlock)
                        full = true;
                if (full) {
                    // End the block where that event falls, so the events sharing its sample
                    // all go into the next block together. A crowd of events on the current
                    // sample itself cannot move: take one frame, the rest follow one sample
                    // later.
                    const std::int64_t at = eventSample[end];
                    if (at > planned) {
                        frames = static_cast<int>(at - planned);
                        while (end > next && eventSample[end - 1] == at)
                            --end;
                    } else {
                        frames = 1;
                    }
                    break;
                }
                for (std::size_t p = 0; p < partCount; ++p)
                    if (partFor(song.events[end], p)) ++counts[p];
                ++end;
            }
            run.blocks.push_back(PlannedBlock{planned, frames, next, end});
            run.frames += static_cast<std::size_t>(frames);
            next = end;
            planned += frames;
        }
    };

    // One instance renders every block of the run being rendered, in order.
    const AheadRun* rendering = nullptr;
    const std::function<void(int)> renderPart = [&](int job) {
        const auto p = static_cast<std::size_t>(job);
        EventList& list = lists[p];
        float* out = runs[rendering == &runs[0] ? 0 : 1].outputs[p].data();
        std::size_t at = 0;
        for (const PlannedBlock& block : rendering->blocks) {
            list.clear();
            for (std::size_t i = block.firstEvent; i < block.endEvent; ++i) {
                const MidiEvent& e = song.events[i];
                if (!partFor(e, p)) continue;
                const int offset =
                    static_cast<int>(std::max<std::int64_t>(eventSample[i] - block.pos, 0));
                list.add(std::min(offset, block.frames - 1), e.status, e.data1, e.data2);
            }
            parts[p].instance->render(list.list(), block.frames);
            parts[p].instance->copyOutput(out + at, out + aheadFrames + at, block.frames);
            at += static_cast<std::size_t>(block.frames);
        }
    };

    // Adds up the parts of the run just rendered, one stretch of its frames per job.
    const int mixJobs = threads.threads();
    const std::function<void(int)> mixStretch = [&](int job) {
        AheadRun& run = *const_cast<AheadRun*>(rendering);
        // Stretches of whole groups of four, so each addition is one vector wherever it falls.
        const std::size_t groups = (run.frames + 3) / 4;
        const std::size_t from = std::min(run.frames, 4 * (groups * static_cast<std::size_t>(job) /
                                                           static_cast<std::size_t>(mixJobs)));
        const std::size_t to =
            std::min(run.frames, 4 * (groups * static_cast<std::size_t>(job + 1) /
                                      static_cast<std::size_t>(mixJobs)));
        if (to <= from) return;
        const int frames = static_cast<int>(to - from);
        for (const std::size_t channel : {std::size_t{0}, aheadFrames}) {
            float* into = run.mixed.data() + channel + from;
            std::fill(into, into + frames, 0.0f);
            for (std::size_t p = 0; p < partCount; ++p)
                addInto(into, run.outputs[p].data() + channel + from, frames);
        }
    };

    // Hands a mixed run on block by block. False when the sink failed; sets `finished` when the
    // tail has died away.
    bool finished = false;
    std::int64_t pos = 0;     // frames mixed
    std::int64_t written = 0; // frames handed to the sink
    auto mix = [&](const AheadRun& run) {
        std::size_t at = 0;
        for (const PlannedBlock& block : run.blocks) {
            const int frames = block.frames;
            std::copy(run.mixed.begin() + static_cast<std::ptrdiff_t>(at),
                      run.mixed.begin() + static_cast<std::ptrdiff_t>(at) + frames, left.begin());
            std::copy(run.mixed.begin() + static_cast<std::ptrdiff_t>(aheadFrames + at),
                      run.mixed.begin() + static_cast<std::ptrdiff_t>(aheadFrames + at) + frames,
                      right.begin());
            at += static_cast<std::size_t>(frames);
            ++stats.blocks;
            if (settings.gain != 1.0f) {
                for (int i = 0; i < frames; ++i)
                    left[i] *= settings.gain;
                for (int i = 0; i < frames; ++i)
                    right[i] *= settings.gain;
            }

            const float blockPeak =
                std::max(peakOf(left.data(), frames), peakOf(right.data(), frames));
            if (blockPeak > 1.0f)
                for (int i = 0; i < frames; ++i)
                    stats.clipped += (std::fabs(left[i]) > 1.0f) + (std::fabs(right[i]) > 1.0f);
            stats.peak = std::max(stats.peak, blockPeak);
            pos += frames;

            int loud = frames; // frames up to and including the last one that is not silent
            if (pos > songEnd) {
                loud = 0;
                for (int i = frames; i > 0; --i)
                    if (std::fabs(left[i - 1]) >= settings.silenceLevel ||
                        std::fabs(right[i - 1]) >= settings.silenceLevel) {
                        loud = i;
                        break;
                    }
            }
            if (loud > 0) {
                if (!held.flush(sink, message) || !sink(left.data(), right.data(), loud, message))
                    return false;
                written = pos - (frames - loud);
            }
            if (loud < frames) {
                const auto quiet = static_cast<std::size_t>(frames - loud);
                if (held.add(left.data() + loud, right.data() + loud, quiet) < quiet ||
                    held.size() == holdFrames) {
                    finished = true; // the tail has died away
                    return true;
                }
            }
            stats.frames = written;
            if (progress) progress(pos, limit);
        }
        return true;
    };

    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (Part& part : parts)
        part.instance->resume();

    // Each round starts rendering the next run, hands on the one mixed before meanwhile, then
    // helps render, waits for the run to be whole and mixes it.
    bool ok = true;
    bool pending = false; // a rendered run waits to be mixed
    int current = 0;
    for (;;) {
        if (stop != nullptr && *stop != 0) {
            message = "interrupted";
            ok = false;
        }
        const bool more = ok && !finished && planned < limit;
        if (more) {
            plan(runs[current]);
            rendering = &runs[current];
            threads.start(static_cast<int>(partCount), renderPart);
        }
        if (pending && ok && !finished) ok = mix(runs[1 - current]);
        if (more) {
            threads.finish();
            threads.run(mixJobs, mixStretch);
        }
        if (!more) break;
        pending = true;
        current = 1 - current;
    }
    stats.frames = written;
    for (Part& part : parts)
        part.instance->suspend();
    stats.cpuSeconds = processCpuSeconds() - cpuStart;
    stats.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return ok;
}

} // namespace kv9::render
