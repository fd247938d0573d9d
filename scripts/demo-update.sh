#!/usr/bin/env bash
# The updater's part of the demo: nginx on a loopback port offers a sample update, and the updater in the
# demo game folder reaches it through its default connection (http_proxy points at nginx, which answers
# for the build's update host names). Headless: screenshots before and after clicking UPDATE!.
set -euo pipefail
game=$(cd "$1" && pwd)
shots=$(mkdir -p "$2" && cd "$2" && pwd)
updater="$game/update/update"
. "$(dirname "$0")/loopback-nginx.sh"
[ -x "$updater" ] || { echo "demo-update: $updater is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/kelvaro-update-demo.XXXXXX)
chmod 755 "$work"
nginx_pid=""
updater_pid=""
cleanup() {
  [ -n "$updater_pid" ] && kill "$updater_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The version the game folder's ver.txt names.
installed_version() { sed -n 2p "$game/update/ver.txt" | tr -d '\r'; }

installed=$(installed_version)
newer="$installed.1"

# The sample update: a few files in subfolders, the newest version first.
site="$work/www/projects/kelvaro"
mkdir -p "$site/data/maps" "$site/sounds/fx"
printf 'Kelvaro Emberfold %s\r\n\r\nNew: the Ashen Forest map and a thunder sound.\r\n' "$newer" > "$site/readme.txt"
# The map of the installed release, which the new one changes a little: it comes as a patch.
mkdir -p "$work/old/data/maps" "$game/data/maps"
head -c 200000 /dev/urandom > "$work/old/data/maps/forest.map"
cp "$work/old/data/maps/forest.map" "$game/data/maps/forest.map"
{ head -c 3000 /dev/urandom; cat "$work/old/data/maps/forest.map"; } > "$site/data/maps/forest.map"
head -c 80000 /dev/urandom > "$site/sounds/fx/thunder.wav"
printf '%s data\\maps\\forest.map sounds/fx/thunder.wav readme.txt\r\n%s\r\n' "$newer" "$installed" > "$site/info.ver"
"$(dirname "$0")/make-patches.sh" "$work/old" "$site" >/dev/null
# Signed as the game's maker publishes a release, when the demo's updater was built with a key.
if [ -n "${KELVARO_DEMO_SECRET_KEY:-}" ]; then
  "$(dirname "$0")/sign-update.sh" "$site" "$KELVARO_DEMO_SECRET_KEY" >/dev/null
fi
cp -r "$site/." "$work/www/"
chmod -R a+rX "$work/www"
mkdir -p "$game/data/maps" "$game/sounds/fx"

start_loopback_nginx "$work" projects/kelvaro/info.ver

export http_proxy="http://127.0.0.1:$port"
unset HTTP_PROXY no_proxy NO_PROXY
"$updater" &
updater_pid=$!

if [ "${KELVARO_DEMO_HEADLESS:-0}" != 1 ]; then
  echo "demo-update: the updater is open; the server at 127.0.0.1:$port offers version $newer."
  wait "$updater_pid" || true
  updater_pid=""
  exit 0
fi

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Ostrevan Update$' | head -1)
# Away from the other programs' windows, so clicks and screenshots reach this one.
xdotool windowmove "$window" 530 480
xdotool windowraise "$window"
sleep 0.5
import -window "$window" "$shots/update-before.png"
echo "$shots/update-before.png"

for _ in 1 2 3; do
  xdotool windowraise "$window"
  xdotool mousemove --window "$window" 408 36 click 1
  for _ in $(seq 100); do
    [ "$(installed_version)" = "$newer" ] && break 2
    sleep 0.1
  done
done
for _ in $(seq 50); do
  [ ! -e "$game/update/info.ver" ] && break
  sleep 0.1
done
sleep 0.5
xdotool windowraise "$window"
import -window "$window" "$shots/update-after.png"
echo "$shots/update-after.png"
# The log two lines up (the scroll bar's arrow), where it says the map came as a patch.
xdotool mousemove --window "$window" 424 214 click --repeat 2 1
sleep 0.3
import -window "$window" "$shots/update-patch.png"
echo "$shots/update-patch.png"
if [ "$(installed_version)" != "$newer" ] || ! cmp -s "$site/data/maps/forest.map" "$game/data/maps/forest.map"; then
  echo "demo-update: the update did not complete" >&2
  exit 1
fi
if ! grep -q 'forest\.map\.from-[0-9a-f]*\.zst HTTP' "$work/access.log" \
  || grep -q 'forest\.map HTTP' "$work/access.log"; then
  echo "demo-update: the map did not come as a patch" >&2
  exit 1
fi
echo "demo-update: installed version $newer from nginx at 127.0.0.1:$port, data/maps/forest.map as a patch"
