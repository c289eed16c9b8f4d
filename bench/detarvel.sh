#!/usr/bin/env bash
# Benchmark of detarvel beside tarvel: a 4096 x 4096 photo (the 512 x 512 sample tiled 8 x 8),
# decomposed over 8 Haar levels, coded at 1 bit per coefficient and decoded back, the two runs
# taking turns. Prints the median wall time of each program and the largest peak resident
# memory of its runs, from /usr/bin/time -v, after checking that the decoder rebuilds exactly
# what the coder wrote. Everything it makes is removed at the end.
# Usage: bench/detarvel.sh <build directory>   (RUNS=n sets the number of runs, 5 by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin=$build/bin
runs=${RUNS:-5}
work=$(mktemp -d "$build/bench-detarvel.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times one run of the program "$@" (standard input from $input, standard output to $output)
# into the program's times and peaks files.
measure() {
    local name=$1 start end
    shift
    start=$(date +%s%N)
    /usr/bin/time -v -o usage.txt "$@" < "$input" > "$output" 2> "$name.err"
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >> "$name.times"
    awk -F': ' '/Maximum resident set size/ { print $2 }' usage.txt >> "$name.peaks"
}

python3 - "$top/samples/camera.raw" photo.raw <<'PY'
import sys
rows = open(sys.argv[1], "rb").read()
rows = [rows[i * 512:(i + 1) * 512] * 8 for i in range(512)]
open(sys.argv[2], "wb").write(b"".join(rows) * 8)
PY
"$bin/ondelette" analyse -f haar -n 8 -c 4096 gris:photo.raw > photo.f32 2> /dev/null
rm photo.raw
bits=$((4096 * 4096))

for ((run = 0; run < runs; run++)); do
    input=photo.f32 output=coded.f32 measure tarvel "$bin/tarvel" 16 16 8 "$bits"
    plane=$(sed -n '1s/^n=\([-0-9]*\) .*/\1/p' tarvel.err)
    input=fbin.dat output=decoded.f32 measure detarvel "$bin/detarvel" 16 16 8 "$plane"
done
cmp -s coded.f32 decoded.f32 || { echo "detarvel did not rebuild what tarvel wrote" >&2; exit 1; }
cmp -s tarvel.err detarvel.err || { echo "detarvel's report differs from tarvel's" >&2; exit 1; }

echo "4096 x 4096, 8 levels, $bits bits (1 per coefficient), median of $runs runs"
printf '%-9s %8s %14s\n' program seconds "peak RSS MiB"
for program in tarvel detarvel; do
    micro=$(median < "$program.times")
    peak=$(sort -n "$program.peaks" | tail -n 1)
    awk -v p="$program" -v us="$micro" -v kb="$peak" \
        'BEGIN { printf "%-9s %8.3f %14.1f\n", p, us / 1e6, kb / 1024 }'
done
