#!/usr/bin/env bash
# Benchmark of ondelette: analysis (9/7, 8 levels) of a 4096 x 4096 grey PGM to a coefficient
# file and synthesis back to a PGM, side by side with opj_compress -I -r 8 -n 9 on the same
# PGM (Debian package libopenjp2-tools). Prints the median wall time of several runs, its ratio
# to opj_compress's, the median processor time (user + system, which other loads of a shared
# machine disturb less than the wall time), and the largest peak resident memory of the runs
# per pixel, from /usr/bin/time -v. The image is the sample photo tiled 8 x 8; the round trip is checked to be exact.
# Usage: bench/ondelette.sh <build directory>   (RUNS=n sets the number of runs, 5 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
bin=$build/bin
runs=${RUNS:-5}
command -v opj_compress > /dev/null || { echo "opj_compress is missing (libopenjp2-tools)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$here/../samples/camera.raw" big.pgm <<'PY'
import sys
camera = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as out:
    out.write(b"P5\n4096 4096\n255\n")
    for tile in range(8):
        for r in range(512):
            out.write(camera[r * 512:(r + 1) * 512] * 8)
PY
pixels=$((4096 * 4096))

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs "${@:2}" RUNS times, its output $1 removed before each run so that no run pays for
# truncating the last one's; prints the median wall time in microseconds, the median processor
# time in seconds and the largest peak in kB.
measure() {
    local output=$1
    shift
    : > times.txt
    : > cpu.txt
    : > peaks.txt
    for ((run = 0; run < runs; run++)); do
        local start end
        rm -f "$output"
        start=$(date +%s%N)
        /usr/bin/time -v -o usage.txt "$@"
        end=$(date +%s%N)
        echo $(((end - start) / 1000)) >> times.txt
        awk -F': ' '/Maximum resident set size/ { print $2 }' usage.txt >> peaks.txt
        awk -F': ' '/User time|System time/ { s += $2 } END { print s }' usage.txt >> cpu.txt
    done
    echo "$(median < times.txt) $(median < cpu.txt) $(sort -n peaks.txt | tail -n 1)"
}

opj() {
    opj_compress -i big.pgm -o big.j2k -I -r 8 -n 9 > /dev/null
}
analyse() {
    "$bin/ondelette" analyse -n 8 big.pgm > big.f32 2> /dev/null
}
synthese() {
    "$bin/ondelette" synthese -n 8 -c 4096 -l 4096 big.f32 back.pgm
}
export -f opj analyse synthese
export bin

read -r opjTime opjCpu opjPeak < <(measure big.j2k bash -c opj)
read -r analyseTime analyseCpu analysePeak < <(measure big.f32 bash -c analyse)
read -r syntheseTime syntheseCpu synthesePeak < <(measure back.pgm bash -c synthese)
cmp -s big.pgm back.pgm || { echo "the round trip is not exact" >&2; exit 1; }

printf '4096 x 4096 grey PGM, 9/7, 8 levels; medians of %d runs\n' "$runs"
printf '%-28s %8s %7s %8s %7s %14s\n' step seconds "x opj" "cpu s" "x opj" "peak bytes/px"
for row in "opj_compress -I -r 8 -n 9:$opjTime:$opjCpu:$opjPeak" \
    "ondelette analyse:$analyseTime:$analyseCpu:$analysePeak" \
    "ondelette synthese:$syntheseTime:$syntheseCpu:$synthesePeak"; do
    IFS=: read -r name us cpu kb <<< "$row"
    awk -v name="$name" -v us="$us" -v cpu="$cpu" -v kb="$kb" -v base="$opjTime" \
        -v baseCpu="$opjCpu" -v n="$pixels" \
        'BEGIN { printf "%-28s %8.3f %7.3f %8.2f %7.3f %14.2f\n", name, us / 1e6, us / base,
                 cpu, cpu / baseCpu, kb * 1024 / n }'
done
