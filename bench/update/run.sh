#!/usr/bin/env bash
# Times one whole update run of a 1 GiB file from nginx on loopback against curl downloading the same
# file plus cp into place, and reports the ratio of their times and each one's peak memory.
# Usage: bench/update/run.sh [BUILD_DIR]   (BUILD_DIR holds bench/update/update_bench_driver)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/loopback-nginx.sh"
build=${1:-${KELVARO_BUILD_DIR:-$root/build}}
driver="$build/bench/update/update_bench_driver"
[ -x "$driver" ] || { echo "build first: $driver is missing" >&2; exit 1; }
size_mib=${UPDATE_BENCH_MIB:-1024}

work=$(mktemp -d "${TMPDIR:-/tmp}/update-bench.XXXXXX")
chmod 755 "$work"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/projects/kelvaro/data" "$work/game/update" "$work/game/data" "$work/curl/data"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/projects/kelvaro/data/big.bin"
printf '2.0 data\\big.bin\r\n1.0\r\n' > "$work/www/projects/kelvaro/info.ver"
chmod -R a+rX "$work/www"
printf 'Please do not remove this line......\r\n1.0\r\n' > "$work/game/update/ver.txt"

start_loopback_nginx "$work" projects/kelvaro/info.ver
url="http://127.0.0.1:$port/projects/kelvaro/data/big.bin"

# seconds and peak resident KiB from /usr/bin/time -v output
measure() {
  local log=$1; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$log" "$@" >"$log.out"
  end=$(date +%s.%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
}

rounds=${UPDATE_BENCH_ROUNDS:-3}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
: > "$work/base.times"; : > "$work/update.times"
peak_base=0; peak_update=0
for round in $(seq "$rounds"); do
  rm -f "$work/curl/big.bin" "$work/curl/data/big.bin" "$work/game/data/big.bin"
  printf 'Please do not remove this line......\r\n1.0\r\n' > "$work/game/update/ver.txt"
  sync
  read -r curl_s curl_kib < <(measure "$work/curl.time" curl -sf --noproxy '*' -o "$work/curl/big.bin" "$url")
  read -r cp_s cp_kib < <(measure "$work/cp.time" cp "$work/curl/big.bin" "$work/curl/data/big.bin")
  sync
  read -r upd_s upd_kib < <(measure "$work/update.time" env -u http_proxy "$driver" "$work/game/update" "127.0.0.1:$port")
  grep -q "^Completed" "$work/update.time.out" || { cat "$work/update.time.out"; exit 1; }
  cmp "$work/www/projects/kelvaro/data/big.bin" "$work/game/data/big.bin"
  [ "$(sed -n 2p "$work/game/update/ver.txt" | tr -d '\r')" = 2.0 ]
  base_s=$(awk -v a="$curl_s" -v b="$cp_s" 'BEGIN {print a + b}')
  echo "$base_s" >> "$work/base.times"; echo "$upd_s" >> "$work/update.times"
  peak_base=$(( curl_kib > peak_base ? curl_kib : peak_base )); peak_base=$(( cp_kib > peak_base ? cp_kib : peak_base ))
  peak_update=$(( upd_kib > peak_update ? upd_kib : peak_update ))
  printf 'round %d:           curl %.2f s + cp %.2f s = %.2f s; updater %.2f s\n' "$round" "$curl_s" "$cp_s" "$base_s" "$upd_s"
done

base_m=$(median < "$work/base.times"); upd_m=$(median < "$work/update.times")
printf 'file:              %d MiB from nginx on loopback, %d rounds\n' "$size_mib" "$rounds"
printf 'curl + cp:         median %.2f s, peak memory %.1f MiB\n' "$base_m" "$(awk -v k="$peak_base" 'BEGIN {print k / 1024}')"
printf 'updater run:       median %.2f s, peak memory %.1f MiB (aim: under 64)\n' "$upd_m" \
  "$(awk -v k="$peak_update" 'BEGIN {print k / 1024}')"
printf 'time ratio:        %.2f (updater / curl + cp; aim: at most 1.2)\n' "$(awk -v a="$upd_m" -v b="$base_m" 'BEGIN {print a / b}')"
