#!/usr/bin/env bash
# Benchmark of evaluer: the whole evaluation of a set of 24 photos of 768 x 512 (made from the
# sample images: crops of the three samples enlarged 1.5 to 2.25 times, some mirrored; the
# camera's are grey) at the 8 default rates with every method, against OpenJPEG's command-line
# tools alone coding and decoding each photo at each rate one by one (opj_compress -I with the
# same 6 levels, then opj_decompress; Debian package libopenjp2-tools).
# Paired runs on one processor (taskset -c 1): each evaluer -j 1 run right after an OpenJPEG
# run; prints the median wall times and the median of their ratios, then one run of evaluer on
# every processor (its default -j).
# Usage: bench/evaluer.sh <build directory>   (RUNS=n sets the number of pairs, 3 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
bin=$build/bin
runs=${RUNS:-3}
for tool in opj_compress opj_decompress taskset python3; do
    command -v $tool > /dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$bin/compresser" ] || { echo "compresser is not built in $bin" >&2; exit 1; }
mkdir -p "$build/bench"
work=$(mktemp -d "$build/bench/evaluer.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bin/convertir" "$here/../samples/camera.png" camera.pgm 2> /dev/null
"$bin/convertir" "$here/../samples/astronaut.png" astronaut.ppm 2> /dev/null
"$bin/convertir" "$here/../samples/coffee.png" coffee.ppm 2> /dev/null
mkdir set
python3 - << 'PY'
# 8 photos from each sample: enlarged by 1.5, 1.75, 2 or 2.25 (nearest sample), mirrored or
# not, and cut to 768 x 512 at an offset that moves from photo to photo.
def read(path):
    data = open(path, "rb").read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    return fields[0], int(fields[1]), int(fields[2]), data[position + 1:]

for source in ("camera.pgm", "astronaut.ppm", "coffee.ppm"):
    kind, width, height, pixels = read(source)
    channels = 3 if kind == b"P6" else 1
    for k in range(8):
        scale = 1.5 + 0.25 * (k % 4)
        mirrored = k >= 4
        big_w, big_h = int(width * scale), int(height * scale)
        x0 = (big_w - 768) * ((k * 3) % 8) // 7
        y0 = (big_h - 512) * ((k * 5) % 8) // 7
        columns = []
        for x in range(x0, x0 + 768):
            sx = min(width - 1, int(x / scale))
            if mirrored:
                sx = width - 1 - sx
            columns.extend(sx * channels + c for c in range(channels))
        rows = []
        for y in range(y0, y0 + 512):
            sy = min(height - 1, int(y / scale))
            row = pixels[sy * width * channels:(sy + 1) * width * channels]
            rows.append(bytes(row[i] for i in columns))
        name = "set/%s%d.%s" % (source.split(".")[0], k, "ppm" if channels == 3 else "pgm")
        with open(name, "wb") as out:
            out.write(b"%s\n768 512\n255\n" % kind)
            out.write(b"".join(rows))
PY

# OpenJPEG one by one: every photo at every rate, coded then decoded; the ratio counts the 8
# bits of every sample.
openjpeg() {
    local photo ratio channels
    for photo in set/*; do
        channels=3
        [ "${photo##*.}" = pgm ] && channels=1
        for rate in 0.1 0.2 0.3 0.5 0.75 1 1.5 2; do
            ratio=$(awk -v r="$rate" -v c="$channels" 'BEGIN { printf "%g", 8 * c / r }')
            opj_compress -I -n 7 -r "$ratio" -i "$photo" -o opj.j2k > opj.log 2>&1 &&
                opj_decompress -i opj.j2k -o "opj.${photo##*.}" >> opj.log 2>&1 ||
                { cat opj.log >&2; return 1; }
        done
    done
}
export -f openjpeg

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
seconds() {
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
}

: > opj.txt
: > ours.txt
: > ratios.txt
for ((run = 0; run < runs; run++)); do
    theirs=$(seconds taskset -c 1 bash -c openjpeg)
    rm -rf eval
    ours=$(seconds taskset -c 1 "$bin/evaluer" -j 1 -o eval set 2> evaluer.txt)
    echo "$theirs" >> opj.txt
    echo "$ours" >> ours.txt
    awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }' >> ratios.txt
done
rm -rf eval
all=$(seconds "$bin/evaluer" -o eval set 2> evaluer.txt)
points=$(($(wc -l < eval/points.tsv) - 1))

printf '24 photos of 768 x 512, 8 rates; medians of %d paired runs on one processor\n' "$runs"
printf '%-52s %9s\n' "" seconds
printf '%-52s %9.2f\n' "OpenJPEG tools, 192 codings and decodings one by one" "$(median < opj.txt)"
printf '%-52s %9.2f\n' "evaluer -j 1, all methods ($points points)" "$(median < ours.txt)"
printf '%-52s %9.3f\n' "median ratio evaluer / OpenJPEG" "$(median < ratios.txt)"
printf '%-52s %9.2f\n' "evaluer on every processor ($(nproc)), one run" "$all"
sed -n '/^evaluer : 24 images/,/^evaluer : page/p' evaluer.txt | sed '$d'
