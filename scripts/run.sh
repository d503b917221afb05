#!/usr/bin/env bash
# Builds what is missing and runs the program on a cartridge image.
#   scripts/run.sh IMAGE                 with a display: plays IMAGE in QuillrockRU.exe under wine;
#                                        without one: header facts, then 300 frames drawn to
#                                        build/run/NAME.png by the headless runner
#   scripts/run.sh IMAGE [kzvrun options]  the headless runner with those options
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: scripts/run.sh IMAGE [options]" >&2
  exit 2
fi
"$root/scripts/setup.sh" >/dev/null
image="$1"
shift
build="${KZV_BUILD_DIR:-$root/build/release}"
windows="$build/windows"

wine_binary() {
  command -v wine 2>/dev/null || command -v wine64 2>/dev/null ||
    { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true
}

# Why the game cannot be played in a window here (empty when it can).
why_headless() {
  if [ $# -gt 0 ]; then echo "runner options given"; return; fi
  if [ -z "${DISPLAY:-}" ]; then echo "no display (DISPLAY is not set)"; return; fi
  if [ -z "$(wine_binary)" ]; then echo "wine is not installed"; return; fi
  if [ ! -f "$windows/build.ninja" ]; then echo "the Windows program is not built (no mingw-w64?)"; return; fi
}

headless() {
  if [ $# -eq 0 ]; then
    mkdir -p "$root/build/run"
    name="$(basename -- "$image")"
    picture="$root/build/run/${name%.*}.png"
    set -- --info --frames 300 --png "$picture"
    echo "frame 300 goes to $picture"
  fi
  exec "$build/kzvrun" "$image" "$@"
}

reason="$(why_headless "$@")"
if [ -n "$reason" ]; then
  echo "run: $reason: running the headless runner"
  headless "$@"
fi

patch="$(sed -n 's/^QR_TRANSLATION_PATCH:FILEPATH=//p' "$build/CMakeCache.txt")"
if [ -n "$patch" ]; then
  exe="$windows/host/QuillrockRU.exe"
  crc="$(sed -n 's/^QR_EXPECTED_CRC:STRING=//p' "$build/CMakeCache.txt")"
  echo "run: QuillrockRU.exe with the translation patch $patch (expects CRC-32 $crc)"
else
  crc="$(python3 "$root/tests/windows/make_e2e_data.py" crc "$image")"
  cmake -S "$root" -B "$windows" -DQR_RUN_IMAGE_CRC="$crc" >/dev/null
  cmake --build "$windows" -j3 --target QuillrockRU-run >/dev/null
  exe="$windows/host/QuillrockRU-run.exe"
  echo "run: no translation patch configured (QR_TRANSLATION_PATCH): playing the image with an empty" \
       "patch, expecting its own CRC-32 $crc"
fi

# The image goes beside the executable in a scratch folder, where the program looks for it.
scratch="$root/build/run/play"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$exe" "$scratch/QuillrockRU.exe"
cp "$image" "$scratch/$(basename -- "$image" | sed 's/\.[^.]*$//').sfc"
cd "$scratch"
WINEDEBUG="${WINEDEBUG:--all}" exec "$(wine_binary)" "$scratch/QuillrockRU.exe"
