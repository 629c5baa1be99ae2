#!/usr/bin/env python3
"""Renders kv-9 in a headless Ardour 7 session and checks that the project keeps its sound.

The script builds a session with ardour7-lua (one MIDI track with kv-9 as its instrument), gives
the instance a bank through its saved state, writes a short MIDI region into the session, exports
it with ardour7-export, reopens and saves the session with ardour7-lua, exports again, and
compares both exports with each other and with kv9-render's output of the same notes and state.
It runs in a private HOME so that the user's plug-in folders and Ardour's caches stay untouched.

    tests/hosts/ardour_roundtrip.py --build BUILD --format vst3|vst2 --bank BANK.sf2 --work DIR
"""
import argparse
import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

RATE = 48000
SUPERCLOCK = 282240000  # Ardour 7's superclock ticks per second
PPQN = 1920  # Ardour's ticks per beat
SONG_BEATS = 8  # 120 BPM: four seconds

# (start beat, length in beats, note, velocity): a chord, a melody over it and a low note.
NOTES = [(0.0, 2.0, 60, 100), (0.0, 2.0, 64, 90), (0.0, 2.0, 67, 80), (2.0, 0.5, 72, 110),
         (2.5, 0.5, 74, 70), (3.0, 1.0, 76, 120), (4.0, 3.0, 36, 127), (4.5, 0.25, 79, 64),
         (5.0, 1.5, 67, 100), (6.0, 1.0, 72, 96)]
# (beat, message): controllers (volume, pan, modulation, sustain), which VST 3 hosts turn into
# parameter changes through the plug-in's MIDI mapping. None of them falls on the offset of a
# note event: VST 3 cannot carry the order of a parameter change and an event at one offset.
CONTROLS = [(1.0, bytes([0xB0, 7, 90])), (1.5, bytes([0xB0, 10, 20])),
            (2.25, bytes([0xB0, 1, 100])), (4.1, bytes([0xB0, 64, 127])),
            (4.9, bytes([0xB0, 64, 0]))]
# With --bend: pitch bend and channel pressure. Ardour 7 keeps them as lanes with linear
# interpolation and plays the ramps between the points, so its render differs from the file's.
BEND = [(3.25, bytes([0xE0, 0x00, 0x50])), (3.6, bytes([0xE0, 0x00, 0x40])),
        (3.75, bytes([0xD0, 80]))]
# With --program-change: a program change at beat 5. Ardour 7 hands VST 3 plug-ins every MIDI
# program change as program 0; its VST 2 plug-ins get the MIDI message.
PROGRAM_CHANGE = [(5.0, bytes([0xC0, 24]))]


def write_midi(path, controls):
    """A format 0 Standard MIDI File, 480 ticks per beat, 120 BPM, on channel 1."""
    events = []
    for start, length, note, velocity in NOTES:
        events.append((round(start * 480), 1, bytes([0x90, note, velocity])))
        events.append((round((start + length) * 480), 0, bytes([0x80, note, 64])))
    for beat, message in controls:
        events.append((round(beat * 480), 0, message))
    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")  # 500000 us per beat
    now = 0
    for tick, _, message in events:
        delta = tick - now
        now = tick
        var = [delta & 0x7F]
        delta >>= 7
        while delta:
            var.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        track += bytes(var) + message
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def preset_stream(class_id, component, controller=b""):
    """A VST 3 preset stream: header, the two state sections, then the chunk list."""
    header = b"VST3" + struct.pack("<i", 1) + class_id.encode("ascii")
    list_offset = len(header) + 8 + len(component) + len(controller)
    body = component + controller
    chunks = b"List" + struct.pack("<i", 2)
    chunks += b"Comp" + struct.pack("<qq", len(header) + 8, len(component))
    chunks += b"Cont" + struct.pack("<qq", len(header) + 8 + len(component), len(controller))
    return header + struct.pack("<q", list_offset) + body + chunks


def component_of(stream):
    """The component state inside a VST 3 preset stream."""
    count = struct.unpack_from("<i", stream, struct.unpack_from("<q", stream, 40)[0] + 4)[0]
    at = struct.unpack_from("<q", stream, 40)[0] + 8
    for _ in range(count):
        name = stream[at:at + 4]
        offset, size = struct.unpack_from("<qq", stream, at + 4)
        if name == b"Comp":
            return stream[offset:offset + size]
        at += 20
    return None


def read_wav(path):
    """Interleaved samples of a 32-bit float or 16/24-bit WAV file, as floats."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    fmt = None
    samples = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    if code in (3, 0xFFFE) and bits == 32:
        values = struct.unpack("<%df" % (len(samples) // 4), samples)
    elif bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(samples) // 2), samples)]
    else:
        raise SystemExit("%s: unsupported WAV format %s" % (path, fmt))
    return channels, rate, values


def run(cmd, env, **kw):
    print("+", " ".join(cmd), flush=True)
    result = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=600, **kw)
    if result.returncode != 0:
        print(result.stdout[-4000:], result.stderr[-4000:])
        raise SystemExit("%s failed with %d" % (cmd[0], result.returncode))
    return result.stdout + result.stderr


LUA_CREATE = """
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_sample_rate(%(rate)d)
AudioEngine:start(false)
local s = create_session("%(dir)s", "%(name)s", %(rate)d)
assert(s, "no session")
local pi = ARDOUR.LuaAPI.new_plugin_info("%(plugin)s", %(ptype)s)
assert(not pi:isnil(), "kv-9 not found")
local tl = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, pi, nil, nil, 1, "kv9",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
for t in tl:iter() do
  local p = t:nth_plugin(0):to_insert():plugin(0)
  print("PLUGIN", p:name(), p:unique_id(), p:parameter_count())
  for i = 0, p:parameter_count() - 1 do
    local n = p:nth_parameter(i, true)
    local pd = ARDOUR.ParameterDescriptor()
    local _, t2 = p:get_parameter_descriptor(n, pd)
    local d = t2[2]
    print("PARAM", i, n, d.label, d.lower, d.upper, d.normal, d.toggled, d.integer_step)
  end
end
Session:save_state("", false, false, false, false, false)
close_session()
print("CREATED")
"""

LUA_RESAVE = """
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_sample_rate(%(rate)d)
AudioEngine:start(false)
local s = load_session("%(dir)s", "%(name)s")
assert(s, "no session")
for r in Session:get_routes():iter() do
  local proc = r:nth_plugin(0)
  if not proc:isnil() then
    local pi = proc:to_insert()
    local p = pi:plugin(0)
    local ok, t = ARDOUR.LuaAPI.get_plugin_insert_param(pi, 83, true)
    print("RELOADED", p:name(), "vol", ok)
  end
end
Session:save_state("", false, false, false, false, false)
close_session()
print("RESAVED")
"""


def lua(script, values, env, work):
    path = os.path.join(work, "step.lua")
    with open(path, "w") as f:
        f.write(script % values)
    return run(["ardour7-lua", path], env)


def patch_session(path, session_name, fmt, state, midi_name):
    """Gives the kv-9 instance its state, writes the MIDI region and the session range."""
    with open(path) as f:
        xml = f.read()
    match = re.search(r"<chunk[^>]*>\s*([A-Za-z0-9+/=\s]*?)\s*</chunk>", xml)
    if fmt == "vst3":
        old = base64.b64decode(match.group(1)) if match else b""
        class_id = old[8:40].decode("ascii")
        chunk = preset_stream(class_id, state)
    else:
        chunk = state
    text = base64.b64encode(chunk).decode("ascii")
    if match:
        xml = xml[:match.start(1)] + text + xml[match.end(1):]
    else:
        raise SystemExit("the session holds no state chunk for kv-9")
    # The file switch on, as the instance saved it: a host sets its saved values after the state.
    xml = re.sub(r'<Port id="19" value="[^"]*"/>', '<Port id="19" value="1"/>', xml)
    xml = re.sub(r'(<Controllable name="file #0" [^>]*?value=")[^"]*(" parameter="19")',
                 r'\g<1>1\g<2>', xml)
    length_ticks = SONG_BEATS * PPQN
    end = SONG_BEATS * RATE // 2 + RATE * 2  # two seconds of release after the last note
    source = ('<Sources>\n    <Source name="%s" take-id="" type="midi" flags="" id="9001" '
              'natural-position="b0" origin="interchange/%s/midifiles/%s"/>\n  </Sources>'
              % (midi_name, session_name, midi_name))
    xml = xml.replace("<Sources/>", source, 1)
    region = ('<Region name="notes" muted="0" opaque="1" locked="0" video-locked="0" '
              'automatic="0" whole-file="0" import="0" external="0" sync-marked="0" '
              'left-of-split="0" right-of-split="0" hidden="0" position-locked="0" '
              'valid-transients="0" start="b0" length="b%d@b0" '
              'sync-position="b0" ancestral-start="b0" ancestral-length="b0@b0" stretch="1" '
              'shift="1" layering-index="0" tags="" contents="1" id="9002" type="midi" '
              'first-edit="nothing" source-0="9001" master-source-0="9001" channels="1"/>' % length_ticks)
    xml = re.sub(r'(<Playlist id="\d+" name="kv9" type="midi"[^>]*?)/>',
                 lambda m: m.group(1) + ">\n      " + region + "\n    </Playlist>", xml, 1)
    location = ('<Locations>\n    <Location id="9003" name="session" start="a0" end="a%d" '
                'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>'
                % (end * (SUPERCLOCK // RATE)))
    xml = xml.replace("<Locations/>", location, 1)
    with open(path, "w") as f:
        f.write(xml)


def saved_state(path, fmt):
    with open(path) as f:
        xml = f.read()
    match = re.search(r"<chunk[^>]*>\s*([A-Za-z0-9+/=\s]*?)\s*</chunk>", xml)
    chunk = base64.b64decode(match.group(1))
    return component_of(chunk) if fmt == "vst3" else chunk


def compare(a, b, label):
    count = min(len(a), len(b))
    peak = max(abs(v) for v in a[:count]) if count else 0.0
    worst = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
    print("%s: %d and %d samples, peak %.4f, largest difference %.3g" %
          (label, len(a), len(b), peak, worst))
    return worst, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--format", choices=("vst3", "vst2"), default="vst3")
    parser.add_argument("--bank", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    parser.add_argument("--work", required=True)
    parser.add_argument("--program-change", action="store_true",
                        help="also send a program change in the song")
    parser.add_argument("--bend", action="store_true",
                        help="also send pitch bend and channel pressure in the song")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".vst3"))
    os.makedirs(os.path.join(home, ".lxvst"))
    env = dict(os.environ, HOME=home, LXVST_PATH=os.path.join(home, ".lxvst"),
               VST3_PATH=os.path.join(home, ".vst3"))
    scanner_env = dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7")
    if args.format == "vst3":
        bundle = os.path.join(home, ".vst3", "kv9.vst3")
        shutil.copytree(os.path.join(build, "kv9.vst3"), bundle)
        run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", bundle], scanner_env)
        ptype = "ARDOUR.PluginType.VST3"
    else:
        library = os.path.join(home, ".lxvst", "kv9.so")
        # The build's time stamp kept: Ardour takes a cache written in the same second as the
        # library for an out-of-date one, and skips the plug-in.
        shutil.copy2(os.path.join(build, "kv9.so"), library)
        run(["/usr/lib/ardour7/ardour-vst-scanner", "-f", library], scanner_env)
        ptype = "ARDOUR.PluginType.LXVST"
        # Ardour looks for Linux VST 2 plug-ins only in the folders of its configuration.
        config = os.path.join(home, ".config", "ardour7")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "config"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                    '    <Option name="use-lxvst" value="1"/>\n'
                    '    <Option name="plugin-path-lxvst" value="%s"/>\n  </Config>\n'
                    '</Ardour>\n' % os.path.dirname(library))

    song = os.path.join(work, "song.mid")
    write_midi(song, CONTROLS + (BEND if args.bend else []) +
               (PROGRAM_CHANGE if args.program_change else []))
    state = os.path.join(work, "state.bin")
    reference = os.path.join(work, "kv9-render.wav")
    run([os.path.join(build, "kv9-render"), "--plugin", os.path.join(build, "kv9.so"),
         "--bank", args.bank, "--save-state", state, "--rate", str(RATE), "--format", "float",
         "--tail", "2", "--gain", "0", "-q", "-o", reference, song], env)
    with open(state, "rb") as f:
        state_bytes = f.read()

    name = "kv9"
    session = os.path.join(work, name)  # Ardour names the sources folder after the session folder
    values = {"rate": RATE, "dir": session, "name": name, "plugin": "kv-9", "ptype": ptype}
    out = lua(LUA_CREATE, values, env, work)
    for line in out.splitlines():
        if line.startswith(("PLUGIN", "PARAM")):
            print(line)
    midi_dir = os.path.join(session, "interchange", name, "midifiles")
    os.makedirs(midi_dir, exist_ok=True)
    shutil.copy(song, os.path.join(midi_dir, "notes.mid"))
    session_file = os.path.join(session, name + ".ardour")
    patch_session(session_file, name, args.format, state_bytes, "notes.mid")

    first = os.path.join(work, "export-1.wav")
    run(["ardour7-export", "-b", "float", "-o", first, session, name], env)
    out = lua(LUA_RESAVE, values, env, work)
    print("\n".join(l for l in out.splitlines() if l.startswith(("RELOADED", "RESAVED"))))
    resaved = saved_state(session_file, args.format)
    print("state kept byte for byte: %s (%d bytes saved, %d given)" %
          (resaved == state_bytes, len(resaved), len(state_bytes)))
    second = os.path.join(work, "export-2.wav")
    run(["ardour7-export", "-b", "float", "-o", second, session, name], env)

    _, _, a = read_wav(first)
    _, _, b = read_wav(second)
    _, _, r = read_wav(reference)
    failures = 0
    worst, peak = compare(a, b, "export after reopening vs first export")
    if peak < 1e-3:
        print("FAIL: the first export is silent")
        failures += 1
    if worst > 1e-6:
        print("FAIL: the reopened session sounds different")
        failures += 1
    worst, _ = compare(a, r, "first export vs kv9-render")
    if worst > 1e-4:
        print("FAIL: Ardour's render differs from kv9-render's")
        failures += 1
    if resaved != state_bytes:
        print("FAIL: the state did not survive saving the session again")
        failures += 1
    print("PASS" if failures == 0 else "%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
