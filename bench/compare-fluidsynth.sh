#!/usr/bin/env bash
# Renders the same MIDI files with the same bank through kv9-render and through FluidSynth and
# prints the CPU time each needed and their ratio. Both run on one core (taskset) with the
# same sample rate; FluidSynth renders to a file as fast as it can, reverb and chorus off,
# polyphony 64. kv9-render plays a General MIDI file with one kv-9 instance per channel.
# Target: kv9-render needs at most half of FluidSynth's CPU time on every file.
#
# Usage: bench/compare-fluidsynth.sh [MIDI...]   (default: the demo song and the stress file)
# Environment: BUILD (build folder, default build), BANK (default TimGM6mb), RUNS (best of, 3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
bank="${BANK:-/usr/share/sounds/sf2/TimGM6mb.sf2}"
runs="${RUNS:-3}"
rate=44100
render="$build/kv9-render"

if ! command -v fluidsynth >/dev/null; then
  "$root/scripts/install-deps.sh" fluidsynth
fi
[ -f "$bank" ] || "$root/scripts/install-deps.sh" timgm6mb-soundfont
if [ ! -x "$render" ] || [ ! -f "$build/kv9.so" ]; then
  echo "Build kv9.so and kv9-render first (make build, or BUILD=folder)." >&2
  exit 1
fi
songs=("$@")
if [ ${#songs[@]} -eq 0 ]; then
  songs=("$root/tools/render/demo/demo-song.mid" "$root/tools/render/demo/stress.mid")
fi
pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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

printf '%-16s %10s %12s %14s %8s\n' "file" "audio s" "kv9-render s" "FluidSynth s" "ratio"
status=0
for song in "${songs[@]}"; do
  name="$(basename "$song")"
  # poly=1 gives every kv-9 instance 64 voices, the polyphony FluidSynth gets.
  kv9=$(cpu_of "$render" "$song" --plugin "$build/kv9.so" --bank "$bank" --rate $rate \
    --param "poly=1" --tail 1 --format 16 -o "$work/kv9.wav" -q)
  fluid=$(cpu_of fluidsynth -n -i -q -F "$work/fluid.wav" -T wav -r $rate -R 0 -C 0 \
    -o synth.polyphony=64 -o synth.cpu-cores=1 "$bank" "$song")
  seconds=$(awk -v b="$(stat -c %s "$work/kv9.wav")" -v r=$rate 'BEGIN { printf "%.1f", (b - 44) / (4 * r) }')
  ratio=$(awk -v a="$kv9" -v b="$fluid" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-16s %10s %12s %14s %8s\n' "$name" "$seconds" "$kv9" "$fluid" "$ratio"
  awk -v r="$ratio" 'BEGIN { exit !(r > 0.5) }' && status=2
done
[ $status -eq 0 ] && echo "Target met: kv9-render uses at most half of FluidSynth's CPU time." \
  || echo "Target missed on at least one file (ratio above 0.50)."
exit $status
