#!/usr/bin/env bash
# The main job: runs every program of the toolkit on the samples, or on a picture of the user's,
# and writes the report page index.html with its pictures and plots beside it.
# Usage: demo/run.sh [-q] [-k] [BUILD [IMAGE [FOLDER]]], from anywhere. BUILD is the build
# folder (build), IMAGE any picture the image unit reads (the samples when absent or empty),
# FOLDER where the report goes (BUILD/demo; emptied first). -q (or QUIET=1) prints nothing but
# the summary; -k (or KEEP=1) keeps the intermediate files (coefficients, reconstructions,
# copies of the inputs) that are otherwise removed once checked and measured.
set -euo pipefail

quiet=${QUIET:-0}
keep=${KEEP:-0}
while getopts qk option; do
    case $option in
    q) quiet=1 ;;
    k) keep=1 ;;
    *)
        echo "usage: demo/run.sh [-q] [-k] [BUILD [IMAGE [FOLDER]]]" >&2
        exit 1
        ;;
    esac
done
shift $((OPTIND - 1))

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
image=${2:-}
out=$(realpath -m "${3:-$build/demo}")
SECONDS=0

[ -x "$build/bin/convertir" ] || { echo "demo: no built programs in $build/bin" >&2; exit 1; }
if [ -n "$image" ]; then
    [ -r "$image" ] || { echo "demo: cannot read the picture $image" >&2; exit 1; }
    image=$(realpath "$image")
fi

# The programs run from the report's folder, found on the PATH, so that every command the page
# shows can be run again as it stands from that folder.
export PATH="$build/bin:$PATH" DEMO_TOP=$top DEMO_KEEP=$keep
# The rates of the wavelet chain, in bits per pixel, and those whose pictures the page shows.
export DEMO_RATES="0.05 0.1 0.15 0.25 0.35 0.5 0.75 1 1.5 2"
export DEMO_PICTURE_RATES="0.1 0.25 0.5 1"
# The methods of the wavelet chain's section, one line each: the folder under debit/ that its
# script fills, the label of its curve and row of pictures, and the script with its arguments.
export DEMO_METHODS="97|CDF 9/7|wavelet.sh 97
53|LeGall 5/3|wavelet.sh 53
haar|Haar|wavelet.sh haar
j2k|JPEG 2000|jpeg2000.sh grey
codec|the codec (compresser, arithmetic-coded, 9/7)|codec.sh grey
codec-colour|the codec in colour|codec.sh colour
j2k-colour|JPEG 2000 in colour|jpeg2000.sh colour"
# A picture wider than this is shown reduced to at most DEMO_SMALL_WIDTH pixels, with a crop of
# DEMO_CROP pixels a side at full size.
largeWidth=1000
export DEMO_SMALL_WIDTH=640 DEMO_CROP=256
# Only the build's own folder or an earlier report is emptied: a folder of the user's that holds
# anything else is left as it is.
if [ "$out" != "$build/demo" ] && [ -d "$out" ] && [ ! -d "$out/parts" ] &&
    [ -n "$(ls -A "$out")" ]; then
    echo "demo: $out holds files but no earlier report: choose another folder" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$out/parts"
cp "$top/demo/style.css" "$top/demo/"*.gp "$out/"
cd "$out"

# The progress report on standard error: a line as each section starts and ends and, on a
# terminal, a live line with the runs done and the time left. -q leaves only the summary.
live=0
[ "$quiet" != 1 ] && [ -t 2 ] && live=1
ClearLive() {
    [ $live = 0 ] || printf '\r\033[K' >&2
}
Say() {
    [ "$quiet" = 1 ] && return 0
    ClearLive
    printf '[%3d s] %s\n' "$SECONDS" "$1" >&2
}

# The inputs: grey bytes through luma for scalaire and the wavelet chain, a plane set for the
# colour programs.
if [ -n "$image" ]; then
    greySource=$(realpath --relative-to=. "$image")
    colourSource=$greySource
    inputs="$(basename "$image")"
else
    greySource=$(realpath --relative-to=. "$top/samples/camera.png")
    colourSource=$(realpath --relative-to=. "$top/samples/astronaut.png")
    inputs="the samples: camera (grey) and astronaut (colour)"
fi

source "$top/demo/lib.sh"

# Reads the size that convertir printed ("colonnes=.. lignes=..") into columns and lines.
ReadSize() {
    columns=$(sed -n 's/^colonnes=\([0-9]*\) lignes=\([0-9]*\)$/\1/p' "$1")
    lines=$(sed -n 's/^colonnes=\([0-9]*\) lignes=\([0-9]*\)$/\2/p' "$1")
    [ -n "$columns" ] && [ -n "$lines" ] || { cat "$1" >&2; exit 1; }
}

Say "reading $inputs"
NewCommands
Shown "convertir $(printf %q "$greySource") gris:grey.raw 2> grey.txt" || { cat grey.txt >&2; exit 1; }
ReadSize grey.txt
export greyColumns=$columns greyLines=$lines
Shown "convertir $(printf %q "$colourSource") plans:colour 2> colour.txt" || { cat colour.txt >&2; exit 1; }
ReadSize colour.txt
export colourColumns=$columns colourLines=$lines
printf '%s' "$commandList" > parts/inputs.commands
# The crop of a large picture: where its luma has the most detail ("-x X -y Y"), empty for a
# picture that fits the page.
Corner() {
    [ "$1" -gt $largeWidth ] || return 0
    apercu detail -c "$1" -t $DEMO_CROP "$2" 2> parts/corner.log || { cat parts/corner.log >&2; exit 1; }
    sed -n 's/^X=\([0-9]*\) Y=\([0-9]*\)$/-x \1 -y \2/p' parts/corner.log
}
greyCorner=$(Corner "$greyColumns" gris:grey.raw)
colourCorner=$(Corner "$colourColumns" plans:colour)
export greyCorner colourCorner

# The sections, one line each: a name for its files under parts/, what the progress report
# calls it, and its scripts with their arguments, apart by ';'. The longest go first, so that
# the short ones fill the processors at the end: JPEG 2000 (OpenJPEG codes the whole picture
# anew) and the colour programs (three channels), then the wavelet chain's filters.
sections=()
methods=()
while IFS='|' read -r name title script; do
    if [[ $name == j2k* ]]; then
        sections+=("rate-$name|wavelet chain, $title|$script")
    else
        methods+=("rate-$name|wavelet chain, $title|$script")
    fi
done <<< "$DEMO_METHODS"
sections+=("colour|couleur and tripal|couleur.sh;tripal.sh" "${methods[@]}")
sections+=("scalaire|scalaire|scalaire.sh" "inputs|inputs|inputs.sh")

# How many runs each section makes, asked of its scripts before anything runs.
declare -a ids titles scripts counts
total=0
for section in "${sections[@]}"; do
    IFS='|' read -r id title script <<< "$section"
    count=0
    IFS=';' read -ra steps <<< "$script"
    for part in "${steps[@]}"; do
        # shellcheck disable=SC2086 # a script name and its arguments
        n=$(DEMO_COUNT=1 bash "$top/demo/"$part) || { echo "demo: $part cannot count its runs" >&2; exit 1; }
        count=$((count + n))
    done
    ids+=("$id")
    titles+=("$title")
    scripts+=("$script")
    counts+=("$count")
    total=$((total + count))
done
Say "$total runs in ${#ids[@]} sections, $(nproc) at a time"

# Runs of a section done so far: the lines its scripts appended to its progress file.
DoneRuns() {
    if [ -f "parts/$1.progress" ]; then wc -l < "parts/$1.progress"; else echo 0; fi
}

# The sections run side by side, as many at a time as there are processors; each writes its
# part of the page and its summary lines under parts/, its own messages to a log, and its
# status, once ended, to parts/NAME.status; then it wakes the driver through a pipe.
maxJobs=$(nproc)
mkfifo parts/ended
exec 3<> parts/ended
declare -a pids starts ended
StartSection() {
    local i=$1
    (
        export DEMO_PART=${ids[$i]}
        IFS=';' read -ra steps <<< "${scripts[$i]}"
        status=0
        for part in "${steps[@]}"; do
            # shellcheck disable=SC2086 # a script name and its arguments
            bash "$top/demo/"$part || { status=1; break; }
        done
        echo $status > "parts/${ids[$i]}.status.new"
        mv "parts/${ids[$i]}.status.new" "parts/${ids[$i]}.status"
        echo "$i" >&3
    ) > "parts/${ids[$i]}.log" 2>&1 &
    pids[i]=$!
    starts[i]=$SECONDS
    Say "start  ${titles[$i]}: ${counts[$i]} runs"
}

failed=0
next=0
running=0
finished=0
while [ $finished -lt ${#ids[@]} ]; do
    while [ $running -lt "$maxJobs" ] && [ $next -lt ${#ids[@]} ]; do
        StartSection $next
        next=$((next + 1))
        running=$((running + 1))
    done
    # Woken by a section that ends, or after half a second for the live line.
    read -r -t 0.5 -u 3 _ || true
    doneRuns=0
    for i in "${!ids[@]}"; do
        [ "$i" -lt $next ] || continue
        doneRuns=$((doneRuns + $(DoneRuns "${ids[$i]}")))
    done
    for i in "${!ids[@]}"; do
        [ "$i" -lt $next ] && [ -z "${ended[$i]:-}" ] || continue
        status=""
        if [ -f "parts/${ids[$i]}.status" ]; then
            status=$(cat "parts/${ids[$i]}.status")
        elif ! kill -0 "${pids[$i]}" 2> /dev/null; then
            status=1 # ended without a word: killed
        fi
        [ -n "$status" ] || continue
        wait "${pids[$i]}" 2> /dev/null || true
        ended[i]=1
        running=$((running - 1))
        finished=$((finished + 1))
        runs=$(DoneRuns "${ids[$i]}")
        if [ "$status" = 0 ]; then
            Say "end    ${titles[$i]}: $runs of ${counts[$i]} runs in $((SECONDS - starts[i])) s ($doneRuns of $total runs done)"
        else
            Say "FAILED ${titles[$i]}: $runs of ${counts[$i]} runs in $((SECONDS - starts[i])) s"
            echo "demo: the part ${ids[$i]} failed:" >&2
            cat "parts/${ids[$i]}.log" >&2
            failed=1
        fi
    done
    if [ $live = 1 ]; then
        left="estimating the time left"
        if [ $doneRuns -gt 0 ] && [ $SECONDS -gt 0 ]; then
            left="about $((SECONDS * (total - doneRuns) / doneRuns)) s left"
        fi
        ClearLive
        printf '  %d of %d runs done, %d s so far, %s' "$doneRuns" "$total" "$SECONDS" "$left" >&2
    fi
done
exec 3>&-
rm -f parts/ended
ClearLive
Say "the wavelet chain's curves and the page"
bash "$top/demo/rate.sh" > parts/rate.log 2>&1 || { cat parts/rate.log >&2; failed=1; }
# A folder of pictures (make demo IMAGES=folder) adds the evaluation of the whole set.
[ -z "${DEMO_IMAGES:-}" ] || bash "$top/demo/evaluation.sh" > parts/evaluation.log 2>&1 ||
    { cat parts/evaluation.log >&2; failed=1; }

# The page: the parts in order, framed by the header and the table of contents.
{
    cat << EOF
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Lossy compression toolkit: the demo report</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<header>
<h1>Lossy compression toolkit: the demo report</h1>
<p>Made by <code>make demo</code> on $(date -u '+%Y-%m-%d %H:%M UTC') from $(printf '%s' "$inputs" | Escape).
Every picture and plot comes with the commands that made it: they run as shown from the
folder of this page, with the toolkit's programs (<code>build/bin</code>) on the PATH.</p>
<nav><a href="#inputs">Inputs</a> &middot; <a href="#scalaire">scalaire</a> &middot;
<a href="#couleur">couleur</a> &middot; <a href="#tripal">tripal beside couleur</a> &middot;
<a href="#wavelet">The wavelet chain</a></nav>
</header>
<main>
EOF
    for part in parts/00-inputs.html parts/scalaire.html parts/couleur.html \
        parts/tripal.html parts/rate.html ${DEMO_IMAGES:+parts/evaluation.html}; do
        if [ -f "$part" ]; then
            cat "$part"
        else
            echo "<p class=\"fail\">This part of the report failed: see $(basename "$part" .html).log.</p>"
        fi
    done
    echo '</main>'
    echo '</body>'
    echo '</html>'
} > index.html

echo "== summary"
cat parts/*.txt 2> /dev/null || true
grep -c 'class="fail"' index.html > /dev/null && { echo "some checks failed: see the page"; failed=1; }
echo "time: $SECONDS s"
echo "page: $out/index.html"
exit $failed
