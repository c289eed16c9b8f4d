#!/usr/bin/env bash
# One filter of the wavelet chain of the report: ondelette analyse, then at every rate tarvel,
# detarvel on tarvel's bit stream, the check that both rebuilt the same coefficients, ondelette
# synthese and the quality figures. Usage: wavelet.sh 97|53|haar
source "$DEMO_TOP/demo/lib.sh"

filter=$1
folder=debit/$filter
mkdir -p "$folder"
pixels=$((greyColumns * greyLines))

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
analysis=$commandList

: > "$folder/rd.tsv"
printf '%s' "$analysis" > "$folder/commands.txt"
for rate in $DEMO_RATES; do
    # Whole bytes only: the decoder reads the bytes of the stream, so the budget is a multiple
    # of 8 and both sides stop at the same bit.
    bits=$(awk -v r="$rate" -v p="$pixels" 'BEGIN { printf "%d", 8 * int(r * p / 8) }')
    run=$folder/$rate
    mkdir -p "$run"
    commandList=$analysis
    # tarvel writes its stream where it runs: one folder a rate.
    Shown "(cd $run && tarvel $LIG $COL $EXPOS $bits < ../coef.f32 > rebuilt.f32 2> tarvel.txt)"
    n=$(sed -n '1s/^n=\(-\{0,1\}[0-9]*\) .*/\1/p' "$run/tarvel.txt")
    Shown "detarvel $LIG $COL $EXPOS $n < $run/fbin.dat > $run/decoded.f32 2> $run/detarvel.txt"
    if Shown "cmp $run/rebuilt.f32 $run/decoded.f32 && cmp $run/tarvel.txt $run/detarvel.txt"; then
        check=equal
    else
        check=different
    fi
    Shown "ondelette synthese -f $filter -c $greyColumns -l $greyLines $run/decoded.f32 $run/image.png 2> /dev/null"
    Quality grey.png "$run/image.png" "$run/qualite.tsv"
    bytes=$(stat -c %s "$run/fbin.dat")
    bpp=$(awk -v b="$bytes" -v p="$pixels" 'BEGIN { printf "%.4f", 8 * b / p }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$rate" "$bits" "$bytes" "$bpp" "$psnr" "$ssim" \
        "$check" >> "$folder/rd.tsv"
    printf '%s' "$commandList" > "$run/commands.txt"
    printf '%s' "${commandList#"$analysis"}" >> "$folder/commands.txt"
done
