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

echo "== tests (ASan+UBSan)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$root/build/sanitize" -j "$jobs" --output-on-failure
