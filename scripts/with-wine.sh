#!/usr/bin/env bash
# Runs a command with wine set up for a Windows cross build: the build tree's own wine prefix
# (made on first use), one wine server kept up for the whole command, and a virtual X display
# for the programs that open windows. Everything it starts, it stops again.
# Usage: scripts/with-wine.sh BUILD_DIR COMMAND [ARGUMENTS...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEARCH=win64
# No prompts to install wine's .NET and HTML runtimes into the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
fi

# A display of our own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

# The wine server stays up while the command runs; without it each program's wine would start
# the prefix's services anew, and those would keep a caller's output pipe (CTest's) open after
# the program ends.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
# Likewise the desktop process that the first window of a session starts: started here, it
# holds no pipe of the command's.
wine explorer.exe /desktop >/dev/null 2>&1 </dev/null &
for _ in $(seq 50); do
  pgrep -f 'explorer.exe /desktop' >/dev/null && break
  sleep 0.1
done
status=0
"$@" || status=$?
wineserver -k || true
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit $status
