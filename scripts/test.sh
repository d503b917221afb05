#!/usr/bin/env bash
# Runs every test: the release build, bounded fuzzing, then the whole suite under ASan+UBSan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh"

echo "== tests (release)"
ctest --test-dir "$root/build/release" -j "$jobs" --output-on-failure

echo "== fuzzing"
"$root/scripts/fuzz.sh" "${KZV_FUZZ_SECONDS:-15}"

echo "== tests (ASan+UBSan)"
asan="$root/build/asan"
if [ ! -f "$asan/build.ninja" ]; then
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZV_SANITIZE=ON \
    -DKZV_BENCH=OFF >/dev/null
fi
cmake --build "$asan" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$asan" -j "$jobs" --output-on-failure
