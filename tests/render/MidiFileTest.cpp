// The Standard MIDI File reader: what reaches the plug-in (which messages, in which order, at
// which sample) and which files are refused with which message.
#include "../../tools/render/MidiFile.h"
#include "MidiBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kv9::render::MidiResult;
using kv9::render::MidiSong;
using kv9::test::Bytes;
using kv9::test::midiFile;
using kv9::test::smpteDivision;
using kv9::test::TrackBytes;

// What the test expects of one message: its status, first data byte and sample position.
struct Expected {
    // The whole status byte with the channel in its low four bits, so 0x91 is a note-on for
    // channel 2.
    std::uint8_t status;
    std::uint8_t data1;
    // Zero for messages that carry a single data byte: the program change {0xC3, 5} is expected as
    // 0xC3, 5, 0.
    std::uint8_t data2;
    // Counted from the start of the song at the rate of the case, not as a distance from the
    // previous message.
    std::int64_t sample;
};

// One readable file and what it must turn into. Events are compared by index, so their order here
// is part of the expectation, also among messages that share a sample.
struct ReadCase {
    const char* name;
    Bytes file;
    // Used only to convert times to samples after reading; readMidi is not given a rate.
    std::int64_t rate;
    std::vector<Expected> events;
    // Follows the end-of-track event and not the last message: in the default tempo case the only
    // note sits at 22050, and another 480 ticks of silence move the end to 44100.
    std::int64_t endSample;
};

// With a division in ticks per quarter, a position is ticks / division * seconds per quarter *
// rate. In the running status case 48 of 96 ticks are half a quarter, 0.25 s, so 12000 samples at
// 48000 Hz. In the tempo change case the first 960 ticks are two quarters of 0.5 s and end at
// sample 48000; from there each 480 ticks last 0.25 s and add 12000, which gives 60000 and 72000.
std::vector<ReadCase> readCases()
{
    // The SMPTE cases have no quarter notes: at 1000 ticks a second, tick 1500 is 1.5 s, sample
    // 72000, although the file also sets a tempo. At 29.97 fps tick 2997 falls near 47999.95 and
    // the end, tick 29970, near 479999.52, so the expected 48000 and 480000 hold only if positions
    // are rounded and not cut off.
    std::vector<ReadCase> cases;
    // Running status: the data bytes after a note-on and after a note-off reuse the status.
    cases.push_back({"running status",
                     midiFile(0, 96,
                              {TrackBytes()
                                   .event(0, {0x90, 60, 100})
                                   .event(48, {62, 90})
                                   .event(48, {0x80, 60, 0})
                                   .event(0, {62, 0})
                                   .event(0, {0xC3, 5})
                                   .event(0, {6})
                                   .end()}),
                     48000,
                     {{0x90, 60, 100, 0},
                      {0x90, 62, 90, 12000},
                      {0x80, 60, 0, 24000},
                      {0x80, 62, 0, 24000},
                      {0xC3, 5, 0, 24000},
                      {0xC3, 6, 0, 24000}},
                     24000});
    // No set-tempo: 120 beats per minute, a quarter note is half a second.
    cases.push_back({"default tempo",
                     midiFile(0, 480, {TrackBytes().event(480, {0x91, 64, 1}).end(480)}),
                     44100,
                     {{0x91, 64, 1, 22050}},
                     44100});
    // Tempo map on the last track while the notes are on another: the second half of the song
    // runs twice as fast from tick 960 on.
    cases.push_back({"tempo change mid-file on another track",
                     midiFile(1, 480,
                              {TrackBytes().end(),
                               TrackBytes()
                                   .event(0, {0x90, 60, 100})
                                   .event(480, {0x90, 61, 100})
                                   .event(480, {0x90, 62, 100})
                                   .event(480, {0x90, 63, 100})
                                   .event(480, {0x90, 64, 100})
                                   .end(),
                               TrackBytes().tempo(0, 500000).tempo(960, 250000).end()}),
                     48000,
                     {{0x90, 60, 100, 0},
                      {0x90, 61, 100, 24000},
                      {0x90, 62, 100, 48000},
                      {0x90, 63, 100, 60000},
                      {0x90, 64, 100, 72000}},
                     72000});
    // SMPTE 25 frames of 40 ticks: 1000 ticks a second whatever tempo events say.
    cases.push_back({"SMPTE 25 fps",
                     midiFile(0, smpteDivision(25, 40),
                              {TrackBytes()
                                   .tempo(0, 1000000)
                                   .event(1500, {0x90, 60, 100})
                                   .event(1, {0x80, 60, 0})
                                   .end(499)}),
                     48000,
                     {{0x90, 60, 100, 72000}, {0x80, 60, 0, 72048}},
                     96000});
    // 29 means 29.97 drop frame: 100 ticks per frame is 2997.003 ticks a second.
    cases.push_back(
        {"SMPTE 29.97 fps",
         midiFile(
             0, smpteDivision(29, 100),
             {TrackBytes().event(2997, {0x90, 60, 100}).event(3, {0x80, 60, 0}).end(29970 - 3000)}),
         48000,
         {{0x90, 60, 100, 48000}, {0x80, 60, 0, 48048}},
         480000});
    // Two tracks merged: equal ticks keep track order; meta and system-exclusive events vanish.
    cases.push_back(
        {"merge with sysex and meta skipped",
         midiFile(1, 100,
                  {TrackBytes()
                       .event(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})
                       .event(0, {0xFF, 0x03, 0x04, 'l', 'e', 'a', 'd'})
                       .event(100, {0xB0, 7, 90})
                       .event(100, {0xF7, 0x02, 0x01, 0x02})
                       .event(0, {0xE0, 0x00, 0x40})
                       .end(),
                   TrackBytes().event(100, {0x99, 36, 120}).event(50, {0x89, 36, 64}).end()}),
         1000,
         {{0xB0, 7, 90, 500}, {0x99, 36, 120, 500}, {0x89, 36, 64, 750}, {0xE0, 0x00, 0x40, 1000}},
         1000});
    // A tick that falls between samples rounds to the nearest one: 1/960 s at 44100 Hz is
    // 45.94 samples.
    cases.push_back({"sub-sample rounding",
                     midiFile(0, 480,
                              {TrackBytes()
                                   .event(1, {0x90, 60, 100})
                                   .event(1, {0x90, 61, 100})
                                   .event(1, {0x90, 62, 100})
                                   .end()}),
                     44100,
                     {{0x90, 60, 100, 46}, {0x90, 61, 100, 92}, {0x90, 62, 100, 138}},
                     138});
    return cases;
}

// Reading and conversion are checked together: readMidi parses the bytes from memory, then
// sampleAt turns the stored times into the sample positions of the case.
TEST(MidiFile, ReadsEventsAtTheirSamples)
{
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        MidiSong song;
        std::string message;
        // A file that fails to read ends the whole test here, since the comparisons below need a
        // filled song. The reader's message is printed as the reason.
        ASSERT_EQ(kv9::render::readMidi(c.file.data(), c.file.size(), song, message),
                  MidiResult::ok)
            << message;
        // Must come before the loop, which indexes song.events by the length of the expected list
        // and would run past the end of a shorter result.
        ASSERT_EQ(song.events.size(), c.events.size());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& e = song.events[i];
            EXPECT_EQ(e.status, c.events[i].status);
            EXPECT_EQ(e.data1, c.events[i].data1);
            EXPECT_EQ(e.data2, c.events[i].data2);
            EXPECT_EQ(song.sampleAt(e.time, c.rate), c.events[i].sample);
        }
        EXPECT_EQ(song.sampleAt(song.endTime, c.rate), c.endSample);
    }
}

// Bit n of a mask stands for the channel whose status byte ends in n, which is channel n + 1 in
// the usual count: status 0x99 sets bit 9, channel 10.
TEST(MidiFile, ChannelMasksCountNotesAndMessages)
{
    // The messages are spread over both tracks, so the masks have to be gathered across the file.
    // The note-off at tick 10 does not make channel 1 a channel with notes either.
    const Bytes file = midiFile(1, 96,
                                {TrackBytes().event(0, {0xB2, 7, 100}).event(0, {0xC2, 3}).end(),
                                 TrackBytes()
                                     .event(0, {0x90, 60, 0})
                                     .event(0, {0x99, 36, 100})
                                     .event(10, {0x80, 60, 0})
                                     .end()});
    MidiSong song;
    std::string message;
    ASSERT_EQ(kv9::render::readMidi(file.data(), file.size(), song, message), MidiResult::ok);
    // Channel 3 has only controllers and channel 1 only a note-on of velocity 0 (a note off).
    EXPECT_EQ(song.channelsWithNotes(), 1u << 9);
    // A message of any kind counts here, so the mask is 0x001 + 0x004 + 0x200 = 0x205, while the
    // mask for notes holds 0x200 alone.
    EXPECT_EQ(song.channelsUsed(), (1u << 0) | (1u << 2) | (1u << 9));
    EXPECT_EQ(song.trackCount, 2);
}

// A file that must be refused, with the result code and a piece of the text that has to come with
// it.
struct RefusalCase {
    const char* name;
    Bytes file;
    MidiResult code;
    // Searched for anywhere in the message, so the words around it can change without touching the
    // case.
    const char* messagePart;
};

// Works on its own copy, so the caller's file stays intact for the other cases. The file must have
// at least eight bytes.
Bytes withHeaderLength(Bytes file, std::uint8_t length)
{
    // A chunk starts with a four-byte id and a four-byte big-endian length, so byte 7 is the
    // lowest byte of the header's length, normally 6. Only the number changes; the six header
    // bytes stay in place.
    file[7] = length;
    return file;
}

std::vector<RefusalCase> refusalCases()
{
    // The damaged variants below rely on this layout: 14 bytes of header chunk, then the track
    // chunk with 8 bytes of id and length and 8 bytes of events, 30 bytes together.
    const Bytes good = midiFile(0, 96, {TrackBytes().event(0, {0x90, 60, 100}).end(96)});
    Bytes unknownChunkTooLong = good;
    const Bytes junk = kv9::test::chunk("XFIH", Bytes(4, 0));
    // Offset 14 is the end of the header chunk, so the 12 bytes of the unknown chunk land between
    // the header and the track.
    unknownChunkTooLong.insert(unknownChunkTooLong.begin() + 14, junk.begin(), junk.end());
    // The lowest length byte of the inserted chunk: it now claims 200 bytes where only its own 4
    // and the 16 of the track follow.
    unknownChunkTooLong[14 + 7] = 200;
    Bytes trackTooLong = good;
    // The track's length goes from 8 to 9, a single byte more than the file holds, which tests the
    // bound at its edge.
    trackTooLong[14 + 7] += 1;
    // Each entry should break one rule only, or an earlier check may answer with another code. In
    // the last one a tick is a whole quarter of about 16.8 s, so 0x0FFFFFFF ticks, the largest
    // four-byte delta, lie far beyond 24 hours.
    return {
        {"empty", {}, MidiResult::notMidi, "not a Standard MIDI File"},
        {"RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D'}, MidiResult::notMidi, "MThd"},
        {"short header", withHeaderLength(good, 4), MidiResult::badHeader, "at least 6"},
        {"format 2", midiFile(2, 96, {TrackBytes().end(), TrackBytes().end()}),
         MidiResult::unsupportedFormat, "format 2"},
        {"format 7", midiFile(7, 96, {TrackBytes().end()}), MidiResult::unsupportedFormat,
         "format 7"},
        {"no tracks announced", midiFile(0, 96, {}), MidiResult::badHeader, "no tracks"},
        {"zero division", midiFile(0, 0, {TrackBytes().end()}), MidiResult::badDivision,
         "0 ticks per quarter"},
        {"SMPTE 23 fps", midiFile(0, smpteDivision(23, 10), {TrackBytes().end()}),
         MidiResult::badDivision, "23 frames"},
        {"SMPTE 0 ticks per frame", midiFile(0, smpteDivision(25, 0), {TrackBytes().end()}),
         MidiResult::badDivision, "0 ticks per frame"},
        {"missing track", midiFile(1, 96, {TrackBytes().end()}, 2), MidiResult::missingTracks,
         "announces 2 tracks but the file holds 1"},
        {"track chunk longer than the file", trackTooLong, MidiResult::truncated,
         "track 1 is cut short"},
        {"unknown chunk longer than the file", unknownChunkTooLong, MidiResult::truncated,
         "runs past the end of the file"},
        {"data byte first", midiFile(0, 96, {TrackBytes().event(0, {60, 100}).end()}),
         MidiResult::badEvent, "no status before it"},
        {"running status after meta",
         midiFile(0, 96,
                  {TrackBytes()
                       .event(0, {0x90, 60, 100})
                       .event(0, {0xFF, 0x01, 0x00})
                       .event(0, {62, 100})
                       .end()}),
         MidiResult::badEvent, "no status before it"},
        {"system real-time byte", midiFile(0, 96, {TrackBytes().event(0, {0xF8}).end()}),
         MidiResult::badEvent, "0xF8"},
        {"data byte above 127", midiFile(0, 96, {TrackBytes().event(0, {0x90, 60, 0x90}).end()}),
         MidiResult::badEvent, "above 127"},
        {"five-byte delta",
         midiFile(0, 96, {TrackBytes().raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}).end()}),
         MidiResult::badEvent, "longer than four bytes"},
        {"short set-tempo",
         midiFile(0, 96, {TrackBytes().event(0, {0xFF, 0x51, 0x02, 0x07, 0xA1}).end()}),
         MidiResult::badEvent, "shorter than three bytes"},
        {"zero tempo", midiFile(0, 96, {TrackBytes().tempo(0, 0).end()}), MidiResult::badEvent,
         "tempo of 0"},
        {"meta running past its track",
         midiFile(0, 96, {TrackBytes().event(0, {0xFF, 0x01, 0x40, 'x'})}), MidiResult::truncated,
         "runs past the end of its track"},
        {"longer than a day",
         midiFile(0, 1, {TrackBytes().tempo(0, 0xFFFFFF).event(0x0FFFFFFF, {0x90, 60, 100}).end()}),
         MidiResult::tooLong, "longer than 24 hours"},
    };
}

// Uses EXPECT throughout, so one wrong answer does not hide the results of the later cases.
TEST(MidiFile, RefusesBrokenFilesWithAMessage)
{
    for (const RefusalCase& c : refusalCases()) {
        SCOPED_TRACE(c.name);
        MidiSong song;
        std::string message;
        EXPECT_EQ(kv9::render::readMidi(c.file.data(), c.file.size(), song, message), c.code);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        // Also covers files with good events ahead of the bad one: in the case of running status
        // after meta a valid note-on is read first and must not be handed back.
        EXPECT_TRUE(song.events.empty());
    }
}

// Every cut of a valid two-track file must be refused: no prefix is itself a whole file, since
// the second track's end-of-track is its last byte.
TEST(MidiFile, RefusesEveryTruncation)
{
    // The contents give the cuts many places to fall: inside a tempo, a text, a system-exclusive
    // event, running status, and the two-byte deltas that 200 and 0x3FFF need.
    const Bytes file =
        midiFile(1, 480,
                 {TrackBytes().tempo(0, 600000).event(0, {0xFF, 0x03, 0x02, 'h', 'i'}).end(),
                  TrackBytes()
                      .event(0, {0xF0, 0x02, 0x7E, 0xF7})
                      .event(0, {0x90, 60, 100})
                      .event(200, {62, 90})
                      .event(0x3FFF, {0x80, 60, 0})
                      .end(1)});
    MidiSong whole;
    std::string message;
    // The uncut file has to pass first; otherwise the refusals below could come from a fault in
    // the file itself and would prove nothing about cutting.
    ASSERT_EQ(kv9::render::readMidi(file.data(), file.size(), whole, message), MidiResult::ok);
    // Starts with zero bytes and stops one short of the full size, which is the only length that
    // may succeed.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        MidiSong song;
        const MidiResult r = kv9::render::readMidi(file.data(), cut, song, message);
        // The code is left open because it depends on where the cut falls, in a chunk header or in
        // a track.
        EXPECT_NE(r, MidiResult::ok);
        EXPECT_FALSE(message.empty());
    }
}

// Covers both ways to fail: a file that cannot be opened, and one that opens but is refused for
// its contents.
TEST(MidiFile, LoadNamesTheFileInItsMessages)
{
    MidiSong song;
    std::string message;
    const std::string missing = testing::TempDir() + "kv9-no-such-file.mid";
    EXPECT_EQ(kv9::render::loadMidiFile(missing, song, message), MidiResult::openFailed);
    EXPECT_NE(message.find(missing), std::string::npos) << message;

    const std::string path = testing::TempDir() + "kv9-format2.mid";
    const Bytes file = midiFile(2, 96, {TrackBytes().end()});
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before loadMidiFile opens the path. Binary mode keeps line-end bytes unchanged.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    EXPECT_EQ(kv9::render::loadMidiFile(path, song, message), MidiResult::unsupportedFormat);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the path.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    std::remove(path.c_str());
}

} // namespace
