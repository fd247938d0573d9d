#!/usr/bin/env bash
# A 256 MiB download cut at 192 MiB: the updater is killed (SIGKILL) once its staged copy of the file
# reaches 192 MiB, then run again; the bytes the second run moved come from nginx's access log (body
# bytes sent for each of its requests). nginx slows the file down near the cut so the kill lands on it.
# Usage: bench/update/resume.sh [BUILD_DIR]   (BUILD_DIR holds bench/update/update_bench_driver)
set -euo pipefail
. "$(dirname "$0")/common.sh"
size_mib=${UPDATE_BENCH_MIB:-256}
cut_mib=${UPDATE_BENCH_CUT_MIB:-192}
slow_mib=$(( cut_mib > 32 ? cut_mib - 32 : 0 ))


app="$work/game/update"
mkdir -p "$work/www/projects/kelvaro/data" "$app" "$work/game/data"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/projects/kelvaro/data/big.bin"
printf '2.0 data\\big.bin\r\n1.0\r\n' > "$work/www/projects/kelvaro/info.ver"
chmod -R a+rX "$work/www"
printf 'Please do not remove this line......\r\n1.0\r\n' > "$app/ver.txt"

start_loopback_nginx "$work" projects/kelvaro/info.ver \
  "location = /projects/kelvaro/data/big.bin { limit_rate_after ${slow_mib}m; limit_rate 16m; }"

log_lines() { wc -l < "$work/access.log"; }
# Access log lines for big.bin after line $1.
big_requests() { tail -n +"$(($1 + 1))" "$work/access.log" | grep -c '"GET /projects/kelvaro/data/big.bin ' || true; }
wait_for_big_request() {
  for _ in $(seq 200); do [ "$(big_requests "$1")" -ge 1 ] && return 0; sleep 0.05; done
  echo "nginx never logged the request for big.bin" >&2; return 1
}
staged_bytes() {
  { find "$app/.staging" -type f -name 'big.bin*' -printf '%s\n' 2>/dev/null || true; } | sort -n | tail -1
}
mib() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1048576}'; }

# The first run, killed at the cut.
first=$(log_lines)
env -u http_proxy "$driver" "$app" "127.0.0.1:$port" > "$work/first.out" 2> "$work/first.err" &
driver_pid=$!
bench_pids+=("$driver_pid")
cut_bytes=$((cut_mib * 1024 * 1024))
staged=0
while kill -0 "$driver_pid" 2>/dev/null; do
  staged=$(staged_bytes); staged=${staged:-0}
  [ "$staged" -ge "$cut_bytes" ] && break
  sleep 0.01
done
if ! kill -KILL "$driver_pid" 2>/dev/null; then
  echo "the first run ended before the cut:" >&2; cat "$work/first.out" "$work/first.err" >&2; exit 1
fi
wait "$driver_pid" 2>/dev/null || true
[ "$(sed -n 2p "$app/ver.txt" | tr -d '\r')" = 1.0 ] || { echo "the cut run rewrote ver.txt" >&2; exit 1; }
wait_for_big_request "$first"
kept=$(staged_bytes); kept=${kept:-0}

# The second run, to the end.
second=$(log_lines)
start=$(date +%s.%N)
env -u http_proxy "$driver" "$app" "127.0.0.1:$port" > "$work/second.out" 2> "$work/second.err"
end=$(date +%s.%N)
grep -q "^Completed" "$work/second.out" || { cat "$work/second.out" "$work/second.err" >&2; exit 1; }
cmp "$work/www/projects/kelvaro/data/big.bin" "$work/game/data/big.bin"
[ "$(sed -n 2p "$app/ver.txt" | tr -d '\r')" = 2.0 ] || { echo "the second run did not rewrite ver.txt" >&2; exit 1; }
wait_for_big_request "$second"

# Fields: connection, request number, scheme, "request", status, body bytes, "Range", "If-Range", protocol.
sent() { sed -n "$(($1 + 1)),$2p" "$work/access.log" | awk -F'\t' '{s += $6} END {print s + 0}'; }
first_sent=$(sent "$first" "$second")
second_sent=$(sent "$second" "$(log_lines)")
printf 'file:              %d MiB from nginx on loopback, the first run killed at %d MiB staged\n' "$size_mib" "$cut_mib"
printf 'first run:         %s MiB staged at the kill, %s MiB left staged, nginx sent %s MiB\n' \
  "$(mib "$staged")" "$(mib "$kept")" "$(mib "$first_sent")"
printf 'second run:        %.2f s, completed, file identical, ver.txt rewritten\n' \
  "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')"
sed -n "$((second + 1)),\$p" "$work/access.log" | awk -F'\t' '{
  range = $7 == "\"-\"" ? "no Range" : "Range " $7
  printf "  request:         %s %s, %.1f MiB sent, %s\n", $4, $5, $6 / 1048576, range }'
printf 'second run moved:  %s MiB (aim: at most 70)\n' "$(mib "$second_sent")"
