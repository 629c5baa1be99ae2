#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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

    // Where every event falls, worked out once; the list is in time order already.
    std::vector<std::int64_t> eventSample(song.events.size());
    for (std::size_t i = 0; i < song.events.size(); ++i)
        eventSample[i] = song.sampleAt(song.events[i].time, rate);

    std::vector<EventList> lists;
    lists.reserve(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p)
        lists.emplace_back(settings.maxEventsPerBlock);
    std::vector<int> counts(parts.size());
    std::vector<float> left(static_cast<std::size_t>(settings.blockSize));
    std::vector<float> right(static_cast<std::size_t>(settings.blockSize));

    auto partFor = [&](const MidiEvent& e, std::size_t p) {
        return parts[p].channel < 0 || parts[p].channel == e.channel();
    };

    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (Part& part : parts)
        part.instance->resume();

    bool ok = true;
    std::size_t next = 0; // first event not yet delivered
    std::int64_t pos = 0;
    while (pos < limit) {
        if (stop != nullptr && *stop != 0) {
            message = "interrupted";
            ok = false;
            break;
        }
        // The block that reaches the song's end stops there, so the length of a render whose
        // tail is silent does not depend on the block size.
        const std::int64_t stopAt = pos < songEnd ? songEnd : limit;
        int frames = static_cast<int>(std::min<std::int64_t>(settings.blockSize, stopAt - pos));
        // Split the block before the event that would overflow some instance's list.
        std::fill(counts.begin(), counts.end(), 0);
        std::size_t end = next;
        while (end < song.events.size() && eventSample[end] < pos + frames) {
            bool full = false;
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (partFor(song.events[end], p) && counts[p] == settings.maxEventsPerBlock)
                    full = true;
            if (full) {
                // End the block where that event falls, so the events sharing its sample all go
                // into the next block together. A crowd of events on the current sample itself
                // cannot move: take one frame, the rest follow one sample later.
                const std::int64_t at = eventSample[end];
                if (at > pos) {
                    frames = static_cast<int>(at - pos);
                    while (end > next && eventSample[end - 1] == at)
                        --end;
                } else {
                    frames = 1;
                }
                break;
            }
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (partFor(song.events[end], p)) ++counts[p];
            ++end;
        }
        for (std::size_t p = 0; p < parts.size(); ++p)
            lists[p].clear();
        for (std::size_t i = next; i < end; ++i) {
            const MidiEvent& e = song.events[i];
            const int offset = static_cast<int>(std::max<std::int64_t>(eventSample[i] - pos, 0));
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (partFor(e, p))
                    lists[p].add(std::min(offset, frames - 1), e.status, e.data1, e.data2);
        }
        next = end;

        std::fill(left.begin(), left.begin() + frames, 0.0f);
        std::fill(right.begin(), right.begin() + frames, 0.0f);
        for (std::size_t p = 0; p < parts.size(); ++p)
            parts[p].instance->process(lists[p].list(), left.data(), right.data(), frames);
        ++stats.blocks;
        if (settings.gain != 1.0f) {
            for (int i = 0; i < frames; ++i)
                left[i] *= settings.gain;
            for (int i = 0; i < frames; ++i)
                right[i] *= settings.gain;
        }

        // Two plain loops the compiler vectorises; clipping is counted only when there is some.
        float peakLeft = 0.0f, peakRight = 0.0f;
        for (int i = 0; i < frames; ++i)
            peakLeft = std::max(peakLeft, std::fabs(left[i]));
        for (int i = 0; i < frames; ++i)
            peakRight = std::max(peakRight, std::fabs(right[i]));
        const float blockPeak = std::max(peakLeft, peakRight);
        if (pos >= songEnd && blockPeak < settings.silenceLevel) break; // the tail has died away
        if (blockPeak > 1.0f)
            for (int i = 0; i < frames; ++i)
                stats.clipped += (std::fabs(left[i]) > 1.0f) + (std::fabs(right[i]) > 1.0f);
        stats.peak = std::max(stats.peak, blockPeak);
        if (!sink(left.data(), right.data(), frames, message)) {
            ok = false;
            break;
        }
        pos += frames;
        stats.frames = pos;
        if (progress) progress(pos, limit);
    }
    for (Part& part : parts)
        part.instance->suspend();
    stats.cpuSeconds = processCpuSeconds() - cpuStart;
    stats.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return ok;
}

} // namespace kv9::render
