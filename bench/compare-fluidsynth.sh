#!/usr/bin/env bash
# Renders the same MIDI files with the same banks through kv9-render and through FluidSynth and
# prints, for each file and bank, the CPU time each needed, their ratio, the voice-samples each
# rendered (voices sounding in each 64-sample block times 64) and the CPU time per voice-sample.
#
# Like for like: both run on one core (taskset) at the same sample rate with linear
# interpolation (FluidSynth's "interp 1" shell command, given through -f; its default is
# fourth order), FluidSynth with reverb and chorus off and a polyphony (4096) at which it drops
# no voice; kv9-render plays a General MIDI file with one kv-9 instance per channel, 64 voices
# each. Voice-samples are counted outside the timed runs: kv-9's by bench_worstblock
# (BM_SongVoiceSamples), FluidSynth's through its library (bench/fluidsynth-voices.py).
# CPU times are the best of RUNS runs (the machine may be busy).
# Target: kv9-render needs at most half of FluidSynth's CPU time on every file.
#
# Usage: bench/compare-fluidsynth.sh [MIDI...]   (default: the demo song and the stress file)
# Environment: BUILD (build folder, default build), BANKS (default TimGM6mb and FluidR3_GM),
# RUNS (best of, 3), CORE (the core to pin to, 0).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
runs="${RUNS:-3}"
core="${CORE:-0}"
rate=44100
polyphony=4096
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
fi
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$core")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'interp 1\n' >"$work/linear.cmd"

# CPU seconds (user + system) of one command, best of $runs.
cpu_of() {
  local best=""
  for _ in $(seq "$runs"); do
    local t
    t=$( { TIMEFORMAT='%U %S'; time "${pin[@]}" "$@" >/dev/null 2>"$work/err"; } 2>&1 ) || {
      cat "$work/err" >&2
      return 1
    }
    t=$(awk '{ printf "%.3f", $1 + $2 }' <<<"$t")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

# kv-9's voice-samples for a song and bank.
kv9_voice_samples() {
  KV9_SONG="$1" KV9_BANK="$2" "$counter" --benchmark_filter=BM_SongVoiceSamples \
    --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; print(int(json.load(sys.stdin)["benchmarks"][0]["voice_samples"]))'
}

printf '%-16s %-16s %7s %8s %8s %6s %9s %9s %8s %8s\n' "file" "bank" "audio s" "kv9 s" \
  "Fluid s" "ratio" "kv9 Mvs" "Fluid Mvs" "kv9 ns" "Fluid ns"
status=0
for bank in "${banks[@]}"; do
  for song in "${songs[@]}"; do
    name="$(basename "$song")"
    # poly=1 gives every kv-9 instance 64 voices.
    kv9=$(cpu_of "$render" "$song" --plugin "$build/kv9.so" --bank "$bank" --rate $rate \
      --param "poly=1" --tail 1 --format 16 -o "$work/kv9.wav" -q)
    fluid=$(cpu_of fluidsynth -n -i -q -f "$work/linear.cmd" -F "$work/fluid.wav" -T wav \
      -r $rate -R 0 -C 0 -o synth.polyphony=$polyphony -o synth.cpu-cores=1 "$bank" "$song")
    seconds=$(awk -v b="$(stat -c %s "$work/kv9.wav")" -v r=$rate \
      'BEGIN { printf "%.1f", (b - 44) / (4 * r) }')
    kv9vs=$(kv9_voice_samples "$song" "$bank")
    read -r fluidvs _ < <(python3 "$root/bench/fluidsynth-voices.py" "$bank" "$song" $rate \
      $polyphony 1)
    awk -v n="$name" -v bk="$(basename "$bank")" -v s="$seconds" -v a="$kv9" -v b="$fluid" \
      -v va="$kv9vs" -v vb="$fluidvs" 'BEGIN {
        printf "%-16s %-16s %7s %8s %8s %6.2f %9.1f %9.1f %8.2f %8.2f\n", n, bk, s, a, b,
          (b > 0 ? a / b : 0), va / 1e6, vb / 1e6, (va > 0 ? a / va * 1e9 : 0),
          (vb > 0 ? b / vb * 1e9 : 0) }'
    awk -v a="$kv9" -v b="$fluid" 'BEGIN { exit !(b > 0 && a / b > 0.5) }' && status=2
  done
done
echo "Mvs: millions of voice-samples rendered; ns: CPU nanoseconds per voice-sample (whole render)."
[ $status -eq 0 ] && echo "Target met: kv9-render uses at most half of FluidSynth's CPU time." \
  || echo "Target missed on at least one file (ratio above 0.50)."
exit $status
