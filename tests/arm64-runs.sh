#!/usr/bin/env bash
# Whole runs of an arm64 navblend under qemu-user, each beside the same run
# of the x86-64 build: standard output, standard error, exit status and both
# result files must be byte for byte the same. The runs: the example
# journey (also compared with examples/expected), then random small journeys
# that reach the odd corners: one record or none, equal and backward times,
# NaN and infinities of either sign among the values.
#
#   tests/arm64-runs.sh ARM64_NAVBLEND X86_NAVBLEND [JOURNEYS]
#
# JOURNEYS: how many random journeys (default 300), run as many at a time
# as there are processors; QEMU names the emulator
# (default qemu-aarch64), QEMU_LD_PREFIX the arm64 libraries' root (default
# /usr/aarch64-linux-gnu).
set -euo pipefail

if [ "$#" -lt 2 ] || [ "$#" -gt 3 ]; then
  echo "usage: $0 ARM64_NAVBLEND X86_NAVBLEND [JOURNEYS]" >&2
  exit 2
fi
arm64=$(realpath "$1")
x86=$(realpath "$2")
journeys=${3:-300}
qemu=${QEMU:-qemu-aarch64}
export QEMU_LD_PREFIX=${QEMU_LD_PREFIX:-/usr/aarch64-linux-gnu}
examples=$(realpath "$(dirname "$0")/../examples")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each failure is a line of its own file, so that rows run side by side.
fail() {
  echo "FAIL $row: $*" | tee -a "$work/$row.failed"
}

# run_in DIR PROGRAM...: the dialogue of DIR; what the run shows lands beside DIR.
run_in() {
  local dir=$1 code=0
  shift
  (cd "$dir" && "$@" <dialogue.txt >"$dir.out" 2>"$dir.err") || code=$?
  echo "$code" >"$dir.status"
}

# compare ROW: the journey in $work/ROW.arm64 run by both programs.
compare() {
  row=$1
  local a=$work/$row.arm64 x=$work/$row.x86
  cp -a "$a" "$x"
  run_in "$a" "$qemu" "$arm64"
  run_in "$x" "$x86"
  local part
  for part in out err status; do
    cmp -s "$a.$part" "$x.$part" || fail "$part differs: $(diff "$a.$part" "$x.$part" | head -4 | tr '\n' ' ')"
  done
  diff -r "$a" "$x" >/dev/null || fail "the files left differ: $(diff -rq "$a" "$x" | head -3 | tr '\n' ' ')"
}

row=example
mkdir "$work/example.arm64"
cp "$examples/dialogue.txt" "$examples/oxts.txt" "$examples/egi.txt" "$work/example.arm64"
compare example
for f in navblend.coo navblend.dif; do
  cmp -s "$work/example.arm64/$f" "$examples/expected/$f" || fail "$f differs from the expected"
done
cmp -s "$work/example.arm64.out" "$examples/expected/console.txt" || fail "console differs from the expected"

# random_journey DIR SEED: a small journey, its values now and then NaN or
# infinite, its times now and then equal or going back.
random_journey() {
  awk -v seed="$2" -v dir="$1" '
    function value(x) {
      r = rand()
      if (r < 0.02) return "NaN"
      if (r < 0.04) return "-NaN"
      if (r < 0.05) return "Inf"
      if (r < 0.06) return "-Inf"
      return sprintf("%.6f", x)
    }
    function step() {
      r = rand()
      if (r < 0.05) return 0
      if (r < 0.07) return -0.0001
      return 0.0001 + 0.0002 * rand()
    }
    BEGIN {
      srand(seed)
      sizes[0] = 0; sizes[1] = 1; sizes[2] = 2; sizes[3] = 3; sizes[4] = 7; sizes[5] = 40
      n = sizes[int(rand() * 6)]
      m = sizes[int(rand() * 6)]
      t = 10 + rand()
      for (k = 0; k < n; k++) {
        t += step()
        printf " %s %s %s %s %s %s %s\n", value(t), value(52 + rand()), value(4 + rand()),
          value(40 + 10 * rand()), value(rand()), value(rand()), value(360 * rand() - 180) \
          > (dir "/oxts.txt")
      }
      t = 10 + rand() * 0.001
      for (k = 0; k < m; k++) {
        t += 4 * step()
        printf " %s %s %s %s %s %s %s %s\n", value(t), value(52 + rand()), value(4 + rand()),
          value(40 + 10 * rand()), value(rand()), value(rand()), value(360 * rand() - 180),
          value(rand()) > (dir "/egi.txt")
      }
      taus[0] = "10"; taus[1] = "0.5"; taus[2] = "0.001"
      printf "egi.txt\noxts.txt\n0 0 T %s\n", taus[int(rand() * 3)] > (dir "/dialogue.txt")
    }'
  touch "$1/oxts.txt" "$1/egi.txt"
}

# The random journeys as many at a time as there are processors.
random_row() {
  mkdir "$work/random$1.arm64"
  random_journey "$work/random$1.arm64" "$1"
  compare "random$1"
}
for seed in $(seq "$journeys"); do
  random_row "$seed" &
  if [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; then wait -n; fi
done
wait

failures=$(find "$work" -name "*.failed" -exec cat {} + | wc -l)
if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the example and $journeys random journeys alike on arm64 and x86-64"
