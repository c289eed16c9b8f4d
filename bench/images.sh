#!/usr/bin/env bash
# Benchmark of the image companions against ImageMagick on a 4096 x 4096 colour photograph
# (the astronaut sample tiled 8 x 8): convertir from PNG to a plane set and back, next to
# ImageMagick's convert doing the same two conversions, and qualite on the photograph and its
# JPEG copy, next to ImageMagick's compare -metric PSNR on the same pair. Prints the median
# wall time of several runs of each and the median processor time (user and system, which
# leaves out the time other processes of a busy machine take), each with its ratio
# toolkit / ImageMagick.
# Usage: bench/images.sh <build directory>   (RUNS=n sets the number of runs, 5 by default)
# Everything it makes goes in a fresh folder under <build directory>/bench, removed on exit.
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
mkdir -p "$build/bench"
work=$(mktemp -d "$build/bench/images.XXXXXX")
# The images are large: whatever way the run ends, they go, and bench/ too once it is empty.
trap 'rm -rf "$work"; rmdir "$build/bench" 2> /dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
cd "$work"

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs the command `runs` times and prints its median wall time and its median processor time
# (user and system), in milliseconds. Its output is discarded; a status other than 0 or 1
# (compare ends with 1 when the images differ) stops the benchmark.
measure() {
    local run status
    : > wall.txt
    : > processor.txt
    for ((run = 0; run < runs; run++)); do
        status=0
        /usr/bin/time -f "%e %U %S" -o usage.txt "$@" > /dev/null 2>&1 || status=$?
        if [ "$status" -gt 1 ]; then
            echo "images: $* ended with status $status" >&2
            exit 1
        fi
        tail -n 1 usage.txt | awk '{ print $1 * 1000 }' >> wall.txt
        tail -n 1 usage.txt | awk '{ print ($2 + $3) * 1000 }' >> processor.txt
    done
    echo "$(median < wall.txt) $(median < processor.txt)"
}

# One line of the table from the two "wall processor" pairs that measure printed.
row() {
    local what=$1 ourWall ourProcessor theirWall theirProcessor
    read -r ourWall ourProcessor <<< "$2"
    read -r theirWall theirProcessor <<< "$3"
    printf "%-30s %8s %8s %6s %10s %10s %6s\n" "$what" "$ourWall" "$theirWall" \
        "$(awk -v a="$ourWall" -v b="$theirWall" 'BEGIN { printf "%.2f", a / b }')" \
        "$ourProcessor" "$theirProcessor" \
        "$(awk -v a="$ourProcessor" -v b="$theirProcessor" 'BEGIN { printf "%.2f", a / b }')"
}

"$convert" -size 4096x4096 "tile:$top/samples/astronaut.png" -depth 8 photo.png
"$bin/convertir" photo.png photo.jpg 2> /dev/null
"$bin/convertir" photo.jpg result.png 2> /dev/null

printf "4096 x 4096 colour photograph, median of %d runs, in milliseconds\n" "$runs"
printf "%-30s %8s %8s %6s %10s %10s %6s\n" "" "wall" "" "" "processor" "" ""
printf "%-30s %8s %8s %6s %10s %10s %6s\n" "job" "toolkit" "IM" "ratio" "toolkit" "IM" "ratio"
row "convertir PNG to plane set" \
    "$(measure "$bin/convertir" photo.png plans:ours)" \
    "$(measure "$convert" photo.png -channel RGB -separate -depth 8 gray:theirs-%d.ima)"
row "convertir plane set to PNG" \
    "$(measure "$bin/convertir" -c 4096 plans:ours back.png)" \
    "$(measure "$convert" -size 4096x4096 -depth 8 gray:theirs-0.ima gray:theirs-1.ima \
        gray:theirs-2.ima -combine back-theirs.png)"
row "qualite / compare -metric PSNR" \
    "$(measure "$bin/qualite" photo.png result.png)" \
    "$(measure "$compare" -metric PSNR photo.png result.png null:)"

# The conversions did the same work: the same planes, the same pixels back.
for plane in 0:r 1:v 2:b; do
    if ! cmp -s "theirs-${plane%%:*}.ima" "ours${plane##*:}.ima"; then
        echo "images: plane ${plane##*:} differs from ImageMagick's"
    fi
done
"$bin/convertir" back.png ours.ppm 2> /dev/null
"$convert" back-theirs.png -depth 8 theirs.ppm
if ! cmp -s <(tail -c 50331648 ours.ppm) <(tail -c 50331648 theirs.ppm); then
    echo "images: the PNG rebuilt from the planes differs from ImageMagick's"
fi
