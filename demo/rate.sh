#!/usr/bin/env bash
# The wavelet chain's part of the report, once every method has run: the rate-distortion plot,
# a row of pictures a method, and the table of every run with the decoder's check.
# The methods come from DEMO_METHODS, one line "folder|label|script" each (see run.sh); each
# filled debit/FOLDER/ as wavelet.sh describes, or left debit/FOLDER/absent when it could not run.
source "$DEMO_TOP/demo/lib.sh"

declare -A label
methods=""
colourMethods=""
reference=""
while IFS='|' read -r name title _; do
    [ -n "$name" ] || continue
    label[$name]=$title
    if [ -f "debit/$name/absent" ]; then
        [ "$name" = j2k ] && reference="<p class=\"refused\">opj_compress is not installed (Debian
package libopenjp2-tools): the JPEG 2000 reference curve is left out.</p>"
        continue
    fi
    [ -f "debit/$name/rd.tsv" ] || continue
    # The colour picture's methods have a plot and rows of their own.
    if [[ $name == *-colour ]]; then
        colourMethods+="$name "
        continue
    fi
    methods+="$name "
    [ "$name" = j2k ] && reference="<p>The reference curve is JPEG 2000 at the same rates
(OpenJPEG's <code>opj_compress</code> with its irreversible 9/7 filter, <code>-I</code>), coded
once with one quality layer a rate, each rate's stream the layers up to it; its rate counts the
whole stream, headers included.</p>"
done <<< "$DEMO_METHODS"

# The plot: every method as a block of "bpp psnr" lines under its name.
# Usage: Curves NAME "METHOD...": plots debit/NAME.svg from debit/NAME.tsv
Curves() {
    local name=$1 list=$2
    NewCommands
    for s in $list; do
        commandList+=$(cat "debit/$s/commands.txt")$'\n'
    done
    Shown ": > debit/$name.tsv"
    for s in $list; do
        Shown "(echo '${label[$s]}'; awk -F'\\t' '\$5 != \"inf\" { print \$4 \"\\t\" \$5 }' debit/$s/rd.tsv; printf '\\n\\n') >> debit/$name.tsv"
    done
    Shown "gnuplot -c rd.gp debit/$name.tsv debit/$name.svg"
    Plot "debit/$name.svg" "PSNR against bits per pixel"
}

# The picture of one method at one rate, when it was made, captioned with what it cost and
# measures. Usage: MethodPicture METHOD RATE CAPTION-START
MethodPicture() {
    local s=$1 rate=$2 run=debit/$1/$2 bytes bpp psnr ssim
    [ -f "$run/image.png" ] || return 0
    read -r _ _ bytes bpp psnr ssim _ < <(awk -F'\t' -v r="$rate" '$1 == r' "debit/$s/rd.tsv")
    commandList=$(cat "$run/commands.txt")$'\n'
    Picture "$run/image.png" "${label[$s]} at $rate bpp" \
        "$3, $bpp bpp ($bytes bytes)<br>PSNR $(Decibels "$psnr"), SSIM $ssim"
}

# The pictures of one method at the rates of DEMO_PICTURE_RATES, side by side.
# Usage: PictureRow METHOD
PictureRow() {
    local s=$1 rate
    echo "<h3>${label[$s]}</h3><div class=\"pictures\">"
    for rate in $DEMO_PICTURE_RATES; do
        MethodPicture "$s" "$rate" "$rate bpp asked"
    done
    echo "</div>"
}

# The pictures of the codec and of JPEG 2000 at the lowest picture rate, side by side, grey and
# colour, where their artefacts differ most.
SideBySide() {
    local rate s
    rate=$(tr ' ' '\n' <<< "$DEMO_PICTURE_RATES" | sort -g | head -n 1)
    echo "<h3>The codec and JPEG 2000 side by side at $rate bpp</h3><div class=\"pictures\">"
    for s in j2k codec j2k-colour codec-colour; do
        MethodPicture "$s" "$rate" "${label[$s]}"
    done
    echo "</div>"
}

# The rows of the table for one method, counting the decoder's checks. Usage: TableRows METHOD
checks=0
equal=0
TableRows() {
    local s=$1 rate bits bytes bpp psnr ssim check mark
    while IFS=$'\t' read -r rate bits bytes bpp psnr ssim check; do
        case $check in
        equal) mark="<td>equal</td>"; checks=$((checks + 1)); equal=$((equal + 1)) ;;
        different) mark="<td class=\"fail\">different</td>"; checks=$((checks + 1)) ;;
        prefix) mark="<td>prefix</td>" ;;
        *) mark="<td>&ndash;</td>" ;;
        esac
        echo "<tr><td>${label[$s]}</td><td>$rate</td><td>$bits</td><td>$bytes</td><td>$bpp</td><td>$(Decibels "$psnr")</td><td>$ssim</td>$mark</tr>"
    done < "debit/$s/rd.tsv"
}

plot=$(Curves rd "$methods")
pictures=$(SideBySide)
for s in $methods; do
    pictures+=$(PictureRow "$s")
done
colour=""
if [ -n "$colourMethods" ]; then
    colour="<h3>The codec in colour</h3>
<p>compresser codes the colour picture as luma and two colour differences whose pyramids share
one stream, each weighted by what its error costs in RGB; the PSNR is that of the three RGB
channels together. JPEG 2000 codes the same picture with its irreversible colour transform.</p>
$(Curves rd-colour "$colourMethods")"
    for s in $colourMethods; do
        colour+=$(PictureRow "$s")
    done
fi
rows=""
for s in $methods $colourMethods; do
    # Not in a subshell: the checks are counted here.
    TableRows "$s" > parts/rows.tmp
    rows+=$(cat parts/rows.tmp)
done
rm -f parts/rows.tmp

cat > parts/rate.html << EOF
<section id="wavelet"><h2>The wavelet chain: ondelette, tarvel, detarvel</h2>
<p>ondelette analyses the grey image into the pyramid of coefficients that tarvel codes; tarvel
codes it with SPIHT, once, up to the budget of the highest rate (the rate times the number of
pixels, rounded down to whole bytes) into its bit stream <code>fbin.dat</code>. The stream is
embedded: its first bits are the stream of any smaller budget, so detarvel decodes every lower
rate from the prefix of the stream that the rate allows, and ondelette synthesises the picture
from what it decoded. The rate is the size of the stream, or of its prefix, in bits per pixel
of the original image.</p>
<p>The toolkit's own codec, compresser and decompresser, codes the same picture with the same
trees, every decision through an adaptive arithmetic coder, into a file that describes itself;
it too codes once at the highest rate, and decompresser decodes every lower rate from a prefix
of the file.</p>
$reference
$plot
$pictures
$colour
<h3>Every run, with the decoder's check</h3>
<p>At the highest rate, the check compares the coefficients detarvel decoded from the whole
stream with the reconstruction tarvel wrote beside it (float for float), and the text both
printed; for the codec, the PSNR compresser printed with the one of the picture decompresser
rebuilt from the whole file: $equal of $checks equal. Every lower rate is decoded from a prefix of that stream
(marked prefix).</p>
<table><tr><th>coder</th><th>rate asked</th><th>budget (bits)</th><th>bytes</th><th>bpp</th><th>PSNR</th><th>SSIM</th><th>decoder = coder</th></tr>
$rows</table>
</section>
EOF

{
    echo "wavelet chain: decoder equal to coder in $equal of $checks runs"
    for s in $methods $colourMethods; do
        awk -F'\t' -v name="${label[$s]}" '$1 == 0.25 || $1 == 1 {
            printf "%s at %s bpp: PSNR %.2f dB, SSIM %s\n", name, $1, $5, $6 }' "debit/$s/rd.tsv"
    done
} > parts/4-rate.txt
