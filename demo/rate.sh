#!/usr/bin/env bash
# The wavelet chain's part of the report, once every filter has run: the rate-distortion plot,
# the pictures at a few rates, and the table of every run with the decoder's check.
source "$DEMO_TOP/demo/lib.sh"

pictureRates="0.1 0.25 0.5 1"
declare -A label=([97]="CDF 9/7" [53]="LeGall 5/3" [haar]="Haar" [j2k]="JPEG 2000")
series="97 53 haar"
if [ -f debit/j2k/absent ]; then
    reference="<p class=\"refused\">opj_compress is not installed (Debian package
libopenjp2-tools): the JPEG 2000 reference curve is left out.</p>"
else
    series+=" j2k"
    reference="<p>The reference curve is JPEG 2000 at the same rates (OpenJPEG's
<code>opj_compress</code> with its irreversible 9/7 filter, <code>-I</code>); its rate counts the
whole file, headers included.</p>"
fi

# The plot: every series as a block of "bpp psnr" lines under its name.
NewCommands
for s in $series; do
    commandList+=$(cat "debit/$s/commands.txt")$'\n'
done
Shown ": > debit/rd.tsv"
for s in $series; do
    Shown "(echo '${label[$s]}'; awk -F'\\t' '\$5 != \"inf\" { print \$4 \"\\t\" \$5 }' debit/$s/rd.tsv; printf '\\n\\n') >> debit/rd.tsv"
done
Shown "gnuplot -c rd.gp debit/rd.tsv debit/rd.svg"
plot=$(Plot debit/rd.svg "PSNR against bits per pixel")

pictures=""
for s in $series; do
    pictures+="<h3>${label[$s]}</h3><div class=\"pictures\">"
    for rate in $pictureRates; do
        run=debit/$s/$rate
        [ -f "$run/image.png" ] || continue
        read -r _ _ bytes bpp psnr ssim _ < <(awk -F'\t' -v r="$rate" '$1 == r' "debit/$s/rd.tsv")
        commandList=$(cat "$run/commands.txt")$'\n'
        pictures+=$(Picture "$run/image.png" "${label[$s]} at $rate bpp" \
            "$rate bpp asked, $bpp bpp ($bytes bytes)<br>PSNR $(Decibels "$psnr"), SSIM $ssim")
    done
    pictures+="</div>"
done

rows=""
checks=0
equal=0
for s in $series; do
    while IFS=$'\t' read -r rate bits bytes bpp psnr ssim check; do
        case $check in
        equal) mark="<td>equal</td>"; checks=$((checks + 1)); equal=$((equal + 1)) ;;
        different) mark="<td class=\"fail\">different</td>"; checks=$((checks + 1)) ;;
        *) mark="<td>&ndash;</td>" ;;
        esac
        rows+="<tr><td>${label[$s]}</td><td>$rate</td><td>$bits</td><td>$bytes</td><td>$bpp</td><td>$(Decibels "$psnr")</td><td>$ssim</td>$mark</tr>"
    done < "debit/$s/rd.tsv"
done

cat > parts/rate.html << EOF
<section id="wavelet"><h2>The wavelet chain: ondelette, tarvel, detarvel</h2>
<p>ondelette analyses the grey image into the pyramid of coefficients that tarvel codes; tarvel
codes it with SPIHT up to a budget of bits (here the rate times the number of pixels, rounded
down to whole bytes) into its bit stream <code>fbin.dat</code>; detarvel decodes that stream
alone, and ondelette synthesises the picture from what it decoded. The rate is the size of the
stream in bits per pixel of the original image.</p>
$reference
$plot
$pictures
<h3>Every run, with the decoder's check</h3>
<p>The check compares the coefficients detarvel decoded from the stream with the reconstruction
tarvel wrote beside it (float for float), and the text both printed: $equal of $checks equal.</p>
<table><tr><th>coder</th><th>rate asked</th><th>budget (bits)</th><th>bytes</th><th>bpp</th><th>PSNR</th><th>SSIM</th><th>decoder = coder</th></tr>
$rows</table>
</section>
EOF

{
    echo "wavelet chain: decoder equal to coder in $equal of $checks runs"
    for s in $series; do
        awk -F'\t' -v name="${label[$s]}" '$1 == 0.25 || $1 == 1 {
            printf "%s at %s bpp: PSNR %.2f dB, SSIM %s\n", name, $1, $5, $6 }' "debit/$s/rd.tsv"
    done
} > parts/4-rate.txt
