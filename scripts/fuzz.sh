#!/usr/bin/env bash
# Runs one libFuzzer target for a given time, starting from its seed corpus and the kept
# findings. New inputs go to build-fuzz/tests/fuzz/work_<name>; a crash is written to the
# current folder as crash-*: keep it as tests/data/<name>-<what-it-broke> with a regression test.
# Usage: scripts/fuzz.sh NAME [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
name=${1:?usage: scripts/fuzz.sh NAME [SECONDS] [libFuzzer flags...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_FUZZ:-$root/build-fuzz}
jobs=${JOBS:-2}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKV9_FUZZ=ON -DKV9_BENCH=OFF -DKV9_TOOLS=OFF
fi
cmake --build "$build" -j "$jobs" --target "fuzz_$name"
work="$build/tests/fuzz/work_$name"
mkdir -p "$work"
kept=()
for f in "$root"/tests/data/"$name"-*; do [ -e "$f" ] && kept+=("$f"); done
# Replay what once broke the target, then fuzz.
if [ ${#kept[@]} -gt 0 ]; then "$build/tests/fuzz/fuzz_$name" -runs=0 "${kept[@]}"; fi
exec "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$@" "$work" "$root/tests/fuzz/corpus/$name"
