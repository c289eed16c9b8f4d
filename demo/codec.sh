#!/usr/bin/env bash
# The toolkit's codec in the wavelet chain's section: compresser codes the grey or the colour
# picture once, at the highest rate, and decompresser decodes every rate from the prefix of the
# file that the rate allows (the file is embedded: its first bytes decode to the picture of a
# file coded at that size). At the highest rate, the check that the whole file decodes to the
# picture compresser measured. Usage: codec.sh grey|colour
#
# Fills debit/codec/ (grey) or debit/codec-colour/ as wavelet.sh fills the folder of a filter.
source "$DEMO_TOP/demo/lib.sh"

kind=$1
Runs "$(wc -w <<< "$DEMO_RATES")"
if [ "$kind" = colour ]; then
    folder=debit/codec-colour
    columns=$colourColumns
    pixels=$((colourColumns * colourLines))
    source="-c $colourColumns plans:colour"
    result=ppm
else
    folder=debit/codec
    columns=$greyColumns
    pixels=$((greyColumns * greyLines))
    source="-c $greyColumns gris:grey.raw"
    result=pgm
fi
mkdir -p "$folder"
topRate=$(tr ' ' '\n' <<< "$DEMO_RATES" | sort -g | tail -n 1)

# The whole file's size at a rate, header included, in bytes.
Bytes() {
    awk -v r="$1" -v p="$pixels" 'BEGIN { printf "%d", int(r * p / 8) }'
}

NewCommands
Shown "compresser -r $topRate $source $folder/image.tkw 2> $folder/compresser.txt" ||
    { cat "$folder/compresser.txt" >&2; exit 1; }
coding=$commandList
: > "$folder/rd.tsv"
printf '%s' "$coding" > "$folder/commands.txt"
for rate in $DEMO_RATES; do
    run=$folder/$rate
    mkdir -p "$run"
    commandList=$coding
    bytes=$(Bytes "$rate")
    Shown "decompresser -t $bytes $folder/image.tkw $run/image.$result 2> $run/decompresser.txt" ||
        { cat "$run/decompresser.txt" >&2; RunDone; continue; }
    Quality "$source" "$run/image.$result" "$run/qualite.tsv"
    check=prefix
    if [ "$rate" = "$topRate" ]; then
        # The PSNR compresser printed is the one of the picture the whole file decodes to.
        printed=$(sed -n 's/^fichier : .* PSNR \([0-9.a-z]*\) dB$/\1/p' "$folder/compresser.txt")
        measured=$(printf '%.2f' "$psnr")
        check=different
        [ "$printed" = "$measured" ] && check=equal
    fi
    if [[ " $DEMO_PICTURE_RATES " == *" $rate "* ]]; then
        ResultPicture "$kind" "$run/image.$result" "$run/image"
    fi
    Discard "$run/image.$result"
    bpp=$(awk -v b="$bytes" -v p="$pixels" 'BEGIN { printf "%.4f", 8 * b / p }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$rate" $((8 * bytes)) "$bytes" "$bpp" "$psnr" "$ssim" \
        "$check" >> "$folder/rd.tsv"
    printf '%s' "$commandList" > "$run/commands.txt"
    printf '%s' "${commandList#"$coding"}" >> "$folder/commands.txt"
    RunDone
done
Discard "$folder/image.tkw"
