#!/usr/bin/env bash
# Host instructions per emulated frame, counted by valgrind's callgrind: for each ROM, the
# instructions of a run of LONG frames minus those of a run of SHORT frames, divided by the
# difference, so that start-up and loading do not count. The count is deterministic, so tables
# can be compared from change to change.
#
#   bench/instructions.sh [-b BUILD] [-j JOBS] [ROM ...]
#
# A ROM is a path relative to the test ROM folder, or "busy/NAME.sfc" for one of the busy
# cartridges that the build assembles from bench/busy_cart.py (BUILD/bench/busy).
#
# Environment: KZV_TESTROMS (test ROM folder), KZV_BENCH_LONG (200), KZV_BENCH_SHORT (100),
# KZV_BENCH_INTERPOLATION (the runner's --interpolation: none, its default, or gaussian as the
# console has it, linear, cubic, sinc).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
jobs=3
while getopts "b:j:" opt; do
  case $opt in
    b) build="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    *) echo "usage: $0 [-b BUILD] [-j JOBS] [ROM ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
roms_dir="${KZV_TESTROMS:-$root/../shared/testroms}"
long="${KZV_BENCH_LONG:-200}"
short="${KZV_BENCH_SHORT:-100}"
interpolation=()
if [ -n "${KZV_BENCH_INTERPOLATION:-}" ]; then interpolation=(--interpolation "$KZV_BENCH_INTERPOLATION"); fi
kzvrun="$build/kzvrun"

# The list: a still text screen, a sound program, an 8-bit-per-pixel tile map, mode 7 under HDMA,
# mode 7 rotating; then the busy cartridges, which never wait: mode 1 with colour math, sprites,
# HDMA and eight voices with echo, and its mode 7 and hi-res (mode 5) variants; then the scenes
# of paths those do not take: offset-per-tile in mode 2 (busy-opt), a mosaic layer (busy-mosaic),
# a backdrop faded under every colour-math mode (busy-fade).
default_roms=(
  CPUTest/CPU/ADC/CPUADC.sfc
  SPC700/Twinkle/Twinkle.sfc
  PPU/BGMAP/8x8/8BPP/64x64/8x8BGMap8BPP64x64.sfc
  PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc
  PPU/Mode7/RotZoom/RotZoom.sfc
  busy/busy.sfc
  busy/busy-mode7.sfc
  busy/busy-hires.sfc
  busy/busy-opt.sfc
  busy/busy-mosaic.sfc
  busy/busy-fade.sfc
  # busy's round once a frame, then a wait for the NMI: WAI, an idle loop, a poll of a long address
  busy/busy-wai.sfc
  busy/busy-idle.sfc
  busy/busy-poll.sfc
)
if (($# == 0)); then set -- "${default_roms[@]}"; fi

command -v valgrind >/dev/null || { echo "valgrind is missing (scripts/setup.sh installs it)" >&2; exit 2; }
[ -x "$kzvrun" ] || { echo "no runner at $kzvrun (build the release tree first)" >&2; exit 2; }
((long > short)) || { echo "KZV_BENCH_LONG must exceed KZV_BENCH_SHORT" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Instructions of one run: callgrind's "summary:" line (instructions executed, Ir).
count() { # rom frames out
  valgrind --tool=callgrind --callgrind-out-file="$3.cg" "$kzvrun" "$1" --frames "$2" "${interpolation[@]}" \
    >/dev/null 2>"$3.log" || { echo "run failed: $1 --frames $2 (see below)" >&2; cat "$3.log" >&2; return 1; }
  awk '/^summary:/ { print $2 }' "$3.cg" >"$3"
}

i=0
for rom in "$@"; do
  case $rom in
    busy/*) path="$build/bench/$rom" ;;
    *) path="$roms_dir/$rom" ;;
  esac
  [ -f "$path" ] || { echo "missing ROM: $path (the busy cartridges come with the build's busy_carts target)" >&2; exit 2; }
  for frames in "$long" "$short"; do
    count "$path" "$frames" "$work/$i.$frames" &
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  done
  i=$((i + 1))
done
wait || true

printf '%-48s %14s\n' "ROM" "instr/frame"
total=0
i=0
for rom in "$@"; do
  [ -s "$work/$i.$long" ] && [ -s "$work/$i.$short" ] || exit 1
  a=$(<"$work/$i.$long")
  b=$(<"$work/$i.$short")
  per=$(((a - b) / (long - short)))
  total=$((total + per))
  printf '%-48s %14d\n' "$rom" "$per"
  i=$((i + 1))
done
printf '%-48s %14d\n' "total" "$total"
