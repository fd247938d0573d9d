#!/usr/bin/env bash
# A signed update of a 1 GiB pack installed in its older release, whose new release inserts 4 MiB at the
# front and rewrites 64 scattered pieces of 16 KiB: the run with the patch that scripts/make-patches.sh
# makes beside the same run without it, in turn in each round, from the click to the new ver.txt. nginx
# serves at 100 Mbit/s (limit_rate 12500k), then on loopback without a rate. Reports the time ratios, the
# bytes nginx sent against what the patched run needs (the patch, info.ver, SHA256SUMS and its
# signature), and the updater's peak anonymous memory (RssAnon, sampled from /proc/PID/status).
# Usage: bench/update/patch.sh [BUILD_DIR]   (BUILD_DIR holds bench/update/update_bench_driver)
# UPDATE_BENCH_MIB (1024) sizes the pack, UPDATE_BENCH_ROUNDS (1) the rounds of each variant,
# UPDATE_BENCH_RATES ("12500k none") the rates.
set -euo pipefail
. "$(dirname "$0")/common.sh"
size_mib=${UPDATE_BENCH_MIB:-1024}
rounds=${UPDATE_BENCH_ROUNDS:-1}
rates=${UPDATE_BENCH_RATES:-12500k none}

site="$work/www/projects/kelvaro"
mkdir -p "$site/data" "$work/old/data" "$work/game/update" "$work/game/data" "$work/key" "$work/nopatch"
head -c "$((size_mib << 20))" /dev/urandom > "$work/old/data/big.pak"
{ head -c "$((4 << 20))" /dev/urandom; cat "$work/old/data/big.pak"; } > "$site/data/big.pak"
new_size=$(stat -c %s "$site/data/big.pak")
for piece in $(seq 0 63); do
  offset=$(( (4 << 20) + piece * ((size_mib << 20) / 64) + 4096 ))
  head -c 16384 /dev/urandom | dd of="$site/data/big.pak" bs=16384 seek="$offset" oflag=seek_bytes conv=notrunc status=none
done
printf '2.0 data\\big.pak\r\n1.0\r\n' > "$site/info.ver"
minisign -G -W -p "$work/key/update.pub" -s "$work/key/update.key" >/dev/null
key=$(sed -n 2p "$work/key/update.pub")
"$root/scripts/make-patches.sh" "$work/old" "$site"
patch=$(ls "$site"/data/big.pak.from-*.zst)
patch_size=$(stat -c %s "$patch")
"$root/scripts/sign-update.sh" "$site" "$work/key/update.key" >/dev/null
chmod -R a+rX "$work/www"

with_patch() { # with_patch yes|no: the site with its patch listed, or without it and its line
  if [ "$1" = yes ]; then
    [ -f "$patch" ] || mv "$work/nopatch/patch" "$patch"
  else
    [ -f "$patch" ] && mv "$patch" "$work/nopatch/patch"
  fi
  "$root/scripts/sign-update.sh" "$site" "$work/key/update.key" >/dev/null
  chmod -R a+rX "$work/www"
}

run() { # run NAME: one signed run from the old release; prints seconds, peak RssAnon KiB, bytes sent
  cp "$work/old/data/big.pak" "$work/game/data/big.pak"
  rm -f "$work/game/update/.signed-list"
  printf 'Please do not remove this line......\r\n1.0\r\n' > "$work/game/update/ver.txt"
  sync
  : > "$work/access.log"
  kill -USR1 "$nginx_pid"
  local start end pid peak=0 anon
  start=$(date +%s.%N)
  env -u http_proxy "$driver" "$work/game/update" "127.0.0.1:$port" "$key" >"$work/$1.out" 2>"$work/$1.err" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$anon" ] && [ "$anon" -gt "$peak" ] && peak=$anon
    sleep 0.02
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  grep -q "^Completed" "$work/$1.out" || { cat "$work/$1.out" "$work/$1.err" >&2; exit 1; }
  cmp "$site/data/big.pak" "$work/game/data/big.pak"
  sleep 0.2
  local sent
  sent=$(awk -F'\t' '{s += $6} END {print s + 0}' "$work/access.log")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $peak $sent"
}

for rate in $rates; do
  server_config=""
  [ "$rate" != none ] && server_config="location /projects/kelvaro/ { limit_rate $rate; }"
  [ -n "$nginx_pid" ] && { kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""; }
  start_loopback_nginx "$work" projects/kelvaro/info.ver "$server_config"
  : > "$work/plain.times"; : > "$work/patched.times"
  peak=0; sent_patched=0; sent_plain=0
  for round in $(seq "$rounds"); do
    with_patch no
    read -r plain_s plain_anon sent_plain < <(run plain)
    with_patch yes
    read -r patched_s patched_anon sent_patched < <(run patched)
    grep -q "^data\\\\big.pak: a .* patch instead of" "$work/patched.out" || { echo "the run took no patch" >&2; exit 1; }
    echo "$plain_s" >> "$work/plain.times"; echo "$patched_s" >> "$work/patched.times"
    peak=$(( patched_anon > peak ? patched_anon : peak ))
    printf 'round %d (%s):   without the patch %.2f s; with it %.2f s\n' "$round" "$rate" "$plain_s" "$patched_s"
  done
  needed=$(( patch_size + $(stat -c %s "$site/info.ver") + $(stat -c %s "$site/SHA256SUMS") \
    + $(stat -c %s "$site/SHA256SUMS.minisig") ))
  plain_m=$(median < "$work/plain.times"); patched_m=$(median < "$work/patched.times")
  aim=$([ "$rate" = none ] && echo 2.5 || echo 0.1)
  printf 'pack:              %d MiB, patch %d bytes, nginx %s, signed, %d rounds\n' "$size_mib" "$patch_size" \
    "$([ "$rate" = none ] && echo "on loopback without a rate" || echo "at limit_rate $rate")" "$rounds"
  printf 'without the patch: median %.2f s, %d bytes sent\n' "$plain_m" "$sent_plain"
  printf 'with the patch:    median %.2f s, %d bytes sent, %d needed (ratio %.3f, aim: at most 1.05)\n' \
    "$patched_m" "$sent_patched" "$needed" "$(awk -v a="$sent_patched" -v b="$needed" 'BEGIN {print a / b}')"
  printf 'time ratio:        %.3f (with the patch / without; aim: at most %s)\n' \
    "$(awk -v a="$patched_m" -v b="$plain_m" 'BEGIN {print a / b}')" "$aim"
  printf 'peak RssAnon:      %s MiB with the patch (aim: at most 64)\n' "$(mib "$peak")"
done
