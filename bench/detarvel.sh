#!/usr/bin/env bash
# Benchmark of detarvel beside tarvel: a 4096 x 4096 photo (the 512 x 512 sample tiled 8 x 8),
# decomposed over 8 Haar levels, coded at 1 bit per coefficient and decoded back, the two runs
# taking turns. Prints the median wall time of each program and the largest peak resident
# memory of its runs, from /usr/bin/time -v, after checking that the decoder rebuilds exactly
# what the coder wrote. Everything it makes is removed at the end.
#
# With --paired, decodes instead the streams of the 8-level 9/7 pyramids of two photos resized
# to 4096 x 4096 and 4096 x 3072, coded by tarvel at 1 bit per coefficient, on one processor in
# rounds of three runs: opj_decompress (OpenJPEG) decoding what `opj_compress -I` made of the
# same picture at the same rate, then detarvel, then tarvel coding the stream again. Prints the
# medians of the wall and processor times of each program and of the ratios of detarvel to the
# run before and after it, and the largest peak memory. Needs ImageMagick's convert and
# opj_compress and opj_decompress (libopenjp2-tools).
# Usage: bench/detarvel.sh [--paired] <build directory>   (RUNS=n sets the number of runs, 5 by
# default, 9 with --paired)
set -euo pipefail
paired=false
if [ "${1:-}" = --paired ]; then
    paired=true
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin=$build/bin
runs=${RUNS:-5}
work=$(mktemp -d "$build/bench-detarvel.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
cd "$work"

if $paired; then
    runs=${RUNS:-9}
    source "$top/bench/lib/paired.sh"
    RequirePeers opj_compress opj_decompress
    echo "detarvel beside opj_decompress and tarvel, 1 bit per coefficient, $runs rounds on processor $pairedCpu"
    mkdir coder
    while read -r name photo size; do
        MakePhoto "$name" "$photo" "$size"
        opj_compress -I -r 8 -n 9 -i "$name.pgm" -o "$name.j2k" > /dev/null 2>&1
        (cd coder && "$bin/tarvel" "$lig" "$col" 8 "$count" < "../$name.f32" > coded.f32 2> report.txt)
        plane=$(sed -n '1s/^n=\([-0-9]*\) .*/\1/p' coder/report.txt)
        cp coder/fbin.dat stream.dat
        : > opj_decompress.runs
        : > detarvel.runs
        : > tarvel.runs
        for ((run = 0; run < runs; run++)); do
            Timed opj_decompress opj_decompress -i "$name.j2k" -o decoded.pgm > /dev/null 2>&1
            Timed detarvel "$bin/detarvel" "$lig" "$col" 8 "$plane" < stream.dat > decoded.f32 2> decoded.txt
            (cd coder && Timed ../tarvel "$bin/tarvel" "$lig" "$col" 8 "$count" < "../$name.f32" > coded.f32 2> report.txt)
        done
        cmp -s coder/coded.f32 decoded.f32 || { echo "detarvel did not rebuild what tarvel wrote" >&2; exit 1; }
        cmp -s coder/report.txt decoded.txt || { echo "detarvel's report differs from tarvel's" >&2; exit 1; }
        echo "$size ($name, 8 levels, $count bits; OpenJPEG's stream: $(stat -c %s "$name.j2k") bytes)"
        ReportHeader
        ReportLine opj_decompress "$count"
        ReportLine detarvel "$count"
        ReportLine tarvel "$count"
        RatioLine detarvel opj_decompress
        RatioLine detarvel tarvel
        rm -f "$name".* stream.dat decoded.* coder/*
    done <<< "$pairedPhotos"
    exit 0
fi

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
