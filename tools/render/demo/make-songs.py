#!/usr/bin/env python3
"""Writes the two MIDI files kv9-render ships: the demo song (an original piece for piano,
bass, lead, strings and drums on five General MIDI channels) and the stress file the benchmark
plays (64 held notes under fast repeated notes, all on one channel).

Usage: make-songs.py [FOLDER]   (default: the folder of this script)
The files are deterministic: running the script again gives the same bytes.
"""
import os
import struct
import sys

PPQ = 480


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


class Track:
    """Collects (tick, order, bytes) and writes them with delta times."""

    def __init__(self, name):
        self.events = []
        self.meta(0, 0x03, name.encode("ascii"))

    def add(self, tick, data, order=1):
        self.events.append((tick, order, len(self.events), bytes(data)))

    def meta(self, tick, kind, body):
        self.add(tick, bytes([0xFF, kind]) + vlq(len(body)) + body, order=0)

    def note(self, channel, tick, length, key, velocity):
        self.add(tick, [0x90 | channel, key, velocity], order=2)
        self.add(tick + length, [0x80 | channel, key, 0], order=0)  # offs before ons at a tick

    def chunk(self):
        body = b""
        now = 0
        for tick, _, _, data in sorted(self.events):
            body += vlq(tick - now) + data
            now = tick
        end = max([t for t, _, _, _ in self.events] + [0])
        body += vlq(end - now) + b"\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(tracks):
    head = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    return head + b"".join(t.chunk() for t in tracks)


def tempo_bytes(bpm):
    return struct.pack(">I", round(60_000_000 / bpm))[1:]


BAR = 4 * PPQ
BEAT = PPQ
EIGHTH = PPQ // 2
SIXTEENTH = PPQ // 4

# A minor: i - VI - III - VII, then iv - VI - v(7) - i for the second phrase.
CHORDS = [
    ("A", [57, 60, 64]), ("F", [53, 57, 60]), ("C", [55, 60, 64]), ("G", [55, 59, 62]),
    ("A", [57, 60, 64]), ("F", [53, 57, 60]), ("C", [55, 60, 64]), ("G", [55, 59, 62]),
    ("D", [57, 62, 65]), ("F", [57, 60, 65]), ("E", [56, 59, 64]), ("A", [57, 60, 64]),
    ("D", [57, 62, 65]), ("F", [57, 60, 65]), ("E", [56, 59, 62]), ("A", [57, 60, 64]),
]
ROOTS = {"A": 45, "F": 41, "C": 48, "G": 43, "D": 38, "E": 40}

# The lead: (bar, beat offset in eighths, length in eighths, key), bars 4 to 15.
MELODY = [
    (4, 0, 3, 76), (4, 3, 1, 74), (4, 4, 2, 72), (4, 6, 2, 71),
    (5, 0, 4, 72), (5, 4, 2, 69), (5, 6, 2, 72),
    (6, 0, 3, 79), (6, 3, 1, 76), (6, 4, 4, 76),
    (7, 0, 2, 74), (7, 2, 2, 72), (7, 4, 4, 71),
    (8, 0, 3, 74), (8, 3, 1, 76), (8, 4, 2, 77), (8, 6, 2, 76),
    (9, 0, 4, 77), (9, 4, 2, 81), (9, 6, 2, 77),
    (10, 0, 3, 76), (10, 3, 1, 74), (10, 4, 2, 71), (10, 6, 2, 68),
    (11, 0, 6, 69), (11, 6, 2, 72),
    (12, 0, 3, 74), (12, 3, 1, 76), (12, 4, 2, 77), (12, 6, 2, 74),
    (13, 0, 4, 72), (13, 4, 4, 77),
    (14, 0, 2, 76), (14, 2, 2, 74), (14, 4, 2, 71), (14, 6, 2, 68),
    (15, 0, 8, 69),
]


def demo_song():
    conductor = Track("kv-9 demo: Lantern Steps")
    conductor.meta(0, 0x51, tempo_bytes(104))
    conductor.meta(0, 0x58, bytes([4, 2, 24, 8]))
    # The last bar slows down: three steps of tempo on the conductor track.
    for i, bpm in enumerate([96, 88, 78]):
        conductor.meta(15 * BAR + i * BEAT, 0x51, tempo_bytes(bpm))

    piano = Track("piano")  # channel 1
    piano.add(0, [0xC0, 4])  # electric piano
    piano.add(0, [0xB0, 7, 92])
    piano.add(0, [0xB0, 10, 52])
    bass = Track("bass")  # channel 2
    bass.add(0, [0xC1, 33])  # fingered bass
    bass.add(0, [0xB1, 7, 104])
    lead = Track("lead")  # channel 3
    lead.add(0, [0xC2, 73])  # flute
    lead.add(0, [0xB2, 7, 96])
    lead.add(0, [0xB2, 10, 76])
    strings = Track("strings")  # channel 4
    strings.add(0, [0xC3, 48])
    strings.add(0, [0xB3, 7, 70])
    strings.add(0, [0xB3, 10, 40])
    drums = Track("drums")  # channel 10
    drums.add(0, [0xB9, 7, 100])

    for bar, (name, chord) in enumerate(CHORDS):
        start = bar * BAR
        # Piano: a held chord on beat one under the sustain pedal, then off-beat stabs.
        piano.add(start, [0xB0, 64, 127], order=1)
        for key in chord:
            piano.note(0, start, BEAT * 2 - 20, key, 78)
        for beat in (2, 3):
            for key in chord:
                piano.note(0, start + beat * BEAT + EIGHTH, EIGHTH - 30, key + 12, 62)
        piano.add(start + BAR - 10, [0xB0, 64, 0], order=0)
        # Bass: root and fifth in a bouncing eighth pattern.
        root = ROOTS[name]
        pattern = [(0, 0, 3), (3, 0, 1), (4, 7, 2), (6, 12, 1), (7, 7, 1)]
        for pos, interval, length in pattern:
            bass.note(1, start + pos * EIGHTH, length * EIGHTH - 25, root + interval, 100)
        # Strings from bar 8 on, the chord an octave down, swelling with the volume controller.
        if bar >= 8:
            for key in chord:
                strings.note(3, start, BAR - 5, key - 12, 70)
            for step in range(8):
                strings.add(start + step * (BAR // 8), [0xB3, 11, 70 + step * 6])
        # Drums: kick, snare on two and four, eighth hats; a fill and a crash every four bars.
        if bar >= 2:
            for beat in range(4):
                t = start + beat * BEAT
                if beat in (0, 2):
                    drums.note(9, t, 60, 36, 110)
                if beat in (1, 3):
                    drums.note(9, t, 60, 38, 100)
                drums.note(9, t, 40, 42, 70)
                drums.note(9, t + EIGHTH, 40, 42 if bar % 4 != 3 or beat != 3 else 46, 55)
            if bar % 4 == 0:
                drums.note(9, start, 200, 49, 96)
            if bar % 4 == 3:
                for i in range(4):
                    drums.note(9, start + 3 * BEAT + i * SIXTEENTH, 50, 38 if i % 2 else 45, 70 + i * 10)
        elif bar == 1:
            for i in range(8):
                drums.note(9, start + i * EIGHTH, 40, 42, 40 + i * 6)

    for bar, pos, length, key in MELODY:
        lead.note(2, bar * BAR + pos * EIGHTH, length * EIGHTH - 20, key, 96)
    # A bend up into the last note and back.
    last = 15 * BAR
    for i in range(9):
        lead.add(last - SIXTEENTH + i * 10, [0xE2, 0, 0x40 - 8 + i])
    # The final chord rings out.
    end = len(CHORDS) * BAR
    for key in [45, 57, 60, 64, 69]:
        piano.note(0, end, BAR * 2, key, 70)
    bass.note(1, end, BAR * 2, 33, 90)
    drums.note(9, end, 400, 49, 100)
    drums.note(9, end, 100, 36, 110)
    return smf([conductor, piano, bass, lead, strings, drums])


def stress_song():
    """64 held notes of strings for 20 seconds while fast repeated piano notes run on top,
    on one channel so every synthesizer gets the same 64-voice budget."""
    t = Track("kv-9 stress: 64 held notes and repeated notes")
    t.meta(0, 0x51, tempo_bytes(120))
    t.add(0, [0xC0, 48])
    t.add(0, [0xB0, 7, 100])
    seconds = 20
    ticks_per_second = 2 * PPQ
    length = seconds * ticks_per_second
    for i in range(64):
        t.note(0, i * 8, length - i * 8, 30 + i, 80)
    # Sixteen repeated notes a second on four alternating keys, after the chord is built.
    step = ticks_per_second // 16
    tick = ticks_per_second
    i = 0
    while tick + step < length:
        t.note(0, tick, step - 10, [84, 86, 88, 91][i % 4], 90 + (i % 3) * 10)
        tick += step
        i += 1
    return smf([t])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in (("demo-song.mid", demo_song()), ("stress.mid", stress_song())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
