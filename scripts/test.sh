#!/usr/bin/env bash
# Runs every test: the release build (gcc) with the Windows program, then the sanitizer tree
# (clang, ASan+UBSan): bounded fuzzing of every parser target, the picture filters under
# ThreadSanitizer, then the whole suite again under the sanitizers.
#
# The two clang trees build beside the release tree and while the release tests run, so no core
# stands idle behind the slowest test or the last link. The Windows end-to-end test times key
# holds and on-screen messages, so it runs after those builds, beside nothing but the fuzzers at
# the lowest priority.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
# shellcheck source=scripts/sanitizer_trees.sh
. "$root/scripts/sanitizer_trees.sh"
"$root/scripts/setup.sh" --packages-only

release="$root/build/release"
sanitize="$root/build/sanitize"
tsan="$root/build/tsan"
configure_sanitize_tree "$root"
configure_tsan_tree "$root"

build_log="$root/build/sanitizer-trees.log"
set -m # the builds get a process group of their own, stopped with the script
(cmake --build "$sanitize" -j "$jobs" && cmake --build "$tsan" -j "$jobs") </dev/null >"$build_log" 2>&1 &
builder=$!
set +m
stop_builder() { kill -- "-$builder" 2>/dev/null || true; }
trap stop_builder EXIT
# Each step's heading with the minutes and seconds since the start.
step() { printf '== %s [%d:%02d]\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

step "release build (the sanitizer trees build meanwhile)"
"$root/scripts/setup.sh" --build-only

step "tests (release; the sanitizer trees build meanwhile)"
ctest --test-dir "$release" -j "$jobs" --output-on-failure -E '^windows_e2e$'

step "building the sanitizer trees"
if ! wait "$builder"; then
  echo "test: the sanitizer trees did not build; see $build_log"
  grep -E 'error|FAILED' "$build_log" | tail -n 30
  exit 1
fi
trap - EXIT

step "fuzzing (ASan+UBSan) with the Windows end-to-end test beside it"
# Each fuzz target runs for a fixed time whatever CPU it gets, so at the lowest priority the
# fuzzers only give up executions while the end-to-end test, which times key holds and on-screen
# messages, has all the CPU it asks for.
fuzz_log="$root/build/fuzz.log"
set -m
nice -n 19 "$root/scripts/fuzz.sh" "${KZV_FUZZ_SECONDS:-15}" </dev/null >"$fuzz_log" 2>&1 &
fuzzer=$!
set +m
stop_fuzzer() { kill -- "-$fuzzer" 2>/dev/null || true; }
trap stop_fuzzer EXIT
e2e_status=0
ctest --test-dir "$release" --output-on-failure -R '^windows_e2e$' || e2e_status=$?
fuzz_status=0
wait "$fuzzer" || fuzz_status=$?
trap - EXIT
cat "$fuzz_log"
if ((e2e_status || fuzz_status)); then
  echo "test: the Windows end-to-end test or the fuzzing failed"
  exit 1
fi

step "picture filters (ThreadSanitizer)"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$tsan" -j "$jobs" --output-on-failure

step "tests (ASan+UBSan)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:handle_sigill=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$sanitize" -j "$jobs" --output-on-failure
step "done"
