#!/usr/bin/env bash
# One whole update run of a 1 GiB file from nginx on loopback with the maker's key set (the release
# signed by scripts/sign-update.sh, every byte hashed as it arrives) beside the same run without a key,
# in turn in each round. Reports the ratio of their times and each one's peak memory.
# Usage: bench/update/signed.sh [BUILD_DIR]   (BUILD_DIR holds bench/update/update_bench_driver)
# UPDATE_BENCH_RATE (nginx's limit_rate, e.g. 100m) serves the file at the pace of a fast link instead.
set -euo pipefail
. "$(dirname "$0")/common.sh"
size_mib=${UPDATE_BENCH_MIB:-1024}
rounds=${UPDATE_BENCH_ROUNDS:-3}


site="$work/www/projects/kelvaro"
mkdir -p "$site/data" "$work/game/update" "$work/game/data" "$work/key"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$site/data/big.bin"
printf '2.0 data\\big.bin\r\n1.0\r\n' > "$site/info.ver"
minisign -G -W -p "$work/key/update.pub" -s "$work/key/update.key" >/dev/null
"$root/scripts/sign-update.sh" "$site" "$work/key/update.key" >/dev/null
key=$(sed -n 2p "$work/key/update.pub")
chmod -R a+rX "$work/www"

rate=${UPDATE_BENCH_RATE:-}
server_config=""
[ -n "$rate" ] && server_config="location /projects/kelvaro/data/ { limit_rate $rate; }"
start_loopback_nginx "$work" projects/kelvaro/info.ver "$server_config"


run() { # run NAME [KEY]: one update run; prints seconds and peak KiB
  rm -f "$work/game/data/big.bin" "$work/game/update/.signed-list"
  printf 'Please do not remove this line......\r\n1.0\r\n' > "$work/game/update/ver.txt"
  sync
  local result
  result=$(measure "$work/$1.time" env -u http_proxy "$driver" "$work/game/update" "127.0.0.1:$port" "${@:2}")
  grep -q "^Completed" "$work/$1.time.out" || { cat "$work/$1.time.out" "$work/$1.time.err" >&2; exit 1; }
  cmp "$site/data/big.bin" "$work/game/data/big.bin"
  echo "$result"
}

: > "$work/plain.times"; : > "$work/signed.times"
peak_plain=0; peak_signed=0
for round in $(seq "$rounds"); do
  read -r plain_s plain_kib < <(run plain)
  read -r signed_s signed_kib < <(run signed "$key")
  [ -s "$work/game/update/.signed-list" ] || { echo "the signed run accepted no list" >&2; exit 1; }
  echo "$plain_s" >> "$work/plain.times"; echo "$signed_s" >> "$work/signed.times"
  peak_plain=$(( plain_kib > peak_plain ? plain_kib : peak_plain ))
  peak_signed=$(( signed_kib > peak_signed ? signed_kib : peak_signed ))
  printf 'round %d:           without a key %.2f s; with the key %.2f s\n' "$round" "$plain_s" "$signed_s"
done

plain_m=$(median < "$work/plain.times"); signed_m=$(median < "$work/signed.times")
printf 'file:              %d MiB from nginx on loopback%s, signed with minisign, %d rounds\n' "$size_mib" \
  "${rate:+ at $rate/s}" "$rounds"
printf 'without a key:     median %.2f s, peak memory %s MiB\n' "$plain_m" "$(mib "$peak_plain")"
printf 'with the key:      median %.2f s, peak memory %s MiB (aim: unchanged)\n' "$signed_m" "$(mib "$peak_signed")"
printf 'time ratio:        %.2f (with the key / without; aim: at most 1.05)\n' \
  "$(awk -v a="$signed_m" -v b="$plain_m" 'BEGIN {print a / b}')"
