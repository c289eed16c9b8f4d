# Shared by the --paired modes of bench/tarvel.sh and bench/detarvel.sh (sourced, not run): the
# photos and their pyramids, and the runs timed on one processor that pair a program of the
# toolkit with a peer. Expects $top (the checkout), $bin (the built programs) and $runs, and runs
# in the benchmark's own folder.

# One processor for every run, the last one: each program finds the caches and the free memory
# as the program before it left them, as it would beside other work.
pairedCpu=$(($(nproc) - 1))

# The pictures of the paired runs: a sample photo resized (ImageMagick) to 4096 x 4096, and
# another to 4096 x 3072, both as 8-bit grey. Each line: name, photo, width x height.
pairedPhotos="astronaut4096 samples/astronaut.png 4096x4096
coffee4096 samples/coffee.png 4096x3072"

RequirePeers() {
    local tool
    for tool in convert "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "--paired needs $tool (Debian packages imagemagick and libopenjp2-tools)" >&2
            exit 1
        fi
    done
}

# MakePhoto NAME PHOTO SIZE: NAME.pgm, its 8-level 9/7 pyramid NAME.f32, and in lig, col and
# count the lowest band and the number of coefficients.
MakePhoto() {
    convert "$top/$2" -colorspace Gray -resize "$3!" -depth 8 "$1.pgm"
    "$bin/ondelette" analyse -n 8 "$1.pgm" > "$1.f32" 2> "$1.txt"
    read -r lig col < <(sed -n 's/^LIG=\([0-9]*\) COL=\([0-9]*\) .*/\1 \2/p' "$1.txt")
    count=$(((lig << 8) * (col << 8)))
}

# Timed LABEL COMMAND...: one run on the processor, with the redirections given to the call.
# Appends to LABEL.runs the wall time in microseconds, the user and system times in seconds and
# the peak resident memory in KiB.
Timed() {
    local label=$1 start end user system peak
    shift
    start=$(date +%s%N)
    taskset -c "$pairedCpu" /usr/bin/time -f '%U %S %M' -o usage.txt "$@"
    end=$(date +%s%N)
    read -r user system peak < usage.txt
    echo "$(((end - start) / 1000)) $user $system $peak" >> "$label.runs"
}

Median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ReportLine LABEL COUNT: median wall and processor (user + system) times, largest peak memory.
ReportLine() {
    local wall cpu peak
    wall=$(awk '{ print $1 / 1e6 }' "$1.runs" | Median)
    cpu=$(awk '{ print $2 + $3 }' "$1.runs" | Median)
    peak=$(awk '{ print $4 }' "$1.runs" | sort -n | tail -n 1)
    awk -v p="$1" -v w="$wall" -v c="$cpu" -v kb="$peak" -v n="$2" \
        'BEGIN { printf "  %-15s %8.3f %11.3f %10.1f %11.2f\n", p, w, c, kb / 1024, kb * 1024 / n }'
}

# RatioLine OURS PEER: the medians over the pairs of the ratios of the wall and processor times.
RatioLine() {
    local wall cpu
    wall=$(paste -d ' ' "$1.runs" "$2.runs" | awk '{ print $1 / $5 }' | Median)
    cpu=$(paste -d ' ' "$1.runs" "$2.runs" | awk '{ print ($2 + $3) / ($6 + $7) }' | Median)
    printf '  %s / %s: wall %.2f, processor %.2f (medians of the %d ratios)\n' "$1" "$2" "$wall" "$cpu" "$runs"
}

ReportHeader() {
    printf '  %-15s %8s %11s %10s %11s\n' program "wall s" "user+sys s" "peak MiB" "bytes/coef"
}
