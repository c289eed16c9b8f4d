#!/usr/bin/env bash
# Benchmark of the image companions against ImageMagick on a 4096 x 4096 colour photograph
# (the astronaut sample tiled 8 x 8): convertir from PNG to a plane set and back, next to
# ImageMagick's convert doing the same two conversions, and qualite on the photograph and its
# JPEG copy, next to ImageMagick's compare -metric PSNR on the same pair. Prints the median
# wall time of several runs of each and the ratio toolkit / ImageMagick.
# Usage: bench/images.sh <build directory>   (RUNS=n sets the number of runs, 5 by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin=$build/bin
runs=${RUNS:-5}
# ImageMagick itself, by its full path, so that no other program of the same name is timed.
convert=/usr/bin/convert
compare=/usr/bin/compare
for tool in "$convert" "$compare"; do
    if [ ! -x "$tool" ]; then
        echo "images: $tool is missing (Debian package imagemagick); benchmark skipped"
        exit 0
    fi
done
work=$(mktemp -d "$build/bench-images.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Median wall time in milliseconds of `runs` runs of the command; its output is discarded, and
# a status other than 0 or 1 (compare ends with 1 when the images differ) stops the benchmark.
measure() {
    local start end status
    : > times.txt
    for ((run = 0; run < runs; run++)); do
        start=$(date +%s%N)
        status=0
        "$@" > /dev/null 2>&1 || status=$?
        end=$(date +%s%N)
        if [ "$status" -gt 1 ]; then
            echo "images: $* ended with status $status" >&2
            exit 1
        fi
        echo $(((end - start) / 1000000)) >> times.txt
    done
    median < times.txt
}

"$convert" -size 4096x4096 "tile:$top/samples/astronaut.png" -depth 8 photo.png
"$bin/convertir" photo.png photo.jpg 2> /dev/null
"$bin/convertir" photo.jpg result.png 2> /dev/null

row() {
    local what=$1 ours=$2 theirs=$3
    printf "%-34s %12s %14s %8s\n" "$what" "$ours" "$theirs" \
        "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
}

printf "4096 x 4096 colour photograph, median of %d runs\n" "$runs"
printf "%-34s %12s %14s %8s\n" "job" "toolkit (ms)" "ImageMagick (ms)" "ratio"
row "PNG to plane set" \
    "$(measure "$bin/convertir" photo.png plans:ours)" \
    "$(measure "$convert" photo.png -channel RGB -separate -depth 8 gray:theirs-%d.ima)"
row "plane set to PNG" \
    "$(measure "$bin/convertir" -c 4096 plans:ours back.png)" \
    "$(measure "$convert" -size 4096x4096 -depth 8 gray:theirs-0.ima gray:theirs-1.ima \
        gray:theirs-2.ima -combine back-theirs.png)"
row "qualite / compare -metric PSNR" \
    "$(measure "$bin/qualite" photo.png result.png)" \
    "$(measure "$compare" -metric PSNR photo.png result.png null:)"
