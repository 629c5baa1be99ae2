#!/usr/bin/env bash
# Renders the same MIDI files with the same banks through kv9-render and through FluidSynth and
# prints, for each file and bank, the CPU time each needed, their ratio, the voice-samples each
# rendered (voices sounding in each 64-sample block times 64) and the CPU time per voice-sample.
#
# Like for like: both run on one core (taskset; kv9-render with --jobs 1) at the same sample
# rate with linear interpolation (FluidSynth's "interp 1" shell command, given through -f; its
# default is fourth order), reverb and chorus off. FluidSynth runs at the settings a user picks
# for speed: a polyphony of 1024 and a period of 512 frames, as kv9-render's 512-frame blocks;
# kv9-render plays a General MIDI file with one kv-9 instance per channel, 64 voices each.
# Voice-samples are counted outside the timed runs: kv-9's by bench_worstblock
# (BM_SongVoiceSamples), FluidSynth's through its library (bench/fluidsynth-voices.py).
# The two are timed in turns, round after round (kv-9, FluidSynth, next file, ..., next round),
# so a busy spell of the machine falls on both; each figure is the best of RUNS rounds.
# Target: kv9-render needs at most 0.35 of FluidSynth's CPU time on every file.
#
# Usage: bench/compare-fluidsynth.sh [MIDI...]   (default: the demo song, the stress file and
# the General MIDI songs of Debian's openttd-openmsx)
# Environment: BUILD (build folder, default build), BANKS (default TimGM6mb and FluidR3_GM),
# RUNS (rounds, 3), CORE (the core to pin to, 0).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
runs="${RUNS:-3}"
core="${CORE:-0}"
rate=44100
polyphony=1024
period=512
target=0.35
render="$build/kv9-render"
counter="$build/bench/bench_worstblock"

if ! command -v fluidsynth >/dev/null; then
  "$root/scripts/install-deps.sh" fluidsynth
fi
timgm=/usr/share/sounds/sf2/TimGM6mb.sf2
fluidr3=/usr/share/sounds/sf2/FluidR3_GM.sf2
[ -f "$timgm" ] || "$root/scripts/install-deps.sh" timgm6mb-soundfont
# FluidR3_GM is for this comparison only; the tests never need it.
[ -f "$fluidr3" ] || "$root/scripts/install-deps.sh" fluid-soundfont-gm || true
if [ -n "${BANKS:-}" ]; then
  read -r -a banks <<<"$BANKS"
else
  banks=("$timgm")
  [ -f "$fluidr3" ] && banks+=("$fluidr3")
fi
if [ ! -x "$render" ] || [ ! -f "$build/kv9.so" ] || [ ! -x "$counter" ]; then
  echo "Build kv9.so, kv9-render and the benchmarks first (make build, or BUILD=folder)." >&2
  exit 1
fi
songs=("$@")
if [ ${#songs[@]} -eq 0 ]; then
  songs=("$root/tools/render/demo/demo-song.mid" "$root/tools/render/demo/stress.mid")
  openmsx=/usr/share/games/openttd/baseset/openmsx
  [ -d "$openmsx" ] || "$root/scripts/install-deps.sh" openttd-openmsx || true
  for song in "$openmsx"/*.mid; do [ -f "$song" ] && songs+=("$song"); done
fi
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$core")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'interp 1\n' >"$work/linear.cmd"

# CPU seconds (user + system) of one command.
cpu_of() {
  local t
  t=$( { TIMEFORMAT='%U %S'; time "${pin[@]}" "$@" >/dev/null 2>"$work/err"; } 2>&1 ) || {
    cat "$work/err" >&2
    return 1
  }
  awk '{ printf "%.3f", $1 + $2 }' <<<"$t"
}

# The smaller of two figures ("" counts as none).
best_of() {
  if [ -z "$1" ]; then echo "$2"; else awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; fi
}

# kv-9's voice-samples for a song and bank.
kv9_voice_samples() {
  KV9_SONG="$1" KV9_BANK="$2" "$counter" --benchmark_filter=BM_SongVoiceSamples \
    --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; print(int(json.load(sys.stdin)["benchmarks"][0]["voice_samples"]))'
}

kv9_render() {
  # poly=1 gives every kv-9 instance 64 voices; --gain 0 keeps the render to one pass.
  cpu_of "$render" "$1" --plugin "$build/kv9.so" --bank "$2" --rate $rate --param "poly=1" \
    --tail 1 --format 16 --gain 0 --jobs 1 -o "$work/kv9.wav" -q
}
fluid_render() {
  cpu_of fluidsynth -n -i -q -f "$work/linear.cmd" -F "$work/fluid.wav" -T wav -r $rate -R 0 \
    -C 0 -z $period -o synth.polyphony=$polyphony -o synth.cpu-cores=1 "$2" "$1"
}

echo "FluidSynth: polyphony $polyphony, period $period frames, linear interpolation, reverb and" \
  "chorus off, one core; kv-9: 64 voices an instance, 512-frame blocks, one thread; best of" \
  "$runs interleaved rounds."
declare -A kv9_best fluid_best
for round in $(seq "$runs"); do
  for bank in "${banks[@]}"; do
    for song in "${songs[@]}"; do
      key="$bank|$song"
      kv9_best[$key]=$(best_of "${kv9_best[$key]:-}" "$(kv9_render "$song" "$bank")")
      fluid_best[$key]=$(best_of "${fluid_best[$key]:-}" "$(fluid_render "$song" "$bank")")
    done
  done
  echo "round $round of $runs done" >&2
done

printf '%-24s %-16s %7s %8s %8s %6s %9s %9s %8s %8s\n' "file" "bank" "audio s" "kv9 s" \
  "Fluid s" "ratio" "kv9 Mvs" "Fluid Mvs" "kv9 ns" "Fluid ns"
status=0
for bank in "${banks[@]}"; do
  for song in "${songs[@]}"; do
    key="$bank|$song"
    kv9_render "$song" "$bank" >/dev/null # the file whose length is measured
    seconds=$(awk -v b="$(stat -c %s "$work/kv9.wav")" -v r=$rate \
      'BEGIN { printf "%.1f", (b - 44) / (4 * r) }')
    kv9vs=$(kv9_voice_samples "$song" "$bank")
    read -r fluidvs _ < <(python3 "$root/bench/fluidsynth-voices.py" "$bank" "$song" $rate \
      $polyphony 1)
    awk -v n="$(basename "$song" .mid)" -v bk="$(basename "$bank")" -v s="$seconds" \
      -v a="${kv9_best[$key]}" -v b="${fluid_best[$key]}" -v va="$kv9vs" -v vb="$fluidvs" 'BEGIN {
        printf "%-24s %-16s %7s %8s %8s %6.2f %9.1f %9.1f %8.2f %8.2f\n", substr(n, 1, 24), bk,
          s, a, b, (b > 0 ? a / b : 0), va / 1e6, vb / 1e6, (va > 0 ? a / va * 1e9 : 0),
          (vb > 0 ? b / vb * 1e9 : 0) }'
    awk -v a="${kv9_best[$key]}" -v b="${fluid_best[$key]}" -v t=$target \
      'BEGIN { exit !(b > 0 && a / b > t) }' && status=2
  done
done
echo "Mvs: millions of voice-samples rendered; ns: CPU nanoseconds per voice-sample (whole render)."
[ $status -eq 0 ] && echo "Target met: kv9-render uses at most $target of FluidSynth's CPU time." \
  || echo "Target missed on at least one file (ratio above $target)."
exit $status
