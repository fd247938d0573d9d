#!/usr/bin/env bash
# One whole update run of a 1 GiB file from nginx on loopback beside curl downloading the same file and
# putting it on the disk as the updater does: `curl -o`, then fdatasync of the file (`sync -d FILE`) and
# fsync of its folder (`sync FOLDER`). Reports the ratio of their times and each one's peak memory, and the
# floor under the updater's: a window of one label with libcurl set up, fetching nothing.
# Usage: bench/update/big-file.sh [BUILD_DIR]   (BUILD_DIR holds bench/update/update_bench_driver)
set -euo pipefail
. "$(dirname "$0")/common.sh"
size_mib=${UPDATE_BENCH_MIB:-1024}
rounds=${UPDATE_BENCH_ROUNDS:-3}


mkdir -p "$work/www/projects/kelvaro/data" "$work/game/update" "$work/game/data" "$work/curl/data"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/projects/kelvaro/data/big.bin"
printf '2.0 data\\big.bin\r\n1.0\r\n' > "$work/www/projects/kelvaro/info.ver"
chmod -R a+rX "$work/www"

start_loopback_nginx "$work" projects/kelvaro/info.ver
url="http://127.0.0.1:$port/projects/kelvaro/data/big.bin"


: > "$work/base.times"; : > "$work/update.times"
peak_curl=0; peak_update=0
for round in $(seq "$rounds"); do
  rm -f "$work/curl/data/big.bin" "$work/game/data/big.bin"
  printf 'Please do not remove this line......\r\n1.0\r\n' > "$work/game/update/ver.txt"
  sync
  read -r curl_s curl_kib < <(measure "$work/curl.time" curl -sf --noproxy '*' -o "$work/curl/data/big.bin" "$url")
  read -r flush_s _ < <(measure "$work/flush.time" sh -c 'sync -d "$1" && sync "$2"' sh \
    "$work/curl/data/big.bin" "$work/curl/data")
  cmp "$work/www/projects/kelvaro/data/big.bin" "$work/curl/data/big.bin"
  sync
  read -r upd_s upd_kib < <(measure "$work/update.time" env -u http_proxy "$driver" "$work/game/update" "127.0.0.1:$port")
  grep -q "^Completed" "$work/update.time.out" || { cat "$work/update.time.out" "$work/update.time.err"; exit 1; }
  cmp "$work/www/projects/kelvaro/data/big.bin" "$work/game/data/big.bin"
  [ "$(sed -n 2p "$work/game/update/ver.txt" | tr -d '\r')" = 2.0 ]
  base_s=$(awk -v a="$curl_s" -v b="$flush_s" 'BEGIN {print a + b}')
  echo "$base_s" >> "$work/base.times"; echo "$upd_s" >> "$work/update.times"
  peak_curl=$(( curl_kib > peak_curl ? curl_kib : peak_curl ))
  peak_update=$(( upd_kib > peak_update ? upd_kib : peak_update ))
  printf 'round %d:           curl -o %.2f s + flush %.2f s = %.2f s; updater %.2f s\n' \
    "$round" "$curl_s" "$flush_s" "$base_s" "$upd_s"
done

read -r _ floor_kib < <(measure "$work/floor.time" "$build/bench/update/update_bench_floor")

base_m=$(median < "$work/base.times"); upd_m=$(median < "$work/update.times")
printf 'file:              %d MiB from nginx on loopback, %d rounds\n' "$size_mib" "$rounds"
printf 'curl -o + flush:   median %.2f s, peak memory %s MiB\n' "$base_m" "$(mib "$peak_curl")"
printf 'updater run:       median %.2f s, peak memory %s MiB (aim: at most 32)\n' "$upd_m" "$(mib "$peak_update")"
printf 'floor:             peak memory %s MiB (a window of one label with libcurl set up)\n' "$(mib "$floor_kib")"
printf 'time ratio:        %.2f (updater / curl -o + flush; aim: at most 1.0)\n' \
  "$(awk -v a="$upd_m" -v b="$base_m" 'BEGIN {print a / b}')"
