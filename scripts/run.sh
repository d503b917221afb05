#!/usr/bin/env bash
# Builds what is missing and runs the program on a cartridge image.
#   scripts/run.sh IMAGE                 header facts, then 300 frames drawn to build/run/NAME.png
#   scripts/run.sh IMAGE [kzvrun options]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: scripts/run.sh IMAGE [options]" >&2
  exit 2
fi
"$root/scripts/setup.sh" >/dev/null
image="$1"
shift
if [ $# -eq 0 ]; then
  mkdir -p "$root/build/run"
  name="$(basename -- "$image")"
  picture="$root/build/run/${name%.*}.png"
  set -- --info --frames 300 --png "$picture"
  echo "frame 300 goes to $picture"
fi
exec "$root/build/release/kzvrun" "$image" "$@"
