# Helpers shared by the report's section scripts: shown commands, figures, HTML pieces.
# shellcheck shell=bash
# Sourced by every section; the driver (run.sh) exports DEMO_TOP (the checkout), the PATH with
# the built programs first, the sizes of the inputs, the corners of their crops, DEMO_PART (the
# section's name) and DEMO_KEEP, and runs each section from the report's folder.

set -euo pipefail

# The command list of the figure being made: every command run through `shown` is added to it,
# so that the page can print what produced each figure.
commandList=""

# Starts the command list of a new figure.
NewCommands() {
    commandList=""
}

# Runs one command line, given as a single text, from the report's folder, and adds it to the
# command list. Redirections are part of the text, so the page shows them as they ran. A failure
# is told in the section's log and handed back to the caller.
Shown() {
    local status=0
    commandList+="$1"$'\n'
    eval "$1" || status=$?
    [ $status -eq 0 ] || echo "status $status: $1" >&2
    return $status
}

# HTML-escapes standard input.
Escape() {
    sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'
}

# The command list as a block of the page; a long list folds under a summary line.
CommandsHtml() {
    local lines
    [ -n "$commandList" ] || return 0
    lines=$(printf '%s' "$commandList" | grep -c '' || true)
    if [ "$lines" -gt 6 ]; then
        echo "<details><summary>the $lines commands</summary>"
        printf '<pre class="cmd">%s</pre></details>\n' "$(printf '%s' "$commandList" | Escape)"
    else
        printf '<pre class="cmd">%s</pre>\n' "$(printf '%s' "$commandList" | Escape)"
    fi
}

# The number of runs of the section, told once before its first run. When the driver only asks
# for it (DEMO_COUNT set), it is printed and the section ends there, before any work.
Runs() {
    if [ -n "${DEMO_COUNT:-}" ]; then
        echo "$1"
        exit 0
    fi
}

# One run of the section is done: the driver counts these lines for its progress report.
RunDone() {
    echo . >> "parts/$DEMO_PART.progress"
}

# Removes intermediate files (coefficients, reconstructions, copies of the inputs) once they
# have been checked and measured, unless the report is asked to keep them (KEEP=1).
Discard() {
    [ "${DEMO_KEEP:-0}" = 1 ] || rm -f "$@"
}

# The picture of a result from SOURCE (any name the image unit reads, in the columns of the
# grey or the colour input): BASE.png and, for a picture wider than the page, its reduced copy
# BASE-small.png and the crop BASE-crop.png at the input's most detailed place, which Picture
# shows. Usage: ResultPicture grey|colour SOURCE BASE
ResultPicture() {
    local columns=$greyColumns corner=$greyCorner
    if [ "$1" = colour ]; then
        columns=$colourColumns
        corner=$colourCorner
    fi
    if [ -n "$corner" ]; then
        Shown "apercu vues -c $columns -L $DEMO_SMALL_WIDTH -t $DEMO_CROP $corner $2 $3.png $3-small.png $3-crop.png 2> /dev/null"
    else
        Shown "convertir -c $columns $2 $3.png 2> /dev/null"
    fi
}

# Quality figures of RESULT against REFERENCE (image files): runs qualite, keeps its two lines
# in FILE and sets psnr and ssim. Usage: Quality REFERENCE RESULT FILE
Quality() {
    Shown "qualite -t $1 $2 2> $3"
    psnr=$(awk -F'\t' 'NR == 2 { print $3 }' "$3")
    ssim=$(awk -F'\t' 'NR == 2 { printf "%.4f", $5 }' "$3")
    [ -n "$psnr" ] && [ -n "$ssim" ]
}

# A count of design passes in words.
Passes() {
    if [ "$1" = 1 ]; then echo "1 pass"; else echo "$1 passes"; fi
}

# PSNR as the page prints it: two decimals, or "identical".
Decibels() {
    if [ "$1" = inf ]; then echo identical; else printf '%.2f dB' "$1"; fi
}

# How a failed program run appears on the page: its status and the last lines it printed. A
# program that ends on a signal is a fault of the toolkit and is marked as such; one that
# refuses its input is only noted. Usage: RunFailure STATUS LOGFILE
RunFailure() {
    local kind=refused
    [ "$1" -gt 128 ] && kind=fail
    printf '<p class="%s">status %s: %s</p>\n' "$kind" "$1" \
        "$(tail -n 3 "$2" 2> /dev/null | tr '\n' ' ' | Escape)"
}

# Whether a picture of the page is shown by its two views: those of a result exist once it is
# made; the originals' are made by the inputs section, which may run after the others.
Large() {
    case $1 in
    grey.png) [ -n "$greyCorner" ] ;;
    colour.png) [ -n "$colourCorner" ] ;;
    *) [ -f "${1%.png}-small.png" ] ;;
    esac
}

# An image of the page, linked to itself at full size, with its caption and its commands. A
# large picture is shown by its reduced copy (linked to the whole) above its crop at full size.
# Usage: Picture FILE ALT CAPTION-HTML
Picture() {
    local base=${1%.png}
    if Large "$1"; then
        printf '<figure class="large"><a href="%s"><img src="%s" alt="%s"></a>' \
            "$1" "$base-small.png" "$2"
        printf '<img class="crop" src="%s" alt="%s, detail at full size">' "$base-crop.png" "$2"
        printf '<figcaption>%s</figcaption>\n' "$3"
    else
        printf '<figure><a href="%s"><img src="%s" alt="%s"></a><figcaption>%s</figcaption>\n' \
            "$1" "$1" "$2" "$3"
    fi
    CommandsHtml
    echo "</figure>"
}

# A plot of the page (an SVG file) with its commands. Usage: Plot FILE ALT
Plot() {
    printf '<figure class="plot"><img src="%s" alt="%s">\n' "$1" "$2"
    CommandsHtml
    echo "</figure>"
}
