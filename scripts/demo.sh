#!/usr/bin/env bash
# Installs what the project needs, builds it, lays out a demo game folder in build/demo-game and opens
# the programs in it. Without a display the programs run under Xvfb and screenshots are saved instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="$root/build"
game="$build/demo-game"
shots="$build/demo-shots"

# The demo's updater installs only what the demo's own key signed, as a release build with the maker's
# key does; the key is made once and kept in the build folder.
key_dir="$build/demo-key"
if [ ! -f "$key_dir/update.key" ]; then
  mkdir -p "$key_dir"
  minisign -G -W -p "$key_dir/update.pub" -s "$key_dir/update.key" >/dev/null
fi
export KELVARO_DEMO_SECRET_KEY="$key_dir/update.key"

cmake -S "$root" -B "$build" -DupdatePublicKey="$(sed -n 2p "$key_dir/update.pub")"
cmake --build "$build" -j "$(nproc)"
rm -rf "$game"
cmake --install "$build" --prefix "$game" >/dev/null
mkdir -p "$shots"
export KELVARO_BUILD_DIR="$build"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

export KELVARO_DEMO_HEADLESS=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export KELVARO_DEMO_HEADLESS=1
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
fi

# On a real display the programs open side by side. Under Xvfb, with no window manager, windows that
# overlap spoil each other's screenshots, so each part runs on its own.
status=0
if [ "$KELVARO_DEMO_HEADLESS" = 1 ]; then
  for part in "$root"/scripts/demo-*.sh; do
    bash "$part" "$game" "$shots" || status=1
  done
else
  pids=()
  for part in "$root"/scripts/demo-*.sh; do
    bash "$part" "$game" "$shots" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
fi
exit $status
