#!/usr/bin/env bash
# One filter of the wavelet chain of the report: ondelette analyse, one tarvel run at the
# highest rate, then at every rate detarvel on the prefix of tarvel's bit stream that the rate
# allows (the stream is embedded: its first bits are the stream of a smaller budget), ondelette
# synthese and the quality figures. At the highest rate, the check that the decoder rebuilt
# exactly the coder's coefficients. Usage: wavelet.sh 97|53|haar
#
# Like every method of the section, it fills debit/NAME/ with rd.tsv (one line a rate: rate,
# budget in bits, bytes, bits per pixel, PSNR, SSIM, check), commands.txt, and for every rate
# RATE/commands.txt and, at the rates of DEMO_PICTURE_RATES, the picture RATE/image.png.
source "$DEMO_TOP/demo/lib.sh"

filter=$1
Runs "$(wc -w <<< "$DEMO_RATES")"
folder=debit/$filter
mkdir -p "$folder"
pixels=$((greyColumns * greyLines))
topRate=$(tr ' ' '\n' <<< "$DEMO_RATES" | sort -g | tail -n 1)

# The budget of a rate in whole bytes: the decoder reads the bytes of the stream, so the
# budget is a multiple of 8 and both sides stop at the same bit.
Budget() {
    awk -v r="$1" -v p="$pixels" 'BEGIN { printf "%d", 8 * int(r * p / 8) }'
}

NewCommands
Shown "ondelette analyse -f $filter -c $greyColumns gris:grey.raw > $folder/coef.f32 2> $folder/analyse.txt"
# The geometry line: LIG=.. COL=.. EXPOS=.. and the sizes, as shell assignments.
Geometry() {
    sed -n "s/.*\<$1=\([0-9]*\).*/\1/p" "$folder/analyse.txt" | head -n 1
}
LIG=$(Geometry LIG)
COL=$(Geometry COL)
EXPOS=$(Geometry EXPOS)
[ -n "$LIG" ] && [ -n "$COL" ] && [ -n "$EXPOS" ] || { cat "$folder/analyse.txt"; exit 1; }
# tarvel writes its stream where it runs: in the filter's folder.
Shown "(cd $folder && tarvel $LIG $COL $EXPOS $(Budget "$topRate") < coef.f32 > rebuilt.f32 2> tarvel.txt)"
n=$(sed -n '1s/^n=\(-\{0,1\}[0-9]*\) .*/\1/p' "$folder/tarvel.txt")
[ -n "$n" ] || { cat "$folder/tarvel.txt"; exit 1; }
Discard "$folder/coef.f32"
coding=$commandList
# A picture coded whole before the budget is spent has a shorter stream: no prefix is longer.
streamBits=$((8 * $(stat -c %s "$folder/fbin.dat")))

: > "$folder/rd.tsv"
printf '%s' "$coding" > "$folder/commands.txt"
for rate in $DEMO_RATES; do
    bits=$(Budget "$rate")
    [ "$bits" -le "$streamBits" ] || bits=$streamBits
    run=$folder/$rate
    mkdir -p "$run"
    commandList=$coding
    if [ "$rate" = "$topRate" ]; then
        Shown "detarvel $LIG $COL $EXPOS $n < $folder/fbin.dat > $run/decoded.f32 2> $run/detarvel.txt"
        if Shown "cmp $folder/rebuilt.f32 $run/decoded.f32 && cmp $folder/tarvel.txt $run/detarvel.txt"; then
            check=equal
        else
            check=different
        fi
        Discard "$folder/rebuilt.f32"
    else
        Shown "detarvel $LIG $COL $EXPOS $n $bits < $folder/fbin.dat > $run/decoded.f32 2> $run/detarvel.txt"
        check=prefix
    fi
    Shown "ondelette synthese -f $filter -c $greyColumns -l $greyLines $run/decoded.f32 gris:$run/image.raw 2> /dev/null"
    Quality "-c $greyColumns gris:grey.raw" "gris:$run/image.raw" "$run/qualite.tsv"
    if [[ " $DEMO_PICTURE_RATES " == *" $rate "* ]]; then
        ResultPicture grey "gris:$run/image.raw" "$run/image"
    fi
    Discard "$run/decoded.f32" "$run/image.raw"
    bytes=$((bits / 8))
    bpp=$(awk -v b="$bytes" -v p="$pixels" 'BEGIN { printf "%.4f", 8 * b / p }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$rate" "$bits" "$bytes" "$bpp" "$psnr" "$ssim" \
        "$check" >> "$folder/rd.tsv"
    printf '%s' "$commandList" > "$run/commands.txt"
    printf '%s' "${commandList#"$coding"}" >> "$folder/commands.txt"
    RunDone
done
