#!/usr/bin/env bash
# Fuzzes the space-group library's text readers (Hall symbols, symbol
# lookup, x,y,z operators) under ASan+UBSan for a given time.
# Usage: tests/sglib/run_fuzz.sh [seconds=60] [build folder=build-fuzz-sglib]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=${2:-build-fuzz-sglib}
mkdir -p "$out/corpus"
clang -g -O1 -std=c99 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. sglib/*.c tests/sglib/fuzz_sglib.c -lm -o "$out/fuzz_sglib"
# Seeds: the first byte selects flags and convention, the rest is text.
i=0
for t in " P 1" "-P 2ybc" " F 4d 2 3 -1d" " P 31 2 (0 0 4)" "-R 3 (-y+z,x+z,-x+y+z)" \
         " P 4 (1/2*x+1/2*y,-1/2*x+1/2*y,z)" "P2(1)/c" "Fd-3m:o2" "R-3r" "C2h^5" "227" \
         "hall: -P 2ybc" "x,y,-x+z)" "-y,x-y,z+1/3"; do
  printf '\001%s' "$t" > "$out/corpus/seed$i"
  printf '\006%s' "$t" > "$out/corpus/seed${i}b"
  i=$((i + 1))
done
"$out/fuzz_sglib" -artifact_prefix="$out/" -max_total_time="$seconds" -max_len=200 -print_final_stats=1 "$out/corpus"
