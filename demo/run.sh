#!/usr/bin/env bash
# The main job: runs every program of the toolkit on the samples, or on a picture of the user's,
# and writes the report page index.html with its pictures and plots beside it.
# Usage: demo/run.sh [BUILD [IMAGE [FOLDER]]], from anywhere. BUILD is the build folder (build),
# IMAGE any picture the image unit reads (the samples when absent or empty), FOLDER where the
# report goes (BUILD/demo; emptied first).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
image=${2:-}
out=$(realpath -m "${3:-$build/demo}")
started=$(date +%s)

[ -x "$build/bin/convertir" ] || { echo "demo: no built programs in $build/bin" >&2; exit 1; }
if [ -n "$image" ]; then
    [ -r "$image" ] || { echo "demo: cannot read the picture $image" >&2; exit 1; }
    image=$(realpath "$image")
fi

# The programs run from the report's folder, found on the PATH, so that every command the page
# shows can be run again as it stands from that folder.
export PATH="$build/bin:$PATH" DEMO_TOP=$top
# The rates of the wavelet chain, in bits per pixel.
export DEMO_RATES="0.05 0.1 0.15 0.25 0.35 0.5 0.75 1 1.5 2"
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

# The inputs: grey bytes through luma for scalaire and the wavelet chain, a plane set for the
# colour programs, each with a PNG that the page shows as the original.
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

NewCommands
Shown "convertir $(printf %q "$greySource") gris:grey.raw 2> grey.txt" || { cat grey.txt >&2; exit 1; }
ReadSize grey.txt
export greyColumns=$columns greyLines=$lines
Shown "convertir -c $columns gris:grey.raw grey.png 2> /dev/null"
Shown "convertir $(printf %q "$colourSource") plans:colour 2> colour.txt" || { cat colour.txt >&2; exit 1; }
ReadSize colour.txt
export colourColumns=$columns colourLines=$lines
Shown "convertir -c $columns plans:colour colour.png 2> /dev/null"
inputCommands=$commandList
{
    echo '<section id="inputs"><h2>Inputs</h2>'
    echo "<p>The grey image ($greyColumns &times; $greyLines) feeds scalaire and the wavelet"
    echo "chain; the colour image ($colourColumns &times; $colourLines), as a plane set, feeds"
    echo "couleur and tripal.</p><div class=\"pictures\">"
    NewCommands
    Picture grey.png "grey original" "grey original"
    Picture colour.png "colour original" "colour original"
    echo '</div>'
    commandList=$inputCommands
    CommandsHtml
    echo '</section>'
} > parts/00-inputs.html

# The sections run side by side, as many at a time as there are processors; each writes its
# part of the page and its summary lines under parts/, and its own messages to a log.
maxJobs=$(nproc)
names=()
pids=()
Start() {
    local name=$1
    shift
    while [ "$(jobs -rp | wc -l)" -ge "$maxJobs" ]; do
        wait -n || true
    done
    (
        for script in "$@"; do
            # shellcheck disable=SC2086 # a script name and its arguments
            bash "$top/demo/"$script || exit 1
        done
    ) > "parts/$name.log" 2>&1 &
    names+=("$name")
    pids+=($!)
}

Start rate-97 "wavelet.sh 97"
Start scalaire scalaire.sh
Start rate-53 "wavelet.sh 53"
Start colour couleur.sh tripal.sh
Start rate-haar "wavelet.sh haar"
Start rate-j2k jpeg2000.sh

failed=0
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "demo: the part ${names[$i]} failed:" >&2
        cat "parts/${names[$i]}.log" >&2
        failed=1
    fi
done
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
echo "time: $(($(date +%s) - started)) s"
echo "page: $out/index.html"
exit $failed
