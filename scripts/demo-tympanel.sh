#!/usr/bin/env bash
# The sound browser's part of the demo: makes a folder of sample sounds under the build tree and opens
# Tympanel on it. Headless, it lists, plays, stops, renames and deletes from its buttons and keys and saves
# screenshots. Usage: demo-tympanel.sh GAME_DIR SHOTS_DIR
set -euo pipefail
game=$1
shots=$2
build=${KELVARO_BUILD_DIR:-$(dirname "$game")}
sounds="$build/tympanel-demo-sounds"

rm -rf "$sounds"
mkdir -p "$sounds/Music" "$sounds/Voices"
sox -n -r 44100 -c 2 "$sounds/Bell.wav" synth 2.5 pluck 880 fade 0 2.5 2 2>/dev/null
sox -n -r 44100 -c 2 "$sounds/chime.ogg" synth 1.5 sine 660 sine 990 fade 0 1.5 1 2>/dev/null
sox -n -r 44100 -c 2 "$sounds/Rumble.flac" synth 3 brownnoise vol 0.4 fade 0.3 3 1 2>/dev/null
sox -n -r 44100 -c 2 "$sounds/alarm.mp3" synth 2 square 440 vol 0.2 2>/dev/null
sox -n -r 44100 -c 2 "$sounds/Music/theme.ogg" synth 4 sine 220 sine 330 fade 0.5 4 1 2>/dev/null
speech="$sounds/.speech.wav"
espeak-ng -w "$speech" "Welcome to Kelvaro Emberfold" && sox "$speech" "$sounds/welcome.ogg"
espeak-ng -w "$speech" "Victory" && sox "$speech" "$sounds/Victory.flac"
espeak-ng -w "$speech" "Game over" && sox "$speech" "$sounds/gameover.mp3"
espeak-ng -w "$sounds/Voices/hello.wav" "Hello, traveller"
rm -f "$speech"
printf 'Sample sounds for the sound browser.\n' >"$sounds/readme.txt"
# A name from a Latin-1 archive ("\xc9cho"), which is not UTF-8: listed with a mark, played by its bytes.
printf -v latin1 '\xc9cho.wav'
sox -n -r 44100 -c 2 "$sounds/$latin1" synth 1.5 sine 520 fade 0 1.5 1 2>/dev/null

if [ "${KELVARO_DEMO_HEADLESS:-0}" != 1 ]; then
  (cd "$sounds" && exec "$game/Tympanel")
  exit 0
fi

export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$build/tympanel-demo-audio.raw"
(cd "$sounds" && exec "$game/Tympanel") &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$(xdotool search --sync --onlyvisible --name '^Tympanel$' | head -1)
# No window manager: place the window where the other programs' windows are not.
xdotool windowmove --sync "$window" 630 370
xdotool windowraise "$window"

n=0
shot() {
  n=$((n + 1))
  local file="$shots/tympanel-$n-$1.png"
  sleep 0.4
  import -window "${2:-$window}" "$file"
  echo "$file"
}
# Rows of the file list, counted from 0 in its sorted order.
row() { xdotool mousemove --window "$window" 40 $((79 + 13 * $1)) click 1; }
key() { xdotool windowfocus --sync "$window" key "$@"; }
button() { xdotool mousemove --window "$window" 304 "$1" click 1; }
peak() {
  python3 - "$SDL_DISKAUDIOFILE" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()[-32768:]
print(max(abs(s) for s in struct.unpack('<%dh' % (len(data) // 2), data)))
PY
}
box() { xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }

# Sorted: alarm.mp3 Bell.wav chime.ogg gameover.mp3 readme.txt Rumble.flac Victory.flac welcome.ogg, then the
# Latin-1 name, which sorts last
shot list
row 1
key Return
sleep 0.5
echo "tympanel: Enter on Bell.wav, audio peak $(peak)"
shot playing
key Escape
sleep 0.5
echo "tympanel: Esc, audio peak $(peak)"
row 7
button 88
sleep 0.8
echo "tympanel: Play on welcome.ogg, audio peak $(peak)"
key alt+s
sleep 0.5
echo "tympanel: Alt+S (Stop), audio peak $(peak)"

row 4
key space
dialog=$(box 'Rename a file')
shot rename-box "$dialog"
xdotool windowfocus --sync "$dialog" type 'notes.txt'
if xdotool getwindowname "$dialog" >/dev/null 2>&1; then
  xdotool windowfocus --sync "$dialog" key Return
fi
shot renamed

row 3
button 200
shot deleted

row 3
button 88
dialog=""
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name '^Tympanel$' | grep -vx "$window" | head -1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
shot play-error "$dialog"
xdotool windowfocus --sync "$dialog" key Return || true

row 2
key Delete
shot deleted-by-key
button 264
wait "$pid" || true
trap - EXIT
rm -f "$SDL_DISKAUDIOFILE"
