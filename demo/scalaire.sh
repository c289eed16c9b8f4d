#!/usr/bin/env bash
# The scalaire part of the report: Lloyd-Max quantizers of the grey image for a few level counts
# under each of the three distances, with their pictures, figures and histogram plots.
source "$DEMO_TOP/demo/lib.sh"

levelCounts="4 8 16"
plotLevels=8
distanceNames=("squared difference" "difference of natural logarithms" "difference of 0.1 powers")
Runs $((3 * $(wc -w <<< "$levelCounts")))
mkdir -p scalaire
summary=""
pictures=""
plots=""
rows=""

# The histogram of the grey bytes beside their quantized copy: one line "value output count"
# for every byte value present (each value has one output, its level). The designed levels
# are the distinct outputs (each level as scalaire rounds it), and a cell boundary lies halfway
# between the last value of one cell and the first value of the next.
# Usage: HistogramData QUANTIZED PREFIX
HistogramData() {
    Shown "apercu histogramme -c $greyColumns gris:grey.raw gris:$1 $2.tsv"
    Shown "awk '!seen[\$2]++ { print \$2 }' $2.tsv | sort -n > $2-levels.tsv"
    Shown "awk 'NR > 1 && \$2 != last { print (previous + \$1) / 2 } { previous = \$1; last = \$2 }' $2.tsv > $2-bounds.tsv"
}

for distance in 0 1 2; do
    NewCommands
    pictures+="<h3>Distance $distance: ${distanceNames[$distance]}</h3><div class=\"pictures\">"
    pictures+=$(Picture grey.png "grey original" "the original")
    for levels in $levelCounts; do
        name=scalaire/N${levels}_t$distance
        NewCommands
        run="scalaire -egrey.raw -s$name.raw -N$levels -t$distance 2> $name.txt"
        status=0
        Shown "$run" || status=$?
        if [ $status -eq 0 ]; then
            ResultPicture grey "gris:$name.raw" "$name"
            Quality "-c $greyColumns gris:grey.raw" "gris:$name.raw" "$name-qualite.tsv"
            passes=$(grep -c '^distorsion = .*erreur' "$name.txt" || true)
            final=$(sed -n 's/^distorsion = \([^,]*\), erreur.*/\1/p' "$name.txt" | tail -n 1)
            caption="N = $levels, $(Passes "$passes"), distortion $final<br>PSNR $(Decibels "$psnr"), SSIM $ssim"
            pictures+=$(Picture "$name.png" "scalaire N $levels distance $distance" "$caption")
            rows+="<tr><td>$distance</td><td>$levels</td><td>$passes</td><td>$final</td><td>$(Decibels "$psnr")</td><td>$ssim</td></tr>"
            if [ "$levels" = 16 ]; then
                summary+="scalaire: N=16 distance $distance: $(Passes "$passes"), PSNR $(Decibels "$psnr"), SSIM $ssim"$'\n'
            fi
        else
            pictures+="<figure><figcaption>N = $levels</figcaption>$(RunFailure $status "$name.txt")$(CommandsHtml)</figure>"
            rows+="<tr><td>$distance</td><td>$levels</td><td colspan=\"4\">$(tail -n 2 "$name.txt" | tr '\n' ' ' | Escape)</td></tr>"
            RunDone
            continue
        fi
        if [ "$levels" = "$plotLevels" ]; then
            commandList="$run"$'\n'
            HistogramData "$name.raw" "$name-histogram"
            Shown "gnuplot -c histogram.gp $name-histogram $name-histogram.svg 'N = $levels, distance $distance'"
            plots+=$(Plot "$name-histogram.svg" "histogram with levels, distance $distance")
        fi
        Discard "$name.raw"
        RunDone
    done
    pictures+="</div>"
done

{
    cat << EOF
<section id="scalaire"><h2>scalaire: Lloyd-Max scalar quantizers</h2>
<p>Each run designs N levels for the grey bytes by the Lloyd-Max iteration under one of the
three distances and writes the copy in which every byte is replaced by the rounded level of its
cell. The distortion is the last one printed (in the units of the distance); PSNR and SSIM
compare the quantized picture with the original. Under the logarithmic distance a byte 0 lies
at an infinite distance from every level: when the image holds one, the distortion is not a
number and the design stops after its first pass, with the levels of that pass.</p>
$pictures
<h3>Histograms with the designed levels and cell boundaries</h3>
<p>The histogram of the grey bytes, the $plotLevels levels as scalaire rounds them (solid) and
the boundaries between their cells (dashed).</p>
<div class="plots">$plots</div>
<h3>Figures</h3>
<table><tr><th>distance</th><th>N</th><th>passes</th><th>final distortion</th><th>PSNR</th><th>SSIM</th></tr>
$rows</table>
</section>
EOF
} > parts/scalaire.html
printf '%s' "$summary" > parts/1-scalaire.txt
