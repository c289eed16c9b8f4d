#!/usr/bin/env bash
# The report's section on a whole set of pictures (make demo IMAGES=folder): evaluer on every
# picture of the folder, its mean curves and Bjøntegaard figures against JPEG 2000, and a link
# to its own page. Run by run.sh from the report's folder when DEMO_IMAGES names a folder.
source "$DEMO_TOP/demo/lib.sh"

images=$(realpath --relative-to=. "$DEMO_IMAGES")
status=0
NewCommands
Shown "evaluer -o evaluation $(printf %q "$images") 2> evaluation.txt" || status=$?
[ -f evaluation/index.html ] || { cat evaluation.txt >&2; exit 1; }

count=$(awk -F'\t' 'NR > 1 { seen[$1] = 1 } END { print length(seen) }' evaluation/points.tsv)
rows=$(awk -F'\t' '$1 == "ensemble" {
    printf "<tr><td>%s</td><td>%s</td><td>%s</td></tr>", $2, $4, $5 }' evaluation/bjontegaard.tsv)
{
    echo '<section id="evaluation"><h2>The codec over a set of pictures: evaluer</h2>'
    echo "<p>$count pictures of the folder $(basename "$images" | Escape), every method at every rate;"
    echo 'the whole evaluation, with the per-picture table and every point, is'
    echo '<a href="evaluation/index.html">its own page</a>.</p>'
    if [ "$status" -ne 0 ]; then
        printf '<p class="refused">%s</p>\n' \
            "$(grep -A 100 'laissees de cote' evaluation.txt | Escape | tr '\n' ' ')"
    fi
    echo '<p>Bj&oslash;ntegaard figures against JPEG 2000 over the set (means of the'
    echo "pictures' figures): BD-PSNR in dB at equal rate, BD-rate in % at equal PSNR.</p>"
    echo "<table><tr><th>method</th><th>BD-PSNR (dB)</th><th>BD-rate (%)</th></tr>$rows</table>"
    echo '<div class="plots">'
    Plot evaluation/psnr.svg "mean PSNR against bits per pixel"
    commandList=""
    Plot evaluation/ssim.svg "mean SSIM against bits per pixel"
    echo '</div></section>'
} > parts/evaluation.html
tail -n 8 evaluation.txt > parts/evaluation.txt
