#!/usr/bin/env bash
# Runs the CTest suites of a Windows cross build under wine: the build tree's own wine prefix
# (made on first use), one wine server kept up for the whole run, and a virtual X display for
# the suites that open windows.
# Usage: scripts/wine-ctest.sh BUILD_DIR [CTEST ARGUMENTS...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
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

# The wine server stays up while the suites run; without it each suite's wine would start the
# prefix's services anew, and those would keep CTest's output pipe open after the suite ends.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 "$@" || status=$?
wineserver -k || true
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit $status
