#!/usr/bin/env bash
# Checks that tarvel and detarvel give, byte for byte, what a reference build of them gives:
# the printout, fbin.dat and the reconstruction of tarvel at several rates, and the printout and
# reconstruction of detarvel on the whole stream and on a prefix of it, on wavelet pyramids of
# the sample photos (several filters and depths, sizes that are not powers of two) and of a
# synthetic decomposition. Meant for changes to how the two programs work that must leave what
# they do as it was. Prints one line per pyramid and ends with a non-zero status at the first
# difference. Everything it makes goes in a fresh folder, removed on exit.
# Usage: bench/compare_outputs.sh [build directory] [reference]
#   reference: a git revision of this repository (main by default), whose tarvel and detarvel
#   are built for the check, or a folder that holds already built tarvel and detarvel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
reference=${2:-main}
bin=$build/bin
work=$(mktemp -d "$build/compare-outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

if [ -d "$reference" ]; then
    refbin=$(cd "$reference" && pwd)
else
    echo "building tarvel and detarvel at $reference"
    mkdir "$work/source"
    git -C "$top" archive "$reference" | tar -x -C "$work/source"
    cmake -S "$work/source" -B "$work/source/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
    nice -n 10 cmake --build "$work/source/build" -j 2 --target tarvel detarvel > /dev/null
    refbin=$work/source/build/bin
fi

cd "$work"
mkdir ours theirs

# Runs "program args" with standard input from $1 in both folders; the printouts, the
# reconstructions and fbin.dat must be the same bytes.
same() {
    local input=$1 program=$2 what=$3
    shift 3
    local side status
    for side in ours theirs; do
        local dir=$bin
        [ "$side" = theirs ] && dir=$refbin
        status=0
        (cd "$side" && "$dir/$program" "$@" < "$input" > out.f32 2> err.txt) || status=$?
        echo "$status" > "$side/status.txt"
    done
    for file in status.txt err.txt out.f32 $([ "$program" = tarvel ] && echo fbin.dat); do
        if ! cmp -s "ours/$file" "theirs/$file"; then
            echo "DIFFERENT: $program $* ($what): $file" >&2
            exit 1
        fi
    done
}

# Codes the pyramid at several budgets and decodes each stream whole and cut.
check() {
    local name=$1 lig=$2 col=$3 levels=$4
    local count=$(((lig << levels) * (col << levels)))
    local budget plane
    for budget in $((count / 10)) $((count + 13)) $((3 * count)) 1 9; do
        same "$work/$name.f32" tarvel "$name" "$lig" "$col" "$levels" "$budget"
        plane=$(sed -n '1s/^n=\([-0-9]*\) .*/\1/p' ours/err.txt)
        cp ours/fbin.dat stream.dat
        same "$work/stream.dat" detarvel "$name" "$lig" "$col" "$levels" "$plane"
        same "$work/stream.dat" detarvel "$name" "$lig" "$col" "$levels" "$plane" $((budget / 2 - 3 > 0 ? budget / 2 - 3 : 0))
    done
    echo "same outputs: $name ($((lig << levels)) x $((col << levels)), $levels levels)"
}

# Makes a pyramid with ondelette and reads the lowest band's size from its printout.
pyramid() {
    local name=$1
    shift
    "$bin/ondelette" "$@" > "$name.f32" 2> "$name.txt"
    set -- $(sed -n 's/^LIG=\([0-9]*\) COL=\([0-9]*\) EXPOS=\([0-9]*\) .*/\1 \2 \3/p' "$name.txt")
    check "$name" "$1" "$2" "$3"
}

pyramid camera97 analyse -n 5 "$top/samples/camera.png"
pyramid camerahaar analyse -f haar -n 7 "$top/samples/camera.png"
pyramid astronaut53 analyse -f 53 -n 6 "$top/samples/astronaut.png"
pyramid coffee97 analyse -n 4 "$top/samples/coffee.png"
pyramid synthetic synthetique -n 6 -c 1024 -l 512 -g 3
if command -v convert > /dev/null && convert -version 2> /dev/null | grep -q ImageMagick; then
    convert "$top/samples/coffee.png" -colorspace Gray -resize '2048x1536!' -depth 8 coffee.pgm
    pyramid coffee2048 analyse -n 8 coffee.pgm
fi
echo "tarvel and detarvel give the outputs of $reference"
