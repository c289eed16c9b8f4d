#!/usr/bin/env bash
# The reference curve of the wavelet chain: JPEG 2000 (OpenJPEG's command-line tools, 9/7
# irreversible) at the same rates, when opj_compress is installed. Like the wavelet chain it
# codes once: one quality layer a rate, each layer its own tile-part, so that the stream up to
# the end of a layer, closed by an end-of-codestream marker, is the stream of that rate.
# It fills debit/j2k/ (grey) or debit/j2k-colour/ as wavelet.sh fills the folder of a filter.
# Usage: jpeg2000.sh [grey|colour]
source "$DEMO_TOP/demo/lib.sh"

kind=${1:-grey}
if [ "$kind" = colour ]; then
    folder=debit/j2k-colour
    columns=$colourColumns lines=$colourLines bits=24 plain=ppm
    source="-c $colourColumns plans:colour"
else
    folder=debit/j2k
    columns=$greyColumns lines=$greyLines bits=8 plain=pgm
    source="-c $greyColumns gris:grey.raw"
fi
if ! command -v opj_compress > /dev/null || ! command -v opj_decompress > /dev/null; then
    Runs 0
    mkdir -p "$folder"
    touch "$folder/absent"
    exit 0
fi
Runs "$(wc -w <<< "$DEMO_RATES")"
mkdir -p "$folder"
pixels=$((columns * lines))
# OpenJPEG needs every side to hold the lowest resolution: 6 resolutions (its default) on
# images of 32 pixels a side and more, fewer on smaller ones.
resolutions=$(awk -v c="$columns" -v l="$lines" 'BEGIN {
    side = c < l ? c : l; n = 1; while (n < 6 && side >= 2 ^ n) n++; print n }')
# opj_compress takes a compression ratio against the bits of every pixel, a layer a ratio,
# from the smallest rate up.
rates=$(tr ' ' '\n' <<< "$DEMO_RATES" | sort -g | tr '\n' ' ')
ratios=$(for rate in $rates; do awk -v r="$rate" -v b="$bits" 'BEGIN { printf "%g,", b / r }'; done)

NewCommands
Shown "convertir $source $folder/input.$plain 2> /dev/null"
if ! Shown "opj_compress -I -n $resolutions -r ${ratios%,} -p LRCP -TP L -i $folder/input.$plain -o $folder/image.j2k > $folder/opj.txt 2>&1"; then
    cat "$folder/opj.txt" >&2
    exit 1
fi
Discard "$folder/input.$plain"
coding=$commandList
# Where each tile-part starts: its SOT marker (0xff 0x90), which the coded data never holds.
mapfile -t starts < <(LC_ALL=C grep -obUa $'\xff\x90' "$folder/image.j2k" | cut -d: -f1)
count=$(wc -w <<< "$rates")
if [ "${#starts[@]}" -ne "$count" ]; then
    echo "jpeg2000: ${#starts[@]} tile-parts for $count layers" >&2
    exit 1
fi
starts+=($(($(stat -c %s "$folder/image.j2k") - 2)))

: > "$folder/rd.tsv"
printf '%s' "$coding" > "$folder/commands.txt"
layer=0
for rate in $rates; do
    layer=$((layer + 1))
    run=$folder/$rate
    mkdir -p "$run"
    commandList=$coding
    Shown "{ head -c ${starts[$layer]} $folder/image.j2k && printf '\\377\\331'; } > $run/image.j2k"
    if ! Shown "opj_decompress -i $run/image.j2k -o $run/image.$plain > $run/opj.txt 2>&1"; then
        cat "$run/opj.txt" >&2
        RunDone
        continue
    fi
    Quality "$source" "$run/image.$plain" "$run/qualite.tsv"
    if [[ " $DEMO_PICTURE_RATES " == *" $rate "* ]]; then
        ResultPicture "$kind" "$run/image.$plain" "$run/image"
    fi
    bytes=$(stat -c %s "$run/image.j2k")
    Discard "$run/image.$plain" "$run/image.j2k"
    bpp=$(awk -v b="$bytes" -v p="$pixels" 'BEGIN { printf "%.4f", 8 * b / p }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$rate" "-" "$bytes" "$bpp" "$psnr" "$ssim" "-" \
        >> "$folder/rd.tsv"
    printf '%s' "$commandList" > "$run/commands.txt"
    printf '%s' "${commandList#"$coding"}" >> "$folder/commands.txt"
    RunDone
done
