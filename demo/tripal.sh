#!/usr/bin/env bash
# The tripal part of the report: the fixed 3-3-2 coding of the colour image beside the
# 256-entry palette that couleur designed for it (run before this part).
source "$DEMO_TOP/demo/lib.sh"

Runs 1
mkdir -p tripal
base=tripal/colour
NewCommands
Shown "convertir -c $colourColumns plans:colour plans:$base 2> /dev/null"
status=0
Shown "tripal -f$base -c$colourColumns -l$colourLines 2> tripal/tripal.txt" || status=$?
if [ $status -eq 0 ]; then
    ResultPicture colour "index:$base" tripal/colour
    Quality "-c $colourColumns plans:colour" "index:$base" tripal/qualite.tsv
    Shown "apercu histogramme -c $colourColumns gris:${base}s.ima gris:${base}s.ima tripal/indexes.tsv"
    used=$(wc -l < tripal/indexes.tsv)
    tripalFigure=$(Picture tripal/colour.png "tripal 3-3-2" "tripal: fixed 3-3-2 palette, $used of the 256 codes used<br>PSNR $(Decibels "$psnr"), SSIM $ssim")
    tripalRow="<tr><td>tripal</td><td>fixed 3-3-2</td><td>$used</td><td>$(Decibels "$psnr")</td><td>$ssim</td></tr>"
    echo "tripal: 3-3-2, PSNR $(Decibels "$psnr"), SSIM $ssim" > parts/3-tripal.txt
else
    tripalFigure="<figure><figcaption>tripal</figcaption>$(RunFailure $status tripal/tripal.txt)$(CommandsHtml)</figure>"
    tripalRow=""
fi
Discard "${base}r.ima" "${base}v.ima" "${base}b.ima" "${base}s.ima"
RunDone

# couleur's design at 256 entries, from its own part of the report.
couleurFigure="<p class=\"refused\">couleur did not design a 256-entry palette for this image.</p>"
couleurRow=""
name=couleur/N256_s4
if [ -f "$name.png" ]; then
    NewCommands
    commandList=$(cat "$name/commands.txt")$'\n'
    psnr=$(awk -F'\t' 'NR == 2 { print $3 }' "$name-qualite.tsv")
    ssim=$(awk -F'\t' 'NR == 2 { printf "%.4f", $5 }' "$name-qualite.tsv")
    used=$(cat "$name-used.txt")
    couleurFigure=$(Picture "$name.png" "couleur 256 entries" "couleur: 256 designed entries (shifts 4), $used used<br>PSNR $(Decibels "$psnr"), SSIM $ssim")
    couleurRow="<tr><td>couleur</td><td>designed, shifts 4</td><td>$used</td><td>$(Decibels "$psnr")</td><td>$ssim</td></tr>"
fi

cat > parts/tripal.html << EOF
<section id="tripal"><h2>tripal beside couleur, 256 entries each</h2>
<p>tripal rounds every pixel to the nearest of 8 red, 8 green and 4 blue levels: a palette
fixed in advance, the same for every image. couleur designs its 256 entries for this image.</p>
<div class="pictures pair">$tripalFigure
$couleurFigure</div>
<table><tr><th>program</th><th>palette</th><th>entries used</th><th>PSNR</th><th>SSIM</th></tr>
$tripalRow
$couleurRow</table>
</section>
EOF
