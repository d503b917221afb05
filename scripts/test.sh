#!/usr/bin/env bash
# Runs every test: the release build (gcc), then the sanitizer tree (clang, ASan+UBSan): bounded
# fuzzing of every parser target, then the whole suite again under the sanitizers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh"

echo "== tests (release)"
ctest --test-dir "$root/build/release" -j "$jobs" --output-on-failure

echo "== fuzzing (ASan+UBSan)"
"$root/scripts/fuzz.sh" "${KZV_FUZZ_SECONDS:-15}"

echo "== picture filters (ThreadSanitizer)"
tsan="$root/build/tsan"
if [ ! -f "$tsan/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZV_TSAN=ON \
    -DKZV_BENCH=OFF >/dev/null
fi
cmake --build "$tsan" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$tsan" -j "$jobs" --output-on-failure

echo "== tests (ASan+UBSan)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$root/build/sanitize" -j "$jobs" --output-on-failure
