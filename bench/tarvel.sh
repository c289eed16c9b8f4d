#!/usr/bin/env bash
# Benchmark of tarvel: codes synthetic coefficient images shaped like a wavelet decomposition
# (lowest band 16 x 16, magnitudes halving from level to level, random signs) of 512 x 512,
# 2048 x 2048 and 4096 x 4096 at 0.25, 1 and 4 bits per coefficient, end to end (read, code,
# write the stream and the reconstruction to files). Prints the median wall time of several
# runs, the time per coefficient with and without the cost of starting a process, and the
# largest peak resident memory of the runs, from /usr/bin/time -v.
#
# With --paired, codes instead the 8-level 9/7 pyramids of two photos resized to 4096 x 4096
# and 4096 x 3072 at 1 bit per coefficient, each run of tarvel right after one of
# `opj_compress -I` (OpenJPEG, irreversible 9/7, 8 levels) coding the same picture at the same
# rate, both on one processor, as a user runs them beside other work. Prints the medians of the
# wall and processor times of each program and of the ratios of the pairs, and the largest peak
# memory. Needs ImageMagick's convert and opj_compress (libopenjp2-tools).
# Usage: bench/tarvel.sh [--paired] <build directory>   (RUNS=n sets the number of runs, 5 by
# default, 9 with --paired)
# Everything it makes goes in a fresh folder under <build directory>/bench, removed on exit.
set -euo pipefail
paired=false
if [ "${1:-}" = --paired ]; then
    paired=true
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
bin=$build/bin
runs=${RUNS:-5}
mkdir -p "$build/bench"
work=$(mktemp -d "$build/bench/tarvel.XXXXXX")
# The inputs are large: whatever way the run ends, they go, and bench/ too once it is empty.
trap 'rm -rf "$work"; rmdir "$build/bench" 2> /dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
cd "$work"

if $paired; then
    runs=${RUNS:-9}
    source "$top/bench/lib/paired.sh"
    RequirePeers opj_compress
    echo "tarvel beside opj_compress -I, 1 bit per coefficient, $runs pairs on processor $pairedCpu"
    while read -r name photo size; do
        MakePhoto "$name" "$photo" "$size"
        : > opj_compress.runs
        : > tarvel.runs
        for ((run = 0; run < runs; run++)); do
            Timed opj_compress opj_compress -I -r 8 -n 9 -i "$name.pgm" -o "$name.j2k" > /dev/null 2>&1
            Timed tarvel "$bin/tarvel" "$lig" "$col" 8 "$count" < "$name.f32" > "$name.rec" 2> report.txt
        done
        grep -q "nombre de bits : $count" report.txt || { echo "tarvel did not reach $count bits" >&2; exit 1; }
        echo "$size ($name, 8 levels, $count bits; OpenJPEG's stream: $(stat -c %s "$name.j2k") bytes)"
        ReportHeader
        ReportLine opj_compress "$count"
        ReportLine tarvel "$count"
        RatioLine tarvel opj_compress
        rm -f "$name".*
    done <<< "$pairedPhotos"
    exit 0
fi

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times one run of tarvel "$@" (standard input from $input) into times.txt and peaks.txt.
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o usage.txt "$bin/tarvel" "$@" < "$input" > reconstruction.f32 2> report.txt
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >> times.txt
    awk -F': ' '/Maximum resident set size/ { print $2 }' usage.txt >> peaks.txt
}

# The cost of starting a process at all, measured the same way on a 4 x 4 image: the net
# column takes it off, so that small images are not charged with it.
input=/dev/null
: > times.txt
: > peaks.txt
for ((run = 0; run < runs; run++)); do
    measure 2 2 1 8
done
startup=$(median < times.txt)
printf 'startup (4 x 4 image, 8 bits): %.3f s, median of %d runs\n' "$(awk -v us="$startup" 'BEGIN { print us / 1e6 }')" "$runs"

printf '%-11s %5s %9s %8s %8s %12s %11s\n' size rate bits seconds ns/coef "net ns/coef" bytes/coef
for shape in "512 5" "2048 7" "4096 8"; do
    set -- $shape
    size=$1
    levels=$2
    coefficients=$((size * size))
    input=synthetic_$size.f32
    [ -s "$input" ] || "$bin/ondelette" synthetique -n "$levels" -c "$size" -l "$size" -g 1 > "$input" 2> /dev/null
    for rate in 0.25 1 4; do
        bits=$(awk -v r="$rate" -v n="$coefficients" 'BEGIN { printf "%d", r * n }')
        : > times.txt
        : > peaks.txt
        for ((run = 0; run < runs; run++)); do
            measure 16 16 "$levels" "$bits"
        done
        grep -q "nombre de bits : $bits" report.txt || { echo "tarvel did not reach $bits bits" >&2; exit 1; }
        micro=$(median < times.txt)
        peak=$(sort -n peaks.txt | tail -n 1)
        awk -v s="${size}x$size" -v r="$rate" -v b="$bits" -v us="$micro" -v kb="$peak" \
            -v n="$coefficients" -v base="$startup" \
            'BEGIN { printf "%-11s %5s %9d %8.3f %8.1f %12.1f %11.1f\n", s, r, b, us / 1e6,
                     us * 1000 / n, (us - base) * 1000 / n, kb * 1024 / n }'
    done
done
