#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only what is missing), then
# configures and builds the release tree (build/release).
#   scripts/setup.sh [--packages-only | --build-only]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  python3 zlib1g-dev valgrind
  retroarch-dev libretro-gtk-1-dev
)

# QuillrockRU.exe: the cross compiler, and wine under a virtual display for its end-to-end test
# (installed without recommends: about 1.1 GB instead of several).
windows_packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 xvfb xdotool imagemagick
)
# RetroArch, for the test that plays the shared core in a real front end on the same virtual
# display (also without recommends).
frontend_packages=(retroarch)

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}
if [ "${1:-}" = "--build-only" ]; then
  packages=()
  windows_packages=()
  frontend_packages=()
fi
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_windows < <(missing_of "${windows_packages[@]}" "${frontend_packages[@]}")
if ((${#missing[@]} + ${#missing_windows[@]})); then
  echo "setup: installing ${missing[*]} ${missing_windows[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  if ((${#missing[@]})); then
    $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if ((${#missing_windows[@]})); then
    $sudo apt-get install -y -qq --no-install-recommends "${missing_windows[@]}" >/dev/null
  fi
fi

if [ "${1:-}" = "--packages-only" ]; then
  exit 0
fi

build="${KZV_BUILD_DIR:-$root/build/release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
