# Sourced by the updater's benchmarks, each called as SCRIPT [BUILD_DIR]: the build's driver, a work
# folder that goes when the script ends together with every process named in bench_pids (nginx_pid as
# well), and the measures.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/loopback-nginx.sh"
build=${1:-${KELVARO_BUILD_DIR:-$root/build}}
driver="$build/bench/update/update_bench_driver"
[ -x "$driver" ] || { echo "build first: $driver is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/update-bench.XXXXXX")
chmod 755 "$work"
nginx_pid=""
bench_pids=()
bench_cleanup() {
  local pid
  for pid in "${bench_pids[@]}" $nginx_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap bench_cleanup EXIT

# seconds and peak resident KiB of the command, from /usr/bin/time -v; its output in LOG.out and LOG.err
measure() {
  local log=$1; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$log" "$@" >"$log.out" 2>"$log.err"
  end=$(date +%s.%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
