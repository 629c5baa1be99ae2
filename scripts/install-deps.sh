#!/usr/bin/env bash
# Installs the Debian packages a build needs when they are missing: with apt-get when running
# as root, otherwise it names the packages to install and fails.
# Usage: scripts/install-deps.sh [--i386] PACKAGE...
#   --i386: the packages include 32-bit ones (wine32), so dpkg must know the i386 architecture;
#   as root it is added (and the package lists updated) when missing.
set -euo pipefail
if [ "${1:-}" = "--i386" ]; then
  shift
  if [ "$(dpkg --print-architecture)" != i386 ] &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "This machine has no 32-bit (i386) packages set up. The 32-bit Windows tests run under"
    echo "wine32, an i386 package, so dpkg needs the i386 architecture as a foreign one."
    if [ "$(id -u)" -eq 0 ]; then
      echo "Adding it now (dpkg --add-architecture i386, then apt-get update)."
      dpkg --add-architecture i386
      apt-get update -q >/dev/null
    else
      echo "Add it with:" >&2
      echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
      exit 1
    fi
  fi
fi
missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q "${missing[@]}" >/dev/null || { apt-get update -q >/dev/null && apt-get install -y -q "${missing[@]}" >/dev/null; }
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
