# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/fuzz.sh: configures the two clang trees when missing.
#   build/sanitize  ASan+UBSan: the libFuzzer targets and the whole test suite, each test program
#                   in 8 processes (gtest shards) rather than one a test
#   build/tsan      ThreadSanitizer: the picture filters and their tests only
configure_sanitize_tree() {
  local root="$1" build="$1/build/sanitize"
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKZV_FUZZ=ON -DKZV_SANITIZE=ON -DKZV_BENCH=OFF -DKZV_TEST_SHARDS=8 >/dev/null
  fi
}

configure_tsan_tree() {
  local root="$1" build="$1/build/tsan"
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKZV_TSAN=ON -DKZV_BENCH=OFF >/dev/null
  fi
}
