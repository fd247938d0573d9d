#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each for SECONDS (default 60).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# KELVARO_PROGRAMS (a CMake list such as "update;Tympanel") limits the build to those programs' targets.
# Everything it makes lies in build-fuzz/ (KELVARO_FUZZ_BUILD_DIR to move it): the build, each target's
# work corpus (fuzz-corpus/<target>/, where new entries go; the committed seeds in fuzz/corpus/<target>/
# are only read), the logs (fuzz-logs/) and the reproducers (fuzz-artifacts/<run>/<target>/).
# Exit status: 0 when every target ran clean; 1 on a crash, leak, time-out or running out of memory, with
# the reproducer's path printed; 2 when the build fails or the arguments are wrong.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))
wanted=("$@")

logs=$build/fuzz-logs
mkdir -p "$logs"
echo "fuzz: building in $build (log: $logs/build.log)"
if ! { cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKELVARO_FUZZ=ON \
  -DKELVARO_BUILD_TESTS=OFF \
  -DKELVARO_PROGRAMS="${KELVARO_PROGRAMS:-KelvaroSetup;update;Tympanel}" && cmake --build "$build" --target fuzz_all -j "$(nproc)"; } \
  >"$logs/build.log" 2>&1; then
  tail -n 40 "$logs/build.log"
  echo "fuzz: the build failed"
  exit 2
fi

targets=()
declare -A executable
while read -r name path; do
  targets+=("$name")
  executable[$name]=$path
done <"$build/fuzz/targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: the build has no targets (KELVARO_PROGRAMS leaves out every program?)" >&2
  exit 2
fi
if [ ${#wanted[@]} -gt 0 ]; then
  for name in "${wanted[@]}"; do
    if [ -z "${executable[$name]:-}" ]; then
      echo "fuzz: no target $name (there are: ${targets[*]})" >&2
      exit 2
    fi
  done
  targets=("${wanted[@]}")
fi

# The targets' scratch files and fixtures, in memory where it can be; gone when the script ends, also
# after a crash that left a target no time to clean up.
scratch=$(mktemp -d /dev/shm/kelvaro-fuzz.XXXXXX 2>/dev/null || mktemp -d "$build/fuzz-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run=$(date +%Y%m%d-%H%M%S)
status=0
summary=()
for name in "${targets[@]}"; do
  work=$build/fuzz-corpus/$name
  seeds=$root/fuzz/corpus/$name
  artifacts=$build/fuzz-artifacts/$run/$name
  log=$logs/$name.log
  mkdir -p "$work" "$artifacts"
  corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/$name.dict" ] && options+=(-dict="$root/fuzz/$name.dict")
  before=$(find "$work" -type f | wc -l)
  echo "fuzz: $name for ${seconds}s (log: $log)"
  # The outer limit catches a run that libFuzzer's own clock cannot end.
  TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1 \
    timeout -k 10 $((seconds + 120)) "${executable[$name]}" "${options[@]}" "${corpora[@]}" >"$log" 2>&1
  rc=$?
  after=$(find "$work" -type f | wc -l)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  found=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | sort)
  if [ "$rc" -eq 0 ] && [ -z "$found" ]; then
    result="clean"
  else
    status=1
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
      result="FAILED: killed after $((seconds + 120))s"
    elif [ -n "$found" ]; then
      result="FAILED: $(basename "$(echo "$found" | head -n 1)" | cut -d- -f1)"
    else
      result="FAILED: exit status $rc"
    fi
    # What the target or a sanitizer said just before the end, and the sanitizer's summary.
    grep -m 1 -B 3 -E '^==[0-9]+== ?ERROR|runtime error:' "$log" | grep -v '^--$'
    grep -m 1 '^SUMMARY:' "$log"
    while read -r reproducer; do
      [ -n "$reproducer" ] && echo "fuzz: $name reproducer: $reproducer (replay: ${executable[$name]} $reproducer)"
    done <<<"$found"
  fi
  summary+=("$(printf '%-18s %12s execs  cov %-6s %4s new corpus entries  %s' "$name" "${execs:-?}" \
    "${cov:-?}" $((after - before)) "$result")")
done

echo "fuzz: results of ${seconds}s per target"
printf '  %s\n' "${summary[@]}"
exit $status
