#!/usr/bin/env bash
# The editor under wine: opens kv9.dll's editor in the test host (kv9-wine-host.exe) on the
# display scripts/with-wine.sh provides, drags the attack knob up with the mouse, chooses
# "Light Performance" from the Setup menu with the keyboard, and takes the picture of the
# host's window. Leaves shot.png (the screen's picture of the editor) and state.fxs (the
# plug-in's state afterwards) in OUT for the Linux test that compares them.
# Usage (inside with-wine.sh): scripts/wine-editor-test.sh BUILD_DIR OUT
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

wine "$build/kv9-wine-host.exe" "$build/kv9.dll" --editor "$out" >"$out/host.log" 2>&1 &
host=$!
for _ in $(seq 300); do
  [ -f "$out/ready" ] && break
  kill -0 "$host" 2>/dev/null || { cat "$out/host.log" >&2; exit 1; }
  sleep 0.1
done
[ -f "$out/ready" ] || { echo "the editor did not open" >&2; kill "$host"; exit 1; }
read -r width height <"$out/ready"

# The attack knob's centre, 30 pixels of upward drag in small steps.
xdotool mousemove 255 39
sleep 0.2
xdotool mousedown 1
for y in $(seq 38 -2 9); do
  xdotool mousemove 255 "$y"
  sleep 0.02
done
xdotool mouseup 1
sleep 0.3
# The Setup menu: its title is the first entry, then a separator, "Full Performance",
# "Light Performance".
xdotool mousemove 107 10 click 1
sleep 0.5
xdotool key Down Down Down Return
sleep 0.5
# Away from the controls, so no hover state remains in the picture.
xdotool mousemove 600 600
sleep 0.5
import -window root -crop "${width}x${height}+0+0" +repage "$out/shot.png"
touch "$out/quit"
wait "$host"
