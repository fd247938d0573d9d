#!/usr/bin/env bash
# The launcher's part of the demo: the stand-in game goes into the game folder as kelvaro.exe, and the
# launcher opens there. Headless: a screenshot of the launcher; then VSync is ticked, the Bulgarian flag
# chosen and Run Game clicked, and a screenshot shows what the stand-in game read from pref.
set -euo pipefail
game=$(cd "$1" && pwd)
shots=$(mkdir -p "$2" && cd "$2" && pwd)
launcher="$game/KelvaroSetup"
stub="${KELVARO_BUILD_DIR:?}/tests/KelvaroSetup/stubgame/kelvaro_stubgame"
[ -x "$launcher" ] || { echo "demo-launcher: $launcher is missing" >&2; exit 1; }
[ -x "$stub" ] || { echo "demo-launcher: $stub is missing (build with the tests)" >&2; exit 1; }
cp "$stub" "$game/kelvaro.exe"
chmod 755 "$game/kelvaro.exe"

launcher_pid=""
game_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
}
trap cleanup EXIT

(cd "$game" && exec "$launcher") &
launcher_pid=$!

if [ "${KELVARO_DEMO_HEADLESS:-0}" != 1 ]; then
  wait "$launcher_pid" || true
  launcher_pid=""
  exit 0
fi

window=$(timeout 30 xdotool search --sync --name '^Kelvaro Emberfold - Setup$' | head -n1)
# The other programs' windows open beside this one, centred too: bring it to the top before each
# capture and click. Give the first paint a moment to reach the screen.
xdotool windowraise "$window"
sleep 1
import -window "$window" "$shots/launcher.png"
echo "$shots/launcher.png"

xdotool windowraise "$window"
xdotool mousemove --window "$window" 14 88 click 1     # VSync
xdotool mousemove --window "$window" 252 65 click 1    # the Bulgarian flag
sleep 0.3
xdotool windowraise "$window"
import -window "$window" "$shots/launcher-choices.png"
echo "$shots/launcher-choices.png"
xdotool windowraise "$window"
xdotool mousemove --window "$window" 52 160 click 1    # Run Game
for _ in $(seq 100); do
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
launcher_pid=""

game_window=$(timeout 30 xdotool search --sync --name '^Kelvaro Emberfold$' | head -n1)
game_pid=$(xdotool getwindowpid "$game_window" 2>/dev/null || true)
xdotool windowraise "$game_window"
sleep 1
import -window "$game_window" "$shots/launcher-game.png"
echo "$shots/launcher-game.png"
echo "pref: $(od -An -tx1 "$game/pref" | tr -s ' \n' ' ')"
