#!/usr/bin/env bash
# Builds the sanitizer tree (clang, ASan+UBSan, libFuzzer targets and the tests) and runs each
# fuzz target for a bounded time, as many at once as there are cores.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 20; longer runs by hand)
# A crash leaves its input in build/sanitize/artifacts/; keep it in tests/fuzz/regressions/NAME/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
build="$root/build/sanitize"
# shellcheck source=scripts/sanitizer_trees.sh
. "$root/scripts/sanitizer_trees.sh"
configure_sanitize_tree "$root"
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:handle_sigill=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
mkdir -p "$build/artifacts"

fuzz_one() {
  local bin="$1" name="${1##*/fuzz_}"
  local corpus="$build/corpus/$name" seeds="$root/tests/fuzz/regressions/$name"
  mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/artifacts/${name}-" -print_final_stats=0 "$corpus" \
       >"$build/$name.log" 2>&1; then
    echo "fuzz: $name ok (${seconds}s)"
  else
    echo "fuzz: $name FAILED (see $build/$name.log)"
    tail -n 40 "$build/$name.log"
    return 1
  fi
}

targets=()
for bin in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$bin" ] && targets+=("$bin")
done
status=0
running=0
for bin in "${targets[@]}"; do
  fuzz_one "$bin" &
  running=$((running + 1))
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
