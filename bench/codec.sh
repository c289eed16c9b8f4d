#!/usr/bin/env bash
# Benchmark of the codec against JPEG 2000 (OpenJPEG's opj_compress -I and opj_decompress) on a
# 4096 x 3072 colour photograph (the coffee sample scaled up by ImageMagick, with a little
# noise for the fine detail of a camera's picture) at 1 bit per pixel. Paired runs: every run
# of ours comes right after one of OpenJPEG's on the same processor (taskset), so that both
# meet the memory as other programs leave it. Prints the medians of the wall and processor
# times and of their ratios ours / OpenJPEG, and the peak memory of each.
# With QUALITY_RUNS=n it also times, n times each, the searches of a quality that compresser
# makes with -q 36 and by default (50 dB): no peer does that, so these are times alone.
# Usage: bench/codec.sh <build directory>   (RUNS=n sets the number of pairs, 5 by default)
# Everything it makes goes in a fresh folder under <build directory>/bench, removed on exit.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
bin=$build/bin
runs=${RUNS:-5}
qualityRuns=${QUALITY_RUNS:-0}
for tool in /usr/bin/convert /usr/bin/opj_compress /usr/bin/opj_decompress /usr/bin/taskset; do
    if [ ! -x "$tool" ]; then
        echo "codec: $tool is missing (imagemagick, libopenjp2-tools, util-linux); benchmark skipped"
        exit 0
    fi
done
mkdir -p "$build/bench"
work=$(mktemp -d "$build/bench/codec.XXXXXX")
trap 'rm -rf "$work"; rmdir "$build/bench" 2> /dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
cd "$work"

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

/usr/bin/convert "$top/samples/coffee.png" -resize '4096x3072!' -attenuate 0.4 +noise Gaussian photo.ppm
bytes=$((4096 * 3072 / 8))
cpu=$(($(nproc) - 1))

# One timed run on processor $cpu: "wall processor peak-KiB" appended to the named file.
timed() {
    local into=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o usage.txt taskset -c "$cpu" "$@" > /dev/null 2>&1
    awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' usage.txt >> "$into"
}

: > opj_code.txt; : > our_code.txt; : > opj_decode.txt; : > our_decode.txt
for ((run = 0; run < runs; run++)); do
    timed opj_code.txt /usr/bin/opj_compress -i photo.ppm -o photo.j2k -I -r 24
    timed our_code.txt "$bin/compresser" -t "$bytes" photo.ppm photo.tkw
    timed opj_decode.txt /usr/bin/opj_decompress -i photo.j2k -o j2k.ppm
    timed our_decode.txt "$bin/decompresser" photo.tkw tkw.ppm
done

report() {
    local name=$1 ours=$2 theirs=$3
    local wall processor ratio_wall ratio_processor peak peer_peak
    wall=$(cut -d' ' -f1 "$ours" | median)
    processor=$(cut -d' ' -f2 "$ours" | median)
    ratio_wall=$(paste -d' ' "$ours" "$theirs" | awk '{ print $1 / $4 }' | median)
    ratio_processor=$(paste -d' ' "$ours" "$theirs" | awk '{ print $2 / $5 }' | median)
    peak=$(cut -d' ' -f3 "$ours" | median)
    peer_peak=$(cut -d' ' -f3 "$theirs" | median)
    printf '%-8s %8.2f s %8.2f s %10.2f %10.2f %9d MiB %9d MiB\n' "$name" "$wall" "$processor" \
        "$ratio_wall" "$ratio_processor" $((peak / 1024)) $((peer_peak / 1024))
}

echo "4096 x 3072 colour photo at 1 bpp, $runs paired runs on processor $cpu (medians)"
printf '%-8s %10s %10s %10s %10s %13s %13s\n' job wall processor "wall/opj" "proc/opj" peak "opj peak"
report coding our_code.txt opj_code.txt
report decoding our_decode.txt opj_decode.txt
echo "sizes: $(stat -c %s photo.tkw) bytes ours, $(stat -c %s photo.j2k) bytes OpenJPEG"

if ((qualityRuns > 0)); then
    : > quality36.txt; : > quality50.txt
    for ((run = 0; run < qualityRuns; run++)); do
        timed quality36.txt "$bin/compresser" -q 36 photo.ppm quality.tkw
        timed quality50.txt "$bin/compresser" photo.ppm quality.tkw
    done
    for goal in 36 50; do
        printf 'compresser %s: %.2f s wall, peak %d MiB (median of %d runs alone)\n' \
            "$([ $goal = 36 ] && echo '-q 36' || echo 'default (50 dB)')" \
            "$(cut -d' ' -f1 quality$goal.txt | median)" \
            $(($(cut -d' ' -f3 quality$goal.txt | median) / 1024)) "$qualityRuns"
    done
fi
