#!/usr/bin/env bash
# The couleur part of the report: LBG palettes of the colour image for a few palette sizes and
# shifts, with their pictures, palettes, distortion curves and figures.
source "$DEMO_TOP/demo/lib.sh"

# Palette size and low bits dropped from each channel, one run each.
runs="8:4 32:4 256:4 32:2 32:3 32:5"
Runs "$(wc -w <<< "$runs")"
mkdir -p couleur
summary=""
pictures=""
rows=""
curveCommands=""
curves=""

# The first N entries of a palette file as a row of swatches, each titled with its colour.
# Usage: Swatches PALETTE N
Swatches() {
    awk -v n="$2" '{ v[NR - 1] = $1 } END {
        printf "<div class=\"swatches\">"
        for (i = 0; i < n && i < 256; i++)
            printf "<span style=\"background:#%02x%02x%02x\" title=\"%d: %d %d %d\"></span>", \
                v[i], v[256 + i], v[512 + i], i, v[i], v[256 + i], v[512 + i]
        printf "</div>"
    }' "$1"
}

NewCommands
pictures=$(Picture colour.png "colour original" "the original")
for run in $runs; do
    colours=${run%:*}
    drop=${run#*:}
    name=N${colours}_s$drop
    base=couleur/$name/colour
    mkdir -p "couleur/$name"
    NewCommands
    Shown "convertir -c $colourColumns plans:colour plans:$base 2> /dev/null"
    design="couleur -f$base -N$colours -r$drop -v$drop -b$drop 2> couleur/$name.txt < /dev/null"
    status=0
    Shown "$design" || status=$?
    if [ $status -ne 0 ]; then
        pictures+="<figure><figcaption>N = $colours, shifts $drop</figcaption>$(RunFailure $status "couleur/$name.txt")$(CommandsHtml)</figure>"
        Discard "${base}r.ima" "${base}v.ima" "${base}b.ima"
        RunDone
        continue
    fi
    ResultPicture colour "index:$base" "couleur/$name"
    Quality "-c $colourColumns plans:colour" "index:$base" "couleur/$name-qualite.tsv"
    # The entries the index image uses: the values its histogram against itself holds.
    Shown "apercu histogramme -c $colourColumns gris:${base}s.ima gris:${base}s.ima couleur/$name-indexes.tsv"
    wc -l < "couleur/$name-indexes.tsv" > "couleur/$name-used.txt"
    Discard "${base}r.ima" "${base}v.ima" "${base}b.ima" "${base}s.ima"
    reduced=$(sed -n 's/^nombre code //p' "couleur/$name.txt")
    passes=$(($(grep -c '^distorsion' "couleur/$name.txt") / 2))
    final=$(sed -n 's/^distorsion \([^,]*\),.*/\1/p' "couleur/$name.txt" | tail -n 1)
    caption="N = $colours, shifts $drop: $reduced reduced colours, $(Passes "$passes")<br>PSNR $(Decibels "$psnr"), SSIM $ssim"
    pictures+=$(Picture "couleur/$name.png" "couleur N $colours shifts $drop" "$caption$(Swatches "$base.lut" "$colours")")
    printf '%s' "$commandList" > "couleur/$name/commands.txt"
    rows+="<tr><td>$colours</td><td>$drop</td><td>$reduced</td><td>$passes</td><td>$final</td><td>$(Decibels "$psnr")</td><td>$ssim</td></tr>"
    if [ "$run" = 256:4 ]; then
        summary+="couleur: N=$colours shifts $drop: $(Passes "$passes"), PSNR $(Decibels "$psnr"), SSIM $ssim"$'\n'
    fi
    # The curve: every distortion line, after an assignment (half passes) then after an update.
    curveCommands+="$design"$'\n'
    curves+="couleur/$name.txt "
    RunDone
done

NewCommands
commandList=$curveCommands
Shown "for log in $curves; do basename \$log .txt | sed 's/N\\(.*\\)_s/N = \\1, shifts /'; awk '/^distorsion/ { print ++k / 2 \"\\t\" \$2 + 0 }' \$log; printf '\\n\\n'; done > couleur/curves.tsv"
Shown "gnuplot -c couleur.gp couleur/curves.tsv couleur/curves.svg"
plot=$(Plot couleur/curves.svg "distortion pass by pass")

cat > parts/couleur.html << EOF
<section id="couleur"><h2>couleur: LBG palettes</h2>
<p>Each run counts the reduced colours of the image (every channel cut to its high bits: the
shift is the number of low bits dropped), picks N of them along their list as the first
palette, refines it by the LBG iteration under the city-block distance, and writes the index
image and its palette file, drawn here as a row of swatches (hover for the values).</p>
<div class="pictures">$pictures</div>
<h3>Distortion pass by pass</h3>
<p>Every pass prints the distortion after assigning the colours to their nearest entries (half
passes) and after moving the entries to the centroids (whole passes).</p>
$plot
<h3>Figures</h3>
<table><tr><th>N</th><th>shifts</th><th>reduced colours</th><th>passes</th><th>final distortion</th><th>PSNR</th><th>SSIM</th></tr>
$rows</table>
</section>
EOF
printf '%s' "$summary" > parts/2-couleur.txt
