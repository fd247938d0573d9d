#!/usr/bin/env bash
# An update of 20 files of 256 KiB over a link with a 100 ms round trip (bench/update/relay.py in front
# of nginx on loopback): from the click to the new ver.txt, into a game folder without the files and into
# one with an older copy of each installed (the server has no patches), beside curl fetching info.ver and
# then the 20 files four at a time through the same relay, and curl fetching all 21 one after another over
# one connection. Each figure starts at the first connection the relay accepts for it; the updater's ends
# when ver.txt is written (its time of change), curl's when its last process ends.
# Usage: bench/update/many-files.sh [BUILD_DIR]   (BUILD_DIR holds bench/update/update_bench_driver)
set -euo pipefail
. "$(dirname "$0")/common.sh"
files=${UPDATE_BENCH_FILES:-20}
file_kib=${UPDATE_BENCH_KIB:-256}
rtt_ms=${UPDATE_BENCH_RTT_MS:-100}
rounds=${UPDATE_BENCH_ROUNDS:-3}


site="$work/www/projects/kelvaro"
mkdir -p "$site/data" "$work/game/update" "$work/game/data" "$work/old"
names=()
for i in $(seq -w 1 "$files"); do
  names+=("f$i.bin")
  head -c "$((file_kib * 1024))" /dev/urandom > "$site/data/f$i.bin"
  head -c "$((file_kib * 1024))" /dev/urandom > "$work/old/f$i.bin"
done
{ printf '2.0'; printf ' data\\%s' "${names[@]}"; printf '\r\n1.0\r\n'; } > "$site/info.ver"
chmod -R a+rX "$work/www"

start_loopback_nginx "$work" projects/kelvaro/info.ver
: > "$work/relay.log"
python3 "$root/bench/update/relay.py" --rtt-ms "$rtt_ms" --log "$work/relay.log" "$port" > "$work/relay.port" &
bench_pids+=($!)
for _ in $(seq 200); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
relay=$(cat "$work/relay.port")
[ -n "$relay" ] || { echo "the relay did not start" >&2; exit 1; }
base="http://127.0.0.1:$relay/projects/kelvaro"

# Connections the relay accepted since the mark, and the time of the first of them.
mark() { wc -l < "$work/relay.log"; }
connections_since() { tail -n +"$(($1 + 1))" "$work/relay.log" | wc -l; }
first_since() { tail -n +"$(($1 + 1))" "$work/relay.log" | head -1 | awk '{print $2}'; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {print b - a}'; }
check_same() {
  for name in "${names[@]}"; do cmp "$site/data/$name" "$1/$name" >&2; done
}

updater_run() { # updater_run old|none: with the older copies installed, or none
  rm -rf "$work/game/data" && mkdir -p "$work/game/data"
  [ "$1" = old ] && cp "$work/old/"* "$work/game/data/"
  printf 'Please do not remove this line......\r\n1.0\r\n' > "$work/game/update/ver.txt"
  local m; m=$(mark)
  env -u http_proxy "$driver" "$work/game/update" "127.0.0.1:$relay" > "$work/update.out" 2> "$work/update.err"
  grep -q "^Completed" "$work/update.out" || { cat "$work/update.out" "$work/update.err" >&2; exit 1; }
  [ "$(sed -n 2p "$work/game/update/ver.txt" | tr -d '\r')" = 2.0 ]
  check_same "$work/game/data"
  echo "$(elapsed "$(first_since "$m")" "$(stat -c %.9Y "$work/game/update/ver.txt")") $(connections_since "$m")"
}

curl_parallel() {
  rm -rf "$work/par" && mkdir -p "$work/par"
  local m args=(); m=$(mark)
  for name in "${names[@]}"; do args+=(-o "$work/par/$name" "$base/data/$name"); done
  curl -sf --noproxy '*' -o "$work/par/info.ver" "$base/info.ver"
  curl -sf --no-progress-meter --noproxy '*' --parallel --parallel-max 4 "${args[@]}"
  local end; end=$(date +%s.%N)
  check_same "$work/par"
  echo "$(elapsed "$(first_since "$m")" "$end") $(connections_since "$m")"
}

curl_one_by_one() {
  rm -rf "$work/seq" && mkdir -p "$work/seq"
  local m args=(); m=$(mark)
  for name in "${names[@]}"; do args+=(-o "$work/seq/$name" "$base/data/$name"); done
  curl -sf --noproxy '*' -o "$work/seq/info.ver" "$base/info.ver" "${args[@]}"
  local end; end=$(date +%s.%N)
  check_same "$work/seq"
  echo "$(elapsed "$(first_since "$m")" "$end") $(connections_since "$m")"
}

: > "$work/update.times"; : > "$work/old.times"; : > "$work/par.times"; : > "$work/seq.times"
for round in $(seq "$rounds"); do
  updater_run none > "$work/figures"; read -r upd_s upd_c < "$work/figures"
  updater_run old > "$work/figures"; read -r old_s old_c < "$work/figures"
  curl_parallel > "$work/figures"; read -r par_s par_c < "$work/figures"
  curl_one_by_one > "$work/figures"; read -r seq_s seq_c < "$work/figures"
  echo "$upd_s" >> "$work/update.times"; echo "$old_s" >> "$work/old.times"
  echo "$par_s" >> "$work/par.times"; echo "$seq_s" >> "$work/seq.times"
  printf 'round %d:           updater %.2f s (%d connections), over old copies %.2f s (%d); curl 4 at a time %.2f s (%d); one after another %.2f s (%d)\n' \
    "$round" "$upd_s" "$upd_c" "$old_s" "$old_c" "$par_s" "$par_c" "$seq_s" "$seq_c"
done

upd_m=$(median < "$work/update.times"); old_m=$(median < "$work/old.times")
par_m=$(median < "$work/par.times"); seq_m=$(median < "$work/seq.times")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }
printf 'update:            info.ver and %d files of %d KiB through a relay with a %d ms round trip, %d rounds\n' \
  "$files" "$file_kib" "$rtt_ms" "$rounds"
printf 'updater run:       median %.2f s from the click to the new ver.txt, no copies installed\n' "$upd_m"
printf 'over old copies:   median %.2f s, an older copy of each file installed\n' "$old_m"
printf 'curl 4 at a time:  median %.2f s (info.ver, then --parallel --parallel-max 4)\n' "$par_m"
printf 'curl one by one:   median %.2f s (one process, one connection)\n' "$seq_m"
printf 'time ratio:        %.2f (updater / curl 4 at a time; aim: at most 0.8); %.2f against one by one\n' \
  "$(ratio "$upd_m" "$par_m")" "$(ratio "$upd_m" "$seq_m")"
printf 'over old copies:   %.2f (aim: at most 0.8); %.2f against one by one\n' \
  "$(ratio "$old_m" "$par_m")" "$(ratio "$old_m" "$seq_m")"
