#!/usr/bin/env bash
# Installs what the project needs, builds it twice (with AddressSanitizer and UndefinedBehaviorSanitizer,
# then plain) and runs every test through CTest, after a short pass of every fuzz target (20 s each).
# KELVARO_TEST_SANITIZE=0 skips the sanitizer pass, KELVARO_TEST_FUZZ=0 the fuzz pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)
"$root/scripts/check-sources.sh"

if [ "${KELVARO_TEST_FUZZ:-1}" != 0 ]; then
  "$root/scripts/fuzz.sh" 20
fi

if [ "${KELVARO_TEST_SANITIZE:-1}" != 0 ]; then
  cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKELVARO_SANITIZE=ON -DupdatePublicKey=
  cmake --build "$root/build-sanitize" -j "$jobs"
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"
fi

# The demo builds its updater with a key of its own; the tests' built updater has none.
cmake -S "$root" -B "$root/build" -DupdatePublicKey=
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
