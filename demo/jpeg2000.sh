#!/usr/bin/env bash
# The reference curve of the wavelet chain: JPEG 2000 (OpenJPEG's command-line tools, 9/7
# irreversible) at the same rates, when opj_compress is installed.
source "$DEMO_TOP/demo/lib.sh"

folder=debit/j2k
mkdir -p "$folder"
if ! command -v opj_compress > /dev/null || ! command -v opj_decompress > /dev/null; then
    touch "$folder/absent"
    exit 0
fi
pixels=$((greyColumns * greyLines))
# OpenJPEG needs every side to hold the lowest resolution: 6 resolutions (its default) on
# images of 32 pixels a side and more, fewer on smaller ones.
resolutions=$(awk -v c="$greyColumns" -v l="$greyLines" 'BEGIN {
    side = c < l ? c : l; n = 1; while (n < 6 && side >= 2 ^ n) n++; print n }')

NewCommands
Shown "convertir -c $greyColumns gris:grey.raw $folder/grey.pgm 2> /dev/null"
source=$commandList
: > "$folder/rd.tsv"
printf '%s' "$source" > "$folder/commands.txt"
for rate in $DEMO_RATES; do
    run=$folder/$rate
    mkdir -p "$run"
    commandList=$source
    # opj_compress takes a compression ratio against the 8 bits of every sample.
    ratio=$(awk -v r="$rate" 'BEGIN { printf "%g", 8 / r }')
    if ! Shown "opj_compress -I -n $resolutions -r $ratio -i $folder/grey.pgm -o $run/image.j2k > $run/opj.txt 2>&1" ||
        ! Shown "opj_decompress -i $run/image.j2k -o $run/image.pgm >> $run/opj.txt 2>&1"; then
        cat "$run/opj.txt" >&2
        continue
    fi
    Shown "convertir $run/image.pgm $run/image.png 2> /dev/null"
    Quality grey.png "$run/image.png" "$run/qualite.tsv"
    bytes=$(stat -c %s "$run/image.j2k")
    bpp=$(awk -v b="$bytes" -v p="$pixels" 'BEGIN { printf "%.4f", 8 * b / p }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$rate" "-" "$bytes" "$bpp" "$psnr" "$ssim" "-" \
        >> "$folder/rd.tsv"
    printf '%s' "$commandList" > "$run/commands.txt"
    printf '%s' "${commandList#"$source"}" >> "$folder/commands.txt"
done
